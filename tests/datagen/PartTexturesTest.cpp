/*
 * Checks the generated part textures from three sides: the list of file names, the pictures in
 * memory and the files on disk. The image names found in the source tree's JSON data must appear
 * in partTextureFiles(), and generatePartTextures() must write each listed file. The tests in
 * between walk surfaceStyles(), draw each style's image onto a canvas and judge it by its size,
 * mean colour or number of distinct colours. No test depends on another; only the last one writes
 * to disk, in a temporary folder of its own.
 */
#include "PartTextures.h"
#include "BrasswickPaths.h"
#include "support/FileText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// Every image the block and part data name: the values of "dif", "nor" and "asg".
std::set<std::string> imagesNamedByTheData() {
    const std::filesystem::path database =
        std::filesystem::path(BRASSWICK_SOURCE_DIR) / "data/Objects/Database";
    std::vector<std::filesystem::path> files = {database / "basicmaterials.json"};
    for (const auto& entry : std::filesystem::directory_iterator(database / "ShapeSets")) {
        files.push_back(entry.path());
    }
    std::set<std::string> names;
    // The second group is the file name: "nor" : "a_nor.png" yields a_nor.png. An empty value does
    // not match, so it asks for no image.
    const std::regex field(R"re("(dif|nor|asg)"\s*:\s*"([^"]+)")re");
    for (const auto& file : files) {
        const std::string text = fileText(file);
        for (std::sregex_iterator it(text.begin(), text.end(), field), end; it != end; ++it) {
            names.insert((*it)[2].str());
        }
    }
    return names;
}

struct Mean {
    double r = 0, g = 0, b = 0;
};

// Averages each channel over the whole picture in its own 0 to 255 scale. The canvas needs at
// least one pixel, or the division is by zero.
Mean meanOf(const Canvas& canvas) {
    Mean mean;
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            const Rgba c = canvas.at(x, y);
            mean.r += c.r;
            mean.g += c.g;
            mean.b += c.b;
        }
    }
    const double n = double(canvas.width()) * canvas.height();
    return {mean.r / n, mean.g / n, mean.b / n};
}

} // namespace

TEST(PartTextures, EveryImageTheDataNamesIsGenerated) {
    const std::set<std::string> named = imagesNamedByTheData();
    // If the pattern stopped matching the data, the set would be empty and the loop below would
    // have nothing to fail on.
    ASSERT_GT(named.size(), 50u);
    const std::vector<std::string> files = partTextureFiles();
    for (const std::string& name : named) {
        EXPECT_NE(std::find(files.begin(), files.end(), "Objects/" + name), files.end()) << name;
    }
    for (const char* standIn :
         {"Objects/default_dif.png", "Objects/default_nor.png", "Objects/default_asg.png"}) {
        EXPECT_NE(std::find(files.begin(), files.end(), standIn), files.end()) << standIn;
    }
}

// The array size classes are the image widths: powers of two, blocks all in one class.
TEST(PartTextures, SizesArePowersOfTwoAndBlocksShareOneClass) {
    for (const SurfaceStyle& style : surfaceStyles()) {
        // A power of two shares no bit with the number below it: 256 & 255 is 0, but 300 & 299 is
        // 296.
        EXPECT_TRUE(style.size >= 64 && style.size <= 512 && (style.size & (style.size - 1)) == 0)
            << style.stem;
        // rfind() with start 0 can match only at the beginning, so this asks whether the stem
        // starts with blk_.
        if (style.stem.rfind("blk_", 0) == 0) {
            EXPECT_EQ(style.size, 256) << style.stem;
        }
    }
}

TEST(PartTextures, NormalMapsAreMostlyFlatWithSomeRelief) {
    for (const SurfaceStyle& style : surfaceStyles()) {
        const Canvas normal = normalImage(style);
        const Mean mean = meanOf(normal);
        // A normal pointing straight out of the surface is stored as about (128, 128, 255), so red
        // and green must average near the middle and blue stay high.
        EXPECT_NEAR(mean.r, 128, 12) << style.stem;
        EXPECT_NEAR(mean.g, 128, 12) << style.stem;
        EXPECT_GT(mean.b, 200) << style.stem;
        std::set<uint32_t> distinct;
        // Every third pixel in both directions is enough to find relief. The three channels are
        // packed into one number, so the flat colour (128, 128, 255) becomes 0x8080FF.
        for (int y = 0; y < normal.height(); y += 3) {
            for (int x = 0; x < normal.width(); x += 3) {
                const Rgba c = normal.at(x, y);
                distinct.insert(uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b);
            }
        }
        if (style.pattern == SurfacePattern::Flat) {
            EXPECT_EQ(distinct, (std::set<uint32_t>{0x8080FF})) << style.stem;
        } else {
            EXPECT_GT(distinct.size(), 2u) << style.stem << " has no relief";
        }
    }
}

// Each block material is recognisable: its diffuse picture differs in mean colour from every
// other block's, and the asg map's channels carry the material's values.
TEST(PartTextures, BlockMaterialsLookDifferentAndAsgHasThreeChannels) {
    std::vector<std::pair<std::string, Mean>> means;
    for (const SurfaceStyle& style : surfaceStyles()) {
        if (style.stem.rfind("blk_", 0) != 0) {
            continue;
        }
        means.emplace_back(style.stem, meanOf(diffuseImage(style)));
        const Canvas asg = asgImage(style);
        const Mean asgMean = meanOf(asg);
        EXPECT_NEAR(asgMean.b, style.gloss, 1) << style.stem;
        EXPECT_LE(asgMean.g, style.specular + 1) << style.stem;
        EXPECT_GT(asgMean.r, 100) << style.stem;
    }
    // Compares each pair once by the sum of the channel differences. Means of (100, 100, 100) and
    // (104, 105, 103) are 4 + 5 + 3 = 12 apart, which is still too close.
    for (std::size_t i = 0; i < means.size(); ++i) {
        for (std::size_t j = i + 1; j < means.size(); ++j) {
            const double d = std::abs(means[i].second.r - means[j].second.r) +
                             std::abs(means[i].second.g - means[j].second.g) +
                             std::abs(means[i].second.b - means[j].second.b);
            EXPECT_GT(d, 12) << means[i].first << " and " << means[j].first;
        }
    }
}

TEST(PartTextures, WritesEveryListedFile) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("brasswick-part-textures-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(generatePartTextures(dir));
    for (const std::string& file : partTextureFiles()) {
        ASSERT_TRUE(std::filesystem::exists(dir / file)) << file;
    }
    // The PNG header carries the style's width, which is what the size class is read from.
    std::ifstream in(dir / "Objects/obj_wheel_large_dif.png", std::ios::binary);
    // A PNG begins with an 8-byte signature, then the first chunk's 4-byte length and 4-byte type,
    // so the width is at bytes 16 to 19, highest byte first. The bytes 0, 0, 2, 0 give 2 << 8 =
    // 512.
    unsigned char header[24];
    in.read(reinterpret_cast<char*>(header), sizeof header);
    EXPECT_EQ(uint32_t(header[16]) << 24 | uint32_t(header[17]) << 16 | uint32_t(header[18]) << 8 |
                  header[19],
              512u);
    std::filesystem::remove_all(dir);
}
