// Figures for the world save: a world of 100,000 objects (1,000 bodies of 99 blocks each)
// written through the background writer while the main thread goes on with its frames.
//   record_frame_ms      the update in which the whole world changed (main thread); a change
//                        this large is taken from the registry in the next frame
//   record_slice_max_ms  the longest update until the world's records were all made, that
//                        next frame included
//   record_frames        the frames that made them
//   main_stall_max_us    longest DatabaseManager::update from the big write's start to its end
// Two cases: whole:1, every record made in the frame of the change (the earlier path);
// whole:0, the records spread over frames in the default share of each frame.
//   write_s, rows_per_s  the background transaction and its rows (bounds rows included)
//   file_mb              the file afterwards
//   load_s               every row read back through the reads the loader uses
//
// And jobs piled up behind a slow write: the writer held inside its transaction while eight
// frames' changes of 2,000 blocks each are queued as jobs, then let go:
//   start_frame_ms       the update that takes the finished write and starts one write of them
//                        all (main thread; the mean of five rounds)
//   piled_jobs, rows     the jobs, and the part rows in the file afterwards
//
// And the join of a large world: a host with 30,000 bodies of one block each, joined by one
// remote player in a process of its own over the UDP peer or the Steam stand-in (the
// multiplayer harness of the tests):
//   join_ms              from the player's start until every object block of the world was
//                        applied in its process
//   single_message_mb    the whole world in one object message, as it was sent before the
//                        world was cut to the transport's limit
//   largest_message_mb   the longest of the messages the world goes out in now, and
//   messages             their number
//   worlds_equal         1 when the player's world equals the host's after the join
#include "net/ReplicationTestSupport.h"
#include "persistence/DatabaseManager.h"

#if defined(BRASSWICK_SAVE_BENCH_JOIN)
#include "HostSession.h"
#include "RemoteClientProcess.h"

#include "net/NetObjManager.h"
#include "net/NetworkClient.h"
#include "net/NetworkSendInterface.h"
#include "net/NetworkServer.h"
#endif

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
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
        if (state.range(0) != 0) {
            writer.setRecordSlice(std::chrono::microseconds(0));
        }

        registry.synchronizedUpdate(0.0f);
        const auto recordStart = Clock::now();
        writer.update(0.016f, false);
        const double recordFrame = secondsSince(recordStart);
        host.manager.afterCreatesSent();

        // Frames go on while the records are made and the write runs: a small creation now and
        // then, as in play.
        int frames = 0;
        const auto frame = [&] {
            if (frames % 10 == 0) {
                auto body = registry.createStaticBody(repltest::at(-10.0f * float(frames), 5.0f, 0.0f));
                host.addBlock(body, {0, 0, 0});
            }
            registry.synchronizedUpdate(0.0f);
            const auto frameStart = Clock::now();
            writer.update(0.016f, false);
            const double seconds = secondsSince(frameStart);
            host.manager.afterCreatesSent();
            ++frames;
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
            return seconds;
        };
        double longestSlice = recordFrame;
        int recordFrames = 1;
        while (writer.isRecording()) {
            longestSlice = std::max(longestSlice, frame());
            ++recordFrames;
        }
        const auto writeStart = Clock::now();
        const int framesBeforeWrite = frames;
        double longestStall = 0.0;
        while (writer.isWriteRunning() || writer.getQueuedJobCount() != 0) {
            longestStall = std::max(longestStall, frame());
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
        state.counters["record_slice_max_ms"] = longestSlice * 1000.0;
        state.counters["record_frames"] = recordFrames;
        state.counters["main_stall_max_us"] = longestStall * 1e6;
        state.counters["frames_during_write"] = frames - framesBeforeWrite;
        state.counters["write_s"] = writeSeconds;
        state.counters["rows_per_s"] = rows / writeSeconds;
        state.counters["file_mb"] = double(std::filesystem::file_size(file)) / (1024.0 * 1024.0);
        state.counters["load_s"] = loadSeconds;
        std::filesystem::remove(file);
    }
}

// Holds the writer inside its transaction (a trigger on the body table calls a function of its
// connection that waits) until let go.
struct WriteGate {
    std::atomic<bool> open{false};
    std::atomic<int> held{0};

    static void call(sqlite3_context* context, int, sqlite3_value**) {
        auto* gate = static_cast<WriteGate*>(sqlite3_user_data(context));
        gate->held.fetch_add(1);
        while (!gate->open.load()) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        sqlite3_result_null(context);
    }
    bool install(Database& database) {
        return sqlite3_create_function(database.getHandle(), "hold_write", 0, SQLITE_UTF8, this, &call,
                                       nullptr, nullptr) == SQLITE_OK &&
               database.execute("CREATE TEMP TRIGGER hold BEFORE INSERT ON RigidBody BEGIN SELECT "
                                "hold_write(); END");
    }
};

