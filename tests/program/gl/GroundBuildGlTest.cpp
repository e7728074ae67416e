// Building on generated ground through the program's own keys and mouse: the world is the one
// the main menu makes by default (a generated "Creative" world, its ground off the block grid),
// hosted by the program itself. Each step is seen in the picture and in the host's own world:
// the game log's "World objects" line while it runs, its save file once it has ended.
#include "MenuHostedWorldGl.h"

#include "character/Character.h"
#include "character/CharacterSaveData.h"
#include "net/ReplicationTestSupport.h"
#include "objects/database/JointData.h"
#include "objects/database/ShapeManager.h"
#include "objects/model/ChildShape.h"
#include "objects/model/GOMBase.h"
#include "objects/model/Joint.h"
#include "objects/model/RigidBody.h"
#include "objects/shapes/Shape.h"
#include "persistence/DatabaseManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
using namespace menugl;

namespace {

const ItemUuid woodUuid = makeItemUuid("a6c6ce30-dd47-4587-b475-085d55c6a3b4");
const ItemUuid wheelUuid = makeItemUuid("4a1b886b-913e-4aad-b5b6-6e41b0db23a6");

class GroundBuildGl : public menugl::MenuHostedWorldGl {
protected:
    // The alert line at the top of the view: its white letters with their dark shadow, which the
    // world there (sky, ground) has none of. `across` is how far they reach from the first
    // column strip that holds some to the last.
    struct AlertLine {
        int pixels = 0;
        int across = 0;
    };
    static AlertLine alertLine(const Picture& picture) {
        constexpr int strips = 32;
        const int strip = picture.width / strips;
        AlertLine line;
        int first = -1;
        int last = -1;
        for (int i = 0; i < strips; ++i) {
            const int n = picture.shadowedTextPixels(i * strip, 0, strip, picture.height / 4);
            line.pixels += n;
            if (n > 2) {
                first = first < 0 ? i : first;
                last = i;
            }
        }
        line.across = first < 0 ? 0 : (last - first + 1) * strip;
        return line;
    }
    // The z and x axes of the part built on the ground without Q: the first turn of its rotation
    // set, on a face looking up.
    static std::pair<Vec3i, Vec3i> unturnedAxes(const ItemUuid& item) {
        repltest::PartDatabase database;
        std::pair<Vec3i, Vec3i> axes;
        database.database.getItemRotation(item, 0, Vec3i(0, 0, 1), axes.first, axes.second);
        return axes;
    }
};

// The wooden block's preview shows green on the ground where the player spawned; held left
// button and a turn drag it out, and the host builds it that size; the alert line tells the
// player that a creation on the ground never moves; the preview then stands on the new block,
// green. A second block goes under the right button's drag box. The wheel's preview turns with Q
// and the host builds it turned; a second wheel goes when the right button is held on it.
TEST_F(GroundBuildGl, ADraggedBlockATurnedPartAndBothRemovalsOnGeneratedGround) {
    Picture empty;
    ASSERT_NO_FATAL_FAILURE(lookDownInANewWorld(empty));

    // Key 3, the wooden block: its preview shows green on the ground, not red.
    Picture preview;
    ASSERT_NO_FATAL_FAILURE(showTheBlockPreview(empty, preview));
    EXPECT_LT(above(preview, ghostRed), above(empty, ghostRed) + 50);

    // Held left button, the view turned to the right until the preview has grown, let go: the
    // host has a body with one block.
    EXPECT_TRUE(keys(host, "mousedown 1"));
    Picture dragged = preview;
    for (int step = 0; step < 6 && above(dragged, ghostGreen) < above(preview, ghostGreen) * 3 / 2; ++step) {
        ASSERT_TRUE(turnView(40, 0)) << report(host);
        steadyView(dragged);
    }
    EXPECT_TRUE(keys(host, "mouseup 1"));
    ASSERT_GT(above(dragged, ghostGreen), above(preview, ghostGreen) * 3 / 2);
    // The first creation on the ground: the alert line at the top of the view tells the player
    // that it never moves, in words that reach across more than half the view (the language
    // tag's own name would take a third of it).
    Picture told;
    AlertLine alert;
    const AlertLine unalerted = alertLine(dragged);
    const bool alerted = waitFor(
        host,
        [&] {
            alert = alertLine(told = Picture::capture(host.window));
            return alert.pixels > unalerted.pixels + 30;
        },
        120s);
    EXPECT_TRUE(alerted) << alert.pixels << " shadowed white pixels, " << unalerted.pixels << " before";
    EXPECT_GT(alert.across, told.width / 2) << alert.across << " pixels across";
    ASSERT_TRUE(worldHolds(1, 1)) << worldText() << "\n" << report(host);
    // The block shows. (Where the ground rises along the drag, the block's far end lies under it:
    // the preview aimed at that ground stands in the block's cells and shows red.)
    Picture built;
    ASSERT_TRUE(waitFor(
        host,
        [&] {
            steadyView(built);
            return changed(dragged, built) > 200;
        },
        180s))
        << changed(dragged, built) << " pixels changed";

    // Turned left to fresh ground, a click: a second block, one cell, and the preview moves onto
    // it, green, rather than standing red in its place. The right button pressed on it shows the
    // orange remove box; let go, its cell goes on the host.
    ASSERT_TRUE(turnView(-350, 0)) << report(host);
    Picture before;
    ASSERT_TRUE(steadyView(before));
    pressAcrossFrames(host, "mousedown 1", "mouseup 1");
    ASSERT_TRUE(worldHolds(-1, 2)) << worldText() << "\n" << report(host);
    Picture second;
    const bool onTheBlock = waitFor(
        host,
        [&] {
            steadyView(second);
            return changed(before, second) > 100 && fittingPreviewOver(empty, second);
        },
        180s);
    if (!onTheBlock) {
        keep("before", before);
        keep("second", second);
    }
    ASSERT_TRUE(onTheBlock) << changed(before, second) << " pixels changed, " << above(second, ghostGreen)
                            << " green, " << above(second, ghostRed) << " red";
    const auto orange = [](int r, int g, int b) { return r > 200 && g > 60 && g < r - 60 && b < 80; };
    EXPECT_TRUE(keys(host, "mousedown 3"));
    Picture box;
    const bool boxShown = waitFor(
        host,
        [&] { return above(box = Picture::capture(host.window), orange) > above(second, orange) + 100; },
        120s);
    EXPECT_TRUE(keys(host, "mouseup 3"));
    EXPECT_TRUE(boxShown) << above(box, orange) << " orange pixels, " << above(second, orange) << " before";
    ASSERT_TRUE(worldHolds(-1, 1)) << worldText() << "\n" << report(host);
    Picture removed;
    ASSERT_TRUE(waitFor(
        host,
        [&] {
            steadyView(removed);
            return changed(second, removed) > 100;
        },
        120s));

    // Key 6, the wheel, on fresh ground to the left: Q turns its preview; built, the host has it.
    ASSERT_TRUE(turnView(-350, 0)) << report(host);
    Picture plain;
    ASSERT_TRUE(steadyView(plain));
    EXPECT_TRUE(keys(host, "key 6"));
    Picture wheel;
    ASSERT_TRUE(waitFor(
        host,
        [&] {
            steadyView(wheel);
            return above(wheel, ghostGreen) > above(plain, ghostGreen) + 150;
        },
        180s));
    // A turn about the upright axis leaves the round wheel's picture as it was: Q is pressed
    // again until the preview shows the wheel turned.
    Picture turned = wheel;
    // Each press is seen in the picture drawn after it: whole frames since the press, then the
    // view that holds still.
    for (int press = 0; press < 8 && changed(wheel, turned) <= 150; ++press) {
        EXPECT_TRUE(keys(host, "key q"));
        ASSERT_TRUE(framesDrawn(host)) << report(host);
        ASSERT_TRUE(steadyView(turned)) << report(host);
    }
    ASSERT_GT(changed(wheel, turned), 150);
    pressAcrossFrames(host, "mousedown 1", "mouseup 1");
    ASSERT_TRUE(worldHolds(-1, 2)) << worldText() << "\n" << report(host);

    // A second wheel further left, once its preview shows green clear of the first; the right
    // button held on it until the host has removed it. The view turns away first: aimed at the
    // first wheel, the preview stands green on it, and a wheel built there would leave the first
    // under the cross, where the held button goes on to remove it too.
    Picture clear;
    for (int step = 0; step < 4; ++step) {
        ASSERT_TRUE(turnView(-350, 0)) << report(host);
        // The preview follows the aim once whole frames have been drawn since the turn.
        ASSERT_TRUE(framesDrawn(host)) << report(host);
        ASSERT_TRUE(steadyView(clear)) << report(host);
        if (fittingPreviewOver(empty, clear)) {
            break;
        }
    }
    pressAcrossFrames(host, "mousedown 1", "mouseup 1");
    ASSERT_TRUE(worldHolds(-1, 3)) << worldText() << "\n" << report(host);
    Picture held;
    ASSERT_TRUE(steadyView(held));
    EXPECT_TRUE(keys(host, "mousedown 3"));
    const bool heldAway = worldHolds(-1, 2);
    EXPECT_TRUE(keys(host, "mouseup 3"));
    ASSERT_TRUE(heldAway) << worldText() << "\n" << report(host);
    Picture gone;
    EXPECT_TRUE(waitFor(
        host,
        [&] {
            steadyView(gone);
            return changed(held, gone) > 150;
        },
        120s))
        << changed(held, gone) << " pixels changed";

    // The save, once the program has ended: the dragged block, longer than a cell along x, and
    // the wheel, turned from the way it comes.
    ASSERT_NO_FATAL_FAILURE(endWithAltF4(host));
    const std::vector<SavedPart> parts = savedParts();
    ASSERT_EQ(parts.size(), 2u);
    const auto block =
        std::find_if(parts.begin(), parts.end(), [](const SavedPart& part) { return part.item == woodUuid; });
    const auto part = std::find_if(parts.begin(), parts.end(),
                                   [](const SavedPart& part) { return part.item == wheelUuid; });
    ASSERT_TRUE(block != parts.end() && part != parts.end());
    EXPECT_GE(block->size.x, 2) << block->size.x << " " << block->size.y << " " << block->size.z;
    EXPECT_EQ(block->size.z, 1);
    const auto [unturnedZ, unturnedX] = unturnedAxes(wheelUuid);
    EXPECT_FALSE(part->zAxis == unturnedZ && part->xAxis == unturnedX)
        << "z (" << part->zAxis.x << ", " << part->zAxis.y << ", " << part->zAxis.z << "), x ("
        << part->xAxis.x << ", " << part->xAxis.y << ", " << part->xAxis.z << ")";
    if (HasFailure()) {
        const std::pair<const char*, const Picture*> kept[] = {
            {"empty", &empty}, {"preview", &preview}, {"dragged", &dragged}, {"told", &told},
            {"built", &built}, {"second", &second},   {"box", &box},         {"removed", &removed},
            {"wheel", &wheel}, {"turned", &turned},   {"held", &held},       {"gone", &gone}};
        for (const auto& [name, picture] : kept) {
            keep(name, *picture);
        }
    }
}

// Key 9, the lift: its preview shows where the player looks at the ground, and a click places it
// on the host. The wooden block aimed at the platform's top shows green there and is built on
// it; Up held raises the platform, and the block with it.
TEST_F(GroundBuildGl, TheLiftPlacedOnGeneratedGroundCarriesABlockBuiltOnItsPlatformUp) {
    // The lift placed on the host, and the block's preview green on the platform's top; a click
    // builds the block there.
    LiftAimed seen;
    ASSERT_NO_FATAL_FAILURE(aimABlockAtANewLift(seen));
    const Picture& empty = seen.empty;
    const Picture& ghost = seen.ghost;
    const Picture& lift = seen.lift;
    const Picture& onTop = seen.onTop;
    pressAcrossFrames(host, "mousedown 1", "mouseup 1");
    ASSERT_TRUE(worldHolds(1, 1, 1)) << worldText() << "\n" << report(host);
    Picture built;
    ASSERT_TRUE(steadyView(built));
    EXPECT_GT(changed(onTop, built), 100);
    // Built on the lift, the creation can drive once the lift is taken away: no alert.
    EXPECT_LE(alertLine(built).pixels, alertLine(lift).pixels + 30)
        << alertLine(built).pixels << " shadowed white pixels, " << alertLine(lift).pixels << " before";

    // Up held until the host's block stands a unit higher on the raised platform.
    const float low = loggedWorld(1)->z;
    EXPECT_TRUE(keys(host, "keydown Up"));
    const bool raised = waitFor(
        host,
        [&] {
            const std::optional<LoggedWorld> now = loggedWorld(1);
            return now && now->z > low + 0.9f;
        },
        180s);
    EXPECT_TRUE(keys(host, "keyup Up"));
    ASSERT_TRUE(raised) << "from " << low << ": " << report(host);
    Picture up;
    ASSERT_TRUE(steadyView(up));
    EXPECT_GT(changed(built, up), 400);
    if (HasFailure()) {
        const std::pair<const char*, const Picture*> kept[] = {{"empty", &empty}, {"ghost", &ghost},
                                                               {"lift", &lift},   {"on-top", &onTop},
                                                               {"built", &built}, {"up", &up}};
        for (const auto& [name, picture] : kept) {
            keep(name, *picture);
        }
    }
}

// A floor built on flat ground and a second one a unit above it, each with a bearing on its side
// facing the player: with the small wheel in hand (key 6) aimed at the bearing's free end, the
// preview on the floor on the ground shows red, as the wheel, five cells across, would stand half
// inside the ground and could not turn; on the raised floor it shows green.
TEST_F(GroundBuildGl, AWheelAimedAtABearingOfAFloorOnTheGroundShowsRed) {
    standing = btVector3(16.0f, 16.0f, 0.7f);
    // The bearings' middles: in front of the floors' -y faces (toward the player), each on a
    // floor's third cell along x; the floors are 8 x 2 x 1 cells.
    struct Floor {
        btVector3 corner;
        btVector3 bearing;
    };
    const Floor grounded{{14.5f, 18.0f, 0.0f}, {15.125f, 17.875f, 0.125f}};
    const Floor raised{{16.5f, 18.0f, 1.0f}, {17.125f, 17.875f, 1.125f}};
    ASSERT_NO_FATAL_FAILURE(writeFlatWorld([&](GOMBase& registry) {
        for (const Floor* floor : {&grounded, &raised}) {
            const auto body = registry.createStaticBody(
                repltest::at(floor->corner.x(), floor->corner.y(), floor->corner.z()));
            const auto block = repltest::addBlock(registry, body, {0, 0, 0}, {8, 2, 1});
            ASSERT_TRUE(block);
            const auto bearing =
                registry.createRotationalJoint(JointData{repltest::bearingUuid, 0xFF808080u});
            ASSERT_TRUE(bearing);
            bearing->setAttachmentA({2, -1, 0}, {0, -1, 0}, {1, 0, 0}, block);
            block->addJoint({2, -1, 0}, bearing);
            bearing->markChanged();
        }
    }));
    CharacterSaveData record;
    record.owner = std::stoull(hostSteamId);
    record.position = Vec3f(standing.x(), standing.y(), standing.z() + 0.5f);
    viewAnglesTo(grounded.bearing, record.yaw, record.pitch);
    std::copy(Character::defaultQuickbar().begin(), Character::defaultQuickbar().end(),
              record.quickbar.begin());
    ASSERT_NO_FATAL_FAILURE(writePlayerRecord(record));
    ASSERT_NO_FATAL_FAILURE(hostTheSavedWorld());
    ASSERT_TRUE(preparedWorldIn(2, 2)) << report(host);
    ASSERT_NO_FATAL_FAILURE(lookAt(grounded.bearing));
    Picture bare;
    ASSERT_TRUE(steadyView(bare));

    // Key 6, the small wheel, aimed at the grounded floor's bearing: red.
    EXPECT_TRUE(keys(host, "key 6"));
    Picture inTheGround;
    const bool red = waitFor(
        host,
        [&] {
            steadyView(inTheGround);
            return above(inTheGround, ghostRed) > above(bare, ghostRed) + 150;
        },
        180s);
    EXPECT_TRUE(red) << above(inTheGround, ghostRed) << " red, " << above(inTheGround, ghostGreen)
                     << " green, " << above(bare, ghostRed) << " red before\n"
                     << report(host);
    EXPECT_LT(above(inTheGround, ghostGreen), above(bare, ghostGreen) + 50);

    // The raised floor's bearing: green.
    ASSERT_NO_FATAL_FAILURE(lookAt(raised.bearing));
    Picture clear;
    const bool green = previewShownOver(bare, clear);
    EXPECT_TRUE(green) << above(clear, ghostGreen) << " green, " << above(clear, ghostRed) << " red\n"
                       << report(host);
    if (HasFailure()) {
        keep("bare", bare);
        keep("in-the-ground", inTheGround);
        keep("clear", clear);
    }
    ASSERT_NO_FATAL_FAILURE(endWithAltF4(host));
}

} // namespace
