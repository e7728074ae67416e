/*
 * Feeds markup to a MyGUI HyperTextBox and checks the widgets it builds: their order, captions,
 * places, fonts, colours and reaction to the mouse. The fixture loads the box from a layout file
 * for each test. The tests then call setMarkup and walk the box's stack of paragraphs to collect
 * the word boxes. Places are compared in whole pixels derived from the box's spacer, and where
 * drawing matters a rendered frame is captured and single pixels are read. The box carries open
 * tags and properties from one setMarkup to the next, so the order of calls within a test matters.
 */
#include "GuiWidgetsGlFixture.h"

#include "BrasswickPaths.h"
#include "gui/ScaleWidgetFonts.h"
#include "gui/widgets/HyperTextBox.h"
#include "gui/widgets/ScrollViewPanel.h"
#include "gui/widgets/StackPanel.h"
#include "gui/widgets/WrapPanel.h"

#include <OgreResourceGroupManager.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

using MyGUI::Align;
using MyGUI::IntCoord;
using MyGUI::IntSize;

namespace {

// The spacer the loaded box starts with; the first test checks it. The layout expectations below
// are computed from these two, so they must change together with the layout or skin that sets the
// spacer.
constexpr int spacerWidth = 4;
constexpr int spacerHeight = 6;

using LinkHandler = std::function<void(MyGUI::HyperTextBox*, const std::string&)>;

// Every text box below `widget`, in child order.
void collectTextBoxes(MyGUI::Widget* widget, std::vector<MyGUI::TextBox*>& out) {
    // Depth first, with a box entered before its own children, so the result follows the order of
    // the words in the markup.
    for (size_t i = 0; i < widget->getChildCount(); ++i) {
        MyGUI::Widget* child = widget->getChildAt(i);
        // With false, castType gives null for a widget of another type instead of throwing, so
        // panels and images are passed over but still searched below.
        if (auto* text = child->castType<MyGUI::TextBox>(false)) {
            out.push_back(text);
        }
        collectTextBoxes(child, out);
    }
}

} // namespace

// The layout owns the box and all below it; the fixture only borrows pointers. A new markup
// replaces the words, so tests call words() again after each setMarkup instead of keeping the old
// pointers.
class HyperTextBoxGl : public GuiWidgetsGl {
protected:
    void SetUp() override {
        // A fatal failure in the base SetUp returns only from that function; the macro makes this
        // one stop as well, before it uses a GUI that did not start.
        ASSERT_NO_FATAL_FAILURE(GuiWidgetsGl::SetUp());
        // The box comes from a small layout, created by its type name as a screen's layout does.
        Ogre::ResourceGroupManager::getSingleton().addResourceLocation(BRASSWICK_TEST_DATA_DIR, "FileSystem",
                                                                       "GUI");
        // The folder has to be registered first, since the layout is looked up by its bare file
        // name. The returned roots are kept for TearDown.
        layout = MyGUI::LayoutManager::getInstance().loadLayout("HyperTextBoxTest.layout");
        ASSERT_EQ(layout.size(), 1u);
        box = layout[0]->castType<MyGUI::HyperTextBox>(false);
        ASSERT_NE(box, nullptr);
        // Checked here once, because the helpers below use the stack without a null check.
        ASSERT_NE(box->getStackPanel(), nullptr);
        ASSERT_NE(box->getScrollViewPanel(), nullptr);
    }

    void TearDown() override {
        // The widgets go while the GUI still exists; the base TearDown has to come after this.
        MyGUI::LayoutManager::getInstance().unloadLayout(layout);
        GuiWidgetsGl::TearDown();
    }

    MyGUI::StackPanel* stack() const { return box->getStackPanel(); }

    // Searches the whole stack, so words of every paragraph come in one list and a word's index
    // does not restart at a new paragraph.
    std::vector<MyGUI::TextBox*> words() const {
        std::vector<MyGUI::TextBox*> out;
        collectTextBoxes(stack(), out);
        return out;
    }

