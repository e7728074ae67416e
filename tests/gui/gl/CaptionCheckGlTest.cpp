// The program's look at the captions on the screen, on the real toolkit and fonts: which texts it
// counts as cut, and the room it tells for them.
#include "GuiWidgetsGlFixture.h"

#include "gui/CaptionFit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class CaptionCheckGl : public GuiWidgetsGl {
protected:
    MyGUI::Widget* panel(const MyGUI::IntCoord& coord, const std::string& name = {}) {
        MyGUI::Widget* widget =
            root.gui->createWidget<MyGUI::Widget>("PanelEmpty", coord, MyGUI::Align::Default, "Main", name);
        created.push_back(widget);
        return widget;
    }
    static MyGUI::TextBox* text(MyGUI::Widget* parent, const MyGUI::IntCoord& coord,
                                const std::string& caption,
                                MyGUI::Align align = MyGUI::Align::Left | MyGUI::Align::VCenter,
                                const std::string& name = {}) {
        auto* box = parent->createWidget<MyGUI::TextBox>("TextBox", coord, MyGUI::Align::Default, name);
        box->setFontHeight(14);
        box->setTextAlign(align);
        box->setCaption(caption);
        return box;
    }
    static std::string names(const std::vector<CutCaption>& cut) {
        std::string text;
        for (const CutCaption& caption : cut) {
            text += " [" + caption.line() + "]";
        }
        return text;
    }
};

// A caption wider than its box is cut by how much it needs and has; one that fits, an empty one
// and a hidden one are not.
TEST_F(CaptionCheckGl, ACaptionWiderThanItsBoxIsCut) {
    MyGUI::Widget* form = panel({0, 0, 400, 200}, "Form");
    MyGUI::TextBox* narrow =
        text(form, {10, 10, 40, 20}, "Generated", MyGUI::Align::Left | MyGUI::Align::VCenter, "Terrain");
    text(form, {10, 40, 300, 20}, "Generated");
    text(form, {10, 70, 10, 20}, "");
    text(form, {10, 100, 10, 20}, "Hidden")->setVisible(false);

    const std::vector<CutCaption> cut = cutCaptions(form);
    ASSERT_EQ(cut.size(), 1u) << names(cut);
    EXPECT_EQ(cut[0].widget, "Form/Terrain");
    EXPECT_EQ(cut[0].text, "Generated");
    EXPECT_EQ(cut[0].width, 40);
    EXPECT_EQ(cut[0].neededWidth, narrow->getTextSize().width);
    EXPECT_GT(cut[0].neededWidth, 40);
    EXPECT_EQ(cut[0].line(), "Caption cut: Form/Terrain 'Generated' needs " +
                                 std::to_string(narrow->getTextSize().width) + " px, has 40 px");
}

// A box as wide as its text, whose parent crops it, is cut by the room the parent leaves
// (centred, at both ends; right-aligned, at its start); one scrolled wholly out of its list is
// not looked at.
TEST_F(CaptionCheckGl, WhatTheParentCropsIsCut) {
    MyGUI::Widget* list = panel({0, 0, 100, 40});
    text(list, {-30, 0, 160, 20}, "A sentence cut at both ends", MyGUI::Align::Center);
    text(list, {50, 20, 120, 20}, "12:36 24/12 2026", MyGUI::Align::Right | MyGUI::Align::VCenter);
    text(list, {0, 60, 100, 20}, "scrolled out of the list");

    const std::vector<CutCaption> cut = cutCaptions(list);
    ASSERT_EQ(cut.size(), 2u) << names(cut);
    EXPECT_EQ(cut[0].text, "A sentence cut at both ends");
    EXPECT_EQ(cut[0].width, 100);
    EXPECT_EQ(cut[1].text, "12:36 24/12 2026");
    EXPECT_EQ(cut[1].width, 50);
}

// Lines that run out of their box by more than a quarter of a line are cut; a line that loses
// only some of the space around its letters is not; an edit box that takes typing scrolls.
TEST_F(CaptionCheckGl, LinesBelowTheirBoxAreCut) {
    MyGUI::Widget* form = panel({0, 0, 400, 200});
    text(form, {10, 10, 200, 12}, "Fits");
    text(form, {10, 30, 200, 8}, "Squeezed");
    text(form, {10, 50, 200, 20}, "One\nTwo\nThree");
    auto* typed = form->createWidget<MyGUI::EditBox>("MenuEdit", {10, 100, 40, 30}, MyGUI::Align::Default);
    typed->setFontHeight(14);
    typed->setCaption("a name longer than its box");

    const std::vector<CutCaption> cut = cutCaptions(form);
    ASSERT_EQ(cut.size(), 2u) << names(cut);
    EXPECT_EQ(cut[0].text, "Squeezed");
    EXPECT_NE(cut[0].line().find(" px high"), std::string::npos) << cut[0].line();
    EXPECT_EQ(cut[1].text, "One\nTwo\nThree");
}

} // namespace
