// A window that changes size keeps what the player had on screen. The built program, driven with
// its own keys and mouse, is resized with the window system (1280 x 720, 800 x 600, 640 x 360 and
// 1280 x 720 again) and read in its pictures after each size, once the game log has the new size:
// - in a world with a gas engine ahead (written into the user's Save folder and loaded from the
//   load screen): the quickbar's slot in hand stays framed, the engine's panel stays open with its
//   title, and the chat's typed line stays in its box and is sent whole by Enter;
// - in the main menu: the "New game" form stays open with the world's name typed into it, and
//   "Create" then hosts the world of that name;
// - in the pause menu of a program started at 1280 x 720, while the display page asks "Accept
//   these settings?" (for 16 seconds) the window goes to 800 x 600: the question stays, the pause
//   bar and the options screen are laid out at the new size, "Options" still marked open;
// - with the pointer at rest on a widget that shows something for it, the window changes size
//   under the pointer (its widget stays under it): the blueprint library's hover text beside the
//   pointer keeps its letters and its place; the inventory's information panel shows the item
//   under the pointer again; the inventory's item list, scrolled down, stays scrolled.
#include "MenuHostedWorldGl.h"

#include "app/settings/WorldSettings.h"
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
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
using namespace menugl;

namespace {

const ItemUuid gasEngineUuid = makeItemUuid("d5e36413-b3c1-4636-8447-3410c352ec7b");

// The engine two units ahead of where the player stands, at the height of the eyes.
const btVector3 engineAt(16.0f, 18.0f, 1.275f);
// The bare ground two units to the right, where a lift goes.
const btVector3 groundAt(18.0f, 16.0f, 0.0f);
constexpr int preparedBodies = 1;
constexpr int preparedParts = 2;

struct Size {
    int width;
    int height;
};
// The sizes the window takes in turn.
constexpr Size sizes[] = {{1280, 720}, {800, 600}, {640, 360}, {1280, 720}};

std::string text(const Size& size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// The centred 16:9 area of a window of that size, in which the GUI lays itself out.
LayoutRect guiAreaOf(const Size& size) {
    LayoutRect area{0, 0, size.width, size.height};
    if (size.width * 9 > size.height * 16) {
        area.width = static_cast<int>(size.height * 16.0 / 9.0 + 0.5);
    } else if (size.width * 9 < size.height * 16) {
        area.height = static_cast<int>(size.width * 0.5625 + 0.5);
    }
    area.left = (size.width - area.width) / 2;
    area.top = (size.height - area.height) / 2;
    return area;
}

// The same area on the window's bottom edge: where the windows that stand on the bottom edge (the
// quickbar's, the main menu's screens) are once spread over a window taller than 16:9.
LayoutRect bottomAreaOf(const Size& size) {
    LayoutRect area = guiAreaOf(size);
    area.top = size.height - area.height;
    return area;
}

bool whitePixel(int r, int g, int b) {
    return r > 200 && g > 200 && b > 200;
}
// The grey of a caption under the veils of the pause menu and of a question.
bool veiledCaption(int r, int g, int b) {
    return std::min({r, g, b}) > 55 && std::max({r, g, b}) < 110 &&
           std::max({r, g, b}) - std::min({r, g, b}) < 12;
}
// The orange of the selected "Options" under the veils.
bool veiledOrange(int r, int g, int b) {
    return r > 55 && r < 110 && g * 100 > r * 35 && g * 100 < r * 65 && b < 15;
}
// The light grey of small letters, drawn white and blended into a dark box at their edges.
bool lightLetter(int r, int g, int b) {
    return std::min({r, g, b}) > 120 && std::max({r, g, b}) - std::min({r, g, b}) < 30;
}
// The gold of the frame around the quickbar's slot in hand.
bool frameGold(int r, int g, int b) {
    return r > 200 && g > 140 && g < 220 && b < 120;
}

class ResizeGuiGl : public MenuHostedWorldGl {
protected:
    void SetUp() override {
        MenuHostedWorldGl::SetUp();
        standing = flatStandingAt;
    }

    // The world with the engine ahead; the player's record has the view aimed at `aim`.
    void writePreparedWorld(const btVector3& aim = engineAt);
    // The window system sizes the program's window; the game log names the size taken and the
    // window's picture has it.
    void takeSize(const Size& size);
    Picture pictureAt(const Size& size) {
        Picture picture;
        waitFor(
            host,
            [&] {
                picture = Picture::capture(host.window);
                return picture.width == size.width && picture.height == size.height;
            },
            30s);
        return picture;
    }
    LayoutRect layoutWidget(const char* layout, const std::string& name, const LayoutRect& parent,
                            bool bottomPlaced) {
        const std::optional<LayoutRect> rect = layoutWidgetRect(layouts / layout, name, parent, bottomPlaced);
        EXPECT_TRUE(rect.has_value()) << name << " in " << layout;
        return rect.value_or(LayoutRect{});
    }

    // The quickbar's cell `slot` as the strip shows it in a window of that size: the strip covers
    // the inventory window's quickbar grid (the window laid out in the area, standing on the
    // window's bottom edge), in cells of 90 reference pixels.
    LayoutRect quickbarCell(const Size& size, int slot) {
        const LayoutRect area = guiAreaOf(size);
        const LayoutRect grid = layoutWidget("Inventory.layout", "QuickbarGrid", bottomAreaOf(size), true);
        const int width = static_cast<int>(static_cast<float>(area.width) * 0.00052083336f * 90.0f);
        const int height = static_cast<int>(static_cast<float>(area.height) * 0.0009259259f * 90.0f);
        return LayoutRect{grid.left + slot * width, grid.top, width, height};
    }
    // How many pixels of the cell's outer ring, two pixels wide, have the frame's gold.
    static int goldRing(const Picture& picture, const LayoutRect& cell) {
        const int inside =
            picture.countIn(cell.left + 2, cell.top + 2, cell.width - 4, cell.height - 4, frameGold);
        return picture.countIn(cell.left, cell.top, cell.width, cell.height, frameGold) - inside;
    }
    // Whether the cell `slot`, and no other, is framed: its ring is mostly gold, every other
    // cell's ring has little.
    bool slotFramed(const Picture& picture, const Size& size, int slot, std::string& seen) {
        bool framed = true;
        seen.clear();
        for (int cell = 0; cell < 10; ++cell) {
            const LayoutRect at = quickbarCell(size, cell);
            const int ring = 2 * (at.width + at.height) * 2 - 16;
            const int gold = goldRing(picture, at);
            seen += " " + std::to_string(gold) + "/" + std::to_string(ring);
            framed = framed && (cell == slot ? gold * 2 > ring : gold * 5 < ring);
        }
        return framed;
    }

    // The engine panel's title as the panel stands in a window of that size: centred in the GUI
    // area.
    LayoutRect panelTitle(const Size& size) {
        const LayoutRect area = guiAreaOf(size);
        const std::optional<LayoutRect> panel =
            centredPanel(layouts / "MotorGui.layout", "Background", area.width, area.height);
        EXPECT_TRUE(panel.has_value());
        const LayoutRect placed{area.left + panel.value_or(LayoutRect{}).left,
                                area.top + panel.value_or(LayoutRect{}).top, area.width, area.height};
        return layoutWidget("MotorGui.layout", "Title", placed, false);
    }
    // The chat's input box: the chat's panel stands on the window's bottom left, sized as a share
    // of the GUI area.
    LayoutRect chatInput(const Size& size) {
        const LayoutRect area = guiAreaOf(size);
        const int panelHeight = static_cast<int>(static_cast<float>(area.height) * 0.42f);
        return layoutWidget("ChatGui.layout", "Message",
                            LayoutRect{0, size.height - panelHeight, area.width, area.height}, false);
    }
};

void ResizeGuiGl::writePreparedWorld(const btVector3& aim) {
    ASSERT_NO_FATAL_FAILURE(writePartsOnBlocks({{gasEngineUuid, engineAt}}));
    ASSERT_NO_FATAL_FAILURE(writePlayerRecord(recordAimedAt(aim)));
}

void ResizeGuiGl::takeSize(const Size& size) {
    ASSERT_TRUE(resizeTo(size.width, size.height)) << "the game never took the size " << text(size) << "\n"
                                                   << report(host);
    ASSERT_EQ(pictureAt(size).width, size.width) << report(host);
}

// A slot in hand, the engine's panel open, and the chat with a typed line; each
// stays as it was through every size, and Enter sends the whole line.
TEST_F(ResizeGuiGl, TheSlotInHandThePartPanelAndTheTypedChatLineStayThroughResizes) {
    ASSERT_NO_FATAL_FAILURE(writePreparedWorld());
    ASSERT_NO_FATAL_FAILURE(hostTheSavedWorld());
    ASSERT_TRUE(preparedWorldIn(preparedBodies, preparedParts)) << report(host);

    // The fourth slot in hand; E on the engine opens its panel; Enter opens the chat and a line
    // is typed (no letter of the panel's keys: E, W, S).
    constexpr int slot = 3;
    ASSERT_TRUE(selectSlot(slot));
    ASSERT_TRUE(pressUntilOpen("e", "part panel")) << report(host);
    ASSERT_TRUE(pressUntilOpen("Return", "chat, part panel")) << report(host);
    const std::string typed = "hold on, big ruby tank 7 zip";
    keys(host, "type --delay 40 '" + typed + "'");

    // The slot framed, the panel's title and the typed line in the chat's box: at the start and
    // after each size. (The panel's hint, the alert at the top of the view, is kept by a resize
    // too, for the 4 seconds it lasts.)
    const auto seenAt = [&](const Size& size) {
        const LayoutRect title = panelTitle(size);
        const LayoutRect input = chatInput(size);
        Picture picture;
        std::string framing;
        const auto titlePixels = [&] {
            return picture.countIn(title.left, title.top, title.width, title.height, whitePixel);
        };
        const auto typedPixels = [&] {
            return picture.countIn(input.left, input.top, input.width, input.height, lightLetter);
        };
        const bool shown = waitFor(
            host,
            [&] {
                picture = Picture::capture(host.window);
                return picture.width == size.width && slotFramed(picture, size, slot, framing) &&
                       titlePixels() > 15 && typedPixels() > 30;
            },
            30s);
        keep("at-" + text(size), picture);
        EXPECT_TRUE(shown) << "the slot's rings (gold pixels of all):" << framing << "; the title's letters "
                           << titlePixels() << "; the typed line's letters " << typedPixels()
                           << " (picture kept as at-" << text(size) << ".ppm)\n"
                           << report(host);
    };
    seenAt(Size{viewWidth, viewHeight});
    for (const Size& size : sizes) {
        SCOPED_TRACE(text(size));
        ASSERT_NO_FATAL_FAILURE(takeSize(size));
        seenAt(size);
    }
    EXPECT_EQ(openWindows(1), "chat, part panel");

    // Enter sends the whole line: the host relays it back into the chat, which logs it.
    const auto sent = [&] {
        const std::string log = host.gameLog();
        return log.find(": " + typed + "\n", joinAt(log, 1)) != std::string::npos;
    };
    keys(host, "key Return");
    EXPECT_TRUE(waitFor(host, sent, 60s)) << report(host);
    ASSERT_NO_FATAL_FAILURE(endInOrder());
}

// The main menu's "New game" form with the game mode, flat ground and a name: it stays open with
// the name through every size, and "Create" then hosts a flat world of that name.
TEST_F(ResizeGuiGl, TheNewGameFormKeepsItsChoicesAndTypedNameThroughResizes) {
    ASSERT_NO_FATAL_FAILURE(start(host, hostSteamId, {}));
    ASSERT_TRUE(waitFor(
        host, [&] { return menuShows(host); }, 180s))
        << report(host);
    const std::string name = "Resized Hill";
    const auto form = [&](const Size& size, const char* part) {
        return layoutWidget("NewGameMenu.layout", part, bottomAreaOf(size), true);
    };
    const Size start{viewWidth, viewHeight};
    clickButton(host, widget("MainMenu.layout", "NewGame"));
    clickButton(host, form(start, "Creative"));
    clickButton(host, form(start, "Flat"));
    click(host, form(start, "Name"));
    keys(host, "type --delay 50 '" + name + "'");

    // The name's letters in their field and the caption of "Create" below it.
    const auto seenAt = [&](const Size& size) {
        const LayoutRect field = form(size, "Name");
        const LayoutRect create = form(size, "Create");
        Picture picture;
        const auto counts = [&] {
            return "name " +
                   std::to_string(
                       picture.countIn(field.left, field.top, field.width, field.height, whitePixel)) +
                   ", Create " +
                   std::to_string(
                       picture.countIn(create.left, create.top, create.width, create.height, captionPixel));
        };
        const bool shown = waitFor(
            host,
            [&] {
                picture = Picture::capture(host.window);
                return picture.width == size.width &&
                       picture.countIn(field.left, field.top, field.width, field.height, whitePixel) > 40 &&
                       picture.countIn(create.left, create.top, create.width, create.height, captionPixel) >
                           10;
            },
            30s);
        keep("form-" + text(size), picture);
        EXPECT_TRUE(shown) << counts() << " (picture kept as form-" << text(size) << ".ppm)\n"
                           << report(host);
    };
    seenAt(start);
    for (const Size& size : sizes) {
        SCOPED_TRACE(text(size));
        ASSERT_NO_FATAL_FAILURE(takeSize(size));
        seenAt(size);
    }

    clickButton(host, form(sizes[3], "Create"));
    const std::filesystem::path save = host.saveFolder() / (name + ".db");
    ASSERT_TRUE(waitFor(
        host, [&] { return countOf(host.gameLog(), joinedLine) == 1; }, 120s))
        << report(host);
    ASSERT_TRUE(std::filesystem::is_regular_file(save)) << save;
    ASSERT_NO_FATAL_FAILURE(endWithAltF4(host));
    // The world's file, opened as the host opens it, holds the flat ground chosen.
    repltest::PartDatabase parts;
    repltest::Host harness;
    DatabaseManager world;
    world.createDatabase();
    ASSERT_NO_THROW(world.open(save, false));
    WorldSettings settings;
    EXPECT_TRUE(world.readWorldSettings(settings));
    world.closeDatabase();
    takeApart(harness.registry());
    EXPECT_NE(settings.flags & WorldSettings::flatTerrainFlag, 0) << "the world's ground is not flat";
}

// The pause menu's options on the display page; "Apply" asks "Accept these settings?". While
// it asks, the window goes from 1280 x 720 to 800 x 600: the question stays, the pause bar and
// the options screen take the new size (their buttons stand inside the window where the layouts
// put them at that size), and "Options" stays marked open.
TEST_F(ResizeGuiGl, ThePauseMenuAskingToAcceptDisplaySettingsIsLaidOutAtTheNewSize) {
    ASSERT_NO_FATAL_FAILURE(writePreparedWorld());
    // The program starts in a window of the first size, which its display settings then hold.
    const LayoutRect area = guiAreaOf(sizes[0]);
    ASSERT_NO_FATAL_FAILURE(start(
        host, hostSteamId, {"-x", std::to_string(sizes[0].width), "-y", std::to_string(sizes[0].height)}));
    const auto lit = [&](const LayoutRect& at) {
        const Picture picture = Picture::capture(host.window);
        return picture.countIn(at.left, at.top, at.width, at.height, whitePixel) > 20;
    };
    ASSERT_TRUE(waitFor(
        host, [&] { return lit(layoutWidget("MainMenu.layout", "NewGame", area, true)); }, 180s))
        << report(host);
    clickButton(host, layoutWidget("MainMenu.layout", "LoadGame", area, true));
    const LayoutRect list = layoutWidget("LoadGameMenu.layout", "SavedGames", area, true);
    const LayoutRect row{list.left, list.top, list.width / 2, area.height * 45 / 1080};
    ASSERT_TRUE(waitFor(
        host, [&] { return lit(row); }, 30s))
        << report(host);
    click(host, row);
    clickButton(host, layoutWidget("LoadGameMenu.layout", "Load", area, true));
    ASSERT_TRUE(waitFor(
        host,
        [&] {
            const std::optional<LoggedWorld> world = loggedWorld(1);
            return world && world->bodies == preparedBodies && world->parts == preparedParts;
        },
        120s))
        << report(host);
    ASSERT_EQ(pictureAt(sizes[0]).width, sizes[0].width) << report(host);
    ASSERT_TRUE(pressUntilOpen("Escape", "pause menu")) << report(host);
    // The pause bar stands at the top of the GUI area's columns, stretched to the view; the
    // options screen on the view's bottom edge, centred.
    const auto bar = [&](const Size& size, const char* name) {
        const LayoutRect area = guiAreaOf(size);
        return layoutWidget("InGameMainMenu.layout", name,
                            LayoutRect{(size.width - area.width) / 2, 0, area.width, area.height}, false);
    };
    const auto options = [&](const Size& size, const char* layout, const char* name) {
        const LayoutRect area = guiAreaOf(size);
        const LayoutRect parent{(size.width - area.width) / 2, size.height - area.height, area.width,
                                area.height};
        if (std::string(layout) == "OptionsMenu.layout") {
            return layoutWidget(layout, name, parent, true);
        }
        return layoutWidget(layout, name, layoutWidget("OptionsMenu.layout", "OptionsFrame", parent, true),
                            false);
    };
    const auto selected = [&](const LayoutRect& at) {
        return Picture::capture(host.window).countIn(at.left, at.top, at.width, at.height, hoveredCaption) >
               10;
    };
    clickButton(host, bar(sizes[0], "Options"));
    ASSERT_TRUE(waitFor(
        host, [&] { return selected(options(sizes[0], "OptionsMenu.layout", "Controls")); }, 30s))
        << report(host);
    click(host, options(sizes[0], "OptionsMenu.layout", "Display"));
    ASSERT_TRUE(waitFor(
        host, [&] { return selected(options(sizes[0], "OptionsMenu.layout", "Display")); }, 30s))
        << report(host);
    clickButton(host, options(sizes[0], "DisplayOptions.layout", "Apply"));
    ASSERT_TRUE(waitFor(
        host, [&] { return optionsQuestionPanel(Picture::capture(host.window)).has_value(); }, 30s))
        << report(host);
    // The question over the veiled menu, and the grey of the captions under the veil of the
    // pause bar's "Exit to menu" and of the page's "Apply" where the layouts put them.
    // One resize while it asks, which lasts 16 seconds.
    {
        const Size& size = sizes[1];
        ASSERT_NO_FATAL_FAILURE(takeSize(size));
        const LayoutRect optionsButton = bar(size, "Options");
        const LayoutRect exit = bar(size, "Exit");
        const LayoutRect apply = options(size, "DisplayOptions.layout", "Apply");
        EXPECT_LE(exit.left + exit.width, size.width);
        EXPECT_LE(apply.left + apply.width, size.width);
        Picture picture;
        const auto veiled = [&](const LayoutRect& at) {
            return picture.countIn(at.left, at.top, at.width, at.height, veiledCaption);
        };
        // "Options" stays marked as the open one.
        const auto optionsOpen = [&] {
            return picture.countIn(optionsButton.left, optionsButton.top, optionsButton.width,
                                   optionsButton.height, veiledOrange);
        };
        const bool laidOut = waitFor(
            host,
            [&] {
                picture = Picture::capture(host.window);
                return picture.width == size.width && optionsQuestionPanel(picture).has_value() &&
                       optionsOpen() > 8 && veiled(exit) > 20 && veiled(apply) > 8;
            },
            30s);
        keep("asked-" + text(size), picture);
        EXPECT_TRUE(laidOut) << "the question shows: " << optionsQuestionPanel(picture).has_value()
                             << "; the orange of \"Options\" " << optionsOpen()
                             << "; the captions' grey pixels of \"Exit to menu\" " << veiled(exit)
                             << " and \"Apply\" " << veiled(apply) << " (picture kept as asked-" << text(size)
                             << ".ppm)\n"
                             << report(host);
    }
    ASSERT_NO_FATAL_FAILURE(endInOrder());
}

// What the pointer rests on while the window changes size under it.
enum class Hovered {
    // The blueprint library's "Build" button, with its hover text beside the pointer.
    LibraryBuildButton,
    // A tool of the inventory's tool row, with its information panel.
    InventoryTool,
    // An item of the inventory's item list scrolled down with the wheel, with its panel.
    ScrolledInventoryItem,
};

struct HoverCase {
    const char* name;
    Hovered hovered;
    // The size the window takes from 640 x 360: one whose widgets still lie under the pointer.
    // (Every size change builds the windows again.)
    Size size;
};

const HoverCase hoverCases[] = {
    {"LibraryHoverText", Hovered::LibraryBuildButton, {680, 360}},
    {"InventoryToolInformation", Hovered::InventoryTool, {680, 360}},
    {"ScrolledInventoryListAndItemInformation", Hovered::ScrolledInventoryItem, {800, 450}},
};

void PrintTo(const HoverCase& hoverCase, std::ostream* out) {
    *out << hoverCase.name;
}

class ResizeUnderThePointerGl : public ResizeGuiGl, public ::testing::WithParamInterface<HoverCase> {
protected:
    // The box right of and below the pointer at (x, y) where the hover text's letters stand in a
    // window of that size: the panel stands 20 by 24 reference pixels away; the box leaves out
    // the pointer's own picture.
    static LayoutRect hoverTextBox(const Size& size, int x, int y) {
        const int row = guiAreaOf(size).height * 24 / 1080;
        return LayoutRect{x + 36, y + row, 80, row};
    }
    // The inventory's widget in a window of that size: its panel stands on the bottom edge.
    LayoutRect inventoryAt(const Size& size, const char* name) {
        return layoutWidget("Inventory.layout", name, bottomAreaOf(size), true);
    }
    // How many pixels of the box are the letters of a text on a dark panel: light, in the
    // item's own colour for an item's name.
    static int lettersIn(const Picture& picture, const LayoutRect& box) {
        return picture.countIn(box.left, box.top, box.width, box.height, [](int r, int g, int b) {
            return std::max({r, g, b}) > 150;
        });
    }
    // How many pixels of the box are the hover text's white letters.
    static int whiteLettersIn(const Picture& picture, const LayoutRect& box) {
        return picture.countIn(box.left, box.top, box.width, box.height, lightLetter);
    }
};

// The pointer rests on the widget; the window changes size under it; what the widget showed for
// the pointer shows again, with the pointer not moved.
TEST_P(ResizeUnderThePointerGl, WhatThePointerRestsOnShowsAgainAfterAResize) {
    const HoverCase& hoverCase = GetParam();
    const bool library = hoverCase.hovered == Hovered::LibraryBuildButton;
    ASSERT_NO_FATAL_FAILURE(writePreparedWorld(library ? groundAt : engineAt));
    ASSERT_NO_FATAL_FAILURE(hostTheSavedWorld());
    ASSERT_TRUE(preparedWorldIn(preparedBodies, preparedParts)) << report(host);
    const Size start{viewWidth, viewHeight};
    const Size& size = hoverCase.size;
    // The window stands at the screen's top left before the pointer comes to rest: the resize
    // that puts it there would else move it under the pointer.
    keys(host, "windowmove " + host.window + " 0 0");

    // Where the pointer rests; the picture before the resize is kept.
    int x = 0;
    int y = 0;
    if (library) {
        ASSERT_NO_FATAL_FAILURE(hoverTheLibrarysBuildButton());
        const LayoutRect build = widget("ImportGui.layout", "Build", false);
        x = build.centreX();
        y = build.centreY();
    } else {
        Picture unhovered;
        ASSERT_NO_FATAL_FAILURE(openTheInventory(unhovered));
        LayoutRect cell = inventoryToolCell(3);
        if (hoverCase.hovered == Hovered::ScrolledInventoryItem) {
            // The wheel on the list scrolls it to its end; the pointer then rests on the second
            // cell of the last row shown.
            const LayoutRect items = widget("Inventory.layout", "ItemGrid");
            moveTo(items.centreX(), items.centreY());
            keys(host, "click --repeat 8 --delay 100 5");
            std::string seen;
            ASSERT_TRUE(changesIn(unhovered, items, items.width * items.height / 8, seen))
                << "the wheel did not scroll the list: " << seen << "\n"
                << report(host);
            cell = inventoryItemCell(1);
            cell.top = items.top + items.height - cell.height - 2;
        }
        ASSERT_NO_FATAL_FAILURE(showTheInformationOf(cell, unhovered));
        x = cell.centreX();
        y = cell.centreY();
    }
    keep("hovered-" + text(start));

    const std::string laidOut = "Windows laid out at " + text(size) + "\n";
    ASSERT_NO_FATAL_FAILURE(takeSize(size));
    // The windows are built again at the end of the frame that first draws the new size, whose
    // picture still shows the old ones moved to the new edges: what shows is read once the log
    // says they stand at the new size, in every picture until the log has two frame lines since
    // it first showed (the frames between the two all drew it).
    ASSERT_TRUE(waitFor(
        host, [&] { return countOf(host.gameLog(), laidOut) == 1; }, 30s))
        << report(host);
    Picture after;
    std::string seen;
    const auto shown = [&] {
        after = Picture::capture(host.window);
        if (after.width != size.width) {
            return false;
        }
        if (library) {
            const int letters = whiteLettersIn(after, hoverTextBox(size, x, y));
            seen = "the hover text's letters beside the pointer " + std::to_string(letters);
            return letters > 30;
        }
        const int name = lettersIn(after, inventoryAt(size, "ItemName1"));
        seen = "the information panel's name letters " + std::to_string(name);
        return name > 30;
    };
    size_t since = host.gameLog().size();
    const bool again = waitFor(
        host,
        [&] {
            if (!shown()) {
                since = host.gameLog().size();
                return false;
            }
            return loggedFrameLines(host.gameLog(), since) >= 2;
        },
        120s);
    keep("resized-" + text(size), after);
    EXPECT_TRUE(again) << seen << " (pictures kept as hovered-" << text(start) << ".ppm and resized-"
                       << text(size) << ".ppm)\n"
                       << report(host);

    if (hoverCase.hovered == Hovered::ScrolledInventoryItem) {
        // The list shows the rows it showed scrolled: the wheel, the pointer still on the list,
        // then scrolls it back to its top, which shows other rows.
        const LayoutRect items = inventoryAt(size, "ItemGrid");
        const Picture scrolled = steadyIn(items);
        keys(host, "click --repeat 8 --delay 100 4");
        std::string scrolling;
        changesIn(scrolled, items, items.width * items.height / 8, scrolling);
        const Picture top = steadyIn(items);
        keep("top-" + text(size), top);
        const int moved = scrolled.changedPixels(top, items.left, items.top, items.width, items.height);
        EXPECT_GT(moved * 8, items.width * items.height)
            << moved << " of the list's " << items.width * items.height
            << " pixels changed when the wheel scrolled it to its top: it was not scrolled (pictures kept as "
               "resized-"
            << text(size) << ".ppm and top-" << text(size) << ".ppm)";
    }
    ASSERT_NO_FATAL_FAILURE(endInOrder());
}

INSTANTIATE_TEST_SUITE_P(Hovered, ResizeUnderThePointerGl, ::testing::ValuesIn(hoverCases),
                         [](const ::testing::TestParamInfo<HoverCase>& info) { return info.param.name; });

} // namespace
