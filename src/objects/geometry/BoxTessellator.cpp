#include "objects/geometry/BoxTessellator.h"

#include "app/console/AllocationTrace.h"
#include "platform/Debugger.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <tuple>

namespace {

struct FaceTemplate {
    uint8_t hiddenBit;
    uint32_t codeHighByte;
    // Six corners (two triangles), offsets from the cell's lower corner in world units.
    std::array<std::array<float, 3>, 6> corners;
};

constexpr float S = BoxTessellator::CellSize;

// The six faces in emission order.
constexpr std::array<FaceTemplate, 6> FaceTable = {{
    {BoxTessellator::HiddenNegY,
     BoxTessellator::FaceCodeNegY,
     {{{0, 0, 0}, {S, 0, 0}, {0, 0, S}, {S, 0, S}, {0, 0, S}, {S, 0, 0}}}},
    {BoxTessellator::HiddenPosY,
     BoxTessellator::FaceCodePosY,
     {{{0, S, S}, {S, S, 0}, {0, S, 0}, {S, S, 0}, {0, S, S}, {S, S, S}}}},
    {BoxTessellator::HiddenNegZ,
     BoxTessellator::FaceCodeNegZ,
     {{{0, S, 0}, {S, S, 0}, {0, 0, 0}, {S, 0, 0}, {0, 0, 0}, {S, S, 0}}}},
    {BoxTessellator::HiddenPosZ,
     BoxTessellator::FaceCodePosZ,
     {{{0, 0, S}, {S, S, S}, {0, S, S}, {S, S, S}, {0, 0, S}, {S, 0, S}}}},
    {BoxTessellator::HiddenNegX,
     BoxTessellator::FaceCodeNegX,
     {{{0, 0, 0}, {0, S, S}, {0, S, 0}, {0, S, S}, {0, 0, 0}, {0, 0, S}}}},
    {BoxTessellator::HiddenPosX,
     BoxTessellator::FaceCodePosX,
     {{{S, S, 0}, {S, S, S}, {S, 0, 0}, {S, 0, S}, {S, 0, 0}, {S, S, S}}}},
}};

// Trace lines keep the line numbers and names that existing log readers match on.
constexpr int TraceLineWorkTable = 145;
constexpr int TraceLineWorkTableRelease = 636;
constexpr int TraceLineOutput = 637;

void trace(const char* what, int line) {
    char text[160];
    const int length = std::snprintf(text, sizeof text, "%s at Line %d function %s : %s\n", what, line,
                                     "UTILS::BoxTessellator::mergeBoxes", "BoxTessellator");
    if (length > 0) {
        outputDebugTrace(text);
    }
}

// Buckets of half a world unit per axis: two cells at most one cell (0.25) apart always lie in
// the same or adjacent buckets, even where the float difference of their coordinates rounds
// down onto 0.25. Bucket indices are clamped so that huge coordinates stay in range; clamping
// never moves two neighbours further apart.
constexpr double BucketsPerUnit = 2.0;
constexpr double BucketLimit = 1099511627776.0; // 2^40

int64_t bucketOf(float value) {
    const double bucket = std::floor(double(value) * BucketsPerUnit);
    return int64_t(std::clamp(bucket, -BucketLimit, BucketLimit));
}

struct BucketedCell {
    int64_t bx;
    int64_t by;
    int64_t bz;
    uint32_t index;

    auto key() const { return std::tie(bx, by, bz); }
};

bool isFinite(const float* cell) {
    return std::isfinite(cell[0]) && std::isfinite(cell[1]) && std::isfinite(cell[2]);
}

// The hidden-face bit that cell j sets on cell i, 0 for none.
uint8_t hiddenBitFrom(const float* i, const float* j) {
    const float dx = i[0] - j[0];
    const float dy = i[1] - j[1];
    const float dz = i[2] - j[2];
    if (!(dx * dx + dy * dy + dz * dz <= S * S)) {
        return 0;
    }
    if (dx > 0) {
        return BoxTessellator::HiddenNegX;
    }
    if (dx < 0) {
        return BoxTessellator::HiddenPosX;
    }
    if (dy > 0) {
        return BoxTessellator::HiddenNegY;
    }
    if (dy < 0) {
        return BoxTessellator::HiddenPosY;
    }
    if (dz > 0) {
        return BoxTessellator::HiddenNegZ;
    }
    if (dz < 0) {
        return BoxTessellator::HiddenPosZ;
    }
    return 0;
}

} // namespace

