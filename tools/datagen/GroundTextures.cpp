/*
 * Builds tiling ground textures from hashed integer noise. For each ground kind a height field is
 * computed once, and both the colour picture and the normal map are derived from it, so light and
 * dark agree with the relief. Noise values, heights and blend weights share the range 0 to 65535,
 * and each pattern mixes its layers with weights that add up to the divisor to stay inside it.
 * Tiling rests on Size being a power of two and on every lattice cell dividing it. The order of
 * the kinds fixes the order of the file list.
 */
#include "GroundTextures.h"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace GroundTextures {

namespace {

// Wraps a coordinate by masking, which works because Size is a power of two: -1 & 1023 is 1023 and
// 1024 & 1023 is 0.
constexpr int Mask = Size - 1;

std::uint32_t hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
    // Unsigned 32-bit arithmetic wraps by definition, so the result is the same on every machine.
    // Changing a constant or a shift changes every image.
    std::uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

// Smooth value noise on a lattice of `cell` pixels (a divisor of the image size) that wraps at
// the image edge: 0..65535.
std::uint32_t valueNoise(int px, int py, int cell, std::uint32_t seed) {
    const int period = Size / cell;
    const int ix = px / cell;
    const int iy = py / cell;
    const auto corner = [&](int x, int y) {
        // The modulo makes the lattice corner past the last column or row the same as the first,
        // so the noise runs on smoothly across the tile's edge.
        return hash(std::uint32_t(x % period), std::uint32_t(y % period), seed) & 0xFFFFu;
    };
    const auto smooth = [cell](int f) {
        const std::uint64_t t = (std::uint64_t(f) << 16) / std::uint64_t(cell);
        // The curve 3t^2 - 2t^3 in 16-bit fixed point, which levels off at the lattice corners and
        // hides the grid. With cell 4 and f 1, t is 16384 and the result 10240, about 0.156 of the
        // way. The product needs up to 50 bits, hence the 64-bit type.
        return (t * t * (3u * 65536u - 2u * t)) >> 32;
    };
    const std::uint64_t sx = smooth(px % cell);
    const std::uint64_t sy = smooth(py % cell);
    const std::uint64_t a = corner(ix, iy), b = corner(ix + 1, iy);
    const std::uint64_t c = corner(ix, iy + 1), d = corner(ix + 1, iy + 1);
    const std::uint64_t top = (a * (65536u - sx) + b * sx) >> 16;
    const std::uint64_t bottom = (c * (65536u - sx) + d * sx) >> 16;
    return std::uint32_t((top * (65536u - sy) + bottom * sy) >> 16);
}

// Octaves of value noise from `cell` pixels down, each half the size and half the weight.
std::uint32_t fractal(int px, int py, int cell, int octaves, std::uint32_t seed) {
    std::uint64_t sum = 0;
    std::uint64_t weights = 0;
    std::uint64_t weight = 256;
    // Halving keeps the cell a divisor of Size. The seed moves on with each octave so that the
    // layers don't repeat one another. At least one octave and a starting cell of 2 or more are
    // needed, or the weights add up to zero and the division below fails.
    for (int o = 0; o < octaves && cell >= 2; ++o, cell /= 2, weight /= 2) {
        sum += std::uint64_t(valueNoise(px, py, cell, seed + std::uint32_t(o) * 101u)) * weight;
        weights += weight;
    }
    return std::uint32_t(sum / weights);
}

std::uint32_t isqrt(std::uint64_t v) {
    // The floating-point root is only a first guess; the two loops move it to the exact floor, so
    // rounding in sqrt can't change the output. For 24 the result is 4.
    auto r = std::uint64_t(std::sqrt(double(v)));
    while (r * r > v) {
        --r;
    }
    while ((r + 1) * (r + 1) <= v) {
        ++r;
    }
    return std::uint32_t(r);
}

// Cellular noise: one feature point in every cell of `cell` pixels (a divisor of the image
// size, wrapping at the edge); the distances to the nearest and the second nearest point, and
// the nearest point's hash. The second nearest point may lie two cells away.
struct Cells {
    std::uint32_t nearest = 0;
    std::uint32_t second = 0;
    std::uint32_t id = 0;
};

Cells cells(int px, int py, int cell, std::uint32_t seed) {
    const int period = Size / cell;
    const int cx = px / cell;
    const int cy = py / cell;
    std::uint64_t best = ~0ull;
    std::uint64_t next = ~0ull;
    std::uint32_t id = 0;
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            const int nx = cx + dx;
            const int ny = cy + dy;
            const std::uint32_t h =
                hash(std::uint32_t((nx + period) % period), std::uint32_t((ny + period) % period), seed);
            const std::int64_t fx = std::int64_t(nx) * cell + std::int64_t(h % std::uint32_t(cell));
            // The shift takes other bits of the hash than the x offset does, so the points don't
            // line up on diagonals.
            const std::int64_t fy = std::int64_t(ny) * cell + std::int64_t((h >> 12) % std::uint32_t(cell));
            const auto d = std::uint64_t((fx - px) * (fx - px) + (fy - py) * (fy - py));
            if (d < best) {
                // The former nearest point becomes the second. A point just as near as the best
                // one also ends up in next, so second is never less than nearest and their
                // difference can't wrap.
                next = best;
                best = d;
                id = h;
            } else if (d < next) {
                next = d;
            }
        }
    }
    return {isqrt(best), isqrt(next), id};
}

