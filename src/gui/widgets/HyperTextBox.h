#pragma once

#include <MyGUI.h>

#include <optional>
#include <string>
#include <string_view>

namespace MyGUI {

class ScrollViewPanel;
class StackPanel;
class WrapPanel;

// Formatted text from a small tag language: paragraphs (<p align= float=>), headers <h1>..<h3>,
// <b>, <i>, <s>, <u>, <color value=>, <url value=>, <img width= height=>name</img>, <br/> and
// <t/>. Every word becomes a text box in a wrap panel per paragraph; the paragraphs stack in a
// scroll view. The skin provides the scroll view panel "ScrollViewPanel" and, as its content,
// the stack panel "StackPanel". Styles stay on until closed, also across setMarkup calls.
class HyperTextBox : public Widget {
    MYGUI_RTTI_DERIVED(HyperTextBox)

public:
    using EventHandle_HyperTextBoxString = delegates::MultiDelegate<HyperTextBox*, const std::string&>;

    // Replaces the content with the given markup and lays it out.
    void setMarkup(const UString& text);
    // The font of plain text; also sets the default font height (the height of an empty line).
    void setDefaultFont(const std::string& name);

    // Multiplies the font height of every word (not of links), rounded and never below the
    // readable floor (scaledFontHeight); 1 by default.
    void setFontScale(float value) { fontScale = value; }
    float getFontScale() const { return fontScale; }

    const IntSize& getSpacer() const { return spacer; }
    int getDefaultFontHeight() const { return defaultFontHeight; }
    ScrollViewPanel* getScrollViewPanel() const { return scrollViewPanel; }
    StackPanel* getStackPanel() const { return stackPanel; }

    // Raised with the box and the link's target when a link is clicked.
    EventHandle_HyperTextBoxString eventLinkClick;

protected:
    void initialiseOverride() override;
    void shutdownOverride() override;
    void setPropertyOverride(const std::string& key, const std::string& value) override;

private:
    // The skins and the link pointer from the user strings; the defaults stand where absent.
    void readSettings();
    void clearContent();
    void parseMarkup(std::string_view markup);
    void parseTag(std::string_view tag);
    void addText(WrapPanel* paragraph, std::string_view text);
    void addImage(WrapPanel* paragraph, std::string_view name);
    void addLink(WrapPanel* paragraph, std::string_view text);
    void addWord(WrapPanel* paragraph, std::string_view word);
    void addLine(Widget* owner, const IntCoord& coord, Align align, const Colour& colour);
    void startParagraph(std::string_view attributes);
    void addEmptyLine();
    void addTab();

    void onLinkClick(Widget* sender);
    void onLinkMouseEnter(Widget* sender, Widget* old);
    void onLinkMouseLeave(Widget* sender, Widget* next);

    // The value of attribute `name` (for example "width=") among `attributes`, without its
    // quotes; the last one wins. Nothing when absent or too short to hold a value.
    static std::optional<std::string> attribute(std::string_view attributes, std::string_view name);
    static bool parseSpacer(std::string_view value, IntSize& result);
    static int parseImageSide(std::string_view value);

    ScrollViewPanel* scrollViewPanel = nullptr;
    StackPanel* stackPanel = nullptr;

    std::string textSkin = "TextBox";
    std::string imageSkin = "ImageBox";
    std::string paragraphSkin = "Default";
    std::string lineSkin = "WhiteSkin";
    std::string linkPointer = "link";

    IntSize spacer;
    std::string defaultFont = "Default";
    std::string boldFont = "Default";
    std::string italicFont = "Default";
    std::string boldItalicFont = "Default";
    std::string header1Font = "Default";
    std::string header2Font = "Default";
    std::string header3Font = "Default";
    bool fontShadow = false;
    int defaultFontHeight = 0;
    float fontScale = 1.0f;

    bool bold = false;
    bool italic = false;
    bool strike = false;
    bool underline = false;
    bool imageMode = false;
    bool header1 = false;
    bool header2 = false;
    bool header3 = false;
    bool coloured = false;
    bool link = false;
    Colour colour = Colour::Black;
    std::string url;
    IntSize imageSize;
    WrapPanel* paragraph = nullptr;
};

} // namespace MyGUI
