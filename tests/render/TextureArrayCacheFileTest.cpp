/*
 * Pins down the texture array cache: how its key is computed, how large each level is, which bytes
 * the file holds and which files the reader turns down. A file is a nine-byte header, eight key
 * bytes and one for the highest level, followed by the levels end to end. The writer is called
 * once per level, starting with level 0, which begins the file anew. The reader compares a file
 * with an expected layout and hands each level to a callback. Most reader tests build their files
 * in memory, so damaged ones need no disk.
 */
#include "render/textures/TextureArrayCacheFile.h"
#include "render/textures/TextureArrayBuilder.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

namespace {

// Binary mode keeps newline bytes untouched. A file that cannot be opened gives an empty vector,
// which the callers' size checks would show.
std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A cache file image: header, then every level filled with its own byte value.
std::string cacheImage(uint64_t key, uint8_t mips, const std::vector<uint64_t>& levels) {
    // The header comes from the real encoder, so these images follow any change of format; the
    // round trip test is the one that fixes its bytes.
    const std::vector<uint8_t> header = encodeTextureArrayCacheHeader(key, mips);
    std::string bytes(header.begin(), header.end());
    for (std::size_t k = 0; k < levels.size(); ++k) {
        bytes.append(levels[k], char(0x40 + k));
    }
    return bytes;
}

// Takes the sizes as given and does not check that there are mips + 1 of them, which lets a test
// build an unusable layout.
TextureArrayCacheLayout layoutOf(uint64_t key, uint8_t mips, std::vector<uint64_t> levels) {
    TextureArrayCacheLayout layout;
    layout.key = key;
    layout.mips = mips;
    layout.levelBytes = std::move(levels);
    return layout;
}

// The levels are those the callback was given, in order, and are kept even when the read ends in a
// failure.
struct ReadResult {
    TextureArrayCacheStatus status;
    std::vector<std::string> levels;
};

// Passes the file's true size as the length, so a WrongLength result comes from the layout and the
// file disagreeing.
ReadResult readBack(const std::string& file, const TextureArrayCacheLayout& layout) {
    std::istringstream in(file);
    ReadResult result;
    result.status = readTextureArrayCacheStream(in, file.size(), layout,
                                                [&](uint32_t, uint64_t bytes, std::istream& stream) {
                                                    std::string level(bytes, '\0');
                                                    // A read that hits the end early sets the stream's
                                                    // fail state, so the callback then returns false.
                                                    stream.read(level.data(), std::streamsize(bytes));
                                                    result.levels.push_back(level);
                                                    return bool(stream);
                                                });
    return result;
}

} // namespace

TEST(TextureArrayKey, NameHashAndListKeyExamples) {
    // Each step multiplies by 101 and adds the character: 97, then 97 * 101 + 98 = 9895, then 9895
    // * 101 + 99 = 999494.
    EXPECT_EQ(hashString101("abc"), 999494u);
    EXPECT_EQ(hashString101(""), 0u);
    // Equals 999494 * 31 + 999494, so a repeated name still changes the key.
    EXPECT_EQ(textureArrayNamesKey({"abc", "abc"}), 31983808u);
    EXPECT_EQ(textureArrayNamesKey({}), 0u);
    // Bytes above 127 count as negative values: one byte 0xFF gives -1, wrapped to 64 bits.
    EXPECT_EQ(hashString101("\xFF"), ~uint64_t(0));
    EXPECT_EQ(hashString101("a\xFF"), 97u * 101u - 1u);
    // Long names wrap modulo 2^64 rather than saturating.
    uint64_t expected = 0;
    // The unsigned arithmetic here wraps from the tenth letter on, where the value first passes
    // 2^64.
    for (int i = 0; i < 40; ++i) {
        expected = expected * 101u + uint64_t('z');
    }
    EXPECT_EQ(hashString101(std::string(40, 'z')), expected);
}

