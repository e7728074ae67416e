/*
 * Seeded smooth noise: value folds a lattice corner and the seed into one index, latticeValue
 * scrambles that into a number, and four corners are blended. hash is a separate integer path
 * through mix. The arithmetic is unsigned so that overflow wraps.
 */
#include "terrain/generation/Noise2D.h"

#include <cmath>

namespace {

// Arithmetic shift right of the value's two's complement bits.
uint32_t shiftRightSigned(uint32_t v, int bits) {
    return uint32_t(int32_t(v) >> bits);
}

float smoothBlend(float a, float b, float t) {
    const float w = 3.0f * t * t - 2.0f * t * t * t;
    return a * (1.0f - w) + b * w;
}

// floor of a float as an int, saturating at the int range (a float beyond it has no fraction
// left to blend).
int32_t floorToInt(float v) {
    const float f = std::floor(v);
    // Written negated so that NaN also lands here, since converting it to int is undefined.
    if (!(f > -2147483648.0f)) {
        return INT32_MIN;
    }
    if (f >= 2147483648.0f) {
        return INT32_MAX;
    }
    return int32_t(f);
}

} // namespace

uint32_t Noise2D::mix(uint32_t v) {
    v = (v << 15) + ~v;
    v = v ^ shiftRightSigned(v, 12);
    v = v * 5u;
    v = v ^ shiftRightSigned(v, 4);
    v = v * 2057u;
    v = v ^ shiftRightSigned(v, 16);
    return v;
}

int32_t Noise2D::hash(int32_t x, int32_t y) const {
    return int32_t(mix(mix(uint32_t(x) + mix(uint32_t(y))) + uint32_t(seed)));
}

float Noise2D::latticeValue(uint32_t m) {
    const uint32_t q = m ^ (m << 13);
    const uint32_t v = (q * (q * q * 15731u + 789221u) - 771171059u) & 0x7FFFFFFFu;
    // Maps 31 bits onto -1 to 1: v = 0 gives 1, v = 2^30 gives 0.
    return float(1.0 - double(v) / 1073741824.0);
}

float Noise2D::value(float x, float y) const {
    const int32_t ix = floorToInt(x);
    const int32_t iy = floorToInt(y);
    // Infinity minus infinity would be NaN and spoil the blend.
    const float tx = std::isfinite(x) ? x - std::floor(x) : 0.0f;
    const float ty = std::isfinite(y) ? y - std::floor(y) : 0.0f;
    const uint32_t k = uint32_t(seed);
    const uint32_t offset = 1u << 30;
    const uint32_t n = (uint32_t(ix) + offset) + 57u * (uint32_t(iy) + offset + k) + k;
    const float c00 = latticeValue(n);
    // One step in x adds 1 and one in y adds 57, so neighbouring squares share corner values and
    // meet without a jump.
    const float c10 = latticeValue(n + 1u);
    const float c01 = latticeValue(n + 57u);
    const float c11 = latticeValue(n + 58u);
    return smoothBlend(smoothBlend(c00, c10, tx), smoothBlend(c01, c11, tx), ty);
}
