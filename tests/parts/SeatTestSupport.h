#pragma once

#include "character/Character.h"
#include "objects/model/GOMBase.h"
#include "parts/ControllerBase.h"
#include "parts/ControllerHooks.h"
#include "parts/driving/SeatController.h"
#include "platform/peer/BitStream.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace seattest {

// The two players of the seat tests (owner ids and their characters' ids) and the seat's id.
constexpr uint64_t AdaOwner = 100;
constexpr uint64_t BrinOwner = 200;
constexpr int32_t AdaId = 1;
constexpr int32_t BrinId = 2;
constexpr int32_t SeatId = 40;

// A registry that says which player this machine belongs to.
class Registry : public GOMBase {
public:
    explicit Registry(std::shared_ptr<PhysicsBase> physics = nullptr) : GOMBase(std::move(physics)) {
        initialize();
    }
    const uint64_t& getOwnId() const override { return ownId; }
    uint64_t ownId = 0;
};

// What the seats asked of the heads-up display, the panels and the sound system.
struct HookLog {
    struct Message {
        std::string text;
        float seconds;
    };
    struct Sound {
        std::string event;
        btVector3 position;
        btVector3 velocity;
    };
    std::vector<Message> messages;
    std::vector<std::shared_ptr<ControllerBase>> panels;
    std::vector<Sound> sounds;

    void install() {
        showMessage = [this](const std::string& text, float seconds) { messages.push_back({text, seconds}); };
        openControllerPanel = [this](const std::shared_ptr<ControllerBase>& controller) {
            panels.push_back(controller);
            return true;
        };
        playAudioAt = [this](const std::string& event, const btVector3& position, const btVector3& velocity,
                             const std::map<std::string, float>&) {
            sounds.push_back({event, position, velocity});
        };
    }
    void clear() {
        messages.clear();
        panels.clear();
        sounds.clear();
    }
};

// A button, switch or radio (or any other kind) that records what the seat's driver does to it.
class SlotPart : public ControllerBase {
public:
    SlotPart(int32_t id_, int32_t kind) {
        id = id_;
        type = kind;
    }
    uint8_t getTypeId() const override { return ControllerNetTypeButton; }
    bool interact(const std::shared_ptr<Character>& character) override {
        calls.push_back("interact " + std::to_string(character ? character->getId() : -1));
        return true;
    }
    bool release(const std::shared_ptr<Character>& character) override {
        calls.push_back("release " + std::to_string(character ? character->getId() : -1));
        return true;
    }
    std::vector<std::string> calls;
};

inline std::shared_ptr<SlotPart> makeSlotPart(int32_t id, int32_t kind) {
    auto part = makeAligned<SlotPart>(id, kind);
    part->init(part);
    return part;
}

// A character of that id and owner with its physics objects, registered.
inline std::shared_ptr<Character> makeCharacter(GOMBase& registry, int32_t id, uint64_t owner,
                                                const Vec3f& at = Vec3f(1.0f, 2.0f, 3.0f)) {
    auto character = makeAligned<Character>(id, owner);
    character->setPosition(at);
    character->init(character);
    registry.addCharacter(character);
    return character;
}

// A seat (or steering seat) of that id, registered, with an enter and an exit sound.
template <class Seat>
std::shared_ptr<Seat> makeSeat(GOMBase& registry, int32_t id, bool authoritative = true) {
    auto seat = makeAligned<Seat>();
    seat->setAuthoritative(authoritative);
    seat->init(seat);
    seat->setChildShapeId(id);
    seat->setAudioName(ControllerAudioEnter, "enter");
    seat->setAudioName(ControllerAudioExit, "exit");
    registry.addController(seat);
    return seat;
}

inline std::vector<uint8_t> bytesOf(const BitStream& stream) {
    const uint8_t* data = stream.getData();
    return std::vector<uint8_t>(data, data + stream.getNumberOfBytesUsed());
}

// The host receives a request from the player whose character has `senderId`.
inline void sendRequest(ControllerBase& controller, int32_t senderId, const BitStream& request) {
    BitStream in(request.getData(), request.getNumberOfBytesUsed(), true);
    controller.deserializeRequestFrom(senderId, in);
}

// The request a client's seat writes, delivered to the host's seat.
inline void forward(ControllerBase& client, ControllerBase& host, int32_t senderId) {
    BitStream request;
    client.serializeRequest(request);
    client.clearPendingRequest();
    sendRequest(host, senderId, request);
}

// The host's update, applied to a replica.
inline void replicate(ControllerBase& host, ControllerBase& replica, bool full = false) {
    BitStream update;
    host.serializeUpdate(0, update, full);
    host.markSynced();
    BitStream in(update.getData(), update.getNumberOfBytesUsed(), true);
    replica.deserializeUpdate(in);
}

} // namespace seattest
