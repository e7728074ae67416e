// The menu state with the GUI toolkit up on the run tree: its load steps build the five
// screens inside the main menu's panel, the sub-screens open and close one at a time with
// their main-menu buttons marked, the main menu's buttons take the mouse while a screen is open
// (a click switches to its screen), the delete question stands whole above the main menu's
// strip, a resize builds them again at the new size and leaving destroys them.
#include "app/settings/ConnectInfo.h"
#include "app/settings/UserFolders.h"
#include "game/window/MenuState.h"
#include "gui/menu/LoadGameMenu.h"
#include "gui/menu/MainMenu.h"
#include "gui/menu/MenuScreen.h"
#include "gui/menu/OptionsMenu.h"
#include "support/GuiTestRoot.h"

#include <gtest/gtest.h>

#include <MyGUI.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class MenuStateGl : public ::testing::Test {
protected:
    void SetUp() override {
        started = true;
        savedPaths = userPaths();
        // Of this test process: the cases run side by side.
        userPaths().saveFolder =
            fs::temp_directory_path() / ("brasswick-menustate-gl-saves-" + std::to_string(::getpid()));
        fs::remove_all(userPaths().saveFolder);
        fs::create_directories(userPaths().saveFolder);
        ASSERT_NO_FATAL_FAILURE(gui.start(fs::current_path() / "gl_output", 640, 360));
    }
    void TearDown() override {
        if (!started) {
            return;
        }
        state.leave();
        gui.shutdown();
        fs::remove_all(userPaths().saveFolder);
        userPaths() = savedPaths;
    }

    void loadAll() {
        float progress = 0.0f;
        ASSERT_EQ(state.loadStep(progress), LoadStepResult::Continue);
        EXPECT_FLOAT_EQ(progress, 0.2f);
        ASSERT_NE(state.getMainMenu(), nullptr);
        // Built hidden; the state shows it when entered.
        EXPECT_FALSE(state.getMainMenu()->getPanel()->getVisible());
        ASSERT_EQ(state.loadStep(progress), LoadStepResult::Continue);
        ASSERT_EQ(state.loadStep(progress), LoadStepResult::Done);
        state.enter();
        state.resize(640, 360);
    }

    bool selected(const char* button) const {
        auto* widget = state.getMainMenu()->getPanel()->findWidget(button);
        auto* asButton = widget != nullptr ? widget->castType<MyGUI::Button>(false) : nullptr;
        return asButton != nullptr && asButton->getStateSelected();
    }

    MyGUI::Widget* menuWidget(const char* name) const {
        return state.getMainMenu()->getPanel()->findWidget(name);
    }

    // A click at the middle of the widget through the toolkit's input, as the game's mouse
    // reaches it.
    static void click(MyGUI::Widget* widget) {
        ASSERT_NE(widget, nullptr);
        const MyGUI::IntCoord at = widget->getAbsoluteCoord();
        const int x = at.left + at.width / 2;
        const int y = at.top + at.height / 2;
        MyGUI::InputManager& input = MyGUI::InputManager::getInstance();
        input.injectMouseMove(x, y, 0);
        input.injectMousePress(x, y, MyGUI::MouseButton::Left);
        input.injectMouseRelease(x, y, MyGUI::MouseButton::Left);
    }

    // What the mouse finds at the widget's middle.
    static MyGUI::Widget* pickedAtMiddleOf(MyGUI::Widget* widget) {
        const MyGUI::IntCoord at = widget->getAbsoluteCoord();
        return MyGUI::LayerManager::getInstance().getWidgetFromPoint(at.left + at.width / 2,
                                                                     at.top + at.height / 2);
    }

    bool started = false;
    UserPaths savedPaths;
    GuiTestRoot gui;
    ConnectInfo info;
    MenuState state{&info, nullptr};
};

TEST_F(MenuStateGl, ScreensOpenOneAtATimeWithTheirButtonMarked) {
    ASSERT_NO_FATAL_FAILURE(loadAll());
    MyGUI::Widget* root = state.getMainMenu()->getPanel();
    EXPECT_TRUE(root->getVisible());
    EXPECT_EQ(state.getCurrentScreen(), nullptr);

    struct Screen {
        void (MenuState::*toggle)();
        const char* button;
    };
    const Screen screens[] = {{&MenuState::toggleLoadGameMenu, "LoadGame"},
                              {&MenuState::toggleNewGameMenu, "NewGame"},
                              {&MenuState::toggleOptionsMenu, "Options"},
                              {&MenuState::toggleExitGameMenu, "Exit"}};
    MenuScreen* previous = nullptr;
    for (const Screen& screen : screens) {
        (state.*screen.toggle)();
        MenuScreen* open = state.getCurrentScreen();
        ASSERT_NE(open, nullptr) << screen.button;
        EXPECT_TRUE(open->isVisible()) << screen.button;
        if (previous != nullptr) {
            // The one open before closed.
            EXPECT_NE(previous, open);
            EXPECT_FALSE(previous->isVisible()) << screen.button;
        }
        for (const Screen& other : screens) {
            EXPECT_EQ(selected(other.button), other.button == screen.button) << screen.button << " open";
        }
        previous = open;
    }
    // The open one again: it closes and no button stays marked.
    (state.*screens[3].toggle)();
    EXPECT_EQ(state.getCurrentScreen(), nullptr);
    EXPECT_FALSE(previous->isVisible());
    for (const Screen& other : screens) {
        EXPECT_FALSE(selected(other.button)) << other.button;
    }
    gui.renderFrames();
}

