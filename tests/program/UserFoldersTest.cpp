/*
 * Checks the making of the user and game folders, the claiming of log files and the time stamp in
 * their names, mostly on real folders under the system's temporary path. The fixture gives each
 * test a fresh root and a filled-in UserFolderSetup, whose folder-making function can be replaced
 * to record the requests and fail a chosen one. The claimLogFiles tests work without the fixture,
 * each in a folder it clears first. Tests that need a refused write run that part unprivileged and
 * restore the permissions afterwards.
 */
#include "app/settings/UserFolders.h"
#include "app/StartupResult.h"
#include "support/Unprivileged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class UserFoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the path, so tests running at the same time in separate
        // processes do not delete each other's folders.
        root = fs::temp_directory_path() /
               ("brasswick-user-folders-" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // A run that was aborted never reached TearDown and may have left files here.
        fs::remove_all(root);
        fs::create_directories(root / "game" / "Bin");
        setup.dataFolder = root / "data";
        setup.gameFolder = root / "game";
        // A fixed stamp makes the log names predictable.
        setup.startTime = "-20240102-030405";
    }
    void TearDown() override { fs::remove_all(root); }

    // Records the folders asked for and fails the one named with the error.
    void failAt(const fs::path& folder, std::errc error) {
        // The folder and the error are captured by value because the function runs after failAt
        // has returned. A path is recorded before the comparison, so the failing folder counts in
        // asked too.
        setup.createDirectories = [this, folder, error](const fs::path& path, std::error_code& result) {
            asked.push_back(path);
            if (path == folder) {
                result = std::make_error_code(error);
                return;
            }
            fs::create_directories(path, result);
        };
    }

    fs::path root;
    UserFolderSetup setup;
    std::vector<fs::path> asked;
};

TEST_F(UserFoldersTest, MakesTheFoldersAndNamesTheFiles) {
    // A 64-bit value well above the 32-bit range, so a narrowed id would show up in the folder
    // name.
    setup.steamId = 76561198000000042ull;
    UserPaths paths;
    ASSERT_EQ(createUserFolders(setup, paths), StartupSuccess);

    const fs::path user = root / "data" / "Pellagrin" / "Brasswick" / "User" / "User_76561198000000042";
    EXPECT_EQ(paths.userFolder, user);
    EXPECT_EQ(paths.saveFolder, user / "Save");
    EXPECT_EQ(paths.blueprintsFolder, user / "Blueprints");
    EXPECT_EQ(paths.logsFolder, root / "game" / "Logs");
    EXPECT_EQ(paths.cacheFolder, root / "game" / "Cache");
    EXPECT_EQ(paths.tempFolder, root / "game" / "Temp");
    EXPECT_EQ(paths.screenshotsFolder, root / "game" / "Screenshots");
    for (const fs::path* folder :
         {&paths.logsFolder, &paths.cacheFolder, &paths.tempFolder, &paths.userFolder, &paths.saveFolder,
          &paths.blueprintsFolder, &paths.screenshotsFolder}) {
        EXPECT_TRUE(fs::is_directory(*folder)) << *folder;
    }
    EXPECT_EQ(paths.screenshotPrefix, root / "game" / "Screenshots" / "Brasswick");
    EXPECT_EQ(paths.keyBindingsFile, user / "keybinds.json");
    EXPECT_EQ(paths.settingsFile, user / "settings.json");
    EXPECT_EQ(paths.characterFile, user / "character.json");
    EXPECT_EQ(paths.ogreLog, root / "game" / "Logs" / "ogre-20240102-030405.log");
    EXPECT_EQ(paths.gameLog, root / "game" / "Logs" / "game-20240102-030405.log");
    EXPECT_EQ(paths.myguiLog, root / "game" / "Logs" / "mygui-20240102-030405.log");
    // The logs are claimed (made empty); no other file is made here.
    for (const fs::path* log : {&paths.ogreLog, &paths.gameLog, &paths.myguiLog}) {
        EXPECT_TRUE(fs::is_regular_file(*log)) << *log;
        EXPECT_EQ(fs::file_size(*log), 0u) << *log;
    }
    EXPECT_FALSE(fs::exists(paths.settingsFile));
}

// The Logs folder's names as a sorted list.
std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> list;
    for (const auto& entry : fs::directory_iterator(folder)) {
        list.push_back(entry.path().filename().string());
    }
    // The directory iterator gives entries in no particular order, so lists can be compared only
    // once sorted.
    std::sort(list.begin(), list.end());
    return list;
}

