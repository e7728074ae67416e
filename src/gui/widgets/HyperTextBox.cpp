/*
 * Builds a tree of widgets from tagged text. setMarkup clears the old tree, then parseMarkup walks
 * the string once: parseTag changes the style members or opens a paragraph, and addText turns the
 * text between tags into an image, a link or single words according to those members.
 * initialiseOverride must have found both skin panels first, since setMarkup returns at once
 * without them. The paragraph pointer is borrowed from the stack panel's children, so clearContent
 * drops it before destroying them.
 */
#include "gui/widgets/HyperTextBox.h"

#include "gui/ScaleWidgetFonts.h"
#include "gui/widgets/ScrollViewPanel.h"
#include "gui/widgets/StackPanel.h"
#include "gui/widgets/WrapPanel.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>

namespace MyGUI {

namespace {

// The largest image side markup may ask for; larger values are clamped.
constexpr int maxImageSide = 8192;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Calls `visit` for every run of non-blank characters of `text`.
template <typename Visit>
void forEachToken(std::string_view text, Visit&& visit) {
    size_t pos = 0;
    while (pos < text.size()) {
        // Blanks are skipped before each token, so a run of them gives no empty token; the later
        // length test covers text that ends in blanks.
        while (pos < text.size() && isBlank(text[pos])) {
            ++pos;
        }
        const size_t start = pos;
        while (pos < text.size() && !isBlank(text[pos])) {
            ++pos;
        }
        if (pos > start) {
            visit(text.substr(start, pos - start));
        }
    }
}

Align alignFromName(const std::string& name) {
    if (name == "center") {
        // Centring is the absence of the left and right bits in MyGUI, so Top alone is centred
        // horizontally. An unknown name falls through to left.
        return Align::Top;
    }
    if (name == "right") {
        return Align::Right | Align::Top;
    }
    return Align::Left | Align::Top;
}

// Caption text; markup is split only at ASCII characters, so every piece is whole UTF-8, but a
// piece that is not is dropped rather than allowed to throw.
std::optional<UString> toCaption(std::string_view text) {
    try {
        return UString(std::string(text));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

void HyperTextBox::initialiseOverride() {
    Base::initialiseOverride();
    assignWidget(scrollViewPanel, "ScrollViewPanel");
    assignWidget(stackPanel, "StackPanel");
    if (scrollViewPanel == nullptr || stackPanel == nullptr) {
        // Without both panels there is nowhere to put text: every markup shows nothing.
        MYGUI_LOG(Error,
                  "HyperTextBox '" << getName() << "': skin lacks the panels ScrollViewPanel and StackPanel");
        // Clearing both when one is missing lets the rest of the class treat them as a pair:
        // clearContent tests only stackPanel.
        scrollViewPanel = nullptr;
        stackPanel = nullptr;
    }
    readSettings();
    // The name stays the same; the call is made to fill defaultFontHeight.
    setDefaultFont(defaultFont);
}

void HyperTextBox::readSettings() {
    const auto readSetting = [this](const char* key, std::string& setting) {
        // An absent user string leaves the member alone, so a value read by an earlier call
        // survives.
        if (isUserString(key)) {
            setting = getUserString(key);
        }
    };
    readSetting("TextSkin", textSkin);
    readSetting("ImageSkin", imageSkin);
    readSetting("ParagraphSkin", paragraphSkin);
    readSetting("LineSkin", lineSkin);
    readSetting("LinkPointer", linkPointer);
}

void HyperTextBox::shutdownOverride() {
    // The pointers are borrowed, so they are dropped here and not destroyed. From then on
    // setMarkup does nothing.
    scrollViewPanel = nullptr;
    stackPanel = nullptr;
    paragraph = nullptr;
    Base::shutdownOverride();
}

void HyperTextBox::setPropertyOverride(const std::string& key, const std::string& value) {
    if (key == "Spacer") {
        // A value that does not parse resets the spacer to 0 by 0 instead of keeping the earlier
        // one.
        if (!parseSpacer(value, spacer)) {
            spacer = IntSize();
        }
    } else if (key == "DefaultFont") {
        setDefaultFont(value);
    } else if (key == "BoldFont") {
        boldFont = value;
    } else if (key == "ItalicFont") {
        italicFont = value;
    } else if (key == "BoldItalicFont") {
        boldItalicFont = value;
    } else if (key == "Header1Font") {
        header1Font = value;
    } else if (key == "Header2Font") {
        header2Font = value;
    } else if (key == "Header3Font") {
        header3Font = value;
    } else if (key == "FontShadow") {
        fontShadow = value == "True" || value == "true" || value == "1";
    } else {
        Base::setPropertyOverride(key, value);
        // The early return keeps the event below for the keys handled here.
        return;
    }
    eventChangeProperty(this, key, value);
}

void HyperTextBox::setDefaultFont(const std::string& name) {
    defaultFont = name;
    const IFont* font = FontManager::getInstance().getByName(name);
    // An unknown font gives height 0, so the spacer widget in an empty line then has no height.
    defaultFontHeight = font != nullptr ? font->getDefaultHeight() : 0;
}

void HyperTextBox::setMarkup(const UString& text) {
    if (stackPanel == nullptr || scrollViewPanel == nullptr) {
        return;
    }
    // A layout gives its user strings only after the widget is initialised: take them now.
    readSettings();
    clearContent();
    std::string utf8;
    try {
        utf8 = text.asUTF8();
    } catch (const std::exception&) {
        // Text that cannot be converted counts as empty, so the box ends up blank and does not
        // keep its old content.
        utf8.clear();
    }
    parseMarkup(utf8);
    paragraph = nullptr;
    // The layout comes last, once the children and the spacing are in place.
    stackPanel->setSpacing(spacer.height);
    scrollViewPanel->updateContent();
}

void HyperTextBox::clearContent() {
    paragraph = nullptr;
    if (stackPanel == nullptr) {
        return;
    }
    WidgetManager& widgets = WidgetManager::getInstance();
    // Destroying child 0 moves the others down, so the loop asks for the count again and does not
    // step an index.
    while (stackPanel->getChildCount() > 0) {
        widgets.destroyWidget(stackPanel->getChildAt(0));
    }
}

void HyperTextBox::parseMarkup(std::string_view markup) {
    // Text before the first tag is never shown: nothing is pending until a tag has been read.
    size_t pending = markup.size();
    size_t pos = 0;
    while (pos < markup.size()) {
        const size_t open = markup.find('<', pos);
        if (open == std::string_view::npos) {
            break;
        }
        // Text outside a paragraph has no panel to go to and is dropped. When two tags touch,
        // pending equals open and no empty text is sent on.
        if (pending < open && paragraph != nullptr) {
            addText(paragraph, markup.substr(pending, open - pending));
        }
        // The first closing bracket ends the tag, even inside quotes, so an attribute value cannot
        // contain one.
        const size_t close = markup.find('>', open + 1);
        if (close == std::string_view::npos) {
            // No tag can follow: what remains is text after the last tag, which is not shown.
            break;
        }
        parseTag(markup.substr(open, close - open + 1));
        pos = close + 1;
        pending = pos;
    }
}

void HyperTextBox::parseTag(std::string_view tag) {
    // At least one character must follow the prefix. parseMarkup passes only text that ends in the
    // closing bracket, and attributesAfter relies on that when it cuts the last character.
    const auto prefixed = [tag](std::string_view prefix) {
        return tag.size() >= prefix.size() + 1 && tag.substr(0, prefix.size()) == prefix;
    };
    // What follows a prefix, up to the closing ">".
    const auto attributesAfter = [tag](std::string_view prefix) {
        return tag.substr(prefix.size(), tag.size() - prefix.size() - 1);
    };
    if (tag == "<h1>" || tag == "</h1>") {
        // The second character tells opening from closing. Styles are plain flags without a
        // nesting count, so one closing tag ends a style however often it was opened.
        header1 = tag[1] != '/';
    } else if (tag == "<h2>" || tag == "</h2>") {
        header2 = tag[1] != '/';
    } else if (tag == "<h3>" || tag == "</h3>") {
        header3 = tag[1] != '/';
    } else if (tag == "<b>" || tag == "</b>") {
        bold = tag[1] != '/';
    } else if (tag == "<i>" || tag == "</i>") {
        italic = tag[1] != '/';
    } else if (tag == "<s>" || tag == "</s>") {
        strike = tag[1] != '/';
    } else if (tag == "<u>" || tag == "</u>") {
        underline = tag[1] != '/';
    } else if (prefixed("<color")) {
        coloured = true;
        // Set before the value is read, so that a tag with no usable value gives black and not the
        // colour of an earlier tag.
        colour = Colour::Black;
        if (auto value = attribute(attributesAfter("<color"), "value=")) {
            const Colour parsed = Colour::parse(*value);
            // The parser answers fully transparent black for what it cannot read; keep black
            // text visible instead.
            if (parsed != Colour::Zero) {
                colour = parsed;
            }
        }
    } else if (tag == "</color>") {
        coloured = false;
    } else if (prefixed("<url")) {
        link = true;
        // Cleared first so that a link without a value does not keep the previous target.
        url.clear();
        if (auto value = attribute(attributesAfter("<url"), "value=")) {
            url = *value;
        }
    } else if (tag == "</url>") {
        link = false;
    } else if (prefixed("<p")) {
        // Only the prefix is compared, so a new tag whose name starts with p must be tested before
        // this branch. An open paragraph needs no closing tag: the new one takes its place.
        startParagraph(attributesAfter("<p"));
    } else if (tag == "</p>") {
        paragraph = nullptr;
    } else if (prefixed("<img")) {
        imageMode = true;
        // A side left at 0 tells addImage to look up the image's own size.
        imageSize = IntSize();
        const std::string_view attributes = attributesAfter("<img");
        if (auto value = attribute(attributes, "width=")) {
            imageSize.width = parseImageSide(*value);
        }
        if (auto value = attribute(attributes, "height=")) {
            imageSize.height = parseImageSide(*value);
        }
    } else if (tag == "</img>") {
        imageMode = false;
    } else if (tag == "<br/>") {
        // A break adds an empty line only between paragraphs; inside one it has no effect.
        if (paragraph == nullptr) {
            addEmptyLine();
        }
    } else if (tag == "<t/>") {
        // addTab uses paragraph without testing it, so this check is its precondition.
        if (paragraph != nullptr) {
            addTab();
        }
    }
}

std::optional<std::string> HyperTextBox::attribute(std::string_view attributes, std::string_view name) {
    std::optional<std::string> result;
    forEachToken(attributes, [&](std::string_view token) {
        // The size test demands at least one character between the quotes. For the token
        // width='32' (10 characters) and the name width= (6), the value starts at 7 and is 10 - 6
        // - 2 = 2 long, giving 32. The two quote characters are cut off without being looked at,
        // and a value cannot contain blanks because tokens end there.
        if (token.size() > name.size() + 2 && token.substr(0, name.size()) == name) {
            result = std::string(token.substr(name.size() + 1, token.size() - name.size() - 2));
        }
    });
    return result;
}

bool HyperTextBox::parseSpacer(std::string_view value, IntSize& result) {
    int numbers[2] = {0, 0};
    size_t pos = 0;
    for (int& number : numbers) {
        const size_t start = pos;
        while (pos < value.size() && (value[pos] == ' ' || value[pos] == '\t')) {
            ++pos;
        }
        // Without this test "4-2" would be read as 4 and -2.
        if (&number != &numbers[0] && pos == start) {
            return false; // the two numbers must be separated by blanks
        }
        const auto [end, error] = std::from_chars(value.data() + pos, value.data() + value.size(), number);
        if (error != std::errc()) {
            return false;
        }
        pos = static_cast<size_t>(end - value.data());
    }
    while (pos < value.size() && (value[pos] == ' ' || value[pos] == '\t')) {
        ++pos;
    }
    if (pos != value.size()) {
        return false;
    }
    // The result is written only after the whole text has been accepted, so a failed parse leaves
    // the caller's value untouched.
    result = IntSize(numbers[0], numbers[1]);
    return true;
}

int HyperTextBox::parseImageSide(std::string_view value) {
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (error == std::errc::result_out_of_range) {
        // All digits, but more than any image could be: the largest side (or nothing when
        // negative).
        return value.front() == '-' ? 0 : maxImageSide;
    }
    // Trailing characters make the value unusable: "32px" gives 0, the same as no size at all.
    if (error != std::errc() || end != value.data() + value.size()) {
        return 0;
    }
    // Reading into 64 bits lets a number beyond the int range reach the clamp: 5000000000 becomes
    // 8192, and -5 becomes 0.
    return static_cast<int>(std::clamp<std::int64_t>(number, 0, maxImageSide));
}

void HyperTextBox::startParagraph(std::string_view attributes) {
    // The stack panel owns the new panel, and clearContent destroys it through there.
    auto* panel = stackPanel->createWidget<WrapPanel>(paragraphSkin, IntCoord(), Align::Bottom);
    panel->setHorizontalSpacing(spacer.width);
    panel->setVerticalSpacing(spacer.height);
    panel->setContentAlign(Align::Left | Align::Bottom);
    if (auto value = attribute(attributes, "align=")) {
        // This replaces the bottom alignment too, so naming left explicitly still moves the
        // content from bottom to top.
        panel->setContentAlign(alignFromName(*value));
    }
    if (auto value = attribute(attributes, "float=")) {
        // The attribute's presence turns floating on; an unknown name still floats, to the top
        // left.
        panel->setFloatFirst(true);
        panel->setFloatAlign(alignFromName(*value));
    }
    paragraph = panel;
}

void HyperTextBox::addEmptyLine() {
    // This panel is not stored in paragraph, so text after the break stays hidden until a
    // paragraph is opened.
    auto* panel = stackPanel->createWidget<WrapPanel>(paragraphSkin, IntCoord(), Align::Left | Align::Top);
    panel->setHorizontalSpacing(spacer.width);
    panel->setVerticalSpacing(spacer.height);
    panel->setContentAlign(Align::Left | Align::Bottom);
    // A child of no width holds the line open at the height of the default font.
    panel->createWidget<Widget>("Default", IntCoord(0, 0, 0, defaultFontHeight), Align::Left | Align::Top);
}

void HyperTextBox::addTab() {
    // The product is taken in 64 bits because four times a large spacer width can overflow an int.
    // A width of 5 gives a tab of 20, and a negative one gives 0.
    const std::int64_t width = std::clamp<std::int64_t>(static_cast<std::int64_t>(spacer.width) * 4, 0,
                                                        std::numeric_limits<int>::max());
    paragraph->createWidget<Widget>("Default", IntCoord(0, 0, static_cast<int>(width), 0),
                                    Align::Left | Align::Top);
}

void HyperTextBox::addText(WrapPanel* target, std::string_view text) {
    // Image mode is tested before link so that an image inside a link reaches addImage, which
    // attaches the click handling itself.
    if (imageMode) {
        addImage(target, text);
    } else if (link) {
        addLink(target, text);
    } else {
        forEachToken(text, [&](std::string_view word) { addWord(target, word); });
    }
}

void HyperTextBox::addImage(WrapPanel* target, std::string_view name) {
    const std::string imageName(name);
    // One missing side is enough to replace both with the size of the first image in the set. If
    // no image set has this name, the sides stay as the tag gave them.
    if (imageSize.width == 0 || imageSize.height == 0) {
        IResource* resource = ResourceManager::getInstance().getByName(imageName, false);
        if (auto* imageSet = resource != nullptr ? resource->castType<ResourceImageSet>(false) : nullptr) {
            const ImageIndexInfo info = imageSet->getIndexInfo(size_t(0), size_t(0));
            imageSize = info.size;
        }
    }
    auto* image = target->createWidget<ImageBox>(imageSkin, IntCoord(0, 0, imageSize.width, imageSize.height),
                                                 Align::Left | Align::Top);
    // A dot marks the name as a texture file; a name without one is taken as a resource.
    if (imageName.find('.') != std::string::npos) {
        image->setImageTexture(imageName);
    } else {
        image->setItemResource(imageName);
    }
    if (link) {
        image->setPointer(linkPointer);
        image->eventMouseButtonClick += newDelegate(this, &HyperTextBox::onLinkClick);
        // Each widget carries its own target, because url changes with the next link tag while the
        // click comes later.
        image->setUserString("URL", url);
    }
}

void HyperTextBox::addLink(WrapPanel* target, std::string_view text) {
    const std::optional<UString> caption = toCaption(text);
    if (!caption) {
        return;
    }
    // The whole run of text becomes one box, blanks included, so the hover line runs under all of
    // it.
    auto* box = target->createWidget<TextBox>(textSkin, IntCoord(0, 0, 16, 16), Align::Left | Align::Top);
    box->setCaption(*caption);
    box->setPointer(linkPointer);
    // With neither style set the skin's own font stays. Header fonts, the colour tag and the font
    // scale are not applied to links.
    if (bold && italic) {
        box->setFontName(boldItalicFont);
    } else if (bold) {
        box->setFontName(boldFont);
    } else if (italic) {
        box->setFontName(italicFont);
    }
    // This line must stay the first child of the box, since the hover handlers reach it by index
    // 0. It starts as the bottom row of the 16 by 16 box and stretches with it.
    Widget* line =
        box->createWidget<Widget>(lineSkin, IntCoord(0, 15, 16, 1), Align::HStretch | Align::Bottom);
    line->setColour(Colour::Black);
    line->setVisible(false);
    // If the line took the mouse focus, the box would lose it and hide the line under the pointer.
    line->setNeedMouseFocus(false);
    box->eventMouseSetFocus += newDelegate(this, &HyperTextBox::onLinkMouseEnter);
    box->eventMouseLostFocus += newDelegate(this, &HyperTextBox::onLinkMouseLeave);
    box->eventMouseButtonClick += newDelegate(this, &HyperTextBox::onLinkClick);
    box->setUserString("URL", url);
}

void HyperTextBox::addWord(WrapPanel* target, std::string_view word) {
    const std::optional<UString> caption = toCaption(word);
    if (!caption) {
        return;
    }
    auto* box = target->createWidget<TextBox>(textSkin, IntCoord(0, 0, 16, 16), Align::Left | Align::Top);
    box->setCaption(*caption);
    // Bold and italic win over headers, so a bold word inside a header gets the bold font and not
    // the header font.
    if (bold) {
        box->setFontName(italic ? boldItalicFont : boldFont);
    } else if (italic) {
        box->setFontName(italicFont);
    } else if (header1) {
        box->setFontName(header1Font);
    } else if (header2) {
        box->setFontName(header2Font);
    } else if (header3) {
        box->setFontName(header3Font);
    } else {
        box->setFontName(defaultFont);
    }
    // The height is read back from the box, so this has to follow the font choice above.
    box->setFontHeight(scaledFontHeight(box->getFontHeight(), fontScale));
    box->setTextShadow(fontShadow);
    if (coloured) {
        box->setTextColour(colour);
    }
    // Strike and underline follow the colour tag and are black without one, whatever text colour
    // the skin sets.
    const Colour lineColour = coloured ? colour : Colour::Black;
    if (strike) {
        addLine(box, IntCoord(0, 0, 16, 1), Align::HStretch | Align::VCenter, lineColour);
    }
    if (underline) {
        addLine(box, IntCoord(0, 15, 16, 1), Align::HStretch | Align::Bottom, lineColour);
    }
}

void HyperTextBox::addLine(Widget* owner, const IntCoord& coord, Align align, const Colour& lineColour) {
    Widget* line = owner->createWidget<Widget>(lineSkin, coord, align);
    line->setColour(lineColour);
    // The line lies over the word and must not take the pointer from it.
    line->setNeedMouseFocus(false);
}

void HyperTextBox::onLinkClick(Widget* sender) {
    // Images and text links share this handler; both stored their target under the same key.
    eventLinkClick(this, sender->getUserString("URL"));
}

void HyperTextBox::onLinkMouseEnter(Widget* sender, Widget* /*old*/) {
    // The line sought here is the one addLink created hidden.
    if (sender->getChildCount() > 0) {
        sender->getChildAt(0)->setVisible(true);
    }
}

void HyperTextBox::onLinkMouseLeave(Widget* sender, Widget* /*next*/) {
    if (sender->getChildCount() > 0) {
        sender->getChildAt(0)->setVisible(false);
    }
}

} // namespace MyGUI
