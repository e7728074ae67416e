// A player on a steering seat as another player sees it, in the world the menu makes (flat
// ground). The host's character is all magenta. Once the host has stood in its new world, Exit
// saves it and a steering seat, green, is put on a wooden block four units before where the
// player stands, its front toward the player, at the height of the eyes. Loaded again from the
// load screen, the host sits on it with E; a second program joins, whose player starts where
// the host first stood and looks the same way, at the seat. Its picture shows the host's
// character sitting in the seat; E again stands the host up on its feet beside the seat, and it
// walks as before.
#include "MenuHostedWorldGl.h"

#include "character/Character.h"
#include "character/CharacterSaveData.h"
#include "net/ReplicationTestSupport.h"
#include "objects/database/ShapeManager.h"
#include "objects/model/ChildShape.h"
#include "objects/model/RigidBody.h"
#include "persistence/DatabaseManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using namespace menugl;

namespace {

const ItemUuid steeringSeatUuid = makeItemUuid("cf3fdcfc-a7e5-4497-b000-ffda67dd8db7");
// The seat's colour, as the paint tool packs it (red in the low byte): green.
constexpr uint32_t seatColour = 0xff00e000u;

// The host's character: every feature magenta, a colour nothing else in the flat world has.
bool magenta(int r, int g, int b) {
    return r > 40 && b > 40 && g + 30 < std::min(r, b);
}
// The seat's green. Its front, toward the guest, is in its own shade and nearly black (0, 17, 5):
// the sand and the wooden block have more red than green, the sky and the pale band over the
// horizon (186, 255, 243) much more red and blue.
bool seatGreen(int r, int g, int b) {
    return g >= 8 && g > 2 * r && g > b + 4 && r < 80 && b < 80;
}

// The pixels of the picture that pass the test: how many, the box round them, and how many lie
// at or below a row.
struct PictureShape {
    int pixels = 0;
    int left = 0;
    int right = -1;
    int top = 0;
    int bottom = -1;
    double column = 0.0;

    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};

// The rows above the quickbar and the guest's own hands.
int viewRows(const Picture& picture) {
    return picture.height * 4 / 5;
}

PictureShape shapeOf(const Picture& picture, bool (*test)(int, int, int)) {
    PictureShape shape;
    shape.left = picture.width;
    shape.top = picture.height;
    double columns = 0.0;
    for (int y = 0; y < viewRows(picture); ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(picture.width) + x) * 3;
            if (!test(static_cast<unsigned char>(picture.rgb[at]),
                      static_cast<unsigned char>(picture.rgb[at + 1]),
                      static_cast<unsigned char>(picture.rgb[at + 2]))) {
                continue;
            }
            ++shape.pixels;
            columns += x;
            shape.left = std::min(shape.left, x);
            shape.right = std::max(shape.right, x);
            shape.top = std::min(shape.top, y);
            shape.bottom = std::max(shape.bottom, y);
        }
    }
    shape.column = shape.pixels > 0 ? columns / shape.pixels : 0.0;
    return shape;
}

std::string text(const PictureShape& shape) {
    std::ostringstream out;
    out << shape.pixels << " pixels in columns " << shape.left << " to " << shape.right << " (middle "
        << shape.column << "), rows " << shape.top << " to " << shape.bottom;
    return out.str();
}

class SeatedGl : public MenuHostedWorldGl {
protected:
    // The player's look in its user folder, read when the program starts.
    void writeMagentaLook(const std::string& steamId) {
        const std::filesystem::path user =
            base / steamId / "data" / "Pellagrin" / "Brasswick" / "User" / ("User_" + steamId);
        std::filesystem::create_directories(user);
        std::ofstream(user / "character.json") << R"({"character": {"name": "Builder", "features": {
            "feet": {"name": "feet01", "color": "ff00ff"}, "hair": {"name": "hair01", "color": "ff00ff"},
            "hands": {"name": "hands01", "color": "ff00ff"}, "head": {"name": "head01", "color": "ff00ff"},
            "legs": {"name": "legs01", "color": "ff00ff"}, "torso": {"name": "torso01", "color": "ff00ff"}}}})";
    }
    // The block and the seat on it, before the saved player along its view, written into the
    // world's file; the player's record aims the view at the seat's cushion.
    void putTheSeat(const CharacterSaveData& player);
    // E tapped until the host's log has the player sitting on the seat (or, `seated` false,
    // standing up) and the host's character there. E sits down and stands up in turn, so it is
    // tapped again only when the log shows that a window or the keyboard focus held the tap (once
    // that has let go); a tap lost otherwise is the game's fault, and the report says what held it.
    bool pressUse(bool seated);
    // The rest of the last seat line ("Seat: the player ...") of the host's log, when it was
    // written at or after the log's length `from`; "" otherwise.
    std::optional<LoggedPlayer> guestPlayer() const { return lastLoggedPlayer(guest.gameLog()); }

    // The seat part's middle (world), its box's top and its half width.
    btVector3 seatMiddle;
    float seatTop = 0.0f;
};

