// The menu screens built by the real toolkit on the run tree: the main menu's area and
// placements on different views, its character button, the quit question, the options
// screen's tabs, the pause menu, the skins' text colours and the layouts' named widgets.
// Buttons are pressed by mouse events injected into the toolkit, as the game's input does.
#include "game/window/MenuState.h"
#include "game/window/PlayState.h"
#include "gui/menu/ExitGameMenu.h"
#include "gui/menu/InGameMainMenu.h"
#include "gui/menu/LayoutWidget.h"
#include "gui/menu/MainMenu.h"
#include "gui/menu/OptionsMenu.h"
#include "platform/steam/SteamApi.h"
#include "platform/steam/SteamStandIn.h"
#include "support/GuiTestRoot.h"
#include "support/ScopedEnv.h"
#include "terrain/MenuScene.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// The tests compare text colours with these for exact equality, component by component.
const MyGUI::Colour orange(1.0f, 0.5f, 0.0f, 1.0f);
const MyGUI::Colour white(1.0f, 1.0f, 1.0f, 1.0f);

class MenuScreensGl : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_NO_FATAL_FAILURE(root.start(std::filesystem::absolute("MenuScreensGl") / name, 320, 240));
        // The view size belongs to the toolkit's render manager, not to the test, so the starting
        // size is kept for TearDown to put back after tests that call setView.
        viewSize = MyGUI::RenderManager::getInstance().getViewSize();
    }

    void TearDown() override {
        // When root.start fails before the render manager exists, there is no view to restore and
        // getInstance could not be used.
        if (MyGUI::RenderManager::getInstancePtr() != nullptr) {
            MyGUI::RenderManager::getInstance().setViewSize(viewSize.width, viewSize.height);
        }
    }

    static void setView(int width, int height) {
        MyGUI::RenderManager::getInstance().setViewSize(width, height);
    }

    // Moves the mouse onto the widget's centre.
    static void hover(MyGUI::Widget* widget) {
        const MyGUI::IntCoord coord = widget->getAbsoluteCoord();
        // Absolute coordinates are needed because injected mouse positions are in view pixels, not
        // relative to a parent. A widget at 100, 50 sized 200 by 40 is hovered at 200, 70.
        MyGUI::InputManager::getInstance().injectMouseMove(coord.left + coord.width / 2,
                                                           coord.top + coord.height / 2, 0);
    }

    // A left click on the widget's centre, through the toolkit's picking.
    static void click(MyGUI::Widget* widget) {
        // The toolkit sends a press to the widget that holds the mouse focus, and the move is what
        // gives it. A hidden or covered widget therefore gets no click, so screens must be shown
        // before their buttons are pressed.
        hover(widget);
        const MyGUI::IntCoord coord = widget->getAbsoluteCoord();
        const int x = coord.left + coord.width / 2;
        const int y = coord.top + coord.height / 2;
        MyGUI::InputManager& input = MyGUI::InputManager::getInstance();
        input.injectMousePress(x, y, MyGUI::MouseButton::Left);
        input.injectMouseRelease(x, y, MyGUI::MouseButton::Left);
    }

    // Moves the mouse to a corner of the view where no menu widget lies.
    static void hoverNothing() { MyGUI::InputManager::getInstance().injectMouseMove(0, 0, 0); }

    // A missing name is recorded as a failure that does not end the test, and null is returned to
    // the caller.
    static MyGUI::Widget* find(MyGUI::Widget* parent, const std::string& name) {
        MyGUI::Widget* widget = parent->findWidget(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    GuiTestRoot root;
    MyGUI::IntSize viewSize;
};

// One view size with the menu area expected in it, in view pixels, and the expected scale, which
// is the area's height divided by 1080.
struct AreaCase {
    int viewWidth, viewHeight;
    MyGUI::IntCoord area;
    float scale;
};

TEST_F(MenuScreensGl, MainMenuFillsTheCentred16By9AreaWithButtonsAtTheBottomAndTheLogoCentred) {
    // Wide views get bars at the sides: 1080 * 16 / 9 = 1920, leaving (2560 - 1920) / 2 = 320 on
    // the left. Tall views get them above and below: 1280 * 9 / 16 = 720, leaving (1024 - 720) / 2
    // = 152 on top, with scale 720 / 1080 = 0.6667.
    const AreaCase cases[] = {
        {2560, 1080, {320, 0, 1920, 1080}, 1.0f},
        {1280, 1024, {0, 152, 1280, 720}, 0.6666667f},
        {1920, 1080, {0, 0, 1920, 1080}, 1.0f},
        {800, 600, {0, 75, 800, 450}, 0.41666666f},
    };
    for (const AreaCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.viewWidth) + "x" + std::to_string(c.viewHeight));
        // The view must be set before the menu is built, since build is given no size and the
        // expected area depends on the view.
        setView(c.viewWidth, c.viewHeight);
        MainMenu menu;
        menu.build(nullptr);
        MyGUI::Widget* panel = menu.getPanel();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->getCoord(), c.area);
        // Built without a parent, the panel is a root widget, so it sits on a layer itself and its
        // coordinates are those of the view.
        EXPECT_EQ(panel->getParent(), nullptr);
        EXPECT_EQ(panel->getLayer()->getName(), "Back");
        EXPECT_NEAR(menu.getScale(), c.scale, 1e-6f);

        MyGUI::Widget* buttons = find(panel, "MainMenuPanel");
        // Child coordinates are relative to the area: in the 2560 wide view, left 0 here is 320 in
        // the view.
        EXPECT_EQ(buttons->getLeft(), 0);
        EXPECT_EQ(buttons->getTop() + buttons->getHeight(), c.area.height);

        MyGUI::Widget* logo = menu.getLogoPanel();
        EXPECT_EQ(logo->getParent(), panel);
        // Both halves are rounded down separately. With an area 1280 wide and a logo 301 wide this
        // gives 640 - 150 = 490, while halving the difference would give 489.
        EXPECT_EQ(logo->getLeft(), c.area.width / 2 - logo->getWidth() / 2);

        // Hiding the menu hides the logo too, and leaves the visible flag alone.
        menu.setVisible(false);
        EXPECT_FALSE(panel->getVisible());
        EXPECT_FALSE(logo->getVisible());
        EXPECT_FALSE(menu.isVisible());
        menu.setVisible(true);
        EXPECT_TRUE(panel->getVisible());
        EXPECT_TRUE(logo->getVisible());
        // Destroying the panel takes its child, the logo, with it, so the next view size starts
        // without this menu on the layer.
        MyGUI::Gui::getInstance().destroyWidget(panel);
    }
}