std::vector<uint8_t> BoxTessellator::findHiddenFaces(const float* values, size_t valueCount) {
    const size_t cellCount = values != nullptr ? valueCount / ValuesPerCell : 0;
    std::vector<uint8_t> hidden(cellCount, 0);

    // Cells with a non-finite coordinate are at no finite distance from anything: leave them out.
    std::vector<BucketedCell> sorted;
    sorted.reserve(cellCount);
    for (size_t i = 0; i < cellCount; ++i) {
        const float* cell = values + i * ValuesPerCell;
        if (isFinite(cell)) {
            sorted.push_back({bucketOf(cell[0]), bucketOf(cell[1]), bucketOf(cell[2]), uint32_t(i)});
        }
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const BucketedCell& a, const BucketedCell& b) { return a.key() < b.key(); });

    const auto keyLess = [](const BucketedCell& a, const BucketedCell& b) { return a.key() < b.key(); };
    for (const BucketedCell& self : sorted) {
        const float* cellI = values + size_t(self.index) * ValuesPerCell;
        uint8_t bits = 0;
        for (int64_t ox = -1; ox <= 1; ++ox) {
            for (int64_t oy = -1; oy <= 1; ++oy) {
                // Within one (x, y) bucket column the z buckets are contiguous in sort order.
                const BucketedCell low{self.bx + ox, self.by + oy, self.bz - 1, 0};
                const BucketedCell high{self.bx + ox, self.by + oy, self.bz + 1, 0};
                auto it = std::lower_bound(sorted.begin(), sorted.end(), low, keyLess);
                for (; it != sorted.end() && !keyLess(high, *it); ++it) {
                    if (it->index != self.index) {
                        bits |= hiddenBitFrom(cellI, values + size_t(it->index) * ValuesPerCell);
                    }
                }
            }
        }
        hidden[self.index] = bits;
    }
    return hidden;
}

std::vector<float> BoxTessellator::mergeBoxes(const std::vector<float>& cells) {
    return mergeBoxes(cells.data(), cells.size());
}

namespace {

size_t visibleFaceCount(const std::vector<uint8_t>& hidden) {
    size_t visibleFaces = 0;
    for (uint8_t bits : hidden) {
        for (const FaceTemplate& face : FaceTable) {
            visibleFaces += (bits & face.hiddenBit) == 0 ? 1 : 0;
        }
    }
    return visibleFaces;
}

// Writes the visible faces of the cells to out, which holds room for all of them.
void writeFaces(const float* values, const std::vector<uint8_t>& hidden, float* out) {
    for (size_t i = 0; i < hidden.size(); ++i) {
        const float* cell = values + i * BoxTessellator::ValuesPerCell;
        const float a = cell[3];
        const float b = cell[4];
        const float c = cell[5];
        for (const FaceTemplate& face : FaceTable) {
            if ((hidden[i] & face.hiddenBit) != 0) {
                continue;
            }
            const float code = BoxTessellator::packWord(face.codeHighByte << 24);
            for (const auto& corner : face.corners) {
                out[0] = cell[0] + corner[0];
                out[1] = cell[1] + corner[1];
                out[2] = cell[2] + corner[2];
                // The attribute words are copied as they stand (never through float arithmetic).
                std::memcpy(&out[3], &c, sizeof c);
                std::memcpy(&out[4], &code, sizeof code);
                std::memcpy(&out[5], &a, sizeof a);
                std::memcpy(&out[6], &b, sizeof b);
                out += BoxTessellator::ValuesPerVertex;
            }
        }
    }
}

// The hidden faces of the cells, with the work table's trace lines around it; then the output
// of visibleFaces faces is made by the caller.
template <typename MakeOutput>
auto tessellate(const float* values, size_t valueCount, MakeOutput makeOutput) {
    AllocationTrace::noteAllocation();
    trace("linear allocation made", TraceLineWorkTable);
    std::vector<uint8_t> hidden = BoxTessellator::findHiddenFaces(values, valueCount);
    const size_t outCount =
        visibleFaceCount(hidden) * BoxTessellator::VerticesPerFace * BoxTessellator::ValuesPerVertex;
    auto out = makeOutput(outCount);
    writeFaces(values, hidden, out.get());

    hidden.clear();
    hidden.shrink_to_fit();
    AllocationTrace::noteRelease();
    trace("deallocated linear", TraceLineWorkTableRelease);
    // The output belongs to the caller, who frees it: it adds to the total of allocations made
    // but never stays among those left.
    AllocationTrace::noteAllocation();
    trace("linear allocation made", TraceLineOutput);
    AllocationTrace::noteRelease();
    return out;
}

} // namespace

std::vector<float> BoxTessellator::mergeBoxes(const float* values, size_t valueCount) {
    std::vector<float> result;
    struct Into {
        std::vector<float>& target;
        float* get() { return target.data(); }
    };
    tessellate(values, valueCount, [&](size_t count) {
        // Every value is written below: no need to clear them first.
        result.resize(count);
        return Into{result};
    });
    return result;
}

std::unique_ptr<float[]> BoxTessellator::mergeBoxesToArray(const float* values, size_t valueCount,
                                                           size_t& outCount) {
    return tessellate(values, valueCount, [&](size_t count) {
        outCount = count;
        return std::unique_ptr<float[]>(new float[count]);
    });
}
