// The display settings on the window system's screenless driver, whose screen offers one
// mode, 1024 x 768 at 32 bits per pixel.
#include "gui/DisplayOptions.h"

#include "app/settings/GameSettings.h"
#include "platform/window/GameWindow.h"
#include "platform/window/MessagePump.h"
#include "platform/window/WindowSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace {

// Each test gets its own window system, window and default settings before its body runs. The
// settings are never handed to DisplayOptions; the tests write to this fixture's object and expect
// the options to pick the values up.
class DisplayOptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // getenv returns a pointer into the environment, which the setenv below may invalidate, so
        // the text is copied first. An unset variable leaves the optional empty, which differs
        // from one set to an empty string.
        if (const char* old = std::getenv("SDL_VIDEODRIVER")) {
            oldDriver = old;
        }
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        // The driver is chosen when the window system starts, so the variable has to be set before
        // this call.
        ASSERT_TRUE(initWindowSystem());
        window = GameWindow::create("Brasswick", GAME_WINDOW_STYLE, 0, 0, 640, 360, &defWindowProc);
        ASSERT_NE(window, nullptr);
        settings.setDefaults(0);
    }
    void TearDown() override {
        // The window goes while its window system still runs. Left to the fixture's destructor, it
        // would outlive the shutdown on the next line.
        window.reset();
        shutdownWindowSystem();
        // A variable that did not exist before is removed again rather than left empty, so later
        // tests in the process see the environment as it was.
        if (oldDriver) {
            setenv("SDL_VIDEODRIVER", oldDriver->c_str(), 1);
        } else {
            unsetenv("SDL_VIDEODRIVER");
        }
    }

    // Writes a player's earlier choice straight into the settings. The tests call it before they
    // create their DisplayOptions, so the choice is there when the modes are enumerated.
    void store(int mode, int width, int height) {
        settings.intSetting("DisplayMode") = mode;
        settings.intSetting("Width") = width;
        settings.intSetting("Height") = height;
    }

    std::optional<std::string> oldDriver;
    GameSettings settings;
    std::unique_ptr<GameWindow> window;
};

TEST_F(DisplayOptionsTest, ListsTheScreensUsableModes) {
    DisplayOptions options;
    options.enumerateModes(window.get());
    ASSERT_EQ(options.getModes().size(), 1u);
    EXPECT_EQ(options.getModeName(0), "1024x768");
    EXPECT_EQ(options.findMode(1024, 768), 0);
    // A size that is not listed gives -1. With one mode the sole valid index is 0, so 1 and -1
    // below lie just outside either end and give an empty name.
    EXPECT_EQ(options.findMode(1280, 720), -1);
    EXPECT_EQ(options.getModeName(1), "");
    EXPECT_EQ(options.getModeName(-1), "");
}

TEST_F(DisplayOptionsTest, WithoutAStoredChoiceItIsABorderlessWindowAtTheScreensSize) {
    DisplayOptions options;
    options.enumerateModes(window.get());
    EXPECT_EQ(options.getDisplayMode(), DisplayOptions::BorderlessWindow);
    EXPECT_EQ(options.getWidth(), 1024);
    EXPECT_EQ(options.getHeight(), 768);
    EXPECT_EQ(options.getCurrentModeName(), "1024x768");
    EXPECT_EQ(options.getCurrentDisplayModeName(), "Borderless window");
}

TEST_F(DisplayOptionsTest, AStoredListedChoiceIsTakenAsItIs) {
    store(DisplayOptions::Windowed, 1024, 768);
    DisplayOptions options;
    options.enumerateModes(window.get());
    EXPECT_EQ(options.getDisplayMode(), DisplayOptions::Windowed);
    EXPECT_EQ(options.getWidth(), 1024);
    EXPECT_EQ(options.getCurrentMode(), 0);
}

TEST_F(DisplayOptionsTest, AStoredSizeThatIsNotListedFallsBackToBorderless) {
    // This is the size the window was created with, but not a screen mode. The fallback replaces
    // the stored window mode together with the size, so no half of the stored choice survives.
    store(DisplayOptions::Windowed, 640, 360);
    DisplayOptions options;
    options.enumerateModes(window.get());
    EXPECT_EQ(options.getDisplayMode(), DisplayOptions::BorderlessWindow);
    EXPECT_EQ(options.getWidth(), 1024);
    EXPECT_EQ(options.getHeight(), 768);
}

TEST_F(DisplayOptionsTest, ApplyStoresTheChoiceAndPlacesTheWindow) {
    DisplayOptions options;
    options.enumerateModes(window.get());
    options.setDisplayMode(DisplayOptions::Windowed);
    // 800 x 600 is not in the mode list, yet a size set this way is applied as given. The fallback
    // to a listed mode concerns the stored choice read at enumeration.
    options.setResolution(800, 600);
    options.apply();
    int value = 0;
    // The same variable takes all three readings, so each getInt is asserted; after a failed one
    // the comparison would look at the previous number.
    ASSERT_TRUE(settings.getInt("DisplayMode", value));
    EXPECT_EQ(value, DisplayOptions::Windowed);
    ASSERT_TRUE(settings.getInt("Width", value));
    EXPECT_EQ(value, 800);
    ASSERT_TRUE(settings.getInt("Height", value));
    EXPECT_EQ(value, 600);
    EXPECT_EQ(window->style(), GAME_WINDOW_STYLE);
    EXPECT_EQ(window->clientRect(), (Rect{0, 0, 800, 600}));
    // The window is centred on the screen: (1024 - 800) / 2 = 112 from the left and (768 - 600) /
    // 2 = 84 from the top.
    EXPECT_EQ(window->windowRect().left, 112);
    EXPECT_EQ(window->windowRect().top, 84);

    // Going back has to undo both the frame and the centring: the same window becomes a bare popup
    // at the origin.
    options.setDisplayMode(DisplayOptions::BorderlessWindow);
    options.setResolution(1024, 768);
    options.apply();
    EXPECT_EQ(window->style(), WS_POPUP);
    EXPECT_EQ(window->windowRect(), (Rect{0, 0, 1024, 768}));
}

