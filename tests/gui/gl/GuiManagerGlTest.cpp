#include "app/Aligned16Base.h"
#include "app/GameState.h"
#include "app/tasks/MutexManager.h"
#include "character/Inventory.h"
#include "character/Player2.h"
#include "gui/GuiManager.h"
#include "gui/PointerShape.h"
#include "gui/ScaleWidgetFonts.h"
#include "objects/database/ToolItemUuids.h"
#include "support/GuiTestRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int LetterW = 87;
// A virtual-key code that no binding uses.
constexpr int UnboundKey = 0xE8;

KeyEvent key(int code, int32_t state) {
    KeyEvent event;
    event.keyCode = code;
    event.state = state;
    return event;
}

// A state that only remembers where the in-game menu sends it.
class OwnerState : public GameState {
public:
    OwnerState() : GameState(nullptr, nullptr) {}
    void setCamera(Ogre::Camera*) override {}
    void shutdown() override {}
    void preRender(float) override {}
    int stateIndex() const override { return GameStateIndex::Play; }
    int nextStateIndex() const override { return next; }
    void setNext(int index) override { next = index; }

    int next = 0;
};

class GuiManagerGl : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(gui.start(fs::current_path() / "gui_gl_output", 640, 480));
    }

    // One frame as the play state runs it.
    static void frame(GuiManager& manager) {
        manager.update(0.016f);
        manager.lateUpdate(0.016f);
        manager.relayout();
    }

    // A full press and release of Escape, each followed by the synchronise step, then a frame.
    static void tapEscape(GuiManager& manager) {
        manager.keyEvent(key(GuiManager::EscapeKey, InputEventState::Pressed));
        manager.relayout();
        manager.keyEvent(key(GuiManager::EscapeKey, InputEventState::Released));
        manager.relayout();
        frame(manager);
    }

    static bool pointerShown() { return MyGUI::PointerManager::getInstance().isVisible(); }

    static MyGUI::IntPoint centreOf(MyGUI::Widget* widget) {
        const MyGUI::IntCoord coord = widget->getAbsoluteCoord();
        return {coord.left + coord.width / 2, coord.top + coord.height / 2};
    }

    static MyGUI::Button* menuButton(GuiManager& manager, const std::string& name) {
        MyGUI::Widget* panel = manager.getInGameMainMenu().getPanel();
        return panel == nullptr ? nullptr : panel->findWidget(name)->castType<MyGUI::Button>(false);
    }

    static void click(MyGUI::Widget* widget) {
        const MyGUI::IntPoint at = centreOf(widget);
        MyGUI::InputManager& input = MyGUI::InputManager::getInstance();
        input.injectMouseMove(at.left, at.top, 0);
        input.injectMousePress(at.left, at.top, MyGUI::MouseButton::Left);
        input.injectMouseRelease(at.left, at.top, MyGUI::MouseButton::Left);
    }

    GuiTestRoot gui;
};

