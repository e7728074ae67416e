/*
 * Blends the run, strafe, backward and air animations of a character each frame. The owner sets
 * airTime and velocity and the shared targetVelocity, then calls update, which smooths the input,
 * advances the run phase and the timers, and computes the air weights. Running gets what the air
 * poses leave of a total of 1. setState then writes enabled flag, weight, time and mask to each
 * animation, so positions come from this class's own clocks and not from the animation states.
 */
#include "character/AnimatedCharacterMovement.h"

#include <algorithm>
#include <cmath>

namespace {

float lengthOf(const Vec3f& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

} // namespace

AnimatedCharacterMovement::AnimatedCharacterMovement(std::shared_ptr<AnimatedCharacterShared> sharedValue)
    : shared(std::move(sharedValue)) {}

// Needs the entity in shared, and has to run before update: with lengths of 0 the phase stays at 0
// and a jump or landing timer ends at the first step.
void AnimatedCharacterMovement::initLengths() {
    const auto length = [&](const char* name) {
        const AnimationStateInterface* state = shared->findAnimation(name);
        return state != nullptr ? state->getLength() : 0.0f;
    };
    runLength = length("char_ani_run01");
    jumpLength = length("char_ani_jump01");
    landLength = length("char_ani_jumpland01");
}

float AnimatedCharacterMovement::update(float dt, float eventWeight) {
    // A frame longer than 1/6.5 s takes the target as it is: a larger weight would overshoot it,
    // and past 2/6.5 s each frame would double the distance to it until it was no number at all.
    const float k = std::min(6.5f * dt, 1.0f);
    const Vec3f& target = shared->targetVelocity;
    smoothedVelocity =
        Vec3f(target.x * k + smoothedVelocity.x * (1.0f - k), target.y * k + smoothedVelocity.y * (1.0f - k),
              target.z * k + smoothedVelocity.z * (1.0f - k));

    const float speed = lengthOf(velocity) * 0.25f;
    // Playback follows the real speed within limits: 4 units per second play at rate 1, 8 would
    // give 2 and are held at 1.4, and standing still keeps 0.75.
    const float rate = std::min(std::max(speed, 0.75f), 1.4f);
    phase = runLength > 0.0f ? std::fmod(rate * dt + phase, runLength) : 0.0f;
    // A phase that is not a number would feed itself through fmod in every later frame.
    if (!std::isfinite(phase)) {
        phase = 0.0f;
    }

    if (jumpTimer >= 0.0f) {
        jumpTimer += dt;
        if (jumpTimer > jumpLength) {
            jumpTimer = -1.0f;
        }
    }
    if (landTimer >= 0.0f) {
        landTimer += dt;
        if (landTimer > landLength) {
            landTimer = -1.0f;
        }
    }

    float s = lengthOf(smoothedVelocity);
    const AirWeights air = computeAirWeights(dt, s);
    const float airSum = air.jump + air.loop + air.land;
    airWeight = airSum;
    // Air poses come first: with airSum at 0.7, a full run is cut to 0.3.
    if (airSum + s > 1.0f) {
        s = 1.0f - airSum;
    }
    const float total = airSum + s;
    if (total > Epsilon) {
        shared->mixMasks(shared->movementMask, 1.0f, 1.0f - eventWeight);
        locomotion(dt, s, shared->movementMask);
        airAnimations(air, shared->movementMask);
    } else {
        // Zero weights still have to be written, or the animations of the last frame would stay
        // enabled.
        locomotion(dt, 0.0f, shared->fullBodyMask);
        airAnimations(AirWeights{}, shared->fullBodyMask);
    }
    return total;
}

// Changes jumpCut, jumpFactor and loopFactor by dt, so it belongs once in a frame. A timer at or
// below 0 adds no pose.
AnimatedCharacterMovement::AirWeights AnimatedCharacterMovement::computeAirWeights(float dt, float s) {
    AirWeights weights;
    const float t = jumpTimer;
    const float u = landTimer;
    if (t > 0.0f) {
        if (t < 0.1f) {
            weights.jump = 10.0f * t;
        } else if (t > jumpLength - 0.1f) {
            weights.jump = (jumpLength - t) * 10.0f;
        } else {
            weights.jump = 1.0f;
        }
        // On the ground again while the jump still plays: the pose fades over 0.1 s. jumpCut holds
        // until startJump, so leaving the ground again does not bring the pose back. During the
        // first 0.25 s a zero airTime does not cut it.
        if (t > 0.25f && airTime == 0.0f) {
            jumpCut = true;
        }
        if (jumpCut) {
            jumpFactor = std::max(0.0f, jumpFactor - 10.0f * dt);
        }
        weights.jump *= jumpFactor;
    }
    if (u > 0.0f) {
        if (u < 0.05f) {
            weights.land = 20.0f * u;
        } else if (u > landLength - 0.5f) {
            weights.land = (landLength - u) * 2.0f;
        } else {
            weights.land = 1.0f;
        }
        if (weights.land > 0.0f) {
            // Running shortens the landing: with a 1 s animation, u = 0.25 and s = 1, the larger
            // of 0.25 and 0.5 leaves half the weight. At s = 1 it is gone after 0.5 s.
            const float through = landLength > 0.0f ? u / landLength : 1.0f;
            weights.land *= landFactor * (1.0f - std::min(std::max(through, 2.0f * u * s), 1.0f));
        }
    }
    // Both timers run at the same rate, so the larger one began earlier and gives way: jump 0.8
    // and land 0.5 with t > u make jump 0.5.
    if (t > 0.0f && u > 0.0f && weights.jump + weights.land > 1.0f) {
        if (t > u) {
            weights.jump = 1.0f - weights.land;
        } else if (u > t) {
            weights.land = 1.0f - weights.jump;
        }
    }
    const float sum = weights.jump + weights.land;
    if (sum < 1.0f) {
        // The loop pose grows between 0.25 and 0.5 s of air time (0.375 s gives 0.5) and fades
        // within 0.1 s on the ground. It takes only what jump and landing leave.
        if (airTime > 0.25f) {
            loopFactor = std::min((airTime - 0.25f) * 4.0f, 1.0f);
        } else if (airTime == 0.0f) {
            loopFactor = std::max(0.0f, loopFactor - 10.0f * dt);
        }
        weights.loop = (1.0f - sum) * loopFactor;
    }
    return weights;
}

void AnimatedCharacterMovement::setState(const char* name, bool enabled, float weight, float time,
                                         const std::vector<float>& mask) {
    AnimationStateInterface* state = shared->findAnimation(name);
    if (state == nullptr) {
        return;
    }
    state->setEnabled(enabled);
    state->setWeight(weight);
    state->setTimePosition(time);
    state->setBlendMask(mask);
}

void AnimatedCharacterMovement::locomotion(float dt, float w, const std::vector<float>& mask) {
    // Moves between the forward and backward strafe sets in 0.2 s instead of switching. Pure
    // sideways input counts as forward.
    forwardness += smoothedVelocity.y > -0.017452406f ? 5.0f * dt : -5.0f * dt;
    forwardness = std::clamp(forwardness, 0.0f, 1.0f);
    // Dividing by the sum of both parts, not by the length, makes the weights add up to w: x =
    // -0.5, y = 0.5 and w = 1 give run 0.5 and left 0.5, the latter split by forwardness.
    const float sum = std::fabs(smoothedVelocity.x) + std::fabs(smoothedVelocity.y);
    Vec3f d;
    if (sum > 0.0f) {
        d = Vec3f(w * smoothedVelocity.x / sum, w * smoothedVelocity.y / sum, w * smoothedVelocity.z / sum);
    }
    const float f = forwardness;
    setState("char_ani_run01", d.y > Epsilon, d.y, phase, mask);
    setState("char_ani_runbwd01", d.y < -Epsilon, -d.y, phase, mask);
    setState("char_ani_runleft01", d.x < -Epsilon && f > 0.0f, -f * d.x, phase, mask);
    setState("char_ani_runbwdleft01", d.x < -Epsilon && f < 1.0f, -(1.0f - f) * d.x, phase, mask);
    setState("char_ani_runright01", d.x > Epsilon && f > 0.0f, f * d.x, phase, mask);
    setState("char_ani_runbwdright01", d.x > Epsilon && f < 1.0f, (1.0f - f) * d.x, phase, mask);
}

void AnimatedCharacterMovement::airAnimations(const AirWeights& weights, const std::vector<float>& mask) {
    setState("char_ani_jump01", weights.jump > Epsilon, weights.jump, jumpTimer, mask);
    setState("char_ani_jumploop01", weights.loop > Epsilon, weights.loop, airTime, mask);
    setState("char_ani_jumpland01", weights.land > Epsilon, weights.land, landTimer, mask);
}

// Timers and phase are kept, so the next update enables again whatever they call for.
void AnimatedCharacterMovement::disableAll() {
    for (const char* name :
         {"char_ani_jump01", "char_ani_jumpland01", "char_ani_jumploop01", "char_ani_run01",
          "char_ani_runleft01", "char_ani_runright01", "char_ani_runbwd01", "char_ani_runbwdleft01",
          "char_ani_runbwdright01", "char_ani_shuffleleft01", "char_ani_shuffleright01"}) {
        if (AnimationStateInterface* state = shared->findAnimation(name)) {
            state->setEnabled(false);
        }
    }
}
