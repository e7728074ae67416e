// The saved-worlds screen built from its layouts over a save folder of the test's own: the rows
// and their dates, scrolling, selection, the delete question and loading.
#include "MenuScreenGlFixture.h"

#include "app/GameState.h"
#include "gui/ScaleWidgetFonts.h"
#include "gui/menu/LoadGameMenu.h"
#include "gui/menu/NewGameMenu.h"

#include <MyGUI.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

const MyGUI::Colour orange(1.0f, 0.5f, 0.0f, 1.0f);
const MyGUI::Colour white(1.0f, 1.0f, 1.0f, 1.0f);

class LoadGameMenuGlTest : public MenuScreenGlFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(MenuScreenGlFixture::SetUp());
        writeSave("Oldest", 2015, 7, 3, 9, 5);
        writeSave("Newest", 2021, 12, 24, 23, 59);
        writeSave("Middle", 2018, 1, 10, 14, 30);
        state->refreshSaveList();
        ASSERT_EQ(state->getSaves().size(), 3u);
        menu.build(parent);
        menu.setMenuActions(state.get());
        panel = menu.getPanel();
        ASSERT_NE(panel, nullptr);
    }

    // Gives the list room for exactly `rows` rows.
    void makeRoomFor(int rows) {
        MyGUI::ItemBox* list = find<MyGUI::ItemBox>(panel, "SavedGames");
        const int frame = list->getHeight() - list->getClientCoord().height;
        list->setSize(list->getWidth(), rows * menu.rowHeight() + frame);
    }

    // The rows in view, in list order.
    std::vector<MyGUI::Widget*> shownRows() {
        std::vector<MyGUI::Widget*> shown;
        const size_t count = find<MyGUI::ItemBox>(panel, "Games")->getItemCount();
        for (size_t i = 0; i < menu.getRows().size(); ++i) {
            if (menu.getRows()[i]->getVisible()) {
                EXPECT_LT(i, count);
                shown.push_back(menu.getRows()[i]);
            }
        }
        return shown;
    }
    std::vector<std::string> shownNames() {
        std::vector<std::string> names;
        for (MyGUI::Widget* row : shownRows()) {
            names.push_back(shownText(row, "Name"));
        }
        return names;
    }
    MyGUI::Widget* rowNamed(const std::string& name) {
        for (MyGUI::Widget* row : shownRows()) {
            if (shownText(row, "Name") == name) {
                return row;
            }
        }
        ADD_FAILURE() << "no row " << name;
        return nullptr;
    }
    std::string shownText(MyGUI::Widget* row, const char* name) {
        return find<MyGUI::EditBox>(row, name)->getOnlyText().asUTF8();
    }
    // The colour the text is drawn in (an edit box draws it in its inside).
    static MyGUI::Colour textColour(MyGUI::Widget* row, const char* name) {
        MyGUI::Widget* text = row->findWidget(name);
        MyGUI::Widget* drawn =
            text->castType<MyGUI::EditBox>(false) != nullptr ? text->getClientWidget() : text;
        return drawn->getSubWidgetText()->getTextColour();
    }
    void wheel(int delta) {
        MyGUI::Widget* row = menu.getRows().front();
        row->eventMouseWheel(row, delta);
    }
    bool shownPanel(const char* name) { return find<MyGUI::Widget>(panel, name)->getVisible(); }

    LoadGameMenu menu;
    MyGUI::Widget* panel = nullptr;
};

TEST_F(LoadGameMenuGlTest, ListsTheSavesNewestFirstWithTheirDates) {
    menu.setVisible(true);
    EXPECT_TRUE(panel->getVisible());
    ASSERT_EQ(shownNames(), (std::vector<std::string>{"Newest", "Middle", "Oldest"}));
    const std::vector<MyGUI::Widget*> rows = shownRows();
    EXPECT_EQ(shownText(rows[0], "Date"), "23:59 24/12 2021");
    EXPECT_EQ(shownText(rows[1], "Date"), "14:30 10/01 2018");
    EXPECT_EQ(shownText(rows[2], "Date"), "09:05 03/07 2015");
    for (MyGUI::Widget* row : rows) {
        EXPECT_EQ(row->getHeight(), menu.rowHeight());
    }
    EXPECT_EQ(menu.rowHeight(), static_cast<int>(static_cast<float>(viewHeight) * 0.0009259259f * 45.0f));
    EXPECT_FALSE(shownPanel("DeleteLoadPanel"));
    EXPECT_FALSE(shownPanel("YNPanel"));

    // Fitting the menu's fonts to the window again, as a new window size does, leaves the rows'
    // text at its height for this window: to the nearest pixel, and no smaller than text reads.
    const float scale = static_cast<float>(viewHeight) * 0.0009259259f;
    scaleWidgetFonts(parent, scale);
    scaleWidgetFonts(parent, scale);
    for (MyGUI::Widget* row : rows) {
        for (const char* text : {"Name", "Date"}) {
            EXPECT_EQ(find<MyGUI::TextBox>(row, text)->getFontHeight(),
                      std::max<long>(MinimumFontHeight, std::lround(28 * scale)))
                << text;
        }
    }

    // A save that appears while the screen is hidden is there when it shows again.
    menu.setVisible(false);
    writeSave("Latest", 2022, 2, 1, 8, 0);
    state->refreshSaveList();
    menu.setVisible(true);
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Latest", "Newest", "Middle", "Oldest"}));
}

