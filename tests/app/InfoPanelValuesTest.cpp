/*
 * Exercises the panel that collects named values as text and hands out a redraw when its caption
 * is due. Setters format and store a value, and takeRedraw advances a timer by the frame time and
 * returns a caption only if something changed and 0.25 s has built up, or if visibility changed.
 * ScopedTimer reaches the panel through getInstance and posts its elapsed time on destruction. The
 * last test runs setters and timers on several threads against redraws on the main one.
 */
#include <gtest/gtest.h>

#include "app/console/InfoPanelValues.h"
#include "app/tasks/MutexManager.h"
#include "app/tasks/ScopedTimer.h"

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

class InfoPanelValuesTest : public ::testing::Test {
protected:
    // As a fixture member it is built before the test body and destroyed after it, so it outlives
    // each panel a test creates. A live panel shows up in it under "InfoList".
    MutexManager registry;
};

TEST_F(InfoPanelValuesTest, TypedSettersFormatTheirValues) {
    InfoPanelValues panel;
    panel.setFloat("float", 1.5f);
    panel.setFloat("sixty", 60.0f);
    // Five decimals are kept with rounding, so 0.123456789 becomes 0.12346.
    panel.setDouble("double", 0.123456789);
    panel.setDouble("negative", -2.5);
    panel.setInt("int", -3);
    // The value is above 2147483647, the largest 32-bit signed int, so a detour through int would
    // change it.
    panel.setUnsigned("unsigned", 4000000000u);
    panel.setText("text", "Steam %s");
    // A null text is stored as an empty value; the "<missing>" fallback below tells that apart
    // from a name never posted.
    panel.setText("null", nullptr);
    panel.setVectorValue("vector", 1.0f, -0.5f, 2.25f);

    const std::vector<std::pair<std::string, std::string>> expected = {
        {"float", "1.50000"},     {"sixty", "60.00000"}, {"double", "0.12346"},
        {"negative", "-2.50000"}, {"int", "-3"},         {"unsigned", "4000000000"},
        {"text", "Steam %s"},     {"null", ""},          {"vector", "(1.00000,-0.50000,2.25000)"},
    };
    for (const auto& [name, value] : expected) {
        EXPECT_EQ(panel.getValue(name).value_or("<missing>"), value) << name;
    }
    EXPECT_FALSE(panel.getValue("never posted"));
}

TEST_F(InfoPanelValuesTest, TextListsTheValuesInNameOrder) {
    InfoPanelValues panel;
    panel.setText("Triangles", "12");
    panel.setText("FPS", "60");
    panel.setText("Batches", "3");
    // Posting to an existing name replaces its value, so FPS is listed once, with 59.
    panel.setText("FPS", "59");
    EXPECT_EQ(panel.composeText(), "Batches: 3\nFPS: 59\nTriangles: 12\n");
}

TEST_F(InfoPanelValuesTest, ChangesRedrawAtMostOncePerQuarterSecond) {
    InfoPanelValues panel;
    panel.setVisible(true);
    ASSERT_TRUE(panel.takeRedraw(0.0f)) << "showing draws at once";

    // A value posted once is drawn once, when the timer reaches 0.25 s.
    panel.setInt("FPS", 60);
    EXPECT_FALSE(panel.takeRedraw(0.1f));
    EXPECT_FALSE(panel.takeRedraw(0.1f));
    // The three steps add up to 0.3 s, which passes 0.25 and leaves 0.05 on the timer.
    std::optional<InfoPanelValues::Redraw> redraw = panel.takeRedraw(0.1f);
    ASSERT_TRUE(redraw);
    EXPECT_TRUE(redraw->visible);
    EXPECT_EQ(redraw->caption, "FPS: 60\n");
    EXPECT_NEAR(panel.getRedrawTimer(), 0.05f, 1e-5f) << "the timer keeps the remainder";
    // The timer advances even with nothing to draw: 0.05 + 1.0 = 1.05, which the next redraw
    // reduces to 0.05.
    EXPECT_FALSE(panel.takeRedraw(1.0f)) << "nothing changed since";

    // The timer is now far past the interval: the next change redraws at once, and the timer is
    // reduced modulo 0.25. Posting the same value again counts as a change.
    panel.setInt("FPS", 60);
    redraw = panel.takeRedraw(0.0f);
    ASSERT_TRUE(redraw);
    EXPECT_EQ(redraw->caption, "FPS: 60\n");
    EXPECT_NEAR(panel.getRedrawTimer(), 0.05f, 1e-5f);
}