    std::vector<std::string> captions() const {
        std::vector<std::string> out;
        for (MyGUI::TextBox* text : words()) {
            out.push_back(text->getCaption().asUTF8());
        }
        return out;
    }

    // The index must be below the stack's child count. Blank lines made by a break between
    // paragraphs count too: in "<p>a</p><br/><p>b</p>" the second paragraph has index 2.
    MyGUI::Widget* paragraph(size_t index) const { return stack()->getChildAt(index); }

    // Position relative to the stack of paragraphs.
    static IntCoord inStack(MyGUI::Widget* widget) {
        IntCoord coord = widget->getCoord();
        const MyGUI::Widget* parent = widget->getParent();
        while (parent != nullptr && !parent->isType<MyGUI::StackPanel>()) {
            coord.left += parent->getLeft();
            coord.top += parent->getTop();
            parent = parent->getParent();
        }
        return coord;
    }

    MyGUI::VectorWidgetPtr layout;
    MyGUI::HyperTextBox* box = nullptr;
};

TEST_F(HyperTextBoxGl, SettingsFromSkinAndLayout) {
    EXPECT_EQ(box->getSpacer(), IntSize(spacerWidth, spacerHeight));
    const MyGUI::IFont* font = MyGUI::FontManager::getInstance().getByName("DejaVuSans");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(box->getDefaultFontHeight(), font->getDefaultHeight());
    const MyGUI::Widget* ancestor = box->getStackPanel()->getParent();
    // Other widgets may lie between the stack and the scroll view, so the whole parent chain is
    // climbed. If the scroll view is not on it, the loop ends at null and the expectation fails.
    while (ancestor != nullptr && ancestor != box->getScrollViewPanel()) {
        ancestor = ancestor->getParent();
    }
    EXPECT_EQ(ancestor, box->getScrollViewPanel()) << "the stack lies inside the scroll view";
}

// The value must be exactly two whole numbers parted by blanks or tabs; a negative one is
// accepted. One number, three, trailing letters or a number too large for an int give 0, 0.
TEST_F(HyperTextBoxGl, SpacerValues) {
    struct Case {
        const char* value;
        IntSize expected;
    };
    const Case cases[] = {
        {"4 6", {4, 6}},           {"10\t-2 \t", {10, -2}}, {"7", {0, 0}},  {"1 2 3", {0, 0}},
        {"a b", {0, 0}},           {"3 4x", {0, 0}},        {"34", {0, 0}}, {"", {0, 0}},
        {"99999999999 1", {0, 0}}, {"5  8", {5, 8}}};
    for (const Case& c : cases) {
        // Setting a good value first shows that a bad one clears the spacer rather than leaving
        // the old value: after "7" the result is 0, 0 and not 4, 6.
        box->setProperty("Spacer", "4 6");
        box->setProperty("Spacer", c.value);
        EXPECT_EQ(box->getSpacer(), c.expected) << '"' << c.value << '"';
    }
}

TEST_F(HyperTextBoxGl, ParagraphWordsAreSeparatedByTheSpacer) {
    box->setMarkup("<p>Hello world</p>");
    ASSERT_EQ(stack()->getChildCount(), 1u);
    const auto boxes = words();
    ASSERT_EQ(captions(), (std::vector<std::string>{"Hello", "world"}));
    EXPECT_TRUE(paragraph(0)->isType<MyGUI::WrapPanel>());
    // The blank in the markup is not drawn as a glyph; it becomes the spacer's 4 pixels between
    // two separate boxes.
    EXPECT_EQ(boxes[1]->getLeft(), boxes[0]->getLeft() + boxes[0]->getWidth() + spacerWidth);
    EXPECT_GT(boxes[0]->getWidth(), 0);
    EXPECT_EQ(boxes[0]->getTop(), boxes[1]->getTop());
    // A paragraph takes the full width of the view, however short its text, which is what
    // alignment to the centre or the right is measured against.
    EXPECT_EQ(paragraph(0)->getWidth(), box->getScrollViewPanel()->getViewCoord().width);
}

