#include "platform/window/WindowPlacement.h"

#include <gtest/gtest.h>

#include <climits>

TEST(WindowPlacement, GameWindowStyle) {
    EXPECT_EQ(GAME_WINDOW_STYLE, 0xCA0000u);
    EXPECT_TRUE(styleHasFrame(GAME_WINDOW_STYLE));
    EXPECT_FALSE(styleHasFrame(WS_POPUP));
    EXPECT_FALSE(styleHasFrame(WS_POPUP | WS_CAPTION));
}

TEST(WindowPlacement, CentreWindow) {
    struct {
        int32_t width, height, screenWidth, screenHeight;
        Point expected;
    } cases[] = {
        {1280, 720, 1920, 1080, {320, 180}},          // centred
        {1281, 721, 1920, 1080, {319, 179}},          // odd difference rounds down
        {1920, 1080, 1920, 1080, {0, 0}},             // exactly the screen
        {2560, 720, 1920, 1080, {0, 180}},            // wider than the screen: x clamped, y centred
        {1280, 1441, 1920, 1080, {320, 0}},           // taller than the screen
        {1921, 1081, 1920, 1080, {0, 0}},             // one pixel too large on both axes
        {1280, 720, 0, 0, {0, 0}},                    // no screen known
        {INT32_MIN, 0, INT32_MAX, 0, {INT32_MAX, 0}}, // no overflow at the extremes
    };
    for (const auto& c : cases) {
        Point p = centreWindow(c.width, c.height, c.screenWidth, c.screenHeight);
        EXPECT_EQ(p, c.expected) << c.width << "x" << c.height << " on " << c.screenWidth << "x"
                                 << c.screenHeight;
    }
}

TEST(WindowPlacement, AdjustWindowRectGrowsByTheFrameOfAFramedStyleOnly) {
    WindowBorders frame{4, 30, 5, 6};
    Rect client{0, 0, 1280, 720};
    EXPECT_EQ(adjustWindowRect(client, GAME_WINDOW_STYLE, frame), (Rect{-4, -30, 1285, 726}));
    EXPECT_EQ(adjustWindowRect(client, WS_POPUP, frame), client);
    Rect outer = adjustWindowRect(client, GAME_WINDOW_STYLE, frame);
    EXPECT_EQ(outer.width(), 1280 + 9);
    EXPECT_EQ(outer.height(), 720 + 36);
    // No window manager: no frame.
    EXPECT_EQ(adjustWindowRect(client, GAME_WINDOW_STYLE, WindowBorders{}), client);
}
