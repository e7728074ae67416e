#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

// The folders and files of this run, fixed by createUserFolders at start-up and read by
// whoever needs them (the menu's save list, the blueprint windows, the caches, the settings
// and key-binding files, the screenshots, the logs).
//
// Logs, Cache, Temp and Screenshots lie beside the data folder ("../Data"): relative to the
// working folder. The user's own folder lies in the user's data folder:
// <data>/Pellagrin/Brasswick/User/User_<64-bit Steam id> (DefaultUser without a Steam user).
struct UserPaths {
    std::filesystem::path logsFolder;
    std::filesystem::path cacheFolder;
    std::filesystem::path tempFolder;
    std::filesystem::path userFolder;
    std::filesystem::path saveFolder;
    std::filesystem::path blueprintsFolder;
    std::filesystem::path screenshotsFolder;

    std::filesystem::path screenshotPrefix; // screenshots / "Brasswick"
    std::filesystem::path keyBindingsFile;  // user / "keybinds.json"
    std::filesystem::path settingsFile;     // user / "settings.json"
    std::filesystem::path characterFile;    // user / "character.json"
    std::filesystem::path ogreLog;          // logs / "ogre-<start time>[-<n>].log"
    std::filesystem::path gameLog;          // logs / "game-<start time>[-<n>].log"
    std::filesystem::path myguiLog;         // logs / "mygui-<start time>[-<n>].log"
};

// The program-wide paths of this run (empty until createUserFolders has run).
UserPaths& userPaths();

// What createUserFolders works from.
struct UserFolderSetup {
    // The user's data folder; none when it could not be located.
    std::optional<std::filesystem::path> dataFolder;
    // The logged-on user's 64-bit Steam id; none when there is no Steam user interface.
    std::optional<uint64_t> steamId;
    // The folder beside the data folder: Logs, Cache, Temp and Screenshots go in it.
    std::filesystem::path gameFolder = "..";
    // The start time as the log names carry it ("-%Y%m%d-%H%M%S").
    std::string startTime;
    // Makes a folder with its missing parents; std::filesystem::create_directories when empty.
    std::function<void(const std::filesystem::path&, std::error_code&)> createDirectories;

    // The data folder from the environment, the running Steam user, "..", and now.
    static UserFolderSetup fromEnvironment();
};

// The log-name form of a time: local time as "-%Y%m%d-%H%M%S".
std::string logTimeStamp(std::time_t time);

// The most runs of one second that get logs of their own ("-2" up to this suffix).
constexpr int maxLogSuffix = 999;

// Claims the three logs of this run in the Logs folder: "ogre", "game" and "mygui" followed by
// the start time, then by the first suffix ("", "-2", "-3" ...) under which all three names are
// free, and ".log". Each file is made empty and exclusively (a name another program took in the
// meantime counts as taken; the files of a half-claimed suffix are removed again), so that two
// programs started in the same second never write into one file. When a file cannot be made
// for another reason than its name being taken, or every suffix up to maxLogSuffix is taken,
// nothing is made and the names without a suffix are given (the loggers then report or live
// with what they meet, as without the claim).
void claimLogFiles(const std::filesystem::path& logsFolder, const std::string& startTime, UserPaths& paths);

// Makes the folders Logs, Cache, Temp, the user's folder, its Save and Blueprints, and
// Screenshots, in this order, then fills in the paths and claims the log files
// (claimLogFiles). Returns a StartupResult: 4 without a data folder, 3 when making a folder is
// refused with "permission denied", 1 for any other failure (the folders after a failing one
// are not made and the paths are left as they were), 0 when all exist.
int createUserFolders(const UserFolderSetup& setup, UserPaths& paths);