TEST_F(MenuScreensGl, VersionTextIsTheLayoutCaptionFollowedByTheVersion) {
    MainMenu menu;
    menu.build(nullptr);
    const std::string layoutCaption = MyGUI::LanguageManager::getInstance().getTag("MENU_VERSION");
    // With an empty caption the comparison below would pass on the version alone and prove nothing
    // about the layout's text.
    ASSERT_FALSE(layoutCaption.empty());
    // The version is written out here, so this line has to change together with the game's
    // version.
    EXPECT_EQ(menu.getVersionText()->getCaption().asUTF8(), layoutCaption + "0.1.31");
}

TEST_F(MenuScreensGl, CharacterButtonCyclesThroughTheMenuScenesLooks) {
    MainMenu menu;
    menu.build(nullptr);
    MyGUI::Widget* character = find(menu.getPanel(), "Character");

    // Without a scene, and with a scene without looks, the button does nothing.
    ASSERT_EQ(MenuScene::getInstance(), nullptr);
    click(character);
    // The scene is never handed to the menu. Constructing it is enough for the button to find it,
    // as the clicks further down show.
    MenuScene scene;
    click(character);
    EXPECT_EQ(scene.getLookIndex(), 0u);

    // Two looks are the shortest list on which a click can be seen to move on; the second gets
    // another characterIndex so that the looks differ.
    scene.getLooks().resize(2);
    scene.getLooks()[1].characterIndex = 1;
    // Starting from index 0, four clicks go round the two looks twice, so the step from the last
    // look back to the first is checked two times.
    const size_t expected[] = {1, 0, 1, 0};
    for (size_t index : expected) {
        click(character);
        EXPECT_EQ(scene.getLookIndex(), index);
    }

    // An index left beyond a shorter list starts again at the first look.
    scene.setLookIndex(5);
    click(character);
    EXPECT_EQ(scene.getLookIndex(), 0u);
}

