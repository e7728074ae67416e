// Messages and bytes per second through the Steam transport: within one process (the direct
// hand-over of the stand-in) and between two processes (ENet on loopback). Each iteration sends
// a batch of messages from a client to the server and waits until they have arrived;
// unreliable batches count only what arrived (the wait ends once nothing more comes for a
// while). Between processes the client lives in a child process that sends one batch each
// time the server asks for it.

#include "net/EGameMessage.h"
#include "net/SteamNetworkClient.h"
#include "net/SteamNetworkServer.h"
#include "platform/steam/SteamApi.h"
#include "platform/steam/SteamStandIn.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Both sides use this constant: the sender's loop counts to it and the server's target grows by
// it, so they must agree or a reliable wait runs to its deadline.
constexpr int kSteamBatch = 256;
// Silence that ends an unreliable batch. It falls inside the timed loop, so an iteration that
// loses even one message is at least this much longer.
constexpr auto kSteamQuiet = std::chrono::milliseconds(50);
constexpr uint64_t kBenchHostId = 76561198000000301ull;
constexpr uint64_t kBenchGuestId = 76561198000000302ull;

// A private rendezvous folder and fixed ids, set once before any stand-in starts.
void prepareEnvironment() {
    // All four benchmarks come through here, and the library may run each one several times; only
    // the first call acts.
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    // Named after the benchmark process. A forked child inherits the variable set below, so both
    // processes meet in the same folder.
    const std::filesystem::path runtime =
        std::filesystem::temp_directory_path() / ("brasswick-steam-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("BRASSWICK_STEAM_ID", std::to_string(kBenchHostId).c_str(), 1);
    ::unsetenv("BRASSWICK_STEAM_NETWORKING");
}

class CountingSteamServer : public SteamNetworkServer {
public:
    // Does not call the base class, so the payload is counted and never interpreted.
    void handlePacket(uint64_t /*peerId*/, const uint8_t* /*data*/, size_t size) override {
        ++messages;
        bytes += int64_t(size);
    }
    // Running totals over the iterations, zeroed once the connection stands, so handshake traffic
    // stays out of the rates.
    int64_t messages = 0;
    int64_t bytes = 0;
};

// The target is an absolute count: with 512 messages already seen, the next batch waits for 768. A
// reliable batch ends at the target or after 10 seconds, an unreliable one also after the quiet
// time.
void waitForBatch(CountingSteamServer& server, bool reliable, int64_t target) {
    auto lastProgress = Clock::now();
    int64_t seen = server.messages;
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (server.messages < target && Clock::now() < end) {
        SteamAPI_RunCallbacks();
        server.receive();
        if (server.messages != seen) {
            seen = server.messages;
            lastProgress = Clock::now();
        } else if (!reliable && Clock::now() - lastProgress > kSteamQuiet) {
            break;
        } else {
            // Yields rather than sleeps because this wait is being timed; a fixed sleep would show
            // up in the result.
            std::this_thread::yield();
        }
    }
}

// Tests the predicate before pumping, and returns false after 10 seconds. The client is null when
// it lives in another process and pumps itself.
template <class Predicate>
bool pumpUntil(CountingSteamServer& server, SteamNetworkClient* client, Predicate predicate) {
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (!predicate()) {
        if (Clock::now() > end) {
            return false;
        }
        SteamAPI_RunCallbacks();
        server.receive();
        if (client != nullptr) {
            client->receive(false);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

void runInProcess(benchmark::State& state, bool reliable) {
    prepareEnvironment();
    // The block below closes before SteamAPI_Shutdown, so client, server and guest user are
    // destroyed while the API is still up.
    SteamAPI_Init();
    {
        // The process's own user is the host, so the client needs a second local user to have an
        // id of its own.
        auto guestUser = SteamStandIn::createLocalUser(SteamLocalUser{kBenchGuestId, "Guest", true});
        CountingSteamServer server;
        server.init();
        server.listen(4, "25590");
        SteamNetworkClient client(guestUser->userContext());
        client.init(false);
        client.connect(kBenchHostId);
        if (!pumpUntil(server, &client, [&] { return client.getServerId() != 0; })) {
            // No return is needed: after SkipWithError the timed loop runs zero times and control
            // falls through to the shutdowns.
            state.SkipWithError("the client did not connect");
        }
        server.messages = 0;
        server.bytes = 0;
        std::vector<uint8_t> message(std::size_t(state.range(0)), 0x5A);
        // The first byte is the message type and the rest is filler, so the size argument must be
        // at least 1.
        message[0] = MSG_CHAT;
        NetworkSendInterface& send = *client.getSendInterface();
        for (auto _ : state) {
            const int64_t target = server.messages + kSteamBatch;
            for (int i = 0; i < kSteamBatch; ++i) {
                reliable
                    ? send.send(kBenchHostId, message.data(), uint32_t(message.size()), ClientGameChannel)
                    : send.sendUnreliable(kBenchHostId, message.data(), uint32_t(message.size()),
                                          ClientGameChannel, false);
            }
            // Waiting inside the loop makes the time cover delivery, not just the hand-over to the
            // transport.
            waitForBatch(server, reliable, target);
        }
        state.SetItemsProcessed(server.messages);
        state.SetBytesProcessed(server.bytes);
        client.shutdown();
        server.shutdown();
    }
    SteamAPI_Shutdown();
}

// The child's client: connects, then sends one batch of the asked kind and size each time the
// server's control message asks; ends when the server goes.
[[noreturn]] void runBatchSender() {
    ::setenv("BRASSWICK_STEAM_ID", std::to_string(kBenchGuestId).c_str(), 1);
    // The guest id must be in the environment before this call, since the value inherited from the
    // parent is the host's.
    SteamAPI_Init();
    {
        struct Sender : SteamNetworkClient {
            void handlePacket(const uint8_t* data, size_t size) override {
                // An ask is four bytes: type, reliable flag, size low, size high. For 1200 the
                // last two are 176 and 4, and 176 + 4 * 256 = 1200. It is only queued here; the
                // main loop sends the batch once receive has returned.
                if (size == 4 && data[0] == MSG_CHAT_LINE) {
                    pending.push_back({data[1] != 0, size_t(data[2]) | size_t(data[3]) << 8});
                }
                NetworkClient::handlePacket(data, size);
            }
            std::vector<std::pair<bool, size_t>> pending;
        } client;
        client.init(false);
        // Tells "not connected yet" from "the server has gone", as the client may be disconnected
        // in both cases.
        bool everConnected = false;
        // Bounds the child's life, because the parent blocks in waitpid until it exits.
        const auto end = Clock::now() + std::chrono::minutes(5);
        while (Clock::now() < end) {
            // The child may be ready before the parent listens, so it tries again until the first
            // connection, but not while an attempt is under way.
            if (!everConnected && client.getServerId() == 0 &&
                client.getState() != NetworkClient::Connecting) {
                client.connect(kBenchHostId);
            }
            everConnected = everConnected || client.getServerId() != 0;
            SteamAPI_RunCallbacks();
            client.receive(false);
            if (everConnected && client.getState() == NetworkClient::Disconnected) {
                break; // the server has gone
            }
            for (const auto& [reliable, size] : client.pending) {
                std::vector<uint8_t> message(size, 0x5A);
                message[0] = MSG_CHAT;
                NetworkSendInterface& send = *client.getSendInterface();
                for (int i = 0; i < kSteamBatch; ++i) {
                    reliable ? send.send(kBenchHostId, message.data(), uint32_t(size), ClientGameChannel)
                             : send.sendUnreliable(kBenchHostId, message.data(), uint32_t(size),
                                                   ClientGameChannel, false);
                }
            }
            client.pending.clear();
            // This pause is part of the measured round trip, as an ask is noticed only after it.
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        client.shutdown();
    }
    // The _exit below skips the exit handlers and static destructors copied from the parent, and
    // does not flush its inherited output buffers a second time.
    SteamAPI_Shutdown();
    ::_exit(0);
}

void runLoopback(benchmark::State& state, bool reliable) {
    prepareEnvironment();
    // Forks before SteamAPI_Init so that each process brings up its own API under its own id. The
    // child never returns from runBatchSender.
    const pid_t child = ::fork();
    if (child == 0) {
        runBatchSender();
    }
    SteamAPI_Init();
    {
        CountingSteamServer server;
        server.init();
        server.listen(4, "25590");
        if (!pumpUntil(server, nullptr, [&] { return server.getClientCount() == 1; })) {
            state.SkipWithError("the child did not connect");
        }
        const uint16_t size = uint16_t(state.range(0));
        const uint8_t ask[4] = {MSG_CHAT_LINE, uint8_t(reliable ? 1 : 0), uint8_t(size), uint8_t(size >> 8)};
        server.receive();
        server.messages = 0;
        server.bytes = 0;
        for (auto _ : state) {
            const int64_t target = server.messages + kSteamBatch;
            // The ask is timed too, so an iteration covers the request, the child's reaction and
            // the whole batch.
            server.getSendInterface()->send(kBenchGuestId, ask, 4, ServerControlChannel);
            waitForBatch(server, reliable, target);
        }
        state.SetItemsProcessed(server.messages);
        state.SetBytesProcessed(server.bytes);
        // Must come before waitpid: the child leaves its loop when it sees the disconnection.
        server.shutdown();
    }
    SteamAPI_Shutdown();
    int status = 0;
    ::waitpid(child, &status, 0);
}

void BM_SteamInProcessReliable(benchmark::State& state) {
    runInProcess(state, true);
}
void BM_SteamInProcessUnreliable(benchmark::State& state) {
    runInProcess(state, false);
}
void BM_SteamLoopbackReliable(benchmark::State& state) {
    runLoopback(state, true);
}
void BM_SteamLoopbackUnreliable(benchmark::State& state) {
    runLoopback(state, false);
}

} // namespace

// Real time, because waiting, and in the loopback runs the child's work, would not show in this
// process's CPU time.
BENCHMARK(BM_SteamInProcessReliable)->Arg(64)->Arg(1200)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_SteamInProcessUnreliable)->Arg(64)->Arg(1200)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_SteamLoopbackReliable)->Arg(64)->Arg(1200)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_SteamLoopbackUnreliable)->Arg(64)->Arg(1200)->UseRealTime()->MinTime(1.0);
