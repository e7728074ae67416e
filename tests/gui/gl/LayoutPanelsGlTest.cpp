/*
 * Checks how the stacking, wrapping and scrolling panels size themselves and place their children,
 * using real widgets and exact pixel rectangles. Tests fill a panel with blocks of known size, lay
 * it out through the static measure and arrange calls of MyGUI::Panel, then compare the wanted
 * size and the child rectangles with numbers worked out by hand. Measuring comes before arranging,
 * because the height given to the panel is the one it asked for. The wrap and scroll cases are
 * tables of parameters run through one test body each. The scroll view is instead driven by its
 * own content update and by resizing.
 */
#include "GuiWidgetsGlFixture.h"

#include "gui/widgets/ScrollViewPanel.h"
#include "gui/widgets/StackPanel.h"
#include "gui/widgets/WrapPanel.h"

#include <vector>

using MyGUI::Align;
using MyGUI::IntCoord;
using MyGUI::IntSize;

namespace {

// Adds plain widgets of the given sizes; a plain widget wants its current size.
std::vector<MyGUI::Widget*> addBlocks(MyGUI::Widget* parent, const std::vector<IntSize>& sizes) {
    std::vector<MyGUI::Widget*> blocks;
    for (const IntSize& size : sizes) {
        // Each block starts at 0,0, so any other position found later was given by the panel. The
        // returned order is the order of creation, which expectCoords relies on when it pairs
        // blocks with rectangles by index.
        blocks.push_back(parent->createWidget<MyGUI::Widget>(
            "Default", IntCoord(0, 0, size.width, size.height), Align::Left | Align::Top));
    }
    return blocks;
}

void expectCoords(const std::vector<MyGUI::Widget*>& widgets, const std::vector<IntCoord>& expected) {
    // Guards the indexing below. A fatal assertion leaves only this helper, so the calling test
    // carries on after a mismatch in count.
    ASSERT_EQ(widgets.size(), expected.size());
    for (size_t i = 0; i < widgets.size(); ++i) {
        EXPECT_EQ(coordText(widgets[i]->getCoord()), coordText(expected[i])) << "child " << i;
    }
}

// Lays `panel` out the way an owner does: measured for its width, then given that rectangle.
IntSize layOut(MyGUI::Panel* panel, int width) {
    // The height offered is far more than any case here uses, so only the width limits the layout.
    MyGUI::Panel::measureChild(panel, IntSize(width, 100000));
    const IntSize desired = MyGUI::Panel::desiredSizeOf(panel);
    MyGUI::Panel::arrangeChild(panel, IntCoord(0, 0, width, desired.height));
    return desired;
}

} // namespace

TEST_F(GuiWidgetsGl, TypeNamesAndTypeChecks) {
    EXPECT_EQ(MyGUI::Panel::getClassTypeName(), "Panel");
    EXPECT_EQ(MyGUI::StackPanel::getClassTypeName(), "StackPanel");
    EXPECT_EQ(MyGUI::WrapPanel::getClassTypeName(), "WrapPanel");
    EXPECT_EQ(MyGUI::ScrollViewPanel::getClassTypeName(), "ScrollViewPanel");
    // Created by type name, as skins and layouts do.
    MyGUI::Widget* stack =
        root.gui->createWidgetT("StackPanel", "Default", IntCoord(0, 0, 10, 10), Align::Default, "Main");
    MyGUI::Widget* wrap =
        root.gui->createWidgetT("WrapPanel", "Default", IntCoord(0, 0, 10, 10), Align::Default, "Main");
    MyGUI::Widget* view = root.gui->createWidgetT("ScrollViewPanel", "ScrollView", IntCoord(0, 0, 10, 10),
                                                  Align::Default, "Main");
    // These widgets were made without createRoot, so the test puts them in the fixture's list
    // itself. The assignment replaces whatever the list held before.
    created = {stack, wrap, view};
    EXPECT_TRUE(stack->isType<MyGUI::Panel>());
    EXPECT_TRUE(wrap->isType<MyGUI::Panel>());
    EXPECT_TRUE(wrap->isType<MyGUI::Widget>());
    // The two panel kinds are siblings: both pass as Panel, but neither may be taken for the other
    // in a checked cast.
    EXPECT_FALSE(stack->isType<MyGUI::WrapPanel>());
    EXPECT_TRUE(view->isType<MyGUI::ScrollView>());
    // The scrolling variant derives from ScrollView, so code that looks for a Panel by type will
    // not find it, despite its name.
    EXPECT_FALSE(view->isType<MyGUI::Panel>());
}

