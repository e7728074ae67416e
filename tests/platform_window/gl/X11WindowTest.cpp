/*
 * Checks the window code against an X11 display: the native id and OpenGL flag of a window, its
 * frame across a fullscreen switch, and the list of display modes. Tests are skipped unless
 * DISPLAY is set and SDL_VIDEODRIVER is either unset or x11. The fixture only starts and stops the
 * window system; a test that needs a window creates its own.
 */
#include "platform/window/DisplayModes.h"
#include "platform/window/GameWindow.h"
#include "platform/window/MessagePump.h"
#include "platform/window/NativeWindowHandle.h"
#include "platform/window/WindowSystem.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

// On the X11 display of the test's own Xvfb server.
class X11WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0')
            GTEST_SKIP() << "no X11 display";
        const char* driver = std::getenv("SDL_VIDEODRIVER");
        if (driver != nullptr && std::string(driver) != "x11")
            GTEST_SKIP() << "window system driver " << driver;
        ASSERT_TRUE(initWindowSystem()) << SDL_GetError();
    }
    void TearDown() override {
        // Runs after a skipped SetUp as well, when the window system was not started here, hence
        // the check.
        if (windowSystemRunning())
            shutdownWindowSystem();
    }
};

TEST_F(X11WindowTest, WindowHasAnX11IdAndAnOpenGLVisual) {
    auto window = GameWindow::create("Brasswick", GAME_WINDOW_STYLE, 0, 0, 320, 240, nullptr);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    window->showWindow(SW_SHOWNORMAL);
    pumpMessages(nullptr);
    EXPECT_NE(nativeWindowHandle(*window), 0u);
    EXPECT_NE(SDL_GetWindowFlags(window->sdlWindow()) & SDL_WINDOW_OPENGL, 0u);
    EXPECT_EQ(window->clientRect(), (Rect{0, 0, 320, 240}));
    // Destroys the native window but not the GameWindow object, so its handle can still be asked
    // for and must now be 0.
    window->destroyWindow();
    EXPECT_EQ(nativeWindowHandle(*window), 0u);
}

TEST_F(X11WindowTest, StyleSetsTheFrameAndFullscreenKeepsIt) {
    auto window = GameWindow::create("Brasswick", GAME_WINDOW_STYLE, 0, 0, 320, 240, nullptr);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    window->showWindow(SW_SHOWNORMAL);
    EXPECT_EQ(SDL_GetWindowFlags(window->sdlWindow()) & SDL_WINDOW_BORDERLESS, 0u);
    window->setStyle(WS_POPUP);
    EXPECT_NE(SDL_GetWindowFlags(window->sdlWindow()) & SDL_WINDOW_BORDERLESS, 0u);

    // The current mode is used, so going fullscreen asks for no other resolution.
    DisplayMode mode;
    ASSERT_TRUE(enumDisplaySettings(ENUM_CURRENT_SETTINGS, mode));
    ASSERT_EQ(changeDisplaySettings(&mode, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL) << SDL_GetError();
    EXPECT_TRUE(window->isFullscreen());
    // A frame asked for while the window fills the screen comes back with the desktop's mode.
    window->setStyle(GAME_WINDOW_STYLE);
    // A null mode returns to the desktop's mode; the style set just above then decides the frame,
    // not the WS_POPUP in force on entering.
    EXPECT_EQ(changeDisplaySettings(nullptr, 0), DISP_CHANGE_SUCCESSFUL);
    EXPECT_FALSE(window->isFullscreen());
    EXPECT_EQ(SDL_GetWindowFlags(window->sdlWindow()) & SDL_WINDOW_BORDERLESS, 0u);
    pumpMessages(nullptr);
}

TEST_F(X11WindowTest, ScreenHasModes) {
    Size screen = screenSize();
    EXPECT_GT(screen.width, 0);
    EXPECT_GT(screen.height, 0);
    DisplayMode mode;
    ASSERT_TRUE(enumDisplaySettings(0, mode));
    EXPECT_EQ(mode.bitsPerPel, 32u);
    EXPECT_EQ(changeDisplaySettings(&mode, CDS_TEST), DISP_CHANGE_SUCCESSFUL);
}