std::uint32_t clamp16(std::int64_t v) {
    return std::uint32_t(std::clamp<std::int64_t>(v, 0, 65535));
}

std::uint8_t mix(std::uint8_t a, std::uint8_t b, std::uint32_t t) {
    // A weight of 0 gives a and 65535 gives b exactly. A t above 65535 would wrap the subtraction.
    return std::uint8_t((std::uint32_t(a) * (65535u - t) + std::uint32_t(b) * t) / 65535u);
}

std::uint32_t heightAt(const GroundKind& kind, int x, int y, std::uint32_t seed) {
    const std::uint32_t grain = hash(std::uint32_t(x), std::uint32_t(y), seed + 7u) & 0xFFFFu;
    switch (kind.pattern) {
    case Pattern::Sand: {
        // Ripples across the wind, bent by broad noise; the wave repeats 32 times a tile edge.
        const std::uint32_t broad = fractal(x, y, 128, 4, seed);
        // The bend shifts the phase by 0 to 63 steps. Over a tile, 3 * x gains 3072 and y gains
        // 1024, both multiples of 32, so the ripples meet at the edges.
        const int phase = (x * 3 + y + int(broad >> 10)) & 31;
        // A triangle wave: the phase climbs 0 to 15 and falls back, and 15 * 4369 is exactly
        // 65535.
        const std::uint32_t ripple = std::uint32_t(phase < 16 ? phase : 31 - phase) * 4369u;
        return (broad * 4 + ripple * 3 + grain) / 8;
    }
    case Pattern::Grass: {
        const std::uint32_t clumps = fractal(x, y, 64, 4, seed);
        const std::uint32_t blades = valueNoise(x, y, 4, seed + 3u);
        return (clumps * 3 + blades * 3 + grain * 2) / 8;
    }
    case Pattern::Rock: {
        const std::uint32_t stone = fractal(x, y, 128, 6, seed);
        const Cells c = cells(x, y, 128, seed + 5u);
        const std::uint32_t edge = c.second - c.nearest;
        // The difference is smallest on the border between two cells. There the crack takes off
        // 36000, then 9000 less for each step of the difference until it ends at 4. It can exceed
        // the stone's height, so the result is clamped.
        const std::int64_t crack = edge < 4 ? std::int64_t(4 - edge) * 9000 : 0;
        return clamp16(std::int64_t(stone * 7 + grain) / 8 - crack);
    }
    case Pattern::Dirt: {
        const std::uint32_t clods = fractal(x, y, 32, 5, seed);
        return (clods * 5 + grain * 3) / 8;
    }
    case Pattern::Gravel: {
        const Cells c = cells(x, y, 16, seed);
        // Each pebble is highest at its feature point and loses 5000 a pixel: 40535 at distance 5,
        // below zero from 14 on. The signed type and the clamp take care of the gaps between
        // pebbles.
        const std::int64_t dome = 65535 - std::int64_t(c.nearest) * 5000;
        return clamp16((dome * 3 + grain) / 4);
    }
    case Pattern::Moss: {
        const std::uint32_t patches = fractal(x, y, 256, 3, seed);
        const std::uint32_t litter = fractal(x, y, 16, 3, seed + 9u);
        return (patches * 4 + litter * 3 + grain) / 8;
    }
    case Pattern::Clay: {
        const Cells c = cells(x, y, 64, seed);
        const std::uint32_t edge = c.second - c.nearest;
        // The low bits of the cell's hash give each plate a level of its own. A plate is at least
        // 30000, above the 0, 6000 or 12000 of the grooves between plates.
        const std::uint32_t plate = 30000u + (c.id & 0x3FFFu) + fractal(x, y, 32, 3, seed + 2u) / 4;
        return edge < 3 ? std::uint32_t(edge) * 6000u : std::min(plate, 65535u);
    }
    case Pattern::Snow: {
        const std::uint32_t drifts = fractal(x, y, 256, 4, seed);
        return (drifts * 15 + grain) / 16;
    }
    }
    return 0;
}

