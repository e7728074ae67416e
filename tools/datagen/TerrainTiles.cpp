/*
 * Computes terrain patches from integer noise and writes them as tile files, along with a JSON
 * table of the world patches by region. A patch's seed and kind decide everything: heightAt gives
 * the ground, and colours, material weights, clutter and asset records are derived from it or from
 * noise with offset seeds, so equal input gives equal output. fillCell samples these fields for
 * one 64-unit cell in patch-wide coordinates, which lets neighbouring cells continue each other.
 * makePatch and the two menu functions run it over a TileWriter, and generate writes the results.
 * Heights stay in fixed point, 256 to the unit, until they are stored.
 */
#include "TerrainTiles.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>

namespace {

constexpr int CellSize = 64;

// A 32-bit integer mix.
uint32_t mix(uint32_t v) {
    // Each step can be undone (shift-xor, multiplication by an odd number), so different inputs
    // never give the same output. Zero maps to zero.
    v ^= v >> 16;
    v *= 0x7FEB352Du;
    v ^= v >> 15;
    v *= 0x846CA68Bu;
    v ^= v >> 16;
    return v;
}

// Nesting the mixes makes the order of x and y count, so (1, 2) and (2, 1) are unrelated points.
// The added constant keeps y = 0 from entering mix as 0, which would come out as 0. Negative
// coordinates wrap to unsigned, which is well defined.
uint32_t hash3(uint32_t seed, int32_t x, int32_t y) {
    return mix(seed ^ mix(uint32_t(x) ^ mix(uint32_t(y) + 0x9E3779B9u)));
}

// Division rounding down, for d above 0. Plain division rounds toward zero, so -1 / 64 would give
// 0 and share a lattice square with +1; here it gives -1.
int32_t floorDiv(int32_t v, int32_t d) {
    const int32_t q = v / d;
    return (v % d != 0 && v < 0) ? q - 1 : q;
}

// 3t^2 - 2t^3 of t in [0, 65536], in the same range.
int64_t smooth16(int64_t t) {
    // Halfway, t = 32768: t * t >> 16 is 16384, times 131072 and shifted is 32768 again. The ends
    // 0 and 65536 map to themselves.
    return (t * t >> 16) * (3 * 65536 - 2 * t) >> 16;
}

// Smooth value noise in [0, 65535]: lattice values every `period` units, blended.
int64_t valueNoise(uint32_t seed, int x, int y, int period) {
    const int32_t ix = floorDiv(x, period);
    const int32_t iy = floorDiv(y, period);
    // Position inside the lattice square as a 16-bit fraction: x = 80 with period 64 gives ix = 1
    // and 16 * 65536 / 64 = 16384, a quarter, before smoothing. On a lattice point the fractions
    // are 0 and the result is exactly that point's hash value, so adjacent squares meet without a
    // step.
    const int64_t tx = smooth16(int64_t(x - ix * period) * 65536 / period);
    const int64_t ty = smooth16(int64_t(y - iy * period) * 65536 / period);
    const int64_t a = hash3(seed, ix, iy) & 0xFFFFu;
    const int64_t b = hash3(seed, ix + 1, iy) & 0xFFFFu;
    const int64_t c = hash3(seed, ix, iy + 1) & 0xFFFFu;
    const int64_t d = hash3(seed, ix + 1, iy + 1) & 0xFFFFu;
    // The products need 64 bits: a difference near 65535 times a fraction near 65536 does not fit
    // a signed 32-bit integer.
    const int64_t bottom = a + ((b - a) * tx >> 16);
    const int64_t top = c + ((d - c) * tx >> 16);
    return bottom + ((top - bottom) * ty >> 16);
}

// Two octaves, in [0, 65535].
int64_t hills(uint32_t seed, int u, int v, int period) {
    // The coarse octave weighs three quarters, the one at a quarter of the period the rest. The
    // period must be at least 4, or the second one would divide by zero. The seed offset keeps the
    // two octaves from sharing lattice values.
    return (valueNoise(seed, u, v, period) * 3 + valueNoise(seed + 101u, u, v, period / 4)) / 4;
}

// 0 at the border, rising smoothly to 65536 at `ramp` units inside.
int64_t borderWindow(int u, int v, int side, int ramp) {
    const auto along = [&](int p) {
        // Points outside the patch clamp to 0, points deeper than the ramp to the full value. With
        // ramp 24, 12 units from one side gives 32768; 12 units from two sides at a corner gives
        // 32768 * 32768 >> 16 = 16384.
        const int d = std::clamp(std::min(p, side - p), 0, ramp);
        return smooth16(int64_t(d) * 65536 / ramp);
    };
    return along(u) * along(v) >> 16;
}

// Red sits in the lowest byte and alpha is 255. Each channel is capped first, so a sum above 255
// cannot spill into the next byte.
uint32_t abgr(uint32_t r, uint32_t g, uint32_t b) {
    return 0xFF000000u | (std::min(b, 255u) << 16) | (std::min(g, 255u) << 8) | std::min(r, 255u);
}

float toHeight(int32_t fixed) {
    return float(fixed) / 256.0f;
}

// Rotations about Z by multiples of 45 degrees (x, y, z, w).
constexpr std::array<std::array<float, 4>, 8> Turns = {{
    {0.0f, 0.0f, 0.0f, 1.0f},
    {0.0f, 0.0f, 0.38268343f, 0.92387953f},
    {0.0f, 0.0f, 0.70710678f, 0.70710678f},
    {0.0f, 0.0f, 0.92387953f, 0.38268343f},
    {0.0f, 0.0f, 1.0f, 0.0f},
    {0.0f, 0.0f, 0.92387953f, -0.38268343f},
    {0.0f, 0.0f, 0.70710678f, -0.70710678f},
    {0.0f, 0.0f, 0.38268343f, -0.92387953f},
}};

using Kind = TerrainTiles::Kind;

// Names in assetNames().
enum Asset { SmallRock, Bush, PineTree, BroadTree, Boulder, Cactus, DryBush, ShoreRock, Birch, Spruce, Ruin };

// Outward distance (0 at the inner edge, 64 at the outer) of a barrier point; the larger of
// the patch's outward sides.
int barrierOutward(const std::string& edges, int u, int v) {
    // The letters are taken one by one, so "NE" gives the larger of v and u. On its west edge, u =
    // 0, that is just v, as in the "N" patch, and on its south edge it is u, as in "E"; corner and
    // side barriers therefore join. No letters gives 0.
    int outward = 0;
    for (const char edge : edges) {
        switch (edge) {
        case 'S':
            outward = std::max(outward, CellSize - v);
            break;
        case 'N':
            outward = std::max(outward, v);
            break;
        case 'W':
            outward = std::max(outward, CellSize - u);
            break;
        case 'E':
            outward = std::max(outward, u);
            break;
        default:
            break;
        }
    }
    return outward;
}

uint32_t colorAt(const TerrainTiles::Patch& patch, int u, int v, int32_t height) {
    const int64_t n = valueNoise(patch.seed + 7u, u, v, 16) >> 11; // 0..31
    switch (patch.kind) {
    case Kind::Normal:
    case Kind::MenuHills: {
        // Higher ground gets paler, by one step per quarter unit: the lift is 0 at height 0 and
        // below and stops at 40, reached at 10 units (2560 / 64).
        const uint32_t lift = uint32_t(std::clamp<int32_t>(height / 64, 0, 40));
        return abgr(80 + uint32_t(n) + lift, 140 + uint32_t(n), 60 + lift);
    }
    case Kind::DesertFade:
        return abgr(150 + uint32_t(n) * 2, 150 + uint32_t(n), 80);
    case Kind::MenuShore:
        // Below 1 unit the shore is sand-coloured; materialAt uses the same limit for full sand,
        // so change both together.
        if (height < 256) {
            return abgr(220 + uint32_t(n), 190 + uint32_t(n), 120);
        }
        return abgr(90 + uint32_t(n), 145 + uint32_t(n), 70);
    case Kind::Desert:
        return abgr(235 + uint32_t(n) / 2, 160 + uint32_t(n), 100 + uint32_t(n));
    case Kind::Barrier:
        return abgr(150 + uint32_t(n), 130 + uint32_t(n), 110 + uint32_t(n));
    }
    return 0xFFFFFFFFu;
}

// The eight weight bytes (sand, grass, rock, dirt, then unused) as two words; they sum to 255.
std::array<uint32_t, 2> materialAt(const TerrainTiles::Patch& patch, int u, int v, int32_t height) {
    const uint32_t n = uint32_t(valueNoise(patch.seed + 13u, u, v, 8) >> 10); // 0..63
    uint32_t sand = 0;
    uint32_t rock = 0;
    uint32_t dirt = 0;
    switch (patch.kind) {
    case Kind::Normal:
    case Kind::MenuHills:
        // Rock starts above 3 units and reaches its cap of 180 at 768 + 720 = 1488, about 5.8
        // units. At 5 units (1280) it is 128; with n = 40 for dirt, grass gets the remaining 87.
        rock = uint32_t(std::clamp<int32_t>((height - 3 * 256) / 4, 0, 180));
        dirt = n;
        break;
    case Kind::DesertFade:
        sand = 96 + n;
        dirt = n / 2;
        break;
    case Kind::MenuShore:
        // Sand fades out between 1 and 2 units of height: 255 at 256, 128 at 384, 0 from 512 up.
        sand = height < 256 ? 255 : std::min(255u, uint32_t(std::clamp<int32_t>(512 - height, 0, 255)));
        break;
    case Kind::Desert:
        sand = 255;
        break;
    case Kind::Barrier:
        // Rock takes over outward: 0 at the inner edge, 128 halfway (32 * 4), capped at 255 at the
        // outer edge.
        rock = uint32_t(std::min(255, barrierOutward(patch.edges, u, v) * 4));
        sand = 255 - rock;
        break;
    }
    // Sand has first claim, then rock, then dirt, and grass takes what is left. Keep this order:
    // each cap makes the next unsigned subtraction stay at 0 or above, and the remainder makes the
    // sum exactly 255.
    rock = std::min(rock, 255 - sand);
    dirt = std::min(dirt, 255 - sand - rock);
    const uint32_t grass = 255 - sand - rock - dirt;
    return {sand | (grass << 8) | (rock << 16) | (dirt << 24), 0u};
}

// Clutter of half-unit point (x2, y2) of the patch: 0 grass, 1 flowers, 2 dry grass, 255 none.
uint8_t clutterAt(const TerrainTiles::Patch& patch, int x2, int y2) {
    // The period counts half units, so clumps are about 16 world units across. The noise decides
    // where clutter grows; the separate hash h picks single points.
    const int64_t n = valueNoise(patch.seed + 29u, x2, y2, 32);
    const uint32_t h = hash3(patch.seed + 31u, x2, y2);
    switch (patch.kind) {
    case Kind::Normal:
    case Kind::MenuHills:
        // About one point in 97 is a flower whatever the noise says, so flowers also stand on
        // ground without grass.
        if (h % 97 == 0) {
            return 1;
        }
        return n > 24000 ? 0 : 255;
    case Kind::DesertFade:
        return n > 44000 ? 0 : (n < 8000 ? 2 : 255);
    case Kind::Desert:
        return n > 56000 ? 2 : 255;
    case Kind::MenuShore:
        return n > 30000 && (h & 1) == 0 ? 0 : 255;
    case Kind::Barrier:
        return 255;
    }
    return 255;
}

// One asset type for each cell of a kind: lod is the index into cell.assets that receives the
// records, and count is the most a cell can hold, since fillCell may drop those after the first.
struct AssetRule {
    Asset asset;
    int lod;
    int count;
};

std::vector<AssetRule> assetRules(Kind kind) {
    switch (kind) {
    case Kind::Normal:
    case Kind::MenuHills:
        return {{SmallRock, 0, 4}, {Bush, 1, 3},   {PineTree, 2, 1}, {BroadTree, 2, 1},
                {Birch, 2, 2},     {Spruce, 2, 2}, {Boulder, 3, 1}};
    case Kind::DesertFade:
        return {{SmallRock, 0, 3}, {DryBush, 1, 2}, {PineTree, 2, 1}, {Ruin, 3, 1}};
    case Kind::Desert:
        return {{SmallRock, 0, 2}, {Cactus, 2, 1}, {DryBush, 1, 1}};
    case Kind::MenuShore:
        return {{ShoreRock, 0, 3}, {Bush, 1, 1}, {BroadTree, 2, 1}};
    case Kind::Barrier:
        return {{Boulder, 3, 1}};
    }
    return {};
}

// Fills one cell, with fileX and fileY its place in the patch. Everything is appended, so the
// cell's arrays must be empty on entry; a second call on the same cell would double them.
void fillCell(const TerrainTiles::Patch& patch, TileCellData& cell, int fileX, int fileY) {
    const int originU = fileX * CellSize;
    const int originV = fileY * CellSize;
    for (int lod = 0; lod < 6; ++lod) {
        // Points per side times spacing is 64 at each level: 32 points 2 units apart down to a
        // single point. Samples start at the cell's low edges; the far edges belong to the next
        // cell.
        const int n = 32 >> lod;
        const int spacing = 2 << lod;
        for (int row = 0; row < n; ++row) {
            for (int column = 0; column < n; ++column) {
                const int u = originU + column * spacing;
                const int v = originV + row * spacing;
                const int32_t h = TerrainTiles::heightAt(patch, u, v);
                cell.heights[lod].push_back({toHeight(h), colorAt(patch, u, v, h)});
            }
        }
        // Materials are twice as dense as heights, from 64 per side at 1 unit to 2 per side at 32.
        // The height is computed anew, since most of these points have no height sample.
        const int m = 64 >> lod;
        const int step = 1 << lod;
        for (int row = 0; row < m; ++row) {
            for (int column = 0; column < m; ++column) {
                const int u = originU + column * step;
                const int v = originV + row * step;
                cell.materials[lod].push_back(materialAt(patch, u, v, TerrainTiles::heightAt(patch, u, v)));
            }
        }
    }
    // 128 half-unit points per side, row by row from low y. The origin is doubled to match the
    // half-unit coordinates clutterAt takes.
    for (int y2 = 0; y2 < 128; ++y2) {
        for (int x2 = 0; x2 < 128; ++x2) {
            cell.clutter.push_back(clutterAt(patch, originU * 2 + x2, originV * 2 + y2));
        }
    }
    // The serial runs on across rules and also counts skipped records, so each candidate has its
    // own hash and dropping one leaves the others where they are.
    uint32_t serial = 0;
    for (const AssetRule& rule : assetRules(patch.kind)) {
        for (int i = 0; i < rule.count; ++i, ++serial) {
            const uint32_t h = hash3(patch.seed + 977u * serial, fileX, fileY);
            // Half of the later records are left out, so cells differ in how many they hold.
            if (i > 0 && (h >> 31) != 0) {
                continue;
            }
            // Positions fall in 4 to 59, which keeps an asset's origin at least 4 units from the
            // cell's edges. They are relative to the cell, while heightAt below needs the
            // patch-wide position.
            const int x = 4 + int(h % 56);
            const int y = 4 + int((h >> 8) % 56);
            TileAssetRecord record;
            record.name = TerrainTiles::assetNames()[std::size_t(rule.asset)];
            const int32_t ground = TerrainTiles::heightAt(patch, originU + x, originV + y);
            record.position = {float(x), float(y), toHeight(ground)};
            // Turn, scale and colour use different bits of the one hash than the top bit tested
            // above. Scale runs from 0.75 to 1.1875 in steps of 1/16.
            record.rotation = Turns[(h >> 16) & 7u];
            record.scale = 0.75f + float((h >> 20) & 7u) / 16.0f;
            record.variables = {{"colour", abgr(200 + ((h >> 24) & 31u), 200 + ((h >> 26) & 31u), 190)}};
            cell.assets[std::size_t(rule.lod)].push_back(record);
        }
    }
}

// Menu patches are 8 cells, 512 units, a side. Region and edges stay empty, as these patches are
// not in worldPatches and have no barrier side.
TerrainTiles::Patch menuPatch(Kind kind, const char* file, uint32_t seed) {
    return TerrainTiles::Patch{"", file, 8, kind, seed, ""};
}

} // namespace

