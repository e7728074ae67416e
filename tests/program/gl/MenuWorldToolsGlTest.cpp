// The tools as a player uses them in the world the menu makes by default. A generated "Creative"
// world is made through the menu; once the host has stood in it, Exit saves it and a table is
// put before where the player stands: a static slab with a gas engine, a bearing and a steering
// seat on it, and two loose blocks. Loaded again from the load screen, the player, with the
// program's own keys and mouse, links the engine to the bearing and the seat to the engine with
// the connect tool (0), carries one loose block onto the slab with the weld tool (on slot 4) and
// strikes the other with the sledgehammer (2), then, with the paint tool (on slot 5), paints a
// box of the slab's cells (left button dragged) and erases it again (right button dragged). The
// picture shows the links drawn, the block welded where the slab was bare, the struck block gone
// from its place, the painted cells paler and then the wood's own again; the game log shows the
// weld, the strike, the slab cut into pieces by the paint and joined again by the erasing; the
// world file, saved by the next Exit, holds the links, the welded block, the moved one and the
// slab's blocks all in the wood's own colour.
#include "MenuHostedWorldGl.h"

#include "character/CharacterSaveData.h"
#include "net/ReplicationTestSupport.h"
#include "objects/database/ToolItemUuids.h"
#include "objects/model/ChildShape.h"
#include "objects/model/Joint.h"
#include "objects/model/RigidBody.h"
#include "parts/ControllerBase.h"
#include "persistence/DatabaseManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

using namespace std::chrono_literals;
using namespace menugl;

namespace {

const ItemUuid gasEngineUuid = makeItemUuid("d5e36413-b3c1-4636-8447-3410c352ec7b");
const ItemUuid steeringSeatUuid = makeItemUuid("cf3fdcfc-a7e5-4497-b000-ffda67dd8db7");

std::string text(const btVector3& v) {
    std::ostringstream out;
    out << "(" << v.x() << ", " << v.y() << ", " << v.z() << ")";
    return out.str();
}

// The last world summary of the log: bodies, parts, joints and the bodies' centre.
struct Summary {
    int bodies = -1;
    int parts = -1;
    int joints = -1;
    btVector3 centre{0.0f, 0.0f, 0.0f};
};

std::optional<Summary> lastSummary(const std::string& log, size_t from) {
    static const std::regex line(R"(World objects: (\d+) bodies, (\d+) parts, (\d+) joints, [^\n]*bodies' )"
                                 R"(centre \(([-0-9.]+), ([-0-9.]+), ([-0-9.]+)\))");
    std::optional<Summary> last;
    if (from >= log.size()) {
        return last;
    }
    for (std::sregex_iterator it(log.begin() + static_cast<std::ptrdiff_t>(from), log.end(), line), end;
         it != end; ++it) {
        last = Summary{std::stoi((*it)[1]), std::stoi((*it)[2]), std::stoi((*it)[3]),
                       btVector3(std::stof((*it)[4]), std::stof((*it)[5]), std::stof((*it)[6]))};
    }
    return last;
}

// The link colours of the connect tool: an engine's blue, a steering seat's green.
bool engineBlue(int r, int g, int b) {
    return r < 70 && g > 70 && g < 190 && b > 200;
}
// (Bright, with no red: the sunlit grass that sways between two pictures is not.)
bool seatGreen(int r, int g, int b) {
    return r < 30 && g > 220 && b > 100 && b < 160 && g - b > 70;
}

// How many pixels above the hands pass the test in `after` and not in `before`.
int newPixels(const Picture& before, const Picture& after, bool (*test)(int, int, int)) {
    if (before.width != after.width || before.height != after.height) {
        return 0;
    }
    int count = 0;
    for (int y = 0; y < after.height * 5 / 8; ++y) {
        for (int x = 0; x < after.width; ++x) {
            const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(after.width) + x) * 3;
            const auto passes = [&](const Picture& picture) {
                return test(static_cast<unsigned char>(picture.rgb[at]),
                            static_cast<unsigned char>(picture.rgb[at + 1]),
                            static_cast<unsigned char>(picture.rgb[at + 2]));
            };
            count += passes(after) && !passes(before) ? 1 : 0;
        }
    }
    return count;
}

