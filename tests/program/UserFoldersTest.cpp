#include "app/UserFolders.h"
#include "app/StartupResult.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

class UserFoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("brasswick-user-folders-" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(root);
        fs::create_directories(root / "game" / "Bin");
        setup.dataFolder = root / "data";
        setup.gameFolder = root / "game";
        setup.startTime = "-20240102-030405";
    }
    void TearDown() override { fs::remove_all(root); }

    // Records the folders asked for and fails the one named with the error.
    void failAt(const fs::path& folder, std::errc error) {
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
    // No file is made here.
    EXPECT_FALSE(fs::exists(paths.settingsFile));
}

TEST_F(UserFoldersTest, WithoutASteamUserTheFolderIsDefaultUser) {
    UserPaths paths;
    ASSERT_EQ(createUserFolders(setup, paths), StartupSuccess);
    EXPECT_EQ(paths.userFolder, root / "data" / "Pellagrin" / "Brasswick" / "User" / "DefaultUser");
}

TEST_F(UserFoldersTest, WithoutADataFolderTheCodeIs4AndNothingIsMade) {
    setup.dataFolder.reset();
    failAt({}, std::errc{});
    UserPaths paths;
    EXPECT_EQ(createUserFolders(setup, paths), StartupNoDataFolder);
    EXPECT_TRUE(asked.empty());
}

TEST_F(UserFoldersTest, PermissionDeniedIs3AndStopsTheFoldersAfterIt) {
    failAt(root / "game" / "Logs", std::errc::permission_denied);
    UserPaths paths;
    paths.settingsFile = "unchanged";
    EXPECT_EQ(createUserFolders(setup, paths), StartupPermissionDenied);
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
    EXPECT_EQ(asked.size(), 5u);
    EXPECT_FALSE(fs::exists(root / "game" / "Screenshots"));
}

TEST_F(UserFoldersTest, AFileInTheWayIs1) {
    std::ofstream(root / "game" / "Cache") << "not a folder";
    UserPaths paths;
    EXPECT_EQ(createUserFolders(setup, paths), StartupUnknownError);
    EXPECT_TRUE(fs::is_directory(root / "game" / "Logs"));
    EXPECT_FALSE(fs::exists(root / "game" / "Temp"));
}

TEST_F(UserFoldersTest, ARefusedFolderOnTheRealFileSystemIs3) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "the super-user is never refused";
    }
    fs::permissions(root / "game", fs::perms::owner_read | fs::perms::owner_exec);
    UserPaths paths;
    EXPECT_EQ(createUserFolders(setup, paths), StartupPermissionDenied);
    fs::permissions(root / "game", fs::perms::owner_all);
}

TEST(LogTimeStamp, IsLocalTimeInTheLogNameForm) {
    std::tm local{};
    local.tm_year = 2024 - 1900;
    local.tm_mon = 0;
    local.tm_mday = 2;
    local.tm_hour = 3;
    local.tm_min = 4;
    local.tm_sec = 5;
    local.tm_isdst = -1;
    EXPECT_EQ(logTimeStamp(std::mktime(&local)), "-20240102-030405");
}

} // namespace