const std::vector<std::string>& TerrainTiles::assetNames() {
    // Names of assetlist.json (TerrainAssets.cpp); the trees' names are those the ambience of
    // trees listens for.
    static const std::vector<std::string> names = {"rock_small",   "bush",        "tree_pine", "tree_oak",
                                                   "rock_boulder", "cactus",      "bush_dry",  "rock_shore",
                                                   "tree_birch",   "tree_spruce", "ruin"};
    // fillCell indexes this list with the Asset enum, so the two must keep the same order and
    // length.
    return names;
}

const std::vector<TerrainTiles::Patch>& TerrainTiles::worldPatches() {
    static const std::vector<Patch> patches = [] {
        std::vector<Patch> list;
        uint32_t seed = 1000;
        const auto add = [&](const std::string& region, const std::string& file, int cells, Kind kind,
                             const std::string& edges = "") {
            list.push_back(Patch{region, file, cells, kind, seed, edges});
            // Seeds follow the position in the list, so inserting or moving an entry changes the
            // terrain of every patch after it. Append within the last region to leave the others
            // as they are.
            seed += 7919;
        };
        // Regions in byte-wise order of their names, as the table is read. The desert rings are
        // one and two cells wide and do not follow the 4-cell grid, so a larger patch there
        // would be cut inside, off its level border: they take one-cell patches only.
        for (const char* edges : {"E", "N", "NE", "NW", "S", "SE", "SW", "W"}) {
            // The letters name the region and file and also become the patch's edges, which
            // barrierOutward reads.
            add(std::string("barrier") + edges, std::string("Barrier") + edges + ".tile", 1, Kind::Barrier,
                edges);
        }
        add("desert", "Desert1A.tile", 1, Kind::Desert);
        add("desert", "Desert1B.tile", 1, Kind::Desert);
        add("desert", "Desert1C.tile", 1, Kind::Desert);
        add("desertFade", "DesertFade1A.tile", 1, Kind::DesertFade);
        add("desertFade", "DesertFade1B.tile", 1, Kind::DesertFade);
        add("desertFade", "DesertFade1C.tile", 1, Kind::DesertFade);
        add("normal", "Normal1A.tile", 1, Kind::Normal);
        add("normal", "Normal1B.tile", 1, Kind::Normal);
        add("normal", "Normal1C.tile", 1, Kind::Normal);
        add("normal", "Normal1D.tile", 1, Kind::Normal);
        add("normal", "Normal4A.tile", 4, Kind::Normal);
        add("normal", "Normal4B.tile", 4, Kind::Normal);
        return list;
    }();
    return patches;
}

