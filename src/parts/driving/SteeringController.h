#pragma once

#include "parts/driving/ReversedJoints.h"
#include "parts/driving/SeatController.h"

#include <LinearMath/btTransform.h>
#include <LinearMath/btVector3.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

class Joint;

// The driver's seat with a steering wheel. Its driver's left and right controls turn every
// bearing linked to it toward a steering angle; forward and backward give a drive value
// between -1 and 1 that linked engines, thrusters and sequence controllers read (getValue).
// It also turns the wheel of its part, for the eye and for the driver's hands.
//
// The driver's machine sends its held controls with the seat's request; the host turns them
// into steer and drive in `step` and commits them in `synchronize`, and every machine drives
// the bearings from the replicated `steer` in `physicsTick`.
//
// Threads: the held controls are written on the main thread and read by `step` in the World
// task; `steer` is written on the main thread and read by `physicsTick` in the physics task;
// the physics-side wheel angle is written by `physicsTick` and read by getBoneData on the main
// thread. Those (and `drive`, which other controllers read in their steps) are atomics.
class SteeringController : public SeatController {
public:
    // Bearing angle at full lock, radians (27 degrees); it does not follow the wheel's angle.
    static constexpr float BearingLockAngle = 0.47123894f;
    static constexpr float BearingMaxImpulse = 1000.0f;
    static constexpr float BearingAngleSpeed = 2.0f;
    // The wheel turns at this many full locks per second (centre to lock in 1 / 4.2441 s).
    static constexpr float WheelLocksPerSecond = 4.2441f;
    static constexpr int32_t JointCapacity = 255;
    static constexpr int32_t OutputCapacity = 255;
    // Held-control bits.
    static constexpr uint8_t InputLeft = 1;
    static constexpr uint8_t InputRight = 2;
    static constexpr uint8_t InputForward = 4;
    static constexpr uint8_t InputBackward = 8;

    SteeringController();
    ~SteeringController() override;

    uint8_t getTypeId() const override { return ControllerNetTypeSteering; }

    // The seat's data, then steer and drive (32-bit floats).
    void serializeUpdate(uint64_t recipient, BitStream& stream, bool full) override;
    // The seat's data, then steer and drive; values that are not finite are refused and the
    // others kept within -1..1.
    void deserializeUpdate(BitStream& stream) override;

    // Host: steer and drive targets from the held controls (left and right together give 0).
    void step(float dt) override;
    // Every machine: the bearings' motor targets from steer, and the physics-side wheel angle.
    void physicsTick(float dt) override;
    // Host: commits new targets and marks the seat changed.
    void synchronize() override;

    // C_Left to C_Backward set and clear the held-control bits; the rest goes to the seat.
    bool controlPressed(int32_t control) override;
    bool controlReleased(int32_t control) override;
    float getValue() const override { return drive.load(std::memory_order_relaxed); }

    int32_t jointCapacity(int32_t jointKind) override;
    int32_t outputCapacity(int32_t controllerType) override;
    int32_t jointRoom(int32_t jointKind) const override;
    // Buttons, switches and radios also need a free quickbar slot of the seat.
    int32_t outputRoom(int32_t controllerType) const override;
    bool acceptsJointKind(int32_t jointKind) const override;
    bool acceptsOutputType(int32_t controllerType) const override;

    // A new joint starts not reversed; unlinking drops its flag.
    bool connectJoint(const std::shared_ptr<Joint>& joint) override;
    bool disconnectJoint(const std::shared_ptr<Joint>& joint) override;
    int32_t disconnectAllJoints() override;
    // Host only: raises the revision and flips a linked joint's flag (true when linked).
    bool toggleJointReversed(const std::shared_ptr<Joint>& joint) override;
    bool alternateJointMode(const std::shared_ptr<Joint>& joint) override {
        return toggleJointReversed(joint);
    }
    bool isJointReversed(const std::shared_ptr<Joint>& joint) const override;
    // The reverse flag, one bit.
    void writeJointData(const std::shared_ptr<Joint>& joint, BitStream& stream) override;
    void readJointData(const std::shared_ptr<Joint>& joint, BitStream& stream) override;

    bool hasPendingRequest() const override;
    void clearPendingRequest() override;
    // The requested character id (32 bits), then the held controls (8 bits).
    void serializeRequest(BitStream& stream) override;
    // The seat's request, then the held controls: taken from the driver only, cleared while
    // the seat is free.
    void deserializeRequest(BitStream& stream) override;

    // The seat's answer; a bone that follows the wheel is turned with the physics-side wheel
    // angle about the wheel's axis through its pivot.
    bool getBoneData(const std::string& name, Vec3f& offset, bool& freeRotation) const override;

    // Every frame: turns the shown wheel toward its steering angle and writes the wheel's
    // transform in the body's frame (the part's transform, then the turn about the axis
    // through the pivot).
    void updateSteering(float dt, btTransform& out);

    // ---- set from the part database and the part's graphics ----
    // An angle that is not finite is ignored.
    void setMaxSteerAngle(float radians);
    // The point of the part (part frame, world units) the wheel turns about.
    void setPivot(const btVector3& value) { pivot = value; }
    // The wheel's axis in the part frame; one of zero length turns nothing.
    void setSteerAxis(const btVector3& value) { steerAxis = value; }

    float getMaxSteerAngle() const { return maxSteerAngle; }
    const btVector3& getPivot() const { return pivot; }
    const btVector3& getSteerAxis() const { return steerAxis; }
    float getSteer() const { return steer.load(std::memory_order_relaxed); }
    float getDrive() const { return drive.load(std::memory_order_relaxed); }
    float getWheelAngle() const { return wheelAngle.load(std::memory_order_relaxed); }
    float getVisualWheelAngle() const { return visualWheelAngle; }
    uint8_t getInputBits() const { return inputBits.load(std::memory_order_relaxed); }

protected:
    // The held controls are let go.
    void seatEmptied() override;

private:
    ReversedJoints jointReversed;
    btVector3 pivot{0.0f, 0.0f, 0.0f};
    btVector3 steerAxis{0.0f, 0.0f, 0.0f};
    float maxSteerAngle = SIMD_PI / 4.0f;
    std::atomic<float> steer{0.0f};
    std::atomic<float> drive{0.0f};
    std::atomic<float> wheelAngle{0.0f};
    float visualWheelAngle = 0.0f;
    std::atomic<uint8_t> inputBits{0};
    float targetSteer = 0.0f;
    float targetDrive = 0.0f;
    uint8_t sentInputBits = 0;
};
