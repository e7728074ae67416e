// The part panels' generated image sets as the build wrote them into the run tree: every group
// and value text the sequence controller's cells ask for, and every truth-table row of the logic
// gate's modes, has a picture inside its texture.
#include "PanelImages.h"

#include "RunDataDir.h"
#include "parts/logic/LogicModeTable.h"
#include "parts/logic/SequenceEditor.h"
#include "support/FileText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Unlike a square icon, a panel picture has its own width and height, shared by all frames of the
// group; each frame gives a left and top pixel.
struct Group {
    std::string set;
    std::string texture;
    int width = 0;
    int height = 0;
    std::map<std::string, std::pair<int, int>> frames;
};

// The groups of the generated file by "set/group".
std::map<std::string, Group> readGroups() {
    const std::string xml = fileText(RunDataDir / "Gui" / "MyGUI" / "PanelImages.xml");
    // One pattern with three alternatives, told apart by which captures matched: 1 for a resource,
    // 2 to 5 for a group, 6 to 8 for an index with its frame. The matches come in file order,
    // which ties a group to the resource before it and a frame to the group before it.
    const std::regex line(
        R"re(<Resource type="ResourceImageSet" name="([^"]+)">|<Group name="([^"]+)" texture="([^"]+)" size="(\d+) (\d+)">|<Index name="([^"]+)"><Frame point="(\d+) (\d+)"/></Index>)re");
    std::map<std::string, Group> groups;
    std::string set;
    Group* current = nullptr;
    // The iterator refers to both the text and the pattern, so they are named variables that
    // outlive the loop.
    for (std::sregex_iterator m(xml.begin(), xml.end(), line), end; m != end; ++m) {
        if ((*m)[1].matched) {
            set = (*m)[1];
        } else if ((*m)[2].matched) {
            // The key joins both names, so groups of the same name in different sets stay apart.
            current = &groups[set + "/" + (*m)[2].str()];
            *current = {set, (*m)[3], std::stoi((*m)[4]), std::stoi((*m)[5]), {}};
        } else if (current != nullptr) {
            EXPECT_TRUE(
                current->frames.emplace((*m)[6], std::make_pair(std::stoi((*m)[7]), std::stoi((*m)[8])))
                    .second)
                << "twice: " << (*m)[6];
        }
    }
    return groups;
}

// The size from a PNG's header chunk; zero when the file is not a PNG.
std::pair<int, int> pngSize(const fs::path& path) {
    const std::string bytes = fileText(path);
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0 || bytes.compare(12, 4, "IHDR") != 0) {
        return {0, 0};
    }
    // Returns int because the sizes are compared with sums of signed frame coordinates.
    auto be32 = [&bytes](std::size_t at) {
        return int(std::uint32_t(std::uint8_t(bytes[at])) << 24 |
                   std::uint32_t(std::uint8_t(bytes[at + 1])) << 16 |
                   std::uint32_t(std::uint8_t(bytes[at + 2])) << 8 | std::uint8_t(bytes[at + 3]));
    };
    return {be32(16), be32(20)};
}

} // namespace

// Asks the editor itself for the group and text of each cell, in all four combinations of selected
// and start, and looks both up in the generated file. A change of naming on one side alone fails
// here.
TEST(PanelImages, EveryCellOfTheSequencePanelHasItsPicture) {
    const std::map<std::string, Group> groups = readGroups();
    int checked = 0;
    for (const bool selected : {false, true}) {
        for (const bool start : {false, true}) {
            // Both ends are included: with a largest value of 360 that makes 2 * 360 + 1 = 721
            // values.
            for (int32_t value = -SequenceEditor::MaxValue; value <= SequenceEditor::MaxValue; ++value) {
                const std::string group = SequenceEditor::rotationGroup(selected, start, value);
                const auto found = groups.find(std::string(PanelImages::RotationSet) + "/" + group);
                ASSERT_NE(found, groups.end()) << group;
                EXPECT_EQ(found->second.frames.count(SequenceEditor::valueText(value)), 1u)
                    << group << " " << SequenceEditor::valueText(value);
                ++checked;
            }
        }
    }
    // Pins the range as well, so a changed MaxValue has to be noticed here.
    EXPECT_EQ(checked, 4 * 721);
    // The generator names its items as the panel writes its texts.
    for (const int value : {-360, -15, -1, 0, 1, 45, 360}) {
        EXPECT_EQ(PanelImages::valueText(value), SequenceEditor::valueText(value)) << value;
    }
}

TEST(PanelImages, EveryTruthTableRowOfTheGateModesHasItsPicture) {
    const std::map<std::string, Group> groups = readGroups();
    const auto found =
        groups.find(std::string(PanelImages::TruthTableSet) + "/" + PanelImages::TruthTableGroup);
    ASSERT_NE(found, groups.end());
    // Three letters, each F or T, give 2 * 2 * 2 = 8 rows.
    EXPECT_EQ(found->second.frames.size(), 8u) << "FFF to TTT";
    for (int32_t mode = 0; mode < LogicModeTable::ModeCount; ++mode) {
        // Modes may share a row, so each is only looked up, not counted off.
        for (const char* row : LogicModeTable::entry(mode).rows) {
            EXPECT_EQ(found->second.frames.count(row), 1u) << row;
        }
    }
}

TEST(PanelImages, EveryPictureLiesInsideItsTexture) {
    const std::map<std::string, Group> groups = readGroups();
    ASSERT_EQ(groups.size(), 13u) << "twelve rotation groups and the truth tables";
    for (const auto& [name, group] : groups) {
        const auto [width, height] = pngSize(RunDataDir / "Gui" / "Textures" / group.texture);
        // pngSize gives zero for a file that is not a PNG; stopping here names the texture instead
        // of failing on each frame.
        ASSERT_GT(width, 0) << group.texture;
        for (const auto& [item, point] : group.frames) {
            EXPECT_GE(point.first, 0) << name << " " << item;
            EXPECT_GE(point.second, 0) << name << " " << item;
            // The sum is the first column past the picture, so reaching the texture's width
            // exactly is allowed.
            EXPECT_LE(point.first + group.width, width) << name << " " << item;
            EXPECT_LE(point.second + group.height, height) << name << " " << item;
        }
    }
}