TEST_F(LoadGameMenuGlTest, TheWheelScrollsOneRowPerNotchWithinTheRange) {
    makeRoomFor(2);
    menu.setVisible(true);
    MyGUI::ScrollBar* bar = find<MyGUI::ScrollBar>(panel, "GameScroll");
    MyGUI::Widget* games = find<MyGUI::Widget>(panel, "Games");
    const int step = menu.rowHeight();
    ASSERT_GT(step, 0);

    // One row hangs out: the list can be at the top or one row down, where the last row shows.
    EXPECT_TRUE(bar->getVisible());
    EXPECT_EQ(bar->getScrollRange(), 2u);
    EXPECT_EQ(games->getTop(), 0);

    struct Notch {
        int delta;
        size_t position;
    };
    for (const Notch& notch :
         {Notch{1, 0}, Notch{-1, 1}, Notch{-1, 1}, Notch{-3, 1}, Notch{1, 0}, Notch{2, 0}}) {
        wheel(notch.delta);
        EXPECT_EQ(bar->getScrollPosition(), notch.position) << "after " << notch.delta;
        EXPECT_EQ(games->getTop(), -static_cast<int>(notch.position) * step) << "after " << notch.delta;
    }

    // Dragging the bar moves the list the same way.
    bar->setScrollPosition(1);
    bar->eventScrollChangePosition(bar, 1);
    EXPECT_EQ(games->getTop(), -step);

    // Room for all three: no bar, and the wheel does nothing.
    menu.setVisible(false);
    makeRoomFor(3);
    menu.setVisible(true);
    EXPECT_FALSE(bar->getVisible());
    wheel(-1);
    EXPECT_EQ(bar->getScrollPosition(), 0u);
    EXPECT_EQ(games->getTop(), 0);
}

TEST_F(LoadGameMenuGlTest, AClickedRowIsTheOneSelectedAndHidingClearsIt) {
    menu.setVisible(true);
    MyGUI::Widget* first = rowNamed("Newest");
    MyGUI::Widget* second = rowNamed("Middle");
    ASSERT_TRUE(first != nullptr && second != nullptr);

    click(first);
    EXPECT_EQ(menu.getSelectedRow(), first);
    EXPECT_TRUE(shownPanel("DeleteLoadPanel"));
    EXPECT_EQ(textColour(first, "Name"), orange);
    EXPECT_EQ(textColour(first, "Date"), orange);

    click(second);
    EXPECT_EQ(menu.getSelectedRow(), second);
    for (const char* text : {"Name", "Date"}) {
        EXPECT_EQ(textColour(first, text), white) << text;
        EXPECT_EQ(textColour(second, text), orange) << text;
    }

    menu.setVisible(false);
    EXPECT_EQ(menu.getSelectedRow(), nullptr);
    EXPECT_EQ(textColour(second, "Name"), white);
    EXPECT_EQ(textColour(second, "Date"), white);
    menu.setVisible(true);
    EXPECT_FALSE(shownPanel("DeleteLoadPanel"));
}

TEST_F(LoadGameMenuGlTest, DeleteAsksFirstAndYesDeletesTheSelectedSave) {
    makeRoomFor(2);
    menu.setVisible(true);
    MyGUI::Button* deleteButton = find<MyGUI::Button>(panel, "Delete");
    click(rowNamed("Middle"));

    // "No" closes the question and deletes nothing.
    click(deleteButton);
    EXPECT_TRUE(shownPanel("YNPanel"));
    EXPECT_TRUE(deleteButton->getStateSelected());
    click(find<MyGUI::Button>(panel, "No"));
    EXPECT_FALSE(shownPanel("YNPanel"));
    EXPECT_FALSE(deleteButton->getStateSelected());
    EXPECT_TRUE(std::filesystem::exists(saveFolder / "Middle.db"));
    EXPECT_EQ(shownNames().size(), 3u);

    click(deleteButton);
    click(find<MyGUI::Button>(panel, "Yes"));
    EXPECT_FALSE(std::filesystem::exists(saveFolder / "Middle.db"));
    EXPECT_TRUE(std::filesystem::exists(saveFolder / "Newest.db"));
    EXPECT_TRUE(std::filesystem::exists(saveFolder / "Oldest.db"));
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Newest", "Oldest"}));
    EXPECT_EQ(menu.getSelectedRow(), nullptr);
    EXPECT_FALSE(shownPanel("YNPanel"));
    EXPECT_FALSE(shownPanel("DeleteLoadPanel"));
    EXPECT_FALSE(deleteButton->getStateSelected());
    for (MyGUI::Widget* row : shownRows()) {
        EXPECT_EQ(textColour(row, "Name"), white);
    }
    // Two rows fit: the list is back at the top and has nothing to scroll.
    EXPECT_FALSE(find<MyGUI::ScrollBar>(panel, "GameScroll")->getVisible());
    EXPECT_EQ(find<MyGUI::Widget>(panel, "Games")->getTop(), 0);

    // Deleting the newest, the row at the top, leaves the other one in view.
    click(rowNamed("Newest"));
    click(deleteButton);
    click(find<MyGUI::Button>(panel, "Yes"));
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Oldest"}));

    // A new save later gets a row again.
    menu.setVisible(false);
    writeSave("Again", 2023, 3, 3, 3, 3);
    state->refreshSaveList();
    menu.setVisible(true);
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Again", "Oldest"}));
}