TEST_F(InfoPanelValuesTest, ShowingOrHidingDrawsInTheSameFrame) {
    InfoPanelValues panel;
    panel.setInt("Batches", 7);
    // A hidden panel still hands out a due redraw, with an empty caption. It leaves about 0.05 s
    // on the timer, so the zero-length frames below can draw only because visibility changed.
    std::optional<InfoPanelValues::Redraw> redraw = panel.takeRedraw(0.3f);
    ASSERT_TRUE(redraw);
    EXPECT_FALSE(redraw->visible);
    EXPECT_EQ(redraw->caption, "") << "hidden panels show nothing";

    panel.setVisible(true);
    redraw = panel.takeRedraw(0.0f);
    ASSERT_TRUE(redraw) << "forced, although the timer is below the interval";
    EXPECT_TRUE(redraw->visible);
    EXPECT_EQ(redraw->caption, "Batches: 7\n");

    panel.setVisible(false);
    redraw = panel.takeRedraw(0.0f);
    ASSERT_TRUE(redraw);
    EXPECT_FALSE(redraw->visible);
    EXPECT_EQ(redraw->caption, "");
}

TEST_F(InfoPanelValuesTest, TheNewestPanelIsTheProgramWideOne) {
    EXPECT_EQ(InfoPanelValues::getInstance(), nullptr);
    {
        InfoPanelValues panel;
        EXPECT_EQ(InfoPanelValues::getInstance(), &panel);
        EXPECT_EQ(registry.getCount("InfoList"), 1);
    }
    EXPECT_EQ(InfoPanelValues::getInstance(), nullptr);
    auto older = std::make_unique<InfoPanelValues>();
    InfoPanelValues newer;
    EXPECT_EQ(InfoPanelValues::getInstance(), &newer);
    // The older panel's destructor must clear the program-wide pointer only if it points to
    // itself, or the newer panel would be lost here.
    older.reset();
    EXPECT_EQ(InfoPanelValues::getInstance(), &newer) << "destroying another panel keeps the newest";
}

TEST_F(InfoPanelValuesTest, ScopedTimerPostsMillisecondsAlsoWhenAnExceptionLeavesTheScope) {
    InfoPanelValues panel;
    {
        ScopedTimer timer("Physics ms");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // If nothing was posted, the fallback parses as -1 and fails the next check, instead of
    // std::stod throwing on empty text.
    const double physics = std::stod(panel.getValue("Physics ms").value_or("-1"));
    EXPECT_GE(physics, 20.0) << "milliseconds, not seconds or nanoseconds";
    EXPECT_LT(physics, 20000.0);

    try {
        ScopedTimer timer("World::prePhysics ms");
        // Unwinding destroys the timer before the handler runs, so its value is already posted
        // when the panel is read.
        throw std::runtime_error("leaves the scope");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(panel.getValue("World::prePhysics ms"));
}

TEST_F(InfoPanelValuesTest, ScopedTimerWithoutAPanelPostsNothing) {
    ASSERT_EQ(InfoPanelValues::getInstance(), nullptr);
    {
        // The timer starts with no panel alive and also ends with none, so its destructor has
        // nowhere to post.
        ScopedTimer timer("synchronize ms");
        {
            // A panel that lives only while the timer runs is gone at its end: the timer must
            // not post into it (the sanitizer build catches a use of the dead panel).
            InfoPanelValues gone;
            EXPECT_EQ(InfoPanelValues::getInstance(), &gone);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_GE(timer.elapsedMilliseconds(), 5.0) << "the timer still measures";
    }
    EXPECT_EQ(InfoPanelValues::getInstance(), nullptr);
    InfoPanelValues later;
    EXPECT_FALSE(later.getValue("synchronize ms")) << "nothing was kept for a later panel";
}

TEST_F(InfoPanelValuesTest, ThreadsPostWhileTheMainThreadRedraws) {
    InfoPanelValues panel;
    panel.setVisible(true);
    constexpr int threads = 4;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // The index is captured by value because the loop changes it while workers run. Each
        // worker has its own "value" name, but all of them post to the same "timed ms".
        workers.emplace_back([&panel, t] {
            const std::string name = "value " + std::to_string(t);
            for (int i = 0; i < 2000; ++i) {
                panel.setInt(name.c_str(), i);
                ScopedTimer timer("timed ms");
            }
        });
    }
    for (int frame = 0; frame < 200; ++frame) {
        panel.takeRedraw(0.25f);
    }
    // Joining first makes each worker's last post, 1999, visible to the checks, and keeps the
    // panel alive for as long as the threads refer to it.
    for (std::thread& worker : workers) {
        worker.join();
    }
    for (int t = 0; t < threads; ++t) {
        EXPECT_EQ(panel.getValue("value " + std::to_string(t)).value_or(""), "1999");
    }
    std::optional<InfoPanelValues::Redraw> redraw = panel.takeRedraw(0.25f);
    ASSERT_TRUE(redraw);
    EXPECT_NE(redraw->caption.find("value 3: 1999\n"), std::string::npos);
}

} // namespace
