// What replication costs a host: a hosted world (ListenServer with its object registry and
// transport server, the host's own client) and remote players in processes of their own, over
// the UDP peer or the Steam stand-in on 127.0.0.1 (the multiplayer harness of the tests). The
// host owns moving dynamic bodies of three blocks each; every case runs a fixed number of host
// frames of 0.025 s game time, as fast as the host manages them, while each remote player
// receives and applies what arrives through its own client code, in its own process.
//
// Motion: nothing steps physics in these cases. Each frame does to every body what the physics
// step does to a moving body in the game (its pose turns and drifts by the frame's dt); the
// registry's finishing pass then takes the pose and steps the send timer. Two loads:
//   BM_Replication<transport>: each body's continuous state (65 bytes) every
//     DynamicBody::StateInterval (0.5 s), the timers spread over the interval as in a world
//     whose bodies were built at different times, so that every frame carries 1/20 of them.
//     The host's world has physics as the game's has, unstepped: the bodies' simulated bodies
//     are built once and moved by the motion, and a state carries the simulated pose;
//   BM_Replication<transport>EveryFrame: every body's state in every frame, in a world
//     without physics (see Load). Without a simulated body a state carries a rest pose; its
//     size, and so the traffic, is that of a moving one.
// The remote players run their frames every few milliseconds of real time: the traffic they
// cause themselves (their characters' input and the host's answers to it)
// follows real time, not the host's game time, and is counted in the totals only.
//
// Figures per case (clients, bodies), beside the host's whole frame time:
//   update_us, sync_us:  host time per frame in ListenServer::update (object blocks and the
//                        other per-frame sends) and in ListenServer::synchronize (the states)
//   sent_B/client/s:     bytes the host's send interface took, per remote player, per second
//                        of game time (all messages)
//   recv_B/client/s:     bytes each remote player's client received, mean over the players
//   repl_B/client/s:     of those, the object block and state messages (153, 154)
//   delivered:           state messages the players received / state messages sent to each
//                        (unreliable: the transport may drop some)
//   states/frame:        body states per frame per player
//   refused, expired:    UDP only: sends the peer refused (queue full) and unreliable messages
//                        it dropped after waiting too long, over the measured frames
//   build_update_us:     host time in ListenServer::update over the frames that sent the new
//                        bodies (their create and update blocks) until every player had them
//   build_B/client:      bytes of those object block messages per player
//
// BM_Walking<transport>: walking characters beside moving bodies on a host with physics; see
// walking() for its figures.

#include "HostSession.h"
#include "RemoteClientProcess.h"

#include "net/EGameMessage.h"
#include "net/NetObjManager.h"
#include "net/NetworkClient.h"
#include "net/NetworkSendInterface.h"
#include "net/NetworkServer.h"
#include "net/RakNetNetworkServer.h"
#include "net/ReplicationTestSupport.h"
#include "objects/model/DynamicBody.h"
#include "objects/model/GOMBase.h"
#include "objects/model/NetObj.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "platform/peer/PeerTypes.h"
#include "platform/peer/RakPeer.h"

#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr float FrameSeconds = DynamicBody::StepTime;
constexpr int MeasuredFrames = 400; // 10 s of game time
constexpr int WalkingFrames = 240;  // 6 s of game time, in real time
constexpr auto SetupLimit = std::chrono::seconds(60);
constexpr auto DrainLimit = std::chrono::seconds(2);

// How often the moving bodies' states are due.
enum class Load {
    // The game's steady state for moving bodies: each state every DynamicBody::StateInterval,
    // the bodies spread over the interval (built at different times), 1/20 of them per frame.
    // The host's world has physics, as the game's host has: each body's simulated body is built
    // once, and the motion moves the simulated bodies in place of the physics step (which the
    // game runs on its physics task); the registry's passes then do what they do in the game.
    Interval,
    // Every body's state in every frame: what a world without physics does, since its
    // registry pass sees a body without a simulated body as changed, builds its physics again
    // (and drops it) and restarts its send timer at one step before due, each frame.
    EveryFrame,
};

