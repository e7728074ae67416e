/*
 * Checks the conversion of cubic cells into triangles, with the faces between touching cells left
 * out. Input is a flat float array of six values per cell, a position and three attribute words;
 * output has seven values per vertex, six vertices per face. The tests compare the hidden-face
 * search with a plain comparison of every pair, then check the mesh for counts, order, winding and
 * untouched attribute bits. Odd spacing, huge values and non-numbers are covered too, and the last
 * test checks the allocation trace, whose switch and counters are shared state.
 */
#include "objects/geometry/BoxTessellator.h"

#include "app/console/AllocationTrace.h"
#include "platform/Debugger.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// One cell is 0.25, a power of two, so the small multiples used as grid positions are exact floats
// and neighbours are exactly one cell apart.
constexpr float S = BoxTessellator::CellSize;

// The position is the cell's lower corner. The three words default to 0, so tests about geometry
// alone can give just the coordinates.
struct Cell {
    float x;
    float y;
    float z;
    uint32_t a = 0;
    uint32_t b = 0;
    uint32_t c = 0;
};

// Flattens the cells to the six-float input layout. The attribute words go in as bit patterns
// through packWord, not as converted numbers, so they must not be used in arithmetic.
std::vector<float> cellValues(const std::vector<Cell>& cells) {
    std::vector<float> values;
    for (const Cell& cell : cells) {
        values.insert(values.end(), {cell.x, cell.y, cell.z, BoxTessellator::packWord(cell.a),
                                     BoxTessellator::packWord(cell.b), BoxTessellator::packWord(cell.c)});
    }
    return values;
}

// A solid block starting at the origin, with z changing fastest and all attribute words 0.
std::vector<float> gridCells(int nx, int ny, int nz) {
    std::vector<Cell> cells;
    for (int x = 0; x < nx; ++x) {
        for (int y = 0; y < ny; ++y) {
            for (int z = 0; z < nz; ++z) {
                cells.push_back({x * S, y * S, z * S});
            }
        }
    }
    return cellValues(cells);
}

// The outward direction of a face by the high byte of its code.
std::array<int, 3> faceDirection(uint32_t code) {
    switch (code >> 24) {
    case BoxTessellator::FaceCodeNegY:
        return {0, -1, 0};
    case BoxTessellator::FaceCodePosY:
        return {0, 1, 0};
    case BoxTessellator::FaceCodeNegZ:
        return {0, 0, -1};
    case BoxTessellator::FaceCodePosZ:
        return {0, 0, 1};
    case BoxTessellator::FaceCodeNegX:
        return {-1, 0, 0};
    case BoxTessellator::FaceCodePosX:
        return {1, 0, 0};
    // An unknown code gives a zero normal, which fails the winding check, since no triangle can
    // then have a positive component along it.
    default:
        return {0, 0, 0};
    }
}

// The hidden-face bits by comparing every pair, the way the rule reads.
std::vector<uint8_t> referenceHidden(const std::vector<float>& values) {
    // Whole-number division ignores trailing values that do not fill a cell.
    const size_t count = values.size() / 6;
    std::vector<uint8_t> hidden(count, 0);
    for (size_t i = 0; i < count; ++i) {
        for (size_t j = 0; j < count; ++j) {
            if (i == j) {
                continue;
            }
            // The difference points from the other cell to this one: a positive dx means the
            // neighbour lies on the low side and covers this cell's negative face.
            const float dx = values[i * 6] - values[j * 6];
            const float dy = values[i * 6 + 1] - values[j * 6 + 1];
            const float dz = values[i * 6 + 2] - values[j * 6 + 2];
            // Written as a negated comparison so that a NaN distance counts as not touching; a
            // plain "greater than" would let it through. The limit is 0.25 squared and is
            // inclusive, because direct neighbours lie exactly on it.
            if (!(dx * dx + dy * dy + dz * dz <= 0.0625f)) {
                continue;
            }
            // Only the first axis that differs sets a bit, even when several do. Cells at the same
            // position differ on none, so duplicates hide nothing of each other.
            if (dx != 0) {
                hidden[i] |= dx > 0 ? 16 : 32;
            } else if (dy != 0) {
                hidden[i] |= dy > 0 ? 8 : 4;
            } else if (dz != 0) {
                hidden[i] |= dz > 0 ? 2 : 1;
            }
        }
    }
    return hidden;
}

} // namespace

