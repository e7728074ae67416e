// The heads-up hint while the player builds on its own lift, through the program's own keys and
// mouse in the world the main menu makes: the lift's two-line hint stands centred across the
// window below the aim point, where the block's preview meets the aim stays in sight, and its key
// caps are as high as its words, at every window size the window is given.
#include "MenuHostedWorldGl.h"

#include "gui/ScaleWidgetFonts.h"
#include "support/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <optional>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using namespace menugl;

namespace {

// The hint's words are white; a key cap's face is a slightly blue light grey, lighter than
// anything of the world but the words.
bool wordPixel(int r, int g, int b) {
    return std::min({r, g, b}) >= 250;
}
bool capFacePixel(int r, int g, int b) {
    return r >= 222 && r <= 242 && std::abs(r - g) <= 2 && b - r >= 3 && b - r <= 8;
}

// Rows of a picture's box, from `top` down, that hold at least two pixels passing the test,
// gathered into runs (a gap of up to two rows stays within a run): the lines of the hint.
struct Run {
    int top = 0;
    int bottom = 0;
    int left = 0;
    int right = 0;
    int height() const { return bottom - top + 1; }
};

std::vector<Run> rowRuns(const Picture& picture, int left, int top, int width, int height,
                         const std::function<bool(int, int, int)>& test) {
    std::vector<Run> runs;
    for (int y = std::max(top, 0); y < std::min(top + height, picture.height); ++y) {
        int count = 0;
        int first = picture.width;
        int last = -1;
        for (int x = std::max(left, 0); x < std::min(left + width, picture.width); ++x) {
            const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(picture.width) + x) * 3;
            if (test(static_cast<unsigned char>(picture.rgb[at]),
                     static_cast<unsigned char>(picture.rgb[at + 1]),
                     static_cast<unsigned char>(picture.rgb[at + 2]))) {
                ++count;
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
        if (count < 2) {
            continue;
        }
        if (!runs.empty() && y <= runs.back().bottom + 3) {
            runs.back().bottom = y;
            runs.back().left = std::min(runs.back().left, first);
            runs.back().right = std::max(runs.back().right, last);
        } else {
            runs.push_back({y, y, first, last});
        }
    }
    return runs;
}

std::string text(const std::vector<Run>& runs) {
    std::string out;
    for (const Run& run : runs) {
        out += " rows " + std::to_string(run.top) + "-" + std::to_string(run.bottom) + " columns " +
               std::to_string(run.left) + "-" + std::to_string(run.right) + ";";
    }
    return out.empty() ? " none" : out;
}

// What the picture of a window shows of the hint and of the preview under the aim point (the
// window's middle).
struct HintSeen {
    // The rows around the aim point: a fortieth of the window's height above and below it.
    int aimTop = 0;
    int aimBottom = 0;
    // Of those rows' middle columns (a third of the height to each side), how many are the
    // preview's green.
    int ghostPixels = 0;
    int aimPixels = 0;
    // The hint's lines of words and its key caps' faces, between the aim rows' top and the
    // quickbar.
    std::vector<Run> lines;
    std::vector<Run> caps;

    static HintSeen of(const Picture& picture) {
        HintSeen seen;
        const int w = picture.width;
        const int h = picture.height;
        const int band = h / 40;
        seen.aimTop = h / 2 - band;
        seen.aimBottom = h / 2 + band;
        const int columns = h / 3;
        seen.aimPixels = columns * (2 * band + 1);
        seen.ghostPixels =
            picture.countIn(w / 2 - columns / 2, seen.aimTop, columns, 2 * band + 1, ghostGreen);
        // The quickbar's slots stand in the lowest 130 of 1080 rows.
        const int quickbarTop = h - h * 130 / 1080;
        seen.lines = rowRuns(picture, w / 8, seen.aimTop, w * 3 / 4, quickbarTop - seen.aimTop, wordPixel);
        seen.caps = rowRuns(picture, w / 8, seen.aimTop, w * 3 / 4, quickbarTop - seen.aimTop, capFacePixel);
        return seen;
    }
    // The lift's hint: two lines of words, two caps on the first.
    bool shown() const { return lines.size() == 2 && caps.size() == 1; }
    std::string describe() const {
        return "aim rows " + std::to_string(aimTop) + "-" + std::to_string(aimBottom) + " hold " +
               std::to_string(ghostPixels) + " of " + std::to_string(aimPixels) +
               " pixels of the preview's green; the hint's words:" + text(lines) +
               " its caps' faces:" + text(caps);
    }
};

class HudHintGl : public menugl::MenuHostedWorldGl {
protected:
    // The own lift placed in a new world, and a block aimed at its platform.
    void aimABlockAtTheOwnLift() {
        LiftAimed seen;
        ASSERT_NO_FATAL_FAILURE(aimABlockAtANewLift(seen));
    }
};

// Aimed at the own lift with a block in hand, the lift's hint ("Use [Up] and [Down] to elevate
// the lift up and down", "Press [E] to use") shows below the aim point: the rows around it show
// the block's green preview, not the hint's dark backing. The hint is centred across the window;
// its words are at least near the readable floor's height and its key caps' faces as high as its
// words, at 16:9 and 4:3 sizes from 640 x 360 to 1920 x 1080 and after each resize.
TEST_F(HudHintGl, TheLiftsHintStandsBelowThePreviewAtTheAimAndItsCapsAreAsHighAsItsWords) {
    // The largest window needs a screen of its size.
    const XvfbDisplay largeScreen(30s, "1920x1080x24");
    ASSERT_TRUE(largeScreen.error().empty()) << largeScreen.error();
    ASSERT_NO_FATAL_FAILURE(aimABlockAtTheOwnLift());

    struct Size {
        int width;
        int height;
    };
    const Size sizes[] = {{viewWidth, viewHeight}, {1920, 1080}, {640, 480}, {1440, 1080}, {1280, 720},
                          {viewWidth, viewHeight}};
    for (size_t i = 0; i < std::size(sizes); ++i) {
        const Size size = sizes[i];
        const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height);
        if (i > 0) {
            ASSERT_TRUE(resizeTo(size.width, size.height)) << name << "\n" << report(host);
        }
        // The hint of the new size, once the window is drawn whole at it (a frame of the former
        // size leaves the rest of the window black) and three pictures in a row agree on the
        // hint over longer than two of the program's frames.
        Picture picture;
        HintSeen seen;
        std::vector<std::string> agreed;
        std::optional<std::chrono::steady_clock::time_point> since;
        const bool shown = waitFor(
            host,
            [&] {
                picture = Picture::capture(host.window);
                if (picture.width != size.width || picture.height != size.height) {
                    return false;
                }
                const int black = picture.countIn(size.width / 2, size.height / 2, size.width / 2,
                                                  size.height / 2, [](int r, int g, int b) {
                                                      return std::max({r, g, b}) < 8;
                                                  });
                seen = HintSeen::of(picture);
                if (!seen.shown() || black > size.width * size.height / 40) {
                    agreed.clear();
                    since.reset();
                    return false;
                }
                const std::string hint = text(seen.lines) + text(seen.caps);
                if (!agreed.empty() && agreed.back() != hint) {
                    agreed.clear();
                }
                agreed.push_back(hint);
                return agreedLongEnough(agreed.size() >= 2, since) && agreed.size() >= 3;
            },
            180s);
        keep("hint-" + name, picture);
        ASSERT_TRUE(shown) << name << ": " << seen.describe() << "\n" << report(host);

        // Clear of the aim point: the preview shows in the rows around it (a hint across the
        // window's middle covers them with its dark backing, which darkens the preview's green
        // out of its colour), and the hint's words and caps begin below them.
        EXPECT_GT(seen.ghostPixels, seen.aimPixels / 5) << name << ": " << seen.describe();
        EXPECT_GT(std::min(seen.lines[0].top, seen.caps[0].top), seen.aimBottom)
            << name << ": " << seen.describe();
        // Centred across the window.
        const int middle = (seen.lines[0].left + seen.lines[0].right) / 2;
        EXPECT_NEAR(middle, size.width / 2, size.width / 50) << name << ": " << seen.describe();
        // The first line's words reach from their ascenders to the descender of "up", about
        // their font's height, which is never below the readable floor; a cap's face stands as
        // high as they do, within a fifth.
        const int words = seen.lines[0].height();
        const int cap = seen.caps[0].height();
        EXPECT_GE(words, MinimumFontHeight * 3 / 4) << name << ": " << seen.describe();
        EXPECT_NEAR(cap, words, std::max(2, words / 5))
            << name << ": the caps' faces " << cap << " rows high, the words " << words << ": "
            << seen.describe();
    }
}

} // namespace
