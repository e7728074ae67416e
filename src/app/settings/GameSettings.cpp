#include "app/settings/GameSettings.h"

#include "app/console/GlobalHooks.h"
#include "app/settings/JsonFile.h"
#include "app/console/PlayerMessages.h"
#include "app/settings/TextFile.h"

#include <json/json.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

namespace {

GameSettings* currentInstance = nullptr;

struct IntName {
    const char* name;
    bool reported;
    // The values the setting's users handle; a value outside is refused (the default stays).
    int32_t minimum;
    int32_t maximum;
};

constexpr int32_t anyInt = INT32_MAX;

// The members that load takes from the file, in the order it reports them, with the range of
// each: the choices of the option pages and of the display options.
// DrawDistance and Models are read by nothing and take any integer.
constexpr IntName intNames[] = {
    {"ShadowResolution", true, 0, 3},
    {"ShadowQuality", true, 1, 3},
    {"SSAO", true, 0, 3},
    {"FXAA", true, 0, 1},
    {"DOF", true, 0, 1},
    {"Bloom", true, 0, 1},
    {"Godrays", true, 0, 1},
    {"Foliage", true, 0, 4},
    {"Particles", true, 0, 1},
    {"TextureQuality", true, 0, 2},
    {"Models", true, -anyInt - 1, anyInt},
    {"DrawDistance", true, -anyInt - 1, anyInt},
    {"DisplayMode", false, 1, 3},
    {"Width", false, 1, 32767},
    {"Height", false, 1, 32767},
    {"VerticalSync", true, 0, 1},
    {"FOV", true, 0, 9},
    {"InvYAxisState", true, 0, 1},
};

struct FloatName {
    const char* name;
    float minimum;
    float maximum;
};

// The mouse speed is what the controls page's bar can show (0.10 to 1.99); volumes are 0 to 1.
constexpr FloatName floatNames[] = {
    {"MouseSpeed", 0.1f, 1.99f}, {"MasterVolume", 0.0f, 1.0f}, {"AmbientVolume", 0.0f, 1.0f},
    {"MusicVolume", 0.0f, 1.0f}, {"EffectVolume", 0.0f, 1.0f}, {"GUIVolume", 0.0f, 1.0f},
};

// A float read back from the file carries its decimal rounding: the bounds allow for it.
constexpr float floatSlack = 1e-5f;

// Every message of the settings store reaches the game log and standard error.
void print(const std::string& text) {
    reportToPlayer(text);
}

// jsoncpp's own conversions throw for strings, arrays, objects and numbers outside the int
// range; these give no value for them instead. Reals are truncated toward zero, booleans
// give 1 and 0, null gives 0.
std::optional<int32_t> toInt32(const Json::Value& value) {
    switch (value.type()) {
    case Json::nullValue:
        return 0;
    case Json::booleanValue:
        return value.asBool() ? 1 : 0;
    case Json::intValue:
    case Json::uintValue:
        if (value.isInt()) {
            return static_cast<int32_t>(value.asInt());
        }
        return std::nullopt;
    case Json::realValue: {
        const double real = std::trunc(value.asDouble());
        if (std::isfinite(real) && real >= -2147483648.0 && real <= 2147483647.0) {
            return static_cast<int32_t>(real);
        }
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<float> toFloat(const Json::Value& value) {
    switch (value.type()) {
    case Json::nullValue:
    case Json::booleanValue:
    case Json::intValue:
    case Json::uintValue:
        return value.asFloat();
    case Json::realValue: {
        const double real = value.asDouble();
        if (std::isfinite(real) && std::fabs(real) <= static_cast<double>(FLT_MAX)) {
            return static_cast<float>(real);
        }
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

} // namespace

GameSettings::GameSettings(std::filesystem::path settingsPath) : settingsPath(std::move(settingsPath)) {
    currentInstance = this;
}

GameSettings::~GameSettings() {
    if (currentInstance == this) {
        currentInstance = nullptr;
    }
}

GameSettings* GameSettings::getInstance() {
    return currentInstance;
}

const std::filesystem::path& GameSettings::getSettingsPath() const {
    return settingsPath;
}

void GameSettings::setSettingsPath(const std::filesystem::path& path) {
    settingsPath = path;
    saveRefused.clear();
}

void GameSettings::load() {
    const std::string pathText = wideToUtf8(settingsPath);
    saveRefused.clear();

    JsonFileResult file = readJsonFile(settingsPath, Json::objectValue);
    switch (file.status) {
    case JsonFileStatus::Read:
        break;
    case JsonFileStatus::Missing:
        // The normal first start: the player is told once, the values it lacks go to the game
        // log only.
        setDefaults(0);
        announceFirstStart(pathText);
        break;
    case JsonFileStatus::Unreadable:
        // What cannot be read cannot be kept aside either: it is left alone, also at exit.
        print("Failed to read " + pathText + ": " + file.problem + "\n");
        saveRefused = "it could not be read at start-up";
        break;
    case JsonFileStatus::Malformed: {
        print("Failed to parse " + pathText + ":\n" + file.problem + "\n");
        std::error_code error;
        const std::filesystem::path kept = keepFileAside(settingsPath, error);
        if (kept.empty()) {
            print("The settings file " + pathText + " could not be kept aside (" + error.message() +
                  "); it is left as it is and the settings are not saved.\n");
            saveRefused = "it could not be read at start-up nor kept aside";
        } else {
            print("The settings file " + pathText + " was kept as " + wideToUtf8(kept) +
                  "; the default settings are used.\n");
        }
        break;
    }
    }
    const Json::Value& document = file.root;
    // A missing value of a file that exists is news for the player; of no file, it is not.
    const auto reportMissing = [firstStart = file.status == JsonFileStatus::Missing](std::string_view name) {
        const std::string text = "Settings value missing! (" + std::string(name) + ")\n";
        if (firstStart) {
            consolePrint(text.c_str());
        } else {
            print(text);
        }
    };

    setDefaults(0);

    for (const IntName& entry : intNames) {
        const std::string_view name(entry.name);
        const Json::Value* member = document.find(name.data(), name.data() + name.size());
        if (member == nullptr) {
            if (entry.reported) {
                reportMissing(name);
            }
            continue;
        }
        std::optional<int32_t> value = toInt32(*member);
        if (value && *value >= entry.minimum && *value <= entry.maximum) {
            intSettings[std::string(name)] = *value;
        } else {
            print("Settings value invalid! (" + std::string(name) + ")" + "\n");
        }
    }

    for (const FloatName& entry : floatNames) {
        const std::string_view name(entry.name);
        const Json::Value* member = document.find(name.data(), name.data() + name.size());
        if (member == nullptr) {
            reportMissing(name);
            continue;
        }
        std::optional<float> value = toFloat(*member);
        if (value && *value >= entry.minimum - floatSlack && *value <= entry.maximum + floatSlack) {
            floatSettings[std::string(name)] = *value;
        } else {
            print("Settings value invalid! (" + std::string(name) + ")" + "\n");
        }
    }
}

void GameSettings::announceFirstStart(const std::string& pathText) const {
    std::error_code error;
    if (settingsPath.empty()) {
        print("Settings file not found: " + pathText + "\n");
    } else if (writeTextFile(settingsPath, toJsonText(), error)) {
        print("Settings file not found: " + pathText + "; the default settings were written to it.\n");
    } else {
        print("Settings file not found: " + pathText + "; the default settings could not be written to it (" +
              error.message() + ").\n");
    }
}

void GameSettings::setDefaults(int group) {
    if (group == 0 || group == 1) {
        intSettings["InvYAxisState"] = 0;
        floatSettings["MouseSpeed"] = 0.5f;
    }
    if (group == 0 || group == 2) {
        floatSettings["MasterVolume"] = 1.0f;
        floatSettings["AmbientVolume"] = 0.8f;
        floatSettings["EffectVolume"] = 0.8f;
        floatSettings["GUIVolume"] = 0.8f;
        floatSettings["MusicVolume"] = 0.8f;
    }
    if (group == 0 || group == 3) {
        intSettings["ShadowResolution"] = 2;
        intSettings["ShadowQuality"] = 2;
        intSettings["SSAO"] = 2;
        intSettings["FXAA"] = 1;
        intSettings["DOF"] = 1;
        intSettings["Bloom"] = 1;
        intSettings["Godrays"] = 1;
        intSettings["Foliage"] = 3;
        intSettings["Particles"] = 1;
        intSettings["TextureQuality"] = 1;
        intSettings["DrawDistance"] = 0;
        intSettings["Models"] = 0;
    }
    if (group == 0 || group == 4) {
        intSettings["FOV"] = 1;
        intSettings["VerticalSync"] = 0;
    }
}

std::string GameSettings::toJsonText() const {
    Json::Value root(Json::objectValue);
    for (const auto& [name, value] : intSettings) {
        root[name] = Json::Value(static_cast<Json::Int>(value));
    }
    for (const auto& [name, value] : floatSettings) {
        root[name] = Json::Value(static_cast<double>(value));
    }
    // This is the layout of Json::StyledWriter (three-space indentation, "name" : value, a
    // final newline). StyledWriter itself prints reals with 17 significant digits; the settings
    // file keeps 16, so the float 0.8 reads 0.800000011920929. For a flat object of numbers the
    // configured stream writer gives StyledWriter's layout exactly.
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "   ";
    builder["precision"] = 16;
    builder["precisionType"] = "significant";
    builder["commentStyle"] = "None";
    return Json::writeString(builder, root) + "\n";
}

bool GameSettings::save() const {
    if (settingsPath.empty()) {
        return false;
    }
    const std::string pathText = wideToUtf8(settingsPath);
    if (!saveRefused.empty()) {
        print("The settings were not saved to " + pathText + ": " + saveRefused + ".\n");
        return false;
    }
    std::error_code error;
    if (!writeTextFile(settingsPath, toJsonText(), error)) {
        print("The settings could not be saved to " + pathText + ": " + error.message() + "\n");
        return false;
    }
    return true;
}

bool GameSettings::getInt(const std::string& name, int& out) const {
    auto it = intSettings.find(name);
    if (it == intSettings.end()) {
        return false;
    }
    out = it->second;
    return true;
}

bool GameSettings::getFloat(const std::string& name, float& out) const {
    auto it = floatSettings.find(name);
    if (it == floatSettings.end()) {
        return false;
    }
    out = it->second;
    return true;
}

int& GameSettings::intSetting(const std::string& name) {
    return intSettings[name];
}

float& GameSettings::floatSetting(const std::string& name) {
    return floatSettings[name];
}
