/*
 * Turns a JSON object of icon entries into markup strings keyed by member name. parse reads the
 * text and hands a good root to read, which checks each entry by itself, so a bad entry costs only
 * its own icon.
 */
#include "gui/state/KeyIcons.h"

#include "app/settings/JsonFile.h"

#include <cmath>

std::map<std::string, std::string> KeyIcons::read(const Json::Value& root, int iconHeight) {
    std::map<std::string, std::string> icons;
    if (!root.isObject()) {
        return icons;
    }
    for (const std::string& name : root.getMemberNames()) {
        const Json::Value& entry = root[name];
        if (name.size() > MaxNameBytes || !entry.isObject() || !entry["width"].isNumeric() ||
            !entry["height"].isNumeric() || !entry["texture"].isString()) {
            continue;
        }
        const float width = entry["width"].asFloat();
        const float height = entry["height"].asFloat();
        const std::string texture = entry["texture"].asString();
        // The negated comparisons also reject NaN, and the finite test catches a quotient that
        // overflowed.
        if (!(width > 0.0f) || !(height > 0.0f) || !std::isfinite(width / height) ||
            width / height > MaxAspect || texture.empty() || texture.size() > MaxTextureBytes ||
            texture.find_first_of("<>'\"") != std::string::npos) {
            continue;
        }
        // The cast drops the fraction: at iconHeight 25 an entry of 3 by 2 gives 37, not 37.5.
        const int w = static_cast<int>(static_cast<float>(iconHeight) * (width / height));
        icons[name] = "<img width='" + std::to_string(w) + "' height='" + std::to_string(iconHeight) + "'>" +
                      texture + "</img>";
    }
    return icons;
}

std::map<std::string, std::string> KeyIcons::parse(const std::string& text, int iconHeight) {
    const JsonFileResult file = parseJsonText(text, Json::objectValue);
    return file.ok() ? read(file.root, iconHeight) : std::map<std::string, std::string>{};
}
