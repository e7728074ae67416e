// The pause menu's Controls page in a game: while a box waits for its key, the key goes to the
// capture alone, through the GUI manager's key handling as the play state delivers keys. Enter
// binds without opening the chat, Escape binds without closing the menu.
#include "GuiManagerGlFixture.h"

#include "app/settings/InputActions.h"
#include "app/console/InputLogger.h"
#include "app/settings/KeyBindings.h"
#include "app/settings/UserFolders.h"
#include "gui/menu/ControlsOptionsMenu.h"
#include "support/TempFolder.h"

namespace {

constexpr int EnterKey = 13;

class InGameControlsGl : public GuiManagerGlFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(GuiManagerGlFixture::SetUp());
        bindings.setDefaults();
        oldKeyBindingsFile = userPaths().keyBindingsFile;
        userPaths().keyBindingsFile = folder.path / "keybinds.json";
        InputLogger::setInstance(&logger);
    }
    void TearDown() override {
        GuiManagerGlFixture::TearDown();
        InputLogger::setInstance(nullptr);
        userPaths().keyBindingsFile = oldKeyBindingsFile;
    }

    void frame() {
        manager->update(0.016f);
        manager->relayout();
        manager->lateUpdate(0.016f);
    }
    // A key as the input manager records it and the play state hands it to the GUI.
    bool key(int code, bool press) {
        const KeyEvent event{press ? InputEventState::Pressed : InputEventState::Released, code, 0};
        logger.keyEvent = event;
        return manager->keyEvent(event);
    }
    // A press and a release, each followed by a frame; whether the GUI took both.
    bool tap(int code) {
        const bool pressTaken = key(code, true);
        frame();
        const bool releaseTaken = key(code, false);
        frame();
        return pressTaken && releaseTaken;
    }
    ControlsOptionsMenu& page() { return manager->getInGameMainMenu().getOptions().getControls(); }
    std::string boxText(const std::string& action, const char* box) {
        MyGUI::Widget* row = page().getRow(action);
        if (row == nullptr) {
            return "(no row " + action + ")";
        }
        return row->findWidget(box)->castType<MyGUI::TextBox>()->getCaption();
    }

    TempFolder folder;
    KeyBindings bindings;
    InputLogger logger;
    std::filesystem::path oldKeyBindingsFile;
};

struct CapturedKey {
    int code;
    const char* text;
};

} // namespace

TEST_F(InGameControlsGl, EnterAndEscapeGoToTheWaitingCaptureAlone) {
    // Escape opens the pause menu; its Options button and the Controls tab show the page.
    tap(GuiManager::EscapeKey);
    ASSERT_TRUE(manager->getInGameMainMenu().isVisible());
    manager->getInGameMainMenu().onOptions(nullptr);
    manager->getInGameMainMenu().getOptions().onControlsTab(nullptr);
    frame();
    ASSERT_TRUE(page().getMainPanel()->getVisible());

    for (const CapturedKey c : {CapturedKey{EnterKey, "Enter"}, CapturedKey{GuiManager::EscapeKey, "Esc"}}) {
        SCOPED_TRACE(c.text);
        MyGUI::Widget* box = page().getRow("Jump")->findWidget("Key1");
        box->eventMouseButtonDoubleClick(box);
        ASSERT_EQ(page().getCaptureRow(), page().getRow("Jump"));
        EXPECT_TRUE(tap(c.code));
        EXPECT_EQ(page().getCaptureRow(), nullptr);
        EXPECT_EQ(boxText("Jump", "Key1"), c.text);
        EXPECT_EQ(bindings.getKeyAction(c.code, 0), InputAction::Jump);
        EXPECT_FALSE(manager->getChatGui().isOpen()) << "the chat stays closed";
        EXPECT_TRUE(manager->getInGameMainMenu().isVisible()) << "the menu stays open";
        EXPECT_TRUE(page().getMainPanel()->getVisible());
    }

    // With no capture waiting, Escape closes the menu again at once.
    tap(GuiManager::EscapeKey);
    EXPECT_FALSE(manager->getInGameMainMenu().isVisible());
}
