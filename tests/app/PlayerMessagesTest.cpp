/*
 * Checks what becomes of player messages printed before a log exists. Holding queues the text from
 * the console hooks and from reportToPlayer; releasing passes it in order to a writer, which then
 * receives later messages directly. Queue and hooks are global state, so the fixture resets them
 * after each test.
 */
#include "app/console/PlayerMessages.h"

#include "app/console/GlobalHooks.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class PlayerMessagesTest : public ::testing::Test {
protected:
    void TearDown() override {
        // A test's writer may refer to its local vector, so it must be gone before another test
        // prints.
        releaseEarlyMessages(nullptr);
        resetGlobalHooks();
    }
};

TEST_F(PlayerMessagesTest, EarlyMessagesAreKeptAndWrittenIntoTheLogOnceItExists) {
    holdEarlyMessages();
    consolePrint("Settings file not found: /u/settings.json\n");
    // The queue keeps the finished text, not the format and its arguments, which may no longer
    // exist when the log is written.
    consolePrintfHook("Failed to open file '%s':\n", "../Data/x.json");
    consolePrintf3Hook("%s %s %d\n", "a", "b", 3);
    EXPECT_EQ(heldEarlyMessages(),
              (std::vector<std::string>{"Settings file not found: /u/settings.json\n",
                                        "Failed to open file '../Data/x.json':\n", "a b 3\n"}));

    std::vector<std::string> log;
    releaseEarlyMessages([&](const std::string& text) { log.push_back(text); });
    EXPECT_EQ(log, (std::vector<std::string>{"Settings file not found: /u/settings.json\n",
                                             "Failed to open file '../Data/x.json':\n", "a b 3\n"}));
    EXPECT_TRUE(heldEarlyMessages().empty());

    // Once the log exists, messages go straight to it, once each.
    consolePrint("Failed to parse \"keybinds.json\":\n");
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[3], "Failed to parse \"keybinds.json\":\n");
    EXPECT_TRUE(heldEarlyMessages().empty());
}

TEST_F(PlayerMessagesTest, HoldingAgainStartsEmpty) {
    holdEarlyMessages();
    consolePrint("old\n");
    // Holding a second time drops "old" instead of adding to it.
    holdEarlyMessages();
    EXPECT_TRUE(heldEarlyMessages().empty());
    consolePrint("new\n");
    EXPECT_EQ(heldEarlyMessages(), std::vector<std::string>{"new\n"});
}

TEST_F(PlayerMessagesTest, ReportToPlayerWritesTheLogAndStandardError) {
    LogCapture log;
    ::testing::internal::CaptureStderr();
    reportToPlayer("Settings value invalid! (FOV)\n");
    reportToPlayer("no final newline");
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Standard error gets a newline where the text lacks one, so reports do not run together. The
    // log receives the text as it was given.
    EXPECT_EQ(err, "Settings value invalid! (FOV)\nno final newline\n");
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Settings value invalid! (FOV)\n", "no final newline"}));
}

TEST_F(PlayerMessagesTest, EarlyReportsReachStandardErrorAtOnceAndTheLogLater) {
    holdEarlyMessages();
    ::testing::internal::CaptureStderr();
    // A report of several lines stays one message: it is held, and later written, as a single
    // entry.
    reportToPlayer("Failed to parse /u/settings.json:\n* Line 1, Column 2\n  Syntax error\n\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Failed to parse /u/settings.json:\n* Line 1, Column 2\n  Syntax error\n\n");
    std::vector<std::string> log;
    releaseEarlyMessages([&](const std::string& text) { log.push_back(text); });
    EXPECT_EQ(log, std::vector<std::string>{
                       "Failed to parse /u/settings.json:\n* Line 1, Column 2\n  Syntax error\n\n"});
}

} // namespace
