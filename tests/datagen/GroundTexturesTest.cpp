#include "GroundTextures.h"
#include "PngWriter.h"
#include "RunDataDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace GroundTextures;

struct Mean {
    double r = 0, g = 0, b = 0;
};

Mean meanOf(const std::vector<std::uint8_t>& rgb) {
    Mean m;
    const double pixels = double(rgb.size() / 3);
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
        m.r += rgb[i];
        m.g += rgb[i + 1];
        m.b += rgb[i + 2];
    }
    return {m.r / pixels, m.g / pixels, m.b / pixels};
}

// Mean absolute difference of the green channel between columns a and b, and between rows.
double columnDifference(const std::vector<std::uint8_t>& rgb, int a, int b) {
    double sum = 0;
    for (int y = 0; y < Size; ++y) {
        sum += std::abs(int(rgb[(std::size_t(y) * Size + std::size_t(a)) * 3 + 1]) -
                        int(rgb[(std::size_t(y) * Size + std::size_t(b)) * 3 + 1]));
    }
    return sum / Size;
}
double rowDifference(const std::vector<std::uint8_t>& rgb, int a, int b) {
    double sum = 0;
    for (int x = 0; x < Size; ++x) {
        sum += std::abs(int(rgb[(std::size_t(a) * Size + std::size_t(x)) * 3 + 1]) -
                        int(rgb[(std::size_t(b) * Size + std::size_t(x)) * 3 + 1]));
    }
    return sum / Size;
}

struct Images {
    std::vector<std::uint8_t> diffuse;
    std::vector<std::uint8_t> normal;
};

const std::map<std::string, Images>& images() {
    static const std::map<std::string, Images> all = [] {
        std::map<std::string, Images> made;
        for (const GroundKind& kind : groundKinds()) {
            const std::vector<std::uint16_t> height = heightField(kind);
            made[kind.stem] = {diffuseImage(kind, height), normalImage(kind, height)};
        }
        return made;
    }();
    return all;
}

// The texture array of the ground loads these names in this order (layer = index).
TEST(GroundTextures, TheFileNamesAreTheGroundLayersInOrder) {
    const std::vector<std::string> expected = {
        "gnd_0.tga",     "gnd_1.tga",     "gnd_2.tga",        "gnd_3.tga",     "gnd_4.tga",
        "gnd_5.tga",     "gnd_6.tga",     "gnd_7.tga",        "gnd_grass.tga", "gnd_0_nor.tga",
        "gnd_1_nor.tga", "gnd_2_nor.tga", "gnd_3_nor.tga",    "gnd_4_nor.tga", "gnd_5_nor.tga",
        "gnd_6_nor.tga", "gnd_7_nor.tga", "gnd_grass_nor.tga"};
    EXPECT_EQ(files(), expected);
}

// The file is an uncompressed 24-bit TGA, first row at the top, pixels stored blue first.
TEST(GroundTextures, TheTgaHeaderAndPixelOrderAreRight) {
    const std::vector<std::uint8_t> rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    const std::vector<std::uint8_t> file = encodeTga(3, 2, rgb);
    const std::vector<std::uint8_t> header = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, 24, 0x20};
    ASSERT_EQ(file.size(), 18u + 18u);
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin(), file.begin() + 18), header);
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 18, file.begin() + 24),
              (std::vector<std::uint8_t>{3, 2, 1, 6, 5, 4}));
    const std::vector<std::uint8_t> wide = encodeTga(1024, 1024, std::vector<std::uint8_t>(1024 * 1024 * 3));
    EXPECT_EQ(wide[12] | (wide[13] << 8), 1024);
    EXPECT_EQ(wide[14] | (wide[15] << 8), 1024);
}

// Integer noise only: the pixels are these bytes on every machine (and in every run).
TEST(GroundTextures, ThePixelsAreTheSameBytesEverywhere) {
    // CRC-32 of the diffuse and the normal pixels.
    const std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> golden = {
        {"gnd_0", {0x10B63CC7u, 0x625A6277u}},     {"gnd_1", {0x1D188226u, 0xA9822176u}},
        {"gnd_2", {0x96873477u, 0x68855173u}},     {"gnd_3", {0x25C735CCu, 0xF2D3075Fu}},
        {"gnd_4", {0x7F361CAEu, 0x8777324Fu}},     {"gnd_5", {0xCE93F2A6u, 0xE8C32547u}},
        {"gnd_6", {0x2C00BBC9u, 0x0D5DDD21u}},     {"gnd_7", {0xAA16AB36u, 0x9F558161u}},
        {"gnd_grass", {0xEB03D7BBu, 0xF0A94BBCu}},
    };
    for (const auto& [stem, image] : images()) {
        SCOPED_TRACE(stem);
        const std::uint32_t diffuse = crc32Of(image.diffuse);
        const std::uint32_t normal = crc32Of(image.normal);
        EXPECT_EQ(diffuse, golden.at(stem).first);
        EXPECT_EQ(normal, golden.at(stem).second);
    }
}