// Text becomes words only when a following '<' ends it, and only within a paragraph. So "<p>Hello"
// makes a paragraph without words, and in "<p>a < b" the bare '<' ends "a" while the rest is lost
// as an unfinished tag. An unknown tag is ignored but still parts the words around it.
TEST_F(HyperTextBoxGl, TextOutsideParagraphsAndAfterTheLastTagIsDropped) {
    struct Case {
        const char* markup;
        size_t paragraphs;
        std::vector<std::string> words;
    };
    const std::vector<Case> cases = {
        {"before<p>Hello</p>", 1, {"Hello"}},
        {"<p>Hello", 1, {}},
        {"<p>one</p>after", 1, {"one"}},
        {"<p>one</p>between<p>two</p>", 2, {"one", "two"}},
        {"<p>a < b", 1, {"a"}},
        {"<p>x<unknown>y</p>", 1, {"x", "y"}},
        {"no tags at all", 0, {}},
        {"<p>  spaced\t\nout  </p>", 1, {"spaced", "out"}},
    };
    for (const Case& c : cases) {
        box->setMarkup(c.markup);
        EXPECT_EQ(stack()->getChildCount(), c.paragraphs) << c.markup;
        EXPECT_EQ(captions(), c.words) << c.markup;
    }
}

TEST_F(HyperTextBoxGl, ParagraphAlignment) {
    // A header word is taller than a plain one: the default places words at the bottom of the
    // line, an explicit alignment at its top; centre puts the line in the middle.
    box->setMarkup("<p><h1>Big</h1> small</p>");
    auto boxes = words();
    ASSERT_EQ(boxes.size(), 2u);
    // Without a difference in height, top and bottom placement would look the same and the checks
    // below would prove nothing.
    ASSERT_GT(boxes[0]->getHeight(), boxes[1]->getHeight());
    EXPECT_EQ(boxes[0]->getLeft(), 0);
    // Bottom edges are compared here, since the tops differ by the difference in height.
    EXPECT_EQ(boxes[1]->getTop() + boxes[1]->getHeight(), boxes[0]->getTop() + boxes[0]->getHeight());

    box->setMarkup("<p align=\"center\"><h1>Big</h1> small</p>");
    boxes = words();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1]->getTop(), boxes[0]->getTop());
    // From the first word's left edge to the last one's right edge, so the spacer between them
    // counts as part of the line. A line of 80 in a paragraph of 200 starts at (200 - 80) / 2 =
    // 60.
    const int lineWidth = boxes[1]->getLeft() + boxes[1]->getWidth() - boxes[0]->getLeft();
    EXPECT_EQ(boxes[0]->getLeft(), (paragraph(0)->getWidth() - lineWidth) / 2);

    box->setMarkup("<p align='right'>end</p>");
    boxes = words();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->getLeft() + boxes[0]->getWidth(), paragraph(0)->getWidth());
}

// Bold and italic together pick their own font; either of them alone wins over a header, so a bold
// word in h1 loses the header's font. The header fonts serve only words that are neither.
TEST_F(HyperTextBoxGl, FontChoice) {
    struct Case {
        const char* markup;
        const char* font;
    };
    const Case cases[] = {
        {"<p>w</p>", "DejaVuSans"},
        {"<p><b><i>w</i></b></p>", "DejaVuSansBoldItalic"},
        {"<p><h1><b>w</b></h1></p>", "DejaVuSansBoldText"},
        {"<p><b>w</b></p>", "DejaVuSansBoldText"},
        {"<p><i>w</i></p>", "DejaVuSansItalic"},
        {"<p><h2><i>w</i></h2></p>", "DejaVuSansItalic"},
        {"<p><h1>w</h1></p>", "DejaVuSansHeader1"},
        {"<p><h2>w</h2></p>", "DejaVuSansHeader2"},
        {"<p><h3>w</h3></p>", "DejaVuSansHeader3"},
    };
    for (const Case& c : cases) {
        box->setMarkup(c.markup);
        const auto boxes = words();
        ASSERT_EQ(boxes.size(), 1u) << c.markup;
        EXPECT_EQ(boxes[0]->getFontName(), c.font) << c.markup;
        const MyGUI::IFont* font = MyGUI::FontManager::getInstance().getByName(c.font);
        ASSERT_NE(font, nullptr) << c.font;
        // At the scale of one a word takes the height of its own font, not the box's default
        // height, which is why header words are taller.
        EXPECT_EQ(boxes[0]->getFontHeight(), font->getDefaultHeight()) << c.markup;
    }
}

