/*
 * Checks a queue that shows warnings one at a time: pump hands out the next text, or nothing while
 * one is showing, and close makes way for the one after. Equal texts, the limit on waiting ones
 * and the splitting of a text into parts are covered too.
 */
#include "gui/state/WarningQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(WarningQueue, OneBoxAtATimeTheNextAfterTheButton) {
    WarningQueue queue;
    queue.queue("FIRST\nA\nB");
    queue.queue("SECOND\nC\nD");
    EXPECT_EQ(queue.pump(), "FIRST\nA\nB");
    EXPECT_EQ(queue.pump(), std::nullopt) << "the first is still showing";
    queue.close();
    EXPECT_EQ(queue.pump(), "SECOND\nC\nD");
    queue.close();
    EXPECT_EQ(queue.pump(), std::nullopt);
}

// A tunnelling storm: hundreds of the same warning while one is shown leave nothing to click
// away; many different ones leave at most MaxWaiting.
TEST(WarningQueue, EqualWarningsAreDroppedAndAtMostSixteenWait) {
    WarningQueue queue;
    for (int i = 0; i < 300; ++i) {
        queue.queue("WARNING_TUNNELING");
    }
    EXPECT_EQ(queue.pump(), "WARNING_TUNNELING");
    for (int i = 0; i < 300; ++i) {
        queue.queue("WARNING_TUNNELING");
        queue.pump();
    }
    EXPECT_TRUE(queue.getPending().empty()) << "equal to the one shown";
    // Every round offers the same 40 keys, so later rounds meet both repeats and a full queue;
    // KEY_0 in front shows that the earliest are kept.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 40; ++i) {
            queue.queue("KEY_" + std::to_string(i));
        }
        queue.pump();
    }
    ASSERT_EQ(queue.getPending().size(), WarningQueue::MaxWaiting);
    EXPECT_EQ(queue.getPending().front(), "KEY_0");
    int shown = 0;
    // Closes before each pump, as pump gives nothing while a warning is up. The one already
    // showing isn't counted.
    for (queue.close(); queue.pump(); queue.close()) {
        ++shown;
    }
    EXPECT_EQ(shown, 16);
}

TEST(WarningQueue, SplitGivesThreePartsMissingOnesEmpty) {
    using Parts = std::array<std::string, 3>;
    EXPECT_EQ(WarningQueue::split("A\nB"), (Parts{"A", "B", ""}));
    EXPECT_EQ(WarningQueue::split("A"), (Parts{"A", "", ""}));
    // A fourth part is dropped, not joined to the third.
    EXPECT_EQ(WarningQueue::split("A\nB\nC\nD"), (Parts{"A", "B", "C"}));
    EXPECT_EQ(WarningQueue::split("\n\nC"), (Parts{"", "", "C"}));
}
