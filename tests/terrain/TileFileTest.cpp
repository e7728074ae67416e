/*
 * Checks the tile format from both sides. A tile assembled by hand, without TileWriter, is read
 * through CountingGenerator and compared field by field, and the writer's encoders must give the
 * same record bytes. Then the writer's header is checked, and copies of one good tile are damaged
 * in one respect each and must answer as if empty. The damage is done by overwriting table words
 * through word() and setU32, or by appending a bad block with pointAt, so these tests depend on
 * the word order within a table entry.
 */
#include "TileFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace tilefixture;

namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian, whatever the host's byte order: 0xFF336699 is stored as 99 66 33 FF.
void u32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(uint8_t(v >> (8 * i)));
    }
}

// Stores the float's exact bit pattern, so values can be compared with EXPECT_EQ after reading:
// 12.5f is 0x41480000 and becomes 00 00 48 41.
void f32(Bytes& out, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    u32(out, bits);
}

// One length byte and no terminator, so s must not exceed 255 bytes: "rock" takes 5 bytes, a 4 and
// the letters.
void name(Bytes& out, const std::string& s) {
    out.push_back(uint8_t(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}

// An LZ4 block of one sequence of literals only: the data as it stands.
Bytes literalBlock(const Bytes& data) {
    Bytes out;
    const std::size_t n = data.size();
    // The token's high four bits hold the literal count up to 14; 15 means that more length bytes
    // follow. The low four bits, the match length, stay 0 because the block ends after its
    // literals.
    out.push_back(uint8_t(std::min<std::size_t>(n, 15) << 4));
    if (n >= 15) {
        std::size_t rest = n - 15;
        for (; rest >= 255; rest -= 255) {
            out.push_back(255);
        }
        // This byte ends the length and is needed even when rest is 0, as for n = 15. The 40-byte
        // terrain gives F0 19 (15 + 25) and then the data, 42 bytes in all.
        out.push_back(uint8_t(rest));
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// A tile of 2 x 2 cells written byte by byte: its table starts at 40 with 200-byte entries; only
// file cell (1, 0) has data: the terrain block of lod 5, a clutter map, one asset of asset lod 3
// and one placement.
struct GoldenTile {
    Bytes file;
    Bytes terrain;
    Bytes assets;
    Bytes placements;
};

// Returns the file along with the uncompressed bytes of its records, so that the same bytes can
// also be held against the writer's encoders.
GoldenTile goldenTile() {
    GoldenTile tile;
    // Lod 5 has one height sample (32 >> 5) with its colour, followed by 2 x 2 materials (64 >> 5)
    // of two words each: 8 + 32 = 40 bytes.
    f32(tile.terrain, 12.5f);
    u32(tile.terrain, 0xFF336699u);
    for (const uint32_t word0 : {0x04030201u, 0x11u, 0x22u, 0x33u}) {
        u32(tile.terrain, word0);
        u32(tile.terrain, word0 == 0x04030201u ? 0x08070605u : 0u);
    }
    Bytes clutter(128 * 128, 255);
    // Row 2, column 5, the only entry that is not 255; a reader that swapped rows and columns
    // would miss it.
    clutter[2 * 128 + 5] = 9;
    // Position, then rotation as x, y, z, w, then scale.
    for (const float f : {1.0f, 2.0f, 3.0f, 0.1f, 0.2f, 0.3f, 0.9f, 2.0f}) {
        f32(tile.assets, f);
    }
    name(tile.assets, "rock");
    // The number of variables. Both have the same name, to show which one the reader keeps.
    tile.assets.push_back(2);
    name(tile.assets, "tint");
    u32(tile.assets, 0x11223344u);
    name(tile.assets, "tint");
    u32(tile.assets, 0x55667788u);
    for (const float f : {4.0f, 5.0f, 6.0f, 0.0f, 0.0f, 0.0f, 1.0f}) {
        f32(tile.placements, f);
    }
    name(tile.placements, "bp");

    Bytes& file = tile.file;
    file = {'T', 'I', 'L', 'E'};
    // With the four letters these nine words make a 40-byte header. Byte 8 holds the cells per
    // row, byte 16 the table's start and byte 20 the entry size.
    for (const uint32_t word : {1000005u, 2u, 0xDEADBEEFu, 40u, 200u, 7u, 9u, 0u, 0u}) {
        u32(file, word);
    }
    // Zero-fills all four table entries, so the three cells not written below have no blocks. The
    // first block then starts at 840.
    file.resize(40 + 4 * 200, 0);
    // 41 words are 164 bytes, 36 fewer than an entry here. The reader therefore has to step by the
    // entry size given in the header, not by the size of the words it knows.
    std::vector<uint32_t> header(41, 0);
    const auto append = [&](const Bytes& data, int offsetWord, int compressedWord, int sizeWord) {
        const Bytes block = literalBlock(data);
        // The offset must be taken before the insert below, while the file's end is still the
        // block's start.
        header[offsetWord] = uint32_t(file.size());
        header[compressedWord] = uint32_t(block.size());
        header[sizeWord] = uint32_t(data.size());
        file.insert(file.end(), block.begin(), block.end());
    };
    // Words 0..5, 6..11 and 12..17 hold the offset, compressed size and full size of the terrain
    // blocks by lod, so lod 5 uses the last of each group. The asset groups, starting at words 21,
    // 25, 29 and 33, are likewise indexed by asset lod.
    append(tile.terrain, 5, 11, 17);
    append(clutter, 18, 19, 20);
    header[24] = 1;
    append(tile.assets, 28, 32, 36);
    header[37] = 1;
    append(tile.placements, 38, 39, 40);
    for (std::size_t i = 0; i < header.size(); ++i) {
        // Skips the header and entry 0; entry 1 is file cell (1, 0), as entries run along x first.
        setU32(file, 40 + 200 + i * 4, header[i]);
    }
    return tile;
}

// The reader takes every field where the layout puts it; the writer encodes records the same way.
TEST(TileFileTest, AFileBuiltByteByByteReadsBack) {
    const GoldenTile tile = goldenTile();
    // World cell (0, -1) shows file cell (1, 0).
    CountingGenerator generator(writeFile("golden.tile", tile.file), 2, 2);
    EXPECT_EQ(generator.getGridHeight(0, -64, 5), 12.5f);
    EXPECT_EQ(generator.getGridColor(0, -64, 5), 0xFF336699u);
    EXPECT_EQ(generator.getHeight(0.0f, -64.0f, 5), 12.5f);
    EXPECT_EQ(generator.getGridHeight(0, -64, 0), 0.0f) << "lod 0 has no block";
    struct Material {
        int x, y;
        uint32_t word0, word1;
    };
    // At lod 5 materials lie 32 units apart, so these four points are the cell's whole 2 x 2 grid
    // in file order.
    for (const Material& m : {Material{0, -64, 0x04030201u, 0x08070605u}, Material{32, -64, 0x11u, 0u},
                              Material{0, -32, 0x22u, 0u}, Material{32, -32, 0x33u, 0u}}) {
        uint32_t word0 = 0;
        uint32_t word1 = 0;
        generator.getGridMaterial(m.x, m.y, 5, word0, word1);
        EXPECT_EQ(word0, m.word0) << m.x << ", " << m.y;
        EXPECT_EQ(word1, m.word1) << m.x << ", " << m.y;
    }
    // Clutter uses half units, 128 to a cell: y2 = -126 lies in cell -1 at row -126 + 128 = 2.
    EXPECT_EQ(generator.getClutterType(5, -126), 9);
    EXPECT_EQ(generator.getClutterType(5, -125), 255);

    // Asks for asset lod 0 although the record is stored at lod 3, because a lod's list includes
    // those of the coarser lods.
    const auto& assets = generator.getAssets(0, -1, 0);
    ASSERT_EQ(assets.size(), 1u);
    EXPECT_EQ(assets[0].name, "rock");
    EXPECT_EQ(assets[0].position, Ogre::Vector3(1.0f, 2.0f, 3.0f));
    // Ogre's constructor takes w first, while the file stores it last.
    EXPECT_EQ(assets[0].rotation, Ogre::Quaternion(0.9f, 0.1f, 0.2f, 0.3f));
    EXPECT_EQ(assets[0].scale, 2.0f);
    EXPECT_EQ(assets[0].variables, (std::map<std::string, uint32_t>{{"tint", 0x55667788u}}))
        << "a later variable of the same name replaces the earlier";
    const auto& placements = generator.getBlueprintPlacements(0, -1);
    ASSERT_EQ(placements.size(), 1u);
    EXPECT_EQ(placements[0].name, "bp");
    EXPECT_EQ(placements[0].position, Ogre::Vector3(4.0f, 5.0f, 6.0f));
    EXPECT_EQ(placements[0].rotation, Ogre::Quaternion::IDENTITY);
    // File cell (0, 0) has an all-zero entry: no data of any kind.
    EXPECT_EQ(generator.getClutterType(-128, -128), 255);
    EXPECT_TRUE(generator.getAssets(-1, -1, 0).empty());

    TileCellData cell;
    cell.heights[5] = {{12.5f, 0xFF336699u}};
    cell.materials[5] = {{0x04030201u, 0x08070605u}, {0x11u, 0u}, {0x22u, 0u}, {0x33u, 0u}};
    EXPECT_EQ(TileWriter::encodeTerrain(cell, 5), tile.terrain);
    TileAssetRecord asset{"rock",
                          {1.0f, 2.0f, 3.0f},
                          {0.1f, 0.2f, 0.3f, 0.9f},
                          2.0f,
                          {{"tint", 0x11223344u}, {"tint", 0x55667788u}}};
    EXPECT_EQ(TileWriter::encodeAssets({asset}), tile.assets);
    EXPECT_EQ(TileWriter::encodePlacements({{"bp", {4.0f, 5.0f, 6.0f}, {0.0f, 0.0f, 0.0f, 1.0f}}}),
              tile.placements);
}

// The writer's tiles carry the layout's header and a 164-byte entry per cell, and the same cells
// always give the same bytes.
TEST(TileFileTest, TheWriterIsDeterministic) {
    const Bytes first = makeTile(2);
    EXPECT_EQ(first, makeTile(2));
    ASSERT_GT(first.size(), 32u + 4 * 164);
    EXPECT_EQ(Bytes(first.begin(), first.begin() + 4), (Bytes{'T', 'I', 'L', 'E'}));
    EXPECT_EQ(getU32(first, 4), 1000004u);
    EXPECT_EQ(getU32(first, 8), 2u);
    EXPECT_EQ(getU32(first, 16), 32u);
    EXPECT_EQ(getU32(first, 20), 164u);
    // Word 0 of entry 0 is the offset of the first cell's lod 0 block: 32 + 656 = 688.
    EXPECT_EQ(getU32(first, 32), 32u + 4 * 164) << "the first block follows the table";
}

// Heights and materials share a terrain block but are queried separately, so each has its own
// kind.
enum class Kind { Heights, Materials, Clutter, Assets, Placements };

// Whether the generator answers the kind from the data of world cell (cellX, cellY), which the
// fixture tile fills with non-empty values at these points.
bool hasData(CountingGenerator& generator, Kind kind, int cellX, int cellY) {
    switch (kind) {
    case Kind::Heights:
        // Steps 2 units to column 1, where file cell (0, 0) has height 1; its column 0 holds 0,
        // which would look like no data. Materials step 1 unit for the same reason.
        return generator.getGridHeight(cellX * 64 + 2, cellY * 64, 0) != 0.0f;
    case Kind::Materials: {
        uint32_t word0 = 0;
        uint32_t word1 = 0;
        generator.getGridMaterial(cellX * 64 + 1, cellY * 64, 0, word0, word1);
        return word0 != 0;
    }
    case Kind::Clutter:
        return generator.getClutterType(cellX * 128 + 1, cellY * 128) != 255;
    case Kind::Assets:
        return !generator.getAssets(cellX, cellY, 0).empty();
    case Kind::Placements:
        return !generator.getBlueprintPlacements(cellX, cellY).empty();
    }
    return false;
}

// Word i of the entry of file cell (0, 0) in the writer's tiles.
constexpr std::size_t word(int i) {
    return 32 + std::size_t(i) * 4;
}

// Appends the data as a literal LZ4 block and points the entry's three words at it.
void pointAt(Bytes& file, int offsetWord, int compressedWord, int sizeWord, const Bytes& data) {
    // The block itself is well formed and its sizes agree, so decompression succeeds and a refusal
    // has to come from parsing the records.
    const Bytes block = literalBlock(data);
    setU32(file, word(offsetWord), uint32_t(file.size()));
    setU32(file, word(compressedWord), uint32_t(block.size()));
    setU32(file, word(sizeWord), uint32_t(data.size()));
    file.insert(file.end(), block.begin(), block.end());
}

// The eight floats before an asset's name, 32 bytes. They are finite because a record with a
// non-finite value is refused for that reason alone.
Bytes assetRecordHead() {
    Bytes out;
    for (int i = 0; i < 8; ++i) {
        f32(out, 1.0f);
    }
    return out;
}

// Every field of the file is checked before it is used: a cell whose table entry, block or
// records do not fit has no data, and nothing is cached for it (the next query reads again).
TEST(TileFileTest, MalformedFilesGiveNoDataAndCacheNothing) {
    struct Case {
        const char* what;
        Kind kind;
        std::function<void(Bytes&)> spoil;
        int cellX = -2; // world cell (-2, -2) is file cell (0, 0)
    };
    // Lends another block slot the lod 5 terrain, which decompresses correctly to 40 bytes. Lod 0
    // needs 8192 bytes of heights and 32768 of materials, and clutter needs 16384, so only the
    // check on the decompressed size can refuse it.
    const auto copyLod5To = [](Bytes& f, int offsetWord, int compressedWord, int sizeWord) {
        setU32(f, word(offsetWord), getU32(f, word(5)));
        setU32(f, word(compressedWord), getU32(f, word(11)));
        setU32(f, word(sizeWord), getU32(f, word(17)));
    };
    const std::vector<Case> cases = {
        {"not a tile", Kind::Heights, [](Bytes& f) { f[3] = 'F'; }},
        {"version too old", Kind::Heights, [](Bytes& f) { setU32(f, 4, 1000003); }},
        {"cut within the header", Kind::Heights, [](Bytes& f) { f.resize(20); }},
        {"empty file", Kind::Clutter, [](Bytes& f) { f.clear(); }},
        {"no cells per row", Kind::Heights, [](Bytes& f) { setU32(f, 8, 0); }},
        {"negative cells per row", Kind::Clutter, [](Bytes& f) { setU32(f, 8, 0xFFFFFFFFu); }},
        {"cell outside the table", Kind::Heights, [](Bytes&) {}, -1},
        {"entry shorter than its header", Kind::Heights, [](Bytes& f) { setU32(f, 20, 100); }},
        {"entry beyond the file", Kind::Heights,
         [](Bytes& f) {
             // Two cells per row put file cell (1, 0) inside the table. Entry 0 would start at 32
             // whatever the entry size, so the case queries world cell -1, whose entry starts one
             // huge entry size further on.
             setU32(f, 8, 2);
             setU32(f, 20, 0x7FFFFFFFu);
         },
         -1},
        {"table beyond the file", Kind::Heights, [](Bytes& f) { setU32(f, 16, 0xFFFFFF00u); }},
        {"entry cut by the file's end", Kind::Assets,
         [](Bytes& f) { setU32(f, 16, uint32_t(f.size() - 100)); }},
        {"block beyond the file", Kind::Heights, [](Bytes& f) { setU32(f, word(0), 0xFFFFFFF0u); }},
        {"block cut by the file's end", Kind::Materials,
         [](Bytes& f) { f.resize(getU32(f, word(0)) + getU32(f, word(6)) - 1); }},
        {"compressed block beyond the buffer", Kind::Heights,
         [](Bytes& f) { setU32(f, word(6), 0x100001u); }},
        {"block bigger than the buffer", Kind::Materials, [](Bytes& f) { setU32(f, word(12), 0x100001u); }},
        {"block smaller than it decompresses to", Kind::Heights,
         [](Bytes& f) { setU32(f, word(12), getU32(f, word(12)) - 1); }},
        {"block bigger than it decompresses to", Kind::Heights,
         [](Bytes& f) { setU32(f, word(12), getU32(f, word(12)) + 1); }},
        {"compressed data cut short", Kind::Heights,
         [](Bytes& f) { setU32(f, word(6), getU32(f, word(6)) - 8); }},
        {"terrain block too small for its lod", Kind::Heights, [&](Bytes& f) { copyLod5To(f, 0, 6, 12); }},
        {"terrain block too small for the materials", Kind::Materials,
         [&](Bytes& f) { copyLod5To(f, 0, 6, 12); }},
        {"clutter block too small", Kind::Clutter, [&](Bytes& f) { copyLod5To(f, 18, 19, 20); }},
        {"clutter block empty", Kind::Clutter, [](Bytes& f) { setU32(f, word(19), 0); }},
        {"more assets than records", Kind::Assets,
         [](Bytes& f) { setU32(f, word(24), getU32(f, word(24)) + 1); }},
        {"asset name past the block", Kind::Assets,
         [](Bytes& f) {
             // The name claims 40 bytes and only 10 follow.
             Bytes record = assetRecordHead();
             record.push_back(40);
             record.insert(record.end(), 10, 'x');
             pointAt(f, 28, 32, 36, record);
             // The fixture stores four records at asset lod 3; with the count at 1, the damaged
             // record is the sole reason to refuse. The intact lods 0..2 must not be returned
             // either.
             setU32(f, word(24), 1);
         }},
        {"asset variable past the block", Kind::Assets,
         [](Bytes& f) {
             Bytes record = assetRecordHead();
             name(record, "tree");
             record.push_back(1);
             name(record, "tint");
             record.push_back(0xAB); // 1 of the value's 4 bytes
             pointAt(f, 28, 32, 36, record);
             setU32(f, word(24), 1);
         }},
        {"asset record cut in its position", Kind::Assets,
         [](Bytes& f) {
             // 20 bytes hold five of the eight leading floats, here at asset lod 2.
             pointAt(f, 27, 31, 35, Bytes(20, 0));
             setU32(f, word(23), 1);
         }},
        {"more placements than records", Kind::Placements,
         [](Bytes& f) { setU32(f, word(37), getU32(f, word(37)) + 1); }},
        {"placement name past the block", Kind::Placements,
         [](Bytes& f) {
             // Seven zero floats of position and rotation, then a name that claims 200 bytes and
             // has 2. The count is already 1, from the fixture.
             Bytes record(28, 0);
             record.push_back(200);
             record.insert(record.end(), {'a', 'b'});
             pointAt(f, 38, 39, 40, record);
         }},
        {"placement block beyond the file", Kind::Placements,
         [](Bytes& f) { setU32(f, word(38), 0x7FFFFFFFu); }},
    };
    const Bytes good = makeTile(1);
    // The control for the cases below: on the undamaged tile each kind is found at the queried
    // points, and the second query is answered from memory.
    for (const Kind kind : {Kind::Heights, Kind::Materials, Kind::Clutter, Kind::Assets, Kind::Placements}) {
        CountingGenerator generator(writeFile("good.tile", good), 4, 4);
        EXPECT_TRUE(hasData(generator, kind, -2, -2)) << int(kind);
        EXPECT_TRUE(hasData(generator, kind, -2, -2)) << int(kind);
        EXPECT_EQ(generator.opens, 1) << "a good cell is read once";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = good;
        c.spoil(file);
        CountingGenerator generator(writeFile("spoilt.tile", file), 4, 4);
        // Queried twice on purpose: two opens show that the failure was not remembered as an empty
        // cell.
        EXPECT_FALSE(hasData(generator, c.kind, c.cellX, -2));
        EXPECT_FALSE(hasData(generator, c.kind, c.cellX, -2));
        EXPECT_EQ(generator.opens, 2) << "nothing is cached for a failed cell";
    }
    // A path that cannot be opened behaves like a damaged file: no data, and a new attempt at each
    // query.
    CountingGenerator missing((tileFolder() / "no such.tile").string(), 4, 4);
    EXPECT_FALSE(hasData(missing, Kind::Heights, -2, -2));
    EXPECT_FALSE(hasData(missing, Kind::Heights, -2, -2));
    EXPECT_EQ(missing.opens, 2);
}

} // namespace
