// The built program joined to a harness host with physics, whose record of the player puts the
// weld tool on the quickbar's fifth slot. Aimed at a loose creation, the tool shows the yellow
// pickup marker; carried, the ghost is tinted blue over a face where it fits and red where it
// would overlap a wall; let go where it fits, the creation is welded on (the host has one body
// less). Key 1 then takes the handbook, whose left click darkens the screen with the book; a tab
// turns the page and H closes the book. The host's copy of the character hears each step.
#include "HostedGameGl.h"

#include "character/Character.h"
#include "character/CharacterSaveData.h"
#include "net/ClientCommunication.h"
#include "net/ClientInstance.h"
#include "net/ReplicationTestSupport.h"
#include "net/host/ListenServer.h"
#include "objects/database/ToolItemUuids.h"
#include "objects/physics/AimHit.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "objects/physics/PhysicsBase.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr int ViewWidth = 640;
constexpr int ViewHeight = 360;

struct Box {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// How many pixels inside the box pass the test, comparing a picture with one taken before.
int countChanges(const Picture& before, const Picture& after, const Box& box,
                 const std::function<bool(int dr, int dg, int db)>& test) {
    if (before.width == 0 || before.width != after.width || before.height != after.height) {
        return 0;
    }
    int count = 0;
    for (int y = std::max(box.top, 0); y < std::min(box.bottom, after.height); ++y) {
        for (int x = std::max(box.left, 0); x < std::min(box.right, after.width); ++x) {
            const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(after.width) + x) * 3;
            int d[3];
            for (size_t c = 0; c < 3; ++c) {
                d[c] = static_cast<unsigned char>(after.rgb[at + c]) -
                       static_cast<unsigned char>(before.rgb[at + c]);
            }
            count += test(d[0], d[1], d[2]) ? 1 : 0;
        }
    }
    return count;
}

// The mean brightness (0-255) of the pixels inside the box.
double brightness(const Picture& picture, const Box& box) {
    double sum = 0.0;
    int pixels = 0;
    for (int y = std::max(box.top, 0); y < std::min(box.bottom, picture.height); ++y) {
        for (int x = std::max(box.left, 0); x < std::min(box.right, picture.width); ++x) {
            const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(picture.width) + x) * 3;
            for (size_t c = 0; c < 3; ++c) {
                sum += static_cast<unsigned char>(picture.rgb[at + c]);
            }
            ++pixels;
        }
    }
    return pixels > 0 ? sum / (3.0 * pixels) : 0.0;
}

// How many pixels inside the box pass the test.
int pixelsIn(const Picture& picture, const Box& box, const std::function<bool(int r, int g, int b)>& test) {
    int count = 0;
    for (int y = std::max(box.top, 0); y < std::min(box.bottom, picture.height); ++y) {
        for (int x = std::max(box.left, 0); x < std::min(box.right, picture.width); ++x) {
            const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(picture.width) + x) * 3;
            count += test(static_cast<unsigned char>(picture.rgb[at]),
                          static_cast<unsigned char>(picture.rgb[at + 1]),
                          static_cast<unsigned char>(picture.rgb[at + 2]))
                         ? 1
                         : 0;
        }
    }
    return count;
}

// The pickup marker's yellow as it shows through the ghost's blue tint: greener than both its
// red and its blue (the sand around is yellow, the wood brown, the tinted wood blue).
bool markerColour(int r, int g, int b) {
    return g > 120 && g > r + 15 && g > b + 25;
}

std::string text(const btVector3& v) {
    std::ostringstream out;
    out << "(" << v.x() << ", " << v.y() << ", " << v.z() << ")";
    return out.str();
}

class WeldHandbookGl : public HostedGameGl {
protected:
    void SetUp() override {
        HostedGameGl::SetUp();
        realTimeHost = true;
    }

