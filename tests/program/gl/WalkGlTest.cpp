// The built program's player walks in a world hosted in the test's process with physics (flat
// ground whose top is at z = 0): xdotool holds the program's keys and moves its mouse, and the
// host's copy of the player's character, the one that counts, shows what they did. The host runs
// its frames at the game's pace; every wait is on a condition, with a generous limit.
#include "HostedGameGl.h"
#include "LayoutPlace.h"

#include "character/Character.h"
#include "net/ClientCommunication.h"
#include "net/ClientInstance.h"
#include "net/ReplicationTestSupport.h"
#include "objects/database/ShapeManager.h"
#include "objects/lift/Lift.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "objects/physics/PhysicsBase.h"
#include "parts/driving/SteeringController.h"
#include "parts/engines/MotorController.h"
#include "persistence/blueprint/BlueprintWriter.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr float Pi = 3.14159265f;

// What the picture shows of the hint line below the cross: its words are white on a nearly black
// ground, and between two words stands a gap as wide as a space.
struct HintLine {
    // White pixels whose neighbour down and right is nearly black (Picture::shadowedTextPixels).
    int shadowedPixels = 0;
    // The runs of columns without white between the first and the last white column, in pixels.
    std::vector<int> gaps;

    int gapsOfAtLeast(int width) const {
        return static_cast<int>(
            std::count_if(gaps.begin(), gaps.end(), [&](int gap) { return gap >= width; }));
    }
    std::string describe() const {
        std::string text = std::to_string(shadowedPixels) + " shadowed pixels, gaps";
        for (int gap : gaps) {
            text += " " + std::to_string(gap);
        }
        return text;
    }
};

HintLine readHintLine(const Picture& picture, const LayoutRect& line) {
    HintLine seen;
    seen.shadowedPixels = picture.shadowedTextPixels(line.left, line.top, line.width, line.height);
    // The columns of the dark ground, where there is one (no sky beside it); else all of them.
    int left = std::max(line.left, 0);
    int right = std::min(line.left + line.width, picture.width);
    std::vector<int> grounded;
    for (int x = left; x < right; ++x) {
        if (picture.countIn(x, line.top, 1, line.height, [](int r, int g, int b) {
                return std::max({r, g, b}) < 35;
            }) >= 3) {
            grounded.push_back(x);
        }
    }
    if (!grounded.empty()) {
        left = grounded.front();
        right = grounded.back() + 1;
    }
    // Ink: light on the dark ground. At the readable floor the words are drawn smaller than
    // their glyphs, and a stroke that falls between two of the glyphs' texels comes out light
    // grey rather than white.
    std::vector<bool> ink;
    for (int x = left; x < right; ++x) {
        ink.push_back(picture.countIn(x, line.top, 1, line.height, [](int r, int g, int b) {
            return std::min({r, g, b}) > 150;
        }) > 0);
    }
    const auto first = std::find(ink.begin(), ink.end(), true);
    const auto last = std::find(ink.rbegin(), ink.rend(), true).base();
    int blank = 0;
    for (auto column = first; column < last; ++column) {
        if (*column) {
            if (blank > 0) {
                seen.gaps.push_back(blank);
            }
            blank = 0;
        } else {
            ++blank;
        }
    }
    return seen;
}

// The smallest turn between two yaws.
float yawDifference(float a, float b) {
    float d = std::fmod(std::abs(a - b), 2.0f * Pi);
    return d > Pi ? 2.0f * Pi - d : d;
}

// The yaw of a walk along the ground from `from` to `to`: 0 along +y, growing towards -x.
float yawOfTravel(const Vec3f& from, const Vec3f& to) {
    const float yaw = std::atan2(-(to.x - from.x), to.y - from.y);
    return yaw < 0.0f ? yaw + 2.0f * Pi : yaw;
}