TEST_F(GuiWidgetsGl, StackPanelStacksChildrenWithSpacing) {
    auto* stack = createRoot<MyGUI::StackPanel>("Default", IntCoord(0, 0, 80, 10));
    EXPECT_EQ(layOut(stack, 80), IntSize(0, 0)) << "an empty stack wants nothing";

    stack->setSpacing(5);
    // The child of height 0 still takes its gap: tops are 0, then 20 + 5 = 25, then 25 + 0 + 5 =
    // 30, and the last child ends at 60.
    const auto blocks = addBlocks(stack, {{10, 20}, {50, 0}, {30, 30}});
    const IntSize desired = layOut(stack, 80);
    EXPECT_EQ(desired, IntSize(50, 60)) << "widest child; heights plus two gaps";
    // Every child is stretched to the 80 offered, although the stack itself asks only for 50, its
    // widest child.
    expectCoords(blocks, {{0, 0, 80, 20}, {0, 25, 80, 0}, {0, 30, 80, 30}});
}

TEST_F(GuiWidgetsGl, StackPanelMeasuresTextBoxesByTheirText) {
    auto* stack = createRoot<MyGUI::StackPanel>("Default", IntCoord(0, 0, 400, 10));
    auto* shortText =
        stack->createWidget<MyGUI::TextBox>("TextBox", IntCoord(0, 0, 16, 16), Align::Left | Align::Top);
    auto* longText =
        stack->createWidget<MyGUI::TextBox>("TextBox", IntCoord(0, 0, 16, 16), Align::Left | Align::Top);
    // The captions are set after both boxes were created at 16 x 16, so sizes that follow the text
    // cannot come from the creation rectangle.
    shortText->setCaption("ab");
    longText->setCaption("abcdefghijkl");
    // Measuring alone is enough here: it also stores the wanted size of each child, and nothing
    // needs to be placed.
    MyGUI::Panel::measureChild(stack, IntSize(400, 1000));
    const IntSize shortSize = MyGUI::Panel::desiredSizeOf(shortText);
    const IntSize longSize = MyGUI::Panel::desiredSizeOf(longText);
    EXPECT_GT(shortSize.width, 0);
    // Twelve letters against two would be six times as wide in a font of even widths. Asking for
    // only three times leaves room for letters of different widths.
    EXPECT_GT(longSize.width, 3 * shortSize.width);
    EXPECT_EQ(shortSize.height, shortText->getTextSize().height);
    EXPECT_EQ(MyGUI::Panel::desiredSizeOf(stack),
              IntSize(longSize.width, shortSize.height + longSize.height));
}

// One row of the wrapping table: the panel's settings and block sizes, then the size it should
// want and one rectangle per block in the same order.
struct FlowCase {
    // Becomes the end of the test's name, so it may hold only letters, digits and underscores and
    // must be unique within its table, as GoogleTest requires. The other case tables follow the
    // same rule.
    const char* name;
    int width;
    Align contentAlign;
    int horizontalSpacing;
    int verticalSpacing;
    std::vector<IntSize> children;
    IntSize desired;
    std::vector<IntCoord> rects;
};

class WrapPanelFlow : public GuiWidgetsGl, public ::testing::WithParamInterface<FlowCase> {};