TEST_F(MenuScreensGl, SubScreensSitOnTheBottomOfTheMainMenuAndStartHidden) {
    // At this size the area is 1920 by 1080 with scale 1, so the layout fractions below can be
    // multiplied by 1920 directly.
    setView(2560, 1080);
    MainMenu mainMenu;
    mainMenu.build(nullptr);
    MyGUI::Widget* parent = mainMenu.getPanel();

    ExitGameMenu exitMenu;
    exitMenu.build(parent);
    OptionsMenu options;
    options.build(parent);

    // Holds the screens by reference to their shared base, so one loop checks both through the
    // same MenuScreen calls.
    struct Placed {
        const char* name;
        MenuScreen& screen;
        float layoutLeft; // fraction of the area, as the layout places it
    };
    const Placed placed[] = {{"YNMainPanel", exitMenu, 0.33f}, {"OptionsMainPanel", options, 0.14f}};
    for (const Placed& p : placed) {
        SCOPED_TRACE(p.name);
        MyGUI::Widget* panel = p.screen.getPanel();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->getName(), p.name);
        EXPECT_EQ(panel->getParent(), parent);
        EXPECT_EQ(panel->getTop() + panel->getHeight(), parent->getHeight());
        // 0.33 * 1920 is 633.6 and 0.14 * 1920 is 268.8; the tolerance of one pixel allows for
        // rounding to whole pixels either way.
        EXPECT_NEAR(panel->getLeft(), p.layoutLeft * 1920.0f, 1.0f);
        // The panel's own flag and the screen's flag are checked separately, before and after
        // showing, because they must agree.
        EXPECT_FALSE(panel->getVisible());
        EXPECT_FALSE(p.screen.isVisible());
        p.screen.setVisible(true);
        EXPECT_TRUE(panel->getVisible());
        EXPECT_TRUE(p.screen.isVisible());
    }
}

TEST_F(MenuScreensGl, QuitQuestionYesAsksTheMenuStateToQuit) {
    MainMenu mainMenu;
    mainMenu.build(nullptr);
    // Null arguments are enough here, as the test reads nothing from the state but its wish to
    // quit.
    MenuState state(nullptr, nullptr);
    ExitGameMenu exitMenu;
    exitMenu.build(mainMenu.getPanel());
    // The screen starts hidden and picking skips hidden widgets, so without this the clicks below
    // would miss the buttons and the checks for no effect would prove nothing.
    exitMenu.setVisible(true);

    // Without a menu state the buttons do nothing.
    click(find(exitMenu.getPanel(), "Yes"));
    click(find(exitMenu.getPanel(), "No"));
    EXPECT_FALSE(state.wantsQuit());

    exitMenu.setMenuActions(&state);
    // No is pressed before Yes because the quit wish is still unset at this point; after Yes, a No
    // that also asked to quit would go unnoticed.
    click(find(exitMenu.getPanel(), "No"));
    EXPECT_FALSE(state.wantsQuit());
    click(find(exitMenu.getPanel(), "Yes"));
    EXPECT_TRUE(state.wantsQuit());
}

