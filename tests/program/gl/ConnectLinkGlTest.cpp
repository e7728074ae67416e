// The connect tool as a player uses it, with the program's own keys and mouse, in a world the
// test wrote (flat ground; one creation before the player: a block at the height of the eyes
// carrying a steering seat, a gas engine and a second steering seat in a row) and loaded from
// the load screen. The engine's marker covers on the screen no more than the disc within which
// the aim picks it; a drag from the first seat's marker to the engine's makes the link, which
// the host's game log names and the picture shows as the seat's green line; a drag from the
// second seat to the engine, which has its driver, is refused: the log names the reason and the
// heads-up display tells it.
#include "MenuHostedWorldGl.h"

#include "character/Character.h"
#include "character/CharacterSaveData.h"
#include "net/ReplicationTestSupport.h"
#include "persistence/DatabaseManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

using namespace std::chrono_literals;
using namespace menugl;

namespace {

const ItemUuid gasEngineUuid = makeItemUuid("d5e36413-b3c1-4636-8447-3410c352ec7b");
const ItemUuid steeringSeatUuid = makeItemUuid("cf3fdcfc-a7e5-4497-b000-ffda67dd8db7");

// The block's corner: 28 cells along x, 4 deep, 4 high, its top a quarter unit under the parts'
// middles, which stand at the height of the eyes.
const btVector3 blockAt(12.5f, 16.8f, -0.225f);
// The parts' middles, where their markers are: a seat, the engine 3 units right of it, the
// second seat 3 units further.
const btVector3 seatAt(13.0f, 17.3f, 1.275f);
const btVector3 engineAt(16.0f, 17.3f, 1.275f);
const btVector3 secondSeatAt(19.0f, 17.3f, 1.275f);

// The world's vertical field of view (the options' default).
constexpr float FieldOfViewDegrees = 45.0f;
// The radius about a marker within which the aim picks it.
constexpr float PickRadius = 0.125f;

// The steering seat's link colour (bright, with no red: the sunlit grass is not).
bool seatGreen(int r, int g, int b) {
    return r < 30 && g > 220 && b > 100 && b < 160 && g - b > 70;
}

class ConnectLinkGl : public MenuHostedWorldGl {
protected:
    void SetUp() override {
        MenuHostedWorldGl::SetUp();
        standing = flatStandingAt;
    }

    // The world's file with the creation and the player's record aimed at the engine.
    void writeTheRow();
    // A drag with the left button from one marker to another, let go there.
    void drag(const btVector3& from, const btVector3& to) {
        ASSERT_NO_FATAL_FAILURE(lookAt(from));
        keys(host, "mousedown 1");
        ASSERT_NO_FATAL_FAILURE(lookAt(to));
        keys(host, "mouseup 1");
    }
    // The picture once two in a row agree above the hands.
    Picture steady(const std::string& name) {
        const Picture picture = steadyIn(LayoutRect{0, 0, viewWidth, armsTop()}, 50);
        keep(name, picture);
        return picture;
    }

