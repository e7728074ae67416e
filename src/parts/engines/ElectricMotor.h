#pragma once

#include "parts/engines/MotorController.h"

// The electric engine: its bearings aim at the gear's velocity scaled by the input value and
// the drive ramp, with the gear's power (doubled when the input is inactive). Sounds
// "ElectricEngine" and "Brake".
class ElectricMotor : public MotorController {
public:
    ElectricMotor();

    uint8_t getTypeId() const override { return ControllerNetTypeElectricMotor; }

    float getLastValue() const { return lastValue; }

protected:
    // Target = value x ramp x gear velocity; impulse = gear power (x 2 when inactive); both 0
    // without a valid gear. Keeps the value for the sound.
    void setDrive(float value, float ramp, bool active) override;
    // The engine sound plays while the engine has bearings, is off a lift and its bearings'
    // target is not 0; "rpm" is the bearings' speed against the gear's velocity.
    void updateSound(float dt) override;

private:
    float lastValue = 0.0f;
};
