#pragma once

#include <json/value.h>

#include <map>
#include <string>

// The key-icon file ("../Data/Gui/KeyIcons.json"): one object whose members are key names as
// the heads-up display writes them, each {"width", "height", "texture"}. Read into rich-text
// image markup of a given height, the width kept in the entry's proportions. Entries that are
// not of that form, wider than MaxAspect heights, or whose texture name would break the markup
// are left out. Headless.
class KeyIcons {
public:
    static constexpr float MaxAspect = 8.0f;
    // Longer key names and texture names are left out.
    static constexpr std::size_t MaxNameBytes = 64;
    static constexpr std::size_t MaxTextureBytes = 128;

    // Key name -> "<img width='w' height='h'>texture</img>"; empty for a root that is not an
    // object.
    static std::map<std::string, std::string> read(const Json::Value& root, int iconHeight);
    // The same from the file's text; empty when it does not parse.
    static std::map<std::string, std::string> parse(const std::string& text, int iconHeight);
};
