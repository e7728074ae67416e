/*
 * Translates between scrollbar positions and part settings in both directions. Showing a setting
 * turns it into a fraction and then a position; a request turns the position back into a fraction
 * and passes the resulting value to the part's setter. The ScrollbarSetting is built anew for each
 * conversion from the table size or position count, so nothing is kept here between calls.
 */
#include "parts/PanelRequests.h"

#include "parts/sound/HornController.h"
#include "parts/engines/MotorController.h"
#include "parts/ScrollbarSetting.h"
#include "parts/logic/SensorController.h"
#include "parts/engines/ThrusterController.h"
#include "parts/sound/ToneController.h"

#include <algorithm>

namespace {

// Tables run high to low, so index 0 sits at the last position. With 5 entries, index 1 is
// fraction 0.25, shown at 0.75 of the way: position 3.
int32_t tablePosition(int32_t index, int32_t entries) {
    return ScrollbarSetting::forTable(entries).positionOf(ScrollbarSetting::tableFraction(index, entries));
}

// The way back: of 5 entries, position 3 gives fraction 0.25 and so index 1. An empty table gives
// -1, which the callers turn into false.
int32_t tableIndexAt(int32_t position, int32_t entries) {
    return ScrollbarSetting::tableIndex(ScrollbarSetting::forTable(entries).fractionAt(position), entries);
}

} // namespace

int32_t PanelRequests::gearPositions(const MotorController& engine) {
    return ScrollbarSetting::forTable(static_cast<int32_t>(engine.getGears().size())).getPositions();
}

int32_t PanelRequests::gearPosition(const MotorController& engine) {
    return tablePosition(engine.getGear(), static_cast<int32_t>(engine.getGears().size()));
}

bool PanelRequests::requestGear(MotorController& engine, int32_t position) {
    const int32_t gear = tableIndexAt(position, static_cast<int32_t>(engine.getGears().size()));
    if (gear < 0) {
        return false;
    }
    engine.setGear(gear);
    return true;
}

int32_t PanelRequests::levelPositions(const ThrusterController& thruster) {
    return ScrollbarSetting::forTable(static_cast<int32_t>(thruster.getLevels().size())).getPositions();
}

int32_t PanelRequests::levelPosition(const ThrusterController& thruster) {
    return tablePosition(thruster.getLevel(), static_cast<int32_t>(thruster.getLevels().size()));
}

bool PanelRequests::requestLevel(ThrusterController& thruster, int32_t position) {
    const int32_t level = tableIndexAt(position, static_cast<int32_t>(thruster.getLevels().size()));
    if (level < 0) {
        return false;
    }
    thruster.setLevel(static_cast<uint8_t>(level));
    return true;
}

int32_t PanelRequests::rangePosition(const SensorController& sensor) {
    // Range 5 is fraction 4 / 19 and shows at position 4.
    return ScrollbarSetting(ScrollbarSetting::SensorPositions, false)
        .positionOf(ScrollbarSetting::sensorFraction(sensor.getRange()));
}

void PanelRequests::requestRange(SensorController& sensor, int32_t position) {
    // Position 4 comes back as range 5. fractionAt clamps a position outside 0 to 19, so the range
    // stays within 1 to 20 and fits the cast.
    const float fraction = ScrollbarSetting(ScrollbarSetting::SensorPositions, false).fractionAt(position);
    sensor.setRequestedRange(static_cast<uint8_t>(ScrollbarSetting::sensorRange(fraction)));
}

bool PanelRequests::toggleButtonMode(SensorController& sensor) {
    const bool mode = !sensor.isButtonMode();
    sensor.setButtonMode(mode);
    return mode;
}

bool PanelRequests::toggleAudio(SensorController& sensor) {
    const bool audio = !sensor.isAudioEnabled();
    sensor.setAudioEnabled(audio);
    return audio;
}

// The count must match the scrollbar that shows the pitch: 0.5 is position 5 of 11, but position
// 12 of 25.
int32_t PanelRequests::pitchPosition(const HornController& horn, int32_t positions) {
    return ScrollbarSetting(positions, false).positionOf(horn.getPitch());
}

float PanelRequests::pitchAt(int32_t position, int32_t positions) {
    return ScrollbarSetting(positions, false).fractionAt(position);
}

float PanelRequests::requestPitch(HornController& horn, int32_t position, int32_t positions) {
    const float pitch = pitchAt(position, positions);
    horn.setPitch(pitch);
    return pitch;
}

float PanelRequests::requestTone(ToneController& tone, int32_t position, int32_t volume) {
    const float pitch = pitchAt(position, TonePositions);
    tone.setPitch(pitch);
    // Clamped before the narrowing cast, where 300 would otherwise wrap to 44.
    tone.setVolume(static_cast<uint8_t>(std::clamp<int32_t>(volume, 0, ToneController::MaxVolume)));
    return pitch;
}
