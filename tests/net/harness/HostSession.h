#pragma once

#include "HarnessGame.h"
#include "HarnessPhysics.h"
#include "HarnessTransport.h"
#include "RemoteClientOptions.h"
#include "net/RecordingGui.h"
#include "net/host/ListenServer.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class GOMBase;
class NetworkClient;
class PhysicsBase;

namespace repltest {
class PartDatabase;
class World;
} // namespace repltest

struct HostOptions {
    HarnessTransport transport = HarnessTransport::Udp;
    std::string name = "Host";
    // The world's player limit (-1: none).
    int32_t maxPlayers = -1;
    // The host's Steam id; remote clients get the ids after it.
    uint64_t steamId = 76561198000001000ull;
    // Over UDP: how long a silent client stays connected, 0 for the transport's own time.
    uint32_t udpTimeoutMs = 0;
    // A physics world under the host's world: flat ground whose top is at z = 0 around the
    // origin, with the host's tunnelling sensor under it, stepped in each frame's tasks as the
    // game steps it. Characters then stand, walk and fall; bodies fall and rest. Without it
    // nothing moves by itself.
    bool physics = false;
    // With physics: whether each frame steps it. Off, the bodies still get their physics built
    // as the game's host builds them (once, and again when they change), but nothing moves
    // them: a motion callback (setMotion) stands in for the step, moving the simulated bodies
    // itself, so that a benchmark measures the host's own passes without the step, which the
    // game runs on its physics task.
    bool stepPhysics = true;
    // Half the width of that ground. A long game wants the whole area the terrain covers (1024),
    // so that whatever leaves the spawn's surroundings still has ground under it; a ground that
    // wide is laid in tiles (one box that wide makes a character's contacts jitter).
    float groundHalfSize = 64.0f;
    // The world's terrain flags and seed, as the host's save gives them.
    int32_t worldFlags = 0;
    int32_t seed = 4242;
    // The world file the host's save database opens (or creates) before the server listens, as
    // the game state does; it then writes the world every 60 s of frames and when the host shuts
    // down. Empty: no file.
    std::filesystem::path worldFile;
};

// A hosted world run headless in the test's process, as the game runs it: a ListenServer with
// its object registry and transport server, the host's world (object registry and part
// database; physics only when asked), and the host's own client connected over the same
// transport, which shares the host's objects (no replication of its own). Remote players run in processes of
// their own (RemoteClientProcess); remoteOptions tells them how to reach this host.
//
// frame() runs one frame in the host's order:
//   update phase:      server receive; registry pass; ListenServer::update; the client's receive
//                      and character input
//   frame's tasks:     with physics (unless HostOptions::stepPhysics is off), the registry's
//                      pre-physics pass and the physics step (the registry's substep hook
//                      before each substep); registry update, the motion callback (setMotion),
//                      finishing pass, the finished callback (setFinished)
//   synchronise phase: ListenServer::synchronize; the client's queued requests
// The time spent in ListenServer::update and ListenServer::synchronize is summed per phase
// (getPhaseTimes).
//
// Over the Steam stand-in the session runs the process's Steam user as the host, in folders
// of its own (user data and the peer rendezvous) that its remote clients share through the
// environment. Test-only.
class HostSession {
public:
    explicit HostSession(HostOptions options);
    ~HostSession();
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    // Starts hosting and connects the host's own client; false when something did not start.
    bool start();
    // Game time of one frame.
    static constexpr float FrameTime = 0.02f;
    void frame(float dt = FrameTime);
    // Runs frames (a millisecond apart) until `done` holds; false when it did not within `limit`
    // (generous: a ThreadSanitizer build on a busy machine runs many times slower).
    bool runUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(120));
    // As runUntil, but the frames take no game time: messages come in and are handled, and
    // nothing moves (a platform under way stays where it is).
    bool holdUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds(120));
    // Runs frames for that long.
    void runFor(std::chrono::milliseconds duration);
    // The host's client leaves, then the host shuts down in the game's order.
    void shutdown();

    // How a remote player named `name` reaches this host; over Steam as the `index`th extra
    // user (1, 2, ...).
    RemoteClientOptions remoteOptions(const std::string& name, int index) const;

    ListenServer& getListenServer() { return listenServer; }
    GOMBase& registry();
    // The host's physics world; null without one.
    PhysicsBase* physics() { return physicsWorld ? physicsWorld->world().get() : nullptr; }
    NetworkClient& client() { return *hostClient; }
    RecordingGui& gui() { return hostGui; }
    // The host's own game: its player's character input and view angles.
    HarnessGame& game() { return hostGame; }
    // Packets of that id the host's own client received.
    uint64_t hostReceivedCount(uint8_t messageId) const {
        return receivedCount ? receivedCount(messageId) : 0;
    }
    // The host's world, as repltest::describe writes it.
    std::string world() const;
    // What the host's body of that id is about, as BodyReport::explain writes it.
    std::string explainBody(int32_t id) const;
    // What the host's character of that id is about, as BodyReport::explainCharacter writes it.
    std::string explainCharacter(int32_t id) const;

    // What a physics step would do to the bodies of this world without physics (move them, step
    // their send timers), run in each frame's tasks with the frame's dt; empty for none.
    void setMotion(std::function<void(float)> motion) { motionStep = std::move(motion); }
    // Run in each frame after the registry's finishing pass, before ListenServer::synchronize:
    // what the frame made due waits in the replication manager's update list. Empty for none.
    void setFinished(std::function<void()> finished) { finishedStep = std::move(finished); }

    // Time spent in the ListenServer's two phases over the frames since the last reset.
    struct PhaseTimes {
        std::chrono::nanoseconds update{0};
        std::chrono::nanoseconds synchronize{0};
        uint64_t frames = 0;
    };
    const PhaseTimes& getPhaseTimes() const { return phaseTimes; }
    void resetPhaseTimes() { phaseTimes = PhaseTimes(); }

private:
    void setEnvironment(const char* name, const std::string& value);
    // Frames of `dt` game time, a millisecond apart, until `done` holds or `limit` passes.
    bool runFramesUntil(float dt, const std::function<bool()>& done, std::chrono::milliseconds limit);

    HostOptions options;
    std::filesystem::path folder;
    std::map<std::string, std::optional<std::string>> savedEnvironment;
    bool steamRunning = false;
    std::unique_ptr<repltest::PartDatabase> parts;
    std::unique_ptr<HarnessPhysics> physicsWorld;
    ListenServer listenServer;
    std::unique_ptr<repltest::World> hostWorld;
    std::unique_ptr<NetworkClient> hostClient;
    std::function<uint64_t(uint8_t)> receivedCount;
    RecordingGui hostGui;
    HarnessGame hostGame;
    std::function<void(float)> motionStep;
    std::function<void()> finishedStep;
    PhaseTimes phaseTimes;
    std::string port;
    bool readySent = false;
};
