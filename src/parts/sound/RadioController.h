#pragma once

#include "parts/ControllerBase.h"

#include <cstdint>
#include <memory>

class AudioEventInterface;
class BitStream;

// The radio: plays its looping event "Radio" at the part. Without an input players turn it on
// and off by using it (a request the host answers by flipping its state); with an input it
// plays while that input is on. A starting radio joins the audio clock instead of beginning
// its track, so that every radio (and every machine) plays the same moment of it. It has no
// panel.
//
// Every copy plays its own sound from its on state or its view of the input; the host holds
// the state, which reaches the other copies in the update data.
class RadioController : public ControllerBase {
public:
    RadioController();
    ~RadioController() override;

    // The blueprint reader's way: takes the state directly.
    void setOn(bool value) { on = value ? 1 : 0; }
    const std::shared_ptr<AudioEventInterface>& getSound() const { return sound; }

    // ---- NetObj ----
    uint8_t getTypeId() const override { return ControllerNetTypeRadio; }
    // Base data, then the state (one bit).
    void serializeUpdate(uint64_t recipient, BitStream& stream, bool full) override;
    // Takes the state when the stream holds its bit.
    void deserializeUpdate(BitStream& stream) override;

    // ---- evaluation ----
    // Stops and releases the sound.
    void stopAudio() override;
    // Places the sound at the part; plays it (joining the audio clock when it starts) while the
    // first input is on, or without an input while the radio is on; lets it fade otherwise.
    void step(float dt) override;
    // A player's use (client side): asks the host to flip the state, unless a button, switch or
    // sensor drives the radio, which the heads-up display then says.
    bool interact(const std::shared_ptr<Character>& character) override;
    bool isActive() const override { return on != 0; }

    // ---- change requests: no data; the host flips the state ----
    bool hasPendingRequest() const override { return requestPending != 0; }
    void clearPendingRequest() override { requestPending = 0; }
    void deserializeRequest(BitStream& stream) override;

private:
    std::shared_ptr<AudioEventInterface> sound;
    uint8_t on = 0;
    uint8_t requestPending = 0;
};
