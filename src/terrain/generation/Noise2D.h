#pragma once

#include "terrain/generation/Field2D.h"

#include <cstdint>

// Seeded lattice noise. Every operation wraps in 32-bit two's complement (done in unsigned
// arithmetic), so any seed and any coordinate give the same bits on every machine; the seed
// comes from saves and hosts and is not trusted to stay small.
class Noise2D : public Field2D {
public:
    explicit Noise2D(int32_t seed = 0) : seed(seed) {}

    void setSeed(int32_t value) { seed = value; }
    int32_t getSeed() const { return seed; }

    // Smoothly blended lattice values around (x, y), within (-1, 1].
    float value(float x, float y) const override;
    // A mix of the point and the seed.
    int32_t hash(int32_t x, int32_t y) const;

    // The lattice value of one integer, within (-1, 1].
    static float latticeValue(uint32_t m);
    // The 32-bit integer mix the hash is made of.
    static uint32_t mix(uint32_t v);

private:
    int32_t seed;
};
