#include "ParticleSprites.h"

#include "PngWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ParticleSprites {

namespace {

float smooth(float edge0, float edge1, float x) {
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// A small fixed hash of a pixel, for the puff's grain (the same on every machine).
float grain(int x, int y) {
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return float(h & 0xFFFF) / 65535.0f;
}

// The shape's opacity at (x, y), both -1 to 1 across the sprite.
float opacity(size_t index, float x, float y, int px, int py) {
    const float r = std::sqrt(x * x + y * y);
    switch (index) {
    case 0: // puff: a soft disc with a little grain
        return (1.0f - smooth(0.2f, 1.0f, r)) * (0.85f + 0.15f * grain(px, py));
    case 1: { // flake: a hard-edged irregular pentagon
        const float angle = std::atan2(y, x);
        const float edge = 0.7f + 0.15f * std::sin(angle * 5.0f + 0.6f);
        return 1.0f - smooth(edge - 0.05f, edge, r);
    }
    case 2: // spark: a hot core and a faint glow
        return std::max(1.0f - smooth(0.05f, 0.25f, r), 0.35f * (1.0f - smooth(0.25f, 1.0f, r)));
    default: { // flame: a tongue, wide at the bottom (y 1), pointed at the top
        const float width = 0.75f * std::clamp((y + 1.0f) * 0.55f, 0.0f, 1.0f);
        const float across = width > 0.0f ? std::abs(x) / width : 2.0f;
        return (1.0f - smooth(0.5f, 1.0f, across)) * (1.0f - smooth(0.6f, 1.0f, std::abs(y)));
    }
    }
}

} // namespace

std::vector<std::uint8_t> pixels(size_t index) {
    std::vector<std::uint8_t> rgba(size_t(Size) * Size * 4);
    for (int py = 0; py < Size; ++py) {
        for (int px = 0; px < Size; ++px) {
            const float x = (float(px) + 0.5f) / Size * 2.0f - 1.0f;
            const float y = (float(py) + 0.5f) / Size * 2.0f - 1.0f;
            const float a = std::clamp(opacity(index, x, y, px, py), 0.0f, 1.0f);
            std::uint8_t* p = &rgba[(size_t(py) * Size + size_t(px)) * 4];
            p[0] = p[1] = p[2] = 255;
            p[3] = std::uint8_t(std::lround(a * 255.0f));
        }
    }
    return rgba;
}

bool generate(const std::filesystem::path& dataDir) {
    bool ok = true;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::filesystem::path path = dataDir / "Particles" / (std::string(names[i]) + ".png");
        if (!writePng(path, Size, Size, pixels(i))) {
            std::fprintf(stderr, "datagen: cannot write %s\n", path.string().c_str());
            ok = false;
        }
    }
    return ok;
}

} // namespace ParticleSprites