int32_t TerrainTiles::heightAt(const Patch& patch, int u, int v) {
    const int side = patch.cells * CellSize;
    // The world kinds build on this height. At the border the window of the next three kinds is 0,
    // so their height there is exactly the base, and any of them can lie beside another without a
    // gap.
    const int32_t base = int32_t(BaseHeight * 256.0f);
    switch (patch.kind) {
    case Kind::Normal:
        // Up to 4 units, level along the border.
        return base + int32_t(hills(patch.seed, u, v, 64) * 4 * borderWindow(u, v, side, 24) >> 24);
    case Kind::DesertFade:
        // At most 2.5 units above the base: 65535 * 5 / 2 * 65536 >> 24 is 639, just under 640 /
        // 256.
        return base + int32_t(hills(patch.seed, u, v, 64) * 5 / 2 * borderWindow(u, v, side, 24) >> 24);
    case Kind::Desert:
        return base + int32_t(hills(patch.seed, u, v, 32) * 2 * borderWindow(u, v, side, 16) >> 24);
    case Kind::Barrier: {
        const int64_t o = barrierOutward(patch.edges, u, v);
        // A parabola, flat where it leaves the base: a quarter of BarrierHeight at 32 units
        // outward, all of it at 64.
        return base + int32_t(o * o * int64_t(BarrierHeight * 256.0f) / (CellSize * CellSize));
    }
    case Kind::MenuHills: {
        // Around 7 units at the centre, hills rising toward the sides.
        const int64_t du = std::abs(u - side / 2);
        const int64_t dv = std::abs(v - side / 2);
        // The rim grows with the square of the larger distance from the centre: 4 units at 128
        // out, 16 units at 256. The noise adds 0 to 767 and 384 is taken off, so the hills swing
        // about 1.5 units either way.
        const int64_t rim = std::max(du, dv) * std::max(du, dv) * 16 * 256 / (int64_t(side / 2) * (side / 2));
        return int32_t(7 * 256 + (hills(patch.seed, u, v, 64) * 3 >> 8) - 384 + rim);
    }
    case Kind::MenuShore: {
        // Land at about 6 units in the north half, falling to the water below 0 in the south.
        const int64_t slope = std::clamp<int64_t>(int64_t(v) - 96, 0, 160) * 8 * 256 / 160;
        return int32_t(-2 * 256 + slope + (hills(patch.seed, u, v, 64) * 2 >> 8));
    }
    }
    return base;
}