float groundDistance(const Vec3f& a, const Vec3f& b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

std::string text(const Vec3f& v) {
    std::ostringstream out;
    out << "(" << v.x << ", " << v.y << ", " << v.z << ")";
    return out.str();
}

// How many pixels differ clearly between two pictures of the view beside the first-person arms,
// which idle at the bottom middle (the held tool's loop): the columns left and right of them and
// the rows above them.
int besideTheArms(const Picture& a, const Picture& b) {
    const int left = a.width * 11 / 64;
    const int right = a.width * 55 / 64;
    const int top = a.height * 3 / 8;
    return std::max(0, a.changedPixels(b, 0, 0, left, a.height)) +
           std::max(0, a.changedPixels(b, right, 0, a.width - right, a.height)) +
           std::max(0, a.changedPixels(b, left, 0, right - left, top));
}

class WalkingGl : public HostedGameGl {
protected:
    void SetUp() override {
        HostedGameGl::SetUp();
        realTimeHost = true;
    }
    void TearDown() override {
        if (platform && host && host->physics()) {
            host->physics()->removeStaticObject(platform.get());
        }
        HostedGameGl::TearDown();
        platform.reset();
        platformShape.reset();
    }

    // The program joins the host with physics; the host's own character steps aside, and the
    // test waits until the player's character stands still on the ground.
    void join() {
        ASSERT_NO_FATAL_FAILURE(joinAndSettle(walker));
        groundHeight = walker->getPosition().z;
        // The program's own character lands in its own frames: its view is taken only once the
        // program logs it where the host has it, not on its way down.
        std::optional<LoggedPlayer> seen;
        ASSERT_TRUE(watch(
            [&] {
                seen = lastLoggedPlayer(gameLog());
                return seen && std::abs(seen->z - groundHeight) < 0.15f;
            },
            60s))
            << "the host has the player at height " << groundHeight << ", the program at "
            << (seen ? std::to_string(seen->z) : std::string("none")) << "\n"
            << report(gameLog());
    }

    bool settle() { return HostedGameGl::settle(walker); }

    bool steadyPicture(Picture& picture) { return HostedGameGl::steadyPicture(id, picture); }

    // Runs the host until the program's log has two frame lines after the log's length `from`:
    // the frames of the span between them all began after that moment, and took every input
    // sent before it. Whether they came.
    bool framesDrawnSince(size_t from) {
        const bool drawn = watch([&] { return loggedFrameLines(gameLog(), from) >= 2; }, 120s);
        EXPECT_TRUE(drawn) << loggedFrameLines(gameLog(), from) << " frame lines since\n"
                           << report(gameLog());
        return drawn;
    }

    // Moves the mouse by that much and waits until the host has the view turned: the program
    // has run a frame that took every input sent before the move (a button pressed or let go).
    bool turnSeen(int right, int down) {
        const float yaw = walker->getYaw();
        const float pitch = walker->getPitch();
        xdotool("mousemove_relative -- " + std::to_string(right) + " " + std::to_string(down));
        const bool seen = watch(
            [&] {
                return yawDifference(walker->getYaw(), yaw) > 1e-4f ||
                       std::abs(walker->getPitch() - pitch) > 1e-4f;
            },
            60s);
        EXPECT_TRUE(seen) << "the host kept yaw " << yaw << ", pitch " << pitch << "\n" << report(gameLog());
        return seen;
    }

    // Tilts the view down in steps, each taken by the host, until the host's pitch is below that.
    bool lookDownBelow(float pitch) {
        for (int step = 0; step < 40 && walker->getPitch() > pitch; ++step) {
            if (!turnSeen(0, 20)) {
                return false;
            }
        }
        return walker->getPitch() < pitch;
    }

    // Turns the view sideways in steps, each taken by the host, until the host's yaw is within
    // 0.03 of that; each step is worked out from how far the steps before turned.
    bool turnTo(float yaw) {
        float perPixel = 0.002f;
        for (int step = 0; step < 30; ++step) {
            float left = std::remainder(yaw - walker->getYaw(), 2.0f * Pi);
            if (std::abs(left) < 0.03f) {
                return true;
            }
            // The mouse to the right turns clockwise: yaw goes down.
            const int pixels = std::clamp(static_cast<int>(std::lround(-left / perPixel)), -150, 150);
            const float from = walker->getYaw();
            if (!turnSeen(pixels == 0 ? (left > 0.0f ? -1 : 1) : pixels, 0)) {
                return false;
            }
            const float turned = yawDifference(walker->getYaw(), from);
            if (std::abs(pixels) >= 10 && turned > 1e-3f) {
                perPixel = turned / static_cast<float>(std::abs(pixels));
            }
        }
        return std::abs(std::remainder(yaw - walker->getYaw(), 2.0f * Pi)) < 0.03f;
    }

    // The player's own lift, made by the host two units ahead (its place is in cells of a
    // quarter unit).
    std::shared_ptr<Lift> ownLiftAhead() {
        const Vec3f here = walker->getPosition();
        return host->registry().createLift(
            walker->getOwner(),
            btVector3(std::round(here.x * 4.0f), std::round((here.y + 2.0f) * 4.0f), 0.0f), 0);
    }

    // Looks down at the lift ahead and taps E once the program has the host's objects (`before` is
    // the picture then); `shown` is the window that opened, once its picture holds still. The
    // window changes far more of the picture than the idling arms do, so the picture before need
    // not hold still; the window takes E once it is open.
    void useTheLiftAhead(Picture& before, Picture& shown) {
        ASSERT_TRUE(lookDownBelow(-0.5f)) << walker->getPitch() << "\n" << report(gameLog());
        ASSERT_TRUE(watch([&] { return programHasTheHostsObjects(); }, 60s))
            << host->world() << report(gameLog());
        before = Picture::capture(id);
        xdotool("key e");
        ASSERT_TRUE(watch([&] { return changedPixels(before, shown = Picture::capture(id)) > 20000; }, 60s))
            << changedPixels(before, shown) << "\n"
            << report(gameLog());
        ASSERT_TRUE(steadyPicture(shown));
    }

    // Whether the program's last world line counts the host's live bodies and parts.
    bool programHasTheHostsObjects() {
        size_t bodies = 0;
        size_t parts = 0;
        for (const auto& [bodyId, body] : host->registry().getBodies()) {
            bodies += body->getRevision() >= 0 ? 1 : 0;
        }
        for (const auto& [partId, part] : host->registry().getChildShapes()) {
            parts += part->getRevision() >= 0 ? 1 : 0;
        }
        const std::string log = gameLog();
        static const std::regex line(R"(World objects: (\d+) bodies, (\d+) parts)");
        std::string last;
        for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) {
            last = (*it)[1].str() + " " + (*it)[2].str();
        }
        return last == std::to_string(bodies) + " " + std::to_string(parts);
    }

    // Holds the key until the character has walked that far on the ground; where it went. A
    // machine that draws a frame or two a second walks it in slow motion.
    Vec3f walkHolding(const std::string& key, float distance) {
        const Vec3f from = walker->getPosition();
        xdotool("keydown " + key);
        const bool walked =
            watch([&] { return groundDistance(walker->getPosition(), from) > distance; }, 300s);
        xdotool("keyup " + key);
        EXPECT_TRUE(walked) << "from " << text(from) << " to " << text(walker->getPosition()) << "\n"
                            << report(gameLog());
        EXPECT_TRUE(settle()) << text(walker->getVelocity());
        return walker->getPosition();
    }

    // A static block (1 x 1 x 1.25 units) two units ahead, at the height of the character's eyes,
    // with the part of that uuid and its controller on top; returns the controller once the
    // program has both.
    template <class Controller>
    std::shared_ptr<Controller> partOnABlockAhead(const ItemUuid& partUuid) {
        const Vec3f here = walker->getPosition();
        GOMBase& registry = host->registry();
        const std::shared_ptr<RigidBody> body =
            registry.createStaticBody(repltest::at(here.x - 0.5f, here.y + 2.0f, 0.0f));
        EXPECT_TRUE(repltest::addBlock(registry, body, {0, 0, 0}, {4, 4, 5}));
        const auto part = registry.createChildShape({1, 0, 5}, repltest::PosX, repltest::PosZ,
                                                    ShapeManager::getInstance()->createShape(partUuid, 0));
        if (!part || !part->getShape()) {
            ADD_FAILURE() << "no part";
            return nullptr;
        }
        registry.attachChildShape(body, part);
        const auto controller =
            std::dynamic_pointer_cast<Controller>(ShapeManager::getInstance()->createController(partUuid));
        if (!controller) {
            ADD_FAILURE() << "no controller";
            return nullptr;
        }
        controller->init(controller);
        controller->setChildShapeId(part->getId());
        part->setController(controller);
        registry.addController(controller);
        std::string log;
        if (!waitFor(
                [&] {
                    return (log = gameLog()).find("World objects: 1 bodies, 2 parts") != std::string::npos;
                },
                60s)) {
            ADD_FAILURE() << report(log);
            return nullptr;
        }
        return controller;
    }

    std::shared_ptr<Character> walker;
    float groundHeight = 0.0f;
    std::unique_ptr<btBoxShape> platformShape;
    std::unique_ptr<btRigidBody> platform;
};

