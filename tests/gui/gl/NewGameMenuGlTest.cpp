// The new-world screen built from its layouts: the limit rows, what "Create" hands to the menu
// state (seen in the connection record the play state reads), the names it refuses and the
// panels it resets when shown again.
#include "MenuScreenGlFixture.h"

#include "app/GameState.h"
#include "gui/menu/NewGameMenu.h"

#include <MyGUI.h>
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// Each string is both the name of a row widget under "SettingsList" and the key given to getLimit,
// so it must match the spelling on both sides; row() finds nothing otherwise.
const std::vector<std::string> limitKeys = {"Players",     "Thrusters",   "Engines",
                                            "Sensors",     "Controllers", "Seats",
                                            "Suspensions", "Bearings",    "BearingsPerObject"};

// Builds a fresh menu for each test and presses its real buttons. The state is wired in as the
// menu's actions, so the result of "Create" is read from connectInfo and state->nextStateIndex(),
// while what the player sees is read from the widgets under panel.
class NewGameMenuGlTest : public MenuScreenGlFixture {
protected:
    void SetUp() override {
        // A fatal failure in the base SetUp only returns from that function. The macro makes this
        // one return too, before parent and state are used.
        ASSERT_NO_FATAL_FAILURE(MenuScreenGlFixture::SetUp());
        menu.build(parent);
        menu.setMenuActions(state.get());
        menu.setVisible(true);
        panel = menu.getPanel();
        ASSERT_NE(panel, nullptr);
    }

    // The search starts at the settings list, so a widget elsewhere in the panel with the same
    // name as a key is not picked up.
    MyGUI::Widget* row(const std::string& key) {
        return find<MyGUI::Widget>(panel, "SettingsList")->findWidget(key);
    }
    // One click moves a limit by one, and a fresh row starts at -1, so n clicks on "Increase" give
    // n - 1: three clicks leave 2.
    void step(const std::string& key, const char* button, int times = 1) {
        for (int i = 0; i < times; ++i) {
            click(find<MyGUI::Button>(row(key), button));
        }
    }
    std::string shown(const std::string& key) { return caption(find<MyGUI::TextBox>(row(key), "Value")); }

    // Picks the game mode, enters the name and presses "Create".
    void create(const std::string& name) {
        click(find<MyGUI::Button>(panel, "Creative"));
        // setOnlyText takes the name as plain text; setCaption would read a '#' in it as the start
        // of a colour tag.
        find<MyGUI::EditBox>(panel, "Name")->setOnlyText(name);
        click(find<MyGUI::Button>(panel, "Create"));
    }
    std::string error() { return find<MyGUI::EditBox>(panel, "ErrorMessage")->getOnlyText().asUTF8(); }
    bool selected(const char* name) { return find<MyGUI::Button>(panel, name)->getStateSelected(); }
    bool shownPanel(const char* name) { return find<MyGUI::Widget>(panel, name)->getVisible(); }
    static std::string tag(const char* name) {
        return MyGUI::LanguageManager::getInstance().getTag(name).asUTF8();
    }

    NewGameMenu menu;
    // Points at the menu's own widget and is fetched in SetUp after build(); the fixture does not
    // delete it.
    MyGUI::Widget* panel = nullptr;
};

TEST_F(NewGameMenuGlTest, LimitRowsStepBetweenNoLimitAndCounts) {
    for (const std::string& key : limitKeys) {
        ASSERT_NE(row(key), nullptr) << key;
        EXPECT_EQ(shown(key), "-") << key;
        EXPECT_EQ(menu.getLimit(key), -1) << key;
    }
    // Below "no limit" there is nothing.
    step("Seats", "Decrease");
    // The lower end holds at -1. Had the count slipped to -2, the single "Increase" that follows
    // would give -1 and not the expected 0.
    EXPECT_EQ(shown("Seats"), "-");
    EXPECT_EQ(menu.getLimit("Seats"), -1);
    step("Seats", "Increase");
    EXPECT_EQ(shown("Seats"), "0");
    EXPECT_EQ(menu.getLimit("Seats"), 0);
    step("Seats", "Increase", 12);
    EXPECT_EQ(shown("Seats"), "12");
    step("Seats", "Decrease", 12);
    EXPECT_EQ(shown("Seats"), "0");
    step("Seats", "Decrease");
    EXPECT_EQ(shown("Seats"), "-");
    EXPECT_EQ(menu.getLimit("Seats"), -1);
    // Each row steps only its own limit.
    for (const std::string& key : limitKeys) {
        EXPECT_EQ(menu.getLimit(key), -1) << key;
    }
}

