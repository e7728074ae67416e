#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

// The user's options (controls, audio volumes, graphics quality, display) as named integers
// and named floats, read from settings.json at start-up and written back at shutdown.
//
// Groups for setDefaults: 0 all four, 1 controls, 2 audio, 3 graphics, 4 display.
// "DisplayMode", "Width" and "Height" belong to no group; the display options own them.
//
// One instance per process: the constructor makes it the current instance, the destructor
// clears that reference. Main thread only.
class GameSettings {
public:
    explicit GameSettings(std::filesystem::path settingsPath = {});
    ~GameSettings();
    GameSettings(const GameSettings&) = delete;
    GameSettings& operator=(const GameSettings&) = delete;

    // The current instance, or nullptr when none exists.
    static GameSettings* getInstance();

    // The file that load reads and save writes (the per-user "settings.json").
    const std::filesystem::path& getSettingsPath() const;
    void setSettingsPath(const std::filesystem::path& path);

    // Restores the defaults of every group, then takes over every known member of the file.
    // Reports through the console print hook and on standard error: a file that does not
    // parse, and each reported setting that the file does not supply or holds in an unusable
    // form or outside the range its users handle (the default stays then).
    //
    // A missing (or blank) file is the first start: the defaults are written to it at once,
    // and one line, in the game log and on standard error, says so (or why they could not be
    // written); the settings it lacks are listed in the game log only.
    //
    // A file that cannot be used (a syntax error, nesting too deep, a root that is not an
    // object) is first kept beside itself (keepFileAside), and the message names both files;
    // the defaults written at exit then replace it. A file that cannot be read at all, or one
    // that cannot be kept aside, is never replaced: save refuses and says why.
    void load();

    // Writes the defaults of one group (0 all). Other entries and other groups stay as they are.
    void setDefaults(int group);

    // Writes both maps to the settings file. Returns whether the file was written; a failure
    // (a read-only file, a folder that cannot be written, a file load could not read) is
    // reported.
    bool save() const;

    // Copies the value of an existing entry to out; false (out untouched) when absent.
    bool getInt(const std::string& name, int& out) const;
    bool getFloat(const std::string& name, float& out) const;

    // The entry of that name, created with 0 when absent.
    int& intSetting(const std::string& name);
    float& floatSetting(const std::string& name);

    // Renders both maps in the settings file's format.
    std::string toJsonText() const;

private:
    // The first start's line; writes the defaults (held already) to the settings file.
    void announceFirstStart(const std::string& pathText) const;

    static_assert(sizeof(int) == sizeof(int32_t), "settings are 32-bit integers");

    std::filesystem::path settingsPath;
    // Why save must leave the file alone; empty when it may write.
    std::string saveRefused;
    std::map<std::string, int32_t> intSettings;
    std::map<std::string, float> floatSettings;
};