// A missing file also reads as empty text, so a check for "" does not prove that the file exists.
// The tests compare the folder's names for that.
std::string textOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Logs of earlier runs of the same second keep their text; the run takes the first suffix
// under which all three of its names are free.
TEST(ClaimLogFiles, TakesTheFirstSuffixFreeForAllThreeAndLeavesTakenFilesAlone) {
    // In the half run, game-T.log blocks the plain name and mygui-T-2.log blocks "-2", which
    // leaves "-3". In the last case one file blocks each of the plain name, "-2" and "-3", while
    // game-T-4 lacks the .log ending and so does not block "-4".
    const struct {
        const char* name;
        std::vector<std::string> taken;
        std::string suffix;
    } cases[] = {
        {"nothing taken", {}, ""},
        {"the game log taken", {"game-T.log"}, "-2"},
        {"the engine log taken", {"ogre-T.log"}, "-2"},
        {"the GUI log taken", {"mygui-T.log"}, "-2"},
        {"one run before", {"ogre-T.log", "game-T.log", "mygui-T.log"}, "-2"},
        {"a half run in between", {"game-T.log", "mygui-T-2.log"}, "-3"},
        {"runs -1 to -3 and a stray name", {"ogre-T.log", "game-T-2.log", "mygui-T-3.log", "game-T-4"}, "-4"},
    };
    const fs::path logs = fs::temp_directory_path() / "brasswick-claim-log-files";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(logs);
        fs::create_directories(logs);
        std::vector<std::string> expected;
        for (const std::string& name : c.taken) {
            std::ofstream(logs / name) << "an earlier run of " << name;
            // Collects the taken names and later the three claimed ones, so the comparison at the
            // end fails on a leftover file as well as on a lost one.
            expected.push_back(name);
        }
        UserPaths paths;
        claimLogFiles(logs, "-T", paths);
        EXPECT_EQ(paths.ogreLog, logs / ("ogre-T" + c.suffix + ".log"));
        EXPECT_EQ(paths.gameLog, logs / ("game-T" + c.suffix + ".log"));
        EXPECT_EQ(paths.myguiLog, logs / ("mygui-T" + c.suffix + ".log"));
        for (const fs::path* log : {&paths.ogreLog, &paths.gameLog, &paths.myguiLog}) {
            expected.push_back(log->filename().string());
            EXPECT_EQ(textOf(*log), "") << *log;
        }
        for (const std::string& name : c.taken) {
            EXPECT_EQ(textOf(logs / name), "an earlier run of " + name);
        }
        // The files of a suffix that was only partly free are gone again.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names(logs), expected);
    }
    fs::remove_all(logs);
}

// Programs started in the same second claim at the same time: each gets three files of its own
// under one suffix.
TEST(ClaimLogFiles, RunsClaimingAtOnceGetFilesOfTheirOwn) {
    const fs::path logs = fs::temp_directory_path() / "brasswick-claim-log-files-at-once";
    fs::remove_all(logs);
    fs::create_directories(logs);
    constexpr int runs = 12;
    // Sized before the threads start: each writes only its own element and the vector never
    // reallocates, so no lock is needed.
    std::vector<UserPaths> claimed(runs);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < runs; ++i) {
        threads.emplace_back([&, i] {
            // Holds every thread until all are created, so that the claims overlap as much as
            // possible.
            while (!go.load()) {
                std::this_thread::yield();
            }
            claimLogFiles(logs, "-T", claimed[static_cast<size_t>(i)]);
        });
    }
    go = true;
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::set<std::string> suffixes;
    for (const UserPaths& paths : claimed) {
        const std::string game = paths.gameLog.filename().string();
        ASSERT_EQ(game.rfind("game-T", 0), 0u) << game;
        // Cuts off the 6 characters of "game-T" and the 4 of ".log": "game-T-2.log" has 12, which
        // leaves the 2 of "-2". The plain name leaves an empty suffix.
        const std::string suffix = game.substr(6, game.size() - 6 - 4);
        suffixes.insert(suffix);
        EXPECT_EQ(paths.ogreLog.filename(), "ogre-T" + suffix + ".log");
        EXPECT_EQ(paths.myguiLog.filename(), "mygui-T" + suffix + ".log");
    }
    // The set drops duplicates, so 12 entries mean that no two runs shared a suffix. The 36 files
    // checked next show that no claim left extra files behind.
    EXPECT_EQ(suffixes.size(), static_cast<size_t>(runs));
    EXPECT_EQ(names(logs).size(), static_cast<size_t>(3 * runs));
    fs::remove_all(logs);
}