// A line breaks when the next block no longer fits: at width 100 two blocks of 40 fill 80, and a
// third would need 120. Each line is then aligned on its own, so when centred the first starts at
// (100 - 80) / 2 = 10 and the second at (100 - 40) / 2 = 30.
TEST_P(WrapPanelFlow, BreaksAndAlignsLines) {
    const FlowCase& c = GetParam();
    auto* wrap = createRoot<MyGUI::WrapPanel>("Default", IntCoord(0, 0, c.width, 10));
    wrap->setContentAlign(c.contentAlign);
    wrap->setHorizontalSpacing(c.horizontalSpacing);
    wrap->setVerticalSpacing(c.verticalSpacing);
    const auto blocks = addBlocks(wrap, c.children);
    EXPECT_EQ(layOut(wrap, c.width), c.desired);
    expectCoords(blocks, c.rects);
}

// An alignment without a left or right flag centres the line, since MyGUI's centre values carry no
// bits. Spacing lies only between blocks and lines: 40 + 5 + 40 = 85 wide and 10 + 3 + 10 = 23
// high. A block too wide for any line keeps its 150 and makes the panel want 150. An odd remainder
// rounds down: (20 - 11) / 2 gives 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, WrapPanelFlow,
    ::testing::Values(FlowCase{"Empty", 100, Align::Left | Align::Top, 0, 0, {}, {0, 0}, {}},
                      FlowCase{"TwoLinesLeft",
                               100,
                               Align::Left | Align::Top,
                               0,
                               0,
                               {{40, 10}, {40, 10}, {40, 10}},
                               {80, 20},
                               {{0, 0, 40, 10}, {40, 0, 40, 10}, {0, 10, 40, 10}}},
                      FlowCase{"TwoLinesCentred",
                               100,
                               Align::Top,
                               0,
                               0,
                               {{40, 10}, {40, 10}, {40, 10}},
                               {80, 20},
                               {{10, 0, 40, 10}, {50, 0, 40, 10}, {30, 10, 40, 10}}},
                      FlowCase{"RightAligned",
                               100,
                               Align::Right | Align::Top,
                               0,
                               0,
                               {{40, 10}, {40, 10}, {40, 10}},
                               {80, 20},
                               {{20, 0, 40, 10}, {60, 0, 40, 10}, {60, 10, 40, 10}}},
                      FlowCase{"Spacings",
                               100,
                               Align::Left | Align::Top,
                               5,
                               3,
                               {{40, 10}, {40, 10}, {40, 10}},
                               {85, 23},
                               {{0, 0, 40, 10}, {45, 0, 40, 10}, {0, 13, 40, 10}}},
                      FlowCase{"WideChildOverflowsAlone",
                               100,
                               Align::Left | Align::Top,
                               0,
                               0,
                               {{150, 10}, {30, 10}},
                               {150, 20},
                               {{0, 0, 150, 10}, {0, 10, 30, 10}}},
                      FlowCase{"BottomOfLine",
                               100,
                               Align::Left | Align::Bottom,
                               0,
                               0,
                               {{20, 20}, {20, 10}},
                               {40, 20},
                               {{0, 0, 20, 20}, {20, 10, 20, 10}}},
                      FlowCase{"MiddleOfLine",
                               100,
                               Align::Left | Align::VCenter,
                               0,
                               0,
                               {{20, 20}, {20, 11}},
                               {40, 20},
                               {{0, 0, 20, 20}, {20, 4, 20, 11}}}),
    [](const ::testing::TestParamInfo<FlowCase>& info) { return std::string(info.param.name); });

// One side for the floating child, with its own rectangle kept apart from those of the seven
// blocks that flow around it.
struct FloatCase {
    const char* name;
    Align floatAlign;
    IntCoord floating;
    std::vector<IntCoord> rects;
};

class WrapPanelFloat : public GuiWidgetsGl, public ::testing::WithParamInterface<FloatCase> {};

