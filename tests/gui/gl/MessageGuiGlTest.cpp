#include "GuiManagerGlFixture.h"
#include "gui/GuiManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace {

class MessageGuiGl : public GuiManagerGlFixture {
protected:
    void frame() {
        manager->update(0.016f);
        manager->lateUpdate(0.016f);
        manager->relayout();
    }

    static void click(MyGUI::Widget* widget) {
        const MyGUI::IntCoord coord = widget->getAbsoluteCoord();
        const int x = coord.left + coord.width / 2;
        const int y = coord.top + coord.height / 2;
        MyGUI::InputManager& input = MyGUI::InputManager::getInstance();
        input.injectMouseMove(x, y, 0);
        input.injectMousePress(x, y, MyGUI::MouseButton::Left);
        input.injectMouseRelease(x, y, MyGUI::MouseButton::Left);
    }

    MessageGui& box() { return manager->getMessageGui(); }
    std::string caption(MyGUI::TextBox* text) { return text->getCaption().asUTF8(); }
};

} // namespace

// Two warnings queued together: the first shows on the next frame, the second on the first
// frame after the button closed the first. A storm of the same warning adds nothing.
TEST_F(MessageGuiGl, OneBoxAtATimeTheButtonBringsTheNext) {
    ClientGuiServices& services = *manager;
    services.queueMessage("WARNING_TUNNELING");
    services.queueMessage("MENU_QUIT_QUESTION\nMENU_YES");
    EXPECT_FALSE(box().isShowing());
    frame();
    ASSERT_TRUE(box().isShowing());
    EXPECT_EQ(caption(box().getTitle()), "Moving too fast");
    EXPECT_EQ(caption(box().getFirstLine()),
              "A creation moved so fast that it could pass through solid ground.");
    for (int i = 0; i < 200; ++i) {
        services.queueMessage("WARNING_TUNNELING");
        services.queueMessage("MENU_QUIT_QUESTION\nMENU_YES");
    }
    frame();
    EXPECT_EQ(box().getWarnings().getPending().size(), 1u);
    EXPECT_TRUE(manager->anyGuiOpen());
    // Escape does not close the box.
    KeyEvent escape;
    escape.keyCode = GuiManager::EscapeKey;
    manager->keyEvent(escape);
    frame();
    EXPECT_TRUE(box().isShowing());

    click(box().getButton());
    EXPECT_FALSE(box().isShowing());
    frame();
    ASSERT_TRUE(box().isShowing());
    EXPECT_EQ(caption(box().getTitle()), "Quit the game?");
    EXPECT_EQ(caption(box().getFirstLine()), "Yes");
    EXPECT_EQ(caption(box().getSecondLine()), "");
    click(box().getButton());
    frame();
    EXPECT_FALSE(box().isShowing());
}

// The welcome window of a new world stays shown across a resize until its button closes it;
// closed, a resize does not bring it back.
TEST_F(MessageGuiGl, TheWelcomeWindowKeepsItsStateAcrossAResize) {
    WelcomeMessageGui& welcome = manager->getWelcomeMessageGui();
    ASSERT_NE(welcome.getRoot(), nullptr);
    EXPECT_FALSE(welcome.getRoot()->getVisible());
    manager->setWelcomeVisible(true);
    frame();
    EXPECT_TRUE(manager->anyGuiOpen());
    manager->setScreenSize(800, 600);
    frame();
    ASSERT_TRUE(welcome.getRoot()->getVisible());
    click(welcome.getRoot()->findWidget("Close"));
    EXPECT_FALSE(welcome.isShown());
    manager->setScreenSize(640, 480);
    frame();
    frame();
    EXPECT_FALSE(welcome.getRoot()->getVisible());
    EXPECT_FALSE(manager->anyGuiOpen());
}

// The tooltip sits 20 by 24 reference pixels from the mouse at the GUI scale and is exactly as
// large as its text; a move only moves it, a hide hides it.
TEST_F(MessageGuiGl, TheToolTipFollowsTheMouseAtItsScaledDistance) {
    struct Case {
        float scale;
        MyGUI::IntPoint expected;
    };
    for (const Case& c : {Case{1.0f, {120, 124}}, Case{0.5f, {110, 112}}}) {
        SCOPED_TRACE(c.scale);
        ToolTipGui tip;
        tip.initialise(manager->getGuiArea(), c.scale, c.scale);
        ASSERT_NE(tip.getRoot(), nullptr);
        EXPECT_FALSE(tip.isVisible());
        MyGUI::ToolTipInfo info(MyGUI::ToolTipInfo::Show);
        tip.onToolTip(info, " EDIT NAME ", {100, 100});
        EXPECT_TRUE(tip.isVisible());
        EXPECT_EQ(tip.getRoot()->getPosition(), c.expected);
        EXPECT_EQ(tip.getText()->getCaption().asUTF8(), " EDIT NAME ");
        const MyGUI::IntSize textSize = tip.getText()->getTextSize();
        EXPECT_GT(textSize.width, 0);
        EXPECT_EQ(tip.getRoot()->getSize(), textSize);
        EXPECT_EQ(tip.getText()->getSize(), textSize);
        EXPECT_EQ(tip.getRoot()->findWidget("ToolTipPanel")->getSize(), textSize);

        tip.onToolTip(MyGUI::ToolTipInfo(MyGUI::ToolTipInfo::Move), "ignored", {200, 50});
        EXPECT_TRUE(tip.isVisible());
        EXPECT_EQ(tip.getText()->getCaption().asUTF8(), " EDIT NAME ");
        EXPECT_EQ(tip.getRoot()->getPosition(), MyGUI::IntPoint(c.expected.left + 100, c.expected.top - 50));
        tip.onToolTip(MyGUI::ToolTipInfo(MyGUI::ToolTipInfo::Hide), "", {0, 0});
        EXPECT_FALSE(tip.isVisible());
        tip.destroyWidgets();
    }
}

// The manager's tooltip starts hidden, takes no mouse, and keeps its visibility when a size
// change rebuilds it.
TEST_F(MessageGuiGl, TheManagersToolTipKeepsItsVisibilityAcrossAResize) {
    ToolTipGui& tip = manager->getToolTipGui();
    ASSERT_NE(tip.getRoot(), nullptr);
    EXPECT_FALSE(tip.isVisible());
    EXPECT_FALSE(tip.getRoot()->getNeedMouseFocus());
    tip.onToolTip(MyGUI::ToolTipInfo(MyGUI::ToolTipInfo::Show), " EDIT DESCRIPTION ", {10, 10});
    manager->setScreenSize(800, 600);
    frame();
    ASSERT_NE(tip.getRoot(), nullptr);
    EXPECT_TRUE(tip.isVisible());
    // Rebuilt at the new scale: 800 / 1920 of the reference distance.
    tip.onToolTip(MyGUI::ToolTipInfo(MyGUI::ToolTipInfo::Move), "", {100, 100});
    EXPECT_EQ(tip.getRoot()->getPosition(), MyGUI::IntPoint(100 + int(manager->getScaleX() * 20.0f),
                                                            100 + int(manager->getScaleY() * 24.0f)));
    tip.onToolTip(MyGUI::ToolTipInfo(MyGUI::ToolTipInfo::Hide), "", {0, 0});
    manager->setScreenSize(640, 480);
    frame();
    EXPECT_FALSE(tip.isVisible());
}
