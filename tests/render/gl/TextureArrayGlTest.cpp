#include "BrasswickPaths.h"
#include "PngWriter.h"
#include "app/settings/UserFolders.h"
#include "objects/database/ShapeManager.h"
#include "render/textures/PartTextureArrays.h"
#include "render/textures/TextureArrayBuilder.h"
#include "support/LogCapture.h"
#include "support/OgreTestRoot.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <Ogre.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A real engine on the run tree with the generated block and part images in the group
// "Objects"; the user's cache folder is a temporary folder.
class TextureArrayGlTest : public ::testing::Test {
protected:
    void SetUp() override {
        oldCwd = std::filesystem::current_path();
        savedPaths = userPaths();
        userPaths().cacheFolder = cache.path;
        const std::filesystem::path logFile = oldCwd / "texture-array-ogre.log";
        std::filesystem::current_path(std::filesystem::path(BRASSWICK_RUN_DIR) / "Bin");
        ASSERT_NO_FATAL_FAILURE(engine.start(logFile, 64, 64));
        Ogre::ResourceGroupManager::getSingleton().initialiseAllResourceGroups();
    }
    void TearDown() override {
        engine.shutdown();
        std::filesystem::current_path(oldCwd);
        userPaths() = savedPaths;
    }

    // Bytes of one level of the array as the graphics driver holds them.
    static std::vector<uint8_t> levelBytes(const Ogre::TexturePtr& texture, size_t level) {
        Ogre::HardwarePixelBufferSharedPtr buffer = texture->getBuffer(0, level);
        std::vector<uint8_t> bytes(buffer->getSizeInBytes());
        buffer->blitToMemory(Ogre::PixelBox(buffer->getWidth(), buffer->getHeight(), buffer->getDepth(),
                                            texture->getFormat(), bytes.data()));
        return bytes;
    }

    // R, G, B, A of one pixel (0..15, row by row) of a DXT5 block.
    static std::array<int, 4> decodeDxt5(const uint8_t* block, int pixel) {
        const int a0 = block[0], a1 = block[1];
        uint64_t alphaBits = 0;
        for (int i = 7; i >= 2; --i) {
            alphaBits = alphaBits << 8 | block[i];
        }
        const int alphaIndex = int(alphaBits >> (3 * pixel)) & 7;
        int alpha = 0;
        if (alphaIndex == 0) {
            alpha = a0;
        } else if (alphaIndex == 1) {
            alpha = a1;
        } else if (a0 > a1) {
            alpha = ((8 - alphaIndex) * a0 + (alphaIndex - 1) * a1) / 7;
        } else if (alphaIndex < 6) {
            alpha = ((6 - alphaIndex) * a0 + (alphaIndex - 1) * a1) / 5;
        } else {
            alpha = alphaIndex == 6 ? 0 : 255;
        }
        auto expand = [](int c) {
            return std::array<int, 3>{(c >> 11) * 255 / 31, ((c >> 5) & 63) * 255 / 63, (c & 31) * 255 / 31};
        };
        const std::array<int, 3> c0 = expand(block[8] | block[9] << 8);
        const std::array<int, 3> c1 = expand(block[10] | block[11] << 8);
        const uint32_t colourBits =
            uint32_t(block[12] | block[13] << 8 | block[14] << 16 | uint32_t(block[15]) << 24);
        const int index = int(colourBits >> (2 * pixel)) & 3;
        std::array<int, 4> rgba{};
        for (int i = 0; i < 3; ++i) {
            const int values[4] = {c0[i], c1[i], (2 * c0[i] + c1[i]) / 3, (c0[i] + 2 * c1[i]) / 3};
            rgba[i] = values[index];
        }
        rgba[3] = alpha;
        return rgba;
    }

    static void removeTexture(const std::string& name) {
        Ogre::TextureManager::getSingleton().remove(name, "Objects");
    }

    TempFolder cache;
    OgreTestRoot engine;
    std::filesystem::path oldCwd;
    UserPaths savedPaths;
};

} // namespace