TEST_F(NewGameMenuGlTest, CreateSendsTheLimitsOnlyWithTheSettingsPanelOpen) {
    step("Thrusters", "Increase", 2);         // 1
    step("BearingsPerObject", "Increase", 3); // 2
    step("Engines", "Increase", 4);           // 3

    // Closed: the world has no limits at all, whatever was set.
    create("Closed");
    ASSERT_EQ(state->nextStateIndex(), GameStateIndex::Play);
    EXPECT_TRUE(connectInfo.isHost);
    EXPECT_TRUE(connectInfo.newWorld);
    EXPECT_EQ(connectInfo.worldSettings.savePath, saveFolder / "Closed.db");
    EXPECT_EQ(connectInfo.worldSettings.flags, 0) << "generated terrain is the default choice";
    // A reference into connectInfo, not a copy: these checks must run before connectInfo is reset
    // below.
    const WorldSettings& closed = connectInfo.worldSettings;
    for (int32_t value :
         {closed.players, closed.thrusters, closed.gasengines, closed.electricengines, closed.controllers,
          closed.seats, closed.suspensions, closed.bearings, closed.bearingsperobject, closed.allobjects}) {
        EXPECT_EQ(value, -1);
    }

    // Open, with flat terrain: an unset player count is "any number", the others as set.
    connectInfo = ConnectInfo{};
    click(find<MyGUI::Button>(panel, "Settings"));
    ASSERT_TRUE(shownPanel("SettingsPanel"));
    // create() has no place for a terrain choice, so its steps are written out here with "Flat"
    // between the mode and the name.
    click(find<MyGUI::Button>(panel, "Creative"));
    click(find<MyGUI::Button>(panel, "Flat"));
    EXPECT_TRUE(selected("Flat"));
    EXPECT_FALSE(selected("Terrain"));
    find<MyGUI::EditBox>(panel, "Name")->setOnlyText("Open");
    click(find<MyGUI::Button>(panel, "Create"));
    const WorldSettings& open = connectInfo.worldSettings;
    EXPECT_EQ(open.savePath, saveFolder / "Open.db");
    EXPECT_EQ(open.flags, WorldSettings::flatTerrainFlag);
    // The untouched "Players" row stands at -1, yet arrives as INT32_MAX when the panel is open;
    // other unset limits such as seats arrive as -1.
    EXPECT_EQ(open.players, INT32_MAX);
    EXPECT_EQ(open.thrusters, 1);
    // The "Engines" row sets gasengines: four clicks from -1 give 3, and electricengines stays at
    // -1.
    EXPECT_EQ(open.gasengines, 3);
    EXPECT_EQ(open.electricengines, -1);
    EXPECT_EQ(open.seats, -1);
    EXPECT_EQ(open.bearingsperobject, 2);
    EXPECT_EQ(open.allobjects, -1);

    // A set player count goes as it is.
    connectInfo = ConnectInfo{};
    // The settings panel is still open from the click above, so this limit is sent: five clicks
    // from -1 give 4.
    step("Players", "Increase", 5);
    create("Four");
    EXPECT_EQ(connectInfo.worldSettings.players, 4);
}

