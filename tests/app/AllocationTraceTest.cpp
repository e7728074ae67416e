#include "app/console/AllocationTrace.h"

#include <gtest/gtest.h>

#include <string>

TEST(AllocationTrace, CountsAllocationsAndReleases) {
    const int32_t total = AllocationTrace::total();
    const int32_t live = AllocationTrace::live();
    AllocationTrace::noteAllocation();
    AllocationTrace::noteAllocation();
    AllocationTrace::noteRelease();
    EXPECT_EQ(AllocationTrace::total(), total + 2);
    EXPECT_EQ(AllocationTrace::live(), live + 1);
    AllocationTrace::noteRelease();
    EXPECT_EQ(AllocationTrace::live(), live);
}

// The summary printed at exit keeps its fixed text and is two whole lines: standard
// error ends with a line end.
TEST(AllocationTrace, SummaryIsTwoWholeLines) {
    const std::string expected = "Total allocations made : " + std::to_string(AllocationTrace::total()) +
                                 " \nCurrent Allocations left : " + std::to_string(AllocationTrace::live()) +
                                 " \n";
    EXPECT_EQ(AllocationTrace::summary(), expected);
}