TEST_F(DisplayOptionsTest, FullscreenWhileInactiveOnlySizesTheWindow) {
    DisplayOptions options;
    options.enumerateModes(window.get());
    // No resolution is set here, so the 1024 x 768 taken at enumeration is what apply uses.
    options.setDisplayMode(DisplayOptions::Fullscreen);
    options.apply();
    // A precondition of the checks below: they describe an inactive window, which takes the popup
    // style and the size without entering fullscreen.
    ASSERT_NE(getActiveWindow(), window.get());
    EXPECT_EQ(window->style(), WS_POPUP);
    EXPECT_FALSE(window->isFullscreen());
    EXPECT_EQ(window->windowRect(), (Rect{0, 0, 1024, 768}));
}

TEST_F(DisplayOptionsTest, AOneOffWindowKeepsTheWindowAndTheStoredChoice) {
    store(DisplayOptions::Fullscreen, 1024, 768);
    DisplayOptions options;
    options.enumerateModes(window.get());
    options.keepWindowForThisRun(640, 360);
    // The display page shows the framed window as what it is.
    EXPECT_EQ(options.getDisplayMode(), DisplayOptions::Windowed);
    EXPECT_EQ(options.getCurrentDisplayModeName(), "Windowed");
    EXPECT_EQ(options.getWidth(), 640);
    EXPECT_EQ(options.getHeight(), 360);
    // Not a listed mode: the resolution row shows the window's own size, not a screen mode.
    EXPECT_EQ(options.getCurrentMode(), -1);
    EXPECT_EQ(options.getCurrentModeName(), "");
    // The same call with a listed size finds its index. The lower bound is checked as well,
    // because two results of -1 would also be equal.
    options.keepWindowForThisRun(1024, 768);
    EXPECT_EQ(options.getCurrentMode(), options.findMode(1024, 768));
    EXPECT_GE(options.getCurrentMode(), 0);
    int value = 0;
    ASSERT_TRUE(settings.getInt("DisplayMode", value));
    EXPECT_EQ(value, DisplayOptions::Fullscreen);

    // The frame given at creation is still there; the stored fullscreen choice would have meant a
    // popup.
    EXPECT_EQ(window->style(), GAME_WINDOW_STYLE);
}

// A window drawn to another size (by the player or the window system) is what the display page
// names: the model takes the size and its listed mode, or none, and keeps the window mode and the
// stored choice. A size of nothing is no size.
TEST_F(DisplayOptionsTest, AResizedWindowIsTheResolution) {
    store(DisplayOptions::BorderlessWindow, 1024, 768);
    DisplayOptions options;
    options.enumerateModes(window.get());
    ASSERT_EQ(options.getCurrentModeName(), "1024x768");
    options.windowResized(800, 600);
    EXPECT_EQ(options.getWidth(), 800);
    EXPECT_EQ(options.getHeight(), 600);
    EXPECT_EQ(options.getCurrentMode(), -1);
    EXPECT_EQ(options.getDisplayMode(), DisplayOptions::BorderlessWindow);
    options.windowResized(1024, 768);
    EXPECT_EQ(options.getCurrentModeName(), "1024x768");
    // One side of zero refuses the whole size: the height of 600 is not taken either, and 1024 x
    // 768 from the call before stays.
    options.windowResized(0, 600);
    EXPECT_EQ(options.getWidth(), 1024);
    EXPECT_EQ(options.getHeight(), 768);
    int value = 0;
    ASSERT_TRUE(settings.getInt("Width", value));
    EXPECT_EQ(value, 1024);
}

TEST(DisplayModeName, NamesTheThreeModes) {
    EXPECT_EQ(getDisplayModeName(1), "Fullscreen");
    EXPECT_EQ(getDisplayModeName(2), "Windowed");
    EXPECT_EQ(getDisplayModeName(3), "Borderless window");
    // 0 and 4 are the neighbours of the valid range 1 to 3 and share the fallback text.
    EXPECT_EQ(getDisplayModeName(0), "Select mode");
    EXPECT_EQ(getDisplayModeName(4), "Select mode");
}

TEST(DisplayOptionsInstance, TheNewestIsTheProgramWideOne) {
    // This holds when no DisplayOptions from an earlier test is alive: construction registers the
    // object and destruction clears the pointer again.
    EXPECT_EQ(DisplayOptions::getInstance(), nullptr);
    {
        DisplayOptions options;
        EXPECT_EQ(DisplayOptions::getInstance(), &options);
    }
    EXPECT_EQ(DisplayOptions::getInstance(), nullptr);
}

} // namespace
