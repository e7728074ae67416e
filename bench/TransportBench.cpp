// Messages and bytes per second through the UDP transport on loopback, beside ENet used
// directly with no layer of ours (the floor). Each iteration sends a batch of messages from a
// client to the server and waits until they have arrived; unreliable batches count only what
// arrived (the wait ends once nothing more comes for a while). The counters firstUs and lastUs
// are the mean times from a batch's first send until its first and its last message was
// received: their difference is the time spent on the batch's messages themselves, firstUs
// also holds the hand-overs between threads that the batch waits for.

#include "net/EGameMessage.h"
#include "net/RakNetNetworkClient.h"
#include "net/RakNetNetworkServer.h"
#include "platform/peer/EnetLibrary.h"
#include "platform/peer/RakPeer.h"

#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Messages sent before each wait: with the 1200-byte argument one batch carries 256 * 1200 =
// 307,200 bytes of payload.
constexpr int kBatch = 256;
// Longest gap without an arrival before an unreliable batch is given up. The gap counts in the
// iteration's time, but not in lastUs, which stops at the last arrival.
constexpr auto kQuiet = std::chrono::milliseconds(50);

// Sums of the times from each batch's start until its first and its last arrival.
struct BatchTimes {
    // Both spans run from the same start, so the difference of the two means is the spread of the
    // arrivals: a first arrival after 80 us and a last one after 300 us add 80 and 300, a spread
    // of 220.
    void add(Clock::time_point start, Clock::time_point first, Clock::time_point last) {
        firstUs += std::chrono::duration<double, std::micro>(first - start).count();
        lastUs += std::chrono::duration<double, std::micro>(last - start).count();
        ++batches;
    }
    // Means over the batches passed to add(); without one the counters are 0 instead of a division
    // by zero.
    void report(benchmark::State& state) const {
        state.counters["firstUs"] = batches == 0 ? 0.0 : firstUs / double(batches);
        state.counters["lastUs"] = batches == 0 ? 0.0 : lastUs / double(batches);
    }
    double firstUs = 0;
    double lastUs = 0;
    int64_t batches = 0;
};

// Counts messages instead of acting on them. The counters are plain integers that the benchmark
// reads without a lock, so handlePacket has to run on the thread that calls receive().
class CountingServer : public RakNetNetworkServer {
public:
    void handlePacket(uint64_t /*peerId*/, const uint8_t* /*data*/, size_t size) override {
        ++messages;
        bytes += size;
    }
    int64_t messages = 0;
    int64_t bytes = 0;
};

// A server and a client in one process, joined over loopback. The constructor also returns when
// its ten seconds run out, so the user must check that getServerId() is not 0.
struct TransportPair {
    TransportPair() {
        server.init();
        // Port "0" leaves the choice of a free port to the system; the client then asks the server
        // for the one it got.
        server.listen(4, "0");
        client.init(false);
        client.connect("127.0.0.1", std::to_string(server.getPort()));
        const auto end = Clock::now() + std::chrono::seconds(10);
        // Both ends have to be polled for the connection to come about; a server id other than 0
        // ends the wait.
        while (client.getServerId() == 0 && Clock::now() < end) {
            server.receive();
            client.receive(false);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Takes in what is left of the connecting before the counters are cleared. A message
        // counted here would let the first batch's wait end one arrival early.
        server.receive();
        server.messages = 0;
        server.bytes = 0;
    }
    ~TransportPair() {
        client.shutdown();
        server.shutdown();
    }
    CountingServer server;
    RakNetNetworkClient client;
};

// Sends a batch, then polls the server on the same thread until it has caught up. Both sent and
// the server's counter are running totals over the whole run, not counts per batch.
void transport(benchmark::State& state, bool reliable) {
    const auto size = uint32_t(state.range(0));
    TransportPair pair;
    if (pair.client.getServerId() == 0) {
        state.SkipWithError("the client did not connect");
        return;
    }
    std::vector<uint8_t> message(size, 0x5A);
    // The first byte holds the message type, so size must be at least 1.
    message[0] = MSG_CHAT;
    auto& send = *pair.client.getSendInterface();
    const uint64_t serverId = pair.client.getServerId();
    int64_t sent = 0;
    BatchTimes times;
    double sendUs = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            const bool ok = reliable ? send.send(serverId, message.data(), size, 0)
                                     : send.sendUnreliable(serverId, message.data(), size, 0, true);
            // A refused send is not waited for: with 250 of 256 accepted, the target rises by 250.
            sent += ok ? 1 : 0;
        }
        sendUs += std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        auto lastArrival = Clock::now();
        auto firstArrival = Clock::time_point{};
        int64_t seen = pair.server.messages;
        // A reliable batch waits for each accepted message without a time limit. An unreliable one
        // that loses 6 of 256 ends 50 ms after the 250th arrival.
        while (pair.server.messages < sent && (reliable || Clock::now() - lastArrival < kQuiet)) {
            pair.server.receive();
            // One receive() may deliver several messages, which then share one time stamp.
            if (pair.server.messages != seen) {
                seen = pair.server.messages;
                lastArrival = Clock::now();
                if (firstArrival == Clock::time_point{}) {
                    firstArrival = lastArrival;
                }
            } else {
                std::this_thread::yield();
            }
        }
        // A batch of which nothing arrived has no first arrival and stays out of the means.
        if (firstArrival != Clock::time_point{}) {
            times.add(start, firstArrival, lastArrival);
        }
        sent = pair.server.messages; // losses do not carry over into the next batch
    }
    times.report(state);
    state.counters["sendUs"] = state.iterations() == 0 ? 0.0 : sendUs / double(state.iterations());
    // Rates are taken from what the server received, not from what was sent.
    state.SetItemsProcessed(pair.server.messages);
    state.SetBytesProcessed(pair.server.bytes);
    state.counters["refused"] = double(pair.client.getPeer()->getStatistics().refusedSends);
}

