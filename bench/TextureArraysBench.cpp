// Building the block and part texture arrays from the generated images under Xvfb (run it as
// `xvfb-run -a bench/bench_texture_arrays` from the build folder): a first start compresses
// every layer and writes the cache files, a later start reads them back. Each iteration builds
// every array of the part database at full size (the "TextureQuality" 2 of a first start) and
// removes the textures again; the counter layers is the number of layers built.
#include "BenchEngine.h"

#include "app/console/GlobalHooks.h"
#include "app/settings/UserFolders.h"
#include "objects/database/ShapeManager.h"
#include "render/textures/PartTextureArrays.h"
#include "render/textures/TextureArrayBuilder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace {

Engine engine;
std::filesystem::path cacheFolder;

// Both managers of the part database built at full size; the textures are removed afterwards
// so that the next build starts as a new start of the game does.
void buildAll(benchmark::State& state, bool keepCache) {
    ShapeManager database(ShapeManager::Paths::inFolder("../Data/Objects/Database"));
    database.loadShapeSets();
    userPaths().cacheFolder = cacheFolder;
    consolePrintHook = [](const char*) {};
    uint64_t layers = 0;
    {
        PartTextureArrays warm(database);
        warm.buildBlockTextureArray(1);
        warm.buildPartTextureArray(1);
        warm.clear();
    }
    for (auto _ : state) {
        if (!keepCache) {
            state.PauseTiming();
            std::filesystem::remove_all(cacheFolder);
            std::filesystem::create_directories(cacheFolder);
            state.ResumeTiming();
        }
        Ogre::TextureManager::getSingleton().removeAll();
        PartTextureArrays arrays(database);
        arrays.buildBlockTextureArray(1);
        arrays.buildPartTextureArray(1);
        for (TextureArrayManager* manager : {&arrays.getBlockArrays(), &arrays.getPartArrays()}) {
            for (const auto& [size, record] : manager->getArrays()) {
                layers += record.imageNames.size();
            }
        }
        arrays.clear();
    }
    state.counters["layers"] = benchmark::Counter(double(layers), benchmark::Counter::kAvgIterations);
    resetGlobalHooks();
}

void BM_FirstStartCompresses(benchmark::State& state) {
    buildAll(state, false);
}
BENCHMARK(BM_FirstStartCompresses)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_LaterStartReadsTheCache(benchmark::State& state) {
    buildAll(state, true);
}
BENCHMARK(BM_LaterStartReadsTheCache)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    return runEngineBenchmarks(
        argc, argv, engine, "texture_arrays",
        [] {
            cacheFolder = std::filesystem::temp_directory_path() / "brasswick-bench-texture-arrays";
            std::filesystem::create_directories(cacheFolder);
        },
        [] { std::filesystem::remove_all(cacheFolder); });
}
