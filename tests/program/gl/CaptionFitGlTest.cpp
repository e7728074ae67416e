// The built program in the small window (640 x 360, where text stands at its readable floor of
// 14 pixels and grows against the layouts): every screen of the main menu and every window of a
// world reads whole. The program looks at the captions on the screen whenever a screen or
// window opens or the window takes a size, and writes each caption whose text is wider than its
// widget (or runs out of its height) to the game log ("Caption cut: ..."), then "Captions
// checked: N cut". The test opens each screen as a player does and reads those lines; one
// picture of each screen is kept in the test's folder of pictures (caption-fit/ beside the test
// program in the build tree) for a person to look at.
#include "MenuHostedWorldGl.h"
#include "ProgramGlSupport.h"

#include "character/Character.h"
#include "character/CharacterSaveData.h"
#include "gui/state/HandbookData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using namespace menugl;

namespace {

const ItemUuid logicGateUuid = makeItemUuid("9f0f56e8-2c31-4d83-996c-d00a9b296c3f");
const ItemUuid timerUuid = makeItemUuid("8f7fd0e7-c46e-4944-a414-7ce2437bb30f");
const ItemUuid gasEngineUuid = makeItemUuid("d5e36413-b3c1-4636-8447-3410c352ec7b");
const ItemUuid sequenceUuid = makeItemUuid("60b4c51c-f5cc-4362-b1ed-823e2d079d65");

struct PlacedPart {
    const char* name;
    ItemUuid uuid;
    btVector3 middle;
};
// Each part on its block two units from the player, at the height of the eyes; the bare ground
// behind the player, where the lift goes.
const PlacedPart placedParts[] = {
    {"logic gate", logicGateUuid, btVector3(16.0f, 18.0f, 1.275f)},
    {"timer", timerUuid, btVector3(14.0f, 17.0f, 1.275f)},
    {"engine", gasEngineUuid, btVector3(18.0f, 17.0f, 1.275f)},
    {"sequence", sequenceUuid, btVector3(14.2f, 15.0f, 1.275f)},
};
const btVector3 groundAt(17.0f, 13.5f, 0.0f);

class CaptionFitGl : public MenuHostedWorldGl {
protected:
    void SetUp() override {
        MenuHostedWorldGl::SetUp();
        standing = flatStandingAt;
        pictures = std::filesystem::current_path() / "caption-fit" /
                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(pictures);
        std::filesystem::create_directories(pictures);
    }

    // The world with its parts, and the player's record facing the first part.
    void writePreparedWorld() {
        std::vector<std::pair<ItemUuid, btVector3>> parts;
        for (const PlacedPart& part : placedParts) {
            parts.emplace_back(part.uuid, part.middle);
        }
        ASSERT_NO_FATAL_FAILURE(writePartsOnBlocks(parts));
        ASSERT_NO_FATAL_FAILURE(writePlayerRecord(recordAimedAt(placedParts[0].middle)));
    }

