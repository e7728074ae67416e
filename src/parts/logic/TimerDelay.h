#pragma once

#include <cstdint>
#include <string>

// Arithmetic of the timer panel: a delay of whole seconds (0..59) and ticks of 1/40 s (0..40)
// set on two scrollbars that run from high to low, and its display as seconds with
// milliseconds and as a number of ticks.
class TimerDelay {
public:
    static constexpr int32_t SecondsPositions = 60;
    static constexpr int32_t TicksPositions = 41;
    static constexpr int32_t TicksPerSecond = 40;

    struct Texts {
        std::string seconds;      // "02."
        std::string milliseconds; // "250s"
        std::string ticks;        // "90 Ticks"
    };

    // Scrollbar position p stands for 59 - p seconds; held within the scrollbar.
    static int32_t secondsAt(int32_t position);
    static int32_t ticksAt(int32_t position);
    // The positions showing a delay (values outside the scrollbar held at its ends).
    static int32_t secondsPosition(int32_t seconds);
    static int32_t ticksPosition(int32_t ticks);
    // The three texts of a delay; 40 ticks read as the next whole second.
    static Texts texts(int32_t seconds, int32_t ticks);
};