bool writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::error_code error;
    // A failure here isn't checked; it shows when the stream can't open the file.
    std::filesystem::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

} // namespace

const std::vector<GroundKind>& groundKinds() {
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    static const std::vector<GroundKind> kinds = {
        {"gnd_0", Pattern::Sand, {176, 142, 92}, {236, 208, 150}, 3},
        {"gnd_1", Pattern::Grass, {52, 88, 30}, {118, 156, 62}, 3},
        {"gnd_2", Pattern::Rock, {78, 78, 80}, {168, 166, 160}, 8},
        {"gnd_3", Pattern::Dirt, {72, 50, 32}, {138, 104, 70}, 5},
        {"gnd_4", Pattern::Gravel, {88, 84, 78}, {190, 184, 172}, 7},
        {"gnd_5", Pattern::Moss, {40, 44, 22}, {96, 116, 48}, 4},
        {"gnd_6", Pattern::Clay, {120, 66, 38}, {202, 134, 88}, 6},
        {"gnd_7", Pattern::Snow, {196, 206, 222}, {250, 252, 255}, 2},
        {"gnd_grass", Pattern::Grass, {46, 104, 28}, {126, 184, 58}, 3},
    };
    return kinds;
}

std::vector<std::uint16_t> heightField(const GroundKind& kind) {
    std::vector<std::uint16_t> field(std::size_t(Size) * Size);
    // The seed comes from the stem's length, the pattern and the stem's last character. That
    // separates "gnd_1" from "gnd_grass", which share a pattern. Two kinds alike in all three
    // would get the same relief. The stem must not be empty.
    const std::uint32_t seed = hash(std::uint32_t(kind.stem.size()), std::uint32_t(kind.pattern),
                                    std::uint32_t(std::uint8_t(kind.stem.back())));
    for (int y = 0; y < Size; ++y) {
        for (int x = 0; x < Size; ++x) {
            field[std::size_t(y) * Size + std::size_t(x)] = std::uint16_t(heightAt(kind, x, y, seed));
        }
    }
    return field;
}

std::vector<std::uint8_t> diffuseImage(const GroundKind& kind, const std::vector<std::uint16_t>& height) {
    std::vector<std::uint8_t> rgb(std::size_t(Size) * Size * 3);
    for (int y = 0; y < Size; ++y) {
        for (int x = 0; x < Size; ++x) {
            const std::size_t i = std::size_t(y) * Size + std::size_t(x);
            // Broad light and dark patches over the relief's own shading.
            const std::uint32_t patch = valueNoise(x, y, 256, 0x5EEDu + std::uint32_t(kind.pattern));
            // Three parts relief to one part patch: height 40000 and patch 20000 give tone 35000.
            const std::uint32_t tone = (std::uint32_t(height[i]) * 3 + patch) / 4;
            rgb[i * 3] = mix(kind.dark.r, kind.light.r, tone);
            rgb[i * 3 + 1] = mix(kind.dark.g, kind.light.g, tone);
            rgb[i * 3 + 2] = mix(kind.dark.b, kind.light.b, tone);
        }
    }
    return rgb;
}

