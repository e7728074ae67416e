/*
 * Drives one game window on SDL's screenless driver and checks its geometry, style, visibility,
 * full-screen switch and cursor clip. The shared fixture hands the tests a hidden window; they
 * change it through its own methods or through free functions such as changeDisplaySettings, then
 * read the result back from the window or from SDL. Lifetime order matters: windows go first, then
 * the window system, and a test that shuts the system down has to start it again before the
 * fixture's TearDown.
 */
#include "platform/window/DisplayModes.h"
#include "platform/window/NativeWindowHandle.h"

#include "WindowTestSupport.h"

using GameWindowTest = WindowTest;

TEST_F(GameWindowTest, CreatedHiddenWithTitleSizeAndStyle) {
    EXPECT_TRUE(window->isWindow());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->title(), "Brasswick");
    EXPECT_EQ(window->style(), GAME_WINDOW_STYLE);
    // No window manager draws a frame here: the outer size is the client size.
    EXPECT_EQ(window->clientRect(), (Rect{0, 0, 640, 360}));
    // The window sits at (10, 20) on the screen, so with a 640 x 360 client area its right edge is
    // 10 + 640 = 650 and its bottom edge 20 + 360 = 380.
    EXPECT_EQ(window->windowRect(), (Rect{10, 20, 650, 380}));
    EXPECT_EQ(window->clientToScreen(Point{5, 6}), (Point{15, 26}));
    EXPECT_EQ(window->screenToClient(Point{15, 26}), (Point{5, 6}));
    EXPECT_EQ(adjustWindowRect(Rect{0, 0, 640, 360}, GAME_WINDOW_STYLE), (Rect{0, 0, 640, 360}));
    Uint32 flags = SDL_GetWindowFlags(window->sdlWindow());
    EXPECT_EQ(flags & SDL_WINDOW_BORDERLESS, 0u);
    EXPECT_EQ(flags & SDL_WINDOW_RESIZABLE, 0u);
    EXPECT_EQ(GameWindow::fromWindowId(window->windowId()), window.get());
    EXPECT_EQ(GameWindow::firstWindow(), window.get());

    window->showWindow(SW_SHOWNORMAL);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(GameWindowTest, StyleAndPlacementChanges) {
    // (The screenless driver has no frames to take away: the X11 test checks the frame.)
    window->setStyle(WS_POPUP);
    EXPECT_EQ(window->style(), WS_POPUP);
    window->setStyle(GAME_WINDOW_STYLE);
    EXPECT_EQ(window->style(), GAME_WINDOW_STYLE);

    EXPECT_TRUE(window->setWindowPos(100, 50, 800, 600, SWP_FRAMECHANGED));
    EXPECT_EQ(window->windowRect(), (Rect{100, 50, 900, 650}));
    // SWP_NOSIZE makes the two zero sizes count for nothing: the window moves to the origin and
    // stays 800 x 600.
    EXPECT_TRUE(window->setWindowPos(0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
    EXPECT_EQ(window->windowRect(), (Rect{0, 0, 800, 600}));
    // SWP_NOMOVE ignores the 7, 7 in the same way, so only the size changes.
    EXPECT_TRUE(window->setWindowPos(7, 7, 1024, 768, SWP_NOMOVE));
    EXPECT_EQ(window->windowRect(), (Rect{0, 0, 1024, 768}));
}

TEST_F(GameWindowTest, WithoutTheWindowSystemNoWindow) {
    auto second = GameWindow::create("x", GAME_WINDOW_STYLE, 0, 0, 10, 10, nullptr);
    ASSERT_NE(second, nullptr); // the system is running in this fixture
    second.reset();
    // Both windows are released before the system behind them shuts down.
    window.reset();
    shutdownWindowSystem();
    EXPECT_FALSE(windowSystemRunning());
    EXPECT_EQ(GameWindow::create("x", GAME_WINDOW_STYLE, 0, 0, 10, 10, nullptr), nullptr);
    // With the system down, the queries answer with an empty size or false.
    EXPECT_EQ(screenSize(), (Size{0, 0}));
    DisplayMode mode;
    EXPECT_FALSE(enumDisplaySettings(0, mode));
    ASSERT_TRUE(initWindowSystem()); // for TearDown
}

TEST_F(GameWindowTest, ScreenSizeAndDisplayModes) {
    // The screenless driver offers one 1024 x 768 mode.
    EXPECT_EQ(screenSize(), (Size{1024, 768}));
    DisplayMode mode;
    ASSERT_TRUE(enumDisplaySettings(0, mode));
    EXPECT_EQ(mode.pelsWidth, 1024u);
    EXPECT_EQ(mode.pelsHeight, 768u);
    EXPECT_EQ(mode.bitsPerPel, 32u);
    EXPECT_EQ(mode.displayFixedOutput, 0u);
    DisplayMode beyond;
    EXPECT_FALSE(enumDisplaySettings(1, beyond));
    // This negative index fails as well; ENUM_CURRENT_SETTINGS below is a special value, not a
    // place in the list.
    EXPECT_FALSE(enumDisplaySettings(-5, beyond));
    DisplayMode current;
    ASSERT_TRUE(enumDisplaySettings(ENUM_CURRENT_SETTINGS, current));
    EXPECT_EQ(current.pelsWidth, 1024u);

    EXPECT_EQ(changeDisplaySettings(&mode, CDS_TEST), DISP_CHANGE_SUCCESSFUL);
    // CDS_TEST only asks whether the mode would work, so the window has not been switched.
    EXPECT_FALSE(window->isFullscreen());
    DisplayMode missing = mode;
    // One pixel off the offered width is enough to be refused: no nearest mode is picked.
    missing.pelsWidth = 1023;
    EXPECT_EQ(changeDisplaySettings(&missing, CDS_TEST), DISP_CHANGE_BADMODE);
    EXPECT_EQ(changeDisplaySettings(&missing, CDS_FULLSCREEN), DISP_CHANGE_BADMODE);
}

TEST_F(GameWindowTest, FullscreenAndBackToTheDesktopMode) {
    DisplayMode mode;
    ASSERT_TRUE(enumDisplaySettings(0, mode));
    window->setStyle(WS_POPUP);
    window->showWindow(SW_SHOWNORMAL);
    ASSERT_EQ(changeDisplaySettings(&mode, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL) << SDL_GetError();
    EXPECT_TRUE(window->isFullscreen());

    // The display options put the frame back before restoring the desktop's mode.
    window->setStyle(GAME_WINDOW_STYLE);
    // A null mode asks for the desktop's own mode and ends full screen.
    EXPECT_EQ(changeDisplaySettings(nullptr, 0), DISP_CHANGE_SUCCESSFUL);
    EXPECT_FALSE(window->isFullscreen());
    EXPECT_EQ(SDL_GetWindowFlags(window->sdlWindow()) & SDL_WINDOW_BORDERLESS, 0u);
    // Again: nothing to restore.
    EXPECT_EQ(changeDisplaySettings(nullptr, 0), DISP_CHANGE_SUCCESSFUL);
}

TEST_F(GameWindowTest, CursorClip) {
    EXPECT_FALSE(window->cursorClip().has_value());
    Point origin = window->clientToScreen(Point{0, 0});
    Rect client = window->clientRect();
    // The client rectangle starts at (0, 0), so its right and bottom are the width and height.
    // Adding the client origin gives the screen coordinates that clipCursor works in.
    Rect screenRect{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    window->clipCursor(&screenRect);
    ASSERT_TRUE(window->cursorClip().has_value());
    EXPECT_EQ(*window->cursorClip(), screenRect);
    window->clipCursor(&screenRect); // every frame: no change
    EXPECT_EQ(*window->cursorClip(), screenRect);
    window->clipCursor(nullptr);
    EXPECT_FALSE(window->cursorClip().has_value());
}

TEST_F(GameWindowTest, NoNativeHandleWithoutX11) {
    EXPECT_EQ(nativeWindowHandle(*window), 0u);
    // The window object outlives destroyWindow, so the query has to answer 0 for a destroyed
    // window too.
    window->destroyWindow();
    EXPECT_EQ(nativeWindowHandle(*window), 0u);
}
