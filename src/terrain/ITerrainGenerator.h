#pragma once

// What a world's ground looks like: the physics terrain and the rendered terrain ask it for
// the ground height anywhere in the world. Implementations are fixed once the world's terrain
// is created (seed and data set before), so their queries are pure and may run on any thread
// at the same time.
class ITerrainGenerator {
public:
    virtual ~ITerrainGenerator() = default;

    // Height of the ground (world z) at world position (x, y).
    virtual float getHeight(float x, float y) const = 0;

protected:
    ITerrainGenerator() = default;
    ITerrainGenerator(const ITerrainGenerator&) = default;
    ITerrainGenerator& operator=(const ITerrainGenerator&) = default;
};
