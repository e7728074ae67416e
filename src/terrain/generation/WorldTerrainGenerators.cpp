/*
 * Picks a world's terrain generator by testing one flag bit; the seed and data folder reach only
 * the generated terrain, because the flat plain is returned before either is used.
 */
#include "terrain/generation/WorldTerrainGenerators.h"

#include "terrain/generation/AlphaTerrainGenerator.h"
#include "terrain/generation/FlatTerrainGenerator.h"

std::shared_ptr<ITerrainGenerator> WorldTerrainGenerators::create(int32_t worldFlags, int32_t seed,
                                                                  const std::filesystem::path& dataFolder) {
    if ((worldFlags & FlatFlag) != 0) {
        return std::make_shared<FlatTerrainGenerator>();
    }
    auto generated = std::make_shared<AlphaTerrainGenerator>(dataFolder);
    generated->initialize();
    generated->setSeed(seed);
    return generated;
}
