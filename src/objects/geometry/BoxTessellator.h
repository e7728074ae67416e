#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Turns a set of grid cells of one body into the triangles of their visible surface, the vertex
// stream the render plug-in's box batch draws in its override mode.
//
// Input: six 32-bit values per cell: x, y, z (floats, the cell's lower corner in world units
// relative to the body) and three attribute words a, b, c passed through unchanged (stored as
// float-typed words: use packWord/unpackWord, never arithmetic). Trailing values that do not
// make a whole cell are ignored.
//
// A cell is a cube of CellSize world units. Two cells whose lower corners are at most one cell
// apart (squared distance <= CellSize^2) are neighbours: the first non-zero component of the
// difference, taken in the order x, y, z, names the face of each that the other hides. Cells at
// the same position hide nothing, and a cell with a non-finite coordinate neither hides nor is
// hidden.
//
// Output: seven 32-bit values per vertex, six vertices (two triangles) per visible face:
// x + corner x, y + corner y, z + corner z (floats), c, the face code, a, b. Faces are emitted cell
// by cell in input order, and per cell in the order -y, +y, -z, +z, -x, +x. The face code is a word
// whose high byte names the face (FaceCode*) and whose other bytes are 0.
class BoxTessellator {
public:
    static constexpr float CellSize = 0.25f;
    static constexpr size_t ValuesPerCell = 6;
    static constexpr size_t ValuesPerVertex = 7;
    static constexpr size_t VerticesPerFace = 6;

    // High bytes of the face codes.
    static constexpr uint32_t FaceCodeNegY = 0x20;
    static constexpr uint32_t FaceCodePosY = 0x28;
    static constexpr uint32_t FaceCodeNegZ = 0x18;
    static constexpr uint32_t FaceCodePosZ = 0x10;
    static constexpr uint32_t FaceCodeNegX = 0x40;
    static constexpr uint32_t FaceCodePosX = 0x48;

    // Hidden-face bits of a cell's work record.
    static constexpr uint8_t HiddenPosZ = 1;
    static constexpr uint8_t HiddenNegZ = 2;
    static constexpr uint8_t HiddenPosY = 4;
    static constexpr uint8_t HiddenNegY = 8;
    static constexpr uint8_t HiddenNegX = 16;
    static constexpr uint8_t HiddenPosX = 32;

    static std::vector<float> mergeBoxes(const std::vector<float>& cells);
    // The same over valueCount values at values (values may be null when valueCount is 0).
    static std::vector<float> mergeBoxes(const float* values, size_t valueCount);
    // The same as an array made with new[] of outCount values, the form a box batch takes over.
    static std::unique_ptr<float[]> mergeBoxesToArray(const float* values, size_t valueCount,
                                                      size_t& outCount);

    // The hidden-face bits of every whole cell of the input, in input order.
    static std::vector<uint8_t> findHiddenFaces(const float* values, size_t valueCount);

    // An attribute word carried in a float-typed slot, bit for bit.
    static constexpr float packWord(uint32_t word) { return std::bit_cast<float>(word); }
    static constexpr uint32_t unpackWord(float value) { return std::bit_cast<uint32_t>(value); }
};
