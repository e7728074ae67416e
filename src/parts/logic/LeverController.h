#pragma once

#include "parts/ControllerBase.h"

#include <cstdint>
#include <memory>

class BitStream;

// The switch: a part a player flips by hand to turn the parts it drives on and off. Using it
// asks the host to flip it (a change request without data); the host flips its state, marks
// the change and clicks ("Lever on" / "Lever off"), and every copy clicks again when the new
// state arrives in update data. It drives up to 255 controllers and no joints.
//
// A part that drives only tone blocks clicks silently, so that the tones are heard alone.
//
// Everything here runs on the main thread (input, requests, update data); other controllers
// read the state from the World task, handed over by the frame's order.
class LeverController : public ControllerBase {
public:
    static constexpr int32_t OutputCapacity = 255;

    LeverController();

    // The blueprint reader sets the state directly.
    void setState(bool on) { state = on ? 1 : 0; }
    bool getState() const { return state != 0; }

    // ---- NetObj ----
    uint8_t getTypeId() const override { return ControllerNetTypeLever; }
    // Base data, then the state (one bit).
    void serializeUpdate(uint64_t recipient, BitStream& stream, bool full) override;
    // Takes the state when the stream holds its bit, then clicks.
    void deserializeUpdate(BitStream& stream) override;

    // ---- use ----
    // Asks the host for a flip (also when the part drives nothing, which it says for 4 s).
    bool interact(const std::shared_ptr<Character>& character) override;
    bool isActive() const override { return state != 0; }
    float getValue() const override { return state != 0 ? 1.0f : 0.0f; }
    // Host copy on a lift: an on part turns off (marked changed), without a click.
    void deactivate() override;

    // ---- capacities ----
    int32_t outputCapacity(int32_t controllerType) override;
    int32_t outputRoom(int32_t controllerType) const override;
    bool acceptsOutputType(int32_t controllerType) const override { return isSignalTarget(controllerType); }
    // Drives no joints.
    bool connectJoint(const std::shared_ptr<Joint>& joint) override;

    // ---- graphics: one pose weight, 1 when on ----
    int32_t getPoseCount() const override { return 1; }
    float getPoseValue(int32_t index) const override;

    // ---- change requests ----
    bool hasPendingRequest() const override { return requestPending != 0; }
    void clearPendingRequest() override { requestPending = 0; }
    // Host: flips the state, marks the change, clicks. The request carries no data.
    void deserializeRequest(BitStream& stream) override;

    // Plays the click of the current state at the part, unless every part it drives is a tone
    // block.
    virtual void playClick();

protected:
    // "Switch" or "Button", for the texts.
    virtual const char* partName() const { return "Switch"; }
    // The click's event for the current state.
    virtual const char* clickName() const;
    // True when the part drives nothing or at least one part that is not a tone block.
    bool clicksAudibly() const;
    // Sets the state; when it changed, marks the change (authoritative).
    bool changeState(bool on);

    uint8_t state = 0;
    uint8_t requestPending = 0;
};