TileWriter TerrainTiles::makePatch(const Patch& patch) {
    TileWriter writer(patch.cells);
    for (int y = 0; y < patch.cells; ++y) {
        for (int x = 0; x < patch.cells; ++x) {
            fillCell(patch, writer.cell(x, y), x, y);
        }
    }
    return writer;
}

TileWriter TerrainTiles::makeMenuHills() {
    return makePatch(menuPatch(Kind::MenuHills, "MenuHills.tile", 424242u));
}

TileWriter TerrainTiles::makeMenuShore() {
    const Patch patch = menuPatch(Kind::MenuShore, "MenuShore.tile", 515151u);
    TileWriter writer(8);
    // Only rows 0 to 5 are filled, v up to 383; rows 6 and 7 keep what TileWriter starts them
    // with.
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
            fillCell(patch, writer.cell(x, y), x, y);
        }
    }
    return writer;
}

std::string TerrainTiles::alphaTerrainJson() {
    std::string text = "{\n";
    std::string region;
    for (const Patch& patch : worldPatches()) {
        // A change of region closes the open array and starts a new one. This relies on
        // worldPatches keeping each region's entries together; a region that came back later would
        // be written as a second key.
        if (patch.region != region) {
            if (!region.empty()) {
                text += "\n    ],\n";
            }
            region = patch.region;
            text += "    \"" + region + "\": [\n";
        } else {
            text += ",\n";
        }
        // The size is in world units: 64 for one cell, 256 for four.
        text += "        { \"name\": \"" + patch.file +
                "\", \"size\": " + std::to_string(patch.cells * CellSize) + " }";
    }
    text += "\n    ]\n}\n";
    return text;
}