// A first build compresses every layer and writes the cache file; the next build of the same
// array reads the file straight into the texture and compresses nothing; a damaged file is
// refused and replaced.
TEST_F(TextureArrayGlTest, CompressedArrayIsCachedOnDiskAndReadBack) {
    LogCapture log;
    const std::vector<std::string> names = {"blk_wood_dif.png", "blk_brick_nor.png", "blk_metal_asg.png"};
    const std::filesystem::path file = cache.path / "TestArray_high";
    const TextureArrayBuildCounters before = textureArrayBuildCounters();

    Ogre::TexturePtr built =
        buildTextureArray("TestArray", 64, 64, names, "Objects", "Objects", Ogre::PF_DXT5, file, 11);
    ASSERT_TRUE(built);
    EXPECT_EQ(built->getTextureType(), Ogre::TEX_TYPE_2D_ARRAY);
    EXPECT_EQ(built->getFormat(), Ogre::PF_DXT5);
    EXPECT_EQ(built->getWidth(), 64u);
    EXPECT_EQ(built->getDepth(), 3u);
    EXPECT_EQ(built->getNumMipmaps(), 6u) << "a 64 wide array has levels 0 to 6";
    EXPECT_EQ(textureArrayBuildCounters().layersCompressed - before.layersCompressed, 3u);
    EXPECT_TRUE(log.contains("TestArray: compressed 3 layers"));

    // 3 layers of 64, 32, 16, 8, 4, 2 and 1 pixels: 16 bytes per 4 x 4 block.
    const uint64_t expectedBytes = 9 + 3 * 16 * (256 + 64 + 16 + 4 + 1 + 1 + 1);
    std::vector<uint8_t> stored = readFile(file);
    ASSERT_EQ(stored.size(), expectedBytes);
    const std::vector<uint8_t> level0 = levelBytes(built, 0);
    ASSERT_EQ(level0.size(), 3u * 256u * 16u);
    EXPECT_TRUE(std::equal(level0.begin(), level0.end(), stored.begin() + 9)) << "the file holds the texture";
    built.reset();
    removeTexture("TestArray");

    log.lines.clear();
    Ogre::TexturePtr again =
        buildTextureArray("TestArray", 64, 64, names, "Objects", "Objects", Ogre::PF_DXT5, file, 11);
    ASSERT_TRUE(again);
    EXPECT_EQ(textureArrayBuildCounters().layersCompressed - before.layersCompressed, 3u)
        << "nothing compressed";
    EXPECT_EQ(textureArrayBuildCounters().cacheHits - before.cacheHits, 1u);
    EXPECT_TRUE(log.contains("TestArray: read from the disk cache, nothing compressed"));
    EXPECT_EQ(again->getDepth(), 3u);
    EXPECT_EQ(levelBytes(again, 0), level0);
    again.reset();
    removeTexture("TestArray");

    // A truncated file is never trusted: the array is compressed again and the file rewritten.
    std::filesystem::resize_file(file, expectedBytes - 1);
    Ogre::TexturePtr rebuilt =
        buildTextureArray("TestArray", 64, 64, names, "Objects", "Objects", Ogre::PF_DXT5, file, 11);
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(textureArrayBuildCounters().layersCompressed - before.layersCompressed, 6u);
    EXPECT_EQ(std::filesystem::file_size(file), expectedBytes);
    EXPECT_EQ(levelBytes(rebuilt, 0), level0);
}

// The cache follows the images' contents, whatever their file times say.
TEST_F(TextureArrayGlTest, ChangedImageBytesForceARebuild) {
    TempFolder images;
    std::vector<uint8_t> rgba(32 * 32 * 4, 200);
    ASSERT_TRUE(writePng(images.path / "test_dif.png", 32, 32, rgba));
    Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
    groups.addResourceLocation(images.path.string(), "FileSystem", "TestImages");
    groups.initialiseResourceGroup("TestImages");
    const std::filesystem::path file = cache.path / "Changing_high";
    const std::vector<std::string> names = {"test_dif.png"};
    const TextureArrayBuildCounters before = textureArrayBuildCounters();

    auto build = [&] {
        Ogre::TexturePtr texture =
            buildTextureArray("Changing", 32, 32, names, "TestImages", "TestImages", Ogre::PF_DXT5, file, 0);
        EXPECT_TRUE(texture);
        std::vector<uint8_t> level = texture ? levelBytes(texture, 0) : std::vector<uint8_t>();
        texture.reset();
        Ogre::TextureManager::getSingleton().remove("Changing", "TestImages");
        return level;
    };
    const std::vector<uint8_t> first = build();
    build();
    EXPECT_EQ(textureArrayBuildCounters().layersCompressed - before.layersCompressed, 1u);

    // Same size, same time stamp, other pixels.
    const auto time = std::filesystem::last_write_time(images.path / "test_dif.png");
    std::fill(rgba.begin(), rgba.end(), uint8_t(20));
    ASSERT_TRUE(writePng(images.path / "test_dif.png", 32, 32, rgba));
    std::filesystem::last_write_time(images.path / "test_dif.png", time);
    const std::vector<uint8_t> second = build();
    EXPECT_EQ(textureArrayBuildCounters().layersCompressed - before.layersCompressed, 2u);
    EXPECT_NE(first, second);
}

