// The handbook's first cart as a player builds it through the program's own keys and mouse, in a
// flat world the main menu makes: each aim is taken by what the program logs of the player's view
// ("Player at ... yaw, pitch"), each step waits for the host's world in the game log ("World
// objects") and, once the program has ended, in its save file.
#include "MenuHostedWorldGl.h"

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
const ItemUuid steeringSeatUuid = makeItemUuid("cf3fdcfc-a7e5-4497-b000-ffda67dd8db7");
const ItemUuid gasEngineUuid = makeItemUuid("d5e36413-b3c1-4636-8447-3410c352ec7b");

// The default quickbar's slots (from 0) of what the handbook names by its key.
constexpr int WoodSlot = 2;
constexpr int EngineSlot = 7;
constexpr int SeatSlot = 6;
constexpr int LiftSlot = 8;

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
    // The left button pressed and let go with the view where it is; until the host's world holds
    // that many parts.
    bool clickUntil(int parts) {
        keys(host, "mousedown 1 sleep 0.3 mouseup 1");
        return worldHolds(-1, parts);
    }
    // The left button held from one aimed point to the other, let go there.
    void drag(const btVector3& from, const btVector3& to) {
        ASSERT_NO_FATAL_FAILURE(lookAt(from));
        keys(host, "mousedown 1");
        // The view turns only once the picture has held still after the press: a frame that took
        // the press and the turn together would start the drag where the turn had led (with the
        // floor's far corner aimed at, on the ground beyond the platform, where the floor was then
        // built, fixed to the ground).
        Picture pressed;
        ASSERT_TRUE(steadyView(pressed));
        ASSERT_NO_FATAL_FAILURE(lookAt(to));
        keys(host, "mouseup 1");
    }
    // The bodies' centre height once the log has not changed it for two seconds.
    float restingHeight() {
        float last = -1000.0f;
        auto since = std::chrono::steady_clock::now();
        waitFor(
            host,
            [&] {
                const std::optional<LoggedWorld> now = loggedWorld(1);
                if (!now) {
                    return false;
                }
                if (now->z != last) {
                    last = now->z;
                    since = std::chrono::steady_clock::now();
                }
                return std::chrono::steady_clock::now() - since >= 2s;
            },
            60s);
        return last;
    }
};

