/*
 * Turns the input value, the drive ramp and the selected gear into a bearing speed and impulse,
 * and shapes the engine sound from what the bearings report back. The base class step calls
 * setDrive first, which leaves lastValue behind for updateSound. Starting and stopping the sound
 * depends on the physics copy of the target, so it follows the last synchronize and not the
 * setDrive just made.
 */
#include "parts/engines/ElectricMotor.h"

#include "audio/AudioEventInterface.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* EngineSoundName = "ElectricEngine";

} // namespace

ElectricMotor::ElectricMotor() : MotorController(ControllerTypeElectricMotor, EngineSoundName) {
    if (engineSound && brakeSound) {
        engineSound->addParameter("rpm", SoundParameterWindow);
        engineSound->addParameter("load", SoundParameterWindow);
        brakeSound->addParameter("strength", SoundParameterWindow);
        engineSound->setParameter("load", 0.5f);
    }
}

void ElectricMotor::setDrive(float value, float ramp, bool active) {
    lastValue = value;
    const Gear* selected = currentGear();
    if (selected == nullptr) {
        targetVelocity = 0.0f;
        maxImpulse = 0.0f;
        return;
    }
    targetVelocity = value * ramp * selected->velocity;
    // The ramp is left out here, so the impulse is at full strength from the first step while the
    // speed still builds up.
    maxImpulse = selected->power * (active ? 1.0f : 2.0f);
}

void ElectricMotor::updateSound(float) {
    const Gear* selected = currentGear();
    if (selected == nullptr) {
        // No gears: nothing to sound.
        if (engineSound->isPlaying()) {
            engineSound->triggerCue(0, false);
        }
        return;
    }
    const bool connected = !bearings.empty();
    const bool onLift = isOnLift();
    const bool driven = physicsTargetVelocity != 0.0f;
    if (!engineSound->isPlaying() && connected && !onLift && driven) {
        engineSound->start();
    } else if (engineSound->isPlaying() && (onLift || !connected || !driven)) {
        engineSound->triggerCue(0, false);
    }

    const BearingLoad averages = averageBearingLoad();
    // The load is a share of the gear's impulse, signed by the input. With power 100, an average
    // impulse of 50 and an input of -1 it is -0.5, which the shift below sends as 0.25; no load
    // sends 0.5.
    const float load =
        (lastValue != 0.0f && selected->power > 0.0f) ? averages.impulse / selected->power * lastValue : 0.0f;
    // Higher gears may sound higher: gear 1 of 4 caps rpm at 0.5, so bearings at half the gear's
    // velocity give 0.25. A valid gear means the table is not empty, so the division holds.
    const float cap = static_cast<float>(gear + 1) / static_cast<float>(gears.size());
    // A gear that does not turn has no speed ratio: the sound idles.
    const float rpm = selected->velocity != 0.0f
                          ? std::min(std::fabs(averages.speed / selected->velocity) * cap, cap)
                          : 0.0f;
    engineSound->setParameter("rpm", rpm);
    engineSound->setParameter("load", (std::clamp(load, -1.0f, 1.0f) + 1.0f) * 0.5f);
    placeSounds();
}
