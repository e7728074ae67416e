// The paint tool's colour window built by the GUI manager from the game's own layouts, driven
// through the toolkit's input as the mouse drives it, with the paint tool it hands colours to.
#include "GuiManagerGlFixture.h"

#include "tools/PaintTool.h"

#include <vector>

namespace {

// Runs the colour window and the paint tool together, from a mouse press on a cell to the colour
// the tool holds and the event it raises. The tool's rotate() opens the window or, when it is
// open, closes it, and a press and release on the same cell picks a colour and closes it too. Each
// event the tool raises is appended to a list, which tests clear before the part they check. The
// tool's graphics are created before the GUI and destroyed after it.
class PaintToolGuiGl : public GuiManagerGlFixture {
protected:
    void SetUp() override {
        tool.onAction = [this](ECharacterEvent event) { events.push_back(event); };
        tool.createGraphics();
        // A fatal assertion only leaves the function it is in, so this macro is needed to stop
        // here if the base set-up fails.
        ASSERT_NO_FATAL_FAILURE(GuiManagerGlFixture::SetUp());
    }
    void TearDown() override {
        GuiManagerGlFixture::TearDown();
        tool.destroyGraphics();
    }

    PaintToolGui& window() { return manager->getPaintToolGui(); }
    // The grid has widgets only for the cells it currently shows, so this can be null;
    // pressAndRelease() checks for that.
    MyGUI::Widget* cell(size_t index) { return window().getGrid()->getWidgetByIndex(index); }

    // Input is injected in screen coordinates, hence the absolute position and not the one
    // relative to the parent.
    static MyGUI::IntPoint centreOf(MyGUI::Widget* widget) {
        return widget->getAbsolutePosition() +
               MyGUI::IntPoint(widget->getWidth() / 2, widget->getHeight() / 2);
    }
    // A left press on one widget and its release over another, through the toolkit's input.
    void pressAndRelease(MyGUI::Widget* pressed, MyGUI::Widget* released) {
        ASSERT_NE(pressed, nullptr);
        ASSERT_NE(released, nullptr);
        // Lets the layout settle before the positions are read.
        gui.renderFrames(1);
        MyGUI::InputManager& input = MyGUI::InputManager::getInstance();
        const MyGUI::IntPoint down = centreOf(pressed);
        const MyGUI::IntPoint up = centreOf(released);
        // The toolkit follows the pointer through its moves, so the pointer is brought over the
        // widget before the press, and over the other one before the release.
        input.injectMouseMove(down.left, down.top, 0);
        input.injectMousePress(down.left, down.top, MyGUI::MouseButton::Left);
        input.injectMouseMove(up.left, up.top, 0);
        input.injectMouseRelease(up.left, up.top, MyGUI::MouseButton::Left);
    }
    void open() {
        // rotate() would close a window that is already open, so it is called only for a hidden
        // one.
        if (!window().isVisible()) {
            tool.rotate(0);
        }
        gui.renderFrames(1);
        ASSERT_TRUE(window().isVisible());
    }

    PaintTool tool;
    std::vector<ECharacterEvent> events;
};

TEST_F(PaintToolGuiGl, AClickOnACellPicksItsColourAndAReleaseElsewhereKeepsTheOldOne) {
    ASSERT_NE(window().getGrid(), nullptr);
    EXPECT_EQ(window().getGrid()->getItemCount(), PaintToolGui::Palette.size());
    EXPECT_FALSE(window().isVisible()) << "built hidden";
    EXPECT_EQ(PaintTool::getSelectedColour(), PaintToolGui::paintColourOf(0))
        << "the first colour until one is picked";

    ASSERT_NO_FATAL_FAILURE(open());
    events.clear();
    pressAndRelease(cell(5), cell(5));
    EXPECT_FALSE(window().isVisible());
    EXPECT_EQ(window().getSelectedIndex(), 5u);
    // 0xff4c6fe3 as the requests carry it: alpha, blue, green, red.
    EXPECT_EQ(PaintTool::getSelectedColour(), 0xffe36f4cu);
    EXPECT_EQ(events, std::vector<ECharacterEvent>{CE_PAINT_COLOUR_PICKED});

    ASSERT_NO_FATAL_FAILURE(open());
    pressAndRelease(cell(7), cell(2));
    EXPECT_TRUE(window().isVisible()) << "a release on another cell accepts nothing";
    // The grid's selection must fall back to the accepted cell, and not stay on 7 or go to 2.
    EXPECT_EQ(window().getGrid()->getIndexSelected(), 5u);
    EXPECT_EQ(PaintTool::getSelectedColour(), 0xffe36f4cu);

    // Closed without a new colour: the unchanged event.
    events.clear();
    tool.rotate(0);
    EXPECT_FALSE(window().isVisible());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), CE_PAINT_WINDOW_CLOSED_UNCHANGED);
}

TEST_F(PaintToolGuiGl, ARebuildForgetsThePressedCellAndKeepsTheAcceptedColourHidden) {
    ASSERT_NO_FATAL_FAILURE(open());
    pressAndRelease(cell(3), cell(3));
    // The pick closed the window, so it is opened again for the next press.
    ASSERT_NO_FATAL_FAILURE(open());
    gui.renderFrames(1);
    const MyGUI::IntPoint down = centreOf(cell(9));
    MyGUI::InputManager::getInstance().injectMouseMove(down.left, down.top, 0);
    // The button stays down on purpose, so that the rebuild happens between press and release.
    MyGUI::InputManager::getInstance().injectMousePress(down.left, down.top, MyGUI::MouseButton::Left);
    ASSERT_NE(window().getPressedItem(), nullptr);

    // A change of the screen size rebuilds the window: the pressed cell is gone with it.
    window().initialise(GuiArea{0, 60, 640, 360}, 640.0f / 1920.0f, 360.0f / 1080.0f);
    EXPECT_EQ(window().getPressedItem(), nullptr);
    EXPECT_FALSE(window().isVisible());
    EXPECT_EQ(window().getGrid()->getIndexSelected(), 3u);
    EXPECT_EQ(PaintTool::getSelectedColour(), PaintToolGui::paintColourOf(3));
    // The release that belongs to the old press arrives after the rebuild and must pick nothing:
    // colour 3 stays.
    MyGUI::InputManager::getInstance().injectMouseRelease(down.left, down.top, MyGUI::MouseButton::Left);
    EXPECT_EQ(window().getSelectedIndex(), 3u);
}

TEST_F(PaintToolGuiGl, CellsAreNinetyPixelsSquareAtFullScale) {
    // A window of its own, apart from the manager's, so that the scale can be exactly 1.
    PaintToolGui full;
    full.initialise(GuiArea{0, 0, 1920, 1080}, 1.0f, 1.0f);
    ASSERT_NE(full.getGrid(), nullptr);
    // The window is shown and a frame drawn before the first cell is fetched and measured.
    full.setVisible(true);
    gui.renderFrames(1);
    MyGUI::Widget* first = full.getGrid()->getWidgetByIndex(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getWidth(), 90);
    EXPECT_EQ(first->getHeight(), 90);
    // Nothing else owns this window's widgets, so they are destroyed while the toolkit is still
    // running, before TearDown.
    full.destroyWidgets();
}

} // namespace
