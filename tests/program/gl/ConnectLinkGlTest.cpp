// The connect tool as a player uses it, with the program's own keys and mouse, in a world the
// test wrote (flat ground; one creation before the player: a block at the height of the eyes
// carrying a steering seat, a gas engine and a second steering seat in a row, and above the
// engine a shelf with a bearing facing down under it) and loaded from the load screen. The
// engine's marker covers on the screen no more than the disc within which the aim picks it; a
// drag from the first seat's marker to the engine's makes the link, which the host's game log
// names and the picture shows as the seat's green line; a drag from the second seat to the
// engine, which has its driver, is refused: the log names the reason and the heads-up display
// tells it. The bearing is picked where its disc is drawn: with the view turned until the disc's
// middle, as the picture shows it, stands on the cross, a drag from the engine there links them,
// one onto a point a little below it unlinks them, and one let go beside the disc is refused in
// the log and on the heads-up display.
#include "MenuHostedWorldGl.h"

#include "character/Character.h"
#include "character/CharacterSaveData.h"
#include "net/ReplicationTestSupport.h"
#include "objects/database/JointData.h"
#include "objects/model/Joint.h"
#include "persistence/DatabaseManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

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

// The shelf over the engine, on the same body: cells 12 to 15 along x, all 4 deep, two high from
// cell 10 up. The bearing hangs under it at cell (13, 1, 9), facing down, its arrow head away
// from the player (+y), nearly straight ahead of the player's eye; its disc's middle is that
// cell's middle.
const Vec3i shelfCell(12, 0, 10);
const Vec3i bearingCell(13, 1, 9);
const btVector3 discAt =
    blockAt + 0.25f * btVector3(bearingCell.x + 0.5f, bearingCell.y + 0.5f, bearingCell.z + 0.5f);

// The world's vertical field of view (the options' default).
constexpr float FieldOfViewDegrees = 45.0f;
// The radius about a marker within which the aim picks it.
constexpr float PickRadius = 0.125f;

// The steering seat's link colour (bright, with no red: the sunlit grass is not).
bool seatGreen(int r, int g, int b) {
    return r < 30 && g > 220 && b > 100 && b < 160 && g - b > 70;
}

// A free bearing's disc: its orange, or the lighter orange it turns when aimed at, lit from the
// eye (six to ten tenths of full).
bool discOrange(int r, int g, int b) {
    return r > 120 && g > r * 35 / 100 && g < r * 70 / 100 && b < r * 30 / 100;
}

// The view as the host's log last placed it: where a point shows on the screen and where a
// point of the screen lies at a depth.
struct View {
    btVector3 eyeAt;
    btVector3 ahead;
    btVector3 right;
    btVector3 up;
    float focal = 0.0f;

    float depthOf(const btVector3& point) const { return (point - eyeAt).dot(ahead); }
    float screenX(const btVector3& point) const {
        return 0.5f * float(viewWidth) + focal * (point - eyeAt).dot(right) / depthOf(point);
    }
    float screenY(const btVector3& point) const {
        return 0.5f * float(viewHeight) - focal * (point - eyeAt).dot(up) / depthOf(point);
    }
    btVector3 at(float x, float y, float depth) const {
        return eyeAt + depth * (ahead + right * ((x - 0.5f * float(viewWidth)) / focal) -
                                up * ((y - 0.5f * float(viewHeight)) / focal));
    }
};