// W walks the character along the way it looks (+y at first); the mouse turns the host's yaw
// for it and the picture, and W then walks the new way; Space jumps (up and down again); Ctrl
// crouches while held; from a raised platform W walks it off the edge, and it falls and lands on
// the ground.
TEST_F(WalkingGl, WalksTurnsJumpsCrouchesAndFallsOffALedgeOnTheHost) {
    ASSERT_NO_FATAL_FAILURE(join());
    EXPECT_NEAR(walker->getYaw(), 0.0f, 1e-3f);

    // A wall of blocks ahead and to the left, clear of the walk, for the pictures to show.
    const Vec3f start = walker->getPosition();
    GOMBase& registry = host->registry();
    const std::shared_ptr<RigidBody> wall =
        registry.createDynamicBody(repltest::at(start.x - 3.0f, start.y + 10.0f, 0.1f));
    ASSERT_TRUE(repltest::addBlock(registry, wall, {0, 0, 0}, {4, 1, 8}));

    // W: along +y, barely sideways, on the ground.
    const Vec3f walked = walkHolding("w", 2.5f);
    EXPECT_GT(walked.y - start.y, 2.5f) << text(walked);
    EXPECT_LT(std::abs(walked.x - start.x), 0.3f) << text(walked);
    EXPECT_NEAR(walked.z, groundHeight, 0.1f) << text(walked);

    // The picture before the turn is taken once the wall has come to rest: the host's copy sleeps
    // and the program logs it where the host has it. (Pictures in a row need not agree: the
    // first-person arms idle.)
    const std::shared_ptr<BodyPhysicsProxy> wallPhysics = registry.getBodyPhysics(wall->getId());
    ASSERT_TRUE(wallPhysics);
    const auto wallAtRest = [&] {
        if (!wallPhysics->isSleeping()) {
            return false;
        }
        const std::string log = gameLog();
        static const std::regex line(
            R"(World objects: 1 bodies[^\n]*bodies' centre \(([-0-9.]+), ([-0-9.]+), ([-0-9.]+)\))");
        std::optional<btVector3> logged;
        for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) {
            logged = btVector3(std::stof((*it)[1]), std::stof((*it)[2]), std::stof((*it)[3]));
        }
        return logged && (*logged - wallPhysics->getWorldTransform(false).getOrigin()).length() < 0.15f;
    };
    ASSERT_TRUE(watch(wallAtRest, 60s)) << "sleeping " << wallPhysics->isSleeping() << "\n"
                                        << report(gameLog());
    const Picture before = Picture::capture(id);
    // The mouse to the right turns the view clockwise (yaw goes down from 2 pi); the host's
    // character takes the program's yaw, step by step, and the picture changes.
    const float yawBefore = walker->getYaw();
    for (int step = 0; step < 5; ++step) {
        ASSERT_TRUE(turnSeen(40, 0));
    }
    const float yaw = walker->getYaw();
    EXPECT_GT(yawDifference(yaw, yawBefore), 0.3f);
    EXPECT_GT(yaw, Pi) << "a turn to the right";
    Picture after;
    EXPECT_TRUE(watch(
        [&] {
            after = Picture::capture(id);
            return besideTheArms(before, after) > after.width * after.height / 400;
        },
        60s))
        << besideTheArms(before, after) << " pixels changed";

    // W goes the new way.
    const Vec3f turnedFrom = walker->getPosition();
    const Vec3f turnedTo = walkHolding("w", 2.5f);
    EXPECT_LT(yawDifference(yawOfTravel(turnedFrom, turnedTo), walker->getYaw()), 0.15f)
        << text(turnedFrom) << " to " << text(turnedTo) << ", yaw " << walker->getYaw();

    // Space: the character rises and comes down again on the ground.
    float highest = walker->getPosition().z;
    xdotool("keydown space");
    const bool rose = watch(
        [&] {
            highest = std::max(highest, walker->getPosition().z);
            return highest > groundHeight + 0.3f;
        },
        60s);
    xdotool("keyup space");
    EXPECT_TRUE(rose) << "highest " << highest << " over " << groundHeight << "\n" << report(gameLog());
    EXPECT_TRUE(settle());
    EXPECT_NEAR(walker->getPosition().z, groundHeight, 0.1f);

    // Ctrl: crouching while held, standing again once let go.
    xdotool("keydown ctrl");
    EXPECT_TRUE(watch([&] { return walker->isCrouching(); }, 60s)) << report(gameLog());
    xdotool("keyup ctrl");
    EXPECT_TRUE(watch([&] { return !walker->isCrouching(); }, 60s));

    // A platform 1.5 high and 4 wide, put on the host's ground beside the character, which is
    // put on top of it. W walks it off the edge: it falls and lands on the ground.
    constexpr float platformTop = 1.5f;
    const Vec3f here = walker->getPosition();
    const btVector3 centre(here.x - 8.0f, here.y, platformTop / 2.0f);
    platformShape = std::make_unique<btBoxShape>(btVector3(2.0f, 2.0f, platformTop / 2.0f));
    platform = std::make_unique<btRigidBody>(
        btRigidBody::btRigidBodyConstructionInfo(0.0f, nullptr, platformShape.get()));
    platform->setWorldTransform(btTransform(btMatrix3x3::getIdentity(), centre));
    host->physics()->addStaticObject(platform.get());
    walker->setPosition({float(centre.x()), float(centre.y()), groundHeight + platformTop + 0.05f});
    ASSERT_TRUE(settle()) << text(walker->getPosition());
    EXPECT_NEAR(walker->getPosition().z, groundHeight + platformTop, 0.1f);
    float lowestSpeed = 0.0f;
    bool leftTheTop = false;
    xdotool("keydown w");
    const bool fell = watch(
        [&] {
            lowestSpeed = std::min(lowestSpeed, walker->getVelocity().z);
            leftTheTop = leftTheTop || walker->getPosition().z < groundHeight + platformTop - 0.3f;
            return leftTheTop && walker->isOnGround();
        },
        60s);
    xdotool("keyup w");
    EXPECT_TRUE(fell) << text(walker->getPosition()) << "\n" << report(gameLog());
    EXPECT_TRUE(settle());
    EXPECT_NEAR(walker->getPosition().z, groundHeight, 0.1f) << text(walker->getPosition());
    EXPECT_GT(groundDistance(walker->getPosition(), {float(centre.x()), float(centre.y()), 0.0f}), 2.0f);
    EXPECT_LT(lowestSpeed, -1.0f);
}

// Ctrl held crouches; I then opens the inventory, which takes the keys from then on. Ctrl let
// go while the inventory is open still stands the character up on the host: the game took its
// press, so it takes its release.
TEST_F(WalkingGl, AKeyHeldWhenTheInventoryOpensIsLetGoInTheGame) {
    ASSERT_NO_FATAL_FAILURE(join());
    // The band across the view above the arms that the inventory's panel covers once open.
    const auto panelBand = [](const Picture& a, const Picture& b) {
        return std::max(0, a.changedPixels(b, a.width / 10, a.height * 2 / 5, a.width * 4 / 5, a.height / 5));
    };
    xdotool("keydown ctrl");
    EXPECT_TRUE(watch([&] { return walker->isCrouching(); }, 60s)) << report(gameLog());
    const Picture crouched = Picture::capture(id);

    xdotool("key i");
    Picture inventory;
    const bool opened = watch(
        [&] {
            inventory = Picture::capture(id);
            return panelBand(crouched, inventory) > crouched.width * crouched.height / 25;
        },
        60s);
    xdotool("keyup ctrl");
    ASSERT_TRUE(opened) << panelBand(crouched, inventory) << " pixels changed\n" << report(gameLog());
    EXPECT_TRUE(watch([&] { return !walker->isCrouching(); }, 60s)) << report(gameLog());
}

