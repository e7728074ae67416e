#include "app/console/GlobalHooks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class GlobalHooksTest : public ::testing::Test {
protected:
    void SetUp() override { resetGlobalHooks(); }
    void TearDown() override { resetGlobalHooks(); }
};

} // namespace

TEST_F(GlobalHooksTest, DefaultsAreCallableAndDoNothing) {
    EXPECT_NO_THROW({
        consolePrint("line\n");
        consolePrintHook("text");
        consolePrintfHook("%s", "a");
        consolePrintf3Hook("%s %s %d", "a", "b", 3);
        infoPanelTextHook("Build", "1");
        infoPanelIntHook("Tick Latency", -3);
        infoPanelFloatHook("FPS", 60.0f);
        characterWarningHook(7, "WARNING_TUNNELING");
    });
}

TEST_F(GlobalHooksTest, ConsolePrintPassesTextLiterally) {
    std::vector<std::string> lines;
    consolePrintHook = [&](const char* text) { lines.emplace_back(text); };

    consolePrint("%s");
    consolePrint("100% done %d\n");
    EXPECT_EQ(lines, (std::vector<std::string>{"%s", "100% done %d\n"}));
}

TEST_F(GlobalHooksTest, ResetRestoresTheDefaults) {
    int calls = 0;
    consolePrintHook = [&](const char*) { ++calls; };
    characterWarningHook = [&](int, const char*) { ++calls; };
    resetGlobalHooks();

    consolePrint("x");
    characterWarningHook(1, "WARNING_TUNNELING");
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(static_cast<bool>(consolePrintHook));
}
