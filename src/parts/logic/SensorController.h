#pragma once

#include "parts/ControllerBase.h"

#include <LinearMath/btVector3.h>

#include <cstdint>
#include <memory>

class BitStream;

// The sensor: detects whether anything lies in front of its face within a range of whole
// blocks (0.25 each) and turns the parts it drives on and off accordingly. In button mode it is
// on exactly while something is detected; in switch mode each new detection flips it. It can
// click "Sensor on" / "Sensor off" when its state changes. Range, mode and sound are set in its
// panel and travel to the host as one change request.
//
// Only the host senses. Threads: physicsTick (physics task) casts the ray along the part's +z
// axis through the physics world's query (which takes the world lock) and keeps the result;
// step (World task) turns the detection of the previous frame into the output; synchronize
// (main thread, after both tasks) publishes the output as the state and hands the newest
// detection to the next step. That hand-over is the only place the two sides meet, so the
// fields need no atomics. A detection in any substep of a frame counts for the frame; without a
// step in between, detections keep accumulating.
//
// The ray starts at the part's centre, inside its own block: the physics world's closest-hit
// ray does not report the convex shape it starts in, so the sensor never sees its own part.
class SensorController : public ControllerBase {
public:
    static constexpr int32_t OutputCapacity = 255;
    static constexpr uint8_t DefaultRange = 10;
    static constexpr float BlockSize = 0.25f;
    // The ray's length beyond range x 0.25: half a block less a margin of 0.05.
    static constexpr float RayExtra = 0.125f - 0.05f;

    SensorController();

    // Length of the ray for a range in blocks.
    static float rayLength(uint8_t range) { return static_cast<float>(range) * BlockSize + RayExtra; }

    // ---- panel and blueprint reader: requested values (each sets the request pending) ----
    // A request starts from the sensor's current range, mode and sound, so a control the player
    // did not touch asks for what the sensor already has.
    void setRequestedRange(uint8_t value);
    void setButtonMode(bool on);
    void setAudioEnabled(bool on);

    uint8_t getRange() const { return range; }
    bool isButtonMode() const { return buttonMode != 0; }
    bool isAudioEnabled() const { return audioEnabled != 0; }
    bool getState() const { return state != 0; }
    bool getOutput() const { return output != 0; }
    bool getDetection() const { return detection != 0; }
    uint8_t getRequestedRange() const { return requestedRange; }
    bool getRequestedButtonMode() const { return requestedButtonMode != 0; }
    bool getRequestedAudioEnabled() const { return requestedAudioEnabled != 0; }

    // ---- NetObj ----
    uint8_t getTypeId() const override { return ControllerNetTypeSensor; }
    // Base data, range (8), then one bit each: button mode, audio enabled, state.
    void serializeUpdate(uint64_t recipient, BitStream& stream, bool full) override;
    // Reads what the stream holds of them; a copy that is not authoritative and has its sound
    // on then clicks the received state.
    void deserializeUpdate(BitStream& stream) override;

    // ---- evaluation ----
    // Button mode: output := the detection handed over; switch mode: a new detection flips it.
    void step(float dt) override;
    // Host: casts the ray unless a detection since the last hand-over stands.
    void physicsTick(float dt) override;
    // Host: publishes the output as the state (marking and clicking a change) and hands the
    // newest detection to the next step.
    void synchronize() override;
    // Opens the panel.
    bool interact(const std::shared_ptr<Character>& character) override;
    bool isActive() const override { return state != 0; }
    float getValue() const override { return state != 0 ? 1.0f : 0.0f; }

    // ---- capacities ----
    int32_t outputCapacity(int32_t controllerType) override;
    int32_t outputRoom(int32_t controllerType) const override;
    bool acceptsOutputType(int32_t controllerType) const override;
    // Drives no joints.
    bool connectJoint(const std::shared_ptr<Joint>& joint) override;

    // ---- graphics: one pose weight, 1 when on ----
    int32_t getPoseCount() const override { return 1; }
    float getPoseValue(int32_t index) const override;

    // ---- change requests: requested range (8), button mode and audio enabled (one bit each) ----
    bool hasPendingRequest() const override { return requestPending != 0; }
    void clearPendingRequest() override { requestPending = 0; }
    void serializeRequest(BitStream& stream) override;
    // Host: takes all three and marks the change; a request cut short changes nothing.
    void deserializeRequest(BitStream& stream) override;

protected:
    // Casts the ray from `start` along `along` (its full length) through the physics world;
    // true when it hits something. Called from physicsTick with the world lock held by the step.
    virtual bool castSensorRay(const btVector3& start, const btVector3& along);

private:
    void playClick() const;
    // Unless a request is pending: requested values := current ones, request pending.
    void beginRequest();

    uint8_t range = DefaultRange;
    uint8_t audioEnabled = 1;
    uint8_t buttonMode = 1;
    uint8_t output = 0;
    uint8_t state = 0;
    uint8_t previousDetection = 0;
    uint8_t detection = 0;
    uint8_t stepDetection = 0;
    uint8_t measured = 0;
    uint8_t stepped = 0;
    uint8_t requestPending = 0;
    uint8_t requestedRange = DefaultRange;
    uint8_t requestedAudioEnabled = 1;
    uint8_t requestedButtonMode = 1;
};
