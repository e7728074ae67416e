// The frame rate line of the game log, from the program as a player starts it: while no world
// runs (the start, the menu, the load) it tells the frames alone; in a world the menu hosts it
// also tells how fast the world runs beside the clock, which two physics steps of 0.025 s a frame
// bound.
#include "MenuHostedWorldGl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using namespace menugl;

namespace {

struct FrameLine {
    double frames = 0.0;
    std::optional<double> world;
    std::string text;
};

// The "Frames:" lines of the log from `from` on (to `to`, npos: the end).
std::vector<FrameLine> frameLines(const std::string& log, size_t from, size_t to = std::string::npos) {
    static const std::regex line(
        R"(Frames: ([0-9]+\.[0-9]) a second(, world ([0-9]+\.[0-9]{2}) of real time)?)");
    std::vector<FrameLine> lines;
    const std::string part =
        from < log.size() ? log.substr(from, to == std::string::npos ? to : to - from) : "";
    for (std::sregex_iterator it(part.begin(), part.end(), line), end; it != end; ++it) {
        FrameLine seen;
        seen.text = it->str();
        seen.frames = std::stod((*it)[1].str());
        if ((*it)[3].matched) {
            seen.world = std::stod((*it)[3].str());
        }
        lines.push_back(seen);
    }
    return lines;
}

class FrameRateGl : public MenuHostedWorldGl {};

TEST_F(FrameRateGl, TheLogTellsTheFramesAndHowFastTheHostedWorldRuns) {
    ASSERT_NO_FATAL_FAILURE(hostANewWorld());
    const size_t join = joinAt(host.gameLog(), 1);
    ASSERT_NE(join, std::string::npos) << report(host);
    // Before the world ran, the lines tell the frames alone.
    for (const FrameLine& line : frameLines(host.gameLog(), 0, join)) {
        EXPECT_FALSE(line.world) << line.text;
        EXPECT_GT(line.frames, 0.0) << line.text;
    }
    // The first span in the world may have begun in the load: the second lies in the world whole.
    std::vector<FrameLine> inWorld;
    ASSERT_TRUE(waitFor(
        host,
        [&] {
            inWorld = frameLines(host.gameLog(), join);
            return inWorld.size() >= 2;
        },
        120s))
        << "\"Frames:\" lines since the join: " << inWorld.size() << "\n"
        << report(host);
    const FrameLine& line = inWorld[1];
    // The report of the run keeps the figures: how fast this machine drew the hosted world.
    RecordProperty("frames", line.text);
    ASSERT_TRUE(line.world) << line.text << "\n" << report(host);
    EXPECT_GT(line.frames, 0.0) << line.text;
    // The world ran, at most two steps of 0.025 s a frame and no faster than the clock; the
    // figures are rounded, and a span's steps may run up to one step ahead of its time.
    EXPECT_GT(*line.world, 0.0) << line.text;
    EXPECT_LE(*line.world, line.frames * 2 * 0.025 + 0.01) << line.text;
    EXPECT_LE(*line.world, 1.01) << line.text;
    ASSERT_NO_FATAL_FAILURE(endInOrder());
}

} // namespace
