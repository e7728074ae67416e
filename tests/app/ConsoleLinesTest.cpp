/*
 * Tests the console's line store: how many lines it keeps, when it asks for a redraw, the named
 * lock it shares, and lines added from several threads. addLine and the visibility calls record a
 * change, and takeRedraw hands that change out once, with the caption to show. The caption joins
 * the kept lines, each ended by a line end, and is empty while the console is hidden.
 */
#include <gtest/gtest.h>

#include "app/console/ConsoleLines.h"
#include "app/tasks/MutexManager.h"

#include <string>
#include <thread>
#include <vector>

namespace {

class ConsoleLinesTest : public ::testing::Test {
protected:
    // The registry in which ConsoleLines finds its named lock. As a fixture member it exists
    // before the console each test creates and outlives it.
    MutexManager registry;
};

TEST_F(ConsoleLinesTest, KeepsTheLast32LinesOldestFirst) {
    ConsoleLines console;
    for (int i = 1; i <= 32; ++i) {
        console.addLine(("line " + std::to_string(i)).c_str());
    }
    ASSERT_EQ(console.getLines().size(), 32u);
    EXPECT_EQ(console.getLines().front(), "line 1");

    // The 33rd line drops the first: the display starts with the second line.
    console.addLine("line 33");
    std::vector<std::string> lines = console.getLines();
    ASSERT_EQ(lines.size(), 32u);
    EXPECT_EQ(lines.front(), "line 2");
    EXPECT_EQ(lines.back(), "line 33");
    std::string expected;
    for (int i = 2; i <= 33; ++i) {
        expected += "line " + std::to_string(i) + "\n";
    }
    EXPECT_EQ(console.getText(), expected);
}

TEST_F(ConsoleLinesTest, RedrawsOnlyAfterALineOrAVisibilityChange) {
    ConsoleLines console;
    // A fresh console has no change to hand out, so an empty result means there is nothing to
    // draw.
    EXPECT_FALSE(console.takeRedraw()) << "nothing happened yet";

    // Hidden: a new line redraws with empty captions.
    console.addLine("hello");
    std::optional<ConsoleLines::Redraw> redraw = console.takeRedraw();
    ASSERT_TRUE(redraw);
    EXPECT_FALSE(redraw->visible);
    EXPECT_EQ(redraw->caption, "");
    EXPECT_FALSE(console.takeRedraw()) << "the change was taken";

    // Showing it shows the kept lines at once, without a new line.
    EXPECT_TRUE(console.toggleVisible());
    redraw = console.takeRedraw();
    ASSERT_TRUE(redraw);
    EXPECT_TRUE(redraw->visible);
    EXPECT_EQ(redraw->caption, "hello\n");

    // A null line is kept as an empty one, which shows up as a second line end in the caption.
    console.addLine(nullptr);
    redraw = console.takeRedraw();
    ASSERT_TRUE(redraw);
    EXPECT_EQ(redraw->caption, "hello\n\n");

    // Hiding clears the captions.
    console.setVisible(false);
    redraw = console.takeRedraw();
    ASSERT_TRUE(redraw);
    EXPECT_FALSE(redraw->visible);
    EXPECT_EQ(redraw->caption, "");
}

TEST_F(ConsoleLinesTest, SharesTheNamedLockConsoleString) {
    ConsoleLines console;
    // The first console holds one use of the entry. The second finds the same mutex under that
    // name, and its end must not remove the entry while the first still uses it.
    EXPECT_EQ(registry.getCount("ConsoleString"), 1);
    {
        ConsoleLines second;
        EXPECT_EQ(second.getMutex(), console.getMutex());
    }
    EXPECT_TRUE(registry.hasEntry("ConsoleString"));
}

TEST_F(ConsoleLinesTest, LinesFromWorkerThreadsArriveWholeWhileTheMainThreadRedraws) {
    ConsoleLines console;
    console.setVisible(true);
    // Four threads with 500 lines each add 2000 lines, far more than are kept, so old lines are
    // dropped while the main thread reads.
    constexpr int threads = 4;
    constexpr int perThread = 500;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&console, t] {
            for (int i = 0; i < perThread; ++i) {
                console.addLine("worker " + std::to_string(t) + " line " + std::to_string(i));
            }
        });
    }
    int redraws = 0;
    for (int frame = 0; frame < 200; ++frame) {
        // Many polls may find nothing new, which is fine; only the captions that do arrive are
        // checked.
        if (std::optional<ConsoleLines::Redraw> redraw = console.takeRedraw()) {
            ++redraws;
            // Every shown line is whole: the text is never seen half-built.
            std::size_t start = 0;
            // Walks the caption line by line. A torn line would lack its line end or not begin
            // with the seven characters "worker ".
            while (start < redraw->caption.size()) {
                std::size_t end = redraw->caption.find('\n', start);
                ASSERT_NE(end, std::string::npos);
                EXPECT_EQ(redraw->caption.compare(start, 7, "worker "), 0);
                start = end + 1;
            }
        }
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    // Holds whatever the thread timing, because setVisible(true) before the loop is itself a
    // change for the first poll to take.
    EXPECT_GE(redraws, 1);
    EXPECT_EQ(console.getLines().size(), ConsoleLines::MaxLines);
    // A line from a worker is drawn at the next redraw.
    std::thread([&console] { console.addLine("worker last"); }).join();
    std::optional<ConsoleLines::Redraw> redraw = console.takeRedraw();
    ASSERT_TRUE(redraw);
    // The last 12 characters are the 11 of "worker last" and the line end.
    EXPECT_EQ(redraw->caption.substr(redraw->caption.size() - 12), "worker last\n");
}

} // namespace
