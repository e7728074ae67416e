// Where the aim lands and where the screen shows it, through the program's own keys and mouse:
// the program loads from its load screen a flat world with a gas engine on a block two units
// ahead, its middle at the height of the eyes, and the player holds the wooden block aimed at a
// cell of the engine's near face. The block's ghost stands on that cell, where the aim ray meets
// the face, and the heads-up icon of the engine ("Use": a white ring around a dot) marks the aim
// point: both are found in the picture by their colours, on the view's middle, in first person,
// zoomed out behind the character (C), and in a window of another shape after a resize.
#include "MenuHostedWorldGl.h"

#include "character/Character.h"
#include "character/CharacterSaveData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using namespace menugl;

namespace {

const ItemUuid gasEngineUuid = makeItemUuid("d5e36413-b3c1-4636-8447-3410c352ec7b");
// The engine (one unit on each side) on its block: its near face is the plane y = 18, its
// cells a quarter unit square from x = 15.5 and z = 0.775.
const btVector3 engineAt(16.0f, 18.5f, 1.275f);
// The prepared world: one body, the block and the engine.
constexpr int preparedBodies = 1;
constexpr int preparedParts = 2;
// The quickbar slot of the wooden block (key 3).
constexpr int blockSlot = 2;
// The middle of the face's cell that each view aims at: left of the middle below the eyes; the
// cell right of it zoomed out, where the aim starts right of the eye.
const btVector3 firstPersonCell(15.875f, 18.0f, 1.15f);
const btVector3 zoomedOutCell(16.125f, 18.0f, 1.15f);

// The icon's white, drawn over the world: nearly grey and bright.
bool iconWhite(int r, int g, int b) {
    return std::min({r, g, b}) > 225 && std::max({r, g, b}) - std::min({r, g, b}) < 30;
}

// What a picture shows of the aim point: the middle of the white ring (the box around the
// largest piece of white in the middle half of the columns above the quickbar that is about as
// high as wide and at least 24 pixels across), and the box around the ghost's green.
struct AimSeen {
    std::optional<LayoutRect> ring;
    int ghostPixels = 0;
    LayoutRect ghost;

    std::string describe() const {
        std::ostringstream out;
        if (ring) {
            out << "the ring " << ring->width << " x " << ring->height << " around (" << ring->centreX()
                << ", " << ring->centreY() << ")";
        } else {
            out << "no ring";
        }
        out << ", the ghost's " << ghostPixels << " green pixels " << ghost.width << " x " << ghost.height
            << " around (" << ghost.centreX() << ", " << ghost.centreY() << ")";
        return out.str();
    }
};

AimSeen seeTheAim(const Picture& picture) {
    AimSeen seen;
    const int w = picture.width;
    const int h = picture.height;
    const auto pixel = [&](int x, int y, int channel) {
        return static_cast<int>(static_cast<unsigned char>(
            picture.rgb[(static_cast<size_t>(y) * static_cast<size_t>(w) + x) * 3 + channel]));
    };
    const auto white = [&](int x, int y) {
        return iconWhite(pixel(x, y, 0), pixel(x, y, 1), pixel(x, y, 2));
    };

    // The pieces of white, each with its box, by a flood over its eight neighbours.
    const int left = w / 4;
    const int right = w * 3 / 4;
    const int bottom = h * 5 / 8;
    std::vector<char> visited(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    std::vector<std::pair<int, int>> stack;
    int bestArea = 0;
    for (int y = 0; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            if (visited[static_cast<size_t>(y) * w + x] || !white(x, y)) {
                continue;
            }
            int minX = x, maxX = x, minY = y, maxY = y;
            stack.assign(1, {x, y});
            visited[static_cast<size_t>(y) * w + x] = 1;
            while (!stack.empty()) {
                const auto [px, py] = stack.back();
                stack.pop_back();
                minX = std::min(minX, px);
                maxX = std::max(maxX, px);
                minY = std::min(minY, py);
                maxY = std::max(maxY, py);
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = px + dx;
                        const int ny = py + dy;
                        if (nx >= left && nx < right && ny >= 0 && ny < bottom &&
                            !visited[static_cast<size_t>(ny) * w + nx] && white(nx, ny)) {
                            visited[static_cast<size_t>(ny) * w + nx] = 1;
                            stack.push_back({nx, ny});
                        }
                    }
                }
            }
            const int across = maxX - minX + 1;
            const int high = maxY - minY + 1;
            if (across >= 24 && high >= 24 && std::abs(across - high) * 5 <= std::max(across, high) &&
                across * high > bestArea) {
                bestArea = across * high;
                seen.ring = LayoutRect{minX, minY, across, high};
            }
        }
    }

    int minX = w, maxX = -1, minY = h, maxY = -1;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (ghostGreen(pixel(x, y, 0), pixel(x, y, 1), pixel(x, y, 2))) {
                ++seen.ghostPixels;
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
    }
    if (seen.ghostPixels > 0) {
        seen.ghost = LayoutRect{minX, minY, maxX - minX + 1, maxY - minY + 1};
    }
    return seen;
}

class AimPointGl : public MenuHostedWorldGl {
protected:
    void SetUp() override {
        MenuHostedWorldGl::SetUp();
        standing = flatStandingAt;
    }

    // The prepared world and the player's record, its view aimed at the first person's cell.
    void writePreparedWorld() {
        ASSERT_NO_FATAL_FAILURE(writePartsOnBlocks({{gasEngineUuid, engineAt}}));
        ASSERT_NO_FATAL_FAILURE(writePlayerRecord(recordAimedAt(firstPersonCell)));
    }