// The scale multiplies each word's height, to the nearest pixel, and never below the readable
// floor: the heads-up hint at 640 x 360 (a third) is drawn at the floor, not at a third.
TEST_F(HyperTextBoxGl, FontScaleMultipliesWordHeightsDownToTheReadableFloor) {
    const int height = box->getDefaultFontHeight();
    // Two thirds of the height must lie above the floor, or that case would be clamped and would
    // not test the multiplication. With a height of 18, the cases expect 12 at two thirds and 27
    // at one and a half.
    ASSERT_GT(height * 2 / 3, MinimumFontHeight);
    struct ScaleCase {
        float scale;
        int expected;
    };
    for (const ScaleCase& c :
         {ScaleCase{2.0f / 3.0f, static_cast<int>(std::lround(height * 2.0 / 3.0))}, ScaleCase{1.0f, height},
          ScaleCase{1.5f, static_cast<int>(std::lround(height * 1.5))},
          ScaleCase{1.0f / 3.0f, MinimumFontHeight}, ScaleCase{0.0f, MinimumFontHeight}}) {
        // The scale is set before the markup, so the words are built with it.
        box->setFontScale(c.scale);
        box->setMarkup("<p>scaled</p>");
        const auto boxes = words();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0]->getFontHeight(), c.expected) << c.scale;
    }
}

TEST_F(HyperTextBoxGl, LineBreakAddsAnEmptyLineOnlyBetweenParagraphs) {
    // The break stands between two paragraphs and becomes a child of the stack itself, hence three
    // children.
    box->setMarkup("<p>a</p><br/><p>b</p>");
    ASSERT_EQ(stack()->getChildCount(), 3u);
    MyGUI::Widget* first = paragraph(0);
    MyGUI::Widget* empty = paragraph(1);
    MyGUI::Widget* second = paragraph(2);
    EXPECT_EQ(empty->getHeight(), box->getDefaultFontHeight());
    // The blank line is spaced like a paragraph, with the spacer's height above and below it. The
    // distance between the two texts is thus the default font height plus 2 * 6 pixels.
    EXPECT_EQ(empty->getTop(), first->getTop() + first->getHeight() + spacerHeight);
    EXPECT_EQ(second->getTop(), empty->getTop() + empty->getHeight() + spacerHeight);

    box->setMarkup("<p>a<br/>b</p>");
    ASSERT_EQ(stack()->getChildCount(), 1u);
    const auto boxes = words();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0]->getTop(), boxes[1]->getTop()) << "no break inside a paragraph";
}

TEST_F(HyperTextBoxGl, TabLeavesFourSpacerWidths) {
    box->setMarkup("<p>a<t/>b</p>");
    const auto boxes = words();
    ASSERT_EQ(boxes.size(), 2u);
    const int gap = boxes[1]->getLeft() - (boxes[0]->getLeft() + boxes[0]->getWidth());
    // The tab is an item of its own, 4 * 4 = 16 pixels wide, and the usual spacer of 4 stands on
    // each side of it: 24 in all.
    EXPECT_EQ(gap, 4 * spacerWidth + 2 * spacerWidth);
}

