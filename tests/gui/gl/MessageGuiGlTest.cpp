#include "GuiManagerGlFixture.h"
#include "gui/GuiManager.h"
#include "gui/ScaleWidgetFonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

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

// The welcome window scales with the window, wider or narrower than 16:9 as well: its panel is
// the same share of the GUI area at every size (wider only where its text, held at the height at
// which it reads, needs it) and stands whole in the area's middle; the title, the two lines and
// the button stand inside it with their whole text, at font heights that follow the area's height
// from those at 1080 lines, and never smaller than text reads (in a 360-line window).
TEST_F(MessageGuiGl, TheWelcomeWindowScalesWithTheWindowAndShowsItsTextWhole) {
    struct Size {
        int width;
        int height;
    };
    WelcomeMessageGui& welcome = manager->getWelcomeMessageGui();
    manager->setWelcomeVisible(true);
    const std::vector<std::string> texts = {"Title", "Line1", "Line2", "Close"};
    MyGUI::IntSize panelAt1080;
    std::map<std::string, int> fontAt1080;
    for (const Size size : {Size{1920, 1080}, Size{640, 360}, Size{1280, 720}, Size{800, 600},
                            Size{2560, 1080}, Size{1024, 768}}) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        manager->setScreenSize(size.width, size.height);
        frame();
        ASSERT_NE(welcome.getRoot(), nullptr);
        ASSERT_TRUE(welcome.getRoot()->getVisible());
        const GuiArea& area = manager->getGuiArea();
        MyGUI::Widget* panel = welcome.getRoot()->findWidget("MainPanel");
        ASSERT_NE(panel, nullptr);
        const MyGUI::IntCoord at = panel->getAbsoluteCoord();
        if (size.height == 1080 && size.width == 1920) {
            panelAt1080 = at.size();
        }
        if (area.height >= 720) {
            EXPECT_NEAR(at.width, panelAt1080.width * area.width / 1920.0, 1.0);
        } else {
            EXPECT_GE(at.width, panelAt1080.width * area.width / 1920.0 - 1.0);
            EXPECT_LE(at.width, area.width);
        }
        EXPECT_NEAR(at.height, panelAt1080.height * area.height / 1080.0, 1.0);
        EXPECT_GE(at.left, area.left);
        EXPECT_GE(at.top, area.top);
        EXPECT_NEAR(at.left - area.left, area.left + area.width - at.right(), 1);
        EXPECT_NEAR(at.top - area.top, area.top + area.height - at.bottom(), 1);
        int smallest = area.height;
        for (const std::string& name : texts) {
            SCOPED_TRACE(name);
            auto* text = welcome.getRoot()->findWidget(name)->castType<MyGUI::TextBox>(false);
            ASSERT_NE(text, nullptr);
            EXPECT_FALSE(text->getCaption().empty());
            const MyGUI::IntCoord box = text->getAbsoluteCoord();
            EXPECT_TRUE(box.left >= at.left && box.top >= at.top && box.right() <= at.right() &&
                        box.bottom() <= at.bottom())
                << box.print() << " in the panel at " << at.print();
            const MyGUI::IntSize written = text->getTextSize();
            EXPECT_GT(written.width, 0);
            EXPECT_LE(written.width, box.width) << "the text is cut at the sides";
            EXPECT_LE(written.height, box.height) << "the text is cut at the top and bottom";
            if (size.height == 1080 && size.width == 1920) {
                fontAt1080[name] = text->getFontHeight();
            }
            EXPECT_NEAR(text->getFontHeight(),
                        std::max<double>(MinimumFontHeight, fontAt1080[name] * area.height / 1080.0), 1.0);
            smallest = std::min(smallest, text->getFontHeight());
        }
        EXPECT_GE(smallest, MinimumFontHeight);
    }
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

// The manager's tooltip starts hidden and takes no mouse. Rebuilt by a size change while the
// pointer rests on a widget that has a hover text, it stands as it stood: shown, with its text,
// as large as the text, beside the pointer at the new scale. With the pointer on anything else
// the rebuilt tooltip is hidden (nothing would hide it later).
TEST_F(MessageGuiGl, TheManagersToolTipStandsAsItStoodAcrossAResize) {
    ToolTipGui& tip = manager->getToolTipGui();
    ASSERT_NE(tip.getRoot(), nullptr);
    EXPECT_FALSE(tip.isVisible());
    EXPECT_FALSE(tip.getRoot()->getNeedMouseFocus());
    MyGUI::Widget* hovered = MyGUI::Gui::getInstance().createWidgetT(
        "Widget", "PanelEmpty", MyGUI::IntCoord(50, 50, 100, 100), MyGUI::Align::Default, "Overlapped", "");
    hovered->setNeedToolTip(true);
    MyGUI::InputManager& input = MyGUI::InputManager::getInstance();
    const MyGUI::IntPoint pointer(100, 100);
    input.injectMouseMove(pointer.left, pointer.top, 0);
    tip.onToolTip(MyGUI::ToolTipInfo(MyGUI::ToolTipInfo::Show), " EDIT DESCRIPTION ", pointer);
    manager->setScreenSize(800, 600);
    frame();
    ASSERT_NE(tip.getRoot(), nullptr);
    EXPECT_TRUE(tip.isVisible());
    EXPECT_EQ(tip.getText()->getCaption().asUTF8(), " EDIT DESCRIPTION ");
    const MyGUI::IntSize textSize = tip.getText()->getTextSize();
    EXPECT_GT(textSize.width, 0);
    EXPECT_EQ(tip.getRoot()->getSize(), textSize);
    // At the new scale: 800 / 1920 of the reference distance.
    EXPECT_EQ(tip.getRoot()->getPosition(), MyGUI::IntPoint(pointer.left + int(manager->getScaleX() * 20.0f),
                                                            pointer.top + int(manager->getScaleY() * 24.0f)));

    // The pointer now on a widget without a hover text: the next rebuild hides the tooltip.
    hovered->setNeedToolTip(false);
    manager->setScreenSize(640, 480);
    frame();
    EXPECT_FALSE(tip.isVisible());
    // A hidden one stays hidden.
    hovered->setNeedToolTip(true);
    manager->setScreenSize(800, 600);
    frame();
    EXPECT_FALSE(tip.isVisible());
    MyGUI::Gui::getInstance().destroyWidget(hovered);
}
