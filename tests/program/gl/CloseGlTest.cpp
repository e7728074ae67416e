// Alt+F4 ends the game in order whatever the player has open: the inventory with a tool's or a
// part's information panel showing, or with an item held in the middle of a drag; the handbook
// with a tab's hover text; the chat with a line typed into its box; an engine's panel; the paint
// tool's colour window; the blueprint library on the player's own lift with a button's hover
// text; the pause menu, and the question of the controls page's "Default" over it; a steering
// seat with the player on it. Each state is entered with the program's own keys and mouse in a
// world the test wrote (flat ground, the engine and the seat each on a block at the height of the
// player's eyes, the player's record aiming the view at what the state needs) and loaded from the
// load screen, and is seen in the game log's open windows, the picture or the player's place
// before the keys go. Before the state is entered the mouse turns the view a little; with the
// inventory and on the seat it waits for the log's minute's players' records taken for the save
// first, so that only the save at the end can hold that view. The program then ends with status 0
// and no crash report or exception, and leaves its world saved, unlocked and whole, with the
// player's record as the player left it (the view as turned); once, the load screen hosts it
// again.
#include "MenuHostedWorldGl.h"

#include "app/settings/WorldSettings.h"
#include "character/Character.h"
#include "character/CharacterSaveData.h"
#include "net/ReplicationTestSupport.h"
#include "objects/database/ShapeManager.h"
#include "objects/database/ToolItemUuids.h"
#include "objects/model/ChildShape.h"
#include "objects/model/RigidBody.h"
#include "persistence/DatabaseManager.h"
#include "persistence/WorldLock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

using namespace std::chrono_literals;
using namespace menugl;

namespace {

const ItemUuid gasEngineUuid = makeItemUuid("d5e36413-b3c1-4636-8447-3410c352ec7b");
const ItemUuid steeringSeatUuid = makeItemUuid("cf3fdcfc-a7e5-4497-b000-ffda67dd8db7");

// The middles of the engine (two units ahead, along +y) and the seat (two units to the left), at
// the height of the eyes, and the bare ground two units to the right, where the lift goes.
const btVector3 engineAt(16.0f, 18.0f, 1.275f);
const btVector3 seatAt(14.0f, 16.0f, 1.275f);
const btVector3 groundAt(18.0f, 16.0f, 0.0f);
// The prepared world: two bodies, each a block with a part on it.
constexpr int preparedBodies = 2;
constexpr int preparedParts = 4;
// The quickbar slot of the paint tool (key 5).
constexpr int paintSlot = 4;

enum class Where {
    Inventory,
    ItemDrag,
    Handbook,
    Chat,
    EnginePanel,
    PaintColours,
    Library,
    PauseMenu,
    OptionsQuestion,
    Seat
};

struct State {
    const char* name;
    Where where;
    // What the view starts aimed at.
    const btVector3* aim;
    // For the inventory: the tool row's cell (or -1: the item grid's first cell) under the pointer.
    int toolCell;
    // Whether the load screen hosts the world again afterwards.
    bool loadAgain;
    // Whether the view turns only once the minute's records were taken, so that the file can hold
    // the turned view only from the save at the end. The end saves the same way whatever is open:
    // that wait (a minute in every case) is made with a window open and on the seat; the other
    // states turn at once and their file holds the view as left, from whichever save was last.
    bool afterAFlush;
};

const State states[] = {
    {"InventoryToolInformation", Where::Inventory, &engineAt, 3, true, true},
    {"InventoryPartInformation", Where::Inventory, &engineAt, -1, false, false},
    {"InventoryItemDragged", Where::ItemDrag, &engineAt, -1, false, false},
    {"HandbookTabHoverText", Where::Handbook, &engineAt, -1, false, false},
    {"ChatWithTypedText", Where::Chat, &engineAt, -1, false, false},
    {"EnginePanel", Where::EnginePanel, &engineAt, -1, false, false},
    {"PaintColourWindow", Where::PaintColours, &engineAt, -1, false, false},
    {"BlueprintLibraryHoverText", Where::Library, &groundAt, -1, false, false},
    {"PauseMenu", Where::PauseMenu, &engineAt, -1, false, false},
    {"OptionsQuestion", Where::OptionsQuestion, &engineAt, -1, false, false},
    {"SteeringSeat", Where::Seat, &seatAt, -1, false, true},
};

// The state's name stands for it in the test's messages.
void PrintTo(const State& state, std::ostream* out) {
    *out << state.name;
}

class AltF4Gl : public MenuHostedWorldGl, public ::testing::WithParamInterface<State> {
protected:
    void SetUp() override {
        MenuHostedWorldGl::SetUp();
        standing = flatStandingAt;
    }

