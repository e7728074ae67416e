#pragma once

#include "parts/ControllerBase.h"

#include <atomic>
#include <cstdint>
#include <memory>

class BitStream;
class Character;

// The logic gate: combines the on/off states of up to 255 inputs into one on/off state by its
// mode (And, Or, Xor and their negations) and passes it on to up to 255 outputs. Only the host
// evaluates. step computes the next state from the inputs' published states, postStep publishes
// it after every controller has stepped, so a chain of k gates delays a change by k steps.
//
// A gate without inputs is off in every mode. Modes outside 0..5 are never stored: a request or
// an update naming one is refused.
//
// Threads: step and postStep run in the World task; requests, updates and the panel's calls on
// the main thread. The published state is also read by the part's graphics while the World task
// runs, so it is an atomic.
class LogicController : public ControllerBase {
public:
    enum Mode : uint8_t {
        ModeAnd = 0,
        ModeOr = 1,
        ModeXor = 2,
        ModeNand = 3,
        ModeNor = 4,
        ModeXnor = 5,
    };
    static constexpr uint8_t ModeCount = 6;
    static constexpr int32_t MaxInputs = 255;
    static constexpr int32_t MaxOutputs = 255;
    static constexpr float MarkerScale = 0.75f;

    // Off, mode And.
    LogicController();

    // ---- panel and blueprints ----
    // Client side: asks the host for that mode (sent as a change request).
    void setMode(uint8_t requested);
    uint8_t getMode() const { return mode; }
    // The blueprint reader stores the saved on/off state as it is.
    void setState(bool on) { state.store(on, std::memory_order_relaxed); }
    bool getNextState() const { return nextState != 0; }
    uint8_t getRequestedMode() const { return requestedMode; }

    // ---- NetObj ----
    uint8_t getTypeId() const override { return ControllerNetTypeLogic; }
    // Base data, then one byte: the state in bit 7, the mode in bits 0..6.
    void serializeUpdate(uint64_t recipient, BitStream& stream, bool full) override;
    // Takes the state; a mode outside 0..5 leaves the mode as it is.
    void deserializeUpdate(BitStream& stream) override;

    // ---- evaluation (host copy only) ----
    void step(float dt) override;
    // Publishes the next state; a change is marked to be sent.
    void postStep() override;
    // Opens the gate's panel.
    bool interact(const std::shared_ptr<Character>& character) override;
    bool isActive() const override { return state.load(std::memory_order_relaxed); }
    float getValue() const override { return isActive() ? 1.0f : 0.0f; }
    // A lift took the body: an active gate turns off (its next state stays, so it turns on
    // again at the next step when its inputs say so).
    void deactivate() override;

    // ---- capacities ----
    int32_t outputCapacity(int32_t controllerType) override;
    int32_t outputRoom(int32_t controllerType) const override;
    bool acceptsOutputType(int32_t controllerType) const override { return isSignalTarget(controllerType); }
    bool connectJoint(const std::shared_ptr<Joint>& joint) override;

    // ---- graphics ----
    float getMarkerScale() const override { return MarkerScale; }
    int32_t getPoseCount() const override { return 1; }
    float getPoseValue(int32_t index) const override;
    int32_t getDisplayStateCount() const override { return 1; }
    // state x 6 + mode: 0..5 off, 6..11 on.
    int32_t getDisplayState() const override;

    // ---- change requests: the requested mode (8 bits) ----
    bool hasPendingRequest() const override { return requestPending != 0; }
    void clearPendingRequest() override { requestPending = 0; }
    void serializeRequest(BitStream& stream) override;
    // Takes a mode of 0..5 and marks the change; refuses any other value.
    void deserializeRequest(BitStream& stream) override;

private:
    uint8_t nextState = 0;
    std::atomic<bool> state{false};
    uint8_t mode = ModeAnd;
    uint8_t requestPending = 0;
    uint8_t requestedMode = ModeAnd;
};