// How many more pixels around the cross, above the hands and left of the sledgehammer's head
// (which sways), are clearly paler in `after` than in `before` than are clearly darker, white
// ones left out: the paint tints the wood's image paler, while a view that came to rest a
// little apart makes as many pixels darker as paler (the tool's marker and the paint's smoke
// are white).
int palerInTheMiddle(const Picture& before, const Picture& after) {
    if (before.width != after.width || before.height != after.height || after.width != viewWidth) {
        return 0;
    }
    int count = 0;
    for (int y = viewHeight / 4; y < viewHeight * 5 / 8; ++y) {
        for (int x = viewWidth / 2 - 80; x < viewWidth / 2 + 80; ++x) {
            const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(after.width) + x) * 3;
            int rise = 0;
            for (size_t c = 0; c < 3; ++c) {
                rise += static_cast<unsigned char>(after.rgb[at + c]) -
                        static_cast<unsigned char>(before.rgb[at + c]);
            }
            count += rise > 40 && rise < 150 ? 1 : (rise < -40 ? -1 : 0);
        }
    }
    return count;
}

// How many pixels around the cross, above the hands, differ clearly between two pictures.
int middleChanges(const Picture& before, const Picture& after) {
    return before.changedPixels(after, viewWidth / 2 - 80, viewHeight / 4, 160,
                                viewHeight * 5 / 8 - viewHeight / 4);
}

// What the test put into the world, with the points the player aims at (world coordinates).
struct Table {
    int32_t slab = -1;
    int32_t hammered = -1;
    int32_t carried = -1;
    int32_t engine = -1;
    int32_t seat = -1;
    int32_t bearing = -1;
    btVector3 engineMarker;
    btVector3 seatMarker;
    btVector3 bearingMarker;
    btVector3 hammeredFace;
    btVector3 hammeredAt;
    btVector3 carriedTop;
    btVector3 weldSpot;
    // The corners of the box of slab cells the paint tool paints and erases, and its middle.
    btVector3 paintFrom;
    btVector3 paintTo;
    btVector3 paintMiddle;
    uint32_t slabColour = 0;
    int bodies = 0;
};

class MenuWorldToolsGl : public MenuHostedWorldGl {
protected:
    // The table before the saved player, written into the world's file with the part database's
    // parts and interactive parts, as the host's building makes them; the player's record gets
    // the weld tool on slot 4 and the paint tool on slot 5.
    void setTheTable(const CharacterSaveData& player);
    // The window's picture once two in a row agree above the hands, kept under that name.
    Picture steady(const std::string& name) {
        const Picture picture = steadyIn(LayoutRect{0, 0, viewWidth, viewHeight * 5 / 8}, 50);
        keep(name, picture);
        return picture;
    }
    std::optional<Summary> summary() const { return lastSummary(host.gameLog(), joinAt(host.gameLog(), 2)); }
    // Until the log from `from` on has a line "Link made: <fromName> <id> -> <toName> <id>".
    bool linkMade(size_t from, const std::string& fromName, const std::string& toName) {
        return waitFor(
            host,
            [&] {
                const std::string log = host.gameLog();
                const std::string line = "Link made: " + fromName + " ";
                for (size_t at = log.find(line, from); at != std::string::npos; at = log.find(line, at + 1)) {
                    if (log.substr(at, log.find('\n', at) - at).find(" -> " + toName + " ") !=
                        std::string::npos) {
                        return true;
                    }
                }
                return false;
            },
            120s);
    }

    Table table;
};