    void writePreparedWorld(const btVector3& aim);
    // How long the log goes without a new "Player at" line once the state no longer moves the
    // player: the play state logs it at most once a second of the world's time, and a second and
    // a half of it passes in 1.5 / pace seconds of the clock at the pace of the log's last frame
    // line (at least a second and a half, at most 75 s: the wait for it ends at two minutes).
    std::chrono::milliseconds playerLineSpan() const {
        const double pace = std::clamp(loggedWorldPace(host.gameLog()).value_or(1.0), 0.02, 1.0);
        return std::chrono::milliseconds(static_cast<int64_t>(1500.0 / pace));
    }
    void enter(const State& state);
    void endedInOrder(bool afterAFlush);

    void hoverAnInventoryItem(int toolCell);
    void dragAnItem();
    void hoverAHandbookTab();
    void typeIntoTheChat();
    void askTheOptionsQuestion();
    void sitOnTheSeat();
    void turnTheView(bool afterAFlush);

    // The log's line of the players' records taken for the save every minute; how many there
    // were when the view had turned; the view before and after the turn.
    static constexpr const char* flushLine = "Players' records taken for the save: ";
    int flushesAtTurn = 0;
    LoggedPlayer beforeTurn;
    LoggedPlayer afterTurn;
};

// The prepared world, written into the user's Save folder as the host's save writes it, and the
// player's record: the view aimed at `aim`, the paint tool on the quickbar.
void AltF4Gl::writePreparedWorld(const btVector3& aim) {
    ASSERT_NO_FATAL_FAILURE(writePartsOnBlocks({{gasEngineUuid, engineAt}, {steeringSeatUuid, seatAt}}));
    CharacterSaveData record = recordAimedAt(aim);
    record.quickbar[paintSlot] = paintToolUuid;
    ASSERT_NO_FATAL_FAILURE(writePlayerRecord(record));
}

// The pointer rests on a tool of the tool row or on the item grid's first part until the
// information panel's preview shows it.
void AltF4Gl::hoverAnInventoryItem(int toolCell) {
    Picture unhovered;
    ASSERT_NO_FATAL_FAILURE(openTheInventory(unhovered));
    showTheInformationOf(toolCell >= 0 ? inventoryToolCell(toolCell) : inventoryItemCell(0), unhovered);
}

// The item grid's first part, pressed and carried in steps to the middle of the view, the
// button still held: its icon follows the pointer there.
void AltF4Gl::dragAnItem() {
    Picture unhovered;
    ASSERT_NO_FATAL_FAILURE(openTheInventory(unhovered));
    const LayoutRect first = inventoryItemCell(0);
    const int toX = viewWidth / 2;
    const int toY = viewHeight / 4;
    const LayoutRect icon{toX - first.width / 2, toY - first.height / 2, first.width, first.height};
    dragInTheInventory(first.centreX(), first.centreY(), toX, toY, false);
    // The grid's first part is the wooden block: its icon brings about 200 pixels of the wood's
    // brown into the box, where the engine's dark red, the sky and the pointer have none. (A
    // loaded program draws the last steps of the drag later.)
    const auto wood = [](int r, int g, int b) { return r > 120 && g > 60 && r - b > 50; };
    Picture dragged;
    const bool shown = waitFor(
        host,
        [&] {
            dragged = Picture::capture(host.window);
            return dragged.countIn(icon.left, icon.top, icon.width, icon.height, wood) > 60;
        },
        30s);
    keep("state", dragged);
    ASSERT_TRUE(shown) << "no icon under the pointer: "
                       << dragged.countIn(icon.left, icon.top, icon.width, icon.height, wood)
                       << " brown pixels (picture kept as state.ppm)\n"
                       << report(host);
}

// H opens the handbook; the pointer on the fourth tab ("Lift") shows its hover text above the
// book.
void AltF4Gl::hoverAHandbookTab() {
    Picture unhovered;
    ASSERT_NO_FATAL_FAILURE(openTheHandbook(unhovered));
    showTheHoverTextOf(3, unhovered);
}

// Enter opens the chat; a line typed shows in its box, not sent. (The line changes about a
// hundred pixels of the box, the blinking caret a score at most.)
void AltF4Gl::typeIntoTheChat() {
    ASSERT_TRUE(pressUntilOpen("Return", "chat")) << report(host);
    const LayoutRect box = widget("ChatGui.layout", "Message");
    const Picture empty = steadyIn(box);
    keys(host, "type --delay 40 'closing time for everyone'");
    std::string seen;
    ASSERT_TRUE(changesIn(empty, box, 60, seen)) << "no text in the chat's box: " << seen << "\n"
                                                 << report(host);
}

// Escape opens the pause menu; "Options" shows the controls page (its name turns orange), whose
// "Default" asks whether to restore every binding, on an opaque panel. Each click is made once
// and seen taken in the log, which names the options' page and a question over it: "Options"
// and "Default" each toggle what they show, so a click made again after a late one would undo it.
void AltF4Gl::askTheOptionsQuestion() {
    ASSERT_TRUE(pressUntilOpen("Escape", "pause menu")) << report(host);
    // The pointer first on the veiled view right of the options.
    ASSERT_TRUE(placePointer(host, viewWidth * 15 / 16, viewHeight / 2)) << report(host);
    const auto optionsOpen = [&](const char* what) {
        return waitFor(
            host, [&] { return lastLogged(host, "Options open: ") == what; }, 30s);
    };
    click(host, widget("InGameMainMenu.layout", "Options", false));
    ASSERT_TRUE(optionsOpen("controls page")) << "the pause menu did not take the click on \"Options\"\n"
                                              << report(host);
    const LayoutRect tab = widget("OptionsMenu.layout", "Controls");
    ASSERT_TRUE(waitFor(
        host,
        [&] {
            return Picture::capture(host.window)
                       .countIn(tab.left, tab.top, tab.width, tab.height, hoveredCaption) > 10;
        },
        30s))
        << "the controls page never showed\n"
        << report(host);
    const std::optional<LayoutRect> defaultButton = layoutWidgetRect(
        layouts / "ControlOptions.layout", "Default", widget("OptionsMenu.layout", "OptionsFrame"), false);
    ASSERT_TRUE(defaultButton.has_value());
    click(host, *defaultButton);
    ASSERT_TRUE(optionsOpen("controls page, question"))
        << "the controls page did not take the click on \"Default\"\n"
        << report(host);
    const bool asked = waitFor(
        host, [&] { return optionsQuestionPanel(Picture::capture(host.window)).has_value(); }, 30s);
    keep("state");
    ASSERT_TRUE(asked) << "no question after \"Default\"\n" << report(host);
}

// E tapped on the steering seat (down and up in one go, which the game takes also within one
// frame; held, it would repeat on a slow machine, and each repeat uses the seat again), then a
// wait until the log has the player on it and moved there. The tap is made again only when the
// log shows that a window or the focus held it.
void AltF4Gl::sitOnTheSeat() {
    const auto seated = [&] {
        const std::optional<LoggedPlayer> now = loggedPlayer(1);
        return lastLogged(host, "Seat: ") == "the player sits on it" && now &&
               btVector3(now->x, now->y, 0.0f).distance(btVector3(seatAt.x(), seatAt.y(), 0.0f)) < 1.0f;
    };
    bool sat = false;
    std::string held;
    for (int press = 0; press < 3 && !sat; ++press) {
        const size_t from = host.gameLog().size();
        keys(host, "key e");
        sat = waitFor(host, seated, 120s);
        if (!sat && !heldByAWindow(1, from, held)) {
            break;
        }
    }
    keep("state");
    ASSERT_TRUE(sat) << "what held the presses: \"" << held << "\"\n" << report(host);
}

// The player's record goes to the file every minute and when the game ends. The mouse turns the
// view a little (it stays on what the state needs); after a wait for the minute's records, the
// turn comes right after the log has them taken, and only the save at the end can hold the view
// as turned. The turn is seen in the log's place of the player, which holds it as the record
// would; a turn lost with no window open is the game's fault.
void AltF4Gl::turnTheView(bool afterAFlush) {
    const int flushes = countOf(host.gameLog(), flushLine);
    if (afterAFlush) {
        ASSERT_TRUE(waitFor(
            host, [&] { return countOf(host.gameLog(), flushLine) > flushes; }, 90s))
            << "no players' records taken for the save within a minute and a half\n"
            << report(host);
    }
    ASSERT_TRUE(stillFor(playerLineSpan())) << report(host);
    const std::optional<LoggedPlayer> before = loggedPlayer(1);
    ASSERT_TRUE(before.has_value()) << report(host);
    beforeTurn = *before;
    const size_t from = host.gameLog().size();
    keys(host, "mousemove_relative -- 8 -4");
    std::string held;
    ASSERT_TRUE(waitFor(
        host,
        [&] {
            const std::optional<LoggedPlayer> now = loggedPlayer(1);
            return now && std::abs(turn(beforeTurn.yaw, now->yaw)) > 0.006f &&
                   std::abs(now->pitch - beforeTurn.pitch) > 0.003f;
        },
        30s))
        << "the game did not take the turn; windows open since: \"" << windowsOpenSince(1, from) << "\"\n"
        << report(host);
    ASSERT_TRUE(stillFor(playerLineSpan())) << report(host);
    afterTurn = loggedPlayer(1).value_or(LoggedPlayer{});
    flushesAtTurn = countOf(host.gameLog(), flushLine);
}

void AltF4Gl::enter(const State& state) {
    switch (state.where) {
    case Where::Inventory:
        hoverAnInventoryItem(state.toolCell);
        return;
    case Where::ItemDrag:
        dragAnItem();
        return;
    case Where::Handbook:
        hoverAHandbookTab();
        return;
    case Where::Chat:
        typeIntoTheChat();
        return;
    case Where::EnginePanel:
        ASSERT_TRUE(pressUntilOpen("e", "part panel")) << report(host);
        return;
    case Where::PaintColours:
        openThePaintColours(paintSlot);
        return;
    case Where::Library:
        hoverTheLibrarysBuildButton();
        return;
    case Where::PauseMenu:
        ASSERT_TRUE(pressUntilOpen("Escape", "pause menu")) << report(host);
        return;
    case Where::OptionsQuestion:
        askTheOptionsQuestion();
        return;
    case Where::Seat:
        sitOnTheSeat();
        return;
    }
}

// Alt+F4 ends the program with status 0, no crash report in its Logs and no exception on its
// standard error; the world's file is unlocked, opens as the game opens it with the prepared
// world in it, and holds the player's record as the program saved it at the end: the view as
// turned (after the last minute's records, where the state waited for them) and, on the seat, the
// place on it.
void AltF4Gl::endedInOrder(bool afterAFlush) {
    // The last of the log's places of the player, from which the state no longer moves it.
    ASSERT_TRUE(stillFor(playerLineSpan())) << report(host);
    const std::optional<LoggedPlayer> last = loggedPlayer(1);
    ASSERT_TRUE(last.has_value()) << report(host);
    if (afterAFlush) {
        ASSERT_EQ(countOf(host.gameLog(), flushLine), flushesAtTurn)
            << "the minute's records were taken again before the end: the state took a minute to enter, "
               "and the file cannot tell the save at the end from them\n"
            << report(host);
    }
    ASSERT_NO_FATAL_FAILURE(endInOrder());
    {
        repltest::PartDatabase parts;
        repltest::Host world;
        GOMBase& registry = world.registry();
        DatabaseManager save;
        ASSERT_TRUE(openWorld(save));
        registry.synchronizedUpdate(0.0f);
        EXPECT_EQ(registry.getBodies().size(), static_cast<size_t>(preparedBodies))
            << repltest::describe(registry);
        EXPECT_EQ(registry.getChildShapes().size(), static_cast<size_t>(preparedParts))
            << repltest::describe(registry);
        save.closeDatabase();
        takeApart(registry);
    }
    const std::optional<CharacterSaveData> player = hostsPlayerRecord();
    ASSERT_TRUE(player.has_value()) << savePath();
    const btVector3 saved(player->position.x, player->position.y, player->position.z);
    EXPECT_GT(saved.distance(flatWrittenAt), 0.3f)
        << "the record holds the place written before the game: " << saved.x() << ", " << saved.y() << ", "
        << saved.z();
    EXPECT_NEAR(turn(player->yaw, last->yaw), 0.0f, 0.002f)
        << "the record's view is not the last one (the turn " << beforeTurn.yaw << " to " << afterTurn.yaw
        << ")";
    EXPECT_NEAR(player->pitch, last->pitch, 0.002f) << "the record's view is not the last one (the turn "
                                                    << beforeTurn.pitch << " to " << afterTurn.pitch << ")";
    EXPECT_LT(btVector3(player->position.x, player->position.y, player->position.z)
                  .distance(btVector3(last->x, last->y, last->z)),
              0.15f)
        << "the record's place is not the last one: " << saved.x() << ", " << saved.y() << ", " << saved.z();
}

TEST_P(AltF4Gl, EndsTheGameInOrder) {
    const State& state = GetParam();
    ASSERT_NO_FATAL_FAILURE(writePreparedWorld(*state.aim));
    ASSERT_NO_FATAL_FAILURE(hostTheSavedWorld());
    // The player has landed on the ground, the view aimed as the record had it, and the world is
    // in: the prepared bodies and parts.
    ASSERT_TRUE(preparedWorldIn(preparedBodies, preparedParts)) << report(host);
    ASSERT_NO_FATAL_FAILURE(turnTheView(state.afterAFlush));
    ASSERT_NO_FATAL_FAILURE(enter(state));
    ASSERT_NO_FATAL_FAILURE(endedInOrder(state.afterAFlush));
    // A button held through the end is let go on the X server.
    commandOutput("timeout 10 xdotool mouseup 1 2>/dev/null");
    if (state.loadAgain) {
        host = RunningProgram{};
        ASSERT_NO_FATAL_FAILURE(hostTheSavedWorld());
        ASSERT_TRUE(waitFor(
            host,
            [&] {
                const std::optional<LoggedWorld> world = loggedWorld(1);
                return world && world->bodies == preparedBodies && world->parts == preparedParts;
            },
            60s))
            << report(host);
        ASSERT_NO_FATAL_FAILURE(endWithAltF4(host));
        EXPECT_FALSE(std::filesystem::exists(WorldLock::lockPathFor(savePath())));
    }
}

INSTANTIATE_TEST_SUITE_P(States, AltF4Gl, ::testing::ValuesIn(states),
                         [](const ::testing::TestParamInfo<State>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