// The host's moving bodies and what their motion made due.
class MovingBodies {
public:
    // `count` dynamic bodies of three blocks each, in rows on the host.
    MovingBodies(GOMBase& registry, int count, Load load) : registry(registry), load(load) {
        for (int i = 0; i < count; ++i) {
            const float x = float(i % 32) * 4.0f;
            const float y = float(i / 32) * 4.0f;
            std::shared_ptr<RigidBody> body = registry.createDynamicBody(repltest::at(x, y, 2.0f));
            repltest::addBlock(registry, body, {0, 0, 0}, {2, 1, 1});
            repltest::addBlock(registry, body, {0, 1, 0});
            repltest::addBlock(registry, body, {0, 0, 1}, {1, 2, 1});
            bodies.push_back(body);
        }
    }

    size_t partCount() const {
        size_t parts = 0;
        for (const auto& body : bodies) {
            parts += body->getChildShapeCount();
        }
        return parts;
    }

    // Under Load::Interval, spreads the send timers over the state interval: body i is due in
    // (i mod 20) frames. The registry leaves a timer alone from then on (no body changes), and
    // a state that went out clears it.
    void spreadTimers() {
        if (load != Load::Interval) {
            return;
        }
        const int framesPerInterval = int(std::lround(DynamicBody::StateInterval / FrameSeconds));
        for (size_t i = 0; i < bodies.size(); ++i) {
            bodies[i]->resetSendTimer(float(int(i) % framesPerInterval) * FrameSeconds);
        }
    }

    // One physics step's worth: every body turns and drifts a little. Under Load::Interval its
    // simulated body moves, and the registry's finishing pass takes the pose and steps the send
    // timer as after a physics step. Under Load::EveryFrame (no physics) the body's own pose
    // moves and its send timer steps here, as that pass does for a simulated body.
    void step(float dt) {
        NetObjManager* manager = NetObjManager::getInstance();
        if (manager == nullptr) {
            return;
        }
        time += dt;
        const btVector3 velocity(std::cos(time), std::sin(time), 0.0f);
        for (size_t i = 0; i < bodies.size(); ++i) {
            const std::shared_ptr<RigidBody>& body = bodies[i];
            const btQuaternion rotation(btVector3(0.0f, 0.0f, 1.0f), time + float(i));
            if (load == Load::Interval) {
                BodyPhysicsProxy* proxy = registry.findBodyPhysics(body->getId());
                if (btRigidBody* simulated = proxy ? proxy->getRigidBody() : nullptr) {
                    btTransform pose = simulated->getWorldTransform();
                    pose.setRotation(rotation);
                    pose.setOrigin(pose.getOrigin() + velocity * dt);
                    simulated->setWorldTransform(pose);
                    simulated->setLinearVelocity(velocity);
                }
                continue;
            }
            btTransform pose = body->getTransform();
            pose.setRotation(rotation);
            pose.setOrigin(pose.getOrigin() + velocity * dt);
            body->setTransform(pose);
            manager->updateNetObj(body, dt);
        }
    }

    // After the registry's finishing pass: the bodies whose states are due this frame.
    void countDue() {
        const NetObjManager* manager = NetObjManager::getInstance();
        if (manager == nullptr) {
            return;
        }
        size_t due = 0;
        for (const auto& object : manager->getUpdateList()) {
            due += object && object->getKind() == NetObjKindBody ? 1 : 0;
        }
        statesDue += due;
        framesWithStates += due > 0 ? 1 : 0;
    }

    uint64_t statesDue = 0;
    uint64_t framesWithStates = 0;

private:
    GOMBase& registry;
    Load load;
    std::vector<std::shared_ptr<RigidBody>> bodies;
    float time = 0.0f;
};

struct PlayerFigures {
    uint64_t bytes = 0;
    uint64_t replicationBytes = 0;
    uint64_t stateMessages = 0;
};

PlayerFigures playerFigures(RemoteClientProcess& player) {
    return {player.receivedBytes(),
            player.receivedBytes(MSG_OBJECT_BLOCKS) + player.receivedBytes(MSG_OBJECT_STATES),
            player.receivedCount(MSG_OBJECT_STATES)};
}