void MenuWorldToolsGl::setTheTable(const CharacterSaveData& player) {
    standing = btVector3(player.position.x, player.position.y, player.position.z);
    const float yaw = player.yaw;
    const btVector3 forward(-std::sin(yaw), std::cos(yaw), 0.0f);
    const btVector3 right(std::cos(yaw), std::sin(yaw), 0.0f);
    const btQuaternion facing(btVector3(0.0f, 0.0f, 1.0f), yaw);
    // The slab's top a fifth of a unit below the character's middle, its near edge 0.75 ahead;
    // 28 cells wide (3.5 units to each side), 16 deep, one thick.
    const btVector3 origin = standing + 0.75f * forward - 3.5f * right + btVector3(0.0f, 0.0f, -0.45f);
    const btTransform pose(facing, origin);
    const auto cellPoint = [&](float x, float y, float z) {
        return pose * btVector3(x * 0.25f, y * 0.25f, z * 0.25f);
    };

    repltest::PartDatabase parts;
    repltest::Host world;
    GOMBase& registry = world.registry();
    DatabaseManager save;
    ASSERT_TRUE(openWorld(save));
    const auto slab = registry.createStaticBody(pose);
    const auto slabPart = repltest::addBlock(registry, slab, {0, 0, 0}, {28, 16, 1});
    ASSERT_TRUE(slabPart);
    // On the slab's near row, within a sledgehammer's reach, the hammered block left of the
    // middle and the carried block right of it, with room for it further right; on a row two
    // units further, the engine, the bearing and the seat.
    const auto hammered = registry.createDynamicBody(btTransform(facing, cellPoint(6, 0, 1)));
    ASSERT_TRUE(repltest::addBlock(registry, hammered, {0, 0, 0}, {2, 2, 2}));
    const auto carried = registry.createDynamicBody(btTransform(facing, cellPoint(18, 0, 1)));
    ASSERT_TRUE(repltest::addBlock(registry, carried, {0, 0, 0}, {2, 2, 2}));
    constexpr int farRow = 8;
    int x = 2;
    const auto engine = repltest::addGamePart(registry, slab, gasEngineUuid, {x, farRow, 1});
    ASSERT_TRUE(engine && engine->getShape());
    x += engine->getShape()->getShape()->getBox().extents().x + 2;
    const auto bearing = registry.createRotationalJoint(JointData{repltest::bearingUuid, 0xff7f7f7fu});
    ASSERT_TRUE(bearing);
    bearing->setAttachmentA({x, farRow + 1, 1}, repltest::PosZ, repltest::PosX, slabPart);
    slabPart->addJoint({x, farRow + 1, 1}, bearing);
    bearing->markChanged();
    x += 3;
    const auto seat = repltest::addGamePart(registry, slab, steeringSeatUuid, {x, farRow, 1});
    ASSERT_TRUE(seat && seat->getShape());
    ASSERT_LE(x + seat->getShape()->getShape()->getBox().extents().x, 28)
        << "the parts do not fit on the slab";
    registry.synchronizedUpdate(0.0f);

    table.slab = slab->getId();
    table.carried = carried->getId();
    table.hammered = hammered->getId();
    table.engine = engine->getId();
    table.seat = seat->getId();
    table.bearing = bearing->getId();
    table.engineMarker = pose * engine->getShape()->getLocalTransform().getOrigin();
    table.seatMarker = pose * seat->getShape()->getLocalTransform().getOrigin();
    const btTransform frame = bearing->getFrameA();
    table.bearingMarker = pose * frame.getOrigin();
    // The middle of the hammered block's near face, where its body stands, the middle of the
    // carried block's top, and the slab's top right of the carried block, clear of it.
    table.hammeredFace = cellPoint(7.0f, 0.0f, 2.0f);
    table.hammeredAt = cellPoint(6.0f, 0.0f, 1.0f);
    table.carriedTop = cellPoint(19.0f, 1.0f, 3.0f);
    table.weldSpot = cellPoint(24.0f, 2.0f, 1.0f);
    // Eight by four cells of the slab's top in the sun before the player, right of the middle,
    // where the carried block stood, clear of the welded block and of where the struck one
    // flies (the far row's parts shade the cells behind).
    table.paintFrom = cellPoint(13.5f, 1.5f, 1.0f);
    table.paintTo = cellPoint(20.5f, 4.5f, 1.0f);
    table.paintMiddle = cellPoint(17.0f, 3.0f, 1.0f);
    table.slabColour = slabPart->getShape()->getColour();
    for (const auto& [id, body] : registry.getBodies()) {
        table.bodies += body ? 1 : 0;
    }

    saveAndTakeApart(save, world);

    // The player's record with the weld tool in place of the metal block.
    CharacterSaveData record = player;
    record.quickbar[3] = weldToolUuid;
    record.quickbar[4] = paintToolUuid;
    writePlayerRecord(record);
}