struct ColourCase {
    const char* stem;
    const char* looks;
    bool (*fits)(const Mean&);
};

// Each kind looks like what it is, and no two kinds look alike: their mean colours lie apart.
TEST(GroundTextures, EachKindHasItsOwnRecognisableColour) {
    const ColourCase cases[] = {
        {"gnd_0", "sand: warm and light", [](const Mean& m) { return m.r > m.g && m.g > m.b && m.r > 170; }},
        {"gnd_1", "grass: green", [](const Mean& m) { return m.g > m.r + 20 && m.g > m.b + 30; }},
        {"gnd_2", "rock: grey",
         [](const Mean& m) { return std::abs(m.r - m.g) < 8 && std::abs(m.g - m.b) < 8 && m.r < 160; }},
        {"gnd_3", "dirt: dark brown", [](const Mean& m) { return m.r > m.g && m.g > m.b && m.r < 130; }},
        {"gnd_4", "gravel: light grey", [](const Mean& m) { return std::abs(m.r - m.b) < 20 && m.r > 110; }},
        {"gnd_5", "forest floor: dark olive", [](const Mean& m) { return m.g > m.b + 20 && m.g < 110; }},
        {"gnd_6", "clay: orange", [](const Mean& m) { return m.r > m.g + 40 && m.g > m.b; }},
        {"gnd_7", "snow: white", [](const Mean& m) { return m.r > 215 && m.g > 220 && m.b > 230; }},
        {"gnd_grass", "lush grass: bright green", [](const Mean& m) { return m.g > m.r + 40 && m.g > 110; }},
    };
    std::map<std::string, Mean> means;
    for (const ColourCase& c : cases) {
        const Mean m = meanOf(images().at(c.stem).diffuse);
        means[c.stem] = m;
        EXPECT_TRUE(c.fits(m)) << c.stem << " should look like " << c.looks << ": " << m.r << ", " << m.g
                               << ", " << m.b;
    }
    for (const auto& [a, ma] : means) {
        for (const auto& [b, mb] : means) {
            if (a < b) {
                const double distance =
                    std::sqrt((ma.r - mb.r) * (ma.r - mb.r) + (ma.g - mb.g) * (ma.g - mb.g) +
                              (ma.b - mb.b) * (ma.b - mb.b));
                EXPECT_GT(distance, 15.0) << a << " and " << b;
            }
        }
    }
}

// The ground repeats the images: the last column meets the first, and the last row the first,
// no harder than neighbouring columns and rows inside the image; and the images are not flat.
// The normal maps point up on average, tilted by the relief.
TEST(GroundTextures, TheImagesTileWithoutSeamsAndCarryRelief) {
    for (const auto& [stem, image] : images()) {
        SCOPED_TRACE(stem);
        for (const std::vector<std::uint8_t>* rgb : {&image.diffuse, &image.normal}) {
            const double inside = (columnDifference(*rgb, 511, 512) + rowDifference(*rgb, 511, 512)) / 2;
            EXPECT_LT(columnDifference(*rgb, Size - 1, 0), inside * 1.5 + 1.0);
            EXPECT_LT(rowDifference(*rgb, Size - 1, 0), inside * 1.5 + 1.0);
            EXPECT_GT(inside, 0.2) << "not a flat image";
        }
        const Mean normal = meanOf(image.normal);
        EXPECT_NEAR(normal.r, 128.0, 6.0);
        EXPECT_NEAR(normal.g, 128.0, 6.0);
        EXPECT_GT(normal.b, 200.0);
        EXPECT_LT(normal.b, 254.5) << "some relief";
    }
}

// The build wrote every image into the terrain's texture folder of the run tree.
TEST(GroundTextures, TheRunTreeHoldsEveryGroundImage) {
    const std::filesystem::path folder = RunDataDir / "Terrain" / "Textures";
    for (const std::string& name : files()) {
        SCOPED_TRACE(name);
        std::ifstream in(folder / name, std::ios::binary);
        ASSERT_TRUE(in) << "missing";
        std::vector<std::uint8_t> header(18);
        in.read(reinterpret_cast<char*>(header.data()), 18);
        EXPECT_EQ(header[2], 2);
        EXPECT_EQ(header[12] | (header[13] << 8), Size);
        EXPECT_EQ(header[14] | (header[15] << 8), Size);
        EXPECT_EQ(std::filesystem::file_size(folder / name), 18u + std::uintmax_t(Size) * Size * 3);
    }
}

} // namespace
