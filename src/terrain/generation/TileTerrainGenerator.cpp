/*
 * Answers terrain queries from LZ4-compressed tile files. A query turns its coordinates into a
 * cell, gets the cell's tile key through lookupKey, looks for that key in the cache of its kind
 * and calls loadTileData on a miss; blended heights, normals, colours and seam values are computed
 * on top of the grid values. Where there is no tile or it cannot be read, a query gives a neutral
 * value such as height 0 or an empty list. Queries change the caches, the two file buffers and the
 * sample windows without taking a lock, so calls on one generator must not overlap.
 */
#include "terrain/generation/TileTerrainGenerator.h"

#include <lz4.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// World coordinates beyond this are far outside any world: they answer as a cell without tile
// (and the grid arithmetic below stays within int).
constexpr float MaxFloatCoordinate = 1073741824.0f;
constexpr int MaxIntCoordinate = 1 << 30;

// Rounds down for a positive d, so that cells go on evenly below zero: with d = 64, -1 and -64
// both give -1, and -65 gives -2. Plain division would put -1 into cell 0.
int floorDiv(int v, int d) {
    const int q = v / d;
    return (v % d != 0 && v < 0) ? q - 1 : q;
}

bool farOut(int v) {
    return v > MaxIntCoordinate || v < -MaxIntCoordinate;
}

// The remainder in 0..n-1 for a positive n, also for a negative v: -1 modulo 32 is 31, the last
// sample of a row.
int positiveMod(int v, int n) {
    return (v % n + n) % n;
}

// Puts the value together from single bytes, low byte first, so neither the byte order of the
// machine nor the alignment of p matters.
uint32_t readU32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

