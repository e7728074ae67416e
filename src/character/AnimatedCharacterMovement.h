#pragma once

#include "app/Vec3f.h"
#include "character/AnimatedCharacterShared.h"

#include <algorithm>
#include <memory>
#include <vector>

// The movement layer of an animated character: run, strafe and backward animations on one
// shared run phase, blended by the smoothed input direction, and the jump, jump-loop and landing
// poses by their timers and the air time. It owns the lower body and shares the upper body with
// what the tool-use layer leaves.
//
// Main thread only.
class AnimatedCharacterMovement {
public:
    static constexpr float Epsilon = 1.1920929e-7f;

    explicit AnimatedCharacterMovement(std::shared_ptr<AnimatedCharacterShared> shared);

    // The lengths of the run, jump and landing animations (0 for one the entity lacks).
    void initLengths();
    // Blends this frame's animations; returns the movement weight (air poses and running).
    float update(float dt, float eventWeight);
    void disableAll();

    // The jump or landing starts now; a landing is as strong as the fall was long (full after
    // half a second in the air), so a step down a ledge barely bends the knees.
    void startJump() {
        jumpTimer = 0.0f;
        jumpCut = false;
        jumpFactor = 1.0f;
    }
    void startLanding() {
        landTimer = 0.0f;
        landFactor = std::min(2.0f * airTime, 1.0f);
    }

    float airTime = 0.0f;
    Vec3f velocity;

    float getPhase() const { return phase; }
    float getAirWeight() const { return airWeight; }
    const Vec3f& getSmoothedVelocity() const { return smoothedVelocity; }
    float getForwardness() const { return forwardness; }
    float getLoopFactor() const { return loopFactor; }
    float getJumpTimer() const { return jumpTimer; }
    float getLandTimer() const { return landTimer; }
    float getLandFactor() const { return landFactor; }

    struct AirWeights {
        float jump = 0.0f;
        float loop = 0.0f;
        float land = 0.0f;
    };
    AirWeights computeAirWeights(float dt, float speed);

    // Set directly by tests and by the model's jump handling.
    float jumpTimer = -1.0f;
    float landTimer = -1.0f;

private:
    void locomotion(float dt, float weight, const std::vector<float>& mask);
    void airAnimations(const AirWeights& weights, const std::vector<float>& mask);
    void setState(const char* name, bool enabled, float weight, float time, const std::vector<float>& mask);

    std::shared_ptr<AnimatedCharacterShared> shared;
    float jumpLength = 0.0f;
    float landLength = 0.0f;
    float runLength = 0.0f;
    Vec3f smoothedVelocity;
    float phase = 0.0f;
    bool jumpCut = false;
    float loopFactor = 0.0f;
    float jumpFactor = 1.0f;
    float landFactor = 1.0f;
    float forwardness = 1.0f;
    float airWeight = 0.0f;
};