std::vector<std::uint8_t> normalImage(const GroundKind& kind, const std::vector<std::uint16_t>& height) {
    std::vector<std::uint8_t> rgb(std::size_t(Size) * Size * 3);
    const auto h = [&height](int x, int y) {
        return std::int64_t(height[std::size_t(y & Mask) * Size + std::size_t(x & Mask)]);
    };
    // The normal's upward part before scaling; a larger value flattens the whole relief.
    constexpr std::int64_t Up = 2048;
    for (int y = 0; y < Size; ++y) {
        for (int x = 0; x < Size; ++x) {
            const std::int64_t nx = -(h(x + 1, y) - h(x - 1, y)) * kind.relief / 64;
            // The sign is opposite to that of nx because rows run downwards while the map's green
            // axis points up the picture.
            const std::int64_t ny = (h(x, y + 1) - h(x, y - 1)) * kind.relief / 64;
            const auto length = std::int64_t(isqrt(std::uint64_t(nx * nx + ny * ny + Up * Up)));
            const std::size_t i = (std::size_t(y) * Size + std::size_t(x)) * 3;
            // The length is never below the size of a component, so each byte stays within 1 to
            // 255. A flat spot gives 128, 128, 255. A rise of 2048 to the right at relief 8 gives
            // nx -256 and length 2063, hence red 113.
            rgb[i] = std::uint8_t(128 + nx * 127 / length);
            rgb[i + 1] = std::uint8_t(128 + ny * 127 / length);
            rgb[i + 2] = std::uint8_t(128 + Up * 127 / length);
        }
    }
    return rgb;
}

std::vector<std::uint8_t> encodeTga(int width, int height, const std::vector<std::uint8_t>& rgb) {
    std::vector<std::uint8_t> out(18 + std::size_t(width) * std::size_t(height) * 3);
    out[2] = 2; // uncompressed true colour
    out[12] = std::uint8_t(width & 0xFF);
    out[13] = std::uint8_t(width >> 8);
    out[14] = std::uint8_t(height & 0xFF);
    out[15] = std::uint8_t(height >> 8);
    out[16] = 24;
    out[17] = 0x20; // first row at the top
    for (std::size_t i = 0; i + 2 < rgb.size() && 18 + i + 2 < out.size(); i += 3) {
        // TGA stores blue first. Rows follow each other without padding.
        out[18 + i] = rgb[i + 2];
        out[18 + i + 1] = rgb[i + 1];
        out[18 + i + 2] = rgb[i];
    }
    return out;
}

std::vector<std::string> files() {
    std::vector<std::string> names;
    for (const GroundKind& kind : groundKinds()) {
        names.push_back(kind.stem + ".tga");
    }
    // A second loop rather than pairs: the normal map of kind i then sits at i plus the number of
    // kinds.
    for (const GroundKind& kind : groundKinds()) {
        names.push_back(kind.stem + "_nor.tga");
    }
    return names;
}

bool generate(const std::filesystem::path& dataDir) {
    const std::filesystem::path folder = dataDir / "Terrain" / "Textures";
    bool ok = true;
    for (const GroundKind& kind : groundKinds()) {
        const std::vector<std::uint16_t> height = heightField(kind);
        ok =
            writeFile(folder / (kind.stem + ".tga"), encodeTga(Size, Size, diffuseImage(kind, height))) && ok;
        ok = writeFile(folder / (kind.stem + "_nor.tga"), encodeTga(Size, Size, normalImage(kind, height))) &&
             ok;
    }
    return ok;
}

} // namespace GroundTextures