TEST_F(HyperTextBoxGl, LinkUnderlinedWhileHoveredAndClickRaisesTheEvent) {
    std::vector<std::string> clicked;
    // The handler holds a reference to the local list, so the event must not be raised once the
    // test body has ended.
    box->eventLinkClick +=
        MyGUI::newDelegate(LinkHandler([&clicked](MyGUI::HyperTextBox* sender, const std::string& url) {
                               EXPECT_NE(sender, nullptr);
                               clicked.push_back(url);
                           }),
                           1);
    box->setMarkup("<p>Go <url value=\"https://example.org/a\">over there</url> now</p>");
    const auto boxes = words();
    // A link's text stays in one box although it contains a blank, so it is underlined and clicked
    // as a whole; plain text is split at each blank.
    ASSERT_EQ(captions(), (std::vector<std::string>{"Go", "over there", "now"}));
    MyGUI::TextBox* linkBox = boxes[1];
    EXPECT_EQ(linkBox->getUserString("URL"), "https://example.org/a");
    EXPECT_EQ(linkBox->getPointer(), "Grab") << "the layout's pointer wins over the skin's";
    // The underline exists from the start as the link's only child and is merely shown or hidden
    // by hovering.
    ASSERT_EQ(linkBox->getChildCount(), 1u);
    MyGUI::Widget* underline = linkBox->getChildAt(0);
    EXPECT_FALSE(underline->getVisible());
    EXPECT_EQ(underline->getWidth(), linkBox->getWidth());

    // Through the toolkit's input, as the game's mouse drives it.
    root.renderFrames(1);
    MyGUI::InputManager& input = MyGUI::InputManager::getInstance();
    const MyGUI::IntPoint centre =
        linkBox->getAbsolutePosition() + MyGUI::IntPoint(linkBox->getWidth() / 2, linkBox->getHeight() / 2);
    // The move has to come before the press: it gives the link the mouse focus, and MyGUI sends
    // the press and the release to the widget in focus.
    input.injectMouseMove(centre.left, centre.top, 0);
    EXPECT_TRUE(underline->getVisible());
    input.injectMousePress(centre.left, centre.top, MyGUI::MouseButton::Left);
    input.injectMouseRelease(centre.left, centre.top, MyGUI::MouseButton::Left);
    EXPECT_EQ(clicked, (std::vector<std::string>{"https://example.org/a"}));

    // Two pixels inside the plain word "Go", so the pointer leaves the link but still rests on a
    // word.
    const MyGUI::IntPoint away = boxes[0]->getAbsolutePosition() + MyGUI::IntPoint(2, 2);
    input.injectMouseMove(away.left, away.top, 0);
    EXPECT_FALSE(underline->getVisible());
    input.injectMousePress(away.left, away.top, MyGUI::MouseButton::Left);
    input.injectMouseRelease(away.left, away.top, MyGUI::MouseButton::Left);
    EXPECT_EQ(clicked.size(), 1u) << "plain words are no links";
}

TEST_F(HyperTextBoxGl, FloatingImageAtTheRightWithWordsBesideIt) {
    box->setMarkup("<p float=\"right\"><img width=\"64\" height=\"32\">GuiSkin.png</img>words beside the "
                   "picture</p>");
    ASSERT_EQ(stack()->getChildCount(), 1u);
    auto* para = paragraph(0)->castType<MyGUI::WrapPanel>();
    ASSERT_GE(para->getChildCount(), 2u);
    auto* image = para->getChildAt(0)->castType<MyGUI::ImageBox>(false);
    ASSERT_NE(image, nullptr);
    // The image is the paragraph's first child and sits flush with its right edge at the top. In a
    // paragraph 300 wide its left edge would be 300 - 64 = 236.
    EXPECT_EQ(coordText(image->getCoord()), coordText(IntCoord(para->getWidth() - 64, 0, 64, 32)));
    const auto boxes = words();
    // The file name between the img tags names the picture and is not counted as text.
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0]->getLeft(), 0);
    EXPECT_LT(boxes[0]->getTop(), 32);
    for (MyGUI::TextBox* word : boxes) {
        // Lines starting above 32 + 6 = 38 still lie beside the image or its spacer, so their
        // words must end a spacer's width before it. Lines further down may use the full width.
        if (word->getTop() < 32 + spacerHeight) {
            EXPECT_LE(word->getLeft() + word->getWidth(), para->getWidth() - 64 - spacerWidth)
                << word->getCaption().asUTF8();
        }
    }
}

