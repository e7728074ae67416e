#pragma once

#include <json/value.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

// The inventory window's item texts, colours and preview framing, read from the item
// description file: one JSON object whose members are item uuids in their canonical text form,
// each an object with the optional members "title_1", "title_2", "weight", "description_1" to
// "description_10" (strings), "colour" ({"r", "g", "b"}, 0 to 255), "preview_scale" (a number)
// and "preview_offset" ({"x", "y", "z"}).
//
// The file is untrusted data: a member of the wrong type reads as absent, a text is cut to
// MaxTextBytes (at a whole UTF-8 character), colour parts are clamped to 0 to 255, and the
// preview scale and offset keep their defaults unless they are finite and within bounds. A file
// that is missing or does not parse leaves no entries (every item then shows the fallback texts).
class ItemDescriptions {
public:
    static constexpr size_t DescriptionLines = 10;
    static constexpr size_t MaxTextBytes = 256;
    static constexpr float DefaultPreviewScale = 1.25f;
    static constexpr float MaxPreviewScale = 100.0f;
    static constexpr float MaxPreviewOffset = 1000.0f;
    static constexpr uint32_t White = 0xFFFFFFFF;

    // What the information panel shows for one item.
    struct Panel {
        std::string name1;
        std::string name2;
        std::string weight;
        std::array<std::string, DescriptionLines> lines{};
        // Packed 0xAARRGGBB; white when the entry gives none.
        uint32_t colour = White;
        // Whether the property group shows; none keeps its visibility as it is.
        std::optional<bool> propertyVisible;
    };

    struct Framing {
        float scale = DefaultPreviewScale;
        // Where the preview camera sits: the negated "preview_offset".
        float cameraX = 0.0f;
        float cameraY = 0.0f;
        float cameraZ = 0.0f;
    };

    // Replaces the entries with those of the file; false (no entries) when it cannot be read.
    bool load(const std::filesystem::path& file);
    // Replaces the entries with those of a parsed document; a root that is not an object leaves
    // none.
    void read(const Json::Value& root);

    bool has(const std::string& uuidText) const { return entries.count(uuidText) != 0; }
    size_t size() const { return entries.size(); }

    // The panel of an item. Without an entry: "ID: " and the uuid as the first name, the part
    // database's description (`databaseText`) as the first line and three fixed lines telling
    // that the item has no entry yet.
    Panel panel(const std::string& uuidText, const std::string& databaseText) const;
    Framing framing(const std::string& uuidText) const;
    // The first title line ("" when none); the blueprint windows name items with it.
    std::string title(const std::string& uuidText) const;

    // "ID: " followed by the uuid text.
    static std::string formatItemId(const std::string& uuidText);

private:
    struct Entry {
        Panel panel;
        Framing framing;
    };
    static Entry readEntry(const Json::Value& value);

    std::map<std::string, Entry> entries;
};