std::vector<std::string> TerrainTiles::outputFiles() {
    // Keep this in step with generate, which writes these same files by its own calls.
    std::vector<std::string> files = {"Terrain/Database/alphaterrain.json", "Terrain/Patches/MenuHills.tile",
                                      "Terrain/Patches/MenuShore.tile"};
    for (const Patch& patch : worldPatches()) {
        files.push_back("Terrain/Patches/" + patch.file);
    }
    return files;
}

bool TerrainTiles::generate(const std::filesystem::path& dataDir) {
    std::error_code error;
    // Errors here are not reported on their own; a missing folder shows up when the files in it
    // cannot be written.
    std::filesystem::create_directories(dataDir / "Terrain" / "Patches", error);
    std::filesystem::create_directories(dataDir / "Terrain" / "Database", error);
    bool ok = true;
    // A failed file is reported and remembered in ok, and the remaining files are still written.
    const auto write = [&](const TileWriter& writer, const std::string& file) {
        if (!writer.writeFile((dataDir / "Terrain" / "Patches" / file).string())) {
            std::fprintf(stderr, "brasswick_datagen: cannot write %s\n", file.c_str());
            ok = false;
        }
    };
    for (const Patch& patch : worldPatches()) {
        write(makePatch(patch), patch.file);
    }
    write(makeMenuHills(), "MenuHills.tile");
    write(makeMenuShore(), "MenuShore.tile");
    // Binary mode keeps the line ends as plain \n on Windows too, so the text is the same on each
    // platform.
    std::ofstream json(dataDir / "Terrain" / "Database" / "alphaterrain.json",
                       std::ios::binary | std::ios::trunc);
    json << alphaTerrainJson();
    if (!json) {
        std::fprintf(stderr, "brasswick_datagen: cannot write alphaterrain.json\n");
        ok = false;
    }
    return ok;
}
