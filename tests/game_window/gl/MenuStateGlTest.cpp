// The menu state with the GUI toolkit up on the run tree: its load steps build the five
// screens inside the main menu's panel, the sub-screens open and close one at a time with
// their main-menu buttons marked, a resize builds them again at the new size and leaving
// destroys them.
#include "app/ConnectInfo.h"
#include "app/UserFolders.h"
#include "game/window/MenuState.h"
#include "gui/menu/MainMenu.h"
#include "gui/menu/MenuScreen.h"
#include "support/GuiTestRoot.h"

#include <gtest/gtest.h>

#include <MyGUI.h>

#include <cstdlib>
#include <filesystem>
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

TEST_F(MenuStateGl, ResizeBuildsTheScreensAgainAtTheNewSizeAndLeaveDestroysThem) {
    ASSERT_NO_FATAL_FAILURE(loadAll());
    state.toggleOptionsMenu();
    ASSERT_NE(state.getCurrentScreen(), nullptr);

    MyGUI::RenderManager::getInstance().setViewSize(800, 600);
    state.resize(800, 600);
    MyGUI::Widget* root = state.getMainMenu()->getPanel();
    // 800 x 600 is taller than 16:9: the area is 800 x 450, on the view's middle.
    EXPECT_EQ(root->getCoord(), MyGUI::IntCoord(0, 75, 800, 450));
    EXPECT_EQ(state.getCurrentScreen(), nullptr);
    EXPECT_FALSE(selected("Options"));
    state.toggleOptionsMenu();
    EXPECT_TRUE(selected("Options"));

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