// A steering seat on a block (1 x 1 x 1.25 units) two units ahead, at the height of the
// character's eyes: E aimed at it seats the character on the host; W then drives (the seat's
// drive value, not the character's walk); A steers, and the program shows the seat's wheel
// turned until it is let go; E again stands it up beside the seat, and it comes down to the
// ground beside the block.
TEST_F(WalkingGl, UseSeatsTheCharacterOnASteeringSeatWhereWDrivesASteersTheWheelAndUseAgainStandsItUp) {
    ASSERT_NO_FATAL_FAILURE(join());
    const auto seat =
        partOnABlockAhead<SteeringController>(makeItemUuid("cf3fdcfc-a7e5-4497-b000-ffda67dd8db7"));
    ASSERT_TRUE(seat);

    // E is a tap, down and up in one go, which the game takes also within one frame: held until
    // the host has the character seated, it would repeat on a slow machine, and each repeat uses
    // the seat again.
    xdotool("key e");
    const size_t tapped = gameLog().size();
    const bool seated = watch([&] { return walker->isSeated(); }, 60s);
    ASSERT_TRUE(seated) << text(walker->getPosition()) << "\n" << report(gameLog());
    EXPECT_EQ(walker->getSeatId(), seat->getId());
    // Let go, the key leaves it seated: the program has drawn frames since it went up.
    ASSERT_TRUE(framesDrawnSince(tapped));
    ASSERT_TRUE(walker->isSeated());
    const Vec3f sitting = walker->getPosition();

    // Seated, W is the seat's: the drive that linked engines read goes to full forward while
    // held and back to none when let go, and the character stays in the seat. The seat takes a
    // press the program sees once it knows it sits (a loaded machine takes a while to hear of
    // the seat from the host): W is pressed once the program's log has the player sitting, and
    // only once.
    ASSERT_TRUE(watch(
        [&] {
            const std::string log = gameLog();
            const size_t sits = log.rfind("Seat: the player sits on it");
            return sits != std::string::npos &&
                   log.find("Seat: the player stands", sits) == std::string::npos;
        },
        60s))
        << report(gameLog());
    xdotool("keydown w");
    const bool driving = watch([&] { return seat->getDrive() > 0.99f; }, 60s);
    xdotool("keyup w");
    EXPECT_TRUE(driving) << seat->getDrive() << "\n" << report(gameLog());
    EXPECT_TRUE(watch([&] { return seat->getDrive() == 0.0f; }, 60s)) << seat->getDrive();
    EXPECT_TRUE(walker->isSeated());
    EXPECT_NEAR(groundDistance(walker->getPosition(), sitting), 0.0f, 0.05f) << text(walker->getPosition());

    // A held steers full left on the host, and the program draws the seat's wheel turned; let
    // go, the wheel comes back to the centre and the view is as before. The camera is brought
    // close (X zooms in) and looks down on the wheel from behind the driver.
    for (int step = 0; step < 3; ++step) {
        xdotool("key x");
    }
    ASSERT_TRUE(lookDownBelow(-0.6f));
    // Seen so, the wheel lies left of the middle, below the driver (whose ragdoll sways):
    // changes are counted there only, above the chat's lines at the bottom left (their top line
    // at three quarters of the height in this window), which fade out meanwhile. Turned full
    // left, its bar sweeps some 140 pixels there.
    const auto wheelChanges = [](const Picture& a, const Picture& b) {
        return std::max(0, a.changedPixels(b, a.width / 4, a.height / 2, a.width * 7 / 32, a.height / 4));
    };
    Picture centred;
    ASSERT_TRUE(steadyPicture(centred));
    keep("wheel-centred", centred);
    xdotool("keydown a");
    const bool steering = watch([&] { return seat->getSteer() < -0.99f; }, 60s);
    if (!steering) {
        xdotool("keyup a");
    }
    ASSERT_TRUE(steering) << seat->getSteer() << "\n" << report(gameLog());
    Picture turned;
    const bool turnedSeen = waitFor(
        [&] {
            turned = Picture::capture(id);
            return wheelChanges(centred, turned) > 70;
        },
        60s);
    keep("wheel-turned", turned);
    xdotool("keyup a");
    EXPECT_TRUE(turnedSeen) << wheelChanges(centred, turned) << " pixels changed";
    EXPECT_TRUE(watch([&] { return seat->getSteer() == 0.0f; }, 60s)) << seat->getSteer();
    Picture back;
    EXPECT_TRUE(waitFor(
        [&] {
            back = Picture::capture(id);
            return wheelChanges(centred, back) < 20;
        },
        60s))
        << wheelChanges(centred, back) << " pixels changed";
    keep("wheel-back", back);
    EXPECT_TRUE(walker->isSeated());

    Vec3f stood;
    xdotool("key e");
    const bool up = watch(
        [&] {
            stood = walker->getPosition();
            return !walker->isSeated();
        },
        60s);
    ASSERT_TRUE(up) << report(gameLog());
    // On its feet beside the seat, level with the seat's lowest point (the block's top), not
    // above it.
    const float apart = groundDistance(stood, sitting);
    EXPECT_GT(apart, 0.6f) << text(sitting) << " to " << text(stood);
    EXPECT_LT(apart, 2.0f) << text(sitting) << " to " << text(stood);
    EXPECT_LT(stood.z, sitting.z + 0.5f) << text(sitting) << " to " << text(stood);
    // Beside the block it comes down to the ground and rests there, standing.
    EXPECT_TRUE(settle()) << text(walker->getPosition());
    EXPECT_NEAR(walker->getPosition().z, groundHeight, 0.1f) << text(walker->getPosition());
    EXPECT_FALSE(walker->isSeated());
}