// An image that cannot be loaded becomes a grey layer; the other layers keep their places and
// every level is unlocked again.
TEST_F(TextureArrayGlTest, MissingImageBecomesAGreyLayerWithoutThrowing) {
    LogCapture log;
    const TextureArrayBuildCounters before = textureArrayBuildCounters();
    Ogre::TexturePtr texture;
    ASSERT_NO_THROW(texture = buildTextureArray("WithHole", 16, 16, {"blk_wood_dif.png", "no_such_dif.png"},
                                                "Objects", "Objects", Ogre::PF_DXT5, {}, 2));
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->getDepth(), 2u);
    EXPECT_EQ(textureArrayBuildCounters().imagesMissing - before.imagesMissing, 1u);
    EXPECT_TRUE(log.contains("no_such_dif.png"));
    for (size_t level = 0; level <= 2; ++level) {
        EXPECT_FALSE(texture->getBuffer(0, level)->isLocked()) << level;
    }
    // The missing layer is uniform grey: all its 4 x 4 blocks are the same.
    const std::vector<uint8_t> level0 = levelBytes(texture, 0);
    ASSERT_EQ(level0.size(), 2u * 16u * 16u);
    const std::vector<uint8_t> firstBlock(level0.begin() + 256, level0.begin() + 272);
    for (size_t block = 1; block < 16; ++block) {
        EXPECT_TRUE(std::equal(firstBlock.begin(), firstBlock.end(), level0.begin() + 256 + block * 16));
    }
    EXPECT_FALSE(std::equal(level0.begin(), level0.begin() + 256, level0.begin() + 256));
}

// The part database's block and part arrays from the generated images: one array per size
// class, bound to the clones of the base material, reused at the same divisor and rebuilt at
// another; a second start reads them from the disk cache.
TEST_F(TextureArrayGlTest, PartDatabaseArraysFromTheGeneratedImages) {
    Ogre::MaterialPtr base =
        Ogre::MaterialManager::getSingleton().create("Materials/Block", Ogre::RGN_DEFAULT);
    base->getTechnique(0)->getPass(0)->createTextureUnitState()->setName("TextureArray");
    ShapeManager database(ShapeManager::Paths::inFolder(std::filesystem::path("../Data/Objects/Database")));
    database.loadShapeSets();
    ASSERT_GT(database.getBlockCount(), 0);

    LogCapture log;
    {
        PartTextureArrays arrays(database);
        arrays.buildBlockTextureArray(4);
        const auto& records = arrays.getBlockArrays().getArrays();
        ASSERT_EQ(records.count(256), 1u);
        const TextureArrayManager::ArrayRecord& blocks = records.at(256);
        ASSERT_TRUE(blocks.texture);
        EXPECT_EQ(blocks.texture->getName(), "BlockTextureArray_256");
        EXPECT_EQ(blocks.texture->getWidth(), 64u);
        EXPECT_EQ(blocks.texture->getNumMipmaps(), 1u);
        EXPECT_EQ(blocks.texture->getDepth(), blocks.imageNames.size());
        EXPECT_EQ(blocks.imageNames.size(), size_t(database.getBlockCount()) * 3);
        Ogre::MaterialPtr clone = Ogre::MaterialManager::getSingleton().getByName("Materials/Block_256");
        ASSERT_TRUE(clone);
        EXPECT_EQ(clone->getTechnique(0)->getPass(0)->getTextureUnitState("TextureArray")->_getTexturePtr(),
                  blocks.texture);

        arrays.buildPartTextureArray(4);
        EXPECT_GE(arrays.getPartArrays().getArrays().size(), 2u) << "parts come in several sizes";
        for (const auto& [size, record] : arrays.getPartArrays().getArrays()) {
            ASSERT_TRUE(record.texture) << size;
            EXPECT_EQ(record.texture->getWidth(), uint32_t(size / 4));
        }
        const uint64_t compressed = textureArrayBuildCounters().layersCompressed;

        // Same divisor: the arrays are kept. Another divisor: rebuilt at the new edge.
        arrays.rebuild(4);
        EXPECT_EQ(textureArrayBuildCounters().layersCompressed, compressed);
        arrays.rebuild(2);
        EXPECT_EQ(arrays.getBlockArrays().getArrays().at(256).texture->getWidth(), 128u);
        EXPECT_GT(textureArrayBuildCounters().layersCompressed, compressed);
        arrays.clear();
        EXPECT_FALSE(Ogre::MaterialManager::getSingleton().getByName("Materials/Block_256"));
    }

    // The next start: textures gone from the engine, the cache files remain.
    Ogre::TextureManager::getSingleton().removeAll();
    const uint64_t compressed = textureArrayBuildCounters().layersCompressed;
    log.lines.clear();
    PartTextureArrays arrays(database);
    arrays.buildBlockTextureArray(4);
    arrays.buildPartTextureArray(4);
    EXPECT_EQ(textureArrayBuildCounters().layersCompressed, compressed);
    EXPECT_TRUE(log.contains("BlockTextureArray_256: read from the disk cache, nothing compressed"));
    EXPECT_FALSE(log.contains("compressed "));
}

