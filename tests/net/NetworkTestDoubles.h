#pragma once

// Test doubles of the interface and of the running game that the network client talks to, and
// a fixture of one loopback server with any number of clients. Test-only.

#include "LoopbackNetwork.h"
#include "RecordingGui.h"

#include "app/console/GlobalHooks.h"
#include "character/CharacterInput.h"
#include "character/ViewAngles.h"
#include "net/ClientCommunication.h"
#include "net/ClientGameServices.h"
#include "net/ClientRequestQueues.h"
#include "net/GameMessages.h"
#include "net/NetworkSoundHooks.h"
#include "net/PlayerNameMap.h"
#include "objects/lift/Lift.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class FakeGame : public ClientGameServices {
public:
    bool getLocalInput(CharacterInput& out) override {
        if (!hasCharacter) {
            return false;
        }
        out = input;
        return true;
    }
    void clearLocalInputEvents() override {
        input.jump = false;
        input.events.clear();
        ++eventClears;
    }
    bool getLocalViewAngles(ViewAngles& out) override {
        out = angles;
        return hasCharacter;
    }
    ClientRequestQueues* getRequestQueues() override { return &queues; }
    bool takeControllerRequest(uint32_t id, std::vector<uint8_t>& settings) override {
        const auto found = controllerSettings.find(id);
        if (found == controllerSettings.end()) {
            return false;
        }
        settings = found->second;
        return true;
    }
    bool takeLiftLevel(uint32_t id, uint32_t& level) override {
        const auto found = liftLevels.find(id);
        if (found == liftLevels.end()) {
            return false;
        }
        level = found->second;
        return true;
    }
    void onCreationBuilt(int32_t bodyId) override { builtBodies.push_back(bodyId); }
    uint32_t getPhysicsStepCount() override { return stepCount; }

    bool hasCharacter = false;
    CharacterInput input;
    ViewAngles angles;
    int eventClears = 0;
    ClientRequestQueues queues;
    std::map<uint32_t, std::vector<uint8_t>> controllerSettings;
    std::map<uint32_t, uint32_t> liftLevels;
    std::vector<int32_t> builtBodies;
    uint32_t stepCount = 0;
};

// Decodes a packet as the client side reads it.
inline GameMessage decodeToClient(const Bytes& bytes) {
    GameMessage message;
    readGameMessage(bytes.data(), bytes.size(), MessageWay::ToClient, message);
    return message;
}

inline GameMessage decodeToServer(const Bytes& bytes) {
    GameMessage message;
    readGameMessage(bytes.data(), bytes.size(), MessageWay::ToServer, message);
    return message;
}

template <class Message>
Bytes encode(const Message& message) {
    BitStream stream;
    message.write(stream);
    return Bytes(stream.getData(), stream.getData() + stream.getNumberOfBytesUsed());
}

// What a player's game sends for a steering seat: the character that wants to sit down or leave
// (-1 for none) and the held controls.
inline ControllerRequestMessage steeringRequest(int32_t seatId, int32_t characterId, uint8_t controls) {
    BitStream stream;
    stream.write(characterId);
    stream.write(controls);
    ControllerRequestMessage request;
    request.hasController = true;
    request.controllerId = uint32_t(seatId);
    request.settings.assign(stream.getData(), stream.getData() + stream.getNumberOfBytesUsed());
    return request;
}

// A build request as a player's build mode sends it: the item at the cell on the target (a
// body and its part, the ground, a joint or a lift), unturned, dragged to `size` cells (0 for
// a part).
inline BuildRequest buildRequest(int32_t target, int32_t targetSub, const ItemUuid& item, const Vec3i& cell,
                                 const Vec3i& size = {0, 0, 0}, uint32_t colour = 0) {
    BuildRequest request;
    request.target = target;
    request.targetSub = targetSub;
    request.item = item;
    request.colour = colour;
    request.position = cell;
    request.xAxis = Vec3i(1, 0, 0);
    request.zAxis = Vec3i(0, 0, 1);
    request.attachCell = cell;
    request.blockSize = size;
    return request;
}

// What a player's build mode sends for a 2 x 2 x 1 block of `item` on the middle of a lift's
// platform, as it stands at its level.
inline BuildMessage blockOnLift(const Lift& lift, const ItemUuid& item) {
    return BuildMessage{buildRequest(BuildRequest::TargetLift, lift.getId(), item,
                                     lift.getCell() + Vec3i(0, 0, lift.getLevel() + 2), Vec3i(2, 2, 1))};
}

class LoopbackFixture : public ::testing::Test {
protected:
    static constexpr int32_t WorldFlags = 1;
    static constexpr int32_t WorldSeed = 4242;

    // Each test starts with no player names known and leaves no name or hook behind.
    void SetUp() override {
        PlayerNameMap::clear();
        server.init();
        WorldSettings settings;
        settings.flags = WorldFlags;
        settings.seed = WorldSeed;
        server.setWorldSettings(settings);
        server.listen(-1, "0");
    }

    void TearDown() override {
        for (auto& client : clients) {
            client->shutdown();
        }
        server.shutdown();
        resetNetworkSoundHooks();
        resetGlobalHooks();
        PlayerNameMap::clear();
    }

    // A client that has connected (its world request is on the way).
    LoopbackClient& connectClient(uint64_t id, const std::string& name) {
        clients.push_back(std::make_unique<LoopbackClient>(network, id));
        LoopbackClient& client = *clients.back();
        client.setPlayerIdentity(name, PlayerInfoMessage::fallbackCustomization());
        client.init(false);
        client.connect();
        return client;
    }

    // A client through the whole join sequence.
    LoopbackClient& joinClient(uint64_t id, const std::string& name) {
        LoopbackClient& client = connectClient(id, name);
        finishJoin(client);
        return client;
    }

    // The server sees the client leave; the client connects again and goes through the join.
    void rejoin(uint64_t id, LoopbackClient& client) {
        server.onClientLeft(id);
        client.connect();
        finishJoin(client);
    }

    // A connected client's world arrives; it says it is ready and is let in.
    void finishJoin(LoopbackClient& client) {
        pump();
        client.sendReady();
        pump();
    }

    // Lets the server and every client handle what is waiting, until nothing is.
    void pump() {
        for (int round = 0; round < 16; ++round) {
            server.receive();
            for (auto& client : clients) {
                client->receive(false);
            }
        }
    }

    // Sends raw bytes to the server as if from `peer`, and lets it handle them.
    void sendRaw(uint64_t peer, const Bytes& bytes) { server.handlePacket(peer, bytes.data(), bytes.size()); }

    // A joined peer's join messages (ready, then its player info under `name`), sent again that
    // many times over the same connection.
    void repeatJoinMessages(uint64_t peer, const std::string& name, int rounds) {
        PlayerInfoMessage info;
        info.name = name;
        info.customization = PlayerInfoMessage::fallbackCustomization();
        for (int round = 0; round < rounds; ++round) {
            sendRaw(peer, encode(ClientReadyMessage{}));
            sendRaw(peer, encode(info));
        }
    }

    ClientCommunication& communication() { return *server.getClientCommunication(); }

    LoopbackNetwork network;
    LoopbackServer server{network};
    std::vector<std::unique_ptr<LoopbackClient>> clients;
};
