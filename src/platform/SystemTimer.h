#pragma once

#include <cstdint>

// Sleeping, the high-resolution counter and the thread id.

// Suspends the calling thread for the given number of milliseconds. 0 gives the rest of the
// time slice to another ready thread and returns at once when there is none.
void sleepMilliseconds(uint32_t milliseconds);

// A monotonic counter that never goes back and is not changed by clock adjustments. Its unit is
// 1 / performanceFrequency() seconds (nanoseconds here).
int64_t performanceCounter();

// Counts per second of performanceCounter(): always 1'000'000'000.
int64_t performanceFrequency();

// The calling thread's id as the system numbers it (the same number tools such as top and gdb
// show). Unique among running threads; the id of a finished thread may be used again.
uint32_t currentThreadId();
