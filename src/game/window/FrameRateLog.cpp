/*
 * Sums frame times and physics steps over a span, then turns the sums into one line of text and
 * starts the next span from zero.
 */
#include "game/window/FrameRateLog.h"

#include "objects/physics/PhysicsBase.h"

#include <cstdio>

std::string FrameRateLog::frame(double seconds, std::optional<int64_t> worldSteps) {
    // Written as a negation so that NaN is caught too; once added, it would stay in the sums.
    if (!(seconds >= 0.0)) {
        seconds = 0.0;
    }
    ++frames;
    elapsed += seconds;
    if (worldSteps && lastSteps && *worldSteps >= *lastSteps) {
        steps += *worldSteps - *lastSteps;
        worldElapsed += seconds;
    }
    // A count that went back belongs to a world of its own: the next frame counts from it.
    lastSteps = worldSteps;
    if (elapsed < Interval) {
        return {};
    }
    char line[96];
    if (worldElapsed > 0.0) {
        // With steps of 0.025 s, 62 steps over 5 s give 1.55 / 5 = 0.31.
        const double world = static_cast<double>(steps) * PhysicsBase::FixedStep / worldElapsed;
        std::snprintf(line, sizeof line, "Frames: %.1f a second, world %.2f of real time",
                      static_cast<double>(frames) / elapsed, world);
    } else {
        std::snprintf(line, sizeof line, "Frames: %.1f a second", static_cast<double>(frames) / elapsed);
    }
    frames = 0;
    elapsed = 0.0;
    steps = 0;
    worldElapsed = 0.0;
    return line;
}