// Every input the pixels depend on changes the cache key.
TEST(TextureArrayKey, CacheKeyCoversEverythingTheArrayDependsOn) {
    TextureArraySource base;
    base.names = {"a_dif.png", "b_nor.png"};
    // One stamp for each name, in the same order.
    base.imageStamps = {11, 22};
    base.width = 256;
    base.height = 256;
    base.pixelFormat = 17;
    base.mips = 3;
    // The key must repeat for an equal source; otherwise the inequalities below would prove
    // nothing.
    const uint64_t key = textureArrayCacheKey(base);
    EXPECT_EQ(textureArrayCacheKey(base), key);

    // Each change is applied alone to a fresh copy, so a failure names the one input the key
    // misses.
    const std::vector<std::pair<const char*, std::function<void(TextureArraySource&)>>> changes = {
        {"order", [](TextureArraySource& s) { std::swap(s.names[0], s.names[1]); }},
        {"name split",
         [](TextureArraySource& s) {
             // Joined together, both pairs read a_dif.pngb_nor.png, so the key has to depend on
             // where one name ends.
             s.names = {"a_dif.pngb", "_nor.png"};
         }},
        {"image bytes", [](TextureArraySource& s) { s.imageStamps[1] = 23; }},
        {"width", [](TextureArraySource& s) { s.width = 128; }},
        {"height", [](TextureArraySource& s) { s.height = 128; }},
        {"format", [](TextureArraySource& s) { s.pixelFormat = 18; }},
        {"mips", [](TextureArraySource& s) { s.mips = 2; }},
        {"extra layer",
         [](TextureArraySource& s) {
             // Repeats the first layer with its stamp, so a duplicate layer must count too.
             s.names.push_back("a_dif.png");
             s.imageStamps.push_back(11);
         }},
    };
    for (const auto& [what, change] : changes) {
        TextureArraySource other = base;
        change(other);
        EXPECT_NE(textureArrayCacheKey(other), key) << what;
    }
}

TEST(TextureArrayKey, LevelSizesAndMipCounts) {
    struct LevelCase {
        uint32_t width, height, layers, level;
        uint64_t bytes;
    };
    // Sizes count 4 x 4 blocks of 16 bytes over all layers. A 6 x 6 image needs 2 x 2 blocks,
    // hence 64 bytes; 256 x 64 at level 7 shrinks to 2 x 1, one block in each of 5 layers.
    const LevelCase levels[] = {
        {512, 512, 1, 0, 128u * 128u * 16u},
        {512, 512, 3, 1, 64u * 64u * 16u * 3u},
        {512, 512, 2, 9, 16u * 2u}, // 1 x 1: one block
        {6, 6, 1, 0, 4u * 16u},     // partial blocks round up
        {256, 64, 5, 7, 16u * 5u},  // the short side stays at least 1 pixel
    };
    for (const LevelCase& c : levels) {
        EXPECT_EQ(compressedLevelBytes(c.width, c.height, c.layers, c.level, 16), c.bytes)
            << c.width << "x" << c.height << " level " << c.level;
    }
    // Each side rounds up to 2^30 blocks, so a single layer already needs 2^64 bytes; the answer
    // is 0, not a wrapped size.
    EXPECT_EQ(compressedLevelBytes(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 16), 0u) << "overflow";

    struct MipCase {
        int32_t requested;
        uint32_t width;
        int32_t mips;
    };
    // The limit is the number of halvings that bring the width to 1: 512 allows 9, 4 allows 2 and
    // 2^31 allows 31. Negative requests become 0.
    const MipCase mips[] = {{11, 512, 9}, {20, 512, 9}, {9, 512, 9},           {3, 1, 0},
                            {2, 4, 2},    {-4, 256, 0}, {40, 0x80000000u, 31}, {0x7FFFFFFF, 512, 9}};
    for (const MipCase& c : mips) {
        EXPECT_EQ(clampMipCount(c.requested, c.width), c.mips) << c.requested << " at " << c.width;
    }
}