// A tab's widget name, its index in OptionsMenu, and whether the background lines show behind its
// page.
struct TabCase {
    const char* tab;
    int index;
    bool lines;
};

TEST_F(MenuScreensGl, OptionsTabsShowTheirPageMarkTheirTabAndAreRemembered) {
    MainMenu mainMenu;
    mainMenu.build(nullptr);
    OptionsMenu options;
    options.build(mainMenu.getPanel());

    // Checks the whole screen for one chosen tab: that tab is orange with its page visible, while
    // the others are white with their pages hidden. The loop counts from Audio to Display, so the
    // tab values must be consecutive with these two at the ends.
    auto expectSelected = [&](int selected, bool lines) {
        EXPECT_EQ(options.getSelectedTab(), selected);
        for (int tab = OptionsMenu::Audio; tab <= OptionsMenu::Display; ++tab) {
            SCOPED_TRACE(tab);
            EXPECT_EQ(options.getTabText(tab)->getTextColour(), tab == selected ? orange : white);
            EXPECT_EQ(options.getPage(tab)->getVisible(), tab == selected);
            // The pages are loaded into the frame inside the options panel, not into the panel
            // itself.
            EXPECT_EQ(options.getPage(tab)->getParent(), find(options.getPanel(), "OptionsFrame"));
        }
        EXPECT_EQ(options.getBackgroundLines()->getVisible(), lines);
    };

    // Starts on the controls page, which shows without the lines.
    options.setVisible(true);
    expectSelected(OptionsMenu::Controls, false);

    // Controls comes after three tabs with lines, so the lines must go away and then return for
    // the second Audio. Ending on Audio also leaves a tab other than the starting one for the
    // reopening check.
    const TabCase cases[] = {
        {"Audio", OptionsMenu::Audio, true},     {"Graphics", OptionsMenu::Graphics, true},
        {"Display", OptionsMenu::Display, true}, {"Controls", OptionsMenu::Controls, false},
        {"Audio", OptionsMenu::Audio, true},
    };
    for (const TabCase& c : cases) {
        SCOPED_TRACE(c.tab);
        click(find(options.getPanel(), c.tab));
        expectSelected(c.index, c.lines);
    }

    // Shown again, the screen opens on the tab chosen last.
    options.setVisible(false);
    EXPECT_FALSE(options.getPanel()->getVisible());
    options.setVisible(true);
    // Audio is not the tab a new screen starts on, so finding it here shows that the choice
    // outlived the hiding.
    expectSelected(OptionsMenu::Audio, true);
}

TEST_F(MenuScreensGl, MenuButtonTextTurnsOrangeWhenHoveredOrSelected) {
    MainMenu menu;
    menu.build(nullptr);
    // The cast to Button gives access to setStateSelected; it throws if the layout uses another
    // type.
    auto* exit = find(menu.getPanel(), "Exit")->castType<MyGUI::Button>();
    auto* options = find(menu.getPanel(), "Options")->castType<MyGUI::Button>();
    // The pointer may rest anywhere at this point, and a button under it would already be orange.
    hoverNothing();
    EXPECT_EQ(exit->getTextColour(), white);

    hover(exit);
    EXPECT_EQ(exit->getTextColour(), orange);
    // The second button shows that hovering colours the button under the pointer and not its
    // neighbour.
    EXPECT_EQ(options->getTextColour(), white);
    hoverNothing();
    EXPECT_EQ(exit->getTextColour(), white);

    // The pointer is still in the corner, so the orange seen next comes from the selected state
    // alone.
    options->setStateSelected(true);
    EXPECT_EQ(options->getTextColour(), orange);
    options->setStateSelected(false);
    EXPECT_EQ(options->getTextColour(), white);
}

