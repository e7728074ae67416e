// The handbook's first cart as a player builds it through the program's own keys and mouse, in a
// flat world the main menu makes, page by page as the handbook's "Your first cart" reads; then
// the player sits on it and drives it. Each aim is taken by what the program logs of the
// player's place and view ("Player at ... yaw, pitch"), each step waits for the host's world in
// the game log ("World objects": its counts and the bodies' centre) and, once the program has
// ended, in its save file.
#include "MenuHostedWorldGl.h"

#include "character/Character.h"
#include "objects/database/ItemUuid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using namespace menugl;

namespace {

const ItemUuid woodUuid = makeItemUuid("a6c6ce30-dd47-4587-b475-085d55c6a3b4");
const ItemUuid wheelUuid = makeItemUuid("4a1b886b-913e-4aad-b5b6-6e41b0db23a6");
const ItemUuid steeringSeatUuid = makeItemUuid("cf3fdcfc-a7e5-4497-b000-ffda67dd8db7");
const ItemUuid gasEngineUuid = makeItemUuid("d5e36413-b3c1-4636-8447-3410c352ec7b");

// The default quickbar's slots (from 0) of what the handbook names by its key.
constexpr int WoodSlot = 2;
constexpr int BearingSlot = 4;
constexpr int WheelSlot = 5;
constexpr int SeatSlot = 6;
constexpr int EngineSlot = 7;
constexpr int LiftSlot = 8;
constexpr int ConnectSlot = 9;

// World units of one cell.
constexpr float Cell = 0.25f;

class HandbookCartGl : public MenuHostedWorldGl {
protected:
    // The middle of a cell's face: the cell's middle moved half a cell along the normal's axis.
    static btVector3 face(int x, int y, int z, int nx, int ny, int nz) {
        return btVector3((static_cast<float>(x) + 0.5f + 0.5f * static_cast<float>(nx)) * Cell,
                         (static_cast<float>(y) + 0.5f + 0.5f * static_cast<float>(ny)) * Cell,
                         (static_cast<float>(z) + 0.5f + 0.5f * static_cast<float>(nz)) * Cell);
    }
    // A grid point of the cells' corners.
    static btVector3 corner(float x, float y, float z) { return btVector3(x * Cell, y * Cell, z * Cell); }
    // The host's world now, as the log last named it.
    LoggedWorld worldNow() {
        const std::optional<LoggedWorld> now = loggedWorld(1);
        EXPECT_TRUE(now.has_value());
        return now.value_or(LoggedWorld{});
    }
    // Until the host's world holds that many more parts, joints and block cells than `before`
    // (a block laid against another of wood joins it: the cells tell that it was built).
    bool grew(const LoggedWorld& before, int parts, int joints, int cells) {
        return waitFor(
            host,
            [&] {
                const std::optional<LoggedWorld> now = loggedWorld(1);
                return now && now->parts == before.parts + parts && now->joints == before.joints + joints &&
                       now->blockCells == before.blockCells + cells;
            },
            180s);
    }
    // Aimed at the point, a click, until the host's world has grown so.
    void clickAdding(const btVector3& at, int parts, int joints, int cells, const std::string& what) {
        ASSERT_NO_FATAL_FAILURE(lookAt(at));
        const LoggedWorld before = worldNow();
        pressAcrossFrames(host, "mousedown 1", "mouseup 1");
        const bool built = grew(before, parts, joints, cells);
        if (!built) {
            keep(what);
        }
        ASSERT_TRUE(built) << what << ": " << worldText() << "\n" << report(host);
    }
    // A drag of wood from one point to the other, until the host's world has that many more block
    // cells (and parts, where it makes a block of its own).
    void dragAdding(const btVector3& from, const btVector3& to, int parts, int cells,
                    const std::string& what) {
        const LoggedWorld before = worldNow();
        ASSERT_NO_FATAL_FAILURE(drag(from, to));
        const bool built = grew(before, parts, 0, cells);
        if (!built) {
            keep(what);
        }
        ASSERT_TRUE(built) << what << ": " << worldText() << "\n" << report(host);
    }
    // The left button held from one aimed point to the other, let go there.
    void drag(const btVector3& from, const btVector3& to, bool linking = false) {
        ASSERT_NO_FATAL_FAILURE(lookAt(from));
        keys(host, "mousedown 1");
        // The view turns only once the game has drawn frames since the press: a frame that took
        // the press and the turn together would start the drag where the turn had led (with the
        // floor's far corner aimed at, on the ground beyond the platform, where the floor was then
        // built, fixed to the ground). A build drag waits for the picture to hold still over a
        // few frames; the connect tool's link lines move all the time, so a link waits for the
        // log to show whole frames drawn since the press.
        if (linking) {
            ASSERT_TRUE(framesDrawn(host)) << report(host);
        } else {
            Picture pressed;
            ASSERT_TRUE(steadyView(pressed));
        }
        ASSERT_NO_FATAL_FAILURE(lookAt(to));
        keys(host, "mouseup 1");
    }
    // The bodies' centre once the log has not changed it for two seconds (and for longer than the
    // log takes to name a change).
    std::optional<LoggedWorld> restingWorld() {
        std::optional<LoggedWorld> last;
        auto since = std::chrono::steady_clock::now();
        waitFor(
            host,
            [&] {
                const std::optional<LoggedWorld> now = loggedWorld(1);
                if (!now) {
                    return false;
                }
                if (!last || now->x != last->x || now->y != last->y || now->z != last->z) {
                    last = now;
                    since = std::chrono::steady_clock::now();
                }
                return std::chrono::steady_clock::now() - since >=
                       std::max<std::chrono::milliseconds>(2s, summaryTime(host) + 500ms);
            },
            300s);
        return last;
    }
    // The player walks, facing +y (W ahead, D to the right, +x), along one axis at a time until
    // the log has it within a tenth of a unit of the point on the ground; `standing` is then
    // where it stands. Far off, a key is held until the log shows the player within what a
    // second of holding walks (or what it walked on after the last hold was let go) of the
    // point, or past it; near, a press sized by what the presses before walked (the log has no
    // line of the place between its seconds) is made and the log shows where it led. A machine
    // that draws slowly walks slowly: it only takes longer.
    void walkTo(float x, float y) {
        ASSERT_NO_FATAL_FAILURE(lookAt(standing + btVector3(0.0f, 20.0f, 0.575f)));
        // Units walked a second of holding: full speed until a press has shown otherwise. And how
        // far the player walked on after the log showed it near, while the key was let go (the
        // test and the program may both be slow to act on it): a second of walking until a hold
        // has shown it.
        float speed = Character::WalkSpeed;
        std::optional<float> coasted;
        std::string seen = "no press yet";
        const auto deadline = std::chrono::steady_clock::now() + 5min;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::optional<LoggedPlayer> now = loggedPlayer(1);
            ASSERT_TRUE(now.has_value());
            const float dx = x - now->x;
            const float dy = y - now->y;
            // (The log has tenths: a tenth off, the player stands on the tenth it aims at.)
            if (std::abs(dx) < 0.15f && std::abs(dy) < 0.15f) {
                standing = btVector3(now->x, now->y, now->z);
                return;
            }
            const bool across = std::abs(dx) > std::abs(dy);
            const float away = across ? dx : dy;
            const char* key = across ? (away > 0.0f ? "d" : "a") : (away > 0.0f ? "w" : "s");
            // How far the player still is from the point along the way it walks.
            const auto left = [&](const LoggedPlayer& at) {
                return (across ? x - at.x : y - at.y) * (away > 0.0f ? 1.0f : -1.0f);
            };
            const int lines = countOf(host.gameLog(), "Player at");
            const auto pressed = std::chrono::steady_clock::now();
            std::optional<LoggedPlayer> at = now;
            // Held while further than three seconds of walking and than what it walks on after
            // the key is let go: the presses sized by time reach no further than a second.
            float leftAtRelease = 0.0f;
            const float coast = coasted.value_or(speed);
            const bool holding = std::abs(away) > std::max(3.0f * speed, 2.0f * coast);
            if (holding) {
                keys(host, std::string("keydown ") + key);
                const bool near = waitFor(
                    host,
                    [&] {
                        at = loggedPlayer(1);
                        return at && left(*at) <= std::max(speed, coast);
                    },
                    120s);
                keys(host, std::string("keyup ") + key);
                leftAtRelease = left(*at);
                const float held =
                    std::chrono::duration<float>(std::chrono::steady_clock::now() - pressed).count();
                ASSERT_TRUE(near) << "holding " << key << " for two minutes, the player came from (" << now->x
                                  << ", " << now->y << ") to (" << at->x << ", " << at->y
                                  << ") on its way to (" << x << ", " << y << ")\n"
                                  << report(host);
                if (std::abs(away) - left(*at) > 0.3f) {
                    speed =
                        std::clamp((std::abs(away) - left(*at)) / held, 0.05f, 2.0f * Character::WalkSpeed);
                }
            } else {
                // Six tenths of the way's time at the speed seen: the press never passes the point.
                const float seconds = std::clamp(std::abs(away) / speed * 0.6f, 0.02f, 1.0f);
                keys(host,
                     std::string("keydown ") + key + " sleep " + std::to_string(seconds) + " keyup " + key);
                const bool moved = waitFor(
                    host,
                    [&] {
                        at = loggedPlayer(1);
                        return countOf(host.gameLog(), "Player at") > lines && at &&
                               (at->x != now->x || at->y != now->y);
                    },
                    std::chrono::duration_cast<std::chrono::seconds>(2 * summaryTime(host)) + 1s);
                if (!moved) {
                    // A press shorter than the program's frame: the next is twice as long.
                    speed /= 2.0f;
                    seen = "a press of " + std::to_string(seconds) + " s on " + key + " that did not move it";
                    continue;
                }
            }
            // The log's place once the player stands.
            ASSERT_TRUE(stillFor(1500ms)) << report(host);
            at = loggedPlayer(1);
            ASSERT_TRUE(at.has_value());
            const float walked = std::abs(away) - left(*at);
            if (holding) {
                coasted = std::clamp(leftAtRelease - left(*at), 0.1f, 2.0f * Character::WalkSpeed);
            } else if (std::abs(walked) > 0.05f) {
                const float seconds = std::clamp(std::abs(away) / speed * 0.6f, 0.02f, 1.0f);
                speed = std::clamp(std::abs(walked) / seconds, 0.05f, 2.0f * Character::WalkSpeed);
            }
            seen = std::string("a press on ") + key + " that led from (" + std::to_string(now->x) + ", " +
                   std::to_string(now->y) + ") to (" + std::to_string(at->x) + ", " + std::to_string(at->y) +
                   ")";
        }
        FAIL() << "the player never came to (" << x << ", " << y
               << ") within five minutes; the last step: " << seen << "\n"
               << report(host);
    }
    // The connect tool's drag from one part's marker to another's, until the log names the link
    // made between parts of those names.
    void link(const btVector3& from, const btVector3& to, const std::string& fromName,
              const std::string& toName) {
        const size_t before = host.gameLog().size();
        ASSERT_NO_FATAL_FAILURE(drag(from, to, true));
        ASSERT_TRUE(waitFor(
            host, [&] { return linkLogged("made", fromName, toName, before); }, 120s))
            << "no link made from the " << fromName << " to the " << toName << "\n"
            << report(host);
    }
    // A right click on a bearing's marker with the connect tool, until the log names its link
    // from a part of that name reversed.
    void reverse(const btVector3& at, const std::string& fromName) {
        ASSERT_NO_FATAL_FAILURE(lookAt(at));
        const size_t before = host.gameLog().size();
        pressAcrossFrames(host, "mousedown 3", "mouseup 3");
        ASSERT_TRUE(waitFor(
            host, [&] { return linkLogged("reversed", fromName, "bearing", before); }, 120s))
            << "no link from the " << fromName << " reversed\n"
            << report(host);
    }
    // Whether the log from `from` on has a line "Link <what>: <fromName> <id> -> <toName> <id>".
    bool linkLogged(const std::string& what, const std::string& fromName, const std::string& toName,
                    size_t from) const {
        const std::string log = host.gameLog();
        const std::string line = "Link " + what + ": " + fromName + " ";
        for (size_t at = log.find(line, from); at != std::string::npos; at = log.find(line, at + 1)) {
            const std::string rest = log.substr(at, log.find('\n', at) - at);
            if (rest.find(" -> " + toName + " ") != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

// Page by page, the handbook's first cart:
//   1. the lift (9) set down on the ground ahead, its platform low;
//   2. from where the lift was set down, wood (3) pressed on the near left of the four cells in
//      the middle of the platform's cross and dragged five to the right and twelve away: the
//      floor's end on the platform is the cart's front, the far end its back;
//   3. the gas engine (8) on the floor's first four rows, the steering seat (7) just behind it,
//      unturned: its ghost faces -y, back the way a new world's player looks, at the engine;
//   4. Up held on the lift until the floor has risen ten blocks; from beside the back end, under
//      its last row, a bar seven long pressed under the floor's edge nearest the player and
//      dragged across, two blocks clicked onto the end pressed;
//   5. from the same side, a bearing (5) under the middle of the floor's fourth row (the first
//      behind the platform), a bar five long pressed where it meets the floor and dragged away
//      from the player, four blocks clicked onto the end pressed: the bar hangs in the bearing's
//      own cell, in the back axle's row;
//   6. a bearing on each end of both axles, a small wheel (6) on each;
//   7. with the connect tool (0), the links seat -> engine, engine -> each back bearing, seat ->
//      the bearing under the floor; a right click on the back bearing on the seat's left (on the
//      left of a player behind the cart facing its front) and on the one under the floor;
//   8. the right button held on the lift's foot with wood in hand: the lift goes and the cart
//      drops onto its wheels; E on the seat, W drives it forward (several units, in the host's
//      world), D with W turns it right, E gets the player off.
// The save then holds the cart on its wheels, away from where it was built.
TEST_F(HandbookCartGl, TheFirstCartBuiltAsTheHandbookReadsDrivesAndSteers) {
    ASSERT_NO_FATAL_FAILURE(hostANewWorld(true));
    ASSERT_TRUE(waitFor(
        host, [&] { return loggedPlayer(1).has_value(); }, 120s))
        << report(host);
    ASSERT_TRUE(stillFor(2s)) << report(host);
    const std::optional<LoggedPlayer> player = loggedPlayer(1);
    ASSERT_TRUE(player.has_value());
    standing = btVector3(player->x, player->y, player->z);
    // The cells: the lift's foot a unit right of the player and one and a half ahead (its cell is
    // the ground's grid point nearest the aim); its platform's arms reach two cells from it each
    // way.
    const int lx = static_cast<int>(std::lround(standing.x() / Cell)) + 4;
    const int ly = static_cast<int>(std::lround(standing.y() / Cell)) + 6;
    const btVector3 start = standing;

    // 1. The lift.
    ASSERT_TRUE(selectSlot(LiftSlot));
    ASSERT_NO_FATAL_FAILURE(lookAt(corner(static_cast<float>(lx), static_cast<float>(ly), 0.0f)));
    keys(host, "mousedown 1");
    const bool placed = worldHolds(0, 0, 1);
    keys(host, "mouseup 1");
    ASSERT_TRUE(placed) << worldText() << "\n" << report(host);

    // 2. The floor from the near left of the four cells in the middle of the platform's cross,
    // inside both of its arms (the platform's top two cells up at its lowest level), five
    // cells to the right and twelve away from the player: a dragged block grows from the cell
    // pressed, so the floor's front end is on the platform.
    ASSERT_TRUE(selectSlot(WoodSlot));
    const int floorX = lx - 1;
    const int floorY = ly - 1;
    const int top = 2;
    ASSERT_NO_FATAL_FAILURE(dragAdding(face(floorX, floorY, top - 1, 0, 0, 1),
                                       face(floorX + 4, floorY + 11, top - 1, 0, 0, 1), 1, 60, "the floor"));
    ASSERT_TRUE(worldHolds(1, 1, 1)) << worldText() << "\n" << report(host);
    keep("floor");

    // 3. The engine on the front end's first four rows, the seat behind it (both four cells
    // across: aimed at the floor's top where their middle goes). The engine, a unit high, hides
    // the floor behind it from the front: the player goes to the floor's side for the seat.
    const float floorTop = static_cast<float>(top + 1);
    ASSERT_TRUE(selectSlot(EngineSlot));
    ASSERT_NO_FATAL_FAILURE(
        clickAdding(corner(floorX + 2.0f, floorY + 2.0f, floorTop), 1, 0, 0, "the engine"));
    ASSERT_NO_FATAL_FAILURE(
        walkTo(static_cast<float>(floorX - 6) * Cell, (static_cast<float>(floorY) + 6.5f) * Cell));
    ASSERT_TRUE(selectSlot(SeatSlot));
    ASSERT_NO_FATAL_FAILURE(clickAdding(corner(floorX + 2.0f, floorY + 6.0f, floorTop), 1, 0, 0, "the seat"));
    keep("seat");

    // 4. Up held, aimed at the lift's foot where it stands out beside the floor (the lift's hint
    // shows; the platform, in the way from here, is the lift too), until the floor has risen ten
    // levels; the level it comes to rest at is read from the log (the log names the bodies'
    // centre once a second: the platform goes on a few levels).
    ASSERT_TRUE(selectSlot(WoodSlot));
    const btVector3 liftFoot = corner(lx - 1.5f, static_cast<float>(ly), 1.0f);
    ASSERT_NO_FATAL_FAILURE(lookAt(liftFoot));
    const std::optional<LoggedWorld> lowered = restingWorld();
    ASSERT_TRUE(lowered.has_value());
    keys(host, "keydown Up");
    const bool rising = waitFor(
        host,
        [&] {
            const std::optional<LoggedWorld> now = loggedWorld(1);
            return now && now->z > lowered->z + 10 * Cell - 0.3f;
        },
        300s);
    keys(host, "keyup Up");
    ASSERT_TRUE(rising) << "from " << lowered->z << ": " << report(host);
    const std::optional<LoggedWorld> raised = restingWorld();
    ASSERT_TRUE(raised.has_value());
    const int level = static_cast<int>(std::lround((raised->z - lowered->z) / Cell));
    ASSERT_GE(level, 9) << report(host);
    keep("raised");

    // The row just under the floor, where both axles go, each nine long and two cells out past
    // the floor on each side.
    const int under = top + level - 1;
    const int back = floorY + 11;
    // (Just behind the platform, which stands under the floor's first three rows.)
    const int front = floorY + 3;
    const int axleLeft = floorX - 2;
    const int axleRight = floorX + 6;
    // The player stands two and a half units left of the cart, level with the back end, and
    // sees the axles' left ends face on.
    const float leftSide = static_cast<float>(floorX - 10) * Cell;
    ASSERT_NO_FATAL_FAILURE(walkTo(leftSide, (static_cast<float>(back) + 0.5f) * Cell));
    ASSERT_NO_FATAL_FAILURE(dragAdding(face(floorX, back, under, 0, 0, 1),
                                       face(axleRight, back, under, 0, 0, 1), 1, 7, "the back bar"));
    ASSERT_NO_FATAL_FAILURE(
        clickAdding(face(floorX, back, under, -1, 0, 0), 0, 0, 1, "the back bar's first block"));
    ASSERT_NO_FATAL_FAILURE(
        clickAdding(face(floorX - 1, back, under, -1, 0, 0), 0, 0, 1, "the back bar's second block"));
    keep("back-axle");

    // 5. The front axle, seen from the left level with it, under the floor's fourth row: its bar
    // starts in the bearing's own cell, in the back axle's row (`under`).
    ASSERT_NO_FATAL_FAILURE(walkTo(leftSide, (static_cast<float>(front) + 0.5f) * Cell));
    ASSERT_TRUE(selectSlot(BearingSlot));
    ASSERT_NO_FATAL_FAILURE(
        clickAdding(face(floorX + 2, front, under, 0, 0, 1), 0, 1, 0, "the bearing under the front end"));
    // A bearing takes what is built on it where it meets the part it stands on, the middle of
    // its marker: the aim goes there (through the bearing's cell, which stops no aim), and the
    // bar's far end is aimed at in that plane.
    ASSERT_TRUE(selectSlot(WoodSlot));
    ASSERT_NO_FATAL_FAILURE(dragAdding(face(floorX + 2, front, under, 0, 0, 1),
                                       face(axleRight, front, under, 0, 0, 1), 1, 5, "the front bar"));
    ASSERT_TRUE(worldHolds(2, -1)) << "the front bar turns on the bearing: " << worldText() << "\n"
                                   << report(host);
    for (int block = 0; block < 4; ++block) {
        ASSERT_NO_FATAL_FAILURE(
            clickAdding(face(floorX + 2 - block, front, under, -1, 0, 0), 0, 0, 1, "a front bar's block"));
    }
    keep("front-axle");

    // 6. The left wheels: a bearing on each axle's left end, a wheel on each; then the right
    // wheels, seen from two and a half units right of the cart.
    const auto wheelAt = [&](int row, int side, const char* what) {
        const int end = side < 0 ? axleLeft : axleRight;
        ASSERT_TRUE(selectSlot(BearingSlot));
        ASSERT_NO_FATAL_FAILURE(clickAdding(face(end, row, under, side, 0, 0), 0, 1, 0, what));
        ASSERT_TRUE(selectSlot(WheelSlot));
        ASSERT_NO_FATAL_FAILURE(clickAdding(face(end + side, row, under, -side, 0, 0), 1, 0, 0, what));
    };
    ASSERT_NO_FATAL_FAILURE(wheelAt(front, -1, "the front left wheel"));
    ASSERT_NO_FATAL_FAILURE(walkTo(leftSide, (static_cast<float>(back) + 0.5f) * Cell));
    ASSERT_NO_FATAL_FAILURE(wheelAt(back, -1, "the back left wheel"));
    // Round the cart's front, clear of the lift and the front wheels.
    const float rightSide = static_cast<float>(floorX + 15) * Cell;
    ASSERT_NO_FATAL_FAILURE(walkTo(leftSide, start.y()));
    ASSERT_NO_FATAL_FAILURE(walkTo(rightSide, start.y()));
    ASSERT_NO_FATAL_FAILURE(walkTo(rightSide, (static_cast<float>(front) + 0.5f) * Cell));
    ASSERT_NO_FATAL_FAILURE(wheelAt(front, 1, "the front right wheel"));
    ASSERT_NO_FATAL_FAILURE(walkTo(rightSide, (static_cast<float>(back) + 0.5f) * Cell));
    ASSERT_NO_FATAL_FAILURE(wheelAt(back, 1, "the back right wheel"));
    keep("wheels");

    // 7. The links, between the parts' markers (a part's middle; a bearing's disc in the middle
    // of its cell). The seat faces the engine (-y): the driver's left is +x.
    const float raisedTop = floorTop + static_cast<float>(level);
    const btVector3 engine = corner(floorX + 2.0f, floorY + 2.0f, raisedTop + 2.0f);
    const btVector3 seat = corner(floorX + 2.0f, floorY + 6.0f, raisedTop + 2.0f);
    const btVector3 steering = face(floorX + 2, front, under, 0, 0, 0);
    const btVector3 backLeft = face(axleRight + 1, back, under, 0, 0, 0);
    const btVector3 backRight = face(axleLeft - 1, back, under, 0, 0, 0);
    ASSERT_TRUE(selectSlot(ConnectSlot));
    ASSERT_NO_FATAL_FAILURE(link(seat, engine, "steering seat", "gas engine"));
    ASSERT_NO_FATAL_FAILURE(link(engine, backLeft, "gas engine", "bearing"));
    ASSERT_NO_FATAL_FAILURE(link(engine, backRight, "gas engine", "bearing"));
    ASSERT_NO_FATAL_FAILURE(link(seat, steering, "steering seat", "bearing"));
    ASSERT_NO_FATAL_FAILURE(reverse(backLeft, "gas engine"));
    ASSERT_NO_FATAL_FAILURE(reverse(steering, "steering seat"));
    keep("links");

    // 8. The lift taken away: the right button held on its foot (seen from this side) until the
    // host's world has no lift; the cart drops onto its wheels and comes to rest.
    ASSERT_TRUE(selectSlot(WoodSlot));
    ASSERT_NO_FATAL_FAILURE(lookAt(corner(lx + 1.5f, static_cast<float>(ly), 1.0f)));
    keys(host, "mousedown 3");
    const bool gone = worldHolds(-1, -1, 0);
    keys(host, "mouseup 3");
    ASSERT_TRUE(gone) << worldText() << "\n" << report(host);
    const std::optional<LoggedWorld> dropped = restingWorld();
    ASSERT_TRUE(dropped.has_value());
    const btVector3 fell(dropped->x - raised->x, dropped->y - raised->y, dropped->z - raised->z);
    EXPECT_LT(fell.z(), -1.5f) << "the cart dropped onto its wheels";
    keep("dropped");

    // E on the seat's right side, where it stands now.
    ASSERT_NO_FATAL_FAILURE(lookAt(corner(floorX + 4.0f, floorY + 6.0f, raisedTop + 2.0f) + fell));
    ASSERT_TRUE(tapUse(true)) << report(host);
    // The driver's place, as the log names it while seated, is the cart's: the seat is on the
    // floor. (The bodies' centre is not: a wheel's body keeps the grid of the floor it was built
    // on, whose origin, far from the wheel's axle, goes round it as the wheel turns.)
    ASSERT_TRUE(stillFor(1500ms)) << report(host);
    const std::optional<LoggedPlayer> seated = loggedPlayer(1);
    ASSERT_TRUE(seated.has_value());
    const btVector3 parked(seated->x, seated->y, 0.0f);
    const auto driverAt = [&]() -> std::optional<btVector3> {
        const std::optional<LoggedPlayer> now = loggedPlayer(1);
        return now ? std::optional<btVector3>(btVector3(now->x, now->y, 0.0f)) : std::nullopt;
    };

    // W until the driver has gone three units; the cart goes toward -y, ahead of the driver.
    keys(host, "keydown w");
    std::optional<btVector3> driven;
    const bool drove = waitFor(
        host, [&] { return (driven = driverAt()) && driven->distance(parked) > 3.0f; }, 300s);
    if (!drove) {
        keys(host, "keyup w");
    }
    ASSERT_TRUE(drove) << "from (" << parked.x() << ", " << parked.y() << "): " << report(host);
    const btVector3 ahead = (*driven - parked).normalized();
    EXPECT_LT(ahead.y(), -0.9f) << "the cart went (" << ahead.x() << ", " << ahead.y() << ")";
    keep("driven");

    // D with W held until the way the driver goes has turned half a radian, to the right: the
    // way between two of the log's places a unit or more apart. (Turning, the cart circles, and
    // on a loaded machine its circles drift on ahead: the way from where D went down may stay
    // near straight ahead.)
    btVector3 from = *driven;
    keys(host, "keydown d");
    float turned = 0.0f;
    const bool steered = waitFor(
        host,
        [&] {
            const std::optional<btVector3> now = driverAt();
            if (!now || now->distance(from) < 1.0f) {
                return false;
            }
            const btVector3 way = *now - from;
            from = *now;
            turned = turn(std::atan2(ahead.y(), ahead.x()), std::atan2(way.y(), way.x()));
            return std::abs(turned) > 0.5f;
        },
        300s);
    keys(host, "keyup d keyup w");
    ASSERT_TRUE(steered) << "turned " << turned << " rad: " << report(host);
    EXPECT_LT(turned, 0.0f) << "D turns it to the right";
    keep("steered");

    // E gets the player off.
    ASSERT_TRUE(restingWorld().has_value());
    ASSERT_TRUE(tapUse(false)) << report(host);

    ASSERT_NO_FATAL_FAILURE(endWithAltF4(host));
    const std::vector<SavedPart> saved = savedParts();
    const auto count = [&](const ItemUuid& item, const Vec3i& size) {
        return std::count_if(saved.begin(), saved.end(), [&](const SavedPart& part) {
            return part.item == item && (size.x == 0 || part.size == size);
        });
    };
    EXPECT_EQ(count(woodUuid, Vec3i(5, 12, 1)), 1);
    // The blocks clicked onto each bar's end joined it.
    EXPECT_EQ(count(woodUuid, Vec3i(9, 1, 1)), 2);
    EXPECT_EQ(count(wheelUuid, Vec3i(0, 0, 0)), 4);
    EXPECT_EQ(count(gasEngineUuid, Vec3i(0, 0, 0)), 1);
    EXPECT_EQ(count(steeringSeatUuid, Vec3i(0, 0, 0)), 1);
    // The seat stands upright, facing the engine (-y) as the handbook has it.
    const auto seatPart = std::find_if(saved.begin(), saved.end(),
                                       [&](const SavedPart& part) { return part.item == steeringSeatUuid; });
    ASSERT_NE(seatPart, saved.end());
    EXPECT_EQ(seatPart->zAxis, Vec3i(0, 0, 1));
    EXPECT_EQ(seatPart->xAxis, Vec3i(1, 0, 0));
    // The floor stands on its wheels (its top up) away from where it was built. (Where it points
    // is not read here: at full lock the cart goes on turning for the second the log takes to
    // show the turn, so it may have come round a whole circle; the way the turn went is read
    // from its path above.)
    const auto floor = std::find_if(saved.begin(), saved.end(), [&](const SavedPart& part) {
        return part.item == woodUuid && part.size == Vec3i(5, 12, 1);
    });
    ASSERT_NE(floor, saved.end());
    EXPECT_GT((floor->body.getBasis() * btVector3(0.0f, 0.0f, 1.0f)).z(), 0.9f)
        << "the cart stands on its wheels";
    const btVector3 builtAt(raised->x, raised->y, 0.0f);
    const btVector3 savedAt(floor->body.getOrigin().x(), floor->body.getOrigin().y(), 0.0f);
    EXPECT_GT(savedAt.distance(builtAt), 3.0f) << "the saved cart stands where it was driven";
}

} // namespace
