/*
 * Decides where this run keeps its files, makes the folders and reserves its log names.
 * fromEnvironment gathers the inputs, and createUserFolders turns them into a UserPaths, calling
 * claimLogFiles once the folders exist. The result goes to the object the caller passes; the
 * shared one from userPaths() is filled only if that is the one given.
 */
#include "app/settings/UserFolders.h"

#include "app/StartupResult.h"
#include "platform/steam/SteamApi.h"
#include "platform/steam/UserFolder.h"

#include <array>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

// The object is made at the first call and every caller gets the same one. Nothing locks it, so it
// should be filled before other threads read it.
UserPaths& userPaths() {
    static UserPaths paths;
    return paths;
}

UserFolderSetup UserFolderSetup::fromEnvironment() {
    UserFolderSetup setup;
    setup.dataFolder = userDataFolder();
    // Without a user interface steamId stays empty, and createUserFolders then picks
    // "DefaultUser".
    if (ISteamUser* user = SteamUser()) {
        setup.steamId = user->GetSteamID().ConvertToUint64();
    }
    setup.startTime = logTimeStamp(std::time(nullptr));
    return setup;
}

std::string logTimeStamp(std::time_t time) {
    std::tm local{};
    localtime_r(&time, &local);
    std::array<char, 64> text{};
    const std::size_t length = std::strftime(text.data(), text.size(), "-%Y%m%d-%H%M%S", &local);
    return std::string(text.data(), length);
}

namespace {

// Taken moves claimLogFiles on to the next suffix; Failed ends the search, since another name
// would not help.
enum class Claim { Made, Taken, Failed };

// Makes the file empty, only when no file of that name exists.
Claim makeExclusively(const fs::path& file) {
    // O_EXCL makes the test and the creation one step, so two programs cannot both claim a name.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return errno == EEXIST ? Claim::Taken : Claim::Failed;
    }
    ::close(fd);
    return Claim::Made;
}

} // namespace

void claimLogFiles(const fs::path& logsFolder, const std::string& startTime, UserPaths& paths) {
    const auto named = [&](const char* kind, const std::string& suffix) {
        return logsFolder / (kind + startTime + suffix + ".log");
    };
    // Set first, so every return without a claim leaves the names without a suffix.
    paths.ogreLog = named("ogre", "");
    paths.gameLog = named("game", "");
    paths.myguiLog = named("mygui", "");

    for (int n = 1; n <= maxLogSuffix; ++n) {
        const std::string suffix = n == 1 ? std::string() : "-" + std::to_string(n);
        const std::array<fs::path, 3> files = {named("ogre", suffix), named("game", suffix),
                                               named("mygui", suffix)};
        size_t made = 0;
        Claim claim = Claim::Made;
        // made counts the files created before the first refusal: if only the "game" name is
        // taken, it stops at 1 and just the "ogre" file is removed below.
        while (made < files.size() && (claim = makeExclusively(files[made])) == Claim::Made) {
            ++made;
        }
        if (made == files.size()) {
            paths.ogreLog = files[0];
            paths.gameLog = files[1];
            paths.myguiLog = files[2];
            return;
        }
        // The files of this suffix made so far are empty and ours alone.
        for (size_t i = 0; i < made; ++i) {
            std::error_code ignored;
            fs::remove(files[i], ignored);
        }
        if (claim == Claim::Failed) {
            return;
        }
    }
}

int createUserFolders(const UserFolderSetup& setup, UserPaths& paths) {
    if (!setup.dataFolder) {
        return StartupNoDataFolder;
    }
    const fs::path base = *setup.dataFolder / "Pellagrin" / "Brasswick";
    const fs::path& game = setup.gameFolder;

    // Filled apart from the caller's object, so an early return leaves that one unchanged.
    UserPaths made;
    made.logsFolder = game / "Logs";
    made.cacheFolder = game / "Cache";
    made.tempFolder = game / "Temp";
    made.userFolder = base / "User" /
                      (setup.steamId ? "User_" + std::to_string(*setup.steamId) : std::string("DefaultUser"));
    made.saveFolder = made.userFolder / "Save";
    made.blueprintsFolder = made.userFolder / "Blueprints";
    made.screenshotsFolder = game / "Screenshots";

    const fs::path* folders[] = {&made.logsFolder,       &made.cacheFolder, &made.tempFolder,
                                 &made.userFolder,       &made.saveFolder,  &made.blueprintsFolder,
                                 &made.screenshotsFolder};
    for (const fs::path* folder : folders) {
        std::error_code error;
        if (setup.createDirectories) {
            setup.createDirectories(*folder, error);
        } else {
            // A folder that already exists is no error, so later runs pass through here as well.
            fs::create_directories(*folder, error);
        }
        if (error == std::errc::permission_denied) {
            return StartupPermissionDenied;
        }
        if (error) {
            return StartupUnknownError;
        }
    }

    made.screenshotPrefix = made.screenshotsFolder / "Brasswick";
    made.keyBindingsFile = made.userFolder / "keybinds.json";
    made.settingsFile = made.userFolder / "settings.json";
    made.characterFile = made.userFolder / "character.json";
    // Needs the Logs folder made above. A failed claim does not change the result: start-up still
    // succeeds.
    claimLogFiles(made.logsFolder, setup.startTime, made);
    paths = std::move(made);
    return StartupSuccess;
}
