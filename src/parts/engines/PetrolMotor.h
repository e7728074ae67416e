#pragma once

#include "parts/engines/MotorController.h"

// The gas engine: its bearings aim at the input value times PetrolTopSpeed whatever the gear;
// the gear sets only the force, which the drive ramp fades in and out and an inactive input
// doubles (the engine then holds its bearings). Sounds "GasEngine" and "Brake".
class PetrolMotor : public MotorController {
public:
    PetrolMotor();

    uint8_t getTypeId() const override { return ControllerNetTypePetrolMotor; }

    float getLastValue() const { return lastValue; }
    bool getLastActive() const { return lastActive != 0; }

protected:
    // Target = value x PetrolTopSpeed; impulse = gear power x ramp (x 2 when inactive); both 0
    // without a valid gear. Keeps value and state for the sound.
    void setDrive(float value, float ramp, bool active) override;
    // Starts the engine sound while it has bearings, a moving gear and (with an input) an
    // active input, and off a lift without input; otherwise lets it end (cue 0). "rpm" and
    // "load" follow the bearings.
    void updateSound(float dt) override;

private:
    float lastValue = 0.0f;
    uint8_t lastActive = 0;
};
