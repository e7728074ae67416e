// The GUI's generated image sets and key caps as the build wrote them into the run tree: every
// item the inventory shows, every tool, hint icon, ring frame and key name the heads-up display
// writes has its image, and every image lies inside its texture.
#include "GuiIcons.h"

#include "RunDataDir.h"
#include "objects/database/ItemDefinition.h"
#include "objects/database/ShapeManager.h"
#include "objects/database/ToolItemUuids.h"
#include "support/FileText.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct PngSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The size from a PNG's header chunk; zero when the file is not a PNG.
PngSize pngSize(const fs::path& path) {
    const std::string bytes = fileText(path);
    // The height ends at byte 24: 8 bytes of signature, 4 of chunk length, 4 of chunk type, 4 of
    // width and 4 of height. The comparison starts at 1 to skip the signature's non-text first
    // byte.
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0 || bytes.compare(12, 4, "IHDR") != 0) {
        return {};
    }
    // The cast to an unsigned byte comes first, since a plain char may be signed and a value such
    // as 0xC8 would then spread its sign bit over the higher bytes.
    auto be32 = [&bytes](std::size_t at) {
        return std::uint32_t(std::uint8_t(bytes[at])) << 24 |
               std::uint32_t(std::uint8_t(bytes[at + 1])) << 16 |
               std::uint32_t(std::uint8_t(bytes[at + 2])) << 8 | std::uint8_t(bytes[at + 3]);
    };
    return {be32(16), be32(20)};
}

// One size serves both directions because the images are square; frames maps an image's name to
// its left and top pixel in the texture.
struct ImageSet {
    std::string group;
    std::string texture;
    int size = 0;
    std::map<std::string, std::pair<int, int>> frames;
};

// The image sets of the generated resource file, by name (one group each, as written).
std::map<std::string, ImageSet> readImageSets() {
    const std::string xml = fileText(RunDataDir / "Gui" / "MyGUI" / "IconSets.xml");
    std::map<std::string, ImageSet> sets;
    const std::regex resource(R"re(<Resource type="ResourceImageSet" name="([^"]+)">)re");
    const std::regex group(R"re(<Group name="([^"]+)" texture="([^"]+)" size="(\d+) (\d+)">)re");
    const std::regex index(R"re(<Index name="([^"]+)">\s*<Frame point="(\d+) (\d+)"/>)re");
    // Points into the map; std::map does not move its elements, so later sets leave it valid.
    ImageSet* current = nullptr;
    std::istringstream lines(xml);
    // Collects lines until a tag matches, since an Index and its Frame may stand on separate
    // lines. It is emptied after each match so that the same tag is not found again.
    std::string pending;
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        pending += line;
        if (std::regex_search(pending, m, resource)) {
            current = &sets[m[1]];
            // The match refers to the text in pending, so the names must be taken out before it is
            // cleared.
            pending.clear();
        } else if (current != nullptr && std::regex_search(pending, m, group)) {
            current->group = m[1];
            current->texture = m[2];
            current->size = std::stoi(m[3]);
            EXPECT_EQ(m[3], m[4]) << "square images";
            pending.clear();
        } else if (current != nullptr && std::regex_search(pending, m, index)) {
            // emplace refuses a name the set already holds, which exposes a duplicate that a plain
            // assignment would hide.
            EXPECT_TRUE(
                current->frames.emplace(m[1], std::make_pair(std::stoi(m[2]), std::stoi(m[3]))).second)
                << "twice: " << m[1];
            pending.clear();
        } else if (line.find("</Index>") != std::string::npos || line.find("</Group>") != std::string::npos ||
                   line.find("</Resource>") != std::string::npos) {
            pending.clear();
        }
    }
    return sets;
}

std::set<std::string> namesOf(const ImageSet& set) {
    std::set<std::string> names;
    for (const auto& [name, point] : set.frames) {
        names.insert(name);
    }
    return names;
}

} // namespace

// Builds the expected names from the item database, the tool list and the ring's frame count, then
// compares them with the sets read from the XML. A new item or tool therefore needs its icon, but
// no change here.
TEST(GuiIcons, EverySetHasItsImagesInsideItsTexture) {
    const std::map<std::string, ImageSet> sets = readImageSets();

    ShapeManager database(ShapeManager::Paths::inFolder(RunDataDir / "Objects" / "Database"));
    database.loadShapeSets();
    std::set<std::string> placeable;
    for (const ItemUuid& uuid : database.getItemOrder()) {
        // Keeps an item when at least one bit of 0xE7 is set. Flags of 0x08, 0x10 or 0x18 alone
        // leave it out, and an icon for such an item would then fail the comparison below.
        if ((database.getItemFlags(uuid) & 0xE7u) != 0) {
            placeable.insert(itemUuidToString(uuid));
        }
    }
    // Guards against a database that loaded little or nothing, with which an empty icon set could
    // pass.
    ASSERT_GT(placeable.size(), 10u);
    std::set<std::string> tools;
    for (const ItemUuid& tool : toolItemUuids) {
        tools.insert(itemUuidToString(tool));
    }
    std::set<std::string> ring;
    // The frames are named from 1 up to and including RingFrames.
    for (int frame = 1; frame <= GuiIcons::RingFrames; ++frame) {
        ring.insert(std::to_string(frame));
    }

    struct Expected {
        const char* set;
        const char* group;
        std::set<std::string> names;
    };
    const std::vector<Expected> expected = {
        {"ItemIconsSet0", "ItemIcons", placeable},
        {"ToolIconsSet", "ToolIcons", tools},
        {"InventorySlots", "Slots", {"Slot0", "Normal", "Selected"}},
        {"InteractionIcons",
         "Interaction",
         {"None", "Use", "Steer", "Sit", "Hit", "PlaceLift", "PlaceOnLift"}},
        {"RemovalRing", "Ring", ring},
    };
    // Equal counts, together with finding every expected set below, rule out a surplus set.
    EXPECT_EQ(sets.size(), expected.size());
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.set);
        const auto found = sets.find(e.set);
        ASSERT_NE(found, sets.end());
        const ImageSet& set = found->second;
        EXPECT_EQ(set.group, e.group);
        // Whole sets are compared, so a surplus name fails as well as a missing one.
        EXPECT_EQ(namesOf(set), e.names);
        const PngSize texture = pngSize(RunDataDir / "Gui" / "Textures" / set.texture);
        ASSERT_GT(texture.width, 0u) << set.texture;
        std::set<std::pair<int, int>> places;
        for (const auto& [name, point] : set.frames) {
            // The sum is the first column past the image, so it may equal the width: a 64-pixel
            // image at 192 just fits a texture of 256.
            EXPECT_LE(std::uint32_t(point.first + set.size), texture.width) << name;
            EXPECT_LE(std::uint32_t(point.second + set.size), texture.height) << name;
            EXPECT_TRUE(places.insert(point).second) << name << " shares its place";
        }
    }
}

