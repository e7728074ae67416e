/*
 * Checks that console text arrives unformatted and that a reset silences the hooks. The hooks are
 * program-wide state, so the fixture resets them before and after each test. The tests bind
 * recording or counting lambdas, then call the hooks directly or through functions such as
 * consolePrint.
 */
#include "app/console/GlobalHooks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class GlobalHooksTest : public ::testing::Test {
protected:
    void SetUp() override { resetGlobalHooks(); }
    // The bound lambdas capture test locals by reference, and those are gone once the body
    // returns, so no binding may survive into the next test.
    void TearDown() override { resetGlobalHooks(); }
};

} // namespace

TEST_F(GlobalHooksTest, ConsolePrintPassesTextLiterally) {
    std::vector<std::string> lines;
    consolePrintHook = [&](const char* text) { lines.emplace_back(text); };

    // Used as a printf format, this text would read an argument nobody passed.
    consolePrint("%s");
    consolePrint("100% done %d\n");
    EXPECT_EQ(lines, (std::vector<std::string>{"%s", "100% done %d\n"}));
}

// Every hook bound elsewhere goes back to a default that does nothing: it is callable, reaches
// none of what was bound, and writes nothing to standard output or error.
TEST_F(GlobalHooksTest, ResetPutsBackDefaultsThatDoNothing) {
    int calls = 0;
    consolePrintHook = [&](const char*) { ++calls; };
    consolePrintfHook = [&](const char*, const char*) { ++calls; };
    consolePrintf3Hook = [&](const char*, const char*, const char*, int) { ++calls; };
    infoPanelTextHook = [&](const char*, const char*) { ++calls; };
    infoPanelIntHook = [&](const char*, int) { ++calls; };
    infoPanelFloatHook = [&](const char*, float) { ++calls; };
    characterWarningHook = [&](int, const char*) { ++calls; };
    createAudioEventHook = [&](const char*) {
        ++calls;
        return std::shared_ptr<AudioEventInterface>();
    };
    toggleDebugOverlaysHook = [&] { ++calls; };
    resetGlobalHooks();

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    consolePrint("line\n");
    consolePrintHook("text");
    consolePrintfHook("%s", "a");
    consolePrintf3Hook("%s %s %d", "a", "b", 3);
    infoPanelTextHook("Build", "1");
    infoPanelIntHook("Tick Latency", -3);
    infoPanelFloatHook("FPS", 60.0f);
    characterWarningHook(7, "WARNING_TUNNELING");
    const std::shared_ptr<AudioEventInterface> sound = createAudioEvent("engine");
    toggleDebugOverlaysHook();
    // Reading the captured text also ends the capture and restores the stream.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(sound, nullptr);
}