TEST_F(GuiManagerGl, EscapeOpensTheMenuWhenNothingIsOpenAndTheNextEscapeClosesIt) {
    GuiManager manager;
    manager.init();
    frame(manager);
    ASSERT_FALSE(manager.getInGameMainMenu().isVisible());
    EXPECT_FALSE(manager.anyGuiOpen());
    EXPECT_FALSE(pointerShown());

    // With nothing open the key is the player's; the menu opens in the synchronise step.
    EXPECT_FALSE(manager.keyEvent(key(GuiManager::EscapeKey, InputEventState::Pressed)));
    EXPECT_FALSE(manager.getInGameMainMenu().isVisible());
    manager.relayout();
    EXPECT_TRUE(manager.getInGameMainMenu().isVisible());
    // A held key repeats its press: still one window per press.
    manager.keyEvent(key(GuiManager::EscapeKey, InputEventState::Pressed));
    manager.relayout();
    EXPECT_TRUE(manager.getInGameMainMenu().isVisible());
    manager.keyEvent(key(GuiManager::EscapeKey, InputEventState::Released));
    manager.relayout();
    frame(manager);
    EXPECT_TRUE(manager.getInGameMainMenu().isVisible());
    EXPECT_TRUE(manager.anyGuiOpen());
    EXPECT_TRUE(pointerShown());

    // Open, the menu takes the key and the next synchronise step closes it.
    EXPECT_TRUE(manager.keyEvent(key(GuiManager::EscapeKey, InputEventState::Pressed)));
    manager.relayout();
    EXPECT_FALSE(manager.getInGameMainMenu().isVisible());
    manager.keyEvent(key(GuiManager::EscapeKey, InputEventState::Released));
    frame(manager);
    EXPECT_FALSE(manager.anyGuiOpen());
    EXPECT_FALSE(pointerShown());

    tapEscape(manager);
    EXPECT_TRUE(manager.getInGameMainMenu().isVisible()) << "opens again";

    // A tap shorter than a frame: press and release before the synchronise step still count,
    // once.
    manager.keyEvent(key(GuiManager::EscapeKey, InputEventState::Pressed));
    manager.keyEvent(key(GuiManager::EscapeKey, InputEventState::Released));
    manager.relayout();
    EXPECT_FALSE(manager.getInGameMainMenu().isVisible());
    manager.relayout();
    EXPECT_FALSE(manager.getInGameMainMenu().isVisible()) << "the tap acted once";
    frame(manager);
    manager.keyEvent(key(GuiManager::EscapeKey, InputEventState::Pressed));
    manager.keyEvent(key(GuiManager::EscapeKey, InputEventState::Released));
    frame(manager);
    EXPECT_TRUE(manager.getInGameMainMenu().isVisible());
    manager.shutdown();
}

TEST_F(GuiManagerGl, KeysGoToThePlayerUnlessAWindowIsOpen) {
    GuiManager manager;
    manager.init();
    frame(manager);
    const KeyEvent keys[] = {
        key(LetterW, InputEventState::Pressed),
        key(LetterW, InputEventState::Released),
        key(UnboundKey, InputEventState::Pressed),
        key(UnboundKey, InputEventState::Released),
    };
    for (const KeyEvent& event : keys) {
        EXPECT_FALSE(manager.keyEvent(event)) << "closed, key " << event.keyCode << " state " << event.state;
    }
    tapEscape(manager);
    ASSERT_TRUE(manager.anyGuiOpen());
    for (const KeyEvent& event : keys) {
        EXPECT_TRUE(manager.keyEvent(event)) << "open, key " << event.keyCode << " state " << event.state;
    }
    EXPECT_TRUE(manager.getInGameMainMenu().isVisible()) << "other keys leave the menu open";
    manager.shutdown();
}

// Escape closes one window per press, the handbook before the inventory, and only with both
// closed opens the menu. The interaction hint stays on screen with only the chat open (with no
// hint made, its "None" icon) and goes while the inventory is open.
TEST_F(GuiManagerGl, OneWindowPerEscapeAndTheHintStaysWithOnlyTheChatOpen) {
    MutexManager locks;
    GuiManager manager;
    manager.init();
    auto player = makeAligned<Player2>();
    player->init(player);
    manager.setPlayer(player);
    // The hint follows the windows of the frame before the last: three frames settle it.
    const auto settle = [&] {
        for (int i = 0; i < 3; ++i) {
            frame(manager);
        }
    };
    settle();
    MyGUI::Widget* hint = manager.getHudGui().getInteractionRoot();
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->getVisible());

    manager.getChatGui().toggle();
    settle();
    ASSERT_TRUE(manager.getChatGui().wasOpen());
    EXPECT_TRUE(hint->getVisible()) << "only the chat open";
    EXPECT_EQ(manager.getHudGui().getShownIconName(), "None");
    manager.getChatGui().toggle();
    frame(manager);

    player->toggleInventory();
    settle();
    ASSERT_TRUE(manager.getInventoryGui().wasOpen());
    EXPECT_FALSE(hint->getVisible()) << "the inventory open";

    ASSERT_TRUE(manager.getHandbookGui().open());
    frame(manager);
    tapEscape(manager);
    EXPECT_FALSE(manager.getHandbookGui().isVisible());
    EXPECT_TRUE(player->getInventory()->isOpen()) << "the first Escape closes only the handbook";
    EXPECT_FALSE(manager.getInGameMainMenu().isVisible());
    tapEscape(manager);
    EXPECT_FALSE(player->getInventory()->isOpen());
    EXPECT_FALSE(manager.getInGameMainMenu().isVisible());
    settle();
    EXPECT_TRUE(hint->getVisible());
    tapEscape(manager);
    EXPECT_TRUE(manager.getInGameMainMenu().isVisible());
    manager.setPlayer(nullptr);
    manager.shutdown();
}

