/*
 * Converts between scrollbar positions and delay values by mirroring each range, so the same
 * subtraction serves both directions: seconds 2 gives position 57, and position 57 gives 2 back.
 * Input is clamped before use.
 */
#include "parts/logic/TimerDelay.h"

#include <algorithm>
#include <cstdio>

int32_t TimerDelay::secondsAt(int32_t position) {
    return SecondsPositions - 1 - std::clamp(position, 0, SecondsPositions - 1);
}

int32_t TimerDelay::ticksAt(int32_t position) {
    return TicksPositions - 1 - std::clamp(position, 0, TicksPositions - 1);
}

int32_t TimerDelay::secondsPosition(int32_t seconds) {
    return SecondsPositions - 1 - std::clamp(seconds, 0, SecondsPositions - 1);
}

int32_t TimerDelay::ticksPosition(int32_t ticks) {
    return TicksPositions - 1 - std::clamp(ticks, 0, TicksPositions - 1);
}

TimerDelay::Texts TimerDelay::texts(int32_t seconds, int32_t ticks) {
    int32_t s = std::clamp(seconds, 0, SecondsPositions - 1);
    const int32_t t = std::clamp(ticks, 0, TicksPositions - 1);
    const int32_t total = t + TicksPerSecond * s;
    int32_t ms = t * 25;
    // Tick 40 carries into the seconds: 59 s with 40 ticks reads "60." and "000s". The total was
    // computed before the carry and stays 2400.
    if (ms == 1000) {
        ++s;
        ms = 0;
    }
    char buffer[32];
    Texts out;
    std::snprintf(buffer, sizeof buffer, "%02d.", s);
    out.seconds = buffer;
    std::snprintf(buffer, sizeof buffer, "%03ds", ms);
    out.milliseconds = buffer;
    out.ticks = std::to_string(total) + " Ticks";
    return out;
}