// The world name field's skin takes typed text in white and shows its cursor while it has the
// keyboard.
TEST_F(MenuScreensGl, MenuEditTakesTypedTextWithAVisibleCursor) {
    MyGUI::Gui& gui = MyGUI::Gui::getInstance();
    auto* edit = gui.createWidget<MyGUI::EditBox>("MenuEdit", MyGUI::IntCoord(10, 10, 300, 40),
                                                  MyGUI::Align::Default, "Back");
    MyGUI::InputManager& input = MyGUI::InputManager::getInstance();
    // Injected keys go to the widget with the keyboard focus; setting it directly spares a click,
    // which would also move the text cursor.
    input.setKeyFocusWidget(edit);
    // Pairs the key with the character it types, as both are injected. Backspace types none and
    // passes 0. The text grows to "Wor", shrinks to "Wo" and ends as "Wok", with the cursor after
    // the third character.
    const std::pair<MyGUI::KeyCode::Enum, MyGUI::Char> keys[] = {{MyGUI::KeyCode::W, 'W'},
                                                                 {MyGUI::KeyCode::O, 'o'},
                                                                 {MyGUI::KeyCode::R, 'r'},
                                                                 {MyGUI::KeyCode::Backspace, 0},
                                                                 {MyGUI::KeyCode::K, 'k'}};
    for (const auto& [code, text] : keys) {
        input.injectKeyPress(code, text);
        input.injectKeyRelease(code);
    }
    EXPECT_EQ(edit->getCaption().asUTF8(), "Wok");
    EXPECT_EQ(edit->getTextCursor(), 3u);
    // These two stop the test on null, because the checks below go through both pointers.
    ASSERT_NE(edit->getClientWidget(), nullptr);
    ASSERT_NE(edit->getClientWidget()->getSubWidgetText(), nullptr);
    EXPECT_TRUE(edit->getClientWidget()->getSubWidgetText()->isVisibleCursor());
    EXPECT_EQ(edit->getClientWidget()->getSubWidgetText()->getTextColour(), white);
}

TEST_F(MenuScreensGl, PauseMenuCoversTheViewAndTogglesWithThePointer) {
    setView(1280, 1024);
    InGameMainMenu menu;
    // Receives the size and scale of the 16:9 area for this view, 1280 by 720, not the view's full
    // height of 1024.
    menu.build(1280, 720, 720.0f / 1080.0f);
    MyGUI::Widget* panel = menu.getPanel();
    ASSERT_NE(panel, nullptr);
    // Unlike the main menu, the panel covers the full 1024 pixels of height, including the bars
    // outside the 16:9 area.
    EXPECT_EQ(panel->getCoord(), MyGUI::IntCoord(0, 0, 1280, 1024));
    EXPECT_FLOAT_EQ(panel->getAlpha(), 0.6f);
    EXPECT_FALSE(menu.isVisible());

    MyGUI::Widget* optionsPanel = menu.getOptions().getPanel();
    EXPECT_EQ(optionsPanel->getParent(), panel);
    EXPECT_EQ(optionsPanel->getLeft(), (1280 - optionsPanel->getWidth()) / 2);
    // The options sit on the bottom of the view, at 1024, and not on the bottom of the 720 pixel
    // high area.
    EXPECT_EQ(optionsPanel->getTop(), 1024 - optionsPanel->getHeight());

    MyGUI::PointerManager& pointer = MyGUI::PointerManager::getInstance();
    // The pointer is hidden first so that seeing it after the toggle proves the menu showed it.
    pointer.setVisible(false);
    auto* optionsButton = find(panel, "Options")->castType<MyGUI::Button>();

    menu.toggle();
    EXPECT_TRUE(menu.isVisible());
    EXPECT_TRUE(pointer.isVisible());
    // Opening the menu does not open the options; they wait for their button.
    EXPECT_FALSE(optionsPanel->getVisible());

    click(optionsButton);
    EXPECT_TRUE(optionsPanel->getVisible());
    EXPECT_TRUE(optionsButton->getStateSelected());
    // The same button closes the options again, so its selected state has to follow the panel both
    // ways.
    click(optionsButton);
    EXPECT_FALSE(optionsPanel->getVisible());
    EXPECT_FALSE(optionsButton->getStateSelected());

    // Closing the menu closes its options and unmarks the button.
    click(optionsButton);
    menu.toggle();
    EXPECT_FALSE(menu.isVisible());
    EXPECT_FALSE(pointer.isVisible());
    EXPECT_FALSE(optionsPanel->getVisible());
    EXPECT_FALSE(optionsButton->getStateSelected());

    // Opened once more so that Resume can be seen to close the menu and hide the pointer just as
    // toggle does.
    menu.toggle();
    click(find(panel, "Resume"));
    EXPECT_FALSE(menu.isVisible());
    EXPECT_FALSE(pointer.isVisible());
}

