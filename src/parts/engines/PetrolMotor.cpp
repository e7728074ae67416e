/*
 * Drives bearings towards a speed set by the input alone, with the gear and the ramp deciding how
 * hard they are pushed. setDrive stores the input's value and state, and updateSound later in the
 * same step uses them to start or end the engine sound and to work out its load. The rpm comes
 * from the bearings' measured speed, not from the target.
 */
#include "parts/engines/PetrolMotor.h"

#include "audio/AudioEventInterface.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* EngineSoundName = "GasEngine";
// Sound rpm per rad/s of bearing speed, and the rpm floor of a running engine.
constexpr float RpmPerSpeed = 0.0135f;
constexpr float IdleRpm = 0.1f;
// In the top gear this share plus IdleRpm makes 1, the highest rpm the formula in updateSound
// gives.
constexpr float RpmCapShare = 0.9f;

} // namespace

PetrolMotor::PetrolMotor() : MotorController(ControllerTypePetrolMotor, EngineSoundName) {
    if (engineSound) {
        engineSound->setParameter("load", 0.5f);
    }
    if (engineSound && brakeSound) {
        engineSound->addParameter("rpm", SoundParameterWindow);
        engineSound->addParameter("load", SoundParameterWindow);
    }
}

void PetrolMotor::setDrive(float value, float ramp, bool active) {
    lastValue = value;
    lastActive = active ? 1 : 0;
    const Gear* selected = currentGear();
    if (selected == nullptr) {
        targetVelocity = 0.0f;
        maxImpulse = 0.0f;
        return;
    }
    targetVelocity = value * PetrolTopSpeed;
    // Power 100 at a ramp of 0.5 gives 50 with an active input and 100 with an inactive one.
    maxImpulse = selected->power * ramp * (active ? 1.0f : 2.0f);
}

void PetrolMotor::updateSound(float) {
    const Gear* selected = currentGear();
    if (selected == nullptr) {
        // No gears: nothing to sound.
        if (engineSound->isPlaying()) {
            engineSound->triggerCue(0, true);
        }
        return;
    }
    const bool connected = !bearings.empty();
    const bool moving = selected->velocity != 0.0f;
    const BearingLoad averages = averageBearingLoad();
    const float input = lastValue;
    const float load =
        (input != 0.0f && selected->power > 0.0f) ? averages.impulse / selected->power * input : 0.0f;

    // Without an input the lift decides whether the engine may sound; with one, the input's active
    // state takes that place and the lift is not asked.
    if (!getFirstInput()) {
        const bool onLift = isOnLift();
        if (!engineSound->isPlaying() && connected && !onLift && moving) {
            engineSound->start();
        } else if (engineSound->isPlaying() && (!connected || onLift || !moving)) {
            engineSound->triggerCue(0, true);
        }
    } else {
        const bool active = lastActive != 0;
        if (engineSound->isPlaying() && (!connected || !active || !moving)) {
            engineSound->triggerCue(0, true);
        } else if (!engineSound->isPlaying() && connected && active && moving) {
            engineSound->start();
        }
    }

    const float cap = static_cast<float>(gear + 1) / static_cast<float>(gears.size()) * RpmCapShare;
    const float speed = std::clamp(averages.speed, -PetrolTopSpeed, PetrolTopSpeed);
    // Gear 1 of 4 has a cap of 0.5 x 0.9 = 0.45. Bearings at half of PetrolTopSpeed give about 0.5
    // x 0.45 + 0.1 = 0.325, and at full speed about 0.55.
    const float rpm = speed != 0.0f ? std::min(std::fabs(speed * RpmPerSpeed) * cap, cap) + IdleRpm : IdleRpm;

    // Asked again because the branches above may just have started the sound. A silent engine is
    // put back to rpm 0 and the middle load, so old values do not carry over to its next start.
    if (engineSound->isPlaying()) {
        engineSound->setParameter("rpm", rpm);
        engineSound->setParameter("load", (std::clamp(load, -1.0f, 1.0f) + 1.0f) * 0.5f);
    } else {
        engineSound->setParameter("load", 0.5f);
        engineSound->setParameter("rpm", 0.0f);
    }
    placeSounds();
}