TEST(TextureArrayCacheFile, RoundTripThroughTheWriterAndTheReader) {
    TempFolder folder;
    const std::filesystem::path file = folder.path / "BlockTextureArray_256_high";
    const std::vector<uint8_t> level0(64, 0xA0), level1(16, 0xB1), level2(16, 0xC2);
    // The calls must run in level order, since levels after 0 are appended; all three pass the
    // same key and highest level.
    ASSERT_TRUE(writeTextureArrayCache(file, 0x0102030405060708ull, level0.data(), 2, level0.size(), 0));
    ASSERT_TRUE(writeTextureArrayCache(file, 0x0102030405060708ull, level1.data(), 2, level1.size(), 1));
    ASSERT_TRUE(writeTextureArrayCache(file, 0x0102030405060708ull, level2.data(), 2, level2.size(), 2));

    const std::vector<uint8_t> bytes = readFile(file);
    // A single 9 in the sum shows that the header is written once, not with each level.
    ASSERT_EQ(bytes.size(), 9u + 64u + 16u + 16u);
    // Little-endian key, then the highest level, then the levels in order.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 9),
              (std::vector<uint8_t>{8, 7, 6, 5, 4, 3, 2, 1, 2}));
    EXPECT_EQ(bytes[9], 0xA0);
    EXPECT_EQ(bytes[9 + 64], 0xB1);
    EXPECT_EQ(bytes.back(), 0xC2);

    const ReadResult read =
        readBack(std::string(bytes.begin(), bytes.end()), layoutOf(0x0102030405060708ull, 2, {64, 16, 16}));
    ASSERT_EQ(read.status, TextureArrayCacheStatus::Ok);
    ASSERT_EQ(read.levels.size(), 3u);
    EXPECT_EQ(read.levels[0], std::string(64, char(0xA0)));
    EXPECT_EQ(read.levels[2], std::string(16, char(0xC2)));

    // Level 0 starts the file afresh.
    ASSERT_TRUE(writeTextureArrayCache(file, 9, level1.data(), 0, level1.size(), 0));
    // Only 25 of the former 105 bytes remain, so the old levels are cut off and not just
    // overwritten.
    EXPECT_EQ(readFile(file).size(), 9u + 16u);
}

TEST(TextureArrayCacheFile, WriterRefusesWhatItCannotWrite) {
    TempFolder folder;
    const std::vector<uint8_t> level(16, 1);
    EXPECT_FALSE(writeTextureArrayCache({}, 1, level.data(), 0, level.size(), 0)) << "empty path";
    // The writer does not create a missing parent folder.
    EXPECT_FALSE(
        writeTextureArrayCache(folder.path / "missing" / "file", 1, level.data(), 0, level.size(), 0));
    EXPECT_FALSE(writeTextureArrayCache(folder.path / "f", 1, level.data(), 1, level.size(), 2))
        << "level > mips";
    // The header keeps this count in one byte, where 256 would turn into 0.
    EXPECT_FALSE(writeTextureArrayCache(folder.path / "f", 1, level.data(), 256, level.size(), 0))
        << "mips beyond one byte";
}

// Nothing but an exact match is used: every other file is refused before any level is read.
TEST(TextureArrayCacheFile, ReaderRefusesEveryMismatch) {
    const TextureArrayCacheLayout layout = layoutOf(77, 1, {64, 16});
    const std::string good = cacheImage(77, 1, {64, 16});
    // The unaltered file must pass first, so each refusal below is due to the one thing changed.
    ASSERT_EQ(readBack(good, layout).status, TextureArrayCacheStatus::Ok);

    struct Case {
        const char* what;
        std::string file;
        TextureArrayCacheStatus status;
    };
    // The last case is accepted because 16 + 64 and 64 + 16 give the same length and the file
    // records no level sizes. Telling such files apart is left to the key, which depends on width,
    // height, format and mips.
    const Case cases[] = {
        {"empty", "", TextureArrayCacheStatus::WrongLength},
        {"header only", good.substr(0, 9), TextureArrayCacheStatus::WrongLength},
        {"one byte short", good.substr(0, good.size() - 1), TextureArrayCacheStatus::WrongLength},
        {"one byte long", good + "x", TextureArrayCacheStatus::WrongLength},
        {"other key", cacheImage(78, 1, {64, 16}), TextureArrayCacheStatus::OtherKey},
        {"other mips, same length", cacheImage(77, 2, {64, 16}), TextureArrayCacheStatus::OtherMips},
        {"levels of another size", cacheImage(77, 1, {16, 64}), TextureArrayCacheStatus::Ok},
    };
    for (const Case& c : cases) {
        const ReadResult read = readBack(c.file, layout);
        EXPECT_EQ(read.status, c.status) << c.what;
        if (c.status != TextureArrayCacheStatus::Ok) {
            EXPECT_TRUE(read.levels.empty()) << c.what << ": no level may be handed on";
        }
    }
}

