#pragma once

// The main thread of the program and what only it may do.
//
// The id of the thread that initialises the program's statics (the thread that runs main) is
// recorded before main starts; recordMainThread records the calling thread instead (the entry
// point calls it first thing, so the record never depends on the order of static set-up).

// Records the calling thread as the main thread.
void recordMainThread();

// True on the recorded main thread.
bool isMainThread();

// Makes the physics library's profiler zones start and stop only on the main thread: the
// enter and leave functions installed until now are called from the main thread and skipped
// on every other thread (the physics step runs on workers, several at once, and the
// profiler's tree is not made for that). Safe to call more than once; main thread, before any
// physics step runs.
void restrictPhysicsProfilerToMainThread();