TEST_F(HyperTextBoxGl, ImageSizeFromAnImageSetAndLinkedImages) {
    // Without a size the image takes its set's first image size; a linked image is clickable.
    std::vector<std::string> clicked;
    box->eventLinkClick += MyGUI::newDelegate(
        LinkHandler([&clicked](MyGUI::HyperTextBox*, const std::string& url) { clicked.push_back(url); }), 1);
    box->setMarkup("<p><url value='pointer'><img>PointImage</img></url></p>");
    auto* para = paragraph(0);
    ASSERT_EQ(para->getChildCount(), 1u);
    MyGUI::Widget* image = para->getChildAt(0);
    EXPECT_EQ(image->getSize(), IntSize(32, 32));
    // Calls the click event's handlers directly, without any pointer position, so only the link
    // wiring of the image is tested here.
    image->eventMouseButtonClick(image);
    EXPECT_EQ(clicked, (std::vector<std::string>{"pointer"}));
}

// Tag state belongs to the box and not to one markup. A tag left open affects later texts until
// its closing tag arrives, which may stand before the first paragraph.
TEST_F(HyperTextBoxGl, UnclosedBoldStaysOnAcrossMarkups) {
    box->setMarkup("<p><b>one</p>");
    box->setMarkup("<p>two</p>");
    auto boxes = words();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->getFontName(), "DejaVuSansBoldText");
    box->setMarkup("</b><p>three</p>");
    boxes = words();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->getFontName(), "DejaVuSans");
}

TEST_F(HyperTextBoxGl, ColourAppliesToWordsAndTheirLines) {
    // The colour tag is left open on purpose: "still" in the second paragraph must be red as well.
    box->setMarkup("<p><color value=\"#FF0000\">red <u>under</u> <s>struck</s></p><p>still</p>");
    const auto boxes = words();
    ASSERT_EQ(boxes.size(), 4u);
    const MyGUI::Colour red = MyGUI::Colour::parse("#FF0000");
    ASSERT_GT(red.red, 0.99f);
    for (MyGUI::TextBox* word : boxes) {
        EXPECT_EQ(word->getTextColour(), red) << word->getCaption().asUTF8();
    }
    EXPECT_EQ(boxes[0]->getChildCount(), 0u);
    ASSERT_EQ(boxes[1]->getChildCount(), 1u);
    // Its top is one pixel above the box's bottom edge, so it covers the last row of pixels, the
    // row sampled further down.
    EXPECT_EQ(boxes[1]->getChildAt(0)->getTop() + 1, boxes[1]->getHeight()) << "underline at the bottom";
    EXPECT_EQ(boxes[1]->getChildAt(0)->getWidth(), boxes[1]->getWidth());
    ASSERT_EQ(boxes[2]->getChildCount(), 1u);
    // The line's own pixel is taken off before halving: a box 19 high has it at row 9, with nine
    // rows above and nine below.
    EXPECT_EQ(boxes[2]->getChildAt(0)->getTop(), (boxes[2]->getHeight() - 1) / 2) << "strike in the middle";

    // The lines are drawn in the text's colour: the bottom row of the underlined word is red,
    // that of the plain word shows the background.
    const auto bottomMiddle = [](MyGUI::Widget* w) {
        // The last row is top + height - 1; without the minus one the sample would fall just below
        // the word.
        const MyGUI::IntPoint p = w->getAbsolutePosition();
        return std::pair<unsigned, unsigned>(p.left + w->getWidth() / 2, p.top + w->getHeight() - 1);
    };
    // The new widgets have to be drawn before the picture is captured.
    root.renderFrames(2);
    OgreTestFrame frame = root.engine.capture(outputDir / "colour.png");
    const auto [ux, uy] = bottomMiddle(boxes[1]);
    const Ogre::uint8* underlined = frame.pixel(ux, uy);
    // Bounds instead of exact values: strong red with little green and blue tells the line from
    // both the background and white text.
    EXPECT_GT(underlined[0], 200);
    EXPECT_LT(underlined[1], 60);
    EXPECT_LT(underlined[2], 60);
    const auto [px, py] = bottomMiddle(boxes[0]);
    EXPECT_LT(frame.pixel(px, py)[0], 100) << "no line under the plain word";

    // Without a colour the lines are black.
    box->setMarkup("</color><p><u>black</u></p>");
    const auto plain = words();
    ASSERT_EQ(plain.size(), 1u);
    ASSERT_EQ(plain[0]->getChildCount(), 1u);
    // Without a colour, text and line differ: the word is white while its underline is black.
    EXPECT_EQ(plain[0]->getTextColour(), MyGUI::Colour::White);
    root.renderFrames(2);
    frame = root.engine.capture(outputDir / "black.png");
    const auto [bx, by] = bottomMiddle(plain[0]);
    const Ogre::uint8* line = frame.pixel(bx, by);
    EXPECT_LT(int(line[0]) + line[1] + line[2], 30) << "black, not the background";
}

