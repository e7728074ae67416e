/*
 * Works out where the program keeps its logs, caches and per-user files, and creates those
 * folders. The surroundings are first gathered into a setup value, from which createUserFolders
 * derives every path, so the folder logic can run on a hand-made setup as well. The finished set
 * goes to the caller's UserPaths; userPaths() offers one shared instance for the whole process.
 */
#include "app/UserFolders.h"

#include "app/StartupResult.h"
#include "platform/SteamApi.h"
#include "platform/UserFolder.h"

#include <array>

namespace fs = std::filesystem;

UserPaths& userPaths() {
    static UserPaths paths;
    return paths;
}

UserFolderSetup UserFolderSetup::fromEnvironment() {
    UserFolderSetup setup;
    setup.dataFolder = userDataFolder();
    // Without a Steam user the id stays unset, which later selects the "DefaultUser" folder.
    if (ISteamUser* user = SteamUser()) {
        setup.steamId = user->GetSteamID().ConvertToUint64();
    }
    setup.startTime = logTimeStamp(std::time(nullptr));
    return setup;
}

// Gives a minus sign, eight date digits, another minus sign and six time digits in local time. The
// leading minus lets the log names append it directly.
std::string logTimeStamp(std::time_t time) {
    std::tm local{};
    localtime_r(&time, &local);
    std::array<char, 64> text{};
    const std::size_t length = std::strftime(text.data(), text.size(), "-%Y%m%d-%H%M%S", &local);
    return std::string(text.data(), length);
}

int createUserFolders(const UserFolderSetup& setup, UserPaths& paths) {
    if (!setup.dataFolder) {
        return StartupNoDataFolder;
    }
    const fs::path base = *setup.dataFolder / "Pellagrin" / "Brasswick";
    const fs::path& game = setup.gameFolder;

    // Everything is built in a local object, so an error return leaves the caller's paths
    // unchanged, although folders created up to then stay on disk.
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
        // A function supplied in the setup takes the place of the real folder creation and reports
        // through the same error code.
        if (setup.createDirectories) {
            setup.createDirectories(*folder, error);
        } else {
            fs::create_directories(*folder, error);
        }
        if (error == std::errc::permission_denied) {
            return StartupPermissionDenied;
        }
        if (error) {
            return StartupUnknownError;
        }
    }

    // These are only composed, not created; their parent folders exist by now.
    made.screenshotPrefix = made.screenshotsFolder / "Brasswick";
    made.keyBindingsFile = made.userFolder / "keybinds.json";
    made.settingsFile = made.userFolder / "settings.json";
    made.characterFile = made.userFolder / "character.json";
    made.ogreLog = made.logsFolder / ("ogre" + setup.startTime + ".log");
    made.gameLog = made.logsFolder / ("game" + setup.startTime + ".log");
    made.myguiLog = made.logsFolder / ("mygui" + setup.startTime + ".log");
    paths = std::move(made);
    return StartupSuccess;
}