    // The host's record of the joining player gives the weld tool the fifth slot; the program
    // joins, and the test waits until the player's character stands still on the ground.
    void join() {
        ASSERT_NO_FATAL_FAILURE(joinAndSettle(walker, [this] {
            host->getListenServer().addCreatedCallback(
                NetObjKindCharacter, [](const std::shared_ptr<NetObj>& object) {
                    const auto character = std::dynamic_pointer_cast<Character>(object);
                    if (character && std::to_string(character->getOwner()) == playerSteamId) {
                        CharacterSaveData record;
                        character->fillSaveData(record);
                        record.quickbar[4] = weldToolUuid;
                        character->loadSaveData(record);
                    }
                });
        }));
    }

    // Whether the host's copy of the character has raised the event since the start.
    bool heard(ECharacterEvent event) {
        for (ECharacterEvent taken : walker->takeEvents()) {
            events.push_back(taken);
        }
        return std::find(events.begin(), events.end(), event) != events.end();
    }

    // Where the program's view starts for a pitch, and the way it looks (first person, yaw 0).
    btVector3 direction(float pitch) const { return btVector3(0.0f, std::cos(pitch), std::sin(pitch)); }
    btVector3 eye(float pitch) const {
        const Vec3f at = walker->getPosition();
        return btVector3(at.x, at.y, at.z + 0.575f) - 0.25f * direction(pitch);
    }

    // The mouse moves up or down until the host's copy of the character looks at the point
    // (pitch within two thousandths of a radian); the aim then meets the body of that id.
    void lookAt(const btVector3& point, int32_t bodyId) {
        float target = 0.0f;
        for (int i = 0; i < 4; ++i) {
            const btVector3 from = eye(target);
            target = std::atan2(point.z() - from.z(), point.y() - from.y());
        }
        // Radians per pixel of mouse movement, learnt from each move (down lowers the pitch).
        float perPixel = 0.002f;
        for (int step = 0; step < 30; ++step) {
            const float now = walker->getPitch();
            const float error = target - now;
            if (std::abs(error) < 0.002f) {
                break;
            }
            int pixels = static_cast<int>(std::lround(-error / perPixel));
            pixels = std::clamp(pixels, -60, 60);
            pixels = pixels != 0 ? pixels : (error > 0.0f ? -1 : 1);
            xdotool("mousemove_relative -- 0 " + std::to_string(pixels));
            // Until the host has the move: the program sends the pitch with the character's
            // input, the whole move in the frame that took it.
            ASSERT_TRUE(watch([&] { return walker->getPitch() != now; }, 60s))
                << "the host kept pitch " << now << " after a move of " << pixels << " pixels\n"
                << report(gameLog());
            const float moved = walker->getPitch() - now;
            if (std::abs(moved) > 1e-4f && std::abs(pixels) >= 3) {
                perPixel = std::clamp(-moved / static_cast<float>(pixels), 0.0002f, 0.02f);
            }
        }
        ASSERT_NEAR(walker->getPitch(), target, 0.003f) << "looking at " << text(point);
        AimHit aim;
        const float pitch = walker->getPitch();
        host->physics()->rayTestAim(eye(pitch), 7.5f * direction(pitch), walker->getGhostObject(), aim);
        ASSERT_TRUE(aim.hit && aim.kind == bodyId)
            << "looking at " << text(point) << " the aim meets " << aim.kind << " at " << text(aim.hitPoint);
        // The program's own view looks there once its log has the character at that pitch.
        std::optional<LoggedPlayer> logged;
        ASSERT_TRUE(watch(
            [&] {
                logged = lastLoggedPlayer(gameLog());
                return logged && std::abs(logged->pitch - pitch) < 0.0006f;
            },
            180s))
            << "the host has pitch " << pitch << ", the program's log "
            << (logged ? std::to_string(logged->pitch) : std::string("none")) << "\n"
            << report(gameLog());
    }

    // The window's picture once those taken in a row have agreed inside the box (the hands sway
    // outside it) for longer than the program's frames take (its log tells their rate).
    Picture steadyPicture(const Box& box) {
        Picture previous;
        Picture picture;
        SteadyPictures steadiness;
        const bool steady = watch(
            [&] {
                picture = Picture::capture(id);
                const bool same = previous.width == picture.width && picture.width > 0 &&
                                  countChanges(previous, picture, box, [](int dr, int dg, int db) {
                                      return std::max({std::abs(dr), std::abs(dg), std::abs(db)}) > 24;
                                  }) < 20;
                previous = picture;
                return steadiness.still(same, gameLog());
            },
            60s);
        EXPECT_TRUE(steady) << "the picture inside (" << box.left << ", " << box.top << ") to (" << box.right
                            << ", " << box.bottom << ") never held still\n"
                            << report(gameLog());
        return picture;
    }

