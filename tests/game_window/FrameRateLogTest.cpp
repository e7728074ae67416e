// The frame rate line's figures from the frames and world steps the main loop hands it.
#include <gtest/gtest.h>

#include "game/window/FrameRateLog.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Frame {
    double seconds;
    std::optional<int64_t> steps;
};

// The lines logged over the frames, in order.
std::vector<std::string> linesOf(const std::vector<Frame>& frames) {
    FrameRateLog log;
    std::vector<std::string> lines;
    for (const Frame& frame : frames) {
        std::string line = log.frame(frame.seconds, frame.steps);
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

// `count` frames of `seconds` each, the world's step count going up by `stepsEach` a frame from
// `first` (none: no world runs).
std::vector<Frame> frames(int count, double seconds, std::optional<int64_t> first = std::nullopt,
                          int64_t stepsEach = 0) {
    std::vector<Frame> out;
    for (int i = 0; i < count; ++i) {
        out.push_back({seconds, first ? std::optional<int64_t>(*first + stepsEach * (i + 1)) : std::nullopt});
    }
    return out;
}

std::vector<Frame> one(double seconds, std::optional<int64_t> steps) {
    return {Frame{seconds, steps}};
}

std::vector<Frame> operator+(std::vector<Frame> a, const std::vector<Frame>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Case {
    const char* name;
    std::vector<Frame> frames;
    std::vector<std::string> lines;
};

class FrameRateLogCase : public ::testing::TestWithParam<Case> {};

TEST_P(FrameRateLogCase, TellsTheSpansFramesAndWorld) {
    EXPECT_EQ(linesOf(GetParam().frames), GetParam().lines);
}

// Frame times are binary fractions, so that a span's sum is exact. A world's first frame counts
// for the frames only: its steps before it are not known.
INSTANTIATE_TEST_SUITE_P(
    Spans, FrameRateLogCase,
    ::testing::Values(
        // The menu: frames only, a line each 5 s, none before.
        Case{"MenuShortOfASpan", frames(319, 1.0 / 64), {}},
        Case{"MenuTwoSpans",
             frames(320, 1.0 / 64) + frames(320, 1.0 / 64),
             {"Frames: 64.0 a second", "Frames: 64.0 a second"}},
        // Two steps a frame at 4 frames a second: 0.05 s of world a 0.25 s frame.
        Case{"SlowWorld",
             one(0.25, 100) + frames(19, 0.25, 100, 2),
             {"Frames: 4.0 a second, world 0.20 of real time"}},
        Case{"TwoStepsAFrame",
             one(1.0 / 16, 7) + frames(79, 1.0 / 16, 7, 2),
             {"Frames: 16.0 a second, world 0.80 of real time"}},
        Case{"KeepsUp",
             one(0.125, 7) + frames(39, 0.125, 7, 5),
             {"Frames: 8.0 a second, world 1.00 of real time"}},
        // A paused world's count stands.
        Case{"Paused",
             one(0.125, 40) + frames(39, 0.125, 40, 0),
             {"Frames: 8.0 a second, world 0.00 of real time"}},
        // The menu for 2 s, then a world: 1.15 s of steps over 2.875 s.
        Case{"MenuThenWorld",
             frames(16, 0.125) + one(0.125, 500) + frames(23, 0.125, 500, 2),
             {"Frames: 8.0 a second, world 0.40 of real time"}},
        // A new world's count starts again at 0: the old world's 40 steps over 1.25 s, the new one's
        // from its second frame (36 over 2.25 s), then the menu: 1.9 s over 3.5 s.
        Case{"NewWorldThenMenu",
             one(0.125, 0) + frames(10, 0.125, 0, 4) + one(0.125, 3) + frames(18, 0.125, 3, 2) +
                 frames(10, 0.125),
             {"Frames: 8.0 a second, world 0.54 of real time"}},
        // A long frame (a load step) ends its span alone.
        Case{"LongFrame", one(10.0, std::nullopt), {"Frames: 0.1 a second"}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
