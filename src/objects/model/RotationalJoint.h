#pragma once

#include "objects/model/Joint.h"

#include <atomic>
#include <cstdint>
#include <memory>

// A bearing: a free hinge between its two parts about the z axis of its attachments (network
// type id 3, joint kind 1). An attached controller (engine, steering, sequence controller)
// turns it with the hinge's motor, at a set angular velocity or, in position mode, towards a
// target angle that a commanded angle follows at the angle speed. The bearing measures its
// angle once per frame, counts whole turns in position mode and replicates turns, commanded
// angle and unwrapped angle so that clients drive the same motor.
//
// Threads: controllers write the four motor fields from the World task while the physics task
// reads them at its next substep, so those fields are atomics; everything else is written by
// one task at a time (measurement in prePhysics / physicsTick, reports in postPhysics).
class RotationalJoint : public Joint {
public:
    // 2 pi and pi / 2 as the single-precision values the angle unwrap uses.
    static constexpr float TwoPi = 6.2831855f;
    static constexpr float HalfPi = 1.5707964f;

    // The receiver's (joint kind 1, everything else empty).
    RotationalJoint();
    // The registry's: a joint of that id, item and colour, joint kind 1.
    RotationalJoint(int32_t id, const ItemUuid& uuid, uint32_t colour);
    ~RotationalJoint() override;

    uint8_t getTypeId() const override { return NetTypeRotationalJoint; }
    // True when child shape B's body has a state update due.
    bool hasStateUpdates() override;
    // The joint's update data followed by the bearing state: turns (4), commanded angle (8),
    // unwrapped angle (8).
    void serializeUpdate(uint64_t recipient, BitStream& stream, bool full) override;
    void deserializeUpdate(BitStream& stream) override;
    // The bearing state alone.
    void serializeState(uint64_t recipient, BitStream& stream) override;
    void deserializeState(uint32_t tick, BitStream& stream) override;
    // Joint::init, then the bearing's measurements, counters and motor fields back to rest.
    void init(const std::shared_ptr<NetObj>& self) override;

    // Measures the hinge angle and angular velocity (see the source).
    void prePhysics(float dt) override;
    // Counts turns and drives the motor before each substep (see the source).
    void physicsTick(float dt) override;
    // Copies the measurements into the reported fields that controllers read.
    void postPhysics(float dt) override;
    // A hinge between frame A and frame B, axis their z axis, no limits.
    std::shared_ptr<JointPhysicsProxy> createConstraint() override;
    // Frame A; true.
    bool getCentreFrame(btTransform& out) const override;
    // True while child shape A or child shape B is missing.
    bool isOpenEnded() const override;
    // Stores the controller (as Joint does); the motor is active while there is one.
    bool setController(const std::shared_ptr<ControllerBase>& controller) override;

    // ---- motor fields, written by controllers ----
    bool isPositionMode() const { return positionMode.load(std::memory_order_relaxed); }
    void setPositionMode(bool value) { positionMode.store(value, std::memory_order_relaxed); }
    // Target angle (radians) in position mode, target angular velocity (radians per second)
    // otherwise.
    double getMotorTarget() const { return motorTarget.load(std::memory_order_relaxed); }
    void setMotorTarget(double value) { motorTarget.store(value, std::memory_order_relaxed); }
    float getMaxMotorImpulse() const { return maxMotorImpulse.load(std::memory_order_relaxed); }
    void setMaxMotorImpulse(float value) { maxMotorImpulse.store(value, std::memory_order_relaxed); }
    // Radians per second at which the commanded angle follows the target in position mode.
    float getAngleSpeed() const { return angleSpeed.load(std::memory_order_relaxed); }
    void setAngleSpeed(float value) { angleSpeed.store(value, std::memory_order_relaxed); }
    bool isMotorActive() const { return motorActive.load(std::memory_order_relaxed); }

    // ---- what controllers read (copies made once per frame) ----
    float getReportedAngularVelocity() const { return reportedAngularVelocity; }
    float getReportedAppliedImpulse() const { return reportedAppliedImpulse; }

    // ---- measurements and counters ----
    float getAngularVelocity() const { return angularVelocity; }
    float getAppliedImpulse() const { return appliedImpulse; }
    bool isAngleRefreshDue() const { return angleRefresh; }
    double getPreviousAngle() const { return previousAngle; }
    double getCommandedAngle() const { return commandedAngle; }
    double getUnwrappedAngle() const { return unwrappedAngle; }
    int32_t getTurns() const { return turns; }

    // The measuring step of prePhysics with a given hinge angle and impulse: unwraps across
    // +-pi from the previous angle, sets angular velocity and applied impulse (a time step not
    // above 0 leaves the angular velocity at 0) and stores the angle as the previous one.
    void measureAngle(double hingeAngle, float impulse, float dt);
    // The turn counting of physicsTick in position mode with a given hinge angle.
    void countTurns(double hingeAngle);
    // The motor velocity of one substep: in position mode the commanded angle moves towards
    // the target by at most angle speed x dt and the result is (commanded - unwrapped) / dt
    // (0 for a time step not above 0); otherwise the motor target.
    double stepMotorVelocity(float dt);

protected:
    void resetBearingState();

    float angularVelocity = 0.0f;
    float appliedImpulse = 0.0f;
    float reportedAngularVelocity = 0.0f;
    float reportedAppliedImpulse = 0.0f;
    bool angleRefresh = true;
    double previousAngle = 0.0;
    double commandedAngle = 0.0;
    double unwrappedAngle = 0.0;
    int32_t turns = 0;
    std::atomic<bool> motorActive{false};
    std::atomic<bool> positionMode{false};
    std::atomic<double> motorTarget{0.0};
    std::atomic<float> maxMotorImpulse{0.0f};
    std::atomic<float> angleSpeed{0.0f};
};
