/*
 * Keeps two process-wide counters that any thread may bump without a lock. Relaxed ordering is
 * enough because no other data is published through them.
 */
#include "app/console/AllocationTrace.h"

#include <atomic>
#include <cstdio>

namespace {

std::atomic<int32_t> totalCount{0};
std::atomic<int32_t> liveCount{0};

} // namespace

void AllocationTrace::noteAllocation() {
    totalCount.fetch_add(1, std::memory_order_relaxed);
    liveCount.fetch_add(1, std::memory_order_relaxed);
}

void AllocationTrace::noteRelease() {
    liveCount.fetch_sub(1, std::memory_order_relaxed);
}

int32_t AllocationTrace::total() {
    return totalCount.load(std::memory_order_relaxed);
}

int32_t AllocationTrace::live() {
    return liveCount.load(std::memory_order_relaxed);
}

std::string AllocationTrace::summary() {
    char text[96];
    // Two eleven-character numbers bring the text to 78 characters, so it fits the buffer.
    std::snprintf(text, sizeof(text), "Total allocations made : %d \nCurrent Allocations left : %d \n", total(),
                  live());
    return text;
}