float readF32(const uint8_t* p) {
    const uint32_t bits = readU32(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

bool validLod(int lod) {
    return lod >= 0 && lod <= TileTerrainGenerator::MaxLod;
}

// Reads records from a decompressed block; every read stays inside it.
class BlockReader {
public:
    BlockReader(const uint8_t* data, std::size_t size) : data(data), size(size) {}

    // Written as a subtraction because pos never passes size, while pos + count could wrap for a
    // large count. take does not check anything itself, so each take has to follow a has for the
    // same number of bytes.
    bool has(std::size_t count) const { return size - pos >= count; }
    const uint8_t* take(std::size_t count) {
        const uint8_t* p = data + pos;
        pos += count;
        return p;
    }
    // A value that is not finite (NaN, an infinity) is refused like a short record: it would
    // reach the physics world and the batches as a position, rotation or scale.
    bool f32(float& value) {
        if (!has(4)) {
            return false;
        }
        value = readF32(take(4));
        return std::isfinite(value);
    }
    bool u8(uint8_t& value) {
        if (!has(1)) {
            return false;
        }
        value = *take(1);
        return true;
    }
    // A name is one length byte and then that many characters without a terminator, so it has at
    // most 255 characters and may be empty.
    bool name(std::string& value) {
        uint8_t length = 0;
        if (!u8(length) || !has(length)) {
            return false;
        }
        value.assign(reinterpret_cast<const char*>(take(length)), length);
        return true;
    }
    // Position (3 floats) and rotation x, y, z, w.
    bool placement(Ogre::Vector3& position, Ogre::Quaternion& rotation) {
        float v[7];
        for (float& f : v) {
            if (!f32(f)) {
                return false;
            }
        }
        position = Ogre::Vector3(v[0], v[1], v[2]);
        // The record holds x, y, z, w, but Ogre's constructor takes w first.
        rotation = Ogre::Quaternion(v[6], v[3], v[4], v[5]);
        return true;
    }

private:
    const uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
};

} // namespace

// bufferB receives the compressed bytes of a block and bufferA the decompressed ones. Both keep
// this size, which readBlock relies on when it checks a block against BufferSize.
TileTerrainGenerator::TileTerrainGenerator() : bufferA(BufferSize), bufferB(BufferSize) {}

TileTerrainGenerator::~TileTerrainGenerator() = default;

// findGrid hands these grids out when a cell has no data; the getters recognise them by a
// samplesPerRow of 0.
void TileTerrainGenerator::initialize() {
    emptyHeights = TileGrid{};
    emptyMaterials = TileGrid{};
    emptyClutter = TileGrid{};
}

// The last-cell entries point into the grid caches and have to be forgotten along with them.
// References handed out earlier by getAssets and getBlueprintPlacements end here too. The
// cell-to-key list is not touched.
void TileTerrainGenerator::clearCache() {
    forgetLastCells();
    for (auto& cache : heightCache) {
        cache.clear();
    }
    for (auto& cache : materialCache) {
        cache.clear();
    }
    clutterCache.clear();
    for (auto& cache : assetCache) {
        cache.clear();
    }
    placementCache.clear();
}

// keyCache is a short list with the most recently used cell in front. A hit moves to the front and
// a new entry pushes out the one at the back, so neighbouring queries find their cell within a few
// steps. A cell without tile is not remembered: findTile is asked again each time.
bool TileTerrainGenerator::lookupKey(int cellX, int cellY, TerrainTileKey& key) {
    for (auto it = keyCache.begin(); it != keyCache.end(); ++it) {
        if (it->cellX == cellX && it->cellY == cellY) {
            key = it->key;
            if (it != keyCache.begin()) {
                // Copied first, because erase destroys the entry that it points to.
                const KeyEntry entry = *it;
                keyCache.erase(it);
                keyCache.push_front(entry);
            }
            return true;
        }
    }
    if (!findTile(cellX, cellY, key)) {
        return false;
    }
    while (keyCache.size() >= KeyCacheCapacity) {
        keyCache.pop_back();
    }
    keyCache.push_front(KeyEntry{cellX, cellY, key});
    return true;
}

// Looks in three places, cheapest first: the cell of the previous query, the cache by tile key,
// the file. The cache goes by key rather than by cell, so all cells that show the same part of a
// tile share one grid. last must belong to the same cache, as it holds a pointer into it.
const TileTerrainGenerator::TileGrid& TileTerrainGenerator::findGrid(GridCache& cache, LastCell& last,
                                                                     int cellX, int cellY, int lod, int flag,
                                                                     const TileGrid& empty) {
    if (last.grid != nullptr && last.cellX == cellX && last.cellY == cellY) {
        return *last.grid;
    }
    TerrainTileKey key;
    if (!lookupKey(cellX, cellY, key)) {
        return empty;
    }
    auto found = cache.find(key);
    if (found == cache.end()) {
        // The whole cache is dropped once it holds more than the limit. This happens before the
        // load, so the grid about to be returned survives, and last is reset because its pointer
        // would dangle.
        if (cache.size() > GridCacheLimit) {
            cache.clear();
            last.grid = nullptr;
        }
        loadTileData(key, lod, flag);
        found = cache.find(key);
        // The result of the load is read from the cache: a failed load stores nothing, which gives
        // the empty grid here and another attempt at the next query.
        if (found == cache.end()) {
            return empty;
        }
    }
    last = LastCell{cellX, cellY, &found->second};
    return found->second;
}

void TileTerrainGenerator::forgetLastCells() {
    for (LastCell& last : lastHeightCell) {
        last.grid = nullptr;
    }
    for (LastCell& last : lastMaterialCell) {
        last.grid = nullptr;
    }
    lastClutterCell.grid = nullptr;
}

float TileTerrainGenerator::getGridHeight(int x, int y, int lod) {
    if (!validLod(lod)) {
        return 0.0f;
    }
    // A cell is 64 units wide and its samples lie 2 << lod apart: 32 per row at lod 0, 4 at lod 3.
    const TileGrid& grid = findGrid(heightCache[lod], lastHeightCell[std::size_t(lod)], floorDiv(x, 64),
                                    floorDiv(y, 64), lod, LoadHeights, emptyHeights);
    const int n = grid.samplesPerRow;
    if (n == 0) {
        return 0.0f;
    }
    const int s = 2 << lod;
    // x and y are expected on the lod's grid, since the division by s rounds towards zero. At lod
    // 0, x = -2 lies in cell -1 and x / s = -1 wraps to column 31, the last one of that cell.
    const std::size_t index = std::size_t(positiveMod(y / s, n)) * n + positiveMod(x / s, n);
    return readF32(grid.data.data() + index * 8);
}

uint32_t TileTerrainGenerator::getGridColor(int x, int y, int lod) {
    if (!validLod(lod)) {
        return 0xFFFFFFFFu;
    }
    const TileGrid& grid = findGrid(heightCache[lod], lastHeightCell[std::size_t(lod)], floorDiv(x, 64),
                                    floorDiv(y, 64), lod, LoadHeights, emptyHeights);
    const int n = grid.samplesPerRow;
    if (n == 0) {
        return 0xFFFFFFFFu;
    }
    const int s = 2 << lod;
    const std::size_t index = std::size_t(positiveMod(y / s, n)) * n + positiveMod(x / s, n);
    // A sample is 8 bytes: the height, then the colour 4 bytes further on. Both queries therefore
    // share one grid and one last-cell entry per lod.
    return readU32(grid.data.data() + index * 8 + 4);
}

void TileTerrainGenerator::getGridMaterial(int x, int y, int lod, uint32_t& word0, uint32_t& word1) {
    word0 = 0;
    word1 = 0;
    if (!validLod(lod)) {
        return;
    }
    const TileGrid& grid = findGrid(materialCache[lod], lastMaterialCell[std::size_t(lod)], floorDiv(x, 64),
                                    floorDiv(y, 64), lod, LoadMaterials, emptyMaterials);
    const int n = grid.samplesPerRow;
    if (n == 0) {
        return;
    }
    // Materials lie twice as dense as heights: 1 << lod apart, 64 per row at lod 0. Each sample is
    // two 32-bit words.
    const int s = 1 << lod;
    const std::size_t index = std::size_t(positiveMod(y / s, n)) * n + positiveMod(x / s, n);
    word0 = readU32(grid.data.data() + index * 8);
    word1 = readU32(grid.data.data() + index * 8 + 4);
}

// x2 and y2 count clutter samples, of which a cell has ClutterSamplesPerRow along each edge. A
// sample is one byte, and 255 is the answer where no clutter map could be loaded.
uint8_t TileTerrainGenerator::getClutterType(int x2, int y2) {
    const TileGrid& grid = findGrid(clutterCache, lastClutterCell, floorDiv(x2, ClutterSamplesPerRow),
                                    floorDiv(y2, ClutterSamplesPerRow), 0, LoadClutter, emptyClutter);
    if (grid.samplesPerRow == 0) {
        return 255;
    }
    const std::size_t index = std::size_t(positiveMod(y2, ClutterSamplesPerRow)) * ClutterSamplesPerRow +
                              positiveMod(x2, ClutterSamplesPerRow);
    return grid.data[index];
}

namespace {

// The four grid points around (x, y) at spacing s and their weights; false when (x, y) is out of
// reach of the grid.
struct Bilinear {
    int x0;
    int y0;
    int s;
    float tx;
    float ty;
};

bool bilinear(float x, float y, int lod, Bilinear& out) {
    // The comparisons are negated so that NaN fails them as well; converting NaN or a huge value
    // to int below would be undefined.
    if (!validLod(lod) || !(std::abs(x) < MaxFloatCoordinate) || !(std::abs(y) < MaxFloatCoordinate)) {
        return false;
    }
    const int s = 2 << lod;
    const float fx = x / float(s);
    const float fy = y / float(s);
    // Negative values go one lower before the cut. At s = 2, x = -3 gives ix = -2 and tx = 0.5. An
    // exact grid point such as x = -4 gives ix = -3 and tx = 1, which puts the full weight on the
    // right-hand point and so yields the same height.
    const int ix = fx < 0.0f ? int(fx - 1.0f) : int(fx);
    const int iy = fy < 0.0f ? int(fy - 1.0f) : int(fy);
    out = Bilinear{ix * s, iy * s, s, fx - float(ix), fy - float(iy)};
    return true;
}

// The arithmetic of the height, normal and seam queries, over where their inputs come from:
// `grid(x, y)` is a grid height, `height(x, y)` a blended height, `normal(x, y)` a grid normal.
// The single queries and the patch samples share it, so both give the same bits.

template <typename Grid>
float blendHeight(float x, float y, int lod, Grid&& grid) {
    Bilinear b;
    if (!bilinear(x, y, lod, b)) {
        return 0.0f;
    }
    const float h00 = grid(b.x0, b.y0);
    const float h10 = grid(b.x0 + b.s, b.y0);
    const float h01 = grid(b.x0, b.y0 + b.s);
    const float h11 = grid(b.x0 + b.s, b.y0 + b.s);
    // Blends along x on the lower and the upper row, then along y between the two results.
    return ((1.0f - b.tx) * h00 + b.tx * h10) * (1.0f - b.ty) + ((1.0f - b.tx) * h01 + b.tx * h11) * b.ty;
}

// Takes the height differences across two units in x and in y and normalises (-dx, -dy, c) scaled
// by c. At lod 0, c is 4, so dx = 2 and dy = 0 give (-8, 0, 16), normalised about (-0.447, 0,
// 0.894). The z part is at least 16 before normalising, so the vector has a length and points
// upwards.
template <typename Height>
Ogre::Vector3 gridNormal(int x, int y, int lod, Height&& height) {
    if (!validLod(lod) || farOut(x) || farOut(y)) {
        return Ogre::Vector3::UNIT_Z;
    }
    const float c = float(4 << lod);
    const float fx = float(x);
    const float fy = float(y);
    const float dx = height(fx + 1.0f, fy) - height(fx - 1.0f, fy);
    const float dy = height(fx, fy + 1.0f) - height(fx, fy - 1.0f);
    Ogre::Vector3 normal(-c * dx, -c * dy, c * c);
    normal.normalise();
    return normal;
}

// The height a point would have on the grid of twice the spacing, for edges that meet a coarser
// patch. Points on that grid keep their height; the others take the mean of the two or four
// coarser points around them, raised by 0.001. At lod 0, (4, 4) keeps its own height, (2, 4)
// averages (0, 4) and (4, 4), and (2, 2) averages the corners of the square from (0, 0) to (4, 4).
template <typename Grid>
float seamHeight(int x, int y, int lod, Grid&& grid) {
    if (!validLod(lod) || farOut(x) || farOut(y)) {
        return 0.0f;
    }
    const int c = 2 << lod;
    const int d = 4 << lod;
    const bool onX = positiveMod(x, d) == 0;
    const bool onY = positiveMod(y, d) == 0;
    if (onX && onY) {
        return grid(x, y);
    }
    if (onY) {
        return (grid(x - c, y) + grid(x + c, y)) * 0.5f + 0.001f;
    }
    if (onX) {
        return (grid(x, y - c) + grid(x, y + c)) * 0.5f + 0.001f;
    }
    return (grid(x - c, y - c) + grid(x + c, y - c) + grid(x - c, y + c) + grid(x + c, y + c)) * 0.25f +
           0.001f;
}

// Picks the same neighbours as seamHeight, so height and normal of a seam point belong together.
// The mean of unit vectors is not normalised again and may be shorter than 1.
template <typename Normal>
Ogre::Vector3 seamNormal(int x, int y, int lod, Normal&& normal) {
    if (!validLod(lod) || farOut(x) || farOut(y)) {
        return Ogre::Vector3::UNIT_Z;
    }
    const int c = 2 << lod;
    const int d = 4 << lod;
    const bool onX = positiveMod(x, d) == 0;
    const bool onY = positiveMod(y, d) == 0;
    if (onX && onY) {
        return normal(x, y);
    }
    if (onY) {
        return (normal(x - c, y) + normal(x + c, y)) * 0.5f;
    }
    if (onX) {
        return (normal(x, y - c) + normal(x, y + c)) * 0.5f;
    }
    return (normal(x - c, y - c) + normal(x + c, y - c) + normal(x - c, y + c) + normal(x + c, y + c)) *
           0.25f;
}

} // namespace

float TileTerrainGenerator::getHeight(float x, float y, int lod) {
    return blendHeight(x, y, lod, [this, lod](int gx, int gy) { return getGridHeight(gx, gy, lod); });
}

// Blends the four surrounding grid normals without normalising the result. Each of them needs four
// blended heights of four grid heights, so one call makes 64 grid height queries.
Ogre::Vector3 TileTerrainGenerator::getNormal(float x, float y, int lod) {
    Bilinear b;
    if (!bilinear(x, y, lod, b)) {
        return Ogre::Vector3::UNIT_Z;
    }
    const Ogre::Vector3 n00 = getGridNormal(b.x0, b.y0, lod);
    const Ogre::Vector3 n10 = getGridNormal(b.x0 + b.s, b.y0, lod);
    const Ogre::Vector3 n01 = getGridNormal(b.x0, b.y0 + b.s, lod);
    const Ogre::Vector3 n11 = getGridNormal(b.x0 + b.s, b.y0 + b.s, lod);
    return ((1.0f - b.tx) * n00 + b.tx * n10) * (1.0f - b.ty) + ((1.0f - b.tx) * n01 + b.tx * n11) * b.ty;
}

uint32_t TileTerrainGenerator::getColor(float x, float y, int lod) {
    Bilinear b;
    if (!bilinear(x, y, lod, b)) {
        return 0xFFFFFFFFu;
    }
    const uint32_t c[4] = {getGridColor(b.x0, b.y0, lod), getGridColor(b.x0 + b.s, b.y0, lod),
                           getGridColor(b.x0, b.y0 + b.s, lod), getGridColor(b.x0 + b.s, b.y0 + b.s, lod)};
    const float w[4] = {(1.0f - b.tx) * (1.0f - b.ty), b.tx * (1.0f - b.ty), (1.0f - b.tx) * b.ty,
                        b.tx * b.ty};
    uint32_t packed = 0;
    // Each 8-bit channel is blended on its own, as a blend of the whole word would carry from one
    // channel into the next. Halfway between 0 and 255 the sum is 127.5, which rounds to 128; the
    // clamp keeps a rounding error from spilling over.
    for (int shift = 0; shift < 32; shift += 8) {
        float channel = 0.0f;
        for (int i = 0; i < 4; ++i) {
            channel += w[i] * float((c[i] >> shift) & 0xFFu);
        }
        packed |= uint32_t(std::clamp(std::lround(channel), 0L, 255L)) << shift;
    }
    return packed;
}

Ogre::Vector3 TileTerrainGenerator::getGridNormal(int x, int y, int lod) {
    return gridNormal(x, y, lod, [this, lod](float hx, float hy) { return getHeight(hx, hy, lod); });
}

float TileTerrainGenerator::getSeamHeight(int x, int y, int lod) {
    return seamHeight(x, y, lod, [this, lod](int gx, int gy) { return getGridHeight(gx, gy, lod); });
}

Ogre::Vector3 TileTerrainGenerator::getSeamNormal(int x, int y, int lod) {
    return seamNormal(x, y, lod, [this, lod](int gx, int gy) { return getGridNormal(gx, gy, lod); });
}

// Fills out, which must have room for side * side samples, row by row. Heights are fetched once
// into a window and normals computed once from it, because neighbouring points share most of their
// inputs. The order is fixed: the normals read the height window, and the samples read both.
void TileTerrainGenerator::getPatchSamples(int x, int y, int lod, int side, TerrainPatchSample* out) {
    if (!validLod(lod) || side <= 0) {
        return;
    }
    // The window: the patch's points with two more on every side (the seam normals of the
    // border points read the normals one point further out, which blend the heights one point
    // further still). Far out, or off the lod's grid, every point is asked on its own.
    const int s = 2 << lod;
    constexpr int Border = 2;
    const int64_t first = -int64_t(Border) * s;
    const int64_t last = int64_t(side - 1 + Border) * s;
    // The sums are made in 64 bits and clamped to the int range before the cast, so a value past
    // it stays far out instead of wrapping back to a plausible coordinate. A start off the grid
    // would miss the window's points, and the limit on side bounds the memory of the windows.
    if (farOut(int(std::clamp<int64_t>(x + first, INT32_MIN, INT32_MAX))) ||
        farOut(int(std::clamp<int64_t>(x + last, INT32_MIN, INT32_MAX))) ||
        farOut(int(std::clamp<int64_t>(y + first, INT32_MIN, INT32_MAX))) ||
        farOut(int(std::clamp<int64_t>(y + last, INT32_MIN, INT32_MAX))) || positiveMod(x, s) != 0 ||
        positiveMod(y, s) != 0 || side > 1024) {
        ITerrainGenerator::getPatchSamples(x, y, lod, side, out);
        return;
    }
    // At lod 0 with x = 0 the window starts at -4 and the normals at -2: the normal at -2 blends
    // heights at -3 and -1, which need the grid points -4, -2 and 0.
    const int wide = side + 2 * Border;
    const int x0 = x - Border * s;
    const int y0 = y - Border * s;
    windowHeights.resize(std::size_t(wide) * std::size_t(wide));
    for (int r = 0; r < wide; ++r) {
        for (int c = 0; c < wide; ++c) {
            windowHeights[std::size_t(r * wide + c)] = getGridHeight(x0 + c * s, y0 + r * s, lod);
        }
    }
    // A grid height from the window; one outside it is asked (never, for the points below).
    const auto grid = [&](int gx, int gy) {
        const int c = gx - x0;
        const int r = gy - y0;
        // The remainder test matters as much as the range: a point between samples would otherwise
        // be given the height of a neighbour.
        if (c >= 0 && r >= 0 && c < wide * s && r < wide * s && c % s == 0 && r % s == 0) {
            return windowHeights[std::size_t((r / s) * wide + c / s)];
        }
        return getGridHeight(gx, gy, lod);
    };
    const auto height = [&](float hx, float hy) { return blendHeight(hx, hy, lod, grid); };
    // Normals of the patch's points and one more on every side.
    const int normalWide = side + 2;
    const int nx0 = x - s;
    const int ny0 = y - s;
    windowNormals.resize(std::size_t(normalWide) * std::size_t(normalWide));
    for (int r = 0; r < normalWide; ++r) {
        for (int c = 0; c < normalWide; ++c) {
            windowNormals[std::size_t(r * normalWide + c)] =
                gridNormal(nx0 + c * s, ny0 + r * s, lod, height);
        }
    }
    const auto normal = [&](int gx, int gy) {
        const int c = gx - nx0;
        const int r = gy - ny0;
        if (c >= 0 && r >= 0 && c < normalWide * s && r < normalWide * s && c % s == 0 && r % s == 0) {
            return windowNormals[std::size_t((r / s) * normalWide + c / s)];
        }
        return gridNormal(gx, gy, lod, height);
    };
    for (int r = 0; r < side; ++r) {
        for (int c = 0; c < side; ++c) {
            const int px = x + c * s;
            const int py = y + r * s;
            TerrainPatchSample& sample = out[r * side + c];
            sample.height = grid(px, py);
            sample.seamHeight = seamHeight(px, py, lod, grid);
            sample.normal = normal(px, py);
            sample.seamNormal = seamNormal(px, py, lod, normal);
            sample.colour = getGridColor(px, py, lod);
        }
    }
}

// The reference leads into the cache and holds until that cache is cleared, by clearCache or by a
// later call for the same assetLod that finds it over its limit. Callers that keep the list longer
// must copy it. Cells with the same tile key get the same list.
const std::vector<TerrainAssetInstance>& TileTerrainGenerator::getAssets(int cellX, int cellY, int assetLod) {
    if (assetLod < 0 || assetLod > MaxAssetLod) {
        return noAssets;
    }
    TerrainTileKey key;
    if (!lookupKey(cellX, cellY, key)) {
        return noAssets;
    }
    auto& cache = assetCache[assetLod];
    auto found = cache.find(key);
    if (found != cache.end()) {
        return found->second;
    }
    if (cache.size() > AssetCacheLimit) {
        cache.clear();
    }
    loadTileData(key, assetLod, LoadAssets);
    found = cache.find(key);
    // After a failed load the key is still missing; the shared empty list is returned and the next
    // call tries the file again.
    return found != cache.end() ? found->second : noAssets;
}

const std::vector<TerrainBlueprintPlacement>& TileTerrainGenerator::getBlueprintPlacements(int cellX,
                                                                                           int cellY) {
    TerrainTileKey key;
    if (!lookupKey(cellX, cellY, key)) {
        return noPlacements;
    }
    auto found = placementCache.find(key);
    if (found != placementCache.end()) {
        return found->second;
    }
    // This cache has no limit, so lists stay until clearCache. Placements do not depend on a lod;
    // 0 just satisfies the check in loadTileData.
    loadTileData(key, 0, LoadPlacements);
    found = placementCache.find(key);
    return found != placementCache.end() ? found->second : noPlacements;
}

// Reads one LZ4 block through bufferB into bufferA, replacing what the previous call left there.
// Sizes are checked against the buffers and the file before anything is read, and the offset is
// widened to 64 bits so that the sum cannot wrap. The block must unpack to exactly size bytes; a
// shorter or damaged one fails.
bool TileTerrainGenerator::readBlock(std::ifstream& file, uint64_t fileSize, uint32_t offset,
                                     uint32_t compressedSize, uint32_t size) {
    if (compressedSize == 0 || size == 0 || compressedSize > BufferSize || size > BufferSize ||
        uint64_t(offset) + compressedSize > fileSize) {
        return false;
    }
    file.seekg(std::streamoff(offset));
    if (!file.read(bufferB.data(), std::streamsize(compressedSize))) {
        return false;
    }
    return LZ4_decompress_safe(bufferB.data(), bufferA.data(), int(compressedSize), int(size)) == int(size);
}

// Opens the tile file, checks its header, reads the table entry of the key's cell, then unpacks
// the blocks that flags asks for. Returns false at the first thing that is missing or does not
// fit. The caller finds the result in the caches, under the same lod and key.
bool TileTerrainGenerator::loadTileData(const TerrainTileKey& key, int lod, int flags) {
    if (!validLod(lod)) {
        return false;
    }
    std::ifstream file(getTilePath(key.tileIndex), std::ios::binary);
    if (!file) {
        return false;
    }
    file.seekg(0, std::ios::end);
    const std::streamoff end = file.tellg();
    // Also catches the -1 that tellg gives on failure, before the cast to unsigned.
    if (end < 32) {
        return false;
    }
    const uint64_t fileSize = uint64_t(end);
    file.seekg(0);
    uint8_t header[32];
    if (!file.read(reinterpret_cast<char*>(header), sizeof header) || std::memcmp(header, "TILE", 4) != 0) {
        return false;
    }
    const uint32_t version = readU32(header + 4);
    const int32_t cellsPerRow = int32_t(readU32(header + 8));
    const uint32_t tableOffset = readU32(header + 16);
    const uint32_t entrySize = readU32(header + 20);
    if (version < MinimumVersion || cellsPerRow <= 0 || key.cellX < 0 || key.cellY < 0 ||
        key.cellX >= cellsPerRow || key.cellY >= cellsPerRow || entrySize < CellHeaderBytes) {
        return false;
    }
    // Entries lie row by row, entrySize bytes apart as the file states: with 4 cells per row, cell
    // (1, 2) is entry 2 * 4 + 1 = 9. An entry may be longer than CellHeaderBytes; the rest of it
    // is ignored.
    const uint64_t entry = uint64_t(tableOffset) +
                           (uint64_t(key.cellY) * uint64_t(cellsPerRow) + uint64_t(key.cellX)) * entrySize;
    if (entry + CellHeaderBytes > fileSize) {
        return false;
    }
    uint8_t rawCell[CellHeaderBytes];
    file.seekg(std::streamoff(entry));
    if (!file.read(reinterpret_cast<char*>(rawCell), sizeof rawCell)) {
        return false;
    }
    // Words 0, 6 and 12 onwards hold offset, compressed size and size of the height and material
    // block per lod; 18 to 20 the same for clutter. Words 21, 25, 29 and 33 onwards hold count,
    // offset, compressed size and size per asset lod, and 37 to 40 those of the placements.
    uint32_t cell[CellHeaderWords];
    for (std::size_t i = 0; i < CellHeaderWords; ++i) {
        cell[i] = readU32(rawCell + i * 4);
    }
    // Points at the shared buffer, so its contents change with each readBlock; whatever is needed
    // must be copied out before the next one.
    const auto* a = reinterpret_cast<const uint8_t*>(bufferA.data());

    // Everything is read before anything is cached: a cell that fails halfway leaves no trace.
    std::vector<TerrainAssetInstance> assets;
    const bool wantAssets = (flags & LoadAssets) != 0 && lod <= MaxAssetLod;
    if (wantAssets) {
        // A level includes the coarser ones: the list for lod 1 joins the blocks 1 to MaxAssetLod,
        // so callers need to ask for one level only.
        for (int i = lod; i <= MaxAssetLod; ++i) {
            const uint32_t count = cell[21 + i];
            if (count == 0) {
                continue;
            }
            const uint32_t size = cell[33 + i];
            if (!readBlock(file, fileSize, cell[25 + i], cell[29 + i], size)) {
                return false;
            }
            BlockReader reader(a, size);
            // count comes from the file and no memory is reserved for it: too large a count ends
            // at the first record that does not fit, and the load fails.
            for (uint32_t r = 0; r < count; ++r) {
                TerrainAssetInstance asset;
                uint8_t variables = 0;
                if (!reader.placement(asset.position, asset.rotation) || !reader.f32(asset.scale) ||
                    !reader.name(asset.name) || !reader.u8(variables)) {
                    return false;
                }
                for (uint8_t v = 0; v < variables; ++v) {
                    std::string name;
                    if (!reader.name(name) || !reader.has(4)) {
                        return false;
                    }
                    asset.variables[name] = readU32(reader.take(4));
                }
                assets.push_back(std::move(asset));
            }
        }
    }

    TileGrid heights;
    TileGrid materials;
    // Heights and materials share one block, heights first: at lod 0, 32 * 32 * 8 = 8192 bytes and
    // then 64 * 64 * 8 = 32768. Only the kinds asked for are copied out and cached, and bytes past
    // the two grids are ignored.
    if ((flags & (LoadHeights | LoadMaterials)) != 0) {
        const int n = 32 >> lod;
        const int m = 64 >> lod;
        const std::size_t heightBytes = std::size_t(n) * n * 8;
        const std::size_t materialBytes = std::size_t(m) * m * 8;
        const uint32_t size = cell[12 + lod];
        if (size < heightBytes + materialBytes ||
            !readBlock(file, fileSize, cell[lod], cell[6 + lod], size)) {
            return false;
        }
        if ((flags & LoadHeights) != 0) {
            heights = TileGrid{n, std::vector<uint8_t>(a, a + heightBytes)};
        }
        if ((flags & LoadMaterials) != 0) {
            materials = TileGrid{m, std::vector<uint8_t>(a + heightBytes, a + heightBytes + materialBytes)};
        }
    }

    TileGrid clutter;
    if ((flags & LoadClutter) != 0) {
        const uint32_t size = cell[20];
        if (size < ClutterBytes || !readBlock(file, fileSize, cell[18], cell[19], size)) {
            return false;
        }
        clutter = TileGrid{ClutterSamplesPerRow, std::vector<uint8_t>(a, a + ClutterBytes)};
    }

    std::vector<TerrainBlueprintPlacement> placements;
    // An offset of 0 means that the cell has no placements. That is not a failure: the list stays
    // empty and the load goes on.
    if ((flags & LoadPlacements) != 0 && cell[38] != 0) {
        const uint32_t size = cell[40];
        if (!readBlock(file, fileSize, cell[38], cell[39], size)) {
            return false;
        }
        BlockReader reader(a, size);
        for (uint32_t r = 0; r < cell[37]; ++r) {
            TerrainBlueprintPlacement placement;
            if (!reader.placement(placement.position, placement.rotation) || !reader.name(placement.name)) {
                return false;
            }
            placements.push_back(std::move(placement));
        }
    }

    // From here on nothing can be refused any more. An asset list is stored even when it is empty,
    // which spares a cell without assets another read.
    if (wantAssets) {
        assetCache[lod][key] = std::move(assets);
    }
    if ((flags & LoadHeights) != 0) {
        heightCache[lod][key] = std::move(heights);
    }
    if ((flags & LoadMaterials) != 0) {
        materialCache[lod][key] = std::move(materials);
    }
    if ((flags & LoadClutter) != 0) {
        clutterCache[key] = std::move(clutter);
    }
    if ((flags & LoadPlacements) != 0) {
        // A cell without placement block keeps an empty list, so that it is not read again.
        placementCache[key] = std::move(placements);
    }
    return true;
}