void BM_SavePiledJobs(benchmark::State& state) {
    constexpr size_t Piled = 8;
    constexpr int BlocksPerJob = 2000;
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("brasswick-savebench-piled-" + std::to_string(::getpid()) + ".db");
    repltest::PartDatabase parts;
    double startFrames = 0.0;
    for (auto _ : state) {
        std::filesystem::remove(file);
        repltest::Host host;
        GOMBase& registry = host.registry();
        DatabaseManager writer;
        writer.createDatabase();
        writer.open(file);
        WriteGate gate;
        if (!gate.install(*writer.getDatabase())) {
            state.SkipWithError("the writer could not be held");
            break;
        }
        int bodies = 0;
        const auto frame = [&](int blocks) {
            if (blocks > 0) {
                auto body = registry.createStaticBody(repltest::at(30.0f * float(bodies++), 0.0f, 0.0f));
                for (int i = 0; i < blocks; ++i) {
                    host.addBlock(body, {2 * (i % 10), 2 * (i / 100), 2 * (i / 10 % 10)});
                }
            }
            registry.synchronizedUpdate(0.0f);
            const auto start = Clock::now();
            writer.update(0.016f, false);
            const double seconds = secondsSince(start);
            host.manager.afterCreatesSent();
            return seconds;
        };
        frame(1);
        while (gate.held.load() == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        while (writer.getQueuedJobCount() < Piled) {
            frame(writer.getRecordBacklog() == 0 ? BlocksPerJob : 0);
        }
        gate.open.store(true);
        while (writer.isWriteRunning()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const size_t piled = writer.getQueuedJobCount();
        startFrames += frame(0);
        writer.waitUntilIdle();
        state.counters["start_frame_ms"] =
            benchmark::Counter(startFrames * 1000.0, benchmark::Counter::kAvgIterations);
        state.counters["piled_jobs"] = double(piled);
        state.counters["rows"] = writer.getDatabase()->queryInt("SELECT COUNT(*) FROM ChildShape");
        writer.closeDatabase();
        std::filesystem::remove(file);
    }
}

BENCHMARK(BM_SavePiledJobs)->Iterations(5)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_SaveWorld100k)->ArgName("whole")->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

#if defined(BRASSWICK_SAVE_BENCH_JOIN)
void joinWorld30k(benchmark::State& state, HarnessTransport transport) {
    constexpr int Bodies = 30000;
    for (auto _ : state) {
        HostOptions options;
        options.transport = transport;
        HostSession host(options);
        if (!host.start() ||
            !host.runUntil([&] { return host.client().getState() == NetworkClient::Joined; })) {
            state.SkipWithError("the host did not start");
            return;
        }
        GOMBase& registry = host.registry();
        for (int i = 0; i < Bodies; ++i) {
            auto body =
                registry.createStaticBody(repltest::at(float(i % 200) * 4.0f, float(i / 200) * 4.0f, 5.0f));
            repltest::addBlock(registry, body, {0, 0, 0});
        }
        host.frame();

        // The world as one message, and as the messages it is cut into for this transport.
        NetObjManager& manager = *NetObjManager::getInstance();
        BitStream single;
        manager.writeAllObjectsMessage(1, single);
        NetObjManager::MessageList messages;
        manager.writeAllObjectsMessages(
            1, host.getListenServer().getNetworkServer()->getSendInterface()->getMaxMessageBytes(), messages);
        size_t largest = 0;
        for (const NetObjManager::Message& message : messages) {
            largest = std::max(largest, message.size());
        }

        // A create and an update block of every body and every part.
        const uint64_t worldBlocks = 4u * uint64_t(Bodies);
        const auto joinStart = Clock::now();
        RemoteClientProcess player(host.remoteOptions("Ada", 1));
        const bool joined = host.runUntil(
            [&] {
                const std::vector<uint64_t> counts = player.receiverCounts();
                return player.state() == NetworkClient::Joined && !counts.empty() && counts[0] >= worldBlocks;
            },
            std::chrono::seconds(120));
        const double joinSeconds = secondsSince(joinStart);
        if (!joined) {
            state.SkipWithError("the player did not get the world");
            return;
        }
        bool equal = false;
        host.runUntil([&] { return equal = player.world() == host.world(); }, std::chrono::seconds(30));

        state.counters["join_ms"] = joinSeconds * 1000.0;
        state.counters["single_message_mb"] = double(single.getNumberOfBytesUsed()) / (1024.0 * 1024.0);
        state.counters["largest_message_mb"] = double(largest) / (1024.0 * 1024.0);
        state.counters["messages"] = double(messages.size());
        state.counters["worlds_equal"] = equal ? 1.0 : 0.0;
        player.quit();
        host.shutdown();
    }
}

void BM_JoinWorld30kUdp(benchmark::State& state) {
    joinWorld30k(state, HarnessTransport::Udp);
}
void BM_JoinWorld30kSteam(benchmark::State& state) {
    joinWorld30k(state, HarnessTransport::Steam);
}

BENCHMARK(BM_JoinWorld30kUdp)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JoinWorld30kSteam)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif

} // namespace