TEST(TextureArrayCacheFile, ReaderStopsOnShortReadsAndUnusableLayouts) {
    const TextureArrayCacheLayout layout = layoutOf(5, 1, {64, 16});
    const std::string file = cacheImage(5, 1, {64, 16});

    // The stream claims more bytes than it holds: the level read fails.
    std::istringstream shortStream(file.substr(0, 40));
    // The 40 bytes hold the header and 31 of level 0's 64 bytes, while the length passed in is the
    // full 89, so the length check cannot catch it.
    int levels = 0;
    EXPECT_EQ(readTextureArrayCacheStream(shortStream, file.size(), layout,
                                          [&](uint32_t, uint64_t bytes, std::istream& in) {
                                              ++levels;
                                              std::string level(bytes, '\0');
                                              return bool(in.read(level.data(), std::streamsize(bytes)));
                                          }),
              TextureArrayCacheStatus::ReadFailed);
    // The reader stops at the first failed level and does not ask for the next.
    EXPECT_EQ(levels, 1);

    // A level reader that takes fewer bytes than the level holds is caught.
    std::istringstream in(file);
    // The callback reports success after one byte of 64, so the reader cannot rely on its return
    // value alone.
    EXPECT_EQ(readTextureArrayCacheStream(in, file.size(), layout,
                                          [](uint32_t, uint64_t, std::istream& stream) {
                                              char one;
                                              return bool(stream.read(&one, 1));
                                          }),
              TextureArrayCacheStatus::ReadFailed);

    // The second layout has the right number of levels, but 2^64 - 5 plus the 9 header bytes would
    // wrap to 4.
    const TextureArrayCacheLayout unusable[] = {
        layoutOf(5, 1, {64}),               // fewer levels than mips + 1
        layoutOf(5, 0, {~uint64_t(0) - 4}), // overflows the file length
    };
    for (const TextureArrayCacheLayout& bad : unusable) {
        std::istringstream again(file);
        // The callback accepts everything, so the refusal can only come from the layout.
        EXPECT_EQ(readTextureArrayCacheStream(again, file.size(), bad,
                                              [](uint32_t, uint64_t, std::istream&) { return true; }),
                  TextureArrayCacheStatus::BadLayout);
    }
}

TEST(TextureArrayNaming, QualitySuffixAndNormalMapNames) {
    // The divisors 1, 2 and 4 have words of their own; the others tried here get _div and the
    // number.
    EXPECT_EQ(qualitySuffix("PartTextureArray_256", 1), "PartTextureArray_256_high");
    EXPECT_EQ(qualitySuffix("x", 2), "x_medium");
    EXPECT_EQ(qualitySuffix("x", 4), "x_low");
    EXPECT_EQ(qualitySuffix("x", 3), "x_div3");
    EXPECT_EQ(qualitySuffix("x", 8), "x_div8");

    // The marker includes the dot after _nor and is case-sensitive, which is why _nor_dif and _NOR
    // do not match.
    EXPECT_TRUE(isNormalMapName("blk_wood_nor.png"));
    EXPECT_TRUE(isNormalMapName("a_nor.b_dif.png")) << "anywhere in the name";
    EXPECT_FALSE(isNormalMapName("blk_wood_nor_dif.png"));
    EXPECT_FALSE(isNormalMapName("blk_wood_NOR.png"));

    uint8_t pixels[8] = {10, 20, 30, 40, 50, 60, 70, 80};
    // The count is in pixels of four bytes, changed in place: byte 0 moves to byte 3, byte 1
    // stays, and bytes 0 and 2 become 0, so 10, 20, 30, 40 gives 0, 20, 0, 10.
    swizzleNormalMap(pixels, 2);
    EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 8), (std::vector<uint8_t>{0, 20, 0, 10, 0, 60, 0, 50}));
}
