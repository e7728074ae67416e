/*
 * Turns a grid of tile cells into the bytes of a TILE file, built up in memory. Callers fill the
 * cells through cell(); write() then lays down the header and a zeroed cell table, encodes and
 * compresses the data of each cell, appends it, and goes back to fill in that cell's table entry.
 * The encoders know nothing of the table, so record counts and block sizes are stored there and
 * not in the blocks. Cell data of the wrong size throws, and no bytes are returned.
 */
#include "TileWriter.h"

#include <lz4.h>

#include <cstring>
#include <fstream>
#include <stdexcept>

namespace {

// Shifting puts the low byte first whatever the host's byte order: 1000004 (0x000F4244) becomes 44
// 42 0F 00.
void putU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(uint8_t(v >> (8 * i)));
    }
}

void putF32(std::vector<uint8_t>& out, float f) {
    uint32_t bits;
    // Takes the float's bit pattern, so 1.0f is stored as 0x3F800000 and not converted to the
    // integer 1.
    std::memcpy(&bits, &f, sizeof bits);
    putU32(out, bits);
}

void putName(std::vector<uint8_t>& out, const std::string& name) {
    // The length is a single byte ahead of the characters, with no terminator; a longer name would
    // wrap it and misplace everything after.
    if (name.size() > 255) {
        throw std::invalid_argument("tile record name longer than 255 bytes: " + name);
    }
    out.push_back(uint8_t(name.size()));
    out.insert(out.end(), name.begin(), name.end());
}

// Overwrites bytes that must already exist; the vector does not grow here.
void setU32(std::vector<uint8_t>& out, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out[at + i] = uint8_t(v >> (8 * i));
    }
}

// Appends one compressed block to the file; its offset, compressed size and size.
struct Block {
    uint32_t offset = 0;
    uint32_t compressed = 0;
    uint32_t size = 0;
};

Block appendBlock(std::vector<uint8_t>& file, const std::vector<uint8_t>& data) {
    // No data adds no bytes and leaves all three table values 0, which marks an absent block.
    if (data.empty()) {
        return {};
    }
    // The bound is LZ4's worst case, so data that does not shrink still fits.
    std::vector<char> packed(std::size_t(LZ4_compressBound(int(data.size()))));
    const int compressed = LZ4_compress_default(reinterpret_cast<const char*>(data.data()), packed.data(),
                                                int(data.size()), int(packed.size()));
    if (compressed <= 0) {
        throw std::runtime_error("tile block could not be compressed");
    }
    // Taken before the insert, so the offset is the block's first byte counted from the start of
    // the file.
    const Block block{uint32_t(file.size()), uint32_t(compressed), uint32_t(data.size())};
    file.insert(file.end(), packed.begin(), packed.begin() + compressed);
    return block;
}

} // namespace

TileWriter::TileWriter(int cellsPerRow)
    : cellsPerRow(cellsPerRow), cells(std::size_t(cellsPerRow) * cellsPerRow) {
    if (cellsPerRow <= 0) {
        throw std::invalid_argument("a tile has at least one cell");
    }
}

TileCellData& TileWriter::cell(int cellX, int cellY) {
    // Row by row, the order of the cell table: with 8 cells per row, cell (3, 2) is index 19.
    return cells.at(std::size_t(cellY) * cellsPerRow + cellX);
}

std::vector<uint8_t> TileWriter::encodeTerrain(const TileCellData& cell, int lod) {
    const std::size_t n = std::size_t(32 >> lod);
    const std::size_t m = std::size_t(64 >> lod);
    const auto& heights = cell.heights[lod];
    const auto& materials = cell.materials[lod];
    // Both must be empty to skip the lod; filling just one of them fails the size check below.
    if (heights.empty() && materials.empty()) {
        return {};
    }
    if (heights.size() != n * n || materials.size() != m * m) {
        throw std::invalid_argument("tile cell with the wrong number of samples for lod " +
                                    std::to_string(lod));
    }
    std::vector<uint8_t> out;
    // Both sample kinds take 8 bytes: lod 0 gives (1024 + 4096) * 8 = 40960 bytes, lod 5 gives (1
    // + 4) * 8 = 40.
    out.reserve((n * n + m * m) * 8);
    for (const TileHeightSample& sample : heights) {
        putF32(out, sample.height);
        putU32(out, sample.color);
    }
    for (const auto& sample : materials) {
        putU32(out, sample[0]);
        putU32(out, sample[1]);
    }
    return out;
}

