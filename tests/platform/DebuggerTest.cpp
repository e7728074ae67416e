/*
 * Checks the debugger detection, debug output, clock and thread id helpers: parsing is tested on
 * literal status texts, output by capturing standard error, and the clock and ids against real
 * sleeps and a second thread.
 */
#include "platform/Debugger.h"
#include "platform/SystemTimer.h"

#include <gtest/gtest.h>

#include <thread>

TEST(Debugger, TracerPidFromStatus) {
    EXPECT_EQ(tracerPidFromStatus("Name:\tgame\nState:\tR (running)\nTracerPid:\t0\nUid:\t1000\n"), 0);
    EXPECT_EQ(tracerPidFromStatus("Name:\tgame\nTracerPid:\t4242\nUid:\t1000\n"), 4242);
    EXPECT_EQ(tracerPidFromStatus("TracerPid:  17"), 17); // last line without a line end
    // A missing field, a value that is not a number and a longer field name ending in the same
    // letters all read as 0, the same as no tracer.
    EXPECT_EQ(tracerPidFromStatus("Name:\tgame\n"), 0);
    EXPECT_EQ(tracerPidFromStatus("TracerPid:\tgarbage\n"), 0);
    EXPECT_EQ(tracerPidFromStatus("XTracerPid:\t5\n"), 0);
    EXPECT_EQ(tracerPidFromStatus(""), 0);
}

TEST(Debugger, OutputGoesToStandardErrorUnchanged) {
    testing::internal::CaptureStderr();
    outputDebugString("SteamAPI_Init() failed\n");
    outputDebugString("no line end");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "SteamAPI_Init() failed\nno line end");
}

TEST(Debugger, TraceLinesOnlyWhileTracingIsOn) {
    // Without a debugger (as the tests run) tracing starts off.
    EXPECT_EQ(isDebugTraceEnabled(), isDebuggerPresent());
    setDebugTraceEnabled(false);
    testing::internal::CaptureStderr();
    outputDebugTrace("linear allocation made\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    setDebugTraceEnabled(true);
    // GetCapturedStderr ended the previous capture, so a new one is started.
    testing::internal::CaptureStderr();
    outputDebugTrace("linear allocation made\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "linear allocation made\n");
    setDebugTraceEnabled(false);
}

TEST(SystemTimer, CounterIsMonotonicInNanoseconds) {
    // At 10^9 ticks per second a tick is one nanosecond, so a 2 ms sleep must show at least
    // 2,000,000. There is no upper bound, as a sleep may last longer.
    EXPECT_EQ(performanceFrequency(), 1'000'000'000);
    int64_t before = performanceCounter();
    sleepMilliseconds(2);
    int64_t after = performanceCounter();
    EXPECT_GE(after - before, 2'000'000);
    sleepMilliseconds(0); // returns at once
}

TEST(SystemTimer, ThreadIdsDiffer) {
    uint32_t mainId = currentThreadId();
    EXPECT_NE(mainId, 0u);
    EXPECT_EQ(currentThreadId(), mainId);
    uint32_t otherId = 0;
    std::thread([&otherId] { otherId = currentThreadId(); }).join();
    EXPECT_NE(otherId, mainId);
}
