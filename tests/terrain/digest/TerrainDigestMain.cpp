// Prints the terrain digest line of a world: terrain_digest <flags> <seed> <data folder>.
#include "terrain/generation/ITerrainGenerator.h"
#include "terrain/generation/TerrainDigest.h"
#include "terrain/generation/WorldTerrainGenerators.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: terrain_digest <flags> <seed> <data folder>\n");
        return 2;
    }
    const auto generator = WorldTerrainGenerators::create(
        int32_t(std::strtol(argv[1], nullptr, 10)), int32_t(std::strtol(argv[2], nullptr, 10)), argv[3]);
    std::printf("%s\n", TerrainDigest::logLine(TerrainDigest::compute(*generator)).c_str());
    return 0;
}
