/*
 * Builds a table from item uuid text to panel texts and preview framing out of a JSON document.
 * load parses the file and passes the root to read, which replaces the table and converts each
 * object member through readEntry. The helpers report an unusable value as absent, or as 0 for a
 * colour part, so one bad member does not spoil the rest of its entry. Lookups return copies and
 * fall back to defaults for an unknown uuid.
 */
#include "gui/state/ItemDescriptions.h"

#include "app/settings/JsonFile.h"

#include <algorithm>
#include <cmath>

namespace {

// The text of a string member, cut to the limit at a whole UTF-8 character; none when the
// member is missing or not a string.
std::optional<std::string> textMember(const Json::Value& object, const char* key) {
    const Json::Value& value = object[key];
    if (!value.isString()) {
        return std::nullopt;
    }
    std::string text = value.asString();
    if (text.size() > ItemDescriptions::MaxTextBytes) {
        size_t end = ItemDescriptions::MaxTextBytes;
        // text[end] is the first byte to be dropped. While it is a continuation byte the cut would
        // split a character, so it moves back to that character's lead byte: a three-byte
        // character starting at 255 is dropped whole, leaving 255 bytes.
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            --end;
        }
        text.resize(end);
    }
    return text;
}

// A number beyond the limit in either direction is dropped, not clamped: with a limit of 100, a
// value of 150 leaves the caller's default in place.
std::optional<float> numberMember(const Json::Value& object, const char* key, float limit) {
    const Json::Value& value = object[key];
    if (!value.isNumeric()) {
        return std::nullopt;
    }
    const double number = value.asDouble();
    if (!std::isfinite(number) || std::abs(number) > limit) {
        return std::nullopt;
    }
    return static_cast<float>(number);
}

uint32_t colourPart(const Json::Value& colour, const char* key) {
    const Json::Value& value = colour[key];
    if (!value.isNumeric()) {
        return 0;
    }
    const double number = value.asDouble();
    // The range is settled before the cast, since converting a negative or too large double to an
    // unsigned integer is undefined. Fractions are cut off, so 127.9 becomes 127.
    if (!(number > 0.0)) {
        return 0;
    }
    return static_cast<uint32_t>(std::min(number, 255.0));
}

} // namespace

bool ItemDescriptions::load(const std::filesystem::path& file) {
    const JsonFileResult result = readJsonFile(file, Json::objectValue);
    // After a failed load a null root is passed on, which makes read drop the entries of an
    // earlier file.
    read(result.ok() ? result.root : Json::Value());
    return result.ok();
}

void ItemDescriptions::read(const Json::Value& root) {
    entries.clear();
    if (!root.isObject()) {
        return;
    }
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (it->isObject()) {
            entries[it.name()] = readEntry(*it);
        }
    }
}

ItemDescriptions::Entry ItemDescriptions::readEntry(const Json::Value& value) {
    Entry entry;
    Panel& panel = entry.panel;
    panel.name1 = textMember(value, "title_1").value_or("");
    panel.name2 = textMember(value, "title_2").value_or("");
    panel.weight = textMember(value, "weight").value_or("");
    for (size_t i = 0; i < DescriptionLines; ++i) {
        const std::string key = "description_" + std::to_string(i + 1);
        panel.lines[i] = textMember(value, key.c_str()).value_or("");
    }
    // Read again because the loop above turns a missing member into an empty string, and the two
    // differ here: a missing first line shows the property group, an explicitly empty one hides
    // it.
    const std::optional<std::string> first = textMember(value, "description_1");
    panel.propertyVisible = !(first.has_value() && first->empty());
    const Json::Value& colour = value["colour"];
    if (colour.isObject()) {
        // Alpha is always full. Red 255, green 128 and blue 0 pack to 0xFFFF8000.
        panel.colour = 0xFF000000u | colourPart(colour, "r") << 16 | colourPart(colour, "g") << 8 |
                       colourPart(colour, "b");
    }
    if (const std::optional<float> scale = numberMember(value, "preview_scale", MaxPreviewScale)) {
        entry.framing.scale = *scale;
    }
    const Json::Value& offset = value["preview_offset"];
    if (offset.isObject()) {
        entry.framing.cameraX = -numberMember(offset, "x", MaxPreviewOffset).value_or(0.0f);
        entry.framing.cameraY = -numberMember(offset, "y", MaxPreviewOffset).value_or(0.0f);
        entry.framing.cameraZ = -numberMember(offset, "z", MaxPreviewOffset).value_or(0.0f);
    }
    return entry;
}

ItemDescriptions::Panel ItemDescriptions::panel(const std::string& uuidText,
                                                const std::string& databaseText) const {
    const auto found = entries.find(uuidText);
    if (found != entries.end()) {
        return found->second.panel;
    }
    Panel panel;
    panel.name1 = formatItemId(uuidText);
    panel.lines[0] = databaseText;
    // Index 1 stays blank to separate the database text from the note, and propertyVisible stays
    // unset.
    panel.lines[2] = "This item hasn't been given";
    panel.lines[3] = "a proper description database";
    panel.lines[4] = "entry yet..";
    return panel;
}

ItemDescriptions::Framing ItemDescriptions::framing(const std::string& uuidText) const {
    const auto found = entries.find(uuidText);
    return found != entries.end() ? found->second.framing : Framing{};
}

std::string ItemDescriptions::title(const std::string& uuidText) const {
    const auto found = entries.find(uuidText);
    return found != entries.end() ? found->second.panel.name1 : std::string();
}

std::string ItemDescriptions::formatItemId(const std::string& uuidText) {
    return "ID: " + uuidText;
}
