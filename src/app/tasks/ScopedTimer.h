#pragma once

#include <cstdint>

// Measures the time a scope takes and posts it in milliseconds to the program-wide info panel
// under its label (InfoPanelValues::setDouble), also when the scope is left by an exception.
// Nothing is posted when no info panel exists at the end of the scope. The label must outlive
// the timer (usually a literal ending in " ms").
class ScopedTimer {
public:
    explicit ScopedTimer(const char* label);
    ~ScopedTimer();
    ScopedTimer(const ScopedTimer&) = delete;
    ScopedTimer& operator=(const ScopedTimer&) = delete;

    // Milliseconds since construction.
    double elapsedMilliseconds() const;

private:
    const char* label;
    int64_t start; // steady clock, nanoseconds
};