    // The program's look at the captions that follows the log's `marker` (the screen's own line;
    // any line when empty) from the log's length `from` on: its cut captions go to `cut` under
    // the screen's name, and the window's picture to the pictures folder.
    void look(const std::string& screen, size_t from, const std::string& marker = {}) {
        static constexpr std::string_view checked = "Captions checked: ";
        size_t at = std::string::npos;
        size_t start = from;
        const bool seen = waitFor(
            host,
            [&] {
                const std::string log = host.gameLog();
                start = marker.empty() ? from : log.find(marker, from);
                at = start == std::string::npos ? start : log.find(checked, start);
                return at != std::string::npos && log.find('\n', at) != std::string::npos;
            },
            60s);
        ASSERT_TRUE(seen) << "no look at the captions of the " << screen << " after \"" << marker << "\"\n"
                          << report(host);
        const std::string log = host.gameLog();
        static constexpr std::string_view line = "Caption cut: ";
        for (size_t cutAt = log.find(line, start); cutAt != std::string::npos && cutAt < at;
             cutAt = log.find(line, cutAt + 1)) {
            cut.push_back(screen + ": " + log.substr(cutAt, log.find('\n', cutAt) - cutAt));
        }
        keepPicture(screen);
    }
    void keepPicture(const std::string& screen) {
        const Picture picture = Picture::capture(host.window);
        std::string file = screen;
        std::replace(file.begin(), file.end(), ' ', '-');
        const std::filesystem::path ppm = pictures / (file + ".ppm");
        std::ofstream(ppm, std::ios::binary) << "P6\n"
                                             << picture.width << " " << picture.height << "\n255\n"
                                             << picture.rgb;
        // A PNG where ImageMagick is at hand (the window tests' pictures are read with it).
        if (commandOutput("convert " + ppm.string() + " " + (pictures / (file + ".png")).string() +
                          " 2>/dev/null && echo done")
                .find("done") != std::string::npos) {
            std::filesystem::remove(ppm);
        }
    }
    // A menu button clicked, then the look that follows its screen's log line.
    void openAndLook(const std::string& screen, const LayoutRect& button, const std::string& marker) {
        const size_t from = host.gameLog().size();
        clickButton(host, button);
        look(screen, from, marker);
    }
    // The handbook's page above its buttons, where its title and lines stand.
    static LayoutRect handbookPageText() { return inTheHandbook(40, 100, 1320, 540); }
    // The page's "Next": a page's buttons stand 550 down its 640, "Next" 400 into them.
    static LayoutRect handbookNext() { return inTheHandbook(800, 655, 200, 60); }
    // A click that turns the handbook's page, until the page's text in the picture differs from
    // `shown` (the page before), then the look at its captions; `shown` becomes the new page.
    void turnAndLook(const std::string& screen, const LayoutRect& button, Picture& shown) {
        // A new title and new lines change thousands of pixels; a page left as it was, none.
        constexpr int turnedPixels = 300;
        const LayoutRect text = handbookPageText();
        const size_t from = host.gameLog().size();
        click(host, button);
        int changed = 0;
        const bool turned = waitFor(
            host,
            [&] {
                Picture now = Picture::capture(host.window);
                changed = shown.changedPixels(now, text.left, text.top, text.width, text.height);
                if (changed < turnedPixels) {
                    return false;
                }
                shown = std::move(now);
                return true;
            },
            60s);
        ASSERT_TRUE(turned) << "the " << screen << " never showed: its text changed " << changed
                            << " pixels\n"
                            << report(host);
        ASSERT_NO_FATAL_FAILURE(look(screen, from));
    }
    std::string cutText() const {
        std::string text;
        for (const std::string& line : cut) {
            text += "\n  " + line;
        }
        return text;
    }