// A gas engine where the seat stood above: aimed at, it shows the hint "Press [E] to use" below
// the cross, its words apart on a dark backing; E opens its panel (the
// middle of the window changes), W then asks for the next gear, which the host's engine takes
// while the character stays where it stood (the panel has the key), and E closes the panel: W
// walks again.
TEST_F(WalkingGl, UseOpensTheEnginesPanelWhereWAsksTheHostForTheNextGear) {
    ASSERT_NO_FATAL_FAILURE(join());
    const Vec3f here = walker->getPosition();
    const auto engine =
        partOnABlockAhead<MotorController>(makeItemUuid("d5e36413-b3c1-4636-8447-3410c352ec7b"));
    ASSERT_TRUE(engine);
    ASSERT_EQ(engine->getGears().size(), 5u);
    ASSERT_EQ(engine->getGear(), 0);
    Picture before;
    ASSERT_TRUE(steadyPicture(before));

    // Aimed at the engine, the hint below the cross reads "Press [E] to use": four words, each
    // two a space apart, which stands out from the gaps between a word's letters, and white on a
    // dark backing, which keeps them readable over the bright sand too. The hint's panel stands
    // across the view below its middle, its line at the top of the "Binding" box; of its width
    // the middle third is read: the centred words, no sky or sand beside them.
    const std::filesystem::path hintLayout = runDir / "Data" / "Gui" / "Layouts" / "InteractionIcon.layout";
    const std::optional<LayoutRect> hintBox =
        layoutWidgetRect(hintLayout, "Binding", LayoutRect{0, 0, before.width, before.height}, false);
    ASSERT_TRUE(hintBox.has_value());
    const LayoutRect hintLine{before.width / 3, hintBox->top, before.width / 3, before.height / 20};
    // The hint shows once the program's view has come to rest on the engine.
    Picture hinted;
    EXPECT_TRUE(
        watch([&] { return readHintLine(hinted = Picture::capture(id), hintLine).gaps.size() >= 8; }, 60s))
        << readHintLine(hinted, hintLine).describe();
    ASSERT_TRUE(steadyPicture(before));
    const HintLine hint = readHintLine(before, hintLine);
    std::vector<int> widest = hint.gaps;
    std::sort(widest.begin(), widest.end(), std::greater<>());
    ASSERT_GE(widest.size(), 4u) << hint.describe();
    EXPECT_GE(widest[2], widest[3] + 2) << "three word gaps wider than any letter gap: " << hint.describe();
    EXPECT_GT(hint.shadowedPixels, 20) << "the hint's words have no dark ground: " << hint.describe();

    // Each key is a tap, down and up in one go, which the game takes also when both come within
    // one frame: a key held until the game shows it would repeat after the X server's delay
    // under load, and the panel takes every repeat (E closes it, W asks for another gear).
    xdotool("key e");
    Picture panel;
    EXPECT_TRUE(watch([&] { return changedPixels(before, panel = Picture::capture(id)) > 3000; }, 60s))
        << changedPixels(before, panel) << "\n"
        << report(gameLog());
    // The whole panel, once it has come in: a loaded machine may have shown it half faded.
    EXPECT_TRUE(steadyPicture(panel));
    EXPECT_FALSE(walker->isSeated());

    xdotool("key w");
    const size_t pressed = gameLog().size();
    EXPECT_TRUE(watch([&] { return engine->getGear() == 1; }, 60s)) << engine->getGear() << "\n"
                                                                    << report(gameLog());
    // One press, one gear, once the program has drawn frames since the tap.
    EXPECT_TRUE(framesDrawnSince(pressed));
    EXPECT_EQ(engine->getGear(), 1) << "one press, one gear";
    EXPECT_LT(groundDistance(walker->getPosition(), here), 0.1f)
        << "the panel took W: " << text(walker->getPosition());

    xdotool("key e");
    Picture closed;
    EXPECT_TRUE(watch(
        [&] {
            return changedPixels(before, closed = Picture::capture(id)) < changedPixels(before, panel) / 4;
        },
        60s))
        << changedPixels(before, closed) << "\n"
        << report(gameLog());
    EXPECT_TRUE(steadyPicture(closed));
    EXPECT_LT(changedPixels(before, closed), changedPixels(before, panel) / 4) << "the panel closed";
    EXPECT_EQ(engine->getGear(), 1);
    if (HasFailure()) {
        keep("before", before);
        keep("panel", panel);
        keep("closed", closed);
    }
}

// One part of every other kind with a panel (the engine's is seen above), each on a block of
// its own in a ring around the player, 2.5 units away, its middle at the height of the eyes.
// The mouse turns the view onto each in turn; E opens the part's panel, drawn whole in the small
// window: the panel's dark colour (the layout's panel widget, centred in the view) reaches all
// four of its corners, the view above it is not darkened, and the panel changes the view where
// it stands. Then E or Escape (in turn) closes it, and the view there is as before.
TEST_F(WalkingGl, UseOnEachKindOfPartOpensItsOwnPanelDrawnWholeAndUseOrEscapeClosesIt) {
    ASSERT_NO_FATAL_FAILURE(join());
    struct Kind {
        const char* name;
        ItemUuid uuid;
        const char* layout;
        // The panel widget that the part's panel centres in the view.
        const char* panel;
    };
    // The thruster, the widest part, comes last: it has one neighbour only.
    const std::array<Kind, 8> kinds = {{
        {"sequence", makeItemUuid("60b4c51c-f5cc-4362-b1ed-823e2d079d65"), "TimedJointController.layout",
         "JointControllerPanel"},
        {"sensor", makeItemUuid("66b204f8-c77c-42ef-adf5-b2d5e28cec6c"), "SensorGui.layout", "Background"},
        {"horn", makeItemUuid("113d57d9-3236-49e9-8347-79a64eec5c4f"), "HornGui.layout", "Background"},
        {"tone", makeItemUuid("0d0bd496-fb17-45e7-9185-a576de917673"), "ToneGui.layout", "Background"},
        {"drum", makeItemUuid("0fec1c70-effd-4d29-b264-b5db4ec49ee8"), "ToneGui_Drum.layout", "Background"},
        {"logic", makeItemUuid("9f0f56e8-2c31-4d83-996c-d00a9b296c3f"), "LogicGui.layout", "Background"},
        {"timer", makeItemUuid("8f7fd0e7-c46e-4944-a414-7ce2437bb30f"), "TimerGui.layout", "Background"},
        {"thruster", makeItemUuid("3f628eea-63cb-49ff-9dc8-9869a9567bf4"), "ThrusterGui.layout",
         "Background"},
    }};
    constexpr float radius = 2.5f;
    constexpr float yawStep = 0.45f;
    GOMBase& registry = host->registry();
    const Vec3f here = walker->getPosition();
    const float eyes = here.z + 0.575f;
    for (size_t i = 0; i < kinds.size(); ++i) {
        const ItemUuid& uuid = kinds[i].uuid;
        const Vec3i size = ShapeManager::getInstance()->getItemSize(uuid);
        ASSERT_GT(size.x * size.y * size.z, 0) << kinds[i].name;
        const float yaw = yawStep * static_cast<float>(i);
        // The body's origin is the corner of its first cell (a quarter unit): the block of four
        // cells high under the part, the part's middle at the eyes.
        const std::shared_ptr<RigidBody> body = registry.createStaticBody(
            repltest::at(here.x - radius * std::sin(yaw) - 0.125f * static_cast<float>(size.x),
                         here.y + radius * std::cos(yaw) - 0.125f * static_cast<float>(size.y),
                         eyes - 0.25f * (4.0f + 0.5f * static_cast<float>(size.z))));
        ASSERT_TRUE(repltest::addBlock(registry, body, {0, 0, 0}, {size.x, size.y, 4}));
        ASSERT_TRUE(repltest::addGamePart(registry, body, uuid, {0, 0, 4})) << kinds[i].name;
    }
    ASSERT_TRUE(watch([&] { return programHasTheHostsObjects(); }, 60s))
        << host->world() << report(gameLog());

    for (size_t i = 0; i < kinds.size(); ++i) {
        const Kind& kind = kinds[i];
        SCOPED_TRACE(kind.name);
        ASSERT_TRUE(turnTo(yawStep * static_cast<float>(i))) << walker->getYaw() << "\n" << report(gameLog());
        Picture before;
        ASSERT_TRUE(steadyPicture(before));
        const std::optional<LayoutRect> placed = centredPanel(
            runDir / "Data" / "Gui" / "Layouts" / kind.layout, kind.panel, before.width, before.height);
        ASSERT_TRUE(placed.has_value()) << kind.layout;
        const LayoutRect panel = *placed;
        EXPECT_TRUE(panel.left >= 0 && panel.top >= 0 && panel.left + panel.width <= before.width &&
                    panel.top + panel.height <= before.height)
            << "the panel (" << panel.left << ", " << panel.top << ", " << panel.width << " x "
            << panel.height << ") lies out of the " << before.width << " x " << before.height << " view";
        // Where the panel stands, above the arms (which idle).
        const LayoutRect where{panel.left, panel.top, panel.width,
                               std::min(panel.top + panel.height, armsTop(before)) - panel.top};
        const auto changedWhere = [&](const Picture& picture) {
            return std::max(0,
                            before.changedPixels(picture, where.left, where.top, where.width, where.height));
        };
        // A tap, as on the engine: the panel takes E once it is open.
        xdotool("key e");
        Picture shown;
        std::string seen;
        const bool opened = watch(
            [&] {
                shown = Picture::capture(id);
                return changedWhere(shown) > where.width * where.height / 3 &&
                       panelShownWhole(shown, before, panel, seen);
            },
            60s);
        EXPECT_TRUE(opened) << changedWhere(shown) << " of " << where.width * where.height
                            << " pixels changed;" << seen << "\n"
                            << report(gameLog());
        // The whole panel, once it has come in: a loaded machine may have shown it half faded.
        EXPECT_TRUE(steadyPicture(shown));
        EXPECT_TRUE(panelShownWhole(shown, before, panel, seen)) << seen;
        keep(std::string("panel-") + kind.name, shown);

        // Closed in turn by E and by Escape.
        xdotool(i % 2 == 0 ? "key e" : "key Escape");
        Picture closed;
        EXPECT_TRUE(watch(
            [&] { return changedWhere(closed = Picture::capture(id)) < where.width * where.height / 20; },
            60s))
            << changedWhere(closed) << " of " << where.width * where.height << " pixels changed\n"
            << report(gameLog());
        if (HasFailure()) {
            keep(std::string("before-") + kind.name, before);
            keep(std::string("closed-") + kind.name, closed);
        }
    }
}

