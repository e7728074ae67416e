#pragma once

// Shared pieces of the switch, button and sensor tests: what the parts asked of the heads-up
// display, the panels and the sound system, and the two roads between a client's copy and the
// host's (a change request up, update data down) as the network client and the server take
// them.

#include "objects/JointTestSupport.h"

#include "parts/ControllerBase.h"
#include "parts/ControllerHooks.h"
#include "platform/peer/BitStream.h"

#include <LinearMath/btVector3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace switchtest {

// Installs recording hooks while it lives.
class PartHooks {
public:
    struct Sound {
        std::string event;
        btVector3 position;
        btVector3 velocity;
    };
    struct Message {
        std::string text;
        float seconds;
    };

    PartHooks() {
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
    ~PartHooks() { resetControllerHooks(); }
    PartHooks(const PartHooks&) = delete;
    PartHooks& operator=(const PartHooks&) = delete;

    std::vector<std::string> soundNames() const {
        std::vector<std::string> names;
        for (const Sound& sound : sounds) {
            names.push_back(sound.event);
        }
        return names;
    }
    void clear() {
        messages.clear();
        panels.clear();
        sounds.clear();
    }

    std::vector<Message> messages;
    std::vector<std::shared_ptr<ControllerBase>> panels;
    std::vector<Sound> sounds;
};

// The client's send of one pending request (the registry queues the id when the part answers
// hasPendingRequest; the network client writes the request and clears it), delivered to the
// host's request handler as the whole bytes a message carries. Answers the request's bytes; nothing is sent
// when none is pending.
inline std::vector<uint8_t> sendRequest(ControllerBase& client, ControllerBase& host) {
    if (!client.hasPendingRequest()) {
        return {};
    }
    BitStream stream;
    client.serializeRequest(stream);
    client.clearPendingRequest();
    const std::vector<uint8_t> bytes = jointtest::bytesOf(stream);
    BitStream in = jointtest::streamOf(bytes);
    host.deserializeRequestFrom(-1, in);
    return bytes;
}

// The host's update data of the part (complete when asked), marked sent, read by the copy.
// Answers the bytes.
inline std::vector<uint8_t> replicate(ControllerBase& host, ControllerBase& copy, bool full = false) {
    BitStream stream;
    host.serializeUpdate(0, stream, full);
    host.markSynced();
    const std::vector<uint8_t> bytes = jointtest::bytesOf(stream);
    BitStream in = jointtest::streamOf(bytes);
    copy.deserializeUpdate(in);
    return bytes;
}

} // namespace switchtest
