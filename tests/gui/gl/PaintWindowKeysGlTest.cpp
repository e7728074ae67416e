// The paint tool's colour window in a game: the player's rotation keys open it through the tool
// in hand, and while it is open the same keys (Q, Shift+Q, Shift and the wheel) and Escape close
// it through the GUI manager, which hands the paint tool the colour that stays. Each input goes
// first to the GUI manager and, when it does not take it, to the player, as the play state
// delivers it.
#include "GuiManagerGlFixture.h"

#include "app/settings/InputActions.h"
#include "app/settings/KeyBindings.h"
#include "app/tasks/MutexManager.h"
#include "character/Inventory.h"
#include "character/Player2.h"
#include "objects/database/ToolItemUuids.h"
#include "tools/PaintTool.h"
#include "tools/ToolBox.h"

#include <functional>
#include <vector>

namespace {

constexpr int KeyQ = 'Q';
constexpr float Dt = 0.016f;

class PaintWindowKeysGl : public GuiManagerGlFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(GuiManagerGlFixture::SetUp());
        keys.setDefaults();
        player = makeAligned<Player2>();
        player->init(player);
        player->getInventory()->setSlot(0, paintToolUuid);
        player->getInventory()->selectSlot(0);
        player->getToolBox()->forEachTool([this](Tool& tool) {
            tool.onAction = [this](ECharacterEvent event) { events.push_back(event); };
        });
        manager->setPlayer(player);
        frame();
        ASSERT_NE(PaintTool::getInstance(), nullptr);
        ASSERT_EQ(player->getToolBox()->getCurrentTool(), PaintTool::getInstance());
    }
    void TearDown() override {
        manager->setPlayer(nullptr);
        GuiManagerGlFixture::TearDown();
        player.reset();
    }

public:
    // One frame of the play state: the player's update, the GUI's steps.
    void frame() {
        player->update(Dt);
        manager->update(Dt);
        manager->relayout();
        manager->lateUpdate(Dt);
    }
    // A key as the play state hands it on: the GUI first, then the player.
    bool key(int code, int modifiers, bool press) {
        const KeyEvent event{press ? InputEventState::Pressed : InputEventState::Released, code, modifiers};
        return manager->keyEvent(event) || (press ? player->keyPressed(event) : player->keyReleased(event));
    }
    void tap(int code, int modifiers = 0) {
        key(code, modifiers, true);
        frame();
        key(code, modifiers, false);
        frame();
    }
    // The wheel as the play state hands it on: the GUI first, the player only with no window open.
    bool wheel(int delta, int modifiers) {
        const MouseWheelEvent event{delta, modifiers};
        return manager->mouseWheelEvent(event) || (!manager->anyGuiOpen() && player->mouseWheel(event));
    }
    bool windowShown() { return manager->getPaintToolGui().isVisible(); }

    MutexManager locks;
    KeyBindings keys;
    std::shared_ptr<Player2> player;
    std::vector<ECharacterEvent> events;
};

struct CloseCase {
    const char* name;
    std::function<void(PaintWindowKeysGl&)> close;
};

} // namespace

// Each way of closing leaves the window closed (the tool does not open it again), the game
// without a window, and the paint tool told that the colour stayed.
TEST_F(PaintWindowKeysGl, TheRotationKeysAndEscapeCloseTheOpenColourWindow) {
    const CloseCase cases[] = {
        {"Q", [](PaintWindowKeysGl& t) { t.tap(KeyQ); }},
        {"Shift+Q", [](PaintWindowKeysGl& t) { t.tap(KeyQ, InputModifier::Shift); }},
        {"Shift and the wheel up",
         [](PaintWindowKeysGl& t) {
             EXPECT_TRUE(t.wheel(120, InputModifier::Shift));
             t.frame();
         }},
        {"Shift and the wheel down",
         [](PaintWindowKeysGl& t) {
             EXPECT_TRUE(t.wheel(-120, InputModifier::Shift));
             t.frame();
         }},
        {"Escape", [](PaintWindowKeysGl& t) { t.tap(GuiManager::EscapeKey); }},
    };
    // The first closing hands the tool the window's colour (a pick: the tool starts with none).
    tap(KeyQ);
    tap(KeyQ);
    ASSERT_FALSE(windowShown());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), CE_PAINT_COLOUR_PICKED);
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Q with no window open is the player's: the paint tool opens its window.
        events.clear();
        tap(KeyQ);
        ASSERT_TRUE(windowShown());
        EXPECT_EQ(events, std::vector<ECharacterEvent>{CE_PAINT_WINDOW_OPENED});
        ASSERT_TRUE(manager->anyGuiOpen());

        events.clear();
        c.close(*this);
        EXPECT_FALSE(windowShown());
        EXPECT_EQ(events, std::vector<ECharacterEvent>{CE_PAINT_WINDOW_CLOSED_UNCHANGED});
        frame();
        EXPECT_FALSE(manager->anyGuiOpen());
        EXPECT_FALSE(manager->getInGameMainMenu().isVisible()) << "one window per Escape";
    }
}

// The other keys and wheel turns leave the open window alone and reach neither the player nor
// the tool.
TEST_F(PaintWindowKeysGl, OtherKeysLeaveTheWindowOpen) {
    tap(KeyQ);
    ASSERT_TRUE(windowShown());
    events.clear();
    EXPECT_TRUE(key('W', 0, true));
    EXPECT_TRUE(key('W', 0, false));
    EXPECT_FALSE(wheel(120, 0)) << "the wheel alone turns no rotation";
    frame();
    EXPECT_TRUE(windowShown());
    EXPECT_TRUE(events.empty());
}
