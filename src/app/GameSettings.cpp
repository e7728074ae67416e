#include "app/GameSettings.h"

#include "app/GlobalHooks.h"
#include "app/TextFile.h"

#include <json/json.h>

#include <cfloat>
#include <cmath>
#include <optional>
#include <string_view>

namespace {

GameSettings* currentInstance = nullptr;

struct IntName {
    const char* name;
    bool reported;
};

// The members that load takes from the file, in the order it reports them.
constexpr IntName intNames[] = {
    {"ShadowResolution", true},
    {"ShadowQuality", true},
    {"SSAO", true},
    {"FXAA", true},
    {"DOF", true},
    {"Bloom", true},
    {"Godrays", true},
    {"Foliage", true},
    {"Particles", true},
    {"TextureQuality", true},
    {"Models", true},
    {"DrawDistance", true},
    {"DisplayMode", false},
    {"Width", false},
    {"Height", false},
    {"VerticalSync", true},
    {"FOV", true},
    {"InvYAxisState", true},
};

constexpr const char* floatNames[] = {
    "MouseSpeed", "MasterVolume", "AmbientVolume", "MusicVolume", "EffectVolume", "GUIVolume",
};

void print(const std::string& text) {
    consolePrint(text.c_str());
}

bool isBlank(const std::string& text) {
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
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

// The document of the settings file; null when the text does not parse (a message is printed).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
Json::Value parseSettings(const std::string& text, const std::string& pathText) {
    Json::Value document;
    Json::Reader reader;
    if (!reader.parse(text, document)) {
        print("Failed to parse " + pathText + ":\n" + reader.getFormattedErrorMessages() + "\n");
        return Json::Value();
    }
    return document;
}
#pragma GCC diagnostic pop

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
}

void GameSettings::load() {
    const std::string pathText = wideToUtf8(settingsPath);
    const std::string text = readTextFile(settingsPath);

    Json::Value document;
    if (isBlank(text)) {
        print("Settings file not found: " + pathText + "\n");
    } else {
        document = parseSettings(text, pathText);
    }
    // A root that is not an object (a bare number or array) supplies no members.
    if (!document.isObject()) {
        document = Json::Value();
    }

    setDefaults(0);

    for (const IntName& entry : intNames) {
        const std::string_view name(entry.name);
        const Json::Value* member = document.find(name.data(), name.data() + name.size());
        if (member == nullptr) {
            if (entry.reported) {
                print("Settings value missing! (" + std::string(name) + ")" + "\n");
            }
            continue;
        }
        if (std::optional<int32_t> value = toInt32(*member)) {
            intSettings[std::string(name)] = *value;
        } else {
            print("Settings value invalid! (" + std::string(name) + ")" + "\n");
        }
    }

    for (const char* entry : floatNames) {
        const std::string_view name(entry);
        const Json::Value* member = document.find(name.data(), name.data() + name.size());
        if (member == nullptr) {
            print("Settings value missing! (" + std::string(name) + ")" + "\n");
            continue;
        }
        if (std::optional<float> value = toFloat(*member)) {
            floatSettings[std::string(name)] = *value;
        } else {
            print("Settings value invalid! (" + std::string(name) + ")" + "\n");
        }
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
    return writeTextFile(settingsPath, toJsonText());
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