std::vector<uint8_t> TileWriter::encodeAssets(const std::vector<TileAssetRecord>& records) {
    std::vector<uint8_t> out;
    // Records vary in length and follow each other without padding: a four-letter name without
    // variables takes 12 + 16 + 4 + 5 + 1 = 38 bytes.
    for (const TileAssetRecord& record : records) {
        for (const float f : record.position) {
            putF32(out, f);
        }
        for (const float f : record.rotation) {
            putF32(out, f);
        }
        putF32(out, record.scale);
        putName(out, record.name);
        if (record.variables.size() > 255) {
            throw std::invalid_argument("tile asset with more than 255 variables");
        }
        out.push_back(uint8_t(record.variables.size()));
        for (const auto& [name, value] : record.variables) {
            putName(out, name);
            putU32(out, value);
        }
    }
    return out;
}

std::vector<uint8_t> TileWriter::encodePlacements(const std::vector<TilePlacementRecord>& records) {
    std::vector<uint8_t> out;
    for (const TilePlacementRecord& record : records) {
        for (const float f : record.position) {
            putF32(out, f);
        }
        for (const float f : record.rotation) {
            putF32(out, f);
        }
        putName(out, record.name);
    }
    return out;
}

std::vector<uint8_t> TileWriter::write() const {
    std::vector<uint8_t> file{'T', 'I', 'L', 'E'};
    putU32(file, Version);
    putU32(file, uint32_t(cellsPerRow));
    putU32(file, 0);
    putU32(file, HeaderBytes);
    putU32(file, CellEntryBytes);
    putU32(file, 0);
    putU32(file, 0);
    // The table gets its full size before any block is appended, so the offsets are final. With 8
    // cells per row the first block starts at 32 + 64 * 164 = 10528.
    file.resize(HeaderBytes + cells.size() * CellEntryBytes, 0);
    for (std::size_t c = 0; c < cells.size(); ++c) {
        const TileCellData& cell = cells[c];
        // An offset and not a pointer, since appending blocks can reallocate the file's buffer.
        const std::size_t entry = HeaderBytes + c * CellEntryBytes;
        const auto word = [&](int index, uint32_t value) {
            setU32(file, entry + std::size_t(index) * 4, value);
        };
        for (int lod = 0; lod < 6; ++lod) {
            const Block block = appendBlock(file, encodeTerrain(cell, lod));
            // The table groups values by kind, not by lod: lod 2 has its offset in word 2,
            // compressed size in word 8 and size in word 14.
            word(lod, block.offset);
            word(6 + lod, block.compressed);
            word(12 + lod, block.size);
        }
        if (!cell.clutter.empty() && cell.clutter.size() != 128 * 128) {
            throw std::invalid_argument("tile clutter map of the wrong size");
        }
        const Block clutter = appendBlock(file, cell.clutter);
        word(18, clutter.offset);
        word(19, clutter.compressed);
        word(20, clutter.size);
        for (int i = 0; i < 4; ++i) {
            const Block block = appendBlock(file, encodeAssets(cell.assets[i]));
            // The record count is kept beside the block because the encoded records carry no count
            // of their own.
            word(21 + i, uint32_t(cell.assets[i].size()));
            word(25 + i, block.offset);
            word(29 + i, block.compressed);
            word(33 + i, block.size);
        }
        const Block placements = appendBlock(file, encodePlacements(cell.placements));
        word(37, uint32_t(cell.placements.size()));
        word(38, placements.offset);
        word(39, placements.compressed);
        // Word 40 is the last of the 41 words that make up the 164 bytes of CellEntryBytes.
        word(40, placements.size);
    }
    return file;
}

bool TileWriter::writeFile(const std::string& path) const {
    // Encoded before the file is opened, so cell data that throws leaves an existing file
    // untouched.
    const std::vector<uint8_t> bytes = write();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}