TEST_F(HyperTextBoxGl, ShortTextSitsAtTheTopTallTextScrolls) {
    box->setMarkup("<p>short</p>");
    EXPECT_EQ(words().at(0)->getAbsoluteTop(), box->getAbsoluteTop());
    // The canvas has the full width only while the text fits; a scroll bar would take 16 pixels
    // from it, as the tall text below shows.
    EXPECT_EQ(box->getScrollViewPanel()->getCanvasSize().width, box->getWidth()) << "no scroll bar";

    std::string markup;
    // Forty paragraphs have 39 gaps of 6 pixels, 234 in the gaps alone, on top of the height of
    // the lines.
    for (int i = 0; i < 40; ++i) {
        markup += "<p>line " + std::to_string(i) + "</p>";
    }
    box->setMarkup(markup);
    MyGUI::ScrollViewPanel* view = box->getScrollViewPanel();
    EXPECT_GT(view->getCanvasSize().height, view->getHeight());
    EXPECT_EQ(view->getCanvasSize().width, view->getWidth() - 16) << "room for the scroll bar";
    EXPECT_EQ(stack()->getHeight(), view->getCanvasSize().height);

    // The bar is drawn at the right: its brass thumb just below the up button.
    root.renderFrames(2);
    const OgreTestFrame frame = root.engine.capture(outputDir / "scroll.png");
    const MyGUI::IntPoint corner = view->getAbsolutePosition();
    // Eight pixels from the right edge is the middle of the 16 pixel bar; 16 down passes the up
    // button and 4 more lands on the thumb, which is at the top as nothing has been scrolled.
    const Ogre::uint8* thumb = frame.pixel(corner.left + view->getWidth() - 8, corner.top + 16 + 4);
    EXPECT_GT(thumb[0], 120);
    EXPECT_GT(thumb[0], thumb[2] + 40) << "brass, not the background";
}

