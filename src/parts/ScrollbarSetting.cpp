/*
 * Converts settings to fractions and fractions to scrollbar positions, and back. Positions and
 * table indices are rounded to the nearest step, so a small float error does not shift a round
 * trip; the sensor's range is floored instead.
 */
#include "parts/ScrollbarSetting.h"

#include <algorithm>
#include <cmath>

int32_t ScrollbarSetting::roundHalfUp(float value) {
    if (!std::isfinite(value)) {
        return 0;
    }
    // Halves go up for negative values too: -2.5 gives -2. The sum is taken in double because in
    // float 0.49999997 + 0.5 would already round to 1.
    const double rounded = std::floor(static_cast<double>(value) + 0.5);
    return static_cast<int32_t>(std::clamp(rounded, -2147483648.0, 2147483647.0));
}

ScrollbarSetting::ScrollbarSetting(int32_t positions, bool highToLow)
    : positions(std::max(positions, 1)), highToLow(highToLow) {}

// Takes 64 bits so that stepUp and stepDown can pass a value just past the int32_t range without
// overflow.
int32_t ScrollbarSetting::clampPosition(int64_t position) const {
    return static_cast<int32_t>(std::clamp<int64_t>(position, 0, getLastPosition()));
}

float ScrollbarSetting::fractionAt(int32_t position) const {
    if (positions < 2) {
        return 0.0f;
    }
    const float share = static_cast<float>(clampPosition(position)) / static_cast<float>(getLastPosition());
    return highToLow ? 1.0f - share : share;
}

int32_t ScrollbarSetting::positionOf(float fraction) const {
    if (!std::isfinite(fraction) || positions < 2) {
        return 0;
    }
    const float share = highToLow ? 1.0f - fraction : fraction;
    return clampPosition(roundHalfUp(share * static_cast<float>(getLastPosition())));
}

float ScrollbarSetting::tableFraction(int32_t index, int32_t entries) {
    if (entries < 2) {
        return 0.0f;
    }
    return static_cast<float>(index) / static_cast<float>(entries - 1);
}

int32_t ScrollbarSetting::tableIndex(float fraction, int32_t entries) {
    if (entries < 1) {
        return -1;
    }
    if (entries == 1 || !std::isfinite(fraction)) {
        return 0;
    }
    // The clamp catches fractions outside 0 to 1: with 5 entries, 1.5 rounds to 6 and is held at
    // 4.
    return std::clamp(roundHalfUp(fraction * static_cast<float>(entries - 1)), 0, entries - 1);
}

int32_t ScrollbarSetting::sensorRange(float fraction) {
    // Tested first, since clamp would let a NaN through to the integer cast. Finite fractions end
    // within 1 to 20: fraction 1 gives floor(20.0001) = 20.
    if (!std::isfinite(fraction)) {
        return 1;
    }
    // A hair above the whole step, so that p / 19 x 19 lands on p + 1 and not just below it.
    const float range = std::floor(std::clamp(fraction, 0.0f, 1.0f) * 19.0f + 1.0f + 1.0e-4f);
    return static_cast<int32_t>(range);
}

float ScrollbarSetting::sensorFraction(int32_t range) {
    return static_cast<float>(range - 1) / 19.0f;
}
