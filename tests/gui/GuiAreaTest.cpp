/*
 * Checks how the 16:9 GUI area is fitted into a screen and how the GUI manager behaves when no GUI
 * toolkit is running. The manager is reached through its own methods and through free functions
 * such as showMessage, which find it by hooks bound in init and released in shutdown or by the
 * destructor. Those hooks and the instance pointer are shared by the whole process, so a test must
 * leave them unbound for the next one.
 */
#include "gui/GuiArea.h"
#include "app/console/GlobalHooks.h"
#include "gui/GuiManager.h"
#include "parts/ControllerHooks.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace {

TEST(GuiArea, FitsTheLargestCentredSixteenByNineBox) {
    struct Case {
        int w, h;
        GuiArea area;
        float scaleX, scaleY;
    };
    // The box is cut to whole pixels and the spare room is halved. For 1280 x 1024 the height is
    // 1280 * 9 / 16 = 720 and the top (1024 - 720) / 2 = 152. For 1366 x 768 the width 1365.33
    // becomes 1365, and the one spare pixel halves to a left of 0; the two scales then differ
    // slightly, 1365 / 1920 against 768 / 1080.
    const Case cases[] = {
        {1920, 1080, {0, 0, 1920, 1080}, 1.0f, 1.0f},        {2560, 1080, {320, 0, 1920, 1080}, 1.0f, 1.0f},
        {1280, 1024, {0, 152, 1280, 720}, 0.6667f, 0.6667f}, {1366, 768, {0, 0, 1365, 768}, 0.7109f, 0.7111f},
        {640, 360, {0, 0, 640, 360}, 0.3333f, 0.3333f},      {0, 0, {0, 0, 0, 0}, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        const GuiArea area = fitGuiArea(c.w, c.h);
        EXPECT_EQ(area.left, c.area.left) << c.w << "x" << c.h;
        EXPECT_EQ(area.top, c.area.top) << c.w << "x" << c.h;
        EXPECT_EQ(area.width, c.area.width) << c.w << "x" << c.h;
        EXPECT_EQ(area.height, c.area.height) << c.w << "x" << c.h;
        // The expected scales are rounded to four decimals, so they can be off by 0.00005; the
        // tolerance covers that.
        EXPECT_NEAR(area.scaleX(), c.scaleX, 1e-4) << c.w << "x" << c.h;
        EXPECT_NEAR(area.scaleY(), c.scaleY, 1e-4) << c.w << "x" << c.h;
    }
}

TEST(GuiManager, ScreenSizeSetsTheAreaAndAsksForARelayout) {
    EXPECT_EQ(GuiManager::getInstance(), nullptr);
    {
        GuiManager manager;
        EXPECT_EQ(GuiManager::getInstance(), &manager);
        manager.setScreenSize(2560, 1080);
        EXPECT_EQ(manager.getGuiArea().left, 320);
        EXPECT_TRUE(manager.isRelayoutPending());
        // A screen of no size has nothing to lay out, so the relayout asked for by the size before
        // is no longer pending.
        manager.setScreenSize(0, 0);
        EXPECT_FALSE(manager.isRelayoutPending());
        EXPECT_FALSE(manager.anyGuiOpen());
    }
    EXPECT_EQ(GuiManager::getInstance(), nullptr);
}

// A host without the GUI toolkit (a server test, a headless run) still has a manager: it builds
// no window, binds the parts' hooks while initialised and counts the alert down.
TEST(GuiManager, WithoutTheToolkitItKeepsItsHooksAndAlerts) {
    GuiManager manager;
    // An update before init has to be harmless.
    manager.update(1.0f);
    manager.init();
    EXPECT_TRUE(manager.isInitialised());
    showMessage("Too far away", 1.0f);
    EXPECT_EQ(manager.getAlertText(), "Too far away");
    EXPECT_FALSE(openControllerPanel(nullptr)) << "no part panel takes a controller yet";
    // Half of the alert's second is used up here and the text stays; the second half brings the
    // time to zero and clears it. Halves are exact in floating point, so no rounding decides the
    // outcome.
    manager.update(0.5f);
    EXPECT_EQ(manager.getAlertText(), "Too far away");
    manager.update(0.5f);
    EXPECT_EQ(manager.getAlertText(), "") << "the alert's time ran out";

    // Escape and other keys are the player's while no window is open.
    KeyEvent escape;
    escape.keyCode = GuiManager::EscapeKey;
    // False means the manager did not consume the key, so it passes on to the player.
    EXPECT_FALSE(manager.keyEvent(escape));
    manager.relayout();
    manager.update(0.016f);
    EXPECT_FALSE(manager.anyGuiOpen());

    manager.shutdown();
    showMessage("After the game", 1.0f);
    EXPECT_EQ(manager.getAlertText(), "") << "the hook is unbound";
}

TEST(GuiManager, AManagerLetGoWithoutShutdownUnbindsTheHooks) {
    // The optional builds both managers in its own storage, which gives the second one the address
    // of the first.
    std::optional<GuiManager> manager;
    manager.emplace();
    manager->init();
    manager.reset();
    EXPECT_EQ(GuiManager::getInstance(), nullptr);
    // A later manager in the same place, not initialised: a hook left bound would reach it.
    manager.emplace();
    showMessage("No game", 1.0f);
    EXPECT_EQ(manager->getAlertText(), "");
    EXPECT_FALSE(openControllerPanel(nullptr));
}

TEST(GuiManager, MouseButtonsPostTheirStateToTheInfoPanel) {
    std::vector<std::pair<std::string, int>> posted;
    // The hook holds a reference to the local list, so it must be reset before this test returns.
    infoPanelIntHook = [&](const char* name, int value) { posted.emplace_back(name, value); };
    GuiManager manager;
    manager.init();
    MouseButtonEvent press;
    press.button = 1;
    MouseButtonEvent release = press;
    release.state = InputEventState::Released;
    EXPECT_FALSE(manager.mouseButtonEvent(press));
    EXPECT_FALSE(manager.mouseButtonEvent(release));
    manager.shutdown();
    resetGlobalHooks();
    // The posted value is the button's state, not its number: the button is 1 in both events,
    // while the values go from 1 to 0.
    const std::vector<std::pair<std::string, int>> expected = {{"Mouse pressed", 1}, {"Mouse pressed", 0}};
    EXPECT_EQ(posted, expected);
}

TEST(GuiManager, WorldWidgetsAreKeptUntilRemovedOrShutdown) {
    GuiManager manager;
    manager.init();
    // The manager only keeps the pointers; it never touches the widgets themselves here.
    auto* first = reinterpret_cast<MyGUI::Widget*>(0x1000);
    auto* second = reinterpret_cast<MyGUI::Widget*>(0x2000);
    manager.addWorldWidget(first);
    manager.addWorldWidget(second);
    // Adding a widget again does not list it twice, so a single removal is enough to drop it.
    manager.addWorldWidget(first);
    EXPECT_EQ(manager.getWorldWidgets().size(), 2u);
    EXPECT_TRUE(manager.removeWorldWidget(first));
    EXPECT_FALSE(manager.removeWorldWidget(first)) << "already gone";
    manager.shutdown();
    EXPECT_TRUE(manager.getWorldWidgets().empty());
    EXPECT_FALSE(manager.removeWorldWidget(second));
}

} // namespace