// A 50 x 40 floating child, vertical spacing 5: the lines at tops 0 and 25 lie beside it (150
// wide), the line at 50 has the full 200.
TEST_P(WrapPanelFloat, LinesBesideTheFloatingChildAreShortened) {
    const FloatCase& c = GetParam();
    auto* wrap = createRoot<MyGUI::WrapPanel>("Default", IntCoord(0, 0, 200, 10));
    wrap->setFloatFirst(true);
    wrap->setFloatAlign(c.floatAlign);
    wrap->setVerticalSpacing(5);
    // The floating child must be the first one added, because setFloatFirst picks it by position.
    std::vector<IntSize> sizes{{50, 40}};
    // Seven equal blocks fill two short lines and one full one: 2 x 60 fits in 150 but 3 x 60 does
    // not, while 180 fits in 200. That makes 2 + 2 + 3.
    sizes.insert(sizes.end(), 7, IntSize(60, 20));
    const auto blocks = addBlocks(wrap, sizes);
    EXPECT_EQ(layOut(wrap, 200), IntSize(180, 70)) << "widest line 180; lines end at 70";
    std::vector<IntCoord> expected{c.floating};
    expected.insert(expected.end(), c.rects.begin(), c.rects.end());
    expectCoords(blocks, expected);
}

// On the left the short lines start at 50, the floating child's right edge. On the right that
// child moves to 200 - 50 = 150 and the lines start at 0.
INSTANTIATE_TEST_SUITE_P(Cases, WrapPanelFloat,
                         ::testing::Values(FloatCase{"Left",
                                                     Align::Left | Align::Top,
                                                     {0, 0, 50, 40},
                                                     {{50, 0, 60, 20},
                                                      {110, 0, 60, 20},
                                                      {50, 25, 60, 20},
                                                      {110, 25, 60, 20},
                                                      {0, 50, 60, 20},
                                                      {60, 50, 60, 20},
                                                      {120, 50, 60, 20}}},
                                           FloatCase{"Right",
                                                     Align::Right | Align::Top,
                                                     {150, 0, 50, 40},
                                                     {{0, 0, 60, 20},
                                                      {60, 0, 60, 20},
                                                      {0, 25, 60, 20},
                                                      {60, 25, 60, 20},
                                                      {0, 50, 60, 20},
                                                      {60, 50, 60, 20},
                                                      {120, 50, 60, 20}}}),
                         [](const ::testing::TestParamInfo<FloatCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(GuiWidgetsGl, WrapPanelFloatSpacingFromTheFloatingChild) {
    // With a horizontal spacing the text keeps that gap from the floating child.
    auto* wrap = createRoot<MyGUI::WrapPanel>("Default", IntCoord(0, 0, 200, 10));
    wrap->setFloatFirst(true);
    wrap->setHorizontalSpacing(4);
    const auto blocks = addBlocks(wrap, {{50, 40}, {30, 20}});
    // The wanted width counts only the flowing lines, 30 and not 50 + 4 + 30 = 84. The height does
    // cover the floating child, whose 40 reaches below the line's 20.
    EXPECT_EQ(layOut(wrap, 200), IntSize(30, 40));
    expectCoords(blocks, {{0, 0, 50, 40}, {54, 0, 30, 20}});
    wrap->setFloatAlign(Align::Right | Align::Top);
    // A new alignment is checked only after another full layout. The blocks kept their sizes in
    // the first one, so the second starts from the same measurements.
    layOut(wrap, 200);
    expectCoords(blocks, {{150, 0, 50, 40}, {0, 0, 30, 20}});
}

struct TooWideCase {
    const char* name;
    int verticalSpacing;
    int expectedTop;
};

class WrapPanelTooWideBesideFloat : public GuiWidgetsGl, public ::testing::WithParamInterface<TooWideCase> {};

// A child wider than the room beside a 50 x 40 floating child (panel 100 wide) goes below it,
// whatever the vertical spacing; with no gap or a negative one the layout still ends.
TEST_P(WrapPanelTooWideBesideFloat, GoesBelowTheFloatingChild) {
    const TooWideCase& c = GetParam();
    auto* wrap = createRoot<MyGUI::WrapPanel>("Default", IntCoord(0, 0, 100, 10));
    wrap->setFloatFirst(true);
    wrap->setVerticalSpacing(c.verticalSpacing);
    const auto blocks = addBlocks(wrap, {{50, 40}, {80, 20}, {10, 20}});
    const IntSize desired = layOut(wrap, 100);
    // The width is 80 + 10: below the floating child the full 100 is available again, so the small
    // third block joins the same line instead of starting another.
    EXPECT_EQ(desired, IntSize(90, c.expectedTop + 20));
    expectCoords(blocks, {{0, 0, 50, 40}, {0, c.expectedTop, 80, 20}, {80, c.expectedTop, 10, 20}});
}

// The expected top is not simply 40 plus the gap. With a gap of 7 it is 49, one gap past 42, the
// first multiple of 7 to reach the floating child's bottom at 40. With 5 it is 45, one gap past
// 40. A gap of zero or less gives 40 itself.
INSTANTIATE_TEST_SUITE_P(Cases, WrapPanelTooWideBesideFloat,
                         ::testing::Values(TooWideCase{"NoGap", 0, 40}, TooWideCase{"NegativeGap", -3, 40},
                                           TooWideCase{"Gap5", 5, 45}, TooWideCase{"Gap7", 7, 49}),
                         [](const ::testing::TestParamInfo<TooWideCase>& info) {
                             return std::string(info.param.name);
                         });

struct ScrollCase {
    const char* name;
    // Height of each of the two blocks, so the content is twice as high.
    int childHeight;
    int expectedWidth;
};

class ScrollViewPanelContent : public GuiWidgetsGl, public ::testing::WithParamInterface<ScrollCase> {};

// A 200 x 100 view whose scroll bar is 16 wide: content that fits takes the full width; taller
// content gets the width beside the bar and the canvas its full height.
TEST_P(ScrollViewPanelContent, FitsTheViewWidth) {
    const ScrollCase& c = GetParam();
    auto* view = createRoot<MyGUI::ScrollViewPanel>("ScrollView", IntCoord(0, 0, 200, 100));
    auto* stack =
        view->createWidget<MyGUI::StackPanel>("Default", IntCoord(0, 0, 10, 10), Align::Left | Align::Top);
    addBlocks(stack, {{30, c.childHeight}, {30, c.childHeight}});
    // The stack is the view's only counted child; the scroll bar and other parts from the skin are
    // not included.
    ASSERT_EQ(view->getChildCount(), 1u);
    // The blocks were added after the view was built, so the test asks for the layout itself
    // before reading any size.
    view->updateContent();
    EXPECT_EQ(coordText(stack->getCoord()), coordText(IntCoord(0, 0, c.expectedWidth, 2 * c.childHeight)));
    EXPECT_EQ(view->getCanvasSize(), IntSize(c.expectedWidth, 2 * c.childHeight));
    // The view itself shows the bar only when the content is taller.
    EXPECT_EQ(view->getViewCoord().width, c.expectedWidth);

    // Resizing lays the content out again.
    view->setSize(IntSize(300, 100));
    // Only the width changes, so the bar stays as it was, shown or hidden, and the whole extra 100
    // goes to the content: 200 becomes 300, and 184 becomes 284.
    EXPECT_EQ(stack->getWidth(), c.expectedWidth + 100);
}

// Two blocks of 30 make 60, which fits in 100 and keeps the width of 200. Two of 80 make 160, so
// the bar appears and leaves 200 - 16 = 184.
INSTANTIATE_TEST_SUITE_P(Cases, ScrollViewPanelContent,
                         ::testing::Values(ScrollCase{"Fits", 30, 200}, ScrollCase{"Overflows", 80, 184}),
                         [](const ::testing::TestParamInfo<ScrollCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(GuiWidgetsGl, VerticalScrollBarSkinUnderBothNames) {
    // Older layouts name the bar "VScroll", which the toolkit reads as "ScrollBarV": both give
    // the same bar with its end buttons (16 each) around the track.
    for (const char* skin : {"VScroll", "ScrollBarV"}) {
        auto* bar = createRoot<MyGUI::ScrollBar>(skin, IntCoord(0, 0, 16, 100));
        // The track is what remains between the buttons, 100 - 32 = 68. A skin that lacked them
        // would give another length.
        EXPECT_EQ(bar->getLineSize(), 100 - 2 * 16) << skin;
    }
}
