// Figures for the world save: a world of 100,000 objects (1,000 bodies of 99 blocks each)
// written through the background writer while the main thread goes on with its frames.
//   main_stall_max_us    longest DatabaseManager::update while the big write runs
//   record_frame_ms      the update that turns the whole world into records (main thread)
//   write_s, rows_per_s  the background transaction and its rows (bounds rows included)
//   file_mb              the file afterwards
//   load_s               every row read back through the reads the loader uses
#include "net/ReplicationTestSupport.h"
#include "persistence/DatabaseManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_SaveWorld100k(benchmark::State& state) {
    constexpr int Bodies = 1000;
    constexpr int BlocksPerBody = 99;
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("brasswick-savebench-" + std::to_string(::getpid()) + ".db");
    repltest::PartDatabase parts;
    for (auto _ : state) {
        std::filesystem::remove(file);
        repltest::Host host;
        GOMBase& registry = host.registry();
        for (int b = 0; b < Bodies; ++b) {
            auto body = registry.createStaticBody(repltest::at(float(b) * 30.0f, 0.0f, 0.0f));
            for (int i = 0; i < BlocksPerBody; ++i) {
                // Two cells apart, so that no two blocks merge.
                host.addBlock(body, {2 * (i % 10), 0, 2 * (i / 10)});
            }
        }
        DatabaseManager writer;
        writer.createDatabase();
        writer.open(file);

        registry.synchronizedUpdate(0.0f);
        const auto recordStart = Clock::now();
        writer.update(0.016f, false);
        const double recordFrame = secondsSince(recordStart);
        host.manager.afterCreatesSent();
        const auto writeStart = Clock::now();

        // Frames go on while the write runs: a small creation now and then, as in play.
        double longestStall = 0.0;
        int frames = 0;
        while (writer.isWriteRunning()) {
            if (frames % 10 == 0) {
                auto body = registry.createStaticBody(repltest::at(-10.0f * float(frames), 5.0f, 0.0f));
                host.addBlock(body, {0, 0, 0});
            }
            registry.synchronizedUpdate(0.0f);
            const auto frameStart = Clock::now();
            writer.update(0.016f, false);
            longestStall = std::max(longestStall, secondsSince(frameStart));
            host.manager.afterCreatesSent();
            ++frames;
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        const double writeSeconds = secondsSince(writeStart);
        writer.waitUntilIdle();

        Database& database = *writer.getDatabase();
        const double rows = database.queryInt("SELECT COUNT(*) FROM RigidBody") * 2.0 +
                            database.queryInt("SELECT COUNT(*) FROM ChildShape");
        const auto loadStart = Clock::now();
        std::vector<int32_t> bodyIds;
        std::vector<int32_t> partIds;
        std::vector<int32_t> jointIds;
        BitStream streams[4];
        database.readRigidBodies(bodyIds, streams[0]);
        database.readChildShapes(bodyIds, partIds, streams[1]);
        database.readJoints(partIds, jointIds, streams[2]);
        database.readControllers(partIds, streams[3]);
        const double loadSeconds = secondsSince(loadStart);
        writer.closeDatabase();

        state.counters["objects"] = double(bodyIds.size() + partIds.size());
        state.counters["record_frame_ms"] = recordFrame * 1000.0;
        state.counters["main_stall_max_us"] = longestStall * 1e6;
        state.counters["frames_during_write"] = frames;
        state.counters["write_s"] = writeSeconds;
        state.counters["rows_per_s"] = rows / writeSeconds;
        state.counters["file_mb"] = double(std::filesystem::file_size(file)) / (1024.0 * 1024.0);
        state.counters["load_s"] = loadSeconds;
        std::filesystem::remove(file);
    }
}

BENCHMARK(BM_SaveWorld100k)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
