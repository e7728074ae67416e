// Figures for selecting a blueprint in the library: the time to read a 10,000-block blueprint
// into its preview (part counts, drawing records, extent), with the boxes and records it hands
// to the preview's batches.
#include "app/console/GlobalHooks.h"
#include "net/ReplicationTestSupport.h"
#include "persistence/blueprint/BlueprintPreviewReader.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace repltest;

namespace {

// A wall of blocks, 100 x 100, alternating colours, in bodies of 1,000 blocks.
std::filesystem::path writeWall(int blocks) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("brasswick-preview-bench-" + std::to_string(::getpid()) + ".json");
    std::string text = "{\"bodies\":[";
    const std::string wood = itemUuidToString(woodUuid);
    for (int i = 0; i < blocks; ++i) {
        if (i % 1000 == 0) {
            text += i == 0 ? "{\"childs\":[" : "]},{\"childs\":[";
        } else {
            text += ",";
        }
        text += "{\"shapeId\":\"" + wood + "\",\"color\":\"" + (i % 2 == 0 ? "ff0000" : "00ff00") +
                "\",\"pos\":{\"x\":" + std::to_string(i % 100) + ",\"y\":0,\"z\":" + std::to_string(i / 100) +
                "},\"bounds\":{\"x\":1,\"y\":1,\"z\":1},\"xaxis\":1,\"zaxis\":3}";
    }
    text += "]}],\"version\":1}\n";
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

void BM_ReadPreviewOf10000Blocks(benchmark::State& state) {
    consolePrintHook = [](const char*) {};
    PartDatabase parts;
    const std::filesystem::path path = writeWall(10000);
    std::size_t boxes = 0;
    std::size_t records = 0;
    for (auto _ : state) {
        BlueprintPartCounts counts;
        BlueprintPreviewBodies bodies;
        Vec3i minimum;
        Vec3i maximum;
        readBlueprintForImport(counts, path, bodies, minimum, maximum);
        records = bodies.size();
        boxes = 0;
        for (const auto& body : bodies) {
            boxes += body->boxes.size();
        }
        benchmark::DoNotOptimize(counts);
    }
    state.counters["boxes"] = double(boxes);
    state.counters["records"] = double(records);
    state.counters["fileBytes"] = double(std::filesystem::file_size(path));
    std::filesystem::remove(path);
}
BENCHMARK(BM_ReadPreviewOf10000Blocks)->Unit(benchmark::kMillisecond);

} // namespace
