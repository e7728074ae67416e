// One play through the world the main menu makes by default, with the program's own keys and
// mouse, across what hands memory to the OpenGL driver or fills it from a worker thread while a
// frame draws: the inventory's information panel with its turning preview (a render box of its
// own) for each tool and several parts, an item dragged onto the quickbar, the handbook's tabs'
// hover texts and every page after "Next", the build previews, a block built, a gas engine built,
// its panel opened and the engine removed again, the paint tool's colour window, and the lift
// placed with the blueprint library opened on it and a button's hover text. Alt+F4 then ends the
// program in order: status 0, no crash report, the world saved with what was built and unlocked.
//
// This is the window test that the AddressSanitizer build runs too (a program of its own, label
// "asan"): there the program runs with LeakSanitizer on, and its standard error must carry no
// sanitizer's report.
#include "MenuHostedWorldGl.h"

#include "BrasswickPaths.h"
#include "character/CharacterSaveData.h"
#include "objects/database/ToolItemUuids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using namespace menugl;

namespace {

const ItemUuid woodUuid = makeItemUuid("a6c6ce30-dd47-4587-b475-085d55c6a3b4");
const ItemUuid gasEngineUuid = makeItemUuid("d5e36413-b3c1-4636-8447-3410c352ec7b");
// The default quickbar's slots of the wooden block and the gas engine (keys 3 and 8), and the
// slot the paint tool is dragged onto (key 5).
constexpr int woodSlot = 2;
constexpr int engineSlot = 7;
constexpr int paintSlot = 4;
// The tool row: lift, sledgehammer, connect, paint, weld and handbook tools.
constexpr int toolCount = 6;
constexpr int paintToolCell = 3;
// How many parts of the item grid the pointer rests on.
constexpr int partCount = 6;
// The handbook's tabs the pointer rests on (How to play, Lift, Engine, Controller, FAQ).
constexpr int handbookTabs[] = {0, 3, 6, 9, 11};

// How many pages the run tree's handbook has: one layout each.
int handbookPages() {
    const std::string book =
        fileText(std::filesystem::path(BRASSWICK_RUN_DIR) / "Data" / "Gui" / "Handbook" / "Handbook.json");
    return countOf(book, "\"layout\"");
}

class PlayThroughGl : public MenuHostedWorldGl {};

TEST_F(PlayThroughGl, InventoryHandbookBuildingRemovalAndToolWindowsThenAltF4EndsInOrder) {
    Picture empty;
    ASSERT_NO_FATAL_FAILURE(lookDownInANewWorld(empty));

    // I: the pointer rests on each tool until the information panel's preview shows it, and on
    // the first parts of the item grid until the panel names them; once the pointer has left,
    // the panel is empty again.
    Picture unhovered;
    ASSERT_NO_FATAL_FAILURE(openTheInventory(unhovered));
    for (int tool = 0; tool < toolCount; ++tool) {
        ASSERT_NO_FATAL_FAILURE(showTheInformationOf(inventoryToolCell(tool), unhovered)) << "tool " << tool;
        ASSERT_NO_FATAL_FAILURE(clearTheInformation(unhovered));
    }
    for (int part = 0; part < partCount; ++part) {
        ASSERT_NO_FATAL_FAILURE(showTheInformationOf(inventoryItemCell(part), unhovered, false))
            << "part " << part;
        ASSERT_NO_FATAL_FAILURE(clearTheInformation(unhovered));
    }
    // The paint tool dragged onto the quickbar's fifth slot (cells of 90 reference pixels).
    const LayoutRect paintTool = inventoryToolCell(paintToolCell);
    const LayoutRect strip = widget("Inventory.layout", "QuickbarGrid");
    const int slotCell = viewHeight * 90 / 1080;
    dragInTheInventory(paintTool.centreX(), paintTool.centreY(),
                       strip.left + paintSlot * slotCell + slotCell / 2, strip.top + slotCell / 2, true);
    ASSERT_TRUE(pressUntilOpen("i", "none")) << report(host);

    // H: the pointer rests on tabs until each one's hover text shows, then "Next" turns every
    // page to the book's last; H closes it.
    Picture unhoveredBook;
    ASSERT_NO_FATAL_FAILURE(openTheHandbook(unhoveredBook));
    for (const int tab : handbookTabs) {
        ASSERT_NO_FATAL_FAILURE(showTheHoverTextOf(tab, unhoveredBook)) << "tab " << tab;
        ASSERT_NO_FATAL_FAILURE(clearTheHoverText(unhoveredBook));
    }
    // Each page's "Next" (the page's panel of 1320 x 640 at 40, 100 in the book, its page buttons
    // at 360, 550 in it) and the page's text above them; the pointer waits left of the buttons.
    const int pages = handbookPages();
    ASSERT_GE(pages, 10) << "the run tree's handbook";
    const LayoutRect next = inTheHandbook(40 + 360 + 400, 100 + 550 + 5, 200, 60);
    const LayoutRect text = inTheHandbook(40, 100, 1320, 540);
    const LayoutRect aside = inTheHandbook(100, 700, 0, 0);
    for (int page = 2; page <= pages; ++page) {
        moveTo(aside.left, aside.top);
        const Picture before = steadyIn(text);
        clickMenuButton(host.window, next);
        std::string seen;
        ASSERT_TRUE(changesIn(before, text, 150, seen))
            << "page " << page << " of " << pages << " did not show: " << seen << "\n"
            << report(host);
    }
    ASSERT_TRUE(pressUntilOpen("h", "none")) << report(host);

    // Key 3, the wooden block: its preview shows green on the ground and a click builds it. (Its
    // cell lies on the block grid, which the generated ground is off: the block may stand half
    // in the ground.)
    ASSERT_TRUE(selectSlot(woodSlot));
    Picture preview;
    ASSERT_TRUE(previewShownOver(empty, preview)) << report(host);
    EXPECT_TRUE(keys(host, "click 1"));
    ASSERT_TRUE(worldHolds(1, 1)) << worldText() << "\n" << report(host);

    // Turned to fresh ground, key 8, the gas engine, built there; E on it opens its panel and
    // Escape closes it. The right button held on it removes it.
    ASSERT_TRUE(turnView(-350, 0)) << report(host);
    Picture bare;
    ASSERT_TRUE(steadyView(bare));
    ASSERT_TRUE(selectSlot(engineSlot));
    ASSERT_TRUE(previewShownOver(bare, preview)) << report(host);
    EXPECT_TRUE(keys(host, "click 1"));
    ASSERT_TRUE(worldHolds(2, 2)) << worldText() << "\n" << report(host);
    ASSERT_TRUE(pressUntilOpen("e", "part panel")) << report(host);
    ASSERT_TRUE(pressUntilOpen("Escape", "none")) << report(host);
    EXPECT_TRUE(keys(host, "mousedown 3"));
    const bool removed = worldHolds(1, 1);
    EXPECT_TRUE(keys(host, "mouseup 3"));
    ASSERT_TRUE(removed) << worldText() << "\n" << report(host);

    // Key 5, the paint tool dragged there: Q opens its colour window and closes it again.
    ASSERT_NO_FATAL_FAILURE(openThePaintColours(paintSlot));
    ASSERT_TRUE(pressUntilOpen("q", "none")) << report(host);

    // Turned to fresh ground, key 9 places the lift, whose blueprint library E opens; Escape
    // closes it.
    ASSERT_TRUE(turnView(-350, 0)) << report(host);
    ASSERT_NO_FATAL_FAILURE(hoverTheLibrarysBuildButton());
    ASSERT_TRUE(pressUntilOpen("Escape", "none")) << report(host);

    // Alt+F4: the world's file holds the block and not the removed engine, and the player's
    // record the paint tool where it was dragged.
    ASSERT_NO_FATAL_FAILURE(endInOrder());
    const std::vector<SavedPart> parts = savedParts();
    EXPECT_EQ(std::count_if(parts.begin(), parts.end(),
                            [](const SavedPart& part) { return part.item == gasEngineUuid; }),
              0);
    EXPECT_EQ(std::count_if(parts.begin(), parts.end(),
                            [](const SavedPart& part) { return part.item == woodUuid; }),
              1);
    const std::optional<CharacterSaveData> player = hostsPlayerRecord();
    ASSERT_TRUE(player.has_value()) << savePath();
    EXPECT_EQ(player->quickbar[paintSlot], paintToolUuid) << itemUuidToString(player->quickbar[paintSlot]);
}

} // namespace