TEST_F(NewGameMenuGlTest, ShowingAgainResetsThePanelsButKeepsWhatWasEntered) {
    step("Seats", "Increase", 3);
    click(find<MyGUI::Button>(panel, "Creative"));
    click(find<MyGUI::Button>(panel, "Flat"));
    click(find<MyGUI::Button>(panel, "Settings"));
    click(find<MyGUI::Button>(panel, "Private"));
    find<MyGUI::EditBox>(panel, "Name")->setOnlyText("Kept");
    EXPECT_TRUE(shownPanel("GamePanel"));
    EXPECT_TRUE(shownPanel("PasswordPanel"));
    EXPECT_TRUE(selected("Creative"));
    EXPECT_TRUE(selected("Private"));

    menu.setVisible(false);
    EXPECT_FALSE(panel->getVisible());
    menu.setVisible(true);

    EXPECT_TRUE(panel->getVisible());
    for (const char* name : {"GamePanel", "PasswordPanel", "SettingsPanel"}) {
        EXPECT_FALSE(shownPanel(name)) << name;
    }
    // "Flat" was chosen before hiding, so the terrain choice has to fall back to "Terrain" and not
    // merely lose its selection.
    for (const char* name : {"Creative", "Settings", "Private", "Flat"}) {
        EXPECT_FALSE(selected(name)) << name;
    }
    EXPECT_TRUE(selected("Terrain"));
    EXPECT_EQ(find<MyGUI::EditBox>(panel, "Name")->getOnlyText(), "Kept");
    EXPECT_EQ(shown("Seats"), "2");
    EXPECT_EQ(menu.getLimit("Seats"), 2);
}

TEST_F(NewGameMenuGlTest, CreativeTextTurnsOrangeUnderTheMouse) {
    MyGUI::Button* creative = find<MyGUI::Button>(panel, "Creative");
    MyGUI::TextBox* text = find<MyGUI::TextBox>(creative, "CreativeText");
    // The focus events are raised directly on the button, so this checks the menu's handlers
    // without depending on the pointer's position. The colour changes on the child text box, not
    // on the button.
    creative->eventMouseSetFocus(creative, nullptr);
    EXPECT_EQ(text->getTextColour(), MyGUI::Colour(1.0f, 0.5f, 0.0f, 1.0f));
    creative->eventMouseLostFocus(creative, nullptr);
    EXPECT_EQ(text->getTextColour(), MyGUI::Colour(1.0f, 1.0f, 1.0f, 1.0f));
}

// Names that would leave the save folder, hide the file or be refused by a file system.
TEST_F(NewGameMenuGlTest, RefusesNamesThatAreNoFileName) {
    // Covers the empty name, parent folders, both kinds of slash, a control character, a space at
    // either end, and the characters ':' and '?'. The escape \x01 ends before the y, which is no
    // hex digit.
    const std::vector<std::string> refused = {"",       "../x",  "/",      "..",  "a/b",  "a\\b",
                                              "x\x01y", " Lead", "Trail ", "a:b", "what?"};
    for (const std::string& name : refused) {
        create(name);
        EXPECT_EQ(error(), tag("NEWGAME_NAME_REFUSED")) << "'" << name << "'";
        // Index 0 means that no change of state was requested, so a refused name must leave both
        // the state and the connection record untouched.
        EXPECT_EQ(state->nextStateIndex(), 0) << "'" << name << "'";
        EXPECT_FALSE(connectInfo.newWorld) << "'" << name << "'";
    }
    // Without this, an empty translation would let the comparisons above pass with no message on
    // screen.
    EXPECT_FALSE(tag("NEWGAME_NAME_REFUSED").empty());
    EXPECT_TRUE(std::filesystem::is_empty(saveFolder));
}

TEST_F(NewGameMenuGlTest, ANameOfAnExistingSaveInAnyLetterCaseIsTaken) {
    writeSave("My World", 2020, 5, 1, 12, 0);
    state->refreshSaveList();
    // Makes sure the refreshed list holds the save before any spelling of its name is tried.
    ASSERT_EQ(state->getSaves().size(), 1u);

    for (const char* name : {"My World", "my world", "MY WORLD", "mY wOrLd"}) {
        create(name);
        EXPECT_EQ(error(), "A save with that name already exists!") << name;
        EXPECT_EQ(state->nextStateIndex(), 0) << name;
        EXPECT_FALSE(connectInfo.newWorld) << name;
    }

    // The next good name clears the message and makes the world.
    create("My World 2");
    // The last refusal left its message in the box, so an empty text here shows that a successful
    // "Create" clears it.
    EXPECT_EQ(error(), "");
    EXPECT_EQ(state->nextStateIndex(), GameStateIndex::Play);
    EXPECT_EQ(connectInfo.worldSettings.savePath, saveFolder / "My World 2.db");
}

} // namespace
