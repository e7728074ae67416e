#pragma once

#include "platform/Concurrency.h"

#include <algorithm>

// The loop helper of the physics step. A loop body is any object with
//     void operator()(int begin, int end) const
// that handles the indices begin .. end - 1. parallelFor cuts the index range 0 .. count - 1
// into chunks of `grain` indices and runs the body once per chunk on the current scheduler's
// workers; the caller waits for the whole loop (and takes part in it).
//
// Grain sizes of the physics step.
constexpr int PairGrain = 8;   // overlapping pairs per chunk of the near phase
constexpr int BodyGrain = 16;  // bodies per chunk of the body loops
constexpr int IslandGrain = 1; // islands per chunk of the solving

// Applied to a chunk's first index i, runs the body over i .. min(i + grain, end) - 1.
template <typename Body>
class PplBodyAdapter {
public:
    PplBodyAdapter(const Body& body, int grain, int end) : body(body), grain(grain), end(end) {}

    void operator()(int begin) const { body(begin, std::min(begin + grain, end)); }

private:
    const Body& body;
    int grain;
    int end;
};

// Nothing for count <= 0; a loop of at most one grain runs at once on the calling thread,
// without the scheduler; anything larger goes through Concurrency::parallel_for with the
// automatic partitioner, one call per chunk starting at 0, grain, 2 * grain, ...
// An exception thrown by the body ends the loop and is rethrown here. grain must be >= 1.
template <typename Body>
void parallelFor(int count, int grain, const Body& body) {
    if (count <= 0) {
        return;
    }
    const PplBodyAdapter<Body> adapter(body, grain, count);
    if (count <= grain) {
        adapter(0);
        return;
    }
    Concurrency::parallel_for(0, count, grain, adapter, Concurrency::auto_partitioner());
}

// Replaces the scheduler of the calling thread by one whose minimum and maximum concurrency
// are both max(workers, 1), and returns that number. A scheduler attached to the calling
// thread before is detached first. The physics world sizes its solver pool with the result.
unsigned int configureScheduler(unsigned int workers);