// The build and removal modes of the joined program: key 3 takes the wooden block, the view goes
// down to the ground and the green preview shows where it would go (Alt+Z hides it); the left
// button held while the mouse moves sideways builds a dragged block, three cells long, on the
// host; the right button held over it shows the orange remove box, and letting go removes the
// cells under it. A part goes when the right button is held on it longer than 0.35 s.
TEST_F(WalkingGl, BuildsADraggedBlockAndRemovesItWithADragBox) {
    ASSERT_NO_FATAL_FAILURE(join());
    GOMBase& registry = host->registry();
    const auto liveBodies = [&] {
        size_t count = 0;
        for (const auto& [bodyId, body] : registry.getBodies()) {
            count += body->getRevision() >= 0 ? 1 : 0;
        }
        return count;
    };
    const size_t bodiesBefore = liveBodies();
    // The cells of every live block.
    const auto blockCells = [&] {
        int32_t cells = 0;
        for (const auto& [partId, part] : registry.getChildShapes()) {
            if (part->getRevision() >= 0 && part->hasShape() && part->getShape()->isBlock()) {
                const Vec3i extents = part->getShape()->getBox().extents();
                cells += extents.x * extents.y * extents.z;
            }
        }
        return cells;
    };
    const auto green = [](int r, int g, int b) { return g > 120 && g > r + 50 && g > b + 50; };
    const auto orange = [](int r, int g, int b) { return r > 150 && g > 60 && g < r - 40 && b < 80; };

    // Down toward the ground in front of the feet.
    ASSERT_TRUE(lookDownBelow(-0.9f)) << "pitch " << walker->getPitch() << "\n" << report(gameLog());
    Picture empty;
    ASSERT_TRUE(steadyPicture(empty));
    const int greenBefore = empty.count(green);

    xdotool("key 3");
    Picture preview;
    ASSERT_TRUE(watch(
        [&] {
            preview = Picture::capture(id);
            return preview.count(green) > greenBefore + 200;
        },
        60s))
        << preview.count(green) << " green pixels, " << greenBefore << " before\n"
        << report(gameLog());

    // Alt+Z hides the interface and the preview with it; again shows both.
    xdotool("key alt+z");
    Picture hidden;
    EXPECT_TRUE(watch(
        [&] {
            hidden = Picture::capture(id);
            return hidden.count(green) < greenBefore + 50;
        },
        60s))
        << hidden.count(green) << " green pixels";
    xdotool("key alt+z");
    ASSERT_TRUE(watch([&] { return Picture::capture(id).count(green) > greenBefore + 200; }, 60s));

    // Held left button, the mouse sideways, let go: one more body, of a block longer than a cell.
    // Each step sideways waits until the host has the turn, so the program took the press before
    // the last five steps, and every step before the release.
    xdotool("mousedown 1");
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(turnSeen(60, 0));
    }
    xdotool("mouseup 1");
    ASSERT_TRUE(watch([&] { return liveBodies() == bodiesBefore + 1; }, 60s)) << host->world();
    std::shared_ptr<ChildShape> block;
    for (const auto& [partId, part] : registry.getChildShapes()) {
        if (part->getRevision() >= 0 && part->hasShape() && part->getShape()->isBlock()) {
            block = part;
        }
    }
    ASSERT_TRUE(block) << host->world();
    const Vec3i size = block->getShape()->getBox().extents();
    // The view turned right while the character looks along +y: the block grew along x, one
    // cell high. Turning sweeps the aimed point along an arc about the character, which comes
    // nearer along y as it goes: where the first point lay close to a cell's edge, the arc
    // crosses into the next row and the block is two cells deep.
    EXPECT_GE(size.x, 2) << size.x << " " << size.y << " " << size.z;
    EXPECT_LE(size.y, 2) << size.x << " " << size.y << " " << size.z;
    EXPECT_EQ(size.z, 1) << size.x << " " << size.y << " " << size.z;
    std::string log;
    EXPECT_TRUE(watch(
        [&] {
            return (log = gameLog()).find("World objects: " + std::to_string(bodiesBefore + 1) + " bodies") !=
                   std::string::npos;
        },
        60s))
        << report(log);

    // The drag ended where the aim grazes the block's lower front edge: a little higher the aim
    // meets its front face, and the right button held there shows the remove box; along the
    // block, let go: its cells go. The box starts on the first frame that sees the button down
    // with the aim on a block: the button goes down once the host has the raised aim and the
    // picture has settled on it (the count of orange before is of that picture, the wooden block's
    // own orange included), and is pressed again should a frame have seen it before the aim. The
    // orange is counted above the arms: the hands, of much the same colour, go down as the box
    // comes.
    const float pitchBefore = walker->getPitch();
    ASSERT_TRUE(turnSeen(0, -40));
    ASSERT_TRUE(watch([&] { return walker->getPitch() > pitchBefore + 0.02f; }, 60s))
        << "pitch " << walker->getPitch() << " from " << pitchBefore;
    Picture aimed;
    ASSERT_TRUE(steadyPicture(aimed));
    const int orangeBefore = countAboveTheArms(aimed, orange);
    Picture box;
    bool shown = false;
    for (int press = 0; press < 3 && !shown; ++press) {
        xdotool("mousedown 3");
        shown = watch(
            [&] {
                box = Picture::capture(id);
                return countAboveTheArms(box, orange) > orangeBefore + 100;
            },
            60s);
        if (!shown) {
            // Let go without a box: nothing is removed.
            xdotool("mouseup 3");
            ASSERT_EQ(blockCells(), size.x * size.y * size.z) << "cells went under a box the picture missed";
        }
    }
    if (!shown) {
        keep("aimed", aimed);
        keep("box", box);
    }
    ASSERT_TRUE(shown) << countAboveTheArms(box, orange) << " orange pixels, " << orangeBefore << " before\n"
                       << host->world() << report(gameLog());
    // A little along the block, staying on it (a release off every body removes nothing).
    ASSERT_TRUE(turnSeen(20, 0));
    xdotool("mouseup 3");
    // The cells under the box go on the host (a box over the whole block takes the body with it).
    EXPECT_TRUE(watch([&] { return blockCells() < size.x * size.y * size.z; }, 60s)) << host->world();

    // Key 6, the small wheel (five cells across), then built on the ground further ahead and to
    // the left, clear of the character and of what is left of the block; the right button held
    // 0.2 s leaves it, held longer than 0.35 s removes it.
    const ItemUuid wheelUuid = makeItemUuid("4a1b886b-913e-4aad-b5b6-6e41b0db23a6");
    const auto liveWheel = [&] {
        for (const auto& [partId, part] : registry.getChildShapes()) {
            if (part->getRevision() >= 0 && part->hasShape() && part->getShape()->getUuid() != nullptr &&
                *part->getShape()->getUuid() == wheelUuid) {
                return true;
            }
        }
        return false;
    };
    // Here, over what is left of the block beside the character, the wheel would overlap the
    // character: its preview is red. The colours are counted above the arms: the held block goes
    // out of the hands as the wheel comes in.
    const auto red = [](int r, int g, int b) { return r > 120 && r > g + 50 && r > b + 50; };
    Picture unblocked;
    ASSERT_TRUE(steadyPicture(unblocked));
    const int redBefore = countAboveTheArms(unblocked, red);
    xdotool("key 6");
    Picture blocked;
    EXPECT_TRUE(watch(
        [&] {
            blocked = Picture::capture(id);
            return countAboveTheArms(blocked, red) > redBefore + 200;
        },
        60s))
        << countAboveTheArms(blocked, red) << " red pixels, " << redBefore << " before";
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(turnSeen(-60, -60));
    }
    // There the preview is clear of the character: no longer red, green.
    Picture clear;
    ASSERT_TRUE(watch(
        [&] {
            clear = Picture::capture(id);
            return countAboveTheArms(clear, red) < redBefore + 50 &&
                   countAboveTheArms(clear, green) > countAboveTheArms(blocked, green) + 200;
        },
        60s))
        << countAboveTheArms(clear, red) << " red pixels, " << redBefore << " before; "
        << countAboveTheArms(clear, green) << " green pixels, " << countAboveTheArms(blocked, green)
        << " while blocked";
    // The wheel goes out when the button is let go; the press is held until the program has taken
    // it (the host has a turn sent after it).
    xdotool("mousedown 1");
    ASSERT_TRUE(turnSeen(2, 0));
    xdotool("mouseup 1");
    ASSERT_TRUE(watch(liveWheel, 60s)) << host->world() << report(gameLog());
    // Aimed at once the program has it.
    ASSERT_TRUE(watch([&] { return programHasTheHostsObjects(); }, 60s))
        << host->world() << report(gameLog());
    // A click shorter than the removal's hold: the hold counts only the frames that see the
    // button down, so it stays below the 0.2 s that the button is down. Once the host has a turn
    // sent after the release, it still has the wheel.
    xdotool("mousedown 3 sleep 0.2 mouseup 3");
    ASSERT_TRUE(turnSeen(-2, 0));
    EXPECT_TRUE(liveWheel()) << host->world();
    // Held until the host removed it: software rendering under load draws a few frames a second,
    // and the hold counts from the first frame that sees it.
    xdotool("mousedown 3");
    const bool removed = watch([&] { return !liveWheel(); }, 60s);
    xdotool("mouseup 3");
    EXPECT_TRUE(removed) << host->world();
}