TEST_F(GuiManagerGl, TheMenuButtonsResumeAndExitToTheMainMenu) {
    OwnerState owner;
    GuiManager manager;
    manager.init();
    manager.setOwner(&owner);
    EXPECT_EQ(manager.getInGameMainMenu().getOwner(), &owner);
    tapEscape(manager);
    ASSERT_TRUE(manager.anyGuiOpen());

    MyGUI::Button* resume = menuButton(manager, "Resume");
    ASSERT_NE(resume, nullptr);
    click(resume);
    EXPECT_FALSE(manager.getInGameMainMenu().isVisible());
    frame(manager);
    EXPECT_FALSE(manager.anyGuiOpen());
    EXPECT_FALSE(pointerShown());
    EXPECT_EQ(owner.next, 0);

    tapEscape(manager);
    MyGUI::Button* exit = menuButton(manager, "Exit");
    ASSERT_NE(exit, nullptr);
    click(exit);
    EXPECT_EQ(owner.next, GameStateIndex::Menu);
    manager.shutdown();
}

TEST_F(GuiManagerGl, RelayoutRebuildsTheMenuAtTheNewScaleKeepingItsVisibility) {
    for (const bool open : {false, true}) {
        GuiManager manager;
        manager.init();
        if (open) {
            tapEscape(manager);
        }
        ASSERT_EQ(manager.getInGameMainMenu().isVisible(), open);
        struct Size {
            int width, height, fontHeight;
        };
        // The layout's buttons have font height 36 at a 1080-pixel-high area.
        for (const Size size : {Size{1920, 1080, 36}, Size{960, 540, 18}, Size{2560, 1080, 36}}) {
            manager.setScreenSize(size.width, size.height);
            ASSERT_TRUE(manager.isRelayoutPending());
            frame(manager);
            EXPECT_FALSE(manager.isRelayoutPending());
            EXPECT_EQ(manager.getInGameMainMenu().isVisible(), open) << size.width << "x" << size.height;
            MyGUI::Button* resume = menuButton(manager, "Resume");
            ASSERT_NE(resume, nullptr);
            EXPECT_EQ(resume->getFontHeight(), size.fontHeight) << size.width << "x" << size.height;
        }
        // The old menu is gone: one root carries the menu's buttons.
        int menus = 0;
        MyGUI::EnumeratorWidgetPtr roots = MyGUI::Gui::getInstance().getEnumerator();
        while (roots.next()) {
            menus += roots.current()->findWidget("Resume") != nullptr ? 1 : 0;
        }
        EXPECT_EQ(menus, 1);
        // A view without size cancels the rebuild.
        manager.setScreenSize(1280, 720);
        manager.setScreenSize(0, 0);
        EXPECT_FALSE(manager.isRelayoutPending());
        manager.shutdown();
        EXPECT_EQ(MyGUI::Gui::getInstance().findWidgetT("Resume", false), nullptr)
            << "shutdown destroys the menu";
    }
}