    // The steady view shows the ghost and the ring, and both stand on the view's middle, where
    // the aim ray goes: the ring within three pixels, the ghost's box within a fifth of its size
    // (the box's near side shows a little larger than its far side). The view is steady once two
    // pictures of the window at that size taken a little apart show the ring and the ghost's box
    // in the same places. (Zoomed out, the character idles beside them.)
    void expectTheAimOnTheMiddle(const char* view, int width, int height) {
        SCOPED_TRACE(view);
        Picture picture;
        AimSeen seen;
        std::optional<AimSeen> previous;
        std::optional<std::chrono::steady_clock::time_point> since;
        const auto same = [](const LayoutRect& a, const LayoutRect& b) {
            return std::abs(a.left - b.left) <= 1 && std::abs(a.top - b.top) <= 1 &&
                   std::abs(a.width - b.width) <= 1 && std::abs(a.height - b.height) <= 1;
        };
        const bool shown = waitFor(
            host,
            [&] {
                std::this_thread::sleep_for(300ms);
                picture = Picture::capture(host.window);
                if (picture.width != width || picture.height != height) {
                    previous.reset();
                    since.reset();
                    return false;
                }
                seen = seeTheAim(picture);
                const bool both = seen.ring.has_value() && seen.ghostPixels > 100;
                const bool steady = both && previous && previous->ring && same(*previous->ring, *seen.ring) &&
                                    same(previous->ghost, seen.ghost);
                previous = seen;
                return agreedLongEnough(steady, since);
            },
            180s);
        if (!shown) {
            keep(view, picture);
        }
        ASSERT_TRUE(shown) << seen.describe() << " (the picture kept as \"" << view << ".ppm\")\n"
                           << report(host);
        const int middleX = width / 2;
        const int middleY = height / 2;
        const bool ringOnTheMiddle =
            std::abs(seen.ring->centreX() - middleX) <= 3 && std::abs(seen.ring->centreY() - middleY) <= 3;
        const int slackX = std::max(5, seen.ghost.width / 5);
        const int slackY = std::max(5, seen.ghost.height / 5);
        const bool ghostOnTheRing = std::abs(seen.ghost.centreX() - seen.ring->centreX()) <= slackX &&
                                    std::abs(seen.ghost.centreY() - seen.ring->centreY()) <= slackY;
        const bool ghostOnTheMiddle = std::abs(seen.ghost.centreX() - middleX) <= slackX &&
                                      std::abs(seen.ghost.centreY() - middleY) <= slackY;
        if (!ringOnTheMiddle || !ghostOnTheRing || !ghostOnTheMiddle) {
            keep(view, picture);
        }
        EXPECT_TRUE(ringOnTheMiddle) << seen.describe() << "; the view's middle (" << middleX << ", "
                                     << middleY << ")";
        EXPECT_TRUE(ghostOnTheRing) << seen.describe();
        EXPECT_TRUE(ghostOnTheMiddle)
            << seen.describe() << "; the view's middle (" << middleX << ", " << middleY << ")";
    }

    // C (or X) tapped three times, until the picture shows the character's body come (or go).
    void zoom(const char* key, int width, int height) {
        const Picture before = Picture::capture(host.window);
        EXPECT_TRUE(
            keys(host, std::string("key ") + key + " sleep 0.3 key " + key + " sleep 0.3 key " + key));
        Picture after;
        const bool zoomed = waitFor(
            host,
            [&] {
                return before.changedPixels(after = Picture::capture(host.window), 0, 0, width, height) >
                       width * height / 20;
            },
            180s);
        if (!zoomed) {
            keep(std::string("zoom-") + key, after);
        }
        ASSERT_TRUE(zoomed) << before.changedPixels(after, 0, 0, width, height) << " pixels changed\n"
                            << report(host);
    }
};

TEST_F(AimPointGl, TheGhostOfABlockAimedAtAFaceStandsOnTheRingInTheViewsMiddle) {
    ASSERT_NO_FATAL_FAILURE(writePreparedWorld());
    ASSERT_NO_FATAL_FAILURE(hostTheSavedWorld());
    ASSERT_TRUE(preparedWorldIn(preparedBodies, preparedParts)) << report(host);
    ASSERT_NO_FATAL_FAILURE(lookAt(firstPersonCell));
    ASSERT_TRUE(selectSlot(blockSlot));
    ASSERT_NO_FATAL_FAILURE(expectTheAimOnTheMiddle("first-person", viewWidth, viewHeight));

    // Zoomed out, the camera stands behind the character's right shoulder, and the aim starts
    // right of the eye on the line the camera looks along.
    ASSERT_NO_FATAL_FAILURE(zoom("c", viewWidth, viewHeight));
    shoulder = 0.375f;
    ASSERT_NO_FATAL_FAILURE(lookAt(zoomedOutCell));
    ASSERT_NO_FATAL_FAILURE(expectTheAimOnTheMiddle("zoomed-out", viewWidth, viewHeight));

    // A 4:3 window: the view's middle moves, and the ring with it.
    constexpr int narrowWidth = 480;
    ASSERT_TRUE(resizeTo(narrowWidth, viewHeight)) << report(host);
    ASSERT_NO_FATAL_FAILURE(expectTheAimOnTheMiddle("zoomed-out-4-3", narrowWidth, viewHeight));
    ASSERT_NO_FATAL_FAILURE(zoom("x", narrowWidth, viewHeight));
    shoulder = 0.0f;
    ASSERT_NO_FATAL_FAILURE(lookAt(firstPersonCell));
    ASSERT_NO_FATAL_FAILURE(expectTheAimOnTheMiddle("first-person-4-3", narrowWidth, viewHeight));
    ASSERT_NO_FATAL_FAILURE(endInOrder());
}

} // namespace