// Normal maps keep their two components where DXT5 stores them best: red moves into alpha and
// red and blue are cleared. The flat stand-in normal (128, 128, 255) becomes (0, 128, 0, 128);
// a diffuse image keeps its colour and its opaque alpha.
TEST_F(TextureArrayGlTest, NormalMapsAreRearrangedBeforeCompression) {
    Ogre::TexturePtr texture = buildTextureArray("Swizzled", 16, 16, {"default_nor.png", "default_dif.png"},
                                                 "Objects", "Objects", Ogre::PF_DXT5, {}, 0);
    ASSERT_TRUE(texture);
    const std::vector<uint8_t> level0 = levelBytes(texture, 0);
    ASSERT_EQ(level0.size(), 2u * 16u * 16u);
    for (size_t block = 0; block < 16; ++block) {
        for (int pixel : {0, 5, 15}) {
            const std::array<int, 4> normal = decodeDxt5(level0.data() + block * 16, pixel);
            EXPECT_NEAR(normal[0], 0, 4) << "red cleared";
            EXPECT_NEAR(normal[1], 128, 4) << "green kept";
            EXPECT_NEAR(normal[2], 0, 4) << "blue cleared";
            EXPECT_NEAR(normal[3], 128, 2) << "red in alpha";
            const std::array<int, 4> diffuse = decodeDxt5(level0.data() + 256 + block * 16, pixel);
            EXPECT_NEAR(diffuse[0], 160, 4);
            EXPECT_NEAR(diffuse[1], 160, 4);
            EXPECT_NEAR(diffuse[2], 160, 4);
            EXPECT_EQ(diffuse[3], 255);
        }
    }
}

// Formats other than DXT5 are uploaded as they are, with generated mipmaps and no cache file.
TEST_F(TextureArrayGlTest, UncompressedArraysSkipTheCache) {
    const std::filesystem::path file = cache.path / "Plain_high";
    Ogre::TexturePtr texture = buildTextureArray("Plain", 8, 8, {"default_dif.png", "no_such_dif.png"},
                                                 "Objects", "Objects", Ogre::PF_BYTE_RGBA, file, 3);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->getFormat(), Ogre::PF_BYTE_RGBA);
    EXPECT_EQ(texture->getDepth(), 2u);
    EXPECT_FALSE(std::filesystem::exists(file));
    const std::vector<uint8_t> level0 = levelBytes(texture, 0);
    ASSERT_EQ(level0.size(), 2u * 8u * 8u * 4u);
    EXPECT_EQ(std::vector<uint8_t>(level0.begin(), level0.begin() + 4),
              (std::vector<uint8_t>{160, 160, 160, 255}));
    EXPECT_EQ(std::vector<uint8_t>(level0.begin() + 256, level0.begin() + 260),
              (std::vector<uint8_t>{128, 128, 128, 128}))
        << "the missing image is grey";
}
