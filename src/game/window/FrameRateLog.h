#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The frame rate the game log tells once every few seconds ("Frames: 6.2 a second, world 0.31
// of real time"), and how fast the world ran beside the clock meanwhile: the physics takes
// fixed steps of 0.025 s, at most two a frame, so at fewer than 20 frames a second the world
// falls behind the clock. The world's part is the game time its steps advanced over the real
// time of the frames it ran through; it is left out of a span in which no world ran (the menu,
// a load). The first frame of a world counts only for the frames: its steps before it are not
// known.
//
// Main thread only; a frame costs a few additions.
class FrameRateLog {
public:
    // A line goes to the log once a span has lasted this many seconds of real time.
    static constexpr double Interval = 5.0;

    // One frame that took `seconds` of real time. `worldSteps` is the running world's step count
    // after the frame, none while no world runs. The line to log when this frame ended a span,
    // else empty.
    std::string frame(double seconds, std::optional<int64_t> worldSteps);

private:
    int64_t frames = 0;
    double elapsed = 0.0;
    int64_t steps = 0;
    double worldElapsed = 0.0;
    std::optional<int64_t> lastSteps;
};
