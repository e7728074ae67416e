#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

class ITerrainGenerator;

// Makes the generator of a world, ready to query: the flat plain when bit 0 of the world's flags
// is set, else the generated terrain, initialised and then seeded with the world's seed.
class WorldTerrainGenerators {
public:
    static constexpr int32_t FlatFlag = 1;

    static std::shared_ptr<ITerrainGenerator> create(int32_t worldFlags, int32_t seed,
                                                     const std::filesystem::path& dataFolder = "../Data");
};