TEST(ClaimLogFiles, AFolderThatRefusesFilesGivesThePlainNamesAndMakesNothing) {
    const fs::path logs = fs::temp_directory_path() / "brasswick-claim-log-files-refused";
    fs::remove_all(logs);
    fs::create_directories(logs);
    // Permission bits do not stop root from writing, so the refusal can be tested only as an
    // ordinary user.
    runUnprivileged({logs}, [&] {
        // Without the write bit no file can be created, while read and execute still let names()
        // list the folder.
        fs::permissions(logs, fs::perms::owner_read | fs::perms::owner_exec);
        UserPaths paths;
        claimLogFiles(logs, "-T", paths);
        EXPECT_EQ(paths.ogreLog, logs / "ogre-T.log");
        EXPECT_EQ(paths.gameLog, logs / "game-T.log");
        EXPECT_EQ(paths.myguiLog, logs / "mygui-T.log");
        EXPECT_TRUE(names(logs).empty());
        fs::permissions(logs, fs::perms::owner_all);
    });
    fs::remove_all(logs);
}

// The setup's steamId keeps its default here.
TEST_F(UserFoldersTest, WithoutASteamUserTheFolderIsDefaultUser) {
    UserPaths paths;
    ASSERT_EQ(createUserFolders(setup, paths), StartupSuccess);
    EXPECT_EQ(paths.userFolder, root / "data" / "Pellagrin" / "Brasswick" / "User" / "DefaultUser");
}

TEST_F(UserFoldersTest, WithoutADataFolderTheCodeIs4AndNothingIsMade) {
    setup.dataFolder.reset();
    // No folder is meant to fail: the replacement serves only to record requests, and an empty
    // asked then shows that the missing data folder is noticed before any folder is tried.
    failAt({}, std::errc{});
    UserPaths paths;
    EXPECT_EQ(createUserFolders(setup, paths), StartupNoDataFolder);
    EXPECT_TRUE(asked.empty());
}

TEST_F(UserFoldersTest, PermissionDeniedIs3AndStopsTheFoldersAfterIt) {
    failAt(root / "game" / "Logs", std::errc::permission_denied);
    UserPaths paths;
    // A marker value: finding it afterwards shows that a failed call left this path as it was.
    paths.settingsFile = "unchanged";
    EXPECT_EQ(createUserFolders(setup, paths), StartupPermissionDenied);
    // Logs is the first folder asked for, so failing it leaves exactly one request.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_FALSE(fs::exists(root / "game" / "Cache"));
    EXPECT_FALSE(fs::exists(root / "data"));
    EXPECT_EQ(paths.settingsFile, "unchanged");
}

TEST_F(UserFoldersTest, AnyOtherErrorIs1) {
    failAt(root / "data" / "Pellagrin" / "Brasswick" / "User" / "DefaultUser" / "Save",
           std::errc::no_space_on_device);
    UserPaths paths;
    EXPECT_EQ(createUserFolders(setup, paths), StartupUnknownError);
    // Logs, Cache, Temp, the user folder and Save make five requests. Save is the one that fails,
    // so Screenshots is never reached.
    EXPECT_EQ(asked.size(), 5u);
    EXPECT_FALSE(fs::exists(root / "game" / "Screenshots"));
}

TEST_F(UserFoldersTest, AFileInTheWayIs1) {
    // A regular file where a folder should go is an error other than permission denied, so it gets
    // the general code. Logs comes before Cache and is made; Temp comes after it and is not.
    std::ofstream(root / "game" / "Cache") << "not a folder";
    UserPaths paths;
    EXPECT_EQ(createUserFolders(setup, paths), StartupUnknownError);
    EXPECT_TRUE(fs::is_directory(root / "game" / "Logs"));
    EXPECT_FALSE(fs::exists(root / "game" / "Temp"));
}

TEST_F(UserFoldersTest, ARefusedFolderOnTheRealFileSystemIs3) {
    runUnprivileged({root}, [&] {
        // The folder-making function is not replaced here, so the error comes from the file system
        // itself when Logs is to be made inside a folder without write permission.
        fs::permissions(root / "game", fs::perms::owner_read | fs::perms::owner_exec);
        UserPaths paths;
        EXPECT_EQ(createUserFolders(setup, paths), StartupPermissionDenied);
        // TearDown could not delete Bin inside this folder without the write bit.
        fs::permissions(root / "game", fs::perms::owner_all);
    });
}

TEST(LogTimeStamp, IsLocalTimeInTheLogNameForm) {
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from 0, so these fields mean January 2024.
    local.tm_year = 2024 - 1900;
    local.tm_mon = 0;
    local.tm_mday = 2;
    local.tm_hour = 3;
    local.tm_min = 4;
    local.tm_sec = 5;
    // A negative value lets mktime work out whether summer time applies. The time goes from local
    // to time_t and back, so the expected text does not depend on the machine's time zone.
    local.tm_isdst = -1;
    EXPECT_EQ(logTimeStamp(std::mktime(&local)), "-20240102-030405");
}

} // namespace
