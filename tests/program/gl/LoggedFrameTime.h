#pragma once

// The program's frame time as its game log tells it: the log names the frames drawn a second
// once every few seconds ("Frames: 6.2 a second, world 0.31 of real time"). Waits that must span
// a few of the program's frames are sized by it, so that a machine that draws slowly makes them
// longer.

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

// The real time one frame took, as the log's last frame line tells; a second while the log has
// none (or none that reads as a rate).
inline std::chrono::milliseconds loggedFrameTime(const std::string& log) {
    static constexpr std::string_view line = "Frames: ";
    const size_t at = log.rfind(line);
    if (at != std::string::npos) {
        const double perSecond = std::atof(log.c_str() + at + line.size());
        if (perSecond > 0.01 && perSecond < 10000.0) {
            return std::chrono::milliseconds(static_cast<int64_t>(std::ceil(1000.0 / perSecond)));
        }
    }
    return std::chrono::milliseconds(1000);
}

// The log's last frame line, for a report; "none" when it has none.
inline std::string lastFrameLine(const std::string& log) {
    const size_t at = log.rfind("Frames: ");
    return at == std::string::npos ? std::string("none") : log.substr(at, log.find('\n', at) - at);
}