TEST_F(MenuScreensGl, PauseMenuExitReturnsTheOwnerToTheMenuAndOtherwiseOnlyClosesTheOptions) {
    InGameMainMenu menu;
    const MyGUI::IntSize view = MyGUI::RenderManager::getInstance().getViewSize();
    // Here the area is the view itself with scale 1, since placement plays no part in this test.
    menu.build(view.width, view.height, 1.0f);
    MyGUI::Widget* exit = find(menu.getPanel(), "Exit");
    auto* optionsButton = find(menu.getPanel(), "Options")->castType<MyGUI::Button>();
    // The menu starts hidden, and its buttons take clicks only while it is shown.
    menu.toggle();

    click(optionsButton);
    // With no owner set there is no game to leave: the options close, but the menu stays open.
    click(exit);
    EXPECT_FALSE(menu.getOptions().getPanel()->getVisible());
    EXPECT_FALSE(optionsButton->getStateSelected());
    EXPECT_TRUE(menu.isVisible());

    PlayState play(nullptr, nullptr);
    menu.setOwner(&play);
    // 0 means that no change of state has been asked for, so the value after the click must come
    // from Exit.
    EXPECT_EQ(play.nextStateIndex(), 0);
    // The first Exit closed the options, so they are opened again to check that Exit with an owner
    // closes them too.
    click(optionsButton);
    click(exit);
    EXPECT_EQ(play.nextStateIndex(), GameStateIndex::Menu);
    EXPECT_FALSE(menu.getOptions().getPanel()->getVisible());
    EXPECT_FALSE(optionsButton->getStateSelected());
}

TEST_F(MenuScreensGl, InviteFriendOpensTheFriendsOverlayOnlyWhileSteamRuns) {
    InGameMainMenu menu;
    const MyGUI::IntSize view = MyGUI::RenderManager::getInstance().getViewSize();
    // Without an owner set, this also shows that inviting a friend does not depend on one.
    menu.build(view.width, view.height, 1.0f);
    MyGUI::Widget* invite = find(menu.getPanel(), "InviteFriend");
    auto* optionsButton = find(menu.getPanel(), "Options")->castType<MyGUI::Button>();
    menu.toggle();

    // Without the client nothing opens, but the options still close.
    ASSERT_EQ(SteamAPI_GetHSteamPipe(), 0);
    // The options are opened first so that their closing can be seen even when no overlay appears.
    click(optionsButton);
    click(invite);
    EXPECT_FALSE(menu.getOptions().getPanel()->getVisible());
    EXPECT_FALSE(optionsButton->getStateSelected());

    // Both variables have to be in place before SteamAPI_Init runs.
    ScopedEnv steamId("BRASSWICK_STEAM_ID", "76561198000000042");
    ScopedEnv networking("BRASSWICK_STEAM_NETWORKING", "0");
    ASSERT_TRUE(SteamAPI_Init());
    // The earlier click left the menu open, so the button can be pressed again without another
    // toggle.
    click(invite);
    ASSERT_NE(SteamStandIn::instance(), nullptr);
    // Comparing the whole list also checks the count: one click while Steam runs makes exactly one
    // request.
    EXPECT_EQ(SteamStandIn::instance()->overlayRequests(), std::vector<std::string>{"Friends"});
    // The Steam API's state is shared by the whole process, and this test itself asserts at its
    // start that no client is connected.
    SteamAPI_Shutdown();
}