void SeatedGl::putTheSeat(const CharacterSaveData& player) {
    standing = btVector3(player.position.x, player.position.y, player.position.z);
    const float yaw = player.yaw;
    const btVector3 forward(-std::sin(yaw), std::cos(yaw), 0.0f);
    const btQuaternion facing(btVector3(0.0f, 0.0f, 1.0f), yaw);
    repltest::PartDatabase parts;
    repltest::Host world;
    GOMBase& registry = world.registry();
    DatabaseManager save;
    ASSERT_TRUE(openWorld(save));
    const Vec3i size = ShapeManager::getInstance()->getItemSize(steeringSeatUuid);
    ASSERT_EQ(size.z, 4);
    // The seat's middle at the height of the eyes (0.575 over the capsule's middle), on a block
    // four cells high; the body's corner so that the seat's middle lies on the line of view.
    seatMiddle = standing + 4.0f * forward;
    seatMiddle.setZ(standing.z() + 0.575f);
    const btTransform pose(facing, btVector3(0.0f, 0.0f, 0.0f));
    const btVector3 corner = seatMiddle - pose.getBasis() * btVector3(0.125f * static_cast<float>(size.x),
                                                                      0.125f * static_cast<float>(size.y),
                                                                      0.25f * (4.0f + 0.5f * size.z));
    const auto body = registry.createStaticBody(btTransform(facing, corner));
    ASSERT_TRUE(repltest::addBlock(registry, body, {0, 0, 0}, {size.x, size.y, 4}));
    // The seat's front (its -Y) toward the player: its +Y, the back rest's side, is the view's way.
    const auto seat =
        registry.createChildShape({0, 0, 4}, repltest::PosX, repltest::PosZ,
                                  ShapeManager::getInstance()->createShape(steeringSeatUuid, seatColour));
    ASSERT_TRUE(seat && seat->getShape());
    registry.attachChildShape(body, seat);
    auto controller = ShapeManager::getInstance()->createController(steeringSeatUuid);
    ASSERT_TRUE(controller);
    controller->init(controller);
    controller->setChildShapeId(seat->getId());
    seat->setController(controller);
    registry.addController(controller);
    registry.synchronizedUpdate(0.0f);
    const btVector3 placed = btTransform(facing, corner) * seat->getLocalTransform().getOrigin();
    ASSERT_LT(placed.distance(seatMiddle), 1e-3f);
    seatTop = seatMiddle.z() + 0.125f * static_cast<float>(size.z);
    saveAndTakeApart(save, world);

    CharacterSaveData record = player;
    viewAnglesTo(seatMiddle, record.yaw, record.pitch);
    writePlayerRecord(record);
}

bool SeatedGl::pressUse(bool seated) {
    if (!tapUse(seated)) {
        return false;
    }
    const std::string wanted = seated ? "sits on it" : "stands";
    const auto there = [&] {
        const std::optional<LoggedPlayer> now = loggedPlayer(2);
        if (!now) {
            return false;
        }
        const float away =
            btVector3(now->x, now->y, 0.0f).distance(btVector3(seatMiddle.x(), seatMiddle.y(), 0.0f));
        return seated ? away < 0.3f : away > 0.6f;
    };
    if (!waitFor(host, there, 60s)) {
        inputTrouble += "\nthe log has the player " + wanted + ", but the character is not there\n";
        return false;
    }
    return true;
}

} // namespace