TEST(BoxTessellatorTest, ValueCountsOfTheCellArrangements) {
    struct Case {
        const char* label;
        std::vector<float> cells;
        size_t expectedValues;
    };
    std::vector<float> trailing = cellValues({{0, 0, 0}});
    // Five extra values, one short of a second cell; they must add nothing to the output.
    trailing.insert(trailing.end(), {S, 0, 0, 0, 0});
    // A face is 6 vertices x 7 values = 42, so a lone cell gives 6 x 42 = 252. Two neighbours lose
    // one face each: 10 x 42 = 420. In the 2 x 2 x 2 block each cell keeps three faces: 24 x 42 =
    // 1008.
    const Case cases[] = {
        {"no cells", {}, 0},
        {"one cell", cellValues({{0, 0, 0}}), 252},
        {"two cells side by side on x", cellValues({{0, 0, 0}, {S, 0, 0}}), 420},
        {"two cells at the same position", cellValues({{0, 0, 0}, {0, 0, 0}}), 504},
        {"diagonal cells", cellValues({{0, 0, 0}, {S, S, 0}}), 504},
        {"cells two apart", cellValues({{0, 0, 0}, {2 * S, 0, 0}}), 504},
        {"2 x 2 x 2 block", gridCells(2, 2, 2), 1008},
        {"3 x 3 x 3 block keeps only its 54 outer faces", gridCells(3, 3, 3), 54 * 42},
        {"a row of four", gridCells(4, 1, 1), (4 * 4 + 2) * 42},
        {"trailing values that make no whole cell", trailing, 252},
        {"five values only", {0, 0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(BoxTessellator::mergeBoxes(c.cells).size(), c.expectedValues);
    }
}

TEST(BoxTessellatorTest, NeighboursHideTheFacesTheyTouch) {
    struct Case {
        const char* label;
        Cell other;
        uint8_t hiddenOnFirst;
        uint8_t hiddenOnSecond;
    };
    // The bits are seen from each cell, so a pair always gets opposite sides. The diagonal cell is
    // out of range because its squared distance is 0.125, above 0.0625; the offset of 0.1 on two
    // axes gives 0.02 and is within it.
    const Case cases[] = {
        {"+x", {S, 0, 0}, BoxTessellator::HiddenPosX, BoxTessellator::HiddenNegX},
        {"-x", {-S, 0, 0}, BoxTessellator::HiddenNegX, BoxTessellator::HiddenPosX},
        {"+y", {0, S, 0}, BoxTessellator::HiddenPosY, BoxTessellator::HiddenNegY},
        {"-y", {0, -S, 0}, BoxTessellator::HiddenNegY, BoxTessellator::HiddenPosY},
        {"+z", {0, 0, S}, BoxTessellator::HiddenPosZ, BoxTessellator::HiddenNegZ},
        {"-z", {0, 0, -S}, BoxTessellator::HiddenNegZ, BoxTessellator::HiddenPosZ},
        {"same position", {0, 0, 0}, 0, 0},
        {"diagonal", {S, S, 0}, 0, 0},
        {"two cells away", {0, 0, 2 * S}, 0, 0},
        // Closer than one cell but off the grid: the first non-zero axis decides.
        {"offset in x and y", {0.1f, 0.1f, 0}, BoxTessellator::HiddenPosX, BoxTessellator::HiddenNegX},
        {"offset in y and z", {0, -0.1f, 0.1f}, BoxTessellator::HiddenNegY, BoxTessellator::HiddenPosY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<float> values = cellValues({{0, 0, 0}, c.other});
        // The second argument is the number of floats, not of cells: 12 here, for two results.
        const std::vector<uint8_t> hidden = BoxTessellator::findHiddenFaces(values.data(), values.size());
        ASSERT_EQ(hidden.size(), 2u);
        EXPECT_EQ(hidden[0], c.hiddenOnFirst);
        EXPECT_EQ(hidden[1], c.hiddenOnSecond);

        // The hidden faces are exactly the ones missing from the output.
        std::multiset<uint32_t> codes;
        const std::vector<float> out = BoxTessellator::mergeBoxes(values);
        // Steps one vertex at a time; the fifth value of each carries the face code in its high
        // byte.
        for (size_t v = 0; v < out.size(); v += 7) {
            codes.insert(BoxTessellator::unpackWord(out[v + 4]) >> 24);
        }
        const std::pair<uint8_t, uint32_t> bitToCode[] = {
            {BoxTessellator::HiddenNegY, BoxTessellator::FaceCodeNegY},
            {BoxTessellator::HiddenPosY, BoxTessellator::FaceCodePosY},
            {BoxTessellator::HiddenNegZ, BoxTessellator::FaceCodeNegZ},
            {BoxTessellator::HiddenPosZ, BoxTessellator::FaceCodePosZ},
            {BoxTessellator::HiddenNegX, BoxTessellator::FaceCodeNegX},
            {BoxTessellator::HiddenPosX, BoxTessellator::FaceCodePosX},
        };
        for (const auto& [bit, code] : bitToCode) {
            // Each cell that keeps a face adds its six vertices. With the other cell at +x, the +x
            // code appears 6 times, from the second cell only, while +y appears 12 times.
            const size_t expected =
                6u * (((c.hiddenOnFirst & bit) == 0 ? 1u : 0u) + ((c.hiddenOnSecond & bit) == 0 ? 1u : 0u));
            EXPECT_EQ(codes.count(code), expected) << "face code " << code;
        }
    }
}

TEST(BoxTessellatorTest, OneCellEmitsSixOutwardSquaresInOrder) {
    // All three coordinates, and their sums with the cell size, are exact in binary, so the plane
    // checks below can ask for equality.
    const float x = 1.5f;
    const float y = -0.25f;
    const float z = 2.0f;
    const std::vector<float> out = BoxTessellator::mergeBoxes(cellValues({{x, y, z, 0, 0, 0}}));
    ASSERT_EQ(out.size(), 252u);

    // The codes are spelled out as literals, so a change in the emitted values or in their order
    // fails here.
    const uint32_t expectedOrder[] = {0x20, 0x28, 0x18, 0x10, 0x40, 0x48};
    for (size_t face = 0; face < 6; ++face) {
        SCOPED_TRACE("face " + std::to_string(face));
        const float* base = out.data() + face * 42;
        const uint32_t code = BoxTessellator::unpackWord(base[4]);
        // Comparing the whole word also requires the low 24 bits to be zero. It stops the test on
        // a mismatch, since the normal used below is derived from this code.
        ASSERT_EQ(code, expectedOrder[face] << 24);
        const std::array<int, 3> normal = faceDirection(code);

        // Holds distinct positions: the six vertices of two triangles sharing a diagonal reduce to
        // four.
        std::set<std::array<float, 3>> corners;
        for (size_t v = 0; v < 6; ++v) {
            const float* vertex = base + v * 7;
            EXPECT_EQ(BoxTessellator::unpackWord(vertex[4]), code);
            corners.insert({vertex[0], vertex[1], vertex[2]});
            // Every corner lies on the face's plane and inside the cell.
            const float low[] = {x, y, z};
            for (int axis = 0; axis < 3; ++axis) {
                EXPECT_GE(vertex[axis], low[axis]);
                EXPECT_LE(vertex[axis], low[axis] + S);
                if (normal[axis] != 0) {
                    // Along the normal a corner must lie on the face's plane: for +x that is 1.5 +
                    // 0.25 = 1.75.
                    EXPECT_EQ(vertex[axis], normal[axis] > 0 ? low[axis] + S : low[axis]);
                }
            }
        }
        // The two triangles use the face's four corners.
        EXPECT_EQ(corners.size(), 4u);
        // Both triangles wind counter-clockwise seen from outside, and together cover the face.
        float area = 0;
        // Three vertices of 7 values make 21 floats per triangle.
        for (size_t t = 0; t < 2; ++t) {
            const float* p0 = base + t * 21;
            const float* p1 = p0 + 7;
            const float* p2 = p0 + 14;
            const float e1[] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
            const float e2[] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
            const float cross[] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                   e1[0] * e2[1] - e1[1] * e2[0]};
            // The cross product of two edges, projected on the outward normal, is twice the signed
            // area. It is positive only for counter-clockwise winding seen from outside, so a
            // flipped triangle is caught.
            const float along = cross[0] * normal[0] + cross[1] * normal[1] + cross[2] * normal[2];
            EXPECT_GT(along, 0) << "triangle " << t;
            area += along / 2;
        }
        // Each triangle adds 0.0625 / 2, and the two together must give one full square.
        // Overlapping or undersized triangles would miss this sum.
        EXPECT_FLOAT_EQ(area, S * S);
    }
}

TEST(BoxTessellatorTest, AttributeWordsPassThroughBitForBit) {
    // Words that are not ordinary numbers as floats: NaN patterns, a signalling NaN, a denormal.
    const uint32_t words[][3] = {
        {0xFFFFFFFFu, 0x7F800001u, 0x00000001u},
        {0x12345678u, 0x80000000u, 0x7FC00000u},
    };
    std::vector<Cell> cells;
    for (size_t i = 0; i < 2; ++i) {
        // The cells are four cell sizes apart, so neither hides a face and each gives 36 vertices.
        // That makes v / 36 below the index of the owning cell.
        cells.push_back({float(i) * 4 * S, 0, 0, words[i][0], words[i][1], words[i][2]});
    }
    const std::vector<float> out = BoxTessellator::mergeBoxes(cellValues(cells));
    ASSERT_EQ(out.size(), 504u);
    for (size_t v = 0; v < out.size() / 7; ++v) {
        const size_t cell = v / 36;
        const float* vertex = out.data() + v * 7;
        // The output order differs from the input: the third word comes before the face code, the
        // first two after it. The comparison is on words because a NaN float never equals itself.
        EXPECT_EQ(BoxTessellator::unpackWord(vertex[3]), words[cell][2]) << "vertex " << v;
        EXPECT_EQ(BoxTessellator::unpackWord(vertex[5]), words[cell][0]) << "vertex " << v;
        EXPECT_EQ(BoxTessellator::unpackWord(vertex[6]), words[cell][1]) << "vertex " << v;
        EXPECT_EQ(BoxTessellator::unpackWord(vertex[4]) & 0x00FFFFFFu, 0u);
    }
}

TEST(BoxTessellatorTest, CellsAreEmittedInInputOrder) {
    // Three cells in a row given out of order: each cell's faces come out in its input slot.
    const std::vector<float> values = cellValues({{2 * S, 0, 0, 2}, {0, 0, 0, 0}, {S, 0, 0, 1}});
    const std::vector<float> out = BoxTessellator::mergeBoxes(values);
    // Cell 2 and cell 0 keep five faces each, the middle one four.
    ASSERT_EQ(out.size(), (5 + 5 + 4) * 42u);
    // The first attribute word serves as an owner tag; it is read from the first vertex of each
    // face.
    std::vector<uint32_t> ownerPerFace;
    for (size_t f = 0; f < out.size() / 42; ++f) {
        ownerPerFace.push_back(BoxTessellator::unpackWord(out[f * 42 + 5]));
    }
    // The tags equal the grid positions 2, 0, 1 in input order. Output sorted by position would
    // start with the 0 faces instead.
    const std::vector<uint32_t> expected = {2, 2, 2, 2, 2, 0, 0, 0, 0, 0, 1, 1, 1, 1};
    EXPECT_EQ(ownerPerFace, expected);
}

TEST(BoxTessellatorTest, MatchesEveryPairComparisonOffTheGrid) {
    // Jittered, duplicated and far-away cells: the bucketed search must find exactly the pairs a
    // comparison of every pair finds.
    std::mt19937 random(18);
    // Seven steps per axis give 343 grid positions for 120 cells, dense enough for many neighbours
    // and some duplicates. The generator has a constant seed, so a failing round can be repeated.
    std::uniform_int_distribution<int> gridIndex(-3, 3);
    std::uniform_int_distribution<int> jitterKind(0, 5);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<float> values;
        for (int i = 0; i < 120; ++i) {
            float position[3];
            for (float& p : position) {
                p = gridIndex(random) * S;
                // Three of the six outcomes leave the coordinate on the grid. The others shift it
                // by a tiny amount, by one float step downward, or by 0.1, which puts distances
                // just inside, just outside or clearly off the one-cell limit.
                switch (jitterKind(random)) {
                case 0:
                    p += 1e-7f;
                    break;
                case 1:
                    p = std::nextafter(p, -1.0f);
                    break;
                case 2:
                    p += 0.1f;
                    break;
                default:
                    break;
                }
            }
            values.insert(values.end(), {position[0], position[1], position[2], 0, 0, 0});
        }
        EXPECT_EQ(BoxTessellator::findHiddenFaces(values.data(), values.size()), referenceHidden(values));
    }
}

TEST(BoxTessellatorTest, HugeNonFiniteAndRoundedCoordinates) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Close to the largest float, so squared differences overflow to infinity, which must count as
    // far apart. Equal huge coordinates still subtract to 0, so such cells can touch along another
    // axis.
    const float huge = 3.0e38f;
    const std::vector<float> values = cellValues({
        {huge, 0, 0},
        {huge, S, 0},
        {-huge, -huge, 0},
        {-huge, -huge, S},
        {1e13f, 0, 0},
        {inf, 0, 0},
        {inf, 0, 0},
        {nan, 0, 0},
        {0, 0, 0},
        {S, 0, nan},
        // 0.25 - (-1e-9) rounds to exactly one cell: these two still touch.
        {-1e-9f, 5, 0},
        {S, 5, 0},
    });
    const std::vector<uint8_t> hidden = BoxTessellator::findHiddenFaces(values.data(), values.size());
    // Infinity minus infinity is NaN, so even the two identical infinite cells must not count as a
    // pair.
    EXPECT_EQ(hidden, referenceHidden(values));
    EXPECT_EQ(hidden[0], BoxTessellator::HiddenPosY);
    EXPECT_EQ(hidden[3], BoxTessellator::HiddenNegZ);
    // The cell at the origin would touch the next entry, but that one's z is NaN.
    EXPECT_EQ(hidden[8], 0);
    // Sorting by position divided by cell size and rounded down would put these two in buckets -1
    // and 1, which are not adjacent. The pair must be found all the same.
    EXPECT_EQ(hidden[10], BoxTessellator::HiddenPosX);
    EXPECT_EQ(hidden[11], BoxTessellator::HiddenNegX);
}

