/*
 * Checks three decisions of the program's entry point: which message box a start-up code gets,
 * which exit status the process ends with, and where the game window goes. The box and status
 * tests compare plain function results, apart from one that shows a box and reads it back through
 * a log sink. The placement test is parameterised: each PlacementCase supplies the launch options,
 * screen and frame, along with the rectangle expected from them.
 */
#include "game/window/ProgramEntry.h"
#include "app/StartupResult.h"
#include "platform/window/MessageBox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace {

TEST(FatalErrorBox, EachStartUpCodeHasItsBox) {
    struct Case {
        int code;
        const char* caption;
        const char* text;
    };
    const Case cases[] = {
        {StartupUnknownError, "Fatal Error", "Unknown error!\n"},
        {StartupPermissionDenied, "Fatal Error",
         "Failed to create directory: Permission denied.\nTo avoid headaches, simply buy the game!\n"},
        {StartupNoDataFolder, "Fatal Error", "Could not locate APPDATA directory.\n"},
        {StartupRenderWindowFailed, "Check graphics drivers",
         "Unable to initialize OpenGL.\nPlease make sure your graphics drivers are up to date.\n"},
    };
    for (const Case& c : cases) {
        const std::optional<FatalErrorBox> box = fatalErrorBox(c.code);
        // Stops here when there is no box, since the next lines dereference the optional.
        ASSERT_TRUE(box.has_value()) << c.code;
        EXPECT_EQ(box->caption, c.caption) << c.code;
        EXPECT_EQ(box->text, c.text) << c.code;
    }
    // Success has no box; the driver-version and first-load failures show their own box where
    // they arise, so the entry point adds none.
    for (int code : {0, 2, 6, 7, 99}) {
        EXPECT_FALSE(fatalErrorBox(code).has_value()) << code;
    }
}

TEST(FatalErrorBox, ShowingSetsTheFlagAndShowsOneBox) {
    setenv("BRASSWICK_NO_DIALOGS", "1", 1);
    std::vector<std::string> lines;
    setMessageBoxLogSink([&](const std::string& line) { lines.push_back(line); });
    testing::internal::CaptureStderr();
    showFatalError(StartupNoDataFolder);
    showFatalError(StartupOpenGLTooOld);
    testing::internal::GetCapturedStderr();
    // The sink refers to the local vector, so it is taken out before that vector goes away.
    setMessageBoxLogSink({});

    EXPECT_TRUE(fatalErrorShown());
    // Two codes were shown but one line is expected: the OpenGL code has no box of its own here.
    // The assertion also guards lines[0].
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Fatal Error: Could not locate APPDATA directory.\n");
}

TEST(ExitStatus, StartUpFailuresEndWithTheirCodeAndWindowFailuresFitEightBits) {
    EXPECT_EQ(exitStatus(StartupSuccess), 0);
    for (int code : {1, 3, 4, 5, 6, 7}) {
        EXPECT_EQ(exitStatus(code), code);
    }
    EXPECT_EQ(exitStatus(E_FAIL), windowFailureExitCode);
    // A parent process sees only the low eight bits of an exit status. A code such as 256 would
    // arrive as 0 and pass for success.
    EXPECT_NE(windowFailureExitCode & 0xFF, 0);
}

// One placement to check. Width and height are the size without the frame, while the expected
// rectangle holds left, top, right and bottom edges with the frame included.
struct PlacementCase {
    bool windowed;
    int32_t width, height;
    Size screen;
    WindowBorders frame;
    Rect expected;
};

// GoogleTest finds this by argument-dependent lookup and prints a failing case with it, so it must
// stay in the namespace of PlacementCase.
void PrintTo(const PlacementCase& c, std::ostream* out) {
    *out << (c.windowed ? "windowed " : "") << c.width << "x" << c.height << " on " << c.screen.width << "x"
         << c.screen.height << ", frame " << c.frame.left << "/" << c.frame.top << "/" << c.frame.right << "/"
         << c.frame.bottom;
}

// "Windowed640x360On1280x1024", "Fullscreen1280x720On1920x1080WithFrame".
std::string placementName(const ::testing::TestParamInfo<PlacementCase>& info) {
    const PlacementCase& c = info.param;
    const bool framed = c.frame.left != 0 || c.frame.top != 0 || c.frame.right != 0 || c.frame.bottom != 0;
    // Test names may hold only letters, digits and underscores and must differ within the suite.
    // The ending keeps the framed 640x360 case apart from the frameless one.
    return std::string(c.windowed ? "Windowed" : "Fullscreen") + std::to_string(c.width) + "x" +
           std::to_string(c.height) + "On" + std::to_string(c.screen.width) + "x" +
           std::to_string(c.screen.height) + (framed ? "WithFrame" : "");
}

class GameWindowPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(GameWindowPlacement, SizesAndPlacesTheWindow) {
    const PlacementCase& c = GetParam();
    LaunchOptions options;
    options.windowed = c.windowed;
    options.width = c.width;
    options.height = c.height;
    EXPECT_EQ(gameWindowRect(options, c.screen, c.frame), c.expected);
}

// Centring halves the space left over: (1280 - 640) / 2 = 320 and (1024 - 360) / 2 = 332. With
// width 641 the 639 left over gives 319. The frame 2/24/2/2 makes the outer size 644x386, so the
// window starts at (318, 319) and ends at (962, 705). A 2560 wide window on a 1920 screen would
// start at -320, and is held at 0 instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, GameWindowPlacement,
    ::testing::Values(
        // Not windowed: at (0, 0) whatever the screen.
        PlacementCase{false, 1280, 720, Size{1920, 1080}, WindowBorders{}, Rect{0, 0, 1280, 720}},
        // Windowed and smaller than the screen: centred, integer division.
        PlacementCase{true, 640, 360, Size{1280, 1024}, WindowBorders{}, Rect{320, 332, 960, 692}},
        PlacementCase{true, 641, 361, Size{1280, 1024}, WindowBorders{}, Rect{319, 331, 960, 692}},
        // The frame grows the outer size before centring.
        PlacementCase{true, 640, 360, Size{1280, 1024}, WindowBorders{2, 24, 2, 2}, Rect{318, 319, 962, 705}},
        // Larger than the screen on one axis: that axis starts at 0.
        PlacementCase{true, 2560, 720, Size{1920, 1080}, WindowBorders{}, Rect{0, 180, 2560, 900}},
        PlacementCase{true, 800, 1400, Size{1920, 1080}, WindowBorders{}, Rect{560, 0, 1360, 1400}}),
    placementName);

} // namespace
