#pragma once

#include <cstdint>

class HornController;
class MotorController;
class SensorController;
class ThrusterController;
class ToneController;

// What the scrollbar panels read from and ask of their parts, without widgets: the scrollbar
// position that shows a part's setting, and the change request a position (or a button) makes.
// Every request goes through the part's own setter, so it travels to the host.
class PanelRequests {
public:
    // Engine: one position per gear (at least one), running from high to low.
    static int32_t gearPositions(const MotorController& engine);
    static int32_t gearPosition(const MotorController& engine);
    // Requests the gear at the position; false (nothing requested) for an engine without gears.
    static bool requestGear(MotorController& engine, int32_t position);

    // Thruster: likewise with its levels.
    static int32_t levelPositions(const ThrusterController& thruster);
    static int32_t levelPosition(const ThrusterController& thruster);
    static bool requestLevel(ThrusterController& thruster, int32_t position);

    // Sensor: range 1..20 on 20 positions, low to high.
    static int32_t rangePosition(const SensorController& sensor);
    static void requestRange(SensorController& sensor, int32_t position);
    // The mode and sound buttons negate the sensor's current setting (not the one requested
    // last), so two presses before the host answers ask for the same thing twice. They return
    // the requested value.
    static bool toggleButtonMode(SensorController& sensor);
    static bool toggleAudio(SensorController& sensor);

    // Horn and tone: the pitch (0..1) on a low-to-high scrollbar of 11 (horn) or 25 (tone)
    // positions.
    static constexpr int32_t HornPositions = 11;
    static constexpr int32_t TonePositions = 25;
    static int32_t pitchPosition(const HornController& horn, int32_t positions);
    static float pitchAt(int32_t position, int32_t positions);
    // Asks the horn for the pitch at the position; returns that pitch.
    static float requestPitch(HornController& horn, int32_t position, int32_t positions);
    // Asks the tone for the pitch at the position and the volume (percent) together; the sound
    // it plays stays the current one. Returns the pitch.
    static float requestTone(ToneController& tone, int32_t position, int32_t volume);
};