TEST_F(LoadGameMenuGlTest, LoadHostsTheSelectedSave) {
    menu.setVisible(true);
    click(rowNamed("Oldest"));
    click(find<MyGUI::Button>(panel, "Load"));
    EXPECT_EQ(state->nextStateIndex(), GameStateIndex::Play);
    EXPECT_TRUE(connectInfo.isHost);
    EXPECT_FALSE(connectInfo.newWorld);
    EXPECT_EQ(connectInfo.worldSettings.savePath, saveFolder / "Oldest.db");
}

// The row shows the name as text, but loads and deletes the save by its listed name, also when
// the name holds the toolkit's colour mark.
TEST_F(LoadGameMenuGlTest, ANameWithAColourMarkLoadsAndDeletesItsOwnSave) {
    writeSave("Base #ff0000", 2024, 6, 1, 10, 0);
    state->refreshSaveList();
    menu.setVisible(true);
    ASSERT_EQ(shownRows().size(), 4u);
    MyGUI::Widget* first = shownRows().front();
    EXPECT_EQ(shownText(first, "Name"), "Base #ff0000");
    click(first);
    click(find<MyGUI::Button>(panel, "Load"));
    EXPECT_EQ(connectInfo.worldSettings.savePath, saveFolder / "Base #ff0000.db");

    click(find<MyGUI::Button>(panel, "Delete"));
    click(find<MyGUI::Button>(panel, "Yes"));
    EXPECT_FALSE(std::filesystem::exists(saveFolder / "Base #ff0000.db"));
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Newest", "Middle", "Oldest"}));
}

} // namespace

namespace {

using MenuStateScreensGlTest = MenuScreenGlFixture;

// The menu state builds both screens under the main menu, and builds them again when the window
// changes size (the open one stays open): the screens work the same afterwards.
TEST_F(MenuStateScreensGlTest, BothScreensWorkAfterTheMenuIsBuiltAgain) {
    writeSave("Older", 2019, 4, 4, 4, 4);
    writeSave("Newer", 2020, 5, 5, 5, 5);
    float progress = 0.0f;
    state->loadStep(progress);
    ASSERT_NE(state->getLoadGameMenu(), nullptr);
    ASSERT_NE(state->getNewGameMenu(), nullptr);

    // The load screen open at the resize is open afterwards: its toggle closes it.
    state->toggleLoadGameMenu();
    state->resize(viewWidth, viewHeight);
    ASSERT_TRUE(state->getLoadGameMenu()->isVisible());
    state->toggleLoadGameMenu();
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        state->toggleLoadGameMenu();
        LoadGameMenu* load = state->getLoadGameMenu();
        ASSERT_TRUE(load->isVisible());
        ASSERT_GE(load->getRows().size(), 2u);
        MyGUI::Widget* older = load->getRows()[1];
        EXPECT_EQ(older->findWidget("Name")->castType<MyGUI::EditBox>()->getOnlyText(), "Older");
        click(older);
        click(load->getPanel()->findWidget("Load"));
        EXPECT_EQ(connectInfo.worldSettings.savePath, saveFolder / "Older.db");

        state->toggleNewGameMenu();
        MyGUI::Widget* create = state->getNewGameMenu()->getPanel();
        EXPECT_FALSE(load->isVisible());
        ASSERT_TRUE(create->getVisible());
        click(create->findWidget("Creative"));
        create->findWidget("Name")->castType<MyGUI::EditBox>()->setOnlyText("newer");
        click(create->findWidget("Create"));
        EXPECT_EQ(create->findWidget("ErrorMessage")->castType<MyGUI::EditBox>()->getOnlyText(),
                  "A save with that name already exists!");
        state->toggleNewGameMenu();
        state->resize(viewWidth, viewHeight);
    }
}

} // namespace