TEST_F(MenuWorldToolsGl, ConnectWeldSledgehammerAndPaintWorkInTheWorldTheMenuMakes) {
    ASSERT_NO_FATAL_FAILURE(createWorld());
    ASSERT_TRUE(waitFor(
        host, [&] { return playStateUp(1) && loggedPlayer(1).has_value(); }, 120s))
        << report(host);
    // The host stands still: the log has had no new line of its place for two seconds.
    ASSERT_TRUE(stillFor(2s)) << report(host);
    ASSERT_NO_FATAL_FAILURE(exitToTheMenu(1));
    const std::optional<CharacterSaveData> player = hostsPlayerRecord();
    ASSERT_TRUE(player.has_value()) << savePath();
    ASSERT_NO_FATAL_FAILURE(setTheTable(*player));
    lookingJoins = 2;

    ASSERT_NO_FATAL_FAILURE(loadTheWorldAgain(2));
    ASSERT_TRUE(waitFor(
        host,
        [&] {
            const std::optional<Summary> now = summary();
            return playStateUp(2) && loggedPlayer(2).has_value() && now && now->bodies == table.bodies &&
                   now->joints == 1;
        },
        120s))
        << table.bodies << " bodies\n"
        << report(host);
    keep("loaded");

    // The connect tool: from the engine's marker to the bearing's, from the seat's to the
    // engine's, the left button held while the view turns.
    // The view turns only once the log shows whole frames drawn since the press: a frame that
    // took the press and the turn together would start the link where the turn had led. Each
    // link is seen made in the log before the next.
    ASSERT_TRUE(selectSlot(9));
    ASSERT_NO_FATAL_FAILURE(lookAt(table.bearingMarker));
    const Picture unlinked = steady("unlinked");
    ASSERT_NO_FATAL_FAILURE(lookAt(table.engineMarker));
    keep("engine-aimed");
    size_t linksFrom = host.gameLog().size();
    keys(host, "mousedown 1");
    ASSERT_TRUE(framesDrawn(host)) << report(host);
    ASSERT_NO_FATAL_FAILURE(lookAt(table.bearingMarker));
    keep("bearing-aimed");
    keys(host, "mouseup 1");
    EXPECT_TRUE(linkMade(linksFrom, "gas engine", "bearing")) << report(host);
    ASSERT_NO_FATAL_FAILURE(lookAt(table.seatMarker));
    linksFrom = host.gameLog().size();
    keys(host, "mousedown 1");
    ASSERT_TRUE(framesDrawn(host)) << report(host);
    ASSERT_NO_FATAL_FAILURE(lookAt(table.engineMarker));
    keys(host, "mouseup 1");
    EXPECT_TRUE(linkMade(linksFrom, "steering seat", "gas engine")) << report(host);
    // The links are drawn in the colours of the parts that drive them: the engine's blue to
    // the bearing, which turns blue too, and the seat's green to the engine.
    ASSERT_NO_FATAL_FAILURE(lookAt(table.bearingMarker));
    const Picture linked = steady("linked");
    // (About 150 and 250 pixels when linked, 0 and 3 when not.)
    EXPECT_GT(newPixels(unlinked, linked, engineBlue), 60) << "the engine's link";
    EXPECT_GT(newPixels(unlinked, linked, seatGreen), 100) << "the seat's link";

    // The weld tool carries the loose block onto the slab: one body fewer, and the block
    // stands where the slab was bare.
    ASSERT_TRUE(selectSlot(3));
    ASSERT_NO_FATAL_FAILURE(lookAt(table.weldSpot));
    const Picture bare = steady("bare");
    ASSERT_NO_FATAL_FAILURE(lookAt(table.carriedTop));
    keep("carry-aimed");
    keys(host, "mousedown 1");
    ASSERT_NO_FATAL_FAILURE(lookAt(table.weldSpot));
    keep("carried");
    keys(host, "mouseup 1");
    EXPECT_TRUE(waitFor(
        host,
        [&] {
            const std::optional<Summary> now = summary();
            return now && now->bodies == table.bodies - 1;
        },
        180s))
        << report(host);
    ASSERT_NO_FATAL_FAILURE(lookAt(table.weldSpot));
    const Picture welded = steady("welded");
    EXPECT_GT(middleChanges(bare, welded), 1500) << "the welded block";

    // The sledgehammer strikes the other loose block: it moves, and the bodies' centre with it.
    const std::optional<Summary> beforeStrike = summary();
    ASSERT_TRUE(beforeStrike.has_value());
    ASSERT_TRUE(selectSlot(1));
    ASSERT_NO_FATAL_FAILURE(lookAt(table.hammeredFace));
    const Picture aimed = steady("hammer-aimed");
    pressAcrossFrames(host, "mousedown 1", "mouseup 1");
    EXPECT_TRUE(waitFor(
        host,
        [&] {
            const std::optional<Summary> now = summary();
            return now && (now->centre - beforeStrike->centre).length() > 0.15f;
        },
        180s))
        << report(host);
    const Picture struck = steady("struck");
    EXPECT_GT(middleChanges(aimed, struck), 1500) << "the struck block left its place";

    // The paint tool paints a box of the slab's cells: the host cuts the slab into pieces, and
    // with the sledgehammer in hand again (no marker) the cells show paler than before.
    ASSERT_NO_FATAL_FAILURE(lookAt(table.paintMiddle));
    const Picture unpainted = steady("unpainted");
    const std::optional<Summary> beforePaint = summary();
    ASSERT_TRUE(beforePaint.has_value());
    // Takes the paint tool and waits for its marker on the aimed cell, then drags a box of
    // cells from corner to corner with `button` (1 paints, 3 erases).
    const auto paintDrag = [&](const std::string& button, const Picture& held, const std::string& name) {
        ASSERT_NO_FATAL_FAILURE(lookAt(table.paintFrom));
        ASSERT_TRUE(selectSlot(4));
        EXPECT_TRUE(waitFor(
            host,
            [&] {
                return held.changedPixels(Picture::capture(host.window), viewWidth / 2 - 40,
                                          viewHeight / 2 - 40, 80, 80) > 30;
            },
            180s))
            << name << ": no marker of the paint tool\n"
            << report(host);
        keep(name + "-aimed");
        keys(host, "mousedown " + button);
        // The drag starts from the cell aimed at in the frame that takes the press, and shows
        // its box there: the view turns only once it shows. (On a loaded machine one frame may
        // take the press and the turn after it together, and the box would start elsewhere.)
        Picture pressed;
        const auto boxShown = [&](const Picture& picture) {
            return picture.countIn(viewWidth / 2 - 40, viewHeight / 2 - 40, 80, 80,
                                   [](int r, int g, int b) { return b > r + 60 && b > g + 10; });
        };
        EXPECT_TRUE(waitFor(
            host, [&] { return boxShown(pressed = Picture::capture(host.window)) > 200; }, 180s))
            << name << ": no box of the pressed cell (" << boxShown(pressed) << " pixels)\n"
            << report(host);
        keep(name + "-pressed", pressed);
        ASSERT_NO_FATAL_FAILURE(lookAt(table.paintTo));
        keep(name + "-dragged");
        keys(host, "mouseup " + button);
    };
    ASSERT_NO_FATAL_FAILURE(lookAt(table.paintFrom));
    const Picture beforePainting = steady("paint-start");
    ASSERT_NO_FATAL_FAILURE(paintDrag("1", beforePainting, "paint"));
    EXPECT_TRUE(waitFor(
        host,
        [&] {
            const std::optional<Summary> now = summary();
            return now && now->parts > beforePaint->parts;
        },
        180s))
        << "the slab was never cut by the paint\n"
        << report(host);
    ASSERT_TRUE(selectSlot(1));
    ASSERT_NO_FATAL_FAILURE(lookAt(table.paintMiddle));
    Picture painted;
    EXPECT_TRUE(waitFor(
        host, [&] { return palerInTheMiddle(unpainted, painted = steady("painted")) > 500; }, 180s))
        << palerInTheMiddle(unpainted, painted) << " pixels turned paler\n"
        << report(host);

    // The right button dragged over the same cells erases them: back in the wood's own colour
    // the host joins the pieces into the slab again, and they show the wood's own colour.
    ASSERT_NO_FATAL_FAILURE(lookAt(table.paintFrom));
    const Picture beforeErasing = steady("erase-start");
    ASSERT_NO_FATAL_FAILURE(paintDrag("3", beforeErasing, "erase"));
    EXPECT_TRUE(waitFor(
        host,
        [&] {
            const std::optional<Summary> now = summary();
            return now && now->parts == beforePaint->parts;
        },
        180s))
        << "the slab's pieces were never joined again\n"
        << report(host);
    ASSERT_TRUE(selectSlot(1));
    ASSERT_NO_FATAL_FAILURE(lookAt(table.paintMiddle));
    Picture erased;
    EXPECT_TRUE(waitFor(
        host,
        [&] {
            erased = steady("erased");
            // (The view comes to rest a little apart each time.)
            return palerInTheMiddle(unpainted, erased) * 3 < palerInTheMiddle(unpainted, painted) &&
                   palerInTheMiddle(erased, painted) > 500;
        },
        180s))
        << palerInTheMiddle(unpainted, erased) << " pixels still paler than before the paint\n"
        << report(host);

    // Exit saves the world: its file holds the links, the weld and the moved block.
    ASSERT_NO_FATAL_FAILURE(exitToTheMenu(2));
    {
        repltest::PartDatabase parts;
        repltest::Host world;
        GOMBase& registry = world.registry();
        DatabaseManager save;
        ASSERT_TRUE(openWorld(save));
        registry.synchronizedUpdate(0.0f);
        const auto engine = std::dynamic_pointer_cast<ControllerBase>(registry.getController(table.engine));
        const auto seat = std::dynamic_pointer_cast<ControllerBase>(registry.getController(table.seat));
        const auto bearing = registry.findJoint(table.bearing);
        ASSERT_TRUE(engine && seat && bearing) << repltest::describe(registry);
        EXPECT_TRUE(engine->hasJoint(bearing)) << "the engine drives the bearing\n"
                                               << repltest::describe(registry);
        EXPECT_TRUE(seat->hasOutput(engine)) << "the seat drives the engine\n"
                                             << repltest::describe(registry);
        EXPECT_FALSE(registry.getBody(table.carried)) << "the carried block was welded";
        const auto hammered = registry.getBody(table.hammered);
        ASSERT_TRUE(hammered);
        EXPECT_GT((hammered->getTransform().getOrigin() - table.hammeredAt).length(), 0.3f)
            << text(hammered->getTransform().getOrigin());
        // The slab, painted and erased, holds the wood's own colour in every block.
        const auto slab = registry.getBody(table.slab);
        ASSERT_TRUE(slab);
        for (const auto& part : slab->getChildShapes()) {
            if (part && part->hasShape() && part->getShape()->isBlock()) {
                EXPECT_EQ(part->getShape()->getColour(), table.slabColour)
                    << "a block of the slab at " << part->getPosition().x << ", " << part->getPosition().y
                    << "\n"
                    << repltest::describe(registry);
            }
        }
        save.closeDatabase();
        takeApart(registry);
    }
    ASSERT_NO_FATAL_FAILURE(endWithAltF4(host));
}

} // namespace
