/*
 * Checks the state behind the on-screen display: the progress ring, the fading alert and values
 * handed over between two threads. Writers set values at any time, and endFrame makes them visible
 * through getShown, so a test has to end a frame before it reads. Progress lasts one frame per
 * write, while an alert stays until its time is counted down.
 */
#include "gui/state/HudState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

TEST(HudState, RingFramesStayWithinTheImageSet) {
    struct FrameCase {
        float progress;
        int frame;
    };
    // A frame is progress times 360, kept within 0 and 360, but any progress above zero shows at
    // least frame 1: 0.001 * 360 is 0.36. NaN, infinity and 1e30 must be caught before the
    // conversion to int, where they would be undefined behaviour.
    const FrameCase cases[] = {
        {0.0f, 0},
        {-1.0f, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {0.175f * 2.857143f, 180}, // a removal held for 0.175 s
        {0.001f, 1},
        {1.0f, 360},
        {1.5f, 360},
        {1e30f, 360},
        {std::numeric_limits<float>::infinity(), 360},
    };
    for (const FrameCase& c : cases) {
        EXPECT_EQ(HudState::ringFrame(c.progress), c.frame) << c.progress;
    }
}

TEST(HudState, TheAlertFadesDuringItsLastSecond) {
    HudState hud;
    hud.showMessage("This Seat is occupied", 4.0f);
    const float expected[] = {1.0f, 1.0f, 1.0f, 0.5f, 0.0f};
    // These are times since the start, while countDown takes the time passed since its last call,
    // hence the subtraction. After 3.5 of 4 seconds 0.5 remains, which is the alpha. The text
    // stays even at alpha 0.
    const float steps[] = {0.0f, 1.0f, 2.0f, 3.5f, 4.0f};
    float elapsed = 0.0f;
    for (size_t i = 0; i < 5; ++i) {
        hud.countDown(steps[i] - elapsed);
        elapsed = steps[i];
        hud.endFrame();
        EXPECT_FLOAT_EQ(HudState::alertAlpha(hud.getShown().alertSeconds), expected[i]) << steps[i];
        EXPECT_EQ(hud.getShown().alertText, "This Seat is occupied");
    }
}

TEST(HudState, ProgressShowsForOneFrameAfterItWasWritten) {
    HudState hud;
    hud.setProgress(0.5f);
    EXPECT_EQ(hud.getShown().progress, 0.0f);
    hud.endFrame();
    EXPECT_EQ(hud.getShown().progress, 0.5f);
    // No write came since the last endFrame, so this one publishes 0.
    hud.endFrame();
    EXPECT_EQ(hud.getShown().progress, 0.0f) << "a removal no longer held shows no ring";
}

// The world task writes the progress, the flags and refusals while the main thread ends frames
// and reads them: nothing tears (the ThreadSanitizer build runs this).
TEST(HudState, WorldTaskWritesWhileTheMainThreadEndsFramesThreads) {
    HudState hud;
    std::atomic<bool> done{false};
    std::thread world([&] {
        for (int i = 0; i < 20000; ++i) {
            hud.setProgress(static_cast<float>(i % 100) / 100.0f);
            hud.setLiftInHand(i % 2 == 0);
            hud.setReverseHint(i % 3 == 0);
            if (i % 100 == 0) {
                hud.showMessage(i % 200 == 0 ? "This Engine is not connected to anything" : "Too far", 4.0f);
            }
        }
        done = true;
    });
    int frames = 0;
    // The minimum of ten frames covers a writer that finishes before this loop gets going.
    while (!done || frames < 10) {
        hud.countDown(0.016f);
        hud.endFrame();
        const HudState::Shown& shown = hud.getShown();
        // The checks in this loop are EXPECT and not ASSERT: a return before join would destroy a
        // running thread and end the program.
        EXPECT_GE(shown.progress, 0.0f);
        EXPECT_LT(shown.progress, 1.0f);
        EXPECT_TRUE(shown.alertText.empty() || shown.alertText == "Too far" ||
                    shown.alertText == "This Engine is not connected to anything");
        (void)hud.isLiftInHand();
        ++frames;
    }
    world.join();
}