// The names getBindingName looks up: the modifiers, the named keys, the wheel and the buttons.
TEST(GuiIcons, EveryKeyNameTheHintWritesHasACapOfItsProportions) {
    Json::Value root;
    std::istringstream in(fileText(RunDataDir / "Gui" / "KeyIcons.json"));
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &root, nullptr));
    ASSERT_TRUE(root.isObject());
    for (const char* name : {"Ctrl", "Alt", "Shift", "Esc", "Space", "Left", "Up", "Right", "Down",
                             "Scroll Up", "Scroll Down", "LMB", "RMB", "MB 3", "MB 4", "MB 5"}) {
        SCOPED_TRACE(name);
        // For a missing name, operator[] on this non-const value adds a null member; the assertion
        // then ends the test before the count at the end could include it.
        const Json::Value& entry = root[name];
        ASSERT_TRUE(entry.isObject());
        const PngSize cap = pngSize(RunDataDir / "Gui" / "Textures" / entry["texture"].asString());
        // With a size of zero both products below would be zero and agree. The products compare
        // the ratios without division: an entry of 2 by 1 fits an image of 128 by 64, as 2 * 64 =
        // 1 * 128.
        ASSERT_GT(cap.height, 0u) << entry["texture"].asString();
        // The hint draws the cap at the entry's proportions: they must be the image's.
        EXPECT_EQ(entry["width"].asUInt() * cap.height, entry["height"].asUInt() * cap.width);
    }
    // The file holds as many entries as the generator has caps, so none was lost, for instance to
    // a repeated name.
    EXPECT_EQ(root.size(), GuiIcons::keyCaps().size());
}

// A second run, in this process, writes the same bytes as the build's run did.
TEST(GuiIcons, GenerationIsReproducible) {
    const fs::path base = fs::temp_directory_path() / ("brasswick-icons-" + std::to_string(::getpid()));
    fs::remove_all(base);
    ASSERT_TRUE(GuiIcons::generate(base, RunDataDir / "Objects" / "Database"));
    for (const char* name : {"Textures/ItemIcons0.png", "Textures/ToolIcons.png", "Textures/RemovalRing.png",
                             "Textures/KeyShift.png", "MyGUI/IconSets.xml"}) {
        const std::string written = fileText(base / "Gui" / name);
        // Keeps two empty texts from counting as equal.
        ASSERT_GT(written.size(), 100u) << name;
        EXPECT_EQ(written, fileText(RunDataDir / "Gui" / name)) << name << " differs from the run tree's";
    }
    fs::remove_all(base);
}
