/*
 * Computes the textures of blocks and parts from a table of styles and saves them as PNG files.
 * surfaceHeight is the common source: from a style and a pixel it derives a relief value, which
 * diffuseImage turns into colour, normalImage into slopes and asgImage into occlusion and specular
 * strength, so the three images line up. The noise depends only on coordinates and on a seed made
 * from the style's stem, so each run gives the same pixels. generatePartTextures writes the files
 * whose names partTextureFiles lists.
 */
#include "PartTextures.h"

#include "PngWriter.h"

#include <algorithm>
#include <cmath>

namespace {

// A repeatable value noise in 0..1 from integer coordinates.
float hashNoise(int x, int y, std::uint32_t seed) {
    // The arithmetic is unsigned so that overflow wraps in a defined way; negative coordinates
    // convert without trouble.
    std::uint32_t h = std::uint32_t(x) * 374761393u + std::uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return float(h & 0xFFFF) / 65535.0f;
}

std::uint32_t seedOf(const std::string& stem) {
    std::uint32_t h = 2166136261u;
    for (char c : stem) {
        // The cast makes the result independent of whether char is signed on the platform.
        h = (h ^ std::uint8_t(c)) * 16777619u;
    }
    return h;
}

// Blends the hash values of the four surrounding lattice points. At whole coordinates it returns
// the lattice value itself.
float smoothNoise(float x, float y, std::uint32_t seed) {
    // floor, unlike a plain cast, rounds negative values down too, so the fractions stay within 0
    // to 1.
    const int ix = int(std::floor(x)), iy = int(std::floor(y));
    const float fx = x - float(ix), fy = y - float(iy);
    // The curve flattens at both ends, so no creases show along the lattice lines: a fraction of
    // 0.25 becomes about 0.156, while 0.5 stays 0.5.
    const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const float a = hashNoise(ix, iy, seed), b = hashNoise(ix + 1, iy, seed);
    const float c = hashNoise(ix, iy + 1, seed), d = hashNoise(ix + 1, iy + 1, seed);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

std::uint8_t toByte(float v) {
    // Rounds, then clamps, so callers may pass values outside 0 to 1: 0.5 gives 128 and 1.2 gives
    // 255.
    return std::uint8_t(std::clamp(std::lround(v * 255.0f), 0L, 255L));
}

Rgba mix(Rgba a, Rgba b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    // The difference is computed as int and may be negative: from 200 to 100 at t = 0.25 gives
    // 175. Alpha is blended like the colours.
    auto lerp = [t](std::uint8_t p, std::uint8_t q) { return std::uint8_t(std::lround(p + (q - p) * t)); };
    return {lerp(a.r, b.r), lerp(a.g, b.g), lerp(a.b, b.b), lerp(a.a, b.a)};
}

// A factor above 1 brightens, with toByte capping the result at 255. Alpha is left as it is.
Rgba shade(Rgba c, float factor) {
    auto s = [factor](std::uint8_t v) { return toByte(float(v) / 255.0f * factor); };
    return {s(c.r), s(c.g), s(c.b), c.a};
}

SurfaceStyle style(const char* stem, int size, SurfacePattern pattern, Rgba base, Rgba accent,
                   std::uint8_t specular, std::uint8_t gloss) {
    return SurfaceStyle{stem, size, pattern, base, accent, specular, gloss};
}

// Distance (in pixels) from the nearest edge of a square cell of the given size.
float edgeDistance(int x, int y, int cell) {
    // Pixels on the border have distance 0, on both sides: in a cell of 256, x = 0 and x = 255
    // alike.
    const int cx = x % cell, cy = y % cell;
    return float(std::min({cx, cy, cell - 1 - cx, cell - 1 - cy}));
}

} // namespace

const std::vector<SurfaceStyle>& surfaceStyles() {
    using P = SurfacePattern;
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid. The stem serves as file name and as noise seed, so renaming an entry also changes its
    // pattern.
    static const std::vector<SurfaceStyle> styles = {
        // Blocks.
        style("blk_wood", 256, P::Grain, {156, 110, 66, 255}, {112, 74, 40, 255}, 40, 50),
        style("blk_metal", 256, P::Brushed, {150, 155, 162, 255}, {96, 100, 108, 255}, 200, 170),
        style("blk_concrete", 256, P::Speckle, {160, 158, 150, 255}, {110, 108, 102, 255}, 20, 20),
        style("blk_brick", 256, P::Bricks, {160, 70, 52, 255}, {196, 190, 176, 255}, 30, 30),
        style("blk_plastic", 256, P::Panel, {220, 220, 216, 255}, {180, 180, 176, 255}, 120, 150),
        style("blk_glass", 256, P::Frame, {190, 225, 235, 110}, {235, 245, 250, 230}, 230, 230),
        style("blk_rubber", 256, P::Tread, {46, 46, 48, 255}, {28, 28, 30, 255}, 20, 40),
        style("blk_foam", 256, P::Cells, {226, 212, 150, 255}, {196, 180, 118, 255}, 10, 10),
        style("blk_planks", 256, P::Planks, {176, 132, 84, 255}, {120, 84, 50, 255}, 40, 50),
        // Parts.
        style("obj_box_small", 128, P::Panel, {204, 150, 60, 255}, {150, 106, 40, 255}, 90, 90),
        style("obj_box", 256, P::Panel, {204, 150, 60, 255}, {150, 106, 40, 255}, 90, 90),
        style("obj_plate", 256, P::Brushed, {170, 172, 176, 255}, {120, 122, 128, 255}, 170, 150),
        style("obj_beam", 256, P::Brushed, {120, 130, 150, 255}, {80, 88, 104, 255}, 160, 140),
        style("obj_beam_long", 512, P::Brushed, {120, 130, 150, 255}, {80, 88, 104, 255}, 160, 140),
        style("obj_wheel_small", 256, P::Tread, {40, 40, 42, 255}, {90, 90, 94, 255}, 30, 50),
        style("obj_wheel_large", 512, P::Tread, {40, 40, 42, 255}, {90, 90, 94, 255}, 30, 50),
        style("obj_wedge", 256, P::Panel, {196, 180, 120, 255}, {150, 136, 86, 255}, 80, 80),
        style("obj_seat", 256, P::Cells, {150, 40, 36, 255}, {110, 26, 24, 255}, 50, 60),
        style("obj_steering_seat", 256, P::Cells, {40, 70, 150, 255}, {26, 48, 110, 255}, 50, 60),
        style("obj_engine_gas", 512, P::Brushed, {90, 96, 100, 255}, {196, 120, 40, 255}, 180, 160),
        style("obj_engine_electric", 512, P::Panel, {60, 120, 180, 255}, {230, 200, 60, 255}, 150, 150),
        style("obj_thruster", 256, P::Brushed, {200, 90, 40, 255}, {70, 70, 74, 255}, 170, 150),
        style("obj_sequence_controller", 256, P::Panel, {70, 150, 90, 255}, {40, 100, 60, 255}, 110, 120),
        style("obj_button", 128, P::Panel, {200, 50, 50, 255}, {140, 30, 30, 255}, 140, 160),
        style("obj_lever", 128, P::Brushed, {210, 190, 60, 255}, {140, 124, 36, 255}, 150, 150),
        style("obj_sensor", 128, P::Frame, {60, 60, 66, 255}, {80, 220, 120, 255}, 120, 140),
        style("obj_radio", 256, P::Speckle, {110, 90, 70, 255}, {60, 50, 40, 255}, 60, 70),
        style("obj_horn", 128, P::Brushed, {220, 180, 70, 255}, {160, 120, 40, 255}, 200, 190),
        style("obj_tone", 128, P::Cells, {120, 70, 160, 255}, {80, 40, 120, 255}, 100, 110),
        style("obj_drum", 256, P::Grain, {180, 60, 60, 255}, {230, 220, 200, 255}, 80, 90),
        style("obj_logic_gate", 128, P::Panel, {40, 110, 60, 255}, {220, 200, 90, 255}, 110, 130),
        style("obj_timer", 128, P::Frame, {70, 80, 96, 255}, {230, 230, 240, 255}, 130, 140),
        style("obj_bearing", 256, P::Brushed, {110, 112, 118, 255}, {70, 72, 78, 255}, 210, 180),
        style("obj_spring", 256, P::Grain, {150, 152, 60, 255}, {100, 102, 30, 255}, 170, 150),
        // Neutral stand-ins for items whose images are empty or missing.
        style("default", 64, P::Flat, {160, 160, 160, 255}, {160, 160, 160, 255}, 40, 40),
    };
    return styles;
}

// High values stand for raised spots. Results mostly lie within 0 to 1, but Panel can fall below
// 0, so users of the height have to clamp or tolerate that.
float surfaceHeight(const SurfaceStyle& s, int x, int y) {
    const std::uint32_t seed = seedOf(s.stem);
    const float n = float(s.size);
    const float u = float(x) / n, v = float(y) / n;
    switch (s.pattern) {
    case SurfacePattern::Grain: {
        // Noise bends the bands so they do not run straight; squaring the wave turns its 18
        // periods into 36 ridges.
        const float wave = std::sin((v * 18.0f + 1.5f * smoothNoise(u * 4, v * 4, seed)) * 6.2831853f);
        return 0.5f + 0.35f * wave * wave - 0.15f * smoothNoise(u * 32, v * 4, seed + 1);
    }
    case SurfacePattern::Brushed: {
        // The first term ignores x, so a whole row shares one value and shows as a horizontal
        // streak.
        const float streak = hashNoise(0, y, seed) * 0.3f + smoothNoise(u * 64, v * 2, seed) * 0.2f;
        // One rivet in each quarter of the image: at size 256 the centres lie at 16 and 144 on
        // both axes, with a radius of 6.4 pixels.
        const float rivet = std::hypot(float(x % (s.size / 2)) - s.size / 16.0f,
                                       float(y % (s.size / 2)) - s.size / 16.0f) < s.size / 40.0f
                                ? 0.5f
                                : 0.0f;
        // Streaks and rivet together can reach 1.4, hence the cap.
        return std::min(1.0f, 0.4f + streak + rivet);
    }
    case SurfacePattern::Speckle:
        return 0.5f + 0.3f * (smoothNoise(u * 24, v * 24, seed) - 0.5f) +
               0.2f * (hashNoise(x, y, seed) - 0.5f);
    case SurfacePattern::Bricks: {
        const int course = s.size / 8, brick = s.size / 4;
        const int row = y / course;
        // Every other row is shifted by half a brick. At size 256 a course is 32 pixels high and a
        // brick 64 wide, so odd rows move by 32.
        const int shifted = x + (row % 2) * brick / 2;
        const bool mortar = y % course < 3 || shifted % brick < 3;
        return mortar ? 0.1f : 0.7f + 0.2f * smoothNoise(u * 16, v * 16, seed);
    }
    case SurfacePattern::Panel: {
        const float d = edgeDistance(x, y, s.size);
        // A groove across the middle. Where it meets the border the height drops to 0.1 - 0.3 =
        // -0.2.
        const float groove = std::abs(float(y) - n / 2) < n / 64 ? -0.3f : 0.0f;
        return std::clamp(d / (n / 16), 0.0f, 1.0f) * 0.7f + 0.1f + groove;
    }
    case SurfacePattern::Frame: {
        const float d = edgeDistance(x, y, s.size);
        return d < n / 12 ? 0.9f : 0.3f;
    }
    case SurfacePattern::Tread: {
        // Constant along the diagonals. The 8 stripes per image are a whole number, so the pattern
        // continues across the edges.
        const float t = std::fmod((u + v) * 8.0f, 1.0f);
        return t < 0.5f ? 0.8f : 0.2f;
    }
    case SurfacePattern::Cells: {
        const float cell = n / 8;
        const float cx = std::fmod(float(x), cell) - cell / 2, cy = std::fmod(float(y), cell) - cell / 2;
        const float r = std::hypot(cx, cy) / (cell / 2);
        // A dome in each cell, 1 in the middle and 0 at its radius; the clamp keeps the corners,
        // which lie farther out, at 0.
        return std::clamp(1.0f - r * r, 0.0f, 1.0f);
    }
    case SurfacePattern::Planks: {
        const int board = s.size / 4;
        const bool seam = y % board < 2;
        const bool nail = std::hypot(float(x % (s.size / 2)) - 8.0f, float(y % board) - board / 2.0f) < 3.0f;
        if (seam) {
            return 0.0f;
        }
        // The whole-number division y / board moves each board to another stretch of noise, so
        // neighbours differ in grain.
        return nail ? 1.0f : 0.5f + 0.2f * smoothNoise(u * 32, v * 3 + float(y / board), seed);
    }
    case SurfacePattern::Flat:
        return 0.5f;
    }
    return 0.5f;
}

Canvas diffuseImage(const SurfaceStyle& s) {
    Canvas canvas(s.size, s.size);
    for (int y = 0; y < s.size; ++y) {
        for (int x = 0; x < s.size; ++x) {
            const float h = surfaceHeight(s, x, y);
            // Height 1 gives the base colour and height 0 the accent, so base is the colour of the
            // raised spots. With alpha 110 in base and 230 in accent, a height of 0.3 gives 194.
            Rgba c = s.pattern == SurfacePattern::Flat ? s.base : mix(s.accent, s.base, h);
            if (s.pattern != SurfacePattern::Flat) {
                // Darkens hollows and lightens ridges around a neutral height of 0.5, where the
                // factor is 1.
                c = shade(c, 0.85f + 0.3f * h);
            }
            canvas.set(x, y, c);
        }
    }
    return canvas;
}

Canvas normalImage(const SurfaceStyle& s) {
    Canvas canvas(s.size, s.size);
    const float strength = 2.0f;
    for (int y = 0; y < s.size; ++y) {
        for (int x = 0; x < s.size; ++x) {
            // Central differences, wrapping round so that the map tiles.
            const int xl = (x + s.size - 1) % s.size, xr = (x + 1) % s.size;
            const int yu = (y + s.size - 1) % s.size, yd = (y + 1) % s.size;
            const float dx = (surfaceHeight(s, xr, y) - surfaceHeight(s, xl, y)) * strength;
            const float dy = (surfaceHeight(s, x, yd) - surfaceHeight(s, x, yu)) * strength;
            const float len = std::sqrt(dx * dx + dy * dy + 1.0f);
            canvas.set(x, y,
                       {toByte(0.5f - 0.5f * dx / len), toByte(0.5f - 0.5f * dy / len),
                        toByte(0.5f + 0.5f / len), 255});
        }
    }
    return canvas;
}

Canvas asgImage(const SurfaceStyle& s) {
    Canvas canvas(s.size, s.size);
    for (int y = 0; y < s.size; ++y) {
        for (int x = 0; x < s.size; ++x) {
            const float h = surfaceHeight(s, x, y);
            const std::uint8_t occlusion = toByte(0.55f + 0.45f * h);
            // The channels hold occlusion, specular and gloss. Heights do not exceed 1, so the
            // product stays within the style's specular value and fits a byte: 200 at height 0.5
            // becomes 160.
            canvas.set(x, y, {occlusion, std::uint8_t(s.specular * (0.6f + 0.4f * h)), s.gloss, 255});
        }
    }
    return canvas;
}

std::vector<std::string> partTextureFiles() {
    std::vector<std::string> files;
    for (const SurfaceStyle& s : surfaceStyles()) {
        // These suffixes must match those in generatePartTextures, or the list would name files
        // that are not written.
        for (const char* kind : {"_dif.png", "_nor.png", "_asg.png"}) {
            files.push_back("Objects/" + s.stem + kind);
        }
    }
    return files;
}

bool generatePartTextures(const std::filesystem::path& dataDir) {
    bool ok = true;
    for (const SurfaceStyle& s : surfaceStyles()) {
        const std::filesystem::path folder = dataDir / "Objects";
        // Paired by index with the suffixes below, so both arrays have to keep the same order.
        const Canvas images[3] = {diffuseImage(s), normalImage(s), asgImage(s)};
        const char* kinds[3] = {"_dif.png", "_nor.png", "_asg.png"};
        for (int i = 0; i < 3; ++i) {
            // writePng stands before "&& ok" so that one failed file does not stop the others.
            ok = writePng(folder / (s.stem + kinds[i]), std::uint32_t(s.size), std::uint32_t(s.size),
                          images[i].pixels()) &&
                 ok;
        }
    }
    return ok;
}
