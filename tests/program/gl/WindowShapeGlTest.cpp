// The built program in windows of other shapes than 16:9: what belongs on an edge of the window
// stands on it. The GUI lays its windows out in the window's centred 16:9 area; in a 4:3 window
// that area leaves bands above and below it, and the main menu's bar, which stands on the area's
// bottom edge, must still stand on the window's.
#include "MenuHostedWorldGl.h"
#include "ProgramGlSupport.h"

#include "gui/ScaleWidgetFonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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

// Light letters: the information panel's white text (no channel under 150). The dark panel over
// the world has none such.
bool letterPixel(int r, int g, int b) {
    return std::min({r, g, b}) > 150;
}

// In the small window of the menu's world (640 x 360, a third of 1080 lines), the pointer on the
// first part of the inventory shows its information: every line of the picture's weight and
// description holds letters at least as tall as a capital drawn at the height at which text reads
// (a font's height is its line's: at 14 pixels a capital of the game's font is 9 pixels high, 0.6
// of it, and a line with a letter that reaches below the line 12; the 20-line text scaled to the
// window was 7 pixels high, its tallest letters 6), and the lines stand far enough apart that a
// line's letters stand clear of the next line's (each run of rows with letters no taller than one
// line). Each line counts: one cut short or drawn smaller beside others that read fails.
TEST_F(WindowShapeGl, TheInventorysInformationReadsInASmallWindow) {
    ASSERT_NO_FATAL_FAILURE(hostANewWorld());
    Picture unhovered;
    ASSERT_NO_FATAL_FAILURE(openTheInventory(unhovered));
    const LayoutRect panel = widget("Inventory.layout", "ToolTip");
    const LayoutRect property = widget("Inventory.layout", "ItemProperty");
    // Left of the turning preview, which may be light.
    const int columns = panel.width * 7 / 10;
    ASSERT_NO_FATAL_FAILURE(showTheInformationOf(inventoryItemCell(0), unhovered, false));
    const Picture shown = steadyIn(panel);
    // The runs of rows with letters below the names: one a line (weight, descriptions).
    std::vector<int> runs;
    int run = 0;
    for (int y = property.top; y <= panel.top + panel.height; ++y) {
        if (y < panel.top + panel.height && shown.countIn(panel.left, y, columns, 1, letterPixel) > 0) {
            ++run;
        } else if (run > 0) {
            runs.push_back(run);
            run = 0;
        }
    }
    std::string seen;
    std::string wrong;
    for (size_t line = 0; line < runs.size(); ++line) {
        seen += " " + std::to_string(runs[line]);
        if (runs[line] * 10 < MinimumFontHeight * 6 || runs[line] > MinimumFontHeight * 3 / 2) {
            wrong += " " + std::to_string(line + 1);
        }
    }
    if (runs.size() < 2 || !wrong.empty()) {
        keep("information", shown);
    }
    ASSERT_GE(runs.size(), 2u) << "lines of letters, rows high:" << seen
                               << " (picture kept as information.ppm)";
    EXPECT_TRUE(wrong.empty()) << "lines" << wrong << " are lower than " << MinimumFontHeight * 6 / 10.0
                               << " rows or higher than " << MinimumFontHeight * 3 / 2
                               << "; lines of letters, rows high:" << seen
                               << " (picture kept as information.ppm)";
    ASSERT_NO_FATAL_FAILURE(endInOrder());
}

} // namespace