    size_t liveBodies() {
        size_t count = 0;
        for (const auto& [bodyId, body] : host->registry().getBodies()) {
            count += body && body->getRevision() >= 0 ? 1 : 0;
        }
        return count;
    }

    std::shared_ptr<Character> walker;
    std::vector<ECharacterEvent> events;
};

TEST_F(WeldHandbookGl, CarriesAndWeldsALooseCreationThenOpensTurnsAndClosesTheHandbook) {
    ASSERT_NO_FATAL_FAILURE(join());
    ASSERT_NEAR(walker->getYaw(), 0.0f, 1e-3f);
    const Vec3f here = walker->getPosition();

    // Ahead, a loose creation (1.5 x 1.5 x 0.5 units) on the ground, and beyond it a static slab
    // (3 x 3 x 0.5) whose far end carries a wall (y 5 to 6 ahead, 0.75 over the slab).
    GOMBase& registry = host->registry();
    const auto loose = registry.createDynamicBody(repltest::at(here.x, here.y + 2.0f, 0.25f));
    ASSERT_TRUE(repltest::addBlock(registry, loose, {-3, -3, -1}, {6, 6, 2}));
    const auto slab = registry.createStaticBody(repltest::at(here.x, here.y + 4.5f, 0.5f));
    ASSERT_TRUE(repltest::addBlock(registry, slab, {-6, -6, -2}, {12, 12, 2}));
    ASSERT_TRUE(repltest::addBlock(registry, slab, {-6, 2, 0}, {12, 4, 3}));
    const int32_t looseId = loose->getId();
    const int32_t slabId = slab->getId();
    std::string log;
    ASSERT_TRUE(watch(
        [&] { return (log = gameLog()).find("World objects: 2 bodies, 3 parts") != std::string::npos; }, 60s))
        << report(log);
    // Until the loose creation rests on the host and the program's log has the bodies where the
    // host has them.
    const std::shared_ptr<BodyPhysicsProxy> loosePhysics = registry.getBodyPhysics(looseId);
    const std::shared_ptr<BodyPhysicsProxy> slabPhysics = registry.getBodyPhysics(slabId);
    ASSERT_TRUE(loosePhysics && slabPhysics);
    std::optional<btVector3> loggedCentre;
    const auto hostCentre = [&] {
        return (loosePhysics->getWorldTransform(false).getOrigin() +
                slabPhysics->getWorldTransform(false).getOrigin()) /
               2.0f;
    };
    ASSERT_TRUE(watch(
        [&] {
            if (!loosePhysics->isSleeping()) {
                return false;
            }
            const std::string text = gameLog();
            static const std::regex line(
                R"(World objects: 2 bodies[^\n]*bodies' centre \(([-0-9.]+), ([-0-9.]+), ([-0-9.]+)\))");
            for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it) {
                loggedCentre = btVector3(std::stof((*it)[1]), std::stof((*it)[2]), std::stof((*it)[3]));
            }
            return loggedCentre && (*loggedCentre - hostCentre()).length() < 0.15f;
        },
        60s))
        << "sleeping " << loosePhysics->isSleeping() << ", the host's centre " << text(hostCentre())
        << ", the log's " << (loggedCentre ? text(*loggedCentre) : std::string("none")) << "\n"
        << report(gameLog());

    // The aimed points: the loose creation's top, the slab's top where the flipped creation fits
    // (clear of the wall by more than a cell), and nearer the wall, where it would overlap it.
    const btVector3 onLoose(here.x + 0.125f, here.y + 2.125f, 0.5f);
    const btVector3 fits(here.x + 0.125f, here.y + 3.875f, 0.5f);
    const btVector3 overlaps(here.x + 0.125f, here.y + 4.625f, 0.5f);
    const Box middle{ViewWidth / 2 - 60, ViewHeight / 2 - 60, ViewWidth / 2 + 60, ViewHeight / 2 + 60};
    // Around and above the cross, where the ghost shows, clear of the hands that carry it.
    const Box ghostBox{ViewWidth / 2 - 90, ViewHeight / 2 - 80, ViewWidth / 2 + 90, ViewHeight / 2 + 20};

    // The view of the loose creation with the handbook in hand; key 5 then takes the weld tool,
    // which shows the pickup marker on the aimed face, under the cross.
    ASSERT_NO_FATAL_FAILURE(lookAt(onLoose, looseId));
    const Picture unmarked = steadyPicture(middle);
    keep("unmarked", unmarked);
    // The key is held until the host's character holds the tool.
    xdotool("keydown 5");
    const bool welding = watch([&] { return walker->getInput().item == weldToolUuid; }, 60s);
    xdotool("keyup 5");
    ASSERT_TRUE(welding) << "holding " << itemUuidToString(walker->getInput().item) << ", slot 5 "
                         << itemUuidToString(walker->getInput().quickbar[4]) << "\n"
                         << report(gameLog());
    const auto markerIn = [&](const Picture& picture) { return pixelsIn(picture, middle, markerColour); };
    Picture marked;
    EXPECT_TRUE(watch([&] { return markerIn(marked = Picture::capture(id)) > markerIn(unmarked) + 30; }, 60s))
        << markerIn(marked) << " marker pixels, " << markerIn(unmarked) << " before\n"
        << report(gameLog());
    keep("marked", marked);

    // Aimed at a static creation the tool shows nothing: the views before anything is held.
    ASSERT_NO_FATAL_FAILURE(lookAt(fits, slabId));
    const Picture fitsEmpty = steadyPicture(ghostBox);
    keep("fitsEmpty", fitsEmpty);
    ASSERT_NO_FATAL_FAILURE(lookAt(overlaps, slabId));
    const Picture overlapsEmpty = steadyPicture(ghostBox);
    keep("overlapsEmpty", overlapsEmpty);
    ASSERT_NO_FATAL_FAILURE(lookAt(onLoose, looseId));

    // The left button held takes the creation; its ghost follows the aim.
    xdotool("mousedown 1");
    ASSERT_TRUE(watch([&] { return heard(CE_WELD_CARRY_STARTED); }, 60s)) << report(gameLog());

    const auto tinted = [](int dr, int, int db) { return db - dr > 40; };
    const auto reddened = [](int dr, int, int db) { return dr - db > 40; };
    ASSERT_NO_FATAL_FAILURE(lookAt(overlaps, slabId));
    Picture overlapping;
    EXPECT_TRUE(watch(
        [&] {
            overlapping = Picture::capture(id);
            return countChanges(overlapsEmpty, overlapping, ghostBox, reddened) > 300;
        },
        60s))
        << "the ghost over the wall is red: " << countChanges(overlapsEmpty, overlapping, ghostBox, reddened);
    keep("overlapping", overlapping);

    // Blue, not red: a tenth of its tinted pixels at most turned redder. The aim comes back to
    // within a pixel row of where the empty view was taken, and the wall's top edge against the
    // bright sky a row lower turns a row of pixels redder.
    ASSERT_NO_FATAL_FAILURE(lookAt(fits, slabId));
    Picture fitting;
    EXPECT_TRUE(watch(
        [&] {
            fitting = Picture::capture(id);
            const int blue = countChanges(fitsEmpty, fitting, ghostBox, tinted);
            return blue > 300 && countChanges(fitsEmpty, fitting, ghostBox, reddened) < blue / 10;
        },
        60s))
        << "the ghost where it fits is tinted blue, " << countChanges(fitsEmpty, fitting, ghostBox, tinted)
        << " pixels, and nowhere red, " << countChanges(fitsEmpty, fitting, ghostBox, reddened);
    keep("fitting", fitting);

    // Let go where it fits: the host welds it onto the slab.
    const size_t bodies = liveBodies();
    xdotool("mouseup 1");
    EXPECT_TRUE(watch([&] { return liveBodies() == bodies - 1 && !registry.getBody(looseId); }, 60s))
        << host->world() << report(gameLog());
    // The player's tool raises the event as it sends the weld; the event reaches the host with the
    // player's next input, which may come after the host has welded.
    EXPECT_TRUE(watch([&] { return heard(CE_WELD_CARRIED_WELDED); }, 60s)) << report(gameLog());
    EXPECT_EQ(slab->getChildShapes().size(), 3u) << host->world();
    EXPECT_TRUE(watch(
        [&] { return (log = gameLog()).find("World objects: 1 bodies, 3 parts") != std::string::npos; }, 60s))
        << report(log);

    // Key 1, the handbook; its left click opens the book over a darkened screen.
    xdotool("keydown 1");
    const bool reading = watch([&] { return walker->getInput().item == handbookUuid; }, 60s);
    xdotool("keyup 1");
    ASSERT_TRUE(reading) << report(gameLog());
    const Box corner{0, 0, 60, ViewHeight};
    const Picture game = steadyPicture(corner);
    keep("game", game);
    // Held until the book says it opened (it opens on the press).
    xdotool("mousedown 1");
    EXPECT_TRUE(watch([&] { return heard(CE_HANDBOOK_OPENED); }, 60s)) << report(gameLog());
    xdotool("mouseup 1");
    Picture book;
    EXPECT_TRUE(watch(
        [&] {
            book = Picture::capture(id);
            return brightness(book, corner) < brightness(game, corner) * 0.6;
        },
        60s))
        << brightness(book, corner) << " against " << brightness(game, corner);
    keep("book", book);

    // The fourth tab ("Lift"): the book of 1400 x 800 reference pixels, scaled to the window's
    // height and centred, has its tabs 100 apart from 40 along its top edge.
    const float scale = ViewHeight / 1080.0f;
    const int panelLeft = (ViewWidth - static_cast<int>(1400 * scale)) / 2;
    const int panelTop = (ViewHeight - static_cast<int>(800 * scale)) / 2;
    const int tabX = panelLeft + static_cast<int>((340 + 44) * scale);
    const int tabY = panelTop + static_cast<int>((10 + 32) * scale);
    const Box pageBox{panelLeft + static_cast<int>(40 * scale), panelTop + static_cast<int>(100 * scale),
                      panelLeft + static_cast<int>(1360 * scale), panelTop + static_cast<int>(740 * scale)};
    // The pointer out of the way: only the page's own text changes. The move onto the tab, the
    // click and the move away go in one go: the game takes them in order, the click on the tab.
    xdotool("mousemove --window " + id + " 5 5");
    const Picture firstPage = steadyPicture(pageBox);
    keep("firstPage", firstPage);
    xdotool("mousemove --window " + id + " " + std::to_string(tabX) + " " + std::to_string(tabY) +
            " click 1 mousemove --window " + id + " 5 5");
    Picture turned;
    EXPECT_TRUE(watch(
        [&] {
            turned = Picture::capture(id);
            return countChanges(firstPage, turned, pageBox, [](int dr, int dg, int db) {
                       return std::abs(dr) + std::abs(dg) + std::abs(db) > 90;
                   }) > 1000;
        },
        60s))
        << "the page did not turn\n"
        << report(gameLog());
    keep("turned", turned);

    // H closes the book: the screen is as bright as before. A tap, down and up in one go, which
    // the game takes also within one frame: held until the host hears of it, the key would repeat
    // on a slow machine and open the book again.
    xdotool("key h");
    EXPECT_TRUE(watch([&] { return heard(CE_HANDBOOK_CLOSED); }, 60s)) << report(gameLog());
    Picture closed;
    EXPECT_TRUE(watch(
        [&] {
            closed = Picture::capture(id);
            return brightness(closed, corner) > brightness(game, corner) * 0.85;
        },
        60s))
        << brightness(closed, corner) << " against " << brightness(game, corner);
    keep("closed", closed);
}

} // namespace