// At the sizes players use: while "Load game" or "New game" is open, every button of the main
// menu's strip is what the mouse finds and a click on "Options" switches to the options screen.
// A saved world's "Delete" question lies in the view above the strip, its text whole.
TEST_F(MenuStateGl, TheStripAnswersWhileAScreenIsOpenAndTheDeleteQuestionStandsAboveIt) {
    std::ofstream(userPaths().saveFolder / "Hill.db") << "x";
    ASSERT_NO_FATAL_FAILURE(loadAll());
    const char* const strip[] = {"LoadGame", "NewGame", "Character", "Options", "Exit"};
    for (const auto& [width, height] : {std::pair{640, 360}, {1280, 720}, {1600, 900}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        MyGUI::RenderManager::getInstance().setViewSize(width, height);
        state.resize(width, height);
        for (void (MenuState::*toggle)() : {&MenuState::toggleLoadGameMenu, &MenuState::toggleNewGameMenu}) {
            (state.*toggle)();
            MenuScreen* open = state.getCurrentScreen();
            ASSERT_NE(open, nullptr);
            for (const char* name : strip) {
                MyGUI::Widget* button = menuWidget(name);
                ASSERT_NE(button, nullptr) << name;
                EXPECT_EQ(pickedAtMiddleOf(button), button) << name;
            }
            ASSERT_NO_FATAL_FAILURE(click(menuWidget("Options")));
            EXPECT_EQ(state.getCurrentScreen(), static_cast<MenuScreen*>(state.getOptionsMenu()));
            EXPECT_FALSE(open->isVisible());
            state.toggleOptionsMenu();
            ASSERT_EQ(state.getCurrentScreen(), nullptr);
        }

        state.toggleLoadGameMenu();
        LoadGameMenu* load = state.getLoadGameMenu();
        ASSERT_EQ(load->getRows().size(), 1u);
        gui.renderFrames(1);
        ASSERT_NO_FATAL_FAILURE(click(load->getRows().front()));
        ASSERT_NO_FATAL_FAILURE(click(menuWidget("Delete")));
        MyGUI::Widget* question = menuWidget("YNPanel");
        ASSERT_TRUE(question->getInheritedVisible());
        const MyGUI::IntCoord at = question->getAbsoluteCoord();
        const MyGUI::IntCoord stripAt = menuWidget("MainMenuPanel")->getAbsoluteCoord();
        EXPECT_GE(at.left, 0);
        EXPECT_LE(at.right(), width);
        EXPECT_GE(at.top, 0);
        EXPECT_LT(at.bottom(), stripAt.top);
        for (const char* name : strip) {
            EXPECT_EQ(pickedAtMiddleOf(menuWidget(name)), menuWidget(name)) << name;
        }
        for (size_t i = 0; i < question->getChildCount(); ++i) {
            auto* text = question->getChildAt(i)->castType<MyGUI::TextBox>(false);
            if (text != nullptr) {
                EXPECT_LE(text->getTextSize().width, text->getWidth()) << text->getCaption().asUTF8();
                EXPECT_LE(text->getTextSize().height, text->getHeight()) << text->getCaption().asUTF8();
            }
        }
        ASSERT_NO_FATAL_FAILURE(click(menuWidget("No")));
        EXPECT_FALSE(question->getVisible());
        state.toggleLoadGameMenu();
    }
}

TEST_F(MenuStateGl, ResizeBuildsTheScreensAgainAtTheNewSizeAndLeaveDestroysThem) {
    ASSERT_NO_FATAL_FAILURE(loadAll());
    state.toggleOptionsMenu();
    ASSERT_NE(state.getCurrentScreen(), nullptr);

    MyGUI::RenderManager::getInstance().setViewSize(800, 600);
    state.resize(800, 600);
    MyGUI::Widget* root = state.getMainMenu()->getPanel();
    // 800 x 600 is taller than 16:9: the screens are laid out in the 800 x 450 area on the
    // view's middle, then spread over the whole view, the bar (0.12 of the area high) on its
    // bottom edge.
    EXPECT_EQ(root->getCoord(), MyGUI::IntCoord(0, 0, 800, 600));
    MyGUI::Widget* bar = root->findWidget("MainMenuPanel");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->getAbsoluteCoord(), MyGUI::IntCoord(0, 546, 800, 54));
    // The options screen open before is open at the new size, its button marked; its toggle
    // closes it.
    EXPECT_EQ(state.getCurrentScreen(), state.getOptionsMenu());
    EXPECT_TRUE(state.getOptionsMenu()->getPanel()->getVisible());
    EXPECT_TRUE(selected("Options"));
    state.toggleOptionsMenu();
    EXPECT_FALSE(selected("Options"));
    EXPECT_EQ(state.getCurrentScreen(), nullptr);

    state.leave();
    EXPECT_EQ(state.getMainMenu(), nullptr);
    EXPECT_EQ(state.getCurrentScreen(), nullptr);
    size_t widgets = 0;
    MyGUI::EnumeratorWidgetPtr roots = MyGUI::Gui::getInstance().getEnumerator();
    while (roots.next()) {
        widgets +=
            roots.current()->getName() == "MainMenuPanel" || roots.current()->findWidget("LoadGame") ? 1 : 0;
    }
    EXPECT_EQ(widgets, 0u);
}

} // namespace
