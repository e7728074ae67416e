/*
 * Reads the steady clock at both ends of a scope and hands the difference to the info panel, so
 * adjusting the system time does not disturb it.
 */
#include "app/tasks/ScopedTimer.h"

#include "app/console/InfoPanelValues.h"

#include <chrono>

namespace {

int64_t nowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

ScopedTimer::ScopedTimer(const char* label) : label(label), start(nowNanoseconds()) {}

ScopedTimer::~ScopedTimer() {
    // Taken before the panel lookup, so posting is not measured.
    double elapsed = elapsedMilliseconds();
    if (InfoPanelValues* panel = InfoPanelValues::getInstance()) {
        try {
            panel->setDouble(label, elapsed);
        } catch (...) {
            // A destructor must not throw, least of all while an exception unwinds the scope.
        }
    }
}

double ScopedTimer::elapsedMilliseconds() const {
    // 2,500,000 ns become 0.0025 s, then 2.5 ms.
    return static_cast<double>(nowNanoseconds() - start) / 1e9 * 1000.0;
}