// The middle of the pixels of the box that pass the test in `marked` (and changed from `bare`,
// when given):
// the column halfway between the leftmost and the rightmost, the mean row of the pixels in those
// two columns (a disc seen aslant is widest across its middle, and its arrow head, which points
// away from the eye, reaches neither side). False when fewer than `least` pixels pass.
bool middleOf(const Picture& marked, const Picture* bare, const LayoutRect& box,
              const std::function<bool(int, int, int)>& test, int least, float& x, float& y, int& found) {
    std::vector<std::pair<int, int>> pixels;
    for (int row = std::max(box.top, 0); row < std::min(box.top + box.height, marked.height); ++row) {
        for (int column = std::max(box.left, 0); column < std::min(box.left + box.width, marked.width);
             ++column) {
            const size_t at = (size_t(row) * size_t(marked.width) + size_t(column)) * 3;
            const auto value = [&](size_t i) { return int(static_cast<unsigned char>(marked.rgb[at + i])); };
            if (test(value(0), value(1), value(2)) &&
                (bare == nullptr || marked.changedPixels(*bare, column, row, 1, 1) > 0)) {
                pixels.emplace_back(column, row);
            }
        }
    }
    found = static_cast<int>(pixels.size());
    if (found < least) {
        return false;
    }
    int leftmost = marked.width;
    int rightmost = -1;
    for (const auto& [column, row] : pixels) {
        leftmost = std::min(leftmost, column);
        rightmost = std::max(rightmost, column);
    }
    double rows = 0.0;
    int sides = 0;
    for (const auto& [column, row] : pixels) {
        if (column == leftmost || column == rightmost) {
            rows += row + 0.5;
            ++sides;
        }
    }
    x = 0.5f * float(leftmost + rightmost + 1);
    y = float(rows / sides);
    return true;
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

    // The view the log has now.
    View loggedView() {
        const std::optional<LoggedPlayer> player = loggedPlayer(1);
        EXPECT_TRUE(player.has_value());
        View view;
        if (!player) {
            return view;
        }
        view.eyeAt = eye(player->yaw, player->pitch);
        view.ahead = direction(player->yaw, player->pitch);
        view.right = btVector3(std::cos(player->yaw), std::sin(player->yaw), 0.0f);
        view.up = view.right.cross(view.ahead);
        view.focal = 0.5f * static_cast<float>(viewHeight) /
                     std::tan(0.5f * FieldOfViewDegrees * static_cast<float>(M_PI) / 180.0f);
        return view;
    }

    int32_t seat = -1;
    int32_t engine = -1;
    int32_t secondSeat = -1;
    int32_t bearing = -1;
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
        const auto shelf = repltest::addBlock(registry, body, shelfCell, {4, 4, 2});
        ASSERT_TRUE(shelf);
        const std::shared_ptr<Joint> joint =
            registry.createRotationalJoint(JointData{repltest::bearingUuid, 0u});
        ASSERT_TRUE(joint);
        joint->setAttachmentA(bearingCell, Vec3i(0, 0, -1), Vec3i(0, 1, 0), shelf);
        shelf->addJoint(bearingCell, joint);
        joint->markChanged();
        bearing = joint->getId();
    }));

    ASSERT_NO_FATAL_FAILURE(writePlayerRecord(recordAimedAt(engineAt)));
}