TEST(BoxTessellatorTest, TracesItsAllocations) {
    // Tracing is off without a debugger: nothing reaches standard error, the counts still move.
    setDebugTraceEnabled(false);
    testing::internal::CaptureStderr();
    const int32_t totalQuiet = AllocationTrace::total();
    BoxTessellator::mergeBoxes(gridCells(2, 1, 1));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // One call counts two allocations, whether or not the trace is printed.
    EXPECT_EQ(AllocationTrace::total(), totalQuiet + 2);

    setDebugTraceEnabled(true);
    // The empty input must leave the same trace as a real one; there is no silent early return.
    for (const std::vector<float>& cells : {std::vector<float>{}, gridCells(2, 1, 1)}) {
        const int32_t totalBefore = AllocationTrace::total();
        const int32_t liveBefore = AllocationTrace::live();
        testing::internal::CaptureStderr();
        const std::vector<float> out = BoxTessellator::mergeBoxes(cells);
        const std::string log = testing::internal::GetCapturedStderr();
        // The text is compared whole, so its order matters too: the first allocation is released
        // before the second is reported.
        EXPECT_EQ(log, "linear allocation made at Line 145 function UTILS::BoxTessellator::mergeBoxes : "
                       "BoxTessellator\n"
                       "deallocated linear at Line 636 function UTILS::BoxTessellator::mergeBoxes : "
                       "BoxTessellator\n"
                       "linear allocation made at Line 637 function UTILS::BoxTessellator::mergeBoxes : "
                       "BoxTessellator\n");
        EXPECT_EQ(AllocationTrace::total(), totalBefore + 2);
        // Nothing stays counted as left: the caller's vector frees the output by itself.
        EXPECT_EQ(AllocationTrace::live(), liveBefore);
    }
    // The switch outlasts the test, so it is turned off again for whatever runs next.
    setDebugTraceEnabled(false);
}