void replication(benchmark::State& state, HarnessTransport transport, Load load) {
    const int clientCount = int(state.range(0));
    const int bodyCount = int(state.range(1));

    HostOptions options;
    options.transport = transport;
    // A physics world that nothing steps: the motion stands in for the step.
    options.physics = load == Load::Interval;
    options.stepPhysics = false;
    HostSession host(options);
    if (!host.start() ||
        !host.runUntil([&] { return host.client().getState() == NetworkClient::Joined; }, SetupLimit)) {
        state.SkipWithError("the host did not start");
        return;
    }

    // The remote players join before the world is built: the bodies reach them as the object
    // blocks of one frame.
    std::vector<std::unique_ptr<RemoteClientProcess>> players;
    for (int i = 0; i < clientCount; ++i) {
        players.push_back(std::make_unique<RemoteClientProcess>(
            host.remoteOptions("Player" + std::to_string(i + 1), i + 1)));
    }
    std::vector<bool> joined(players.size(), false);
    const bool allJoined = host.runUntil(
        [&] {
            for (size_t i = 0; i < players.size(); ++i) {
                joined[i] = joined[i] || players[i]->state() == NetworkClient::Joined;
            }
            return std::all_of(joined.begin(), joined.end(), [](bool value) { return value; });
        },
        SetupLimit);
    if (!allJoined) {
        state.SkipWithError("not every player joined");
        return;
    }

    std::vector<uint64_t> blockMessages;
    std::vector<uint64_t> blockBytes;
    for (const auto& player : players) {
        blockMessages.push_back(player->receivedCount(MSG_OBJECT_BLOCKS));
        blockBytes.push_back(player->receivedBytes(MSG_OBJECT_BLOCKS));
    }
    host.resetPhaseTimes();
    MovingBodies moving(host.registry(), bodyCount, load);
    const bool built = host.runUntil(
        [&] {
            for (size_t i = 0; i < players.size(); ++i) {
                if (players[i]->receivedCount(MSG_OBJECT_BLOCKS) <= blockMessages[i]) {
                    return false;
                }
            }
            return true;
        },
        SetupLimit);
    if (!built) {
        state.SkipWithError("the bodies did not reach every player");
        return;
    }
    // The round that sent the new bodies (and the few frames until every player had them).
    const std::chrono::nanoseconds buildUpdate = host.getPhaseTimes().update;
    double buildBytes = 0.0;
    for (size_t i = 0; i < players.size(); ++i) {
        buildBytes += double(players[i]->receivedBytes(MSG_OBJECT_BLOCKS) - blockBytes[i]);
    }
    moving.spreadTimers();
    host.setMotion([&](float dt) { moving.step(dt); });
    host.setFinished([&] { moving.countDue(); });
    for (int i = 0; i < 20; ++i) {
        host.frame(FrameSeconds);
    }

    std::vector<PlayerFigures> before;
    for (const auto& player : players) {
        before.push_back(playerFigures(*player));
    }
    NetworkSendInterface& send = *host.getListenServer().getNetworkServer()->getSendInterface();
    const uint64_t sentBefore = send.getBytesSent();
    const auto* udpServer =
        dynamic_cast<const RakNetNetworkServer*>(host.getListenServer().getNetworkServer().get());
    const auto peerStatistics = [&] {
        return udpServer ? udpServer->getPeer()->getStatistics() : PeerStatistics();
    };
    const PeerStatistics peerBefore = peerStatistics();
    moving.statesDue = 0;
    moving.framesWithStates = 0;
    host.resetPhaseTimes();

    for (auto _ : state) {
        host.frame(FrameSeconds);
    }

    const uint64_t sent = send.getBytesSent() - sentBefore;
    const PeerStatistics peerAfter = peerStatistics();
    const HostSession::PhaseTimes phases = host.getPhaseTimes();
    const uint64_t expectedStateMessages = moving.framesWithStates;

    // No more frames: the transports deliver what was sent while the players keep receiving.
    // An unreliable message lost on the way is not waited for beyond the limit.
    host.setMotion(nullptr);
    host.setFinished(nullptr);
    std::vector<PlayerFigures> after(players.size());
    const auto drainEnd = std::chrono::steady_clock::now() + DrainLimit;
    for (;;) {
        bool all = true;
        for (size_t i = 0; i < players.size(); ++i) {
            after[i] = playerFigures(*players[i]);
            all = all && after[i].stateMessages - before[i].stateMessages >= expectedStateMessages;
        }
        if (all || std::chrono::steady_clock::now() > drainEnd) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    double receivedBytes = 0.0;
    double replicationBytes = 0.0;
    double receivedStates = 0.0;
    for (size_t i = 0; i < players.size(); ++i) {
        receivedBytes += double(after[i].bytes - before[i].bytes);
        replicationBytes += double(after[i].replicationBytes - before[i].replicationBytes);
        receivedStates += double(after[i].stateMessages - before[i].stateMessages);
    }
    const double frames = double(std::max<uint64_t>(phases.frames, 1));
    const double gameSeconds = frames * FrameSeconds;
    const double perPlayer = 1.0 / double(clientCount);
    state.counters["update_us"] = double(phases.update.count()) / 1e3 / frames;
    state.counters["sync_us"] = double(phases.synchronize.count()) / 1e3 / frames;
    state.counters["sent_B/client/s"] = double(sent) * perPlayer / gameSeconds;
    state.counters["recv_B/client/s"] = receivedBytes * perPlayer / gameSeconds;
    state.counters["repl_B/client/s"] = replicationBytes * perPlayer / gameSeconds;
    state.counters["delivered"] =
        expectedStateMessages == 0 ? 0.0 : receivedStates * perPlayer / double(expectedStateMessages);
    state.counters["states/frame"] = double(moving.statesDue) / frames;
    state.counters["refused"] = double(peerAfter.refusedSends - peerBefore.refusedSends);
    state.counters["expired"] = double(peerAfter.expiredUnreliable - peerBefore.expiredUnreliable);
    state.counters["build_update_us"] = double(buildUpdate.count()) / 1e3;
    state.counters["build_B/client"] = buildBytes * perPlayer;
    state.counters["parts"] = double(moving.partCount());
}

// ---- walking characters beside moving bodies ------------------------------------------------

// Dynamic bodies of one cube each, sliding along the ground of a host with physics: before every
// step each is given its sliding velocity again (friction would stop it), so it keeps moving and
// its states go out as a moving body's do.
class SlidingBodies {
public:
    SlidingBodies(GOMBase& registry, int count) : registry(registry) {
        for (int i = 0; i < count; ++i) {
            std::shared_ptr<RigidBody> body =
                registry.createDynamicBody(repltest::at(-48.0f + 6.0f * float(i), -56.0f, 0.6f));
            repltest::addBlock(registry, body, {0, 0, 0}, {4, 4, 4});
            bodies.push_back(body);
        }
    }

    void push() {
        for (const auto& body : bodies) {
            const std::shared_ptr<BodyPhysicsProxy> proxy = registry.getBodyPhysics(body->getId());
            if (btRigidBody* simulated = proxy ? proxy->getRigidBody() : nullptr) {
                simulated->activate(true);
                simulated->setLinearVelocity(
                    btVector3(0.0f, SlidingSpeed, simulated->getLinearVelocity().z()));
            }
        }
    }

    size_t size() const { return bodies.size(); }

private:
    static constexpr float SlidingSpeed = 3.0f;
    GOMBase& registry;
    std::vector<std::shared_ptr<RigidBody>> bodies;
};

struct WalkerFigures {
    uint64_t inputBytes = 0;
    uint64_t viewBytes = 0;
    uint64_t frames = 0;
    RemoteClientProcess::KindBytes kinds;
};

bool walkerFigures(RemoteClientProcess& player, WalkerFigures& out) {
    std::optional<RemoteClientProcess::KindBytes> kinds = player.kindBytes();
    if (!kinds || kinds->blocks.size() != size_t(NetObjKindCount)) {
        return false;
    }
    out.inputBytes = player.sentBytes(MSG_CHARACTER_INPUT);
    out.viewBytes = player.sentBytes(MSG_VIEW_ANGLES);
    out.frames = player.frameCount();
    out.kinds = std::move(*kinds);
    return true;
}

// Every player (the host's own and `players` remote ones) holds Forward, each looking its own
// way, on a host with physics and flat ground, while `bodies` dynamic bodies slide along the
// ground; with `keys_every` above 0 the remote players change keys every that many frames
// (Forward, then Forward and Right, and back). The host runs in real time. Figures, per second
// of game time:
//   up_155_B/s, up_156_B/s:     per walking character: the bytes its remote player sent of its
//                               input (155), per second of the host's game time (the key changes
//                               follow the host's frames), and of its view angles (156), per
//                               second of that player's own game time (its frames of 0.02 s; a
//                               remote player of the harness runs its frames faster than real
//                               time)
//   char_update_B/s,            per walking character, per receiving player: the bytes of its
//   char_state_B/s:             object blocks (153: update data) and of its state blocks
//                               (154), headers included
//   body_update_B/s,            the same per moving body
//   body_state_B/s:
void walking(benchmark::State& state, HarnessTransport transport) {
    const int playerCount = int(state.range(0));
    const int bodyCount = int(state.range(1));
    const int keyChangeFrames = int(state.range(2));

    HostOptions options;
    options.transport = transport;
    options.physics = true;
    HostSession host(options);
    if (!host.start() ||
        !host.runUntil([&] { return host.client().getState() == NetworkClient::Joined; }, SetupLimit)) {
        state.SkipWithError("the host did not start");
        return;
    }
    std::vector<std::unique_ptr<RemoteClientProcess>> players;
    for (int i = 0; i < playerCount; ++i) {
        players.push_back(std::make_unique<RemoteClientProcess>(
            host.remoteOptions("Walker" + std::to_string(i + 1), i + 1)));
        RemoteClientProcess& player = *players.back();
        if (!host.runUntil([&] { return player.state() == NetworkClient::Joined; }, SetupLimit)) {
            state.SkipWithError("not every player joined");
            return;
        }
    }
    // Each character walks its own way from the spawn point: the characters fan out.
    const float turn = 6.2831855f / float(playerCount + 1);
    host.game().setViewAngles(ViewAngles{0.0f, 0.0f});
    bool walking = host.game().holdMove(Vec3f(0.0f, 1.0f, 0.0f));
    for (int i = 0; i < playerCount; ++i) {
        walking = players[size_t(i)]->look(turn * float(i + 1), 0.0f) &&
                  players[size_t(i)]->holdMove(Vec3f(0.0f, 1.0f, 0.0f)) && walking;
    }
    if (!walking) {
        state.SkipWithError("a player could not walk");
        return;
    }
    SlidingBodies sliding(host.registry(), bodyCount);
    host.setMotion([&](float) { sliding.push(); });
    for (int i = 0; i < 40; ++i) {
        host.frame(FrameSeconds);
    }

    std::vector<WalkerFigures> before(players.size());
    for (size_t i = 0; i < players.size(); ++i) {
        if (!walkerFigures(*players[i], before[i])) {
            state.SkipWithError("a player has no replication");
            return;
        }
    }
    // The host runs its frames in real time, as the game does, so that what the players send
    // in their own time and what they apply once a frame compare with the host's game time.
    const auto frameTime = std::chrono::microseconds(int64_t(FrameSeconds * 1e6f));
    auto nextFrame = std::chrono::steady_clock::now();
    int frame = 0;
    bool diagonal = false;
    host.resetPhaseTimes();
    for (auto _ : state) {
        if (keyChangeFrames > 0 && ++frame % keyChangeFrames == 0) {
            // The remote walkers change keys: Forward alone, then Forward and Right.
            diagonal = !diagonal;
            const Vec3f keys = diagonal ? Vec3f(0.70710677f, 0.70710677f, 0.0f) : Vec3f(0.0f, 1.0f, 0.0f);
            for (const auto& player : players) {
                player->holdMove(keys);
            }
        }
        host.frame(FrameSeconds);
        nextFrame += frameTime;
        std::this_thread::sleep_until(nextFrame);
    }
    const double frames = double(std::max<uint64_t>(host.getPhaseTimes().frames, 1));
    host.setMotion(nullptr);
    // What is on its way arrives while the players keep receiving.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    double input = 0.0;
    double view = 0.0;
    double charUpdate = 0.0;
    double charState = 0.0;
    double bodyUpdate = 0.0;
    double bodyState = 0.0;
    for (size_t i = 0; i < players.size(); ++i) {
        WalkerFigures after;
        if (!walkerFigures(*players[i], after)) {
            state.SkipWithError("a player went away");
            return;
        }
        const double playerSeconds = double(std::max<uint64_t>(after.frames - before[i].frames, 1)) * 0.02;
        input += double(after.inputBytes - before[i].inputBytes);
        view += double(after.viewBytes - before[i].viewBytes) / playerSeconds;
        const auto delta = [&](const std::vector<uint64_t>& now, const std::vector<uint64_t>& then,
                               int32_t kind) { return double(now[size_t(kind)] - then[size_t(kind)]); };
        charUpdate += delta(after.kinds.blocks, before[i].kinds.blocks, NetObjKindCharacter);
        charState += delta(after.kinds.states, before[i].kinds.states, NetObjKindCharacter);
        bodyUpdate += delta(after.kinds.blocks, before[i].kinds.blocks, NetObjKindBody);
        bodyState += delta(after.kinds.states, before[i].kinds.states, NetObjKindBody);
    }
    const double gameSeconds = frames * FrameSeconds;
    const double receivers = double(playerCount);
    const double characters = double(playerCount + 1);
    const double bodies = double(std::max<size_t>(sliding.size(), 1));
    state.counters["up_155_B/s"] = input / receivers / gameSeconds;
    state.counters["up_156_B/s"] = view / receivers;
    state.counters["char_update_B/s"] = charUpdate / receivers / characters / gameSeconds;
    state.counters["char_state_B/s"] = charState / receivers / characters / gameSeconds;
    state.counters["body_update_B/s"] = bodyUpdate / receivers / bodies / gameSeconds;
    state.counters["body_state_B/s"] = bodyState / receivers / bodies / gameSeconds;
}

void BM_WalkingUdp(benchmark::State& state) {
    walking(state, HarnessTransport::Udp);
}
void BM_WalkingSteam(benchmark::State& state) {
    walking(state, HarnessTransport::Steam);
}

void walkingCases(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgNames({"players", "bodies", "keys_every"});
    for (const int64_t players : {1, 4}) {
        for (const int64_t keysEvery : {0, 20}) {
            benchmark->Args({players, 8, keysEvery});
        }
    }
    benchmark->Iterations(WalkingFrames)->UseRealTime()->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_WalkingUdp)->Apply(walkingCases);
BENCHMARK(BM_WalkingSteam)->Apply(walkingCases);

void BM_ReplicationUdp(benchmark::State& state) {
    replication(state, HarnessTransport::Udp, Load::Interval);
}
void BM_ReplicationSteam(benchmark::State& state) {
    replication(state, HarnessTransport::Steam, Load::Interval);
}
void BM_ReplicationUdpEveryFrame(benchmark::State& state) {
    replication(state, HarnessTransport::Udp, Load::EveryFrame);
}
void BM_ReplicationSteamEveryFrame(benchmark::State& state) {
    replication(state, HarnessTransport::Steam, Load::EveryFrame);
}

void cases(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgNames({"clients", "bodies"});
    for (const int64_t bodies : {100, 1000}) {
        for (const int64_t clients : {1, 4, 16}) {
            benchmark->Args({clients, bodies});
        }
    }
    benchmark->Iterations(MeasuredFrames)->UseRealTime()->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_ReplicationUdp)->Apply(cases);
BENCHMARK(BM_ReplicationSteam)->Apply(cases);
BENCHMARK(BM_ReplicationUdpEveryFrame)->Apply(cases);
BENCHMARK(BM_ReplicationSteamEveryFrame)->Apply(cases);

} // namespace
