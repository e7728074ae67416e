#pragma once

#include "parts/ControllerBase.h"
#include "parts/driving/ReversedJoints.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class AudioEventInterface;
class BitStream;
class Joint;

// Common part of the two engines (petrol and electric): an interactive part that turns up to
// five bearings. Each fixed step it turns the state of its input into a target angular velocity
// and a maximum motor impulse (setDrive, filled by each kind); synchronize hands these to the
// physics copies, and every physics substep writes them into the bearings' motors, negated
// unless the bearing is marked reversed. Two looping sounds (engine and brake) follow the
// bearings' measured speed and load (updateSound, filled by each kind).
//
// The gear table comes from the part database (setGears); the selected gear is changed by the
// panel or the blueprint reader as a change request (setGear), which the host checks against
// the table. A gear outside the table is never applied, and an engine without gears neither
// drives nor sounds.
//
// Threads: step runs in the World task and physicsTick in the physics task at the same time;
// they share no field: the step writes the target and impulse, the substeps read only the
// physics copies, which synchronize refreshes on the main thread. The bearing map changes
// only on the main thread (links, updates), never while the tasks run.
class MotorController : public ControllerBase {
public:
    struct Gear {
        float velocity; // rad/s
        float power;    // impulse units
    };

    // Bearings an engine drives at most.
    static constexpr int32_t MaxBearings = 5;
    // Target velocity (rad/s) of a petrol engine at input value 1, whatever the gear.
    static constexpr float PetrolTopSpeed = 74.07407f;
    // Smoothing window of the sound parameters.
    static constexpr int SoundParameterWindow = 5;

    ~MotorController() override;

    // ---- part database and panel ----
    // Appends (velocity, power) pairs up to the shorter list, in order.
    void setGears(const std::vector<float>& velocities, const std::vector<float>& powers);
    // Client side: asks the host for that gear (sent as a change request).
    void setGear(int32_t index);
    const std::vector<Gear>& getGears() const { return gears; }
    int32_t getGear() const { return gear; }

    int32_t getRequestedGear() const { return requestedGear; }
    float getDriveRamp() const { return driveRamp; }
    float getTargetVelocity() const { return targetVelocity; }
    float getMaxImpulse() const { return maxImpulse; }
    float getPhysicsTargetVelocity() const { return physicsTargetVelocity; }
    float getPhysicsMaxImpulse() const { return physicsMaxImpulse; }
    // Connected joints and their reversed flags.
    const ReversedJoints::Map& getBearings() const { return bearings.entries(); }
    const std::shared_ptr<AudioEventInterface>& getEngineSound() const { return engineSound; }
    const std::shared_ptr<AudioEventInterface>& getBrakeSound() const { return brakeSound; }

    // ---- replication ----
    // Id (32), gear count (32, unsigned), then velocity and power (32-bit floats) per gear.
    void serializeCreate(uint64_t recipient, BitStream& stream) override;
    // Appends the gears read. A count larger than the rest of the stream can hold is refused
    // (no gear is read); a value that is not finite is taken as 0.
    void deserializeCreate(BitStream& stream, bool authoritative) override;
    // Base data (each bearing followed by its reversed bit), then the gear (32).
    void serializeUpdate(uint64_t recipient, BitStream& stream, bool full) override;
    // A gear outside the table leaves the gear as it is.
    void deserializeUpdate(BitStream& stream) override;

    // ---- evaluation ----
    // Stops both sounds at once.
    void stopAudio() override;
    // Without input: full drive (value 1, ramp 1, active). With an input: the ramp rises by dt
    // while the input's value is not 0 or the input is inactive, else falls by dt (kept in
    // 0..1); then the drive from the input's value and state. Then the sounds.
    void step(float dt) override;
    // Writes every bearing's motor: velocity mode, target = physics target (negated unless
    // reversed), impulse = physics impulse.
    void physicsTick(float dt) override;
    // Physics copies := target velocity and impulse of the last step.
    void synchronize() override;

    // ---- links ----
    // The base rule (one input); on the host a steering seat connected while in gear 0 selects
    // gear 1 when the table has one.
    bool addInput(const std::shared_ptr<ControllerBase>& source) override;
    // Without bearings shows "This Engine is not connected to anything"; opens the panel.
    bool interact(const std::shared_ptr<Character>& character) override;
    // Bearings only: 5 minus the connected joints, with the refusal text when none is left.
    int32_t jointCapacity(int32_t jointKind) override;
    int32_t jointRoom(int32_t jointKind) const override;
    // Bearings (joint kind 1) only.
    bool acceptsJointKind(int32_t jointKind) const override;
    bool connectJoint(const std::shared_ptr<Joint>& joint) override;
    bool disconnectJoint(const std::shared_ptr<Joint>& joint) override;
    int32_t disconnectAllJoints() override;
    // Host only: flips the bearing's reversed flag and raises the revision; false for a joint
    // that is not connected (or on a replica).
    bool toggleJointReversed(const std::shared_ptr<Joint>& joint) override;
    bool alternateJointMode(const std::shared_ptr<Joint>& joint) override {
        return toggleJointReversed(joint);
    }
    bool isJointReversed(const std::shared_ptr<Joint>& joint) const override;

    // ---- graphics ----
    int32_t getPoseCount() const override { return 1; }
    // Pose 0: gear / (gears - 1) with two gears or more, else the gear itself.
    float getPoseValue(int32_t index) const override;

    // ---- per-bearing data: the reversed flag, one bit ----
    void writeJointData(const std::shared_ptr<Joint>& joint, BitStream& stream) override;
    void readJointData(const std::shared_ptr<Joint>& joint, BitStream& stream) override;

    // ---- change requests: the requested gear (32) ----
    bool hasPendingRequest() const override { return requestPending != 0; }
    void clearPendingRequest() override { requestPending = 0; }
    void serializeRequest(BitStream& stream) override;
    // Applies a gear inside the table (marking the change on the host); refuses any other.
    void deserializeRequest(BitStream& stream) override;

protected:
    // The kinds create their two sounds (either may be missing).
    MotorController(int32_t controllerType, const char* engineSoundName);

    // Target velocity and max impulse from an input value, the ramp and the input's state.
    virtual void setDrive(float value, float ramp, bool active) {
        (void)value;
        (void)ramp;
        (void)active;
    }
    // Runs each step while both sounds exist.
    virtual void updateSound(float dt) { (void)dt; }

    // The selected gear, or null when the gear is not inside the table (an engine without
    // gears).
    const Gear* currentGear() const;
    bool isValidGear(int64_t index) const { return index >= 0 && index < static_cast<int64_t>(gears.size()); }

    // Averages over the bearing map of the bearings' measured speed and applied impulse, each
    // counted positive when the bearing is reversed and negative otherwise (0 and 0 without
    // bearings). Uses the copies the bearings refresh on the main thread.
    struct BearingLoad {
        float speed = 0.0f;
        float impulse = 0.0f;
    };
    BearingLoad averageBearingLoad() const;
    bool isEnginePlaying() const;
    // Places both sounds at the part.
    void placeSounds() const;

    float driveRamp = 0.0f;
    std::vector<Gear> gears;
    float targetVelocity = 0.0f;
    float maxImpulse = 0.0f;
    float physicsTargetVelocity = 0.0f;
    float physicsMaxImpulse = 0.0f;
    int32_t gear = 0;
    ReversedJoints bearings;
    int32_t requestedGear = 0;
    uint8_t requestPending = 0;
    std::shared_ptr<AudioEventInterface> engineSound;
    std::shared_ptr<AudioEventInterface> brakeSound;
};