TEST_F(ConnectLinkGl, AMarkerIsPickedWhereItShowsALinkIsDrawnAndLoggedAndARefusalIsTold) {
    ASSERT_NO_FATAL_FAILURE(writeTheRow());
    ASSERT_NO_FATAL_FAILURE(hostTheSavedWorld());
    ASSERT_TRUE(preparedWorldIn(1, 5)) << report(host);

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

    // The bearing facing down: the view a little left of it and below, so that the disc stands
    // clear of the cross; with the handbook in hand and then the connect tool, the disc is the
    // orange that came in the box about where its middle is.
    ASSERT_NO_FATAL_FAILURE(lookAt(discAt - btVector3(0.5f, 0.0f, 0.3f)));
    const View shelfView = loggedView();
    const float discDepth = shelfView.depthOf(discAt);
    const int discReach = static_cast<int>(3.0f * PickRadius * shelfView.focal / discDepth);
    const LayoutRect discBox{static_cast<int>(shelfView.screenX(discAt)) - discReach,
                             static_cast<int>(shelfView.screenY(discAt)) - discReach, 2 * discReach,
                             2 * discReach};
    ASSERT_GT(shelfView.screenX(discAt), viewWidth / 2 + 100) << "the disc stands clear of the cross";
    ASSERT_TRUE(selectSlot(0));
    const Picture shelfBare = steady("shelf bare");
    ASSERT_TRUE(selectSlot(9));
    float discX = 0.0f;
    float discY = 0.0f;
    int discPixels = 0;
    Picture shelfMarked;
    ASSERT_TRUE(waitFor(
        host,
        [&] {
            shelfMarked = Picture::capture(host.window);
            return middleOf(shelfMarked, &shelfBare, discBox, discOrange, 50, discX, discY, discPixels);
        },
        60s))
        << "no disc of the bearing (" << discPixels << " orange pixels)\n"
        << report(host);
    shelfMarked = steady("shelf marked");
    ASSERT_TRUE(middleOf(shelfMarked, &shelfBare, discBox, discOrange, 50, discX, discY, discPixels));

    // Aimed at as a player aims: the view turned until the disc's middle, as the picture shows
    // it, stands on the cross (the eye moves a little with the view, so a turn or two more
    // brings it there). Aimed at, the disc grows and lightens, as it does once picked.
    btVector3 aim = shelfView.at(discX, discY, discDepth);
    View aimedView = shelfView;
    bool centred = false;
    float missX = 0.0f;
    float missY = 0.0f;
    for (int turn = 0; turn < 6 && !centred; ++turn) {
        ASSERT_NO_FATAL_FAILURE(lookAt(aim));
        aimedView = loggedView();
        const Picture aimed = steady("disc aimed");
        const int reach = static_cast<int>(2.0f * PickRadius * aimedView.focal / discDepth);
        const LayoutRect box{viewWidth / 2 - reach, viewHeight / 2 - reach, 2 * reach,
                             std::min(2 * reach, armsTop() - (viewHeight / 2 - reach))};
        ASSERT_TRUE(middleOf(aimed, nullptr, box, discOrange, 50, discX, discY, discPixels))
            << "the disc left the middle of the view (" << discPixels << " orange pixels)\n"
            << report(host);
        missX = discX - 0.5f * float(viewWidth);
        missY = discY - 0.5f * float(viewHeight);
        centred = std::hypot(missX, missY) <= 1.5f;
        if (!centred) {
            aim = aimedView.at(discX, discY, aimedView.depthOf(aim));
        }
    }
    ASSERT_TRUE(centred) << "the disc's middle stays " << missX << ", " << missY << " pixels off the cross\n"
                         << report(host);

    // From the engine's marker onto the disc's middle as drawn: the host links them.
    const std::string engineName = "gas engine " + std::to_string(engine);
    const std::string bearingName = "bearing " + std::to_string(bearing);
    const std::string missed = "Link refused: " + engineName + " -> " + bearingName +
                               ": the drag ended beside the bearing's marker, not on it\n";
    const std::string linked = "Link made: " + engineName + " -> " + bearingName + "\n";
    ASSERT_NO_FATAL_FAILURE(drag(engineAt, aim));
    EXPECT_TRUE(waitFor(
        host, [&] { return host.gameLog().find(linked) != std::string::npos; }, 60s))
        << linked << "(the disc's middle aimed at " << aim.x() << ", " << aim.y() << ", " << aim.z() << ")\n"
        << report(host);

    // Onto a point 0.06 below the disc's middle, within the pick's radius of it (and beyond it
    // of a pick standing where the disc's face meets the shelf, 0.125 above): the engine lets
    // the bearing go.
    const btVector3 below = aim - 0.06f * aimedView.up;
    const std::string released = "Link removed: " + engineName + " -> " + bearingName + "\n";
    ASSERT_NO_FATAL_FAILURE(drag(engineAt, below));
    EXPECT_TRUE(waitFor(
        host, [&] { return host.gameLog().find(released) != std::string::npos; }, 60s))
        << released << (host.gameLog().find(missed) != std::string::npos ? "let go beside the disc\n" : "")
        << report(host);

    // Let go beside the disc, out of the pick's radius: nothing is sent, and the player is told.
    ASSERT_NO_FATAL_FAILURE(lookAt(discAt - btVector3(0.5f, 0.0f, 0.3f)));
    const Picture untold = steady("untold");
    const btVector3 beside = aim - 0.2f * aimedView.up;
    ASSERT_NO_FATAL_FAILURE(drag(engineAt, beside));
    EXPECT_TRUE(waitFor(
        host, [&] { return host.gameLog().find(missed) != std::string::npos; }, 60s))
        << missed << report(host);
    Picture told;
    EXPECT_TRUE(waitFor(
        host,
        [&] {
            told = Picture::capture(host.window);
            return told.shadowedTextPixels(alertBand.left, alertBand.top, alertBand.width, alertBand.height) >
                   untold.shadowedTextPixels(alertBand.left, alertBand.top, alertBand.width,
                                             alertBand.height) +
                       30;
        },
        60s))
        << "no alert at the top of the view\n"
        << report(host);
    keep("told", told);
    EXPECT_EQ(countOf(host.gameLog(), linked), 1) << "no link made beside the disc";

    ASSERT_NO_FATAL_FAILURE(endWithAltF4(host));
}

} // namespace
