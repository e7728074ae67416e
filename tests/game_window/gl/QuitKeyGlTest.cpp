// Alt+F4 ends the game whatever holds the keyboard: the keys go in through the input manager as
// the window's raw input hands them over, to the GUI toolkit on the run tree and the
// application object, whose current state is the main menu.
#include "app/console/InputLogger.h"
#include "app/settings/ConnectInfo.h"
#include "app/settings/KeyBindings.h"
#include "app/settings/UserFolders.h"
#include "game/window/InputManager.h"
#include "game/window/MenuState.h"
#include "game/window/Quorvel.h"
#include "gui/GuiManager.h"
#include "gui/menu/ControlsOptionsMenu.h"
#include "gui/menu/NewGameMenu.h"
#include "gui/menu/OptionsMenu.h"
#include "platform/window/VirtualKeys.h"
#include "support/GuiTestRoot.h"
#include "support/TempFolder.h"

#include <MyGUI.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

namespace {

// Set-1 scan codes of the left Alt and of F4.
constexpr int32_t ScanAlt = 0x38;
constexpr int32_t ScanF4 = 0x3E;

class QuitKeyGl : public ::testing::Test {
protected:
    void SetUp() override {
        savedPaths = userPaths();
        userPaths().saveFolder = folder.path / "Save";
        userPaths().keyBindingsFile = folder.path / "keybinds.json";
        std::filesystem::create_directories(userPaths().saveFolder);
        ASSERT_NO_FATAL_FAILURE(gui.start(folder.path / "gl_output", 640, 360));
        bindings.setDefaults();
        InputLogger::setInstance(logger.get());
        input.setTarget(&app);

        float progress = 0.0f;
        ASSERT_EQ(menu->loadStep(progress), LoadStepResult::Continue);
        app.replaceStates({nullptr, nullptr, nullptr, menu});
        app.setState(GameStateIndex::Menu);
        game.init();
    }

    void TearDown() override {
        game.shutdown();
        app.setState(GameStateIndex::None);
        InputLogger::setInstance(nullptr);
        gui.shutdown();
        userPaths() = savedPaths;
    }

    // A click at the widget's middle through the toolkit's input, as the game's mouse reaches it.
    static void click(MyGUI::Widget* widget) {
        ASSERT_NE(widget, nullptr);
        const MyGUI::IntCoord at = widget->getAbsoluteCoord();
        MyGUI::InputManager& toolkit = MyGUI::InputManager::getInstance();
        toolkit.injectMouseMove(at.left + at.width / 2, at.top + at.height / 2, 0);
        toolkit.injectMousePress(at.left + at.width / 2, at.top + at.height / 2, MyGUI::MouseButton::Left);
        toolkit.injectMouseRelease(at.left + at.width / 2, at.top + at.height / 2, MyGUI::MouseButton::Left);
    }

    // Alt goes down, F4 goes down and up, Alt comes up: the keys as the window reports them.
    void pressAltF4() {
        input.keyDown(VK_MENU, ScanAlt, InputModifier::Alt, false, 0);
        input.keyDown(VK_F4, ScanF4, InputModifier::Alt, false, 0);
        input.keyUp(VK_F4, ScanF4, InputModifier::Alt, false);
        input.keyUp(VK_MENU, ScanAlt, InputModifier::None, false);
    }

    TempFolder folder;
    UserPaths savedPaths;
    GuiTestRoot gui;
    KeyBindings bindings;
    std::shared_ptr<InputLogger> logger = std::make_shared<InputLogger>();
    InputManager input{logger};
    Quorvel app;
    ConnectInfo info;
    std::shared_ptr<MenuState> menu = std::make_shared<MenuState>(&info, nullptr);
    // A running game's windows beside the menu: the chat's line is one of them.
    GuiManager game;
};

TEST_F(QuitKeyGl, AltF4EndsTheGameWhateverHoldsTheKeyboardAndBindsNothing) {
    struct Case {
        const char* what;
        // Gives the keyboard to a widget or a capture; the widget that holds it (null for the
        // controls page's capture, which holds no widget focus).
        std::function<MyGUI::Widget*()> hold;
    };
    const Case cases[] = {
        {"the chat's open line",
         [&] {
             game.getChatGui().toggle();
             return static_cast<MyGUI::Widget*>(game.getChatGui().getInput());
         }},
        {"the new world's name box",
         [&] {
             menu->toggleNewGameMenu();
             MyGUI::Widget* screen = menu->getNewGameMenu()->getPanel();
             click(screen->findWidget("Creative"));
             MyGUI::Widget* name = screen->findWidget("Name");
             click(name);
             return name;
         }},
        {"the controls page waiting for a key",
         [&]() -> MyGUI::Widget* {
             menu->toggleOptionsMenu();
             ControlsOptionsMenu& controls = menu->getOptionsMenu()->getControls();
             menu->getOptionsMenu()->onControlsTab(nullptr);
             MyGUI::Widget* box = controls.getRow("Chat")->findWidget("Key0");
             box->eventMouseButtonDoubleClick(box);
             EXPECT_EQ(controls.getCaptureRow(), controls.getRow("Chat"));
             return nullptr;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app.setRunning(true);
        MyGUI::Widget* holder = c.hold();
        if (holder != nullptr) {
            ASSERT_EQ(MyGUI::InputManager::getInstance().getKeyFocusWidget(), holder);
            // Another key stays with the box, and the game goes on.
            input.keyDown('A', 0x1E, InputModifier::None, false, 'a');
            input.keyUp('A', 0x1E, InputModifier::None, false);
            ASSERT_TRUE(app.isRunning());
        }

        pressAltF4();
        EXPECT_FALSE(app.isRunning()) << "Alt+F4 ends the game";
        EXPECT_EQ(bindings.getKeyAction(VK_F4, InputModifier::Alt), 0) << "and is bound to nothing";
        EXPECT_EQ(bindings.getKeyAction(VK_MENU, InputModifier::Alt), 0);
        if (holder == nullptr) {
            EXPECT_NE(menu->getOptionsMenu()->getControls().getCaptureRow(), nullptr)
                << "the capture still waits: nothing reached it after the game's end";
        }

        // Back to the bare menu for the next case.
        if (game.getChatGui().isOpen()) {
            game.getChatGui().toggle();
        }
        MyGUI::InputManager::getInstance().resetKeyFocusWidget();
        app.setState(GameStateIndex::None);
        float progress = 0.0f;
        menu->loadStep(progress);
        app.setState(GameStateIndex::Menu);
    }
}

} // namespace