// Lift (9) set down on the ground ahead; wood (3) dragged from a corner cell of the platform into
// a floor five cells wide and twelve long reaching past the platform; the gas engine (8) and the
// steering seat (7) on the floor's front end while its top is below the player's eyes; Up held
// raises the floor with the platform well above the player's head, where the player sees the
// floor's underside and drags a bar across the back end under it. The save holds the floor, the
// bar, the engine and the seat.
TEST_F(HandbookCartGl, TheFirstCartsFloorEngineSeatAndABackBarAreBuiltOnTheRaisedLift) {
    ASSERT_NO_FATAL_FAILURE(hostANewWorld(true));
    ASSERT_TRUE(waitFor(
        host, [&] { return loggedPlayer(1).has_value(); }, 120s))
        << report(host);
    ASSERT_TRUE(stillFor(2s)) << report(host);
    const std::optional<LoggedPlayer> player = loggedPlayer(1);
    ASSERT_TRUE(player.has_value());
    standing = btVector3(player->x, player->y, player->z);
    // The cells: the lift's foot a unit right of the player and one and a half ahead (its cell is the
    // ground's grid point nearest the aim); its platform's arms reach two cells from it each way.
    const int lx = static_cast<int>(std::lround(standing.x() / Cell)) + 4;
    const int ly = static_cast<int>(std::lround(standing.y() / Cell)) + 6;

    ASSERT_TRUE(selectSlot(LiftSlot));
    ASSERT_NO_FATAL_FAILURE(
        lookAt(btVector3(static_cast<float>(lx) * Cell, static_cast<float>(ly) * Cell, 0.0f)));
    keys(host, "mousedown 1");
    const bool placed = worldHolds(0, 0, 1);
    keys(host, "mouseup 1");
    ASSERT_TRUE(placed) << worldText() << "\n" << report(host);

    // The floor from a cell of the platform well inside both of its arms (the platform's top two
    // cells up at its lowest level), five cells to the right and twelve away from the player: a
    // dragged block grows from the cell pressed, so the floor's corner is on the platform.
    ASSERT_TRUE(selectSlot(WoodSlot));
    const int floorX = lx - 1;
    const int floorY = ly - 1;
    const int top = 2;
    ASSERT_NO_FATAL_FAILURE(
        drag(face(floorX, floorY, top - 1, 0, 0, 1), face(floorX + 4, floorY + 11, top - 1, 0, 0, 1)));
    ASSERT_TRUE(worldHolds(1, 1, 1)) << worldText() << "\n" << report(host);
    keep("floor");

    // The engine on the front end's first four rows, the seat behind it (both four cells across:
    // aimed at the floor's top where their middle goes).
    const float floorTop = static_cast<float>(top + 1) * Cell;
    const auto onTop = [&](int x, int y) {
        return btVector3(static_cast<float>(x) * Cell, static_cast<float>(y) * Cell, floorTop);
    };
    ASSERT_TRUE(selectSlot(EngineSlot));
    ASSERT_NO_FATAL_FAILURE(lookAt(onTop(floorX + 2, floorY + 2)));
    ASSERT_TRUE(clickUntil(2)) << worldText() << "\n" << report(host);
    ASSERT_TRUE(selectSlot(SeatSlot));
    ASSERT_NO_FATAL_FAILURE(lookAt(onTop(floorX + 2, floorY + 6)));
    ASSERT_TRUE(clickUntil(3)) << worldText() << "\n" << report(host);
    keep("seat");

    // Up held, aimed at the lift's foot where it stands out beside the floor (the lift's hint
    // shows), until the floor has risen ten levels; the level it comes to rest at is read from
    // the log (the log names the bodies' centre once a second: the platform goes on a few levels).
    ASSERT_TRUE(selectSlot(WoodSlot));
    ASSERT_NO_FATAL_FAILURE(
        lookAt(btVector3((static_cast<float>(lx) - 1.5f) * Cell, static_cast<float>(ly) * Cell, Cell)));
    const float low = restingHeight();
    keys(host, "keydown Up");
    const bool rising = waitFor(
        host,
        [&] {
            const std::optional<LoggedWorld> now = loggedWorld(1);
            return now && now->z > low + 10 * Cell - 0.3f;
        },
        60s);
    keys(host, "keyup Up");
    ASSERT_TRUE(rising) << "from " << low << ": " << report(host);
    const int level = static_cast<int>(std::lround((restingHeight() - low) / Cell));
    ASSERT_GE(level, 9) << report(host);
    keep("raised");

    // Under the back end a bar across the floor's width, dragged on the floor's underside.
    const int under = top + level - 1;
    const int back = floorY + 11;
    ASSERT_NO_FATAL_FAILURE(drag(face(floorX, back, under, 0, 0, 1), face(floorX + 4, back, under, 0, 0, 1)));
    ASSERT_TRUE(worldHolds(-1, 4)) << worldText() << "\n" << report(host);
    keep("bar");

    ASSERT_NO_FATAL_FAILURE(endWithAltF4(host));
    const std::vector<SavedPart> parts = savedParts();
    const auto count = [&](const ItemUuid& item, const Vec3i& size) {
        return std::count_if(parts.begin(), parts.end(), [&](const SavedPart& part) {
            return part.item == item && (size.x == 0 || part.size == size);
        });
    };
    EXPECT_EQ(count(woodUuid, Vec3i(5, 12, 1)), 1);
    EXPECT_EQ(count(woodUuid, Vec3i(5, 1, 1)), 1);
    EXPECT_EQ(count(gasEngineUuid, Vec3i(0, 0, 0)), 1);
    EXPECT_EQ(count(steeringSeatUuid, Vec3i(0, 0, 0)), 1);
}

} // namespace