TEST_F(GuiManagerGl, PointerShapeFollowsTheWidgetUnderIt) {
    GuiManager manager;
    manager.init();
    tapEscape(manager);
    MyGUI::Gui& toolkit = MyGUI::Gui::getInstance();
    auto panel = [&](int left, int top, int size) {
        return toolkit.createWidget<MyGUI::Widget>("PanelEmpty", MyGUI::IntCoord(left, top, size, size),
                                                   MyGUI::Align::Default, "Main");
    };
    panel(10, 200, 40); // a plain widget
    MyGUI::Widget* clickable = panel(60, 200, 40);
    clickable->setUserString("Clickable", "Yes");
    MyGUI::Widget* dragable = panel(110, 200, 40);
    dragable->setUserString("Dragable", "Yes");
    MyGUI::Widget* holder = panel(160, 200, 40);
    holder->createWidget<MyGUI::Widget>("PanelEmpty", MyGUI::IntCoord(0, 0, 8, 8), MyGUI::Align::Default)
        ->setUserString("Dragable", "Yes");
    MyGUI::Widget* twoChildren = panel(210, 200, 40);
    twoChildren->createWidget<MyGUI::Widget>("PanelEmpty", MyGUI::IntCoord(0, 0, 8, 8), MyGUI::Align::Default)
        ->setUserString("Dragable", "Yes");
    twoChildren->createWidget<MyGUI::Widget>("PanelEmpty", MyGUI::IntCoord(30, 30, 8, 8),
                                             MyGUI::Align::Default);
    auto* scroll = toolkit.createWidget<MyGUI::ScrollBar>("ScrollBarV", MyGUI::IntCoord(300, 200, 16, 200),
                                                          MyGUI::Align::Default, "Main");
    scroll->setScrollRange(100);
    MyGUI::Button* resume = menuButton(manager, "Resume");
    ASSERT_NE(resume, nullptr);

    struct Case {
        const char* what;
        MyGUI::IntPoint at;
        bool inGame; // the in-game rule, else the main menu's
        const char* hover;
        const char* drag;
    };
    const Case cases[] = {
        {"a button", centreOf(resume), true, "Point", "Point"},
        {"nothing below the pointer", {630, 470}, true, "Point", "Point"},
        {"a plain widget", {30, 220}, true, "Point", "Point"},
        {"a clickable widget", {80, 220}, true, "Point", "Point"},
        {"a dragable widget", {130, 220}, true, "Hand", "Grab"},
        {"a dragable widget in the main menu", {130, 220}, false, "Hand", "Hand"},
        {"a widget holding one dragable child", {190, 230}, true, "Hand", "Grab"},
        {"the same in the main menu", {190, 230}, false, "Hand", "Grab"},
        {"a widget with two children", {220, 220}, true, "Point", "Point"},
        {"a scroll bar's thumb", {308, 222}, true, "Hand", "Grab"},
        {"a scroll bar's thumb in the main menu", {308, 222}, false, "Hand", "Grab"},
    };
    MyGUI::InputManager& input = MyGUI::InputManager::getInstance();
    for (const Case& c : cases) {
        input.injectMouseMove(c.at.left, c.at.top, 0);
        EXPECT_EQ(updatePointerShape(c.inGame), c.hover) << c.what;
        input.injectMousePress(c.at.left, c.at.top, MyGUI::MouseButton::Left);
        EXPECT_EQ(updatePointerShape(c.inGame), c.drag) << c.what << ", button held";
        input.injectMouseRelease(c.at.left, c.at.top, MyGUI::MouseButton::Left);
    }
    // The background of the scroll bar is not its thumb.
    input.injectMouseMove(308, 390, 0);
    EXPECT_EQ(pointerShapeFor(input.getMouseFocusWidget(), false, true), "Point");
    EXPECT_EQ(pointerShapeFor(nullptr, true, true), "Point");
    manager.shutdown();
}