TEST_F(SeatedGl, TheOtherPlayerSeesTheDriverSittingInTheSteeringSeat) {
    writeMagentaLook(hostSteamId);
    ASSERT_NO_FATAL_FAILURE(hostANewWorld(true));
    ASSERT_TRUE(waitFor(
        host, [&] { return loggedPlayer(1).has_value(); }, 120s))
        << report(host);
    ASSERT_TRUE(stillFor(2s)) << report(host);
    ASSERT_NO_FATAL_FAILURE(exitToTheMenu(1));
    const std::optional<CharacterSaveData> player = hostsPlayerRecord();
    ASSERT_TRUE(player.has_value()) << savePath();
    ASSERT_NO_FATAL_FAILURE(putTheSeat(*player));
    lookingJoins = 2;
    ASSERT_NO_FATAL_FAILURE(loadTheWorldAgain(2));
    ASSERT_TRUE(waitFor(
        host,
        [&] {
            const std::optional<LoggedWorld> now = loggedWorld(2);
            return playStateUp(2) && loggedPlayer(2).has_value() && now && now->bodies == 1;
        },
        120s))
        << report(host);
    ASSERT_TRUE(pressUse(true)) << "the host never sat down\n" << report(host);

    // The guest joins; it starts where the host first stood, looking the same way (along +y, level).
    ASSERT_NO_FATAL_FAILURE(start(guest, guestSteamId, {"-connect_steam_id", hostSteamId}));
    ASSERT_TRUE(waitFor(
        guest, [&] { return countOf(guest.gameLog(), joinedLine) == 1 && guestPlayer().has_value(); }, 240s))
        << report(guest) << "\nhost:\n"
        << report(host);
    const auto reached = [&] {
        const std::optional<LoggedPlayer> now = guestPlayer();
        return now &&
               btVector3(now->x, now->y, 0.0f).distance(btVector3(standing.x(), standing.y(), 0.0f)) < 0.5f &&
               std::abs(now->z - standing.z()) < 0.2f;
    };
    ASSERT_TRUE(waitFor(guest, reached, 180s)) << report(guest);

    // The guest's picture once the seat and the character in it show and two pictures a second
    // apart agree, and have agreed over longer than two of the guest's frames (the ground has
    // streamed in, the seated body has come to rest).
    Picture view;
    PictureShape seat;
    PictureShape driver;
    PictureShape previous;
    std::optional<std::chrono::steady_clock::time_point> since;
    const bool steady = waitFor(
        guest,
        [&] {
            view = Picture::capture(guest.window);
            seat = shapeOf(view, seatGreen);
            driver = shapeOf(view, magenta);
            const bool same = seat.pixels > 200 && driver.pixels > 100 &&
                              std::abs(driver.pixels - previous.pixels) < driver.pixels / 20 &&
                              std::abs(driver.top - previous.top) <= 1;
            previous = driver;
            if (!same) {
                std::this_thread::sleep_for(800ms);
            }
            return agreedLongEnough(same, since, guest);
        },
        180s);
    keep("guest-view", view);
    ASSERT_TRUE(steady) << "seat: " << text(seat) << "\ndriver: " << text(driver) << "\n" << report(guest);

    // How the picture is read. The seat's green is the seat: its top row is the back rest's top
    // (the highest part of a steering seat; its wheel stays below it), its columns the seat's
    // width, one unit, which gives the pixels per unit at the seat. The magenta is the host's
    // character; the wheel, the name tag and the guest's hint may hide parts of it. Seated, the
    // character is where the seat is: all of it within the seat's columns (a tenth of a unit to
    // spare), its legs and feet reaching down before the seat well below the back rest's top
    // (the cushion lies 0.55 units under it), and its head no higher above the back rest's top
    // than an upright seated body's shoulders and head reach (0.8 units: the back rest ends below
    // the shoulders). Lying across the back rest, as it was drawn, the character stood out past
    // the seat's side and its lowest part stayed near the back rest's top.
    const double perUnit = seat.width();
    SCOPED_TRACE(::testing::Message() << "seat: " << text(seat) << "\ndriver: " << text(driver));
    EXPECT_GT(driver.pixels, 300);
    EXPECT_GE(driver.left, seat.left - 0.1 * perUnit);
    EXPECT_LE(driver.right, seat.right + 0.1 * perUnit);
    EXPECT_GT(driver.bottom, seat.top + 0.6 * perUnit);
    EXPECT_GT(driver.top, seat.top - 0.8 * perUnit);

    // E again: the host stands up beside the seat, on its feet on the ground, and walks on.
    ASSERT_TRUE(pressUse(false)) << "the host never stood up\n" << report(host);
    std::optional<LoggedPlayer> stood;
    ASSERT_TRUE(waitFor(
        host,
        [&] {
            stood = loggedPlayer(2);
            return stood && std::abs(stood->z - standing.z()) < 0.1f;
        },
        120s))
        << "the host's character does not stand on the ground\n"
        << report(host);
    const float away =
        btVector3(stood->x, stood->y, 0.0f).distance(btVector3(seatMiddle.x(), seatMiddle.y(), 0.0f));
    EXPECT_GT(away, 0.6f) << report(host);
    EXPECT_LT(away, 2.0f) << report(host);
    keys(host, "keydown w");
    const bool walked = waitFor(
        host,
        [&] {
            const std::optional<LoggedPlayer> now = loggedPlayer(2);
            return now && btVector3(now->x - stood->x, now->y - stood->y, 0.0f).length() > 1.0f &&
                   std::abs(now->z - standing.z()) < 0.1f;
        },
        180s);
    keys(host, "keyup w");
    EXPECT_TRUE(walked) << report(host);

    ASSERT_NO_FATAL_FAILURE(endWithAltF4(guest));
    ASSERT_NO_FATAL_FAILURE(endWithAltF4(host));
}
