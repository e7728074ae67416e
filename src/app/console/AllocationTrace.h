#pragma once

#include <cstdint>
#include <string>

// Counts of the traced allocations of the program (the box merger, the timer controller and
// the render plug-in's box batch note theirs here), printed by the application at exit. Any
// thread.
struct AllocationTrace {
    // One allocation made: the total and the live count go up.
    static void noteAllocation();
    // One traced allocation given back: the live count goes down.
    static void noteRelease();

    static int32_t total();
    static int32_t live();

    // The exit summary, "Total allocations made : <total> \nCurrent Allocations
    // left : <live> ", ended by a line end so that it is a whole line on standard error.
    static std::string summary();
};