// The host's own character four units ahead of the player: the program draws it and its name
// tag over its head, and hides the tag once a wall stands between them.
TEST_F(WalkingGl, AnotherPlayerAheadIsDrawnWithANameTagThatAWallHides) {
    ASSERT_NO_FATAL_FAILURE(join());
    const Vec3f here = walker->getPosition();
    std::shared_ptr<Character> other;
    for (const auto& [characterId, object] : host->registry().getCharacters()) {
        if (auto character = std::dynamic_pointer_cast<Character>(object); character && character != walker) {
            other = character;
        }
    }
    ASSERT_TRUE(other);
    // Whether the last world line of the log counts that many name tags shown.
    const auto nameTags = [&](int count) {
        const std::string log = gameLog();
        static const std::regex pattern(R"(World objects: [^\n]*; drawn: [^\n]* batches, (\d+) name tags)");
        int last = -1;
        for (std::sregex_iterator it(log.begin(), log.end(), pattern), end; it != end; ++it) {
            last = std::stoi((*it)[1]);
        }
        return last == count;
    };
    Picture empty;
    ASSERT_TRUE(steadyPicture(empty));
    other->setPosition({here.x, here.y + 4.0f, here.z});
    ASSERT_TRUE(watch([&] { return nameTags(1); }, 60s)) << report(gameLog());
    // The figure idles, so no two pictures of it need agree: drawn, it changes the picture.
    Picture seen;
    EXPECT_TRUE(watch([&] { return changedPixels(empty, seen = Picture::capture(id)) > 200; }, 60s))
        << changedPixels(empty, seen) << " pixels changed: the other character is not drawn";

    // A wall two units high between them.
    GOMBase& registry = host->registry();
    const std::shared_ptr<RigidBody> wall =
        registry.createStaticBody(repltest::at(here.x - 1.0f, here.y + 2.0f, here.z - 0.7f));
    ASSERT_TRUE(repltest::addBlock(registry, wall, {0, 0, 0}, {8, 4, 12}));
    EXPECT_TRUE(watch([&] { return nameTags(0); }, 60s)) << host->world() << report(gameLog());
}