    int32_t seat = -1;
    int32_t engine = -1;
    int32_t secondSeat = -1;
};

void ConnectLinkGl::writeTheRow() {
    ASSERT_NO_FATAL_FAILURE(writeFlatWorld([&](GOMBase& registry) {
        const auto body = registry.createStaticBody(repltest::at(blockAt.x(), blockAt.y(), blockAt.z()));
        ASSERT_TRUE(repltest::addBlock(registry, body, {0, 0, 0}, {28, 4, 4}));
        const auto first = repltest::addGamePart(registry, body, steeringSeatUuid, {0, 0, 4});
        const auto middle = repltest::addGamePart(registry, body, gasEngineUuid, {12, 0, 4});
        const auto last = repltest::addGamePart(registry, body, steeringSeatUuid, {24, 0, 4});
        ASSERT_TRUE(first && middle && last);
        seat = first->getId();
        engine = middle->getId();
        secondSeat = last->getId();
    }));

    ASSERT_NO_FATAL_FAILURE(writePlayerRecord(recordAimedAt(engineAt)));
}

TEST_F(ConnectLinkGl, AMarkerIsPickedWhereItShowsALinkIsDrawnAndLoggedAndARefusalIsTold) {
    ASSERT_NO_FATAL_FAILURE(writeTheRow());
    ASSERT_NO_FATAL_FAILURE(hostTheSavedWorld());
    ASSERT_TRUE(preparedWorldIn(1, 4)) << report(host);

    // The view 0.9 units left of the engine's middle and a little down passes by every part: the
    // engine's marker stands right of the cross and above it. With the handbook in hand (slot 1,
    // in hand at the start) nothing is marked; with the connect tool (slot 10) the marker is the
    // only change there.
    ASSERT_NO_FATAL_FAILURE(lookAt(engineAt - btVector3(0.9f, 0.0f, 0.3f)));
    const std::optional<LoggedPlayer> view = loggedPlayer(1);
    ASSERT_TRUE(view.has_value());
    const btVector3 eyeAt = eye(view->yaw, view->pitch);
    const btVector3 ahead = direction(view->yaw, view->pitch);
    const btVector3 right(std::cos(view->yaw), std::sin(view->yaw), 0.0f);
    const btVector3 up = right.cross(ahead);
    const float depth = (engineAt - eyeAt).dot(ahead);
    const float focal = 0.5f * static_cast<float>(viewHeight) /
                        std::tan(0.5f * FieldOfViewDegrees * static_cast<float>(M_PI) / 180.0f);
    const int markerX =
        viewWidth / 2 + static_cast<int>(std::lround(focal * (engineAt - eyeAt).dot(right) / depth));
    const int markerY =
        viewHeight / 2 - static_cast<int>(std::lround(focal * (engineAt - eyeAt).dot(up) / depth));
    const float pickWidth = 2.0f * PickRadius * focal / depth;
    const int reach = static_cast<int>(pickWidth);
    const LayoutRect around{markerX - reach, markerY - reach, 2 * reach, 2 * reach};
    ASSERT_GT(around.left, viewWidth / 2 + 20) << "the marker stands clear of the cross";
    ASSERT_LT(around.top + around.height, armsTop()) << "the marker stands above the hands";
    const Picture bare = steady("bare");
    ASSERT_TRUE(selectSlot(9));
    Picture marked;
    ASSERT_TRUE(waitFor(
        host,
        [&] {
            marked = Picture::capture(host.window);
            return marked.changedPixels(bare, around.left, around.top, around.width, around.height) > 50;
        },
        60s))
        << "no marker of the engine\n"
        << report(host);
    marked = steady("marked");
    // The marker's width on the screen: the columns of the box in which the picture changed.
    int leftmost = viewWidth;
    int rightmost = -1;
    for (int x = around.left; x < around.left + around.width; ++x) {
        if (marked.changedPixels(bare, x, around.top, 1, around.height, 40) > 0) {
            leftmost = std::min(leftmost, x);
            rightmost = std::max(rightmost, x);
        }
    }
    const int drawnWidth = rightmost - leftmost + 1;
    // (About 75 pixels of a pick disc 84 wide; 140 when the marker drawn nearer the eye kept its
    // size there.)
    EXPECT_GT(drawnWidth, pickWidth * 0.6f) << "the marker shows";
    EXPECT_LT(drawnWidth, pickWidth * 1.1f)
        << "the marker, " << drawnWidth << " pixels wide, covers more than the disc it is picked in, "
        << pickWidth << " wide";

    // From the seat's marker to the engine's: the host makes the link, and the seat's green line
    // is drawn between them.
    const btVector3 between = 0.5f * (seatAt + engineAt);
    ASSERT_NO_FATAL_FAILURE(lookAt(between));
    const Picture unlinked = steady("unlinked");
    const std::string made = "Link made: steering seat " + std::to_string(seat) + " -> gas engine " +
                             std::to_string(engine) + "\n";
    ASSERT_NO_FATAL_FAILURE(drag(seatAt, engineAt));
    EXPECT_TRUE(waitFor(
        host, [&] { return host.gameLog().find(made) != std::string::npos; }, 60s))
        << made << report(host);
    ASSERT_NO_FATAL_FAILURE(lookAt(between));
    int green = 0;
    EXPECT_TRUE(waitFor(
        host,
        [&] {
            const Picture linked = steady("linked");
            green = linked.countIn(0, 0, viewWidth, armsTop(), seatGreen) -
                    unlinked.countIn(0, 0, viewWidth, armsTop(), seatGreen);
            return green > 100;
        },
        60s))
        << green << " more pixels of the seat's green\n"
        << report(host);

    // From the second seat to the engine, which the first one drives: refused, with the reason in
    // the log and on the heads-up display's alert line at the top of the view.
    const LayoutRect alertBand{0, 0, viewWidth, viewHeight / 8};
    const Picture unalerted = steady("unalerted");
    const std::string refused = "Link refused: steering seat " + std::to_string(secondSeat) +
                                " -> gas engine " + std::to_string(engine) +
                                ": the gas engine is already driven by steering seat " +
                                std::to_string(seat) + "\n";
    ASSERT_NO_FATAL_FAILURE(drag(secondSeatAt, engineAt));
    EXPECT_TRUE(waitFor(
        host, [&] { return host.gameLog().find(refused) != std::string::npos; }, 60s))
        << refused << report(host);
    Picture alerted;
    EXPECT_TRUE(waitFor(
        host,
        [&] {
            alerted = Picture::capture(host.window);
            return alerted.shadowedTextPixels(alertBand.left, alertBand.top, alertBand.width,
                                              alertBand.height) >
                   unalerted.shadowedTextPixels(alertBand.left, alertBand.top, alertBand.width,
                                                alertBand.height) +
                       30;
        },
        60s))
        << "no alert at the top of the view\n"
        << report(host);
    keep("alerted", alerted);
    EXPECT_EQ(host.gameLog().find("Link made: steering seat " + std::to_string(secondSeat)),
              std::string::npos);

    ASSERT_NO_FATAL_FAILURE(endWithAltF4(host));
}

} // namespace
