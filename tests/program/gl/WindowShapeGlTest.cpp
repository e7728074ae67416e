// The built program in windows of other shapes than 16:9: what belongs on an edge of the window
// stands on it. The GUI lays its windows out in the window's centred 16:9 area; in a 4:3 window
// that area leaves bands above and below it, and the main menu's bar, which stands on the area's
// bottom edge, must still stand on the window's.
#include "MenuHostedWorldGl.h"
#include "ProgramGlSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace std::chrono_literals;
using namespace menugl;

namespace {

class WindowShapeGl : public MenuHostedWorldGl {};

// The bar's translucent dark panel (over any world no channel of its pixels passes 80) and its
// captions' white and light grey; the world's grass and sky are neither.
bool barPixel(int r, int g, int b) {
    const int high = std::max({r, g, b});
    return high < 80 || (std::min({r, g, b}) > 120 && high - std::min({r, g, b}) < 30);
}

// Whether nine in ten pixels of the row are the bar's.
bool barRow(const Picture& picture, int y) {
    return picture.countIn(0, y, picture.width, 1, barPixel) * 10 >= picture.width * 9;
}

// The lowest run of bar rows in the picture: its first and last row; none (-1, -1) when no row is
// the bar's.
std::pair<int, int> lowestBar(const Picture& picture) {
    int bottom = picture.height - 1;
    while (bottom >= 0 && !barRow(picture, bottom)) {
        --bottom;
    }
    int top = bottom;
    while (top > 0 && barRow(picture, top - 1)) {
        --top;
    }
    return {top, bottom};
}

// Started in a 4:3 window (as a player with such a screen starts it, and as 800 x 600 was the
// size a resize had left), the main menu shows its bar whole on the window's bottom edge: the
// picture's lowest rows that the bar's dark panel fills from side to side run down to the last
// row, as many as the bar's share of the 16:9 area (0.12 of its height), with the buttons'
// white captions in them. (In the area's place, the bar ended 90 and 75 rows above the window's
// bottom edge, the world showing below it.)
TEST_F(WindowShapeGl, TheMainMenusBarStandsOnTheBottomEdgeOfA4To3Window) {
    struct Size {
        int width;
        int height;
    };
    for (const Size size : {Size{960, 720}, Size{800, 600}}) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        host = RunningProgram{};
        ASSERT_NO_FATAL_FAILURE(
            start(host, hostSteamId, {"-x", std::to_string(size.width), "-y", std::to_string(size.height)}));
        const int barHeight = static_cast<int>(size.width * 0.5625 + 0.5) * 12 / 100;
        Picture picture;
        std::pair<int, int> bar{-1, -1};
        // The menu shows once a band of the bar's height holds the captions.
        const auto menuShown = [&] {
            picture = Picture::capture(host.window);
            if (picture.width != size.width || picture.height != size.height) {
                return false;
            }
            bar = lowestBar(picture);
            const int height = bar.second - bar.first + 1;
            return bar.second >= 0 && std::abs(height - barHeight) <= 3 &&
                   picture.countIn(0, bar.first, picture.width, height, captionPixel) > 100;
        };
        if (!waitFor(host, menuShown, 180s)) {
            keep("menu-" + std::to_string(size.width), picture);
            FAIL() << "no menu bar " << barHeight << " rows high in the picture (kept as menu-" << size.width
                   << ".ppm); the lowest band of bar rows runs from row " << bar.first << " to row "
                   << bar.second << "\n"
                   << report(host);
        }
        EXPECT_EQ(bar.second, size.height - 1)
            << "the bar's lower edge stands " << size.height - 1 - bar.second
            << " rows above the window's bottom edge";
        if (bar.second != size.height - 1) {
            keep("menu-" + std::to_string(size.width), picture);
        }
        ASSERT_NO_FATAL_FAILURE(endWithAltF4(host));
    }
}

} // namespace