// A layout file with the widgets expected in it. The type is compared as text in the test, which
// also knows "ScrollBar" and "ItemBox"; with any other word just the name is checked.
struct LayoutCase {
    const char* layout;
    std::vector<std::pair<std::string, std::string>> widgets; // name, "Button", "TextBox" or "Widget"
};

// Every widget the screens look up by name exists in its layout with the type the screen casts
// it to, and every text of the layouts is a known language tag.
TEST_F(MenuScreensGl, LayoutsHoldEveryNamedWidgetAndOnlyKnownTexts) {
    const LayoutCase cases[] = {
        {"MainMenu.layout",
         {{"MainMenuPanel", "Widget"},
          {"LoadGame", "Button"},
          {"NewGame", "Button"},
          {"Character", "Button"},
          {"Options", "Button"},
          {"Exit", "Button"},
          {"Version", "TextBox"}}},
        {"Logotype.layout", {{"LogoMainPanel", "Widget"}}},
        {"YNMenu.layout", {{"YNMainPanel", "Widget"}, {"Yes", "Button"}, {"No", "Button"}}},
        {"OptionsMenu.layout",
         {{"OptionsMainPanel", "Widget"},
          {"Audio", "TextBox"},
          {"Controls", "TextBox"},
          {"Display", "TextBox"},
          {"Graphics", "TextBox"},
          {"OptionsFrame", "Widget"},
          {"BackgroundLines", "Widget"}}},
        {"InGameMainMenu.layout",
         {{"Options", "Button"}, {"InviteFriend", "Button"}, {"Resume", "Button"}, {"Exit", "Button"}}},
        {"MsgBox.layout",
         {{"MainPanel", "Widget"}, {"Message", "TextBox"}, {"Yes", "Button"}, {"No", "Button"}}},
        {"AudioOptions.layout",
         {{"AudioMainPanel", "Widget"},
          {"MasterVolume", "ScrollBar"},
          {"AudioGroups", "ItemBox"},
          {"Default", "Button"}}},
        {"AudioGroup.layout", {{"Name", "TextBox"}, {"Volume", "ScrollBar"}}},
        {"ControlOptions.layout",
         {{"ControlsMainPanel", "Widget"},
          {"ControlWindow", "ItemBox"},
          {"ContainerScroll", "ScrollBar"},
          {"Default", "Button"}}},
        {"ControlOptionsContainer.layout",
         {{"MainPanel", "Widget"},
          {"InvertedYAxis", "Widget"},
          {"Increase", "Button"},
          {"Decrease", "Button"},
          {"Value", "TextBox"},
          {"AimSensitivity", "Widget"},
          {"Sensitivity", "ScrollBar"},
          {"Action", "TextBox"},
          {"Key0", "TextBox"},
          {"Key1", "TextBox"}}},
        {"OptionsMenuPage.layout",
         {{"OptionsMenuPageMainPanel", "Widget"},
          {"ITEM_0", "Widget"},
          {"ITEM_17", "Widget"},
          {"Label", "TextBox"},
          {"Value", "TextBox"},
          {"Increase", "Button"},
          {"Decrease", "Button"},
          {"Default", "Button"}}},
        {"DisplayOptions.layout",
         {{"DisplayMainPanel", "Widget"},
          {"FOV", "Widget"},
          {"DisplayMode", "Widget"},
          {"Resolution", "Widget"},
          {"VSync", "Widget"},
          {"Value", "TextBox"},
          {"Increase", "Button"},
          {"Decrease", "Button"},
          {"Default", "Button"},
          {"Apply", "Button"}}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.layout);
        // An empty host gives each layout a parent of its own, so destroying the host removes
        // everything the layout created.
        MyGUI::Widget* host = MyGUI::Gui::getInstance().createWidgetT(
            "Widget", "PanelEmpty", MyGUI::IntCoord(0, 0, 1920, 1080), MyGUI::Align::Default, "Back", "");
        const MyGUI::VectorWidgetPtr roots =
            MyGUI::LayoutManager::getInstance().loadLayout(c.layout, "", host);
        // With no root widgets the text check below would have nothing to visit and would pass.
        ASSERT_FALSE(roots.empty());
        for (const auto& [name, type] : c.widgets) {
            SCOPED_TRACE(name);
            // Stays null when the lookup throws, which records the failure and skips the type
            // check, so the remaining names are still tried.
            MyGUI::Widget* widget = nullptr;
            EXPECT_NO_THROW(widget = findLayoutWidget<MyGUI::Widget>(roots, name));
            if (widget != nullptr) {
                // isType also accepts derived types. A button is a text box in the toolkit, so an
                // entry "TextBox" passes for a Button as well, while "Button" does not pass for a
                // plain TextBox.
                const bool typed = type == "Button"      ? widget->isType<MyGUI::Button>()
                                   : type == "TextBox"   ? widget->isType<MyGUI::TextBox>()
                                   : type == "ScrollBar" ? widget->isType<MyGUI::ScrollBar>()
                                   : type == "ItemBox"   ? widget->isType<MyGUI::ItemBox>()
                                                         : true;
                EXPECT_TRUE(typed) << widget->getTypeName();
            }
        }
        // Every text box of the layout shows a resolved tag.
        std::vector<MyGUI::Widget*> pending(roots.begin(), roots.end());
        while (!pending.empty()) {
            MyGUI::Widget* widget = pending.back();
            pending.pop_back();
            // With false the cast returns null instead of throwing, so widgets without text are
            // passed over. Buttons and edit boxes derive from TextBox and are checked too.
            if (auto* text = widget->castType<MyGUI::TextBox>(false)) {
                // The toolkit replaces a known tag by its text and leaves an unknown one in the
                // caption, so a remaining "#{" gives it away.
                EXPECT_EQ(text->getCaption().asUTF8().find("#{"), std::string::npos)
                    << widget->getName() << ": " << text->getCaption().asUTF8();
            }
            for (size_t i = 0; i < widget->getChildCount(); ++i) {
                pending.push_back(widget->getChildAt(i));
            }
        }
        // Done before the next layout is loaded, so that widgets do not pile up on the layer.
        MyGUI::Gui::getInstance().destroyWidget(host);
    }
}

TEST_F(MenuScreensGl, AMissingOrMistypedLayoutWidgetThrows) {
    MyGUI::Widget* host = MyGUI::Gui::getInstance().createWidgetT(
        "Widget", "PanelEmpty", MyGUI::IntCoord(0, 0, 100, 100), MyGUI::Align::Default, "Back", "");
    const MyGUI::VectorWidgetPtr roots =
        MyGUI::LayoutManager::getInstance().loadLayout("YNMenu.layout", "", host);
    // A name that no widget in the layout has must throw, not return null, so callers can use the
    // result without a check.
    EXPECT_THROW(findLayoutWidget<MyGUI::Widget>(roots, "NoSuchWidget"), MyGUI::Exception);
    // The widget exists but is a Button. EditBox and Button both derive from TextBox and neither
    // is the other, so the cast has to fail.
    EXPECT_THROW(findLayoutWidget<MyGUI::EditBox>(roots, "Yes"), MyGUI::Exception);
    // The right type finds the same name, which shows that the throw above was about the type and
    // not the name.
    EXPECT_NE(findLayoutWidget<MyGUI::Button>(roots, "Yes"), nullptr);
}

} // namespace