// Broken, unbalanced and oversized markup must neither hang nor crash the box, and must leave it
// usable. The loop has no expectations of its own: returning from every setMarkup is the test.
TEST_F(HyperTextBoxGl, HostileMarkupEnds) {
    std::vector<std::string> cases = {
        "<",
        "<p",
        "<p>",
        "<<<<<<",
        "<p>" + std::string(20000, '<'),
        "<p>" + std::string(20000, '>'),
        "<p><img width=\"99999999999999999999999\" height=\"-99999999999999999999\">x.png</img></p>",
        "<p><img width= height=>img</img></p>",
        "<p><img width=\"\" height=''>img</img></p>",
        "<p align float><color value><url value>x</url></color></p>",
        "<p><color value=\"nonsense\">x</color></p>",
        "<p><t/><t/><br/><br/></p><br/><br/>",
        "<p float=\"right\"></p><p float='left'>a</p>",
        "<p><img>NoSuchImage</img>a<img width='5' height='5'>missing.png</img></p>",
        "</p></p></b></url></img></color>",
    };
    // A bounded set of random mixes of tag fragments and text.
    const char* pieces[] = {"<p",
                            "<p>",
                            "</p>",
                            ">",
                            "<",
                            "<b>",
                            "</b>",
                            "<url value='u'>",
                            "</url>",
                            "<img",
                            " width=\"9\"",
                            "</img>",
                            "<br/>",
                            "<t/>",
                            "word ",
                            "\t\n",
                            "<color value=\"#00FF00\">",
                            "=\"",
                            "'",
                            "<h1>",
                            "</h3>",
                            "<s>",
                            "<u>"};
    // A fixed seed makes each run try the same mixes. The numbers are reduced with a remainder
    // because the standard fixes the generator's sequence but not the results of its
    // distributions.
    std::mt19937 random(20);
    for (int i = 0; i < 150; ++i) {
        std::string markup;
        // From 0 to 39 pieces, so an empty markup can occur as well.
        const int count = static_cast<int>(random() % 40);
        for (int j = 0; j < count; ++j) {
            markup += pieces[random() % std::size(pieces)];
        }
        cases.push_back(markup);
    }
    // A wide gap and a negative one put the layout's arithmetic under strain while the cases run.
    box->setProperty("Spacer", "50 -3");
    for (const std::string& markup : cases) {
        box->setMarkup(markup);
    }
    box->setProperty("Spacer", "4 6");
    // The cases leave tags open, and these would carry over, so every kind is closed before the
    // paragraph. Otherwise the image could, for instance, become part of a link.
    box->setMarkup("</b></i></s></u></url></img></color></h1></h2></h3><p><img width=\"99999999\" "
                   "height=\"3\">a.png</img></p>");
    ASSERT_EQ(stack()->getChildCount(), 1u);
    ASSERT_EQ(paragraph(0)->getChildCount(), 1u);
    // Each side is limited by itself: 99999999 becomes 8192 while the height of 3 stays.
    EXPECT_EQ(paragraph(0)->getChildAt(0)->getSize(), IntSize(8192, 3)) << "an image side is clamped";
    box->setMarkup("<p>still works</p>");
    EXPECT_EQ(captions(), (std::vector<std::string>{"still", "works"}));
}

// Uses the base fixture, since the box has to be made with a different skin than the one in the
// layout.
TEST_F(GuiWidgetsGl, HyperTextBoxWithoutItsPanelsShowsNothing) {
    // A skin without the scroll view and stack panels leaves the box empty instead of failing.
    MyGUI::Widget* widget = root.gui->createWidgetT("HyperTextBox", "PanelEmpty", IntCoord(0, 0, 100, 100),
                                                    Align::Default, "Main");
    created.push_back(widget);
    // Without the false argument a wrong type throws here, so no null check is needed.
    auto* box = widget->castType<MyGUI::HyperTextBox>();
    EXPECT_EQ(box->getStackPanel(), nullptr);
    EXPECT_EQ(box->getScrollViewPanel(), nullptr);
    box->setMarkup("<p>Hello <b>world</b></p><br/>");
    // Neither paragraphs nor words are created anywhere, not even directly under the box, when
    // there is no stack to hold them.
    EXPECT_EQ(box->getChildCount(), 0u);
}