// The pointer rests on a window, its tooltip shown or a button held, when the game ends or the
// window size changes: the windows go down without a throw (a handler the toolkit calls as it
// lets go of a widget must not search a half-destroyed layout), and a colour of the paint window
// still held is not taken.
TEST_F(GuiManagerGl, ThePointerOnAWindowWithItsTooltipOrAHeldButtonDoesNotStopItsTeardown) {
    MutexManager locks;
    MyGUI::InputManager& input = MyGUI::InputManager::getInstance();
    // Rests the pointer on the widget and draws frames until the toolkit shows its tooltip.
    const auto hover = [&](MyGUI::Widget* widget) {
        const MyGUI::IntPoint at = centreOf(widget);
        input.injectMouseMove(at.left, at.top, 0);
        gui.renderFrames(3);
        return input.getMouseFocusWidget() != nullptr;
    };
    struct Case {
        const char* what;
        // Opens the window and holds something of it; true when the toolkit holds it.
        std::function<bool(GuiManager&)> hold;
        // Whether the window shows what the toolkit holds now (its tooltip, a held button).
        std::function<bool(GuiManager&)> shown;
    };
    const Case cases[] = {
        {"the inventory's tooltip over a tool",
         [&](GuiManager& manager) {
             manager.getPlayer()->toggleInventory();
             frame(manager);
             frame(manager);
             return hover(manager.getInventoryGui().getToolGrid()->getWidgetByIndex(0));
         },
         [](GuiManager& manager) {
             MyGUI::Widget* root = manager.getInventoryGui().getRoot();
             return root != nullptr && root->findWidget("ToolTip")->getVisible() &&
                    manager.getInventoryGui().getShownItem() == liftToolUuid;
         }},
        {"a tool dragged from the inventory over the quickbar",
         [&](GuiManager& manager) {
             manager.getPlayer()->toggleInventory();
             frame(manager);
             frame(manager);
             InventoryGui& inventory = manager.getInventoryGui();
             const MyGUI::IntPoint from = centreOf(inventory.getToolGrid()->getWidgetByIndex(1));
             const MyGUI::IntPoint to = centreOf(inventory.getQuickbarGrid()->getWidgetByIndex(2));
             input.injectMouseMove(from.left, from.top, 0);
             input.injectMousePress(from.left, from.top, MyGUI::MouseButton::Left);
             for (int step = 1; step <= 4; ++step) {
                 input.injectMouseMove(from.left + (to.left - from.left) * step / 4,
                                       from.top + (to.top - from.top) * step / 4, 0);
             }
             gui.renderFrames(1);
             return inventory.getToolGrid()->getWidgetDrag() != nullptr;
         },
         [](GuiManager& manager) {
             return manager.getInventoryGui().getToolGrid()->getWidgetDrag() != nullptr;
         }},
        {"a button held on a colour of the paint window",
         [&](GuiManager& manager) {
             PaintToolGui& paint = manager.getPaintToolGui();
             paint.setVisible(true);
             const MyGUI::IntPoint at = centreOf(paint.getGrid()->getWidgetByIndex(5));
             input.injectMouseMove(at.left, at.top, 0);
             input.injectMousePress(at.left, at.top, MyGUI::MouseButton::Left);
             return paint.getPressedItem() != nullptr;
         },
         [](GuiManager& manager) { return manager.getPaintToolGui().getPressedItem() != nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GuiManager manager;
        manager.init();
        auto player = makeAligned<Player2>();
        player->init(player);
        manager.setPlayer(player);
        frame(manager);

        // A rebuild for a new window size takes the windows down and up again.
        ASSERT_TRUE(c.hold(manager));
        ASSERT_TRUE(c.shown(manager)) << "what the toolkit holds shows before the rebuild";
        manager.setScreenSize(800, 450);
        EXPECT_NO_THROW(frame(manager));
        EXPECT_EQ(input.getMouseFocusWidget(), nullptr);
        EXPECT_EQ(manager.getPaintToolGui().getSelectedIndex(), 0u) << "a held colour is not taken";
        input.injectMouseRelease(0, 0, MyGUI::MouseButton::Left);
        if (manager.getPlayer()->getInventory()->isOpen()) {
            manager.getPlayer()->toggleInventory();
        }
        frame(manager);

        // And the game's end takes them down for good.
        ASSERT_TRUE(c.hold(manager));
        ASSERT_TRUE(c.shown(manager)) << "what the toolkit holds shows before the end";
        manager.setPlayer(nullptr);
        EXPECT_NO_THROW(manager.shutdown());
        EXPECT_EQ(input.getMouseFocusWidget(), nullptr);
        input.injectMouseRelease(0, 0, MyGUI::MouseButton::Left);
    }
}

TEST_F(GuiManagerGl, ScaleWidgetFontsRoundsEveryTextBoxBelowTheWidgetAndKeepsItReadable) {
    struct Case {
        const char* type;
        const char* skin;
        int startHeight;
        const char* fontSize; // the edit box's user string, or null for none
        std::vector<float> factors;
        int expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"EditBox", "MenuEdit", 13, "24", {2.0f}, 48},
        {"EditBox", "MenuEdit", 13, "24", {2.0f, 2.0f}, 48},
        {"EditBox", "MenuEdit", 13, nullptr, {2.0f}, 13},
        {"TextBox", "TextBox", 20, nullptr, {0.75f}, 15},
        {"TextBox", "TextBox", 60, nullptr, {0.5f, 0.5f}, 15},
        {"Button", "MenuButton", 20, nullptr, {1.5f}, 30},
        // Rounded to the nearest pixel, a half up (truncated, 14 and 29).
        {"TextBox", "TextBox", 29, nullptr, {0.5f}, 15},
        {"TextBox", "TextBox", 40, nullptr, {0.74f}, 30},
        // The GUI area's share of 1080 lines as the game works it out: two thirds of 48 is 32
        // though the float factor falls a little short; a third of 44 is 14.67.
        {"TextBox", "TextBox", 48, nullptr, {GuiArea{0, 0, 1280, 720}.scaleY()}, 32},
        {"TextBox", "TextBox", 44, nullptr, {GuiArea{0, 0, 640, 360}.scaleY()}, 15},
        // Never below the height at which text reads: a third of 36 or 24, a small factor, a
        // height that does not read, twice scaled down, no factor at all.
        {"Button", "MenuButton", 36, nullptr, {GuiArea{0, 0, 640, 360}.scaleY()}, MinimumFontHeight},
        {"EditBox", "MenuEdit", 13, "24", {GuiArea{0, 0, 640, 360}.scaleY()}, MinimumFontHeight},
        {"TextBox", "TextBox", 20, nullptr, {0.1f}, MinimumFontHeight},
        {"EditBox", "MenuEdit", 13, "big", {1.0f}, MinimumFontHeight},
        {"EditBox", "MenuEdit", 13, "-24", {1.0f}, MinimumFontHeight},
        {"TextBox", "TextBox", 40, nullptr, {0.5f, 0.5f}, MinimumFontHeight},
        {"TextBox", "TextBox", 20, nullptr, {0.0f}, MinimumFontHeight},
        {"TextBox", "TextBox", 20, nullptr, {nan}, MinimumFontHeight},
        {"EditBox", "MenuEdit", 13, "99999999999", {1.0f}, 65536},
    };
    MyGUI::Gui& toolkit = MyGUI::Gui::getInstance();
    for (const Case& c : cases) {
        MyGUI::Widget* root = toolkit.createWidget<MyGUI::Widget>(
            "PanelEmpty", MyGUI::IntCoord(0, 0, 300, 200), MyGUI::Align::Default, "Main");
        MyGUI::Widget* middle = root->createWidget<MyGUI::Widget>(
            "PanelEmpty", MyGUI::IntCoord(10, 10, 200, 100), MyGUI::Align::Default);
        auto* text =
            middle->createWidgetT(c.type, c.skin, MyGUI::IntCoord(5, 5, 150, 40), MyGUI::Align::Default)
                ->castType<MyGUI::TextBox>();
        text->setFontHeight(c.startHeight);
        if (c.fontSize != nullptr) {
            text->setUserString("FontSize", c.fontSize);
        }
        for (const float factor : c.factors) {
            scaleWidgetFonts(root, factor);
        }
        EXPECT_EQ(text->getFontHeight(), c.expected) << c.type << " from " << c.startHeight;
        EXPECT_EQ(middle->getCoord(), MyGUI::IntCoord(10, 10, 200, 100)) << "widgets without text stay";
        toolkit.destroyWidget(root);
    }
}

} // namespace
