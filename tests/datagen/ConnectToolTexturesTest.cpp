// The connect tool's marker images: every name the markers' texture arrays list is written into
// the run tree's Game folder, the drawings tell their layers apart, and the TGA files are 32-bit
// with their alpha.
#include "ConnectToolTextures.h"
#include "RunDataDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace ConnectToolTextures;

// Checks the marker images both as drawings made in memory and as files in the run tree. The
// shared list of names ties the two together: its order is the order of the layers, and each test
// walks it or picks names from it. A file that cannot be opened reads as an empty vector, which
// the first test reports as missing.
std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Starts at the fourth byte, the alpha of the first pixel, and steps from alpha to alpha.
int opaquePixels(const std::vector<std::uint8_t>& rgba) {
    int count = 0;
    for (std::size_t i = 3; i < rgba.size(); i += 4) {
        count += rgba[i] > 128 ? 1 : 0;
    }
    return count;
}

// The images the marker arrays are built from, by layer.
const std::vector<std::string> arrayImages{
    "transparent.tga", "cw.tga",   "ccw.tga",  "controlled.tga", "controlled_ccw.tga", "motorpoint.png",
    "j_01.png",        "j_02.png", "j_03.png", "j_04.png",       "j_05.png",           "j_06.png",
    "j_07.png",        "j_08.png", "j_09.png", "j_10.png"};

TEST(ConnectToolTextures, TheRunTreeHoldsEveryMarkerImage) {
    // Compares the order as well as the names, since a name's position is its layer.
    EXPECT_EQ(names(), arrayImages);
    const std::filesystem::path folder = RunDataDir / "Game";
    for (const std::string& name : arrayImages) {
        SCOPED_TRACE(name);
        const std::vector<std::uint8_t> bytes = readFile(folder / name);
        ASSERT_FALSE(bytes.empty()) << "missing";
        // Only the TGA files are compared with a fresh encoding; the PNG files just have to be
        // present and not empty.
        if (name.ends_with(".tga")) {
            EXPECT_EQ(bytes, encodeTga(Size, Size, pixels(name)));
            EXPECT_EQ(bytes[16], 32) << "alpha kept";
        }
    }
}

TEST(ConnectToolTextures, EveryLayerIsItsOwnDrawingAndTheFreeBearingsIsEmpty) {
    EXPECT_EQ(opaquePixels(pixels("transparent.tga")), 0);
    std::set<std::vector<std::uint8_t>> distinct;
    for (const std::string& name : arrayImages) {
        SCOPED_TRACE(name);
        const std::vector<std::uint8_t> rgba = pixels(name);
        ASSERT_EQ(rgba.size(), std::size_t(Size) * Size * 4);
        if (name != "transparent.tga") {
            // At least a fortieth of the area, 2.5 percent, must be drawn.
            EXPECT_GT(opaquePixels(rgba), Size * Size / 40) << "a visible drawing";
        }
        // insert reports false when an equal picture is already in the set.
        EXPECT_TRUE(distinct.insert(rgba).second) << "differs from the other layers";
    }
    // The counter-clockwise arrows are the clockwise ones mirrored.
    const std::vector<std::uint8_t> cw = pixels("cw.tga");
    const std::vector<std::uint8_t> ccw = pixels("ccw.tga");
    // Samples every 7th row and every 5th column, comparing alpha only. Column 0 is matched with
    // column Size - 1.
    for (int y = 0; y < Size; y += 7) {
        for (int x = 0; x < Size; x += 5) {
            EXPECT_EQ(cw[(std::size_t(y) * Size + x) * 4 + 3],
                      ccw[(std::size_t(y) * Size + (Size - 1 - x)) * 4 + 3]);
        }
    }
    EXPECT_TRUE(pixels("j_11.png").empty());
}

TEST(ConnectToolTextures, TheTgaHeaderAndPixelOrderAreRight) {
    const std::vector<std::uint8_t> rgba{10, 20, 30, 40, 50, 60, 70, 80};
    const std::vector<std::uint8_t> tga = encodeTga(2, 1, rgba);
    // An 18-byte header and two pixels of 4 bytes.
    ASSERT_EQ(tga.size(), 18u + 8u);
    EXPECT_EQ(tga[2], 2);
    EXPECT_EQ(tga[12], 2);
    EXPECT_EQ(tga[14], 1);
    // 0x28 combines 8 alpha bits with the flag for rows stored from the top down.
    EXPECT_EQ(tga[17], 0x28);
    // Pixels are stored as blue, green, red, alpha, so 10, 20, 30, 40 becomes 30, 20, 10, 40.
    EXPECT_EQ(std::vector<std::uint8_t>(tga.begin() + 18, tga.end()),
              (std::vector<std::uint8_t>{30, 20, 10, 40, 70, 60, 50, 80}));
}

} // namespace