// Key 9 takes the lift in hand: its ghost shows where the player looks at the ground, and a left
// click there gives the player a lift on the host. Key 0 then takes the connect tool, which marks
// an engine built beside it in the engine's blue.
TEST_F(WalkingGl, KeyNineShowsTheLiftGhostAClickPlacesTheLiftAndKeyZeroMarksAnEngine) {
    ASSERT_NO_FATAL_FAILURE(join());
    GOMBase& registry = host->registry();
    // Down at the ground a few units ahead.
    ASSERT_TRUE(lookDownBelow(-0.5f)) << walker->getPitch() << "\n" << report(gameLog());
    Picture empty;
    ASSERT_TRUE(steadyPicture(empty));

    xdotool("key 9");
    Picture ghost;
    ASSERT_TRUE(watch(
        [&] {
            ghost = Picture::capture(id);
            return changedPixels(empty, ghost) > 400;
        },
        60s))
        << changedPixels(empty, ghost) << " pixels changed\n"
        << report(gameLog());
    ASSERT_EQ(registry.getLiftOfOwner(walker->getOwner()), nullptr);
    // Held until the host has the lift: the lift goes down with the press.
    xdotool("mousedown 1");
    EXPECT_TRUE(watch([&] { return registry.getLiftOfOwner(walker->getOwner()) != nullptr; }, 60s))
        << report(gameLog());
    xdotool("mouseup 1");

    // An engine on a block to the left ahead; the connect tool marks it.
    const Vec3f here = walker->getPosition();
    const std::shared_ptr<RigidBody> body =
        registry.createStaticBody(repltest::at(here.x - 1.5f, here.y + 2.5f, 0.0f));
    ASSERT_TRUE(repltest::addBlock(registry, body, {0, 0, 0}, {4, 4, 2}));
    const ItemUuid engineUuid = makeItemUuid("0e6df0c1-f983-418d-823e-7315aae8ad20");
    const auto part = registry.createChildShape({0, 0, 2}, repltest::PosX, repltest::PosZ,
                                                ShapeManager::getInstance()->createShape(engineUuid, 0));
    ASSERT_TRUE(part && part->getShape());
    registry.attachChildShape(body, part);
    const auto engine = ShapeManager::getInstance()->createController(engineUuid);
    ASSERT_TRUE(engine);
    engine->init(engine);
    engine->setChildShapeId(part->getId());
    part->setController(engine);
    registry.addController(engine);
    // The marker's own blue: the engine's colour on the marker image's white middle.
    const auto markerBlue = [](int r, int g, int b) { return r < 30 && g > 100 && g < 160 && b > 225; };
    Picture built;
    ASSERT_TRUE(steadyPicture(built));
    xdotool("key 0");
    Picture marked;
    EXPECT_TRUE(watch(
        [&] {
            marked = Picture::capture(id);
            return marked.count(markerBlue) > built.count(markerBlue) + 30;
        },
        60s))
        << marked.count(markerBlue) << " marker pixels, " << built.count(markerBlue) << " before\n"
        << report(gameLog());
}

// Use on the player's own lift with a creation on it opens the export window, drawn whole in the
// small window; a click on its name box, a typed name and Save write the blueprint folder with
// the creation's file, its description and a 128 x 128 picture (ImageMagick reads it).
TEST_F(WalkingGl, UseOnTheOwnLiftOpensTheExportWindowWhereATypedNameAndSaveWriteTheBlueprint) {
    ASSERT_NO_FATAL_FAILURE(join());
    GOMBase& registry = host->registry();
    const Vec3f here = walker->getPosition();
    // The lift two units ahead, the creation beside it.
    const std::shared_ptr<Lift> lift = ownLiftAhead();
    ASSERT_TRUE(lift);
    const std::shared_ptr<RigidBody> body =
        registry.createStaticBody(repltest::at(here.x + 3.0f, here.y + 2.0f, 0.0f));
    ASSERT_TRUE(repltest::addBlock(registry, body, {0, 0, 0}, {2, 3, 4}));
    lift->attachBody(body);
    Picture before;
    Picture shown;
    ASSERT_NO_FATAL_FAILURE(useTheLiftAhead(before, shown));

    const std::filesystem::path layout = runDir / "Data" / "Gui" / "Layouts" / "ExportGui.layout";
    const LayoutRect view{0, 0, shown.width, shown.height};
    const auto title = layoutWidgetRect(layout, "Title", view, false);
    const auto save = layoutWidgetRect(layout, "Save", view, false);
    ASSERT_TRUE(title && save);
    // The move, press and release come in one go: the game takes them in order, also within
    // one frame, the press where the pointer went.
    const auto click = [&](const LayoutRect& at) {
        xdotool("mousemove --window " + id + " " + std::to_string(at.centreX()) + " " +
                std::to_string(at.centreY()) + " click 1");
    };
    click(*title);
    xdotool("key ctrl+a type --delay 150 Cart");
    click(*save);

    std::filesystem::path saved;
    const auto findSaved = [&] {
        std::error_code error;
        for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            if (it->path().filename() == "blueprint.json" && it->path().parent_path().filename() != "Temp") {
                saved = it->path().parent_path();
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(watch(findSaved, 60s)) << report(gameLog());
    ASSERT_TRUE(watch(
        [&] {
            return std::filesystem::exists(saved / "icon.png") &&
                   std::filesystem::exists(saved / "description.json");
        },
        60s))
        << saved;
    EXPECT_EQ(fileText(saved / "blueprint.json"), blueprintJsonText({body})) << "the host's creation";
    EXPECT_NE(fileText(saved / "description.json").find("Cart"), std::string::npos)
        << fileText(saved / "description.json");
    EXPECT_EQ(commandOutput("identify -format '%w %h' '" + (saved / "icon.png").string() + "' 2>&1"),
              "128 128");
    // Some of the picture's pixels are fully opaque: the creation drawn, not an empty picture.
    const std::string opaque =
        commandOutput("convert '" + (saved / "icon.png").string() +
                      "' -alpha extract -threshold 99% -format '%[fx:mean]' info: 2>&1");
    EXPECT_GT(std::atof(opaque.c_str()), 0.0) << opaque;
}

// Use on the player's own empty lift opens the blueprint library, drawn in the small window: the
// dark panel of its "Background" fills the view's middle.
TEST_F(WalkingGl, UseOnTheOwnEmptyLiftOpensTheBlueprintLibrary) {
    ASSERT_NO_FATAL_FAILURE(join());
    ASSERT_TRUE(ownLiftAhead());
    Picture before;
    Picture shown;
    ASSERT_NO_FATAL_FAILURE(useTheLiftAhead(before, shown));
    const auto panel = layoutWidgetRect(runDir / "Data" / "Gui" / "Layouts" / "ImportGui.layout",
                                        "Background", LayoutRect{0, 0, shown.width, shown.height}, false);
    ASSERT_TRUE(panel);
    // A band down the empty list, a fiftieth of the panel wide, shows the panel's own colour.
    const LayoutRect band{panel->left + panel->width / 10, panel->top + panel->height / 4, panel->width / 50,
                          panel->height / 2};
    const int bandPixels = band.width * band.height;
    const int panelColoured =
        shown.countIn(band.left, band.top, band.width, band.height, [](int r, int g, int b) {
            return std::max({r, g, b}) < 90;
        });
    EXPECT_GT(panelColoured, bandPixels * 8 / 10)
        << "the library's panel: " << panelColoured << " dark of " << bandPixels;
    if (HasFailure()) {
        keep("before", before);
        keep("library", shown);
    }
}

} // namespace