    std::filesystem::path pictures;
    std::vector<std::string> cut;
};

// The main menu, the new-game screen with its form, its limits and its password, the load
// screen with the saved world chosen, and each page of the options. (Before the layouts made
// room for text at its floor: "World name" and "Generated" of the form, "Bearings per object"
// of the limits, the save's date on the load screen, the controls' longer bindings and the start
// picture's title.) Then the window drawn 800 x 600: the display page names that size.
TEST_F(CaptionFitGl, TheMenuScreensReadWholeInASmallWindow) {
    ASSERT_NO_FATAL_FAILURE(writePreparedWorld());
    ASSERT_NO_FATAL_FAILURE(start(host, hostSteamId, {}));
    ASSERT_TRUE(waitFor(
        host, [&] { return menuShows(host); }, 180s))
        << report(host);
    // The first look follows the window's first size, while the start picture shows; then the
    // menu.
    ASSERT_NO_FATAL_FAILURE(look("start", 0, "Window: resized to "));
    ASSERT_NO_FATAL_FAILURE(look("main menu", 0, "Menu screen open: none"));

    ASSERT_NO_FATAL_FAILURE(
        openAndLook("new game", widget("MainMenu.layout", "NewGame"), "Menu screen open: new game"));
    ASSERT_NO_FATAL_FAILURE(openAndLook("new game form", widget("NewGameMenu.layout", "Creative"), ""));
    ASSERT_NO_FATAL_FAILURE(openAndLook("new game limits", widget("NewGameMenu.layout", "Settings"), ""));
    ASSERT_NO_FATAL_FAILURE(openAndLook("new game password", widget("NewGameMenu.layout", "Private"), ""));

    ASSERT_NO_FATAL_FAILURE(
        openAndLook("load game", widget("MainMenu.layout", "LoadGame"), "Menu screen open: load game"));
    const LayoutRect list = widget("LoadGameMenu.layout", "SavedGames");
    const int rowHeight = static_cast<int>(static_cast<float>(viewHeight) / 1080.0f * 45.0f);
    const size_t beforeChoice = host.gameLog().size();
    click(host, LayoutRect{list.left, list.top, list.width / 2, rowHeight});
    ASSERT_NO_FATAL_FAILURE(
        look("load game chosen", beforeChoice, std::string("World chosen on the load screen: ") + worldName));

    ASSERT_NO_FATAL_FAILURE(
        openAndLook("options controls", widget("MainMenu.layout", "Options"), "Menu screen open: options"));
    for (const char* page : {"Audio", "Graphics", "Display"}) {
        std::string name = page;
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // The page names take no hover colour: a plain click.
        const size_t from = host.gameLog().size();
        click(host, widget("OptionsMenu.layout", page));
        ASSERT_NO_FATAL_FAILURE(look("options " + name, from, "Options open: " + name + " page"));
    }
    EXPECT_TRUE(cut.empty()) << "captions cut:" << cutText() << "\n(pictures in " << pictures << ")";
    EXPECT_EQ(lastLogged(host, "Display page shows: "), "Windowed, 640x360");

    // Drawn at another size, the display page names it.
    const size_t beforeResize = host.gameLog().size();
    ASSERT_TRUE(resizeTo(800, 600)) << report(host);
    ASSERT_TRUE(waitFor(
        host, [&] { return host.gameLog().find("Display page shows: ", beforeResize) != std::string::npos; },
        60s))
        << report(host);
    EXPECT_EQ(lastLogged(host, "Display page shows: "), "Windowed, 800x600");
    keepPicture("options display 800x600");
    ASSERT_NO_FATAL_FAILURE(endInOrder());
}

// In the world: the inventory with the information of its first part, the chat open, the pause
// menu with its options, every page of the handbook, the blueprint library, and the panels of a logic gate, a
// timer, an engine and a sequence controller. (Before: the library's "WORKSHOP" and "DESCRIPTION", the logic
// gate's sentence.) The open chat keeps clear of the quickbar: the strip's slots look as they did with the
// chat closed.
TEST_F(CaptionFitGl, TheWindowsOfAWorldReadWholeInASmallWindow) {
    ASSERT_NO_FATAL_FAILURE(writePreparedWorld());
    ASSERT_NO_FATAL_FAILURE(hostTheSavedWorld());
    // Each body a block with its part.
    constexpr int bodies = static_cast<int>(std::size(placedParts));
    ASSERT_TRUE(preparedWorldIn(bodies, 2 * bodies)) << report(host);

    // The inventory, and its information panel on the first part.
    size_t from = host.gameLog().size();
    Picture unhovered;
    ASSERT_NO_FATAL_FAILURE(openTheInventory(unhovered));
    ASSERT_NO_FATAL_FAILURE(look("inventory", from, "Windows open: inventory"));
    from = host.gameLog().size();
    ASSERT_NO_FATAL_FAILURE(showTheInformationOf(inventoryItemCell(0), unhovered, false));
    ASSERT_NO_FATAL_FAILURE(look("inventory information", from));
    ASSERT_TRUE(pressUntilOpen("i", "none")) << report(host);

    // The chat, open beside the quickbar.
    const LayoutRect strip = widget("Inventory.layout", "QuickbarGrid");
    const int cell = viewHeight * 90 / 1080;
    const LayoutRect slots{strip.left, strip.top, cell * 3, cell};
    const Picture closed = steadyIn(slots);
    from = host.gameLog().size();
    ASSERT_TRUE(pressUntilOpen("Return", "chat")) << report(host);
    ASSERT_NO_FATAL_FAILURE(look("chat", from, "Windows open: chat"));
    const Picture open = steadyIn(slots);
    const int changed = closed.changedPixels(open, slots.left, slots.top, slots.width, slots.height);
    EXPECT_LT(changed, slots.width * slots.height / 20)
        << "the open chat changed " << changed << " of the " << slots.width * slots.height
        << " pixels of the quickbar's first three slots (pictures in " << pictures << ")";
    keepPicture("chat closed");
    ASSERT_TRUE(pressUntilOpen("Escape", "none")) << report(host);

    // The pause menu and its options.
    from = host.gameLog().size();
    ASSERT_TRUE(pressUntilOpen("Escape", "pause menu")) << report(host);
    ASSERT_NO_FATAL_FAILURE(look("pause menu", from, "Windows open: pause menu"));
    from = host.gameLog().size();
    clickButton(host, widget("InGameMainMenu.layout", "Options", false));
    ASSERT_NO_FATAL_FAILURE(look("pause options", from, "Options open: "));
    ASSERT_TRUE(pressUntilOpen("Escape", "none")) << report(host);

    // The handbook, every page of every chapter: a chapter's tab opens its first page, "Next"
    // each page after it, as many as the book's data file gives the chapter.
    HandbookData book;
    ASSERT_TRUE(
        book.load(std::filesystem::path(BRASSWICK_RUN_DIR) / "Data" / "Gui" / "Handbook" / "Handbook.json"));
    from = host.gameLog().size();
    ASSERT_TRUE(pressUntilOpen("h", "handbook")) << report(host);
    ASSERT_NO_FATAL_FAILURE(look("handbook HowToPlay page 1", from, "Windows open: handbook"));
    Picture page = Picture::capture(host.window);
    int pages = 0;
    for (std::size_t chapter = 0; chapter < HandbookData::ChapterCount; ++chapter) {
        const std::string name = HandbookData::chapterNames[chapter];
        const int count = static_cast<int>(book.getChapter(chapter).layouts.size());
        ASSERT_GT(count, 0) << "the chapter " << name << " has no pages";
        for (int sub = 0; sub < count; ++sub) {
            if (chapter == 0 && sub == 0) {
                ++pages;
                continue;
            }
            const LayoutRect button = sub == 0 ? handbookTab(static_cast<int>(chapter)) : handbookNext();
            ASSERT_NO_FATAL_FAILURE(
                turnAndLook("handbook " + name + " page " + std::to_string(sub + 1), button, page));
            ++pages;
        }
    }
    // (How to play 3, the first cart 8, the lift 2, questions and answers 2, the others 1.)
    EXPECT_GE(pages, 23);
    ASSERT_TRUE(pressUntilOpen("Escape", "none")) << report(host);

    // Each part's panel: E on the part, Escape closes it.
    for (const PlacedPart& part : placedParts) {
        SCOPED_TRACE(part.name);
        ASSERT_NO_FATAL_FAILURE(lookAt(part.middle));
        from = host.gameLog().size();
        ASSERT_TRUE(pressUntilOpen("e", "part panel")) << report(host);
        ASSERT_NO_FATAL_FAILURE(look(std::string(part.name) + " panel", from, "Windows open: part panel"));
        ASSERT_TRUE(pressUntilOpen("Escape", "none")) << report(host);
    }

    // The blueprint library of a lift placed on the bare ground.
    ASSERT_NO_FATAL_FAILURE(lookAt(groundAt));
    from = host.gameLog().size();
    ASSERT_NO_FATAL_FAILURE(hoverTheLibrarysBuildButton());
    ASSERT_NO_FATAL_FAILURE(look("blueprint library", from, "Windows open: blueprint import"));

    EXPECT_TRUE(cut.empty()) << "captions cut:" << cutText() << "\n(pictures in " << pictures << ")";
    ASSERT_NO_FATAL_FAILURE(endInOrder());
}

} // namespace
