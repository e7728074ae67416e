// The build previews through changes of the window's size, in the world the main menu makes by
// default, looking down at the ground ahead: with the wooden block in hand (key 3) its green
// preview shows with its yellow arrows, with the lift tool (key 9) the lift's green ghost. The
// window then takes 800 x 600, 1280 x 720 and its own 640 x 360 again, as a player's dragging of
// its edge or maximising gives it, and after each size the program has taken (its game log
// names the size) the picture shows the green again.
#include "MenuHostedWorldGl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

using namespace std::chrono_literals;
using namespace menugl;

namespace {

// The default quickbar's wooden block (key 3) and the lift tool (key 9).
constexpr int woodSlot = 2;
constexpr int liftSlot = 8;

class ResizePreviewGl : public MenuHostedWorldGl {
protected:
    // The preview's green in the middle half of the columns above the arms, for a picture of
    // any size.
    static int greenAbove(const Picture& picture) {
        return picture.countIn(picture.width / 4, 0, picture.width / 2, picture.height * 5 / 8, ghostGreen);
    }

    // Waits until a picture of the window at that size shows at least `green` of the preview's
    // pixels; `seen` is the last picture taken.
    bool previewShownAt(int width, int height, int green, Picture& seen) {
        return waitFor(
            host,
            [&] {
                seen = Picture::capture(host.window);
                return seen.width == width && seen.height == height && greenAbove(seen) >= green;
            },
            180s);
    }

    // In a new world, looking down at the ground ahead, the slot's item taken in hand until its
    // green shows; then the window takes 800 x 600, 1280 x 720 and its own size again, and after
    // each the picture shows at least a third of that green (its count at the test's own size),
    // scaled by the square of the height (the view's vertical angle stays, so a thing's pixels
    // grow with the height in both directions).
    void previewStaysThroughTheSizes(int slot, const std::string& what) {
        Picture empty;
        ASSERT_NO_FATAL_FAILURE(lookDownInANewWorld(empty));
        ASSERT_TRUE(selectSlot(slot));
        Picture preview;
        ASSERT_TRUE(previewShownOver(empty, preview)) << report(host);
        keep(what, preview);
        const int shown = greenAbove(preview);
        for (const auto& [width, height] :
             {std::pair{800, 600}, std::pair{1280, 720}, std::pair{viewWidth, viewHeight}}) {
            ASSERT_TRUE(resizeTo(width, height)) << width << " x " << height << "\n" << report(host);
            const double scale = static_cast<double>(height) / viewHeight;
            const int green = std::max(150, static_cast<int>(shown * scale * scale / 3.0));
            Picture seen;
            const bool drawn = previewShownAt(width, height, green, seen);
            const std::string name = what + "-" + std::to_string(width) + "x" + std::to_string(height);
            keep(name, seen);
            ASSERT_TRUE(drawn) << what << " at " << width << " x " << height << ": " << greenAbove(seen)
                               << " of its green pixels in a picture of " << seen.width << " x "
                               << seen.height << ", " << green << " wanted (" << shown << " at " << viewWidth
                               << " x " << viewHeight << "); the picture is kept as " << name << ".ppm\n"
                               << report(host);
        }
        ASSERT_NO_FATAL_FAILURE(endInOrder());
    }
};

// Key 3: the wooden block's green preview with its yellow arrows on the ground ahead.
TEST_F(ResizePreviewGl, TheBuildPreviewShowsAfterEveryWindowSize) {
    ASSERT_NO_FATAL_FAILURE(previewStaysThroughTheSizes(woodSlot, "block"));
}

// Key 9: the lift's ghost, of the same green, where it would be placed.
TEST_F(ResizePreviewGl, TheLiftsGhostShowsAfterEveryWindowSize) {
    ASSERT_NO_FATAL_FAILURE(previewStaysThroughTheSizes(liftSlot, "lift"));
}

} // namespace
