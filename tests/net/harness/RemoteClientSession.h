#pragma once

#include "HarnessGame.h"
#include "RemoteClientOptions.h"
#include "net/RecordingGui.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class HarnessPhysics;
class NetworkClient;

namespace repltest {
class PartDatabase;
class World;
} // namespace repltest

// The game of one remote player, run headless inside a remote client process of the harness:
// its own object registry and part database, its transport client with its own replication
// (NetObjReceiver), and a recording interface. It connects, says it is ready once the world
// description arrived (as the loading game state does), and then runs frames in the client's
// order: receive, registry pass, character input and replication update, the frame's tasks,
// queued requests. Between frames it answers the test's commands (handle).
//
// A remote client runs in a process of its own because the object model has one registry per
// process (GOMBase::getInstance) and knows that it runs on the host from the presence of the
// replication manager (NetObjManagerBase): a client's objects in the host's process would be
// taken for the host's. Test-only.
class RemoteClientSession {
public:
    explicit RemoteClientSession(RemoteClientOptions options);
    ~RemoteClientSession();
    RemoteClientSession(const RemoteClientSession&) = delete;
    RemoteClientSession& operator=(const RemoteClientSession&) = delete;

    // False when the Steam stand-in or the transport cannot start.
    bool start();
    void frame(float dt);
    // One command of the test, its answer in `answer`; false for an unknown or malformed one.
    bool handle(const std::string& line, std::string& answer);
    bool quitRequested() const { return quit; }

private:
    void stop();

    RemoteClientOptions options;
    std::unique_ptr<repltest::PartDatabase> parts;
    std::unique_ptr<HarnessPhysics> physics;
    std::unique_ptr<repltest::World> world;
    std::unique_ptr<NetworkClient> client;
    std::function<uint64_t(uint8_t)> receivedCount;
    std::function<uint64_t(uint8_t)> receivedBytes;
    std::function<uint64_t(uint8_t)> sentBytes;
    RecordingGui gui;
    HarnessGame game;
    bool steamRunning = false;
    bool readySent = false;
    int connectAttempts = 0;
    bool quit = false;
    uint64_t frames = 0;
};