// ENet alone: two hosts serviced from this thread.
void enetFloor(benchmark::State& state, bool reliable) {
    const auto size = size_t(state.range(0));
    // Constructed before the first ENet call and destroyed after both hosts are gone.
    EnetLibrary library;
    ENetAddress address{};
    enet_address_set_host_ip(&address, "127.0.0.1");
    address.port = 0;
    ENetHost* serverHost = enet_host_create(&address, 4, 5, 0, 0);
    ENetHost* clientHost = enet_host_create(nullptr, 1, 5, 0, 0);
    // The server was bound to port 0; ENet stores the port really assigned in the host's address.
    address.port = serverHost->address.port;
    ENetPeer* peer = enet_host_connect(clientHost, &address, 5, 0);
    int64_t messages = 0;
    int64_t bytes = 0;
    bool up = false;
    auto serviceBoth = [&] {
        ENetEvent event;
        // A timeout of 0 never blocks, and the loop runs until no event is left. Servicing the
        // client first also puts its queued packets on the wire before the server looks for them.
        // A received packet belongs to the caller, who must destroy it.
        while (enet_host_service(clientHost, &event, 0) > 0) {
            if (event.type == ENET_EVENT_TYPE_CONNECT) {
                up = true;
            } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                enet_packet_destroy(event.packet);
            }
        }
        while (enet_host_service(serverHost, &event, 0) > 0) {
            if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                ++messages;
                bytes += int64_t(event.packet->dataLength);
                enet_packet_destroy(event.packet);
            }
        }
    };
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (!up && Clock::now() < end) {
        serviceBoth();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::vector<uint8_t> message(size, 0x5A);
    int64_t sent = 0;
    BatchTimes times;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            // The packet copies the message, so one buffer serves all sends. The unreliable flag
            // matters above the MTU, where ENet would otherwise send the fragments reliably.
            ENetPacket* packet = enet_packet_create(message.data(), size,
                                                    reliable ? ENET_PACKET_FLAG_RELIABLE
                                                             : ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT);
            // On success ENet owns the packet; on failure it still belongs to the caller.
            if (enet_peer_send(peer, 0, packet) == 0) {
                ++sent;
            } else {
                enet_packet_destroy(packet);
            }
        }
        auto lastArrival = Clock::now();
        auto firstArrival = Clock::time_point{};
        int64_t seen = messages;
        while (messages < sent && (reliable || Clock::now() - lastArrival < kQuiet)) {
            serviceBoth();
            if (messages != seen) {
                seen = messages;
                lastArrival = Clock::now();
                if (firstArrival == Clock::time_point{}) {
                    firstArrival = lastArrival;
                }
            }
        }
        if (firstArrival != Clock::time_point{}) {
            times.add(start, firstArrival, lastArrival);
        }
        // After 250 of 256 arrivals the next target is 250 + 256 = 506, not 512, which could not
        // be reached.
        sent = messages;
    }
    times.report(state);
    state.SetItemsProcessed(messages);
    state.SetBytesProcessed(bytes);
    enet_peer_disconnect_now(peer, 0);
    enet_host_destroy(clientHost);
    enet_host_destroy(serverHost);
}

void BM_RakNetReliable(benchmark::State& state) {
    transport(state, true);
}
void BM_RakNetUnreliable(benchmark::State& state) {
    transport(state, false);
}
void BM_EnetFloorReliable(benchmark::State& state) {
    enetFloor(state, true);
}
void BM_EnetFloorUnreliable(benchmark::State& state) {
    enetFloor(state, false);
}

// Wall-clock time is used because CPU time of this thread would leave out waiting and work done on
// other threads.
BENCHMARK(BM_RakNetReliable)->Arg(64)->Arg(1200)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_RakNetUnreliable)->Arg(64)->Arg(1200)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_EnetFloorReliable)->Arg(64)->Arg(1200)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_EnetFloorUnreliable)->Arg(64)->Arg(1200)->UseRealTime()->MinTime(1.0);

} // namespace
