#pragma once

// Shared pieces of the horn, tone and radio tests: sound events that record what the parts ask
// of them (volumes and clock syncs too), and a turned body in a physics world that carries one
// sounding part with an input the test switches.

#include "DriveTestSupport.h"
#include "objects/JointTestSupport.h"

#include "objects/physics/MyDiscreteDynamicsWorld.h"
#include "platform/peer/BitStream.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace soundtest {

// A recording event that also keeps the volumes set and counts clock syncs as calls.
class SoundEvent : public jointtest::RecordingEvent {
public:
    void setVolume(float volume) override { volumes.push_back(volume); }
    void syncToClock() override { calls.push_back("syncToClock"); }

    std::vector<float> volumes;
};

// While it lives every sound event made through the program's hook is a SoundEvent.
class SoundHook {
public:
    SoundHook() {
        createAudioEventHook = [this](const char* name) {
            names.emplace_back(name);
            events.push_back(std::make_shared<SoundEvent>());
            return std::static_pointer_cast<AudioEventInterface>(events.back());
        };
    }
    ~SoundHook() { resetGlobalHooks(); }
    SoundHook(const SoundHook&) = delete;
    SoundHook& operator=(const SoundHook&) = delete;

    // The event made for the n-th request of that name (n from 0).
    std::shared_ptr<SoundEvent> event(const std::string& name, size_t n = 0) const {
        for (size_t i = 0; i < names.size(); ++i) {
            if (names[i] == name && n-- == 0) {
                return events[i];
            }
        }
        return nullptr;
    }

    std::vector<std::string> names;
    std::vector<std::shared_ptr<SoundEvent>> events;
};

inline int countCalls(const SoundEvent& event, const std::string& call) {
    return static_cast<int>(std::count(event.calls.begin(), event.calls.end(), call));
}

// A body turned a quarter about +z and moved, holding a unit block and, at cell (4, 0, 0), the
// sounding part, whose own z axis points along the body's -z and whose x axis along the body's
// +y (so its y axis lies along the body's +x). In the world the part faces down (0, 0, -1) with
// its top towards +y. A switch stub (id 5) is linked as the part's input.
template <class Kind>
struct SoundRig {
    explicit SoundRig(const std::shared_ptr<Kind>& controller_) : controller(controller_) {
        world.physics->getDynamicsWorld()->setGravity(btVector3(0, 0, 0));
        part = objtest::makePart({4, 0, 0}, {1, 1, 1}, FacesAll, 2, {0, 0, -1}, {0, 1, 0});
        world.addBody<DynamicBody>(3, pose, {objtest::makePart({0, 0, 0}, {1, 1, 1}, FacesAll, 1), part});
        world.attach(part, controller);
        input = drivetest::makeInput(5, ControllerTypeLever, 0.0f, false);
        EXPECT_TRUE(input->connectOutput(controller));
    }

    // The part's position in the world (its frame's origin).
    btVector3 partPosition() const { return pose * part->getLocalTransform().getOrigin(); }

    const btTransform pose{btQuaternion(btVector3(0, 0, 1), SIMD_HALF_PI), btVector3(10, 20, 30)};
    drivetest::DriveWorld world;
    std::shared_ptr<Kind> controller;
    std::shared_ptr<ChildShape> part;
    std::shared_ptr<drivetest::InputStub> input;
};

// Expects the event placed at `where`, still, facing (0, 0, -1) with (0, 1, 0) up.
inline void expectPlacedFacingDown(const SoundEvent& event, const btVector3& where) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(event.position[i], where[i], 1e-4f) << "position " << i;
        EXPECT_NEAR(event.velocity[i], 0.0f, 1e-4f) << "velocity " << i;
    }
    const AudioEventInterface::Vector down = {0.0f, 0.0f, -1.0f};
    const AudioEventInterface::Vector north = {0.0f, 1.0f, 0.0f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(event.forward[i], down[i], 1e-5f) << "forward " << i;
        EXPECT_NEAR(event.up[i], north[i], 1e-5f) << "up " << i;
    }
}

// The bytes a controller writes through one of its writers.
template <class Write>
std::vector<uint8_t> written(Write write) {
    BitStream stream;
    write(stream);
    return jointtest::bytesOf(stream);
}

// Hands request bytes to the host the way the server does.
inline void requestTo(ControllerBase& host, const std::vector<uint8_t>& bytes, int32_t sender = 7) {
    BitStream in = jointtest::streamOf(bytes);
    host.deserializeRequestFrom(sender, in);
}

inline void updateTo(ControllerBase& replica, const std::vector<uint8_t>& bytes) {
    BitStream in = jointtest::streamOf(bytes);
    replica.deserializeUpdate(in);
}

// An update with unchanged links followed by the given class data.
inline std::vector<uint8_t> unchangedLinksThen(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> bytes;
    bytes.reserve(8 + data.size());
    bytes.assign(8, 0xFF);
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

} // namespace soundtest
