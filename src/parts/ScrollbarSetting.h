#pragma once

#include <cstdint>

// Arithmetic of a panel scrollbar that maps its positions onto one setting of a part: the
// position p of n positions stands for the fraction p / (n - 1), or 1 - p / (n - 1) when the
// scrollbar runs from high to low. A scrollbar always has at least one position, so a part
// with a table of one entry (or none) gives a single position, fraction 0, and never divides
// by zero.
class ScrollbarSetting {
public:
    // round(v) as the panels use it: floor(v + 0.5).
    static int32_t roundHalfUp(float value);

    ScrollbarSetting(int32_t positions, bool highToLow);

    int32_t getPositions() const { return positions; }
    int32_t getLastPosition() const { return positions - 1; }
    bool isHighToLow() const { return highToLow; }

    // The position clamped into 0 .. last.
    int32_t clampPosition(int64_t position) const;
    // The setting's fraction (0..1) at a position; 0 with a single position.
    float fractionAt(int32_t position) const;
    // The position that shows a fraction of the setting (clamped; 0 for a value that is not a
    // number).
    int32_t positionOf(float fraction) const;
    // One position toward 0 (step down) or toward the last (step up), held at the ends.
    int32_t stepDown(int32_t position) const { return clampPosition(static_cast<int64_t>(position) - 1); }
    int32_t stepUp(int32_t position) const { return clampPosition(static_cast<int64_t>(position) + 1); }

    // ---- tables (gears of an engine, levels of a thruster) ----
    // The scrollbar of a table: one position per entry, at least one; high to low.
    static ScrollbarSetting forTable(int32_t entries) { return ScrollbarSetting(entries, true); }
    // Entry index / (entries - 1), 0 with fewer than two entries.
    static float tableFraction(int32_t index, int32_t entries);
    // round(fraction x (entries - 1)) within the table; -1 when the table is empty (nothing to
    // request).
    static int32_t tableIndex(float fraction, int32_t entries);

    // ---- the sensor's range, 1..20 over 20 positions ----
    static constexpr int32_t SensorPositions = 20;
    // floor(fraction x 19 + 1).
    static int32_t sensorRange(float fraction);
    // (range - 1) / 19.
    static float sensorFraction(int32_t range);

private:
    int32_t positions;
    bool highToLow;
};
