#include "gui/CaptionFit.h"

#include "app/console/GlobalHooks.h"

#include <MyGUI.h>

#include <algorithm>

namespace {

// Frames between a request and the look: a window that opens lays out its rows and its
// captions in the frames after it shows.
constexpr int FramesBeforeTheLook = 3;
int framesToLook = -1;

std::string nameOf(const MyGUI::Widget* widget) {
    std::string name = widget->getName();
    for (const MyGUI::Widget* up = widget->getParent(); up != nullptr; up = up->getParent()) {
        // A skin's own part ("Client") names no place of the layout.
        if (!up->getName().empty() && up->getName() != "Client") {
            return up->getName() + "/" + (name.empty() ? widget->getTypeName() : name);
        }
    }
    return name.empty() ? widget->getTypeName() : name;
}

MyGUI::IntRect intersect(const MyGUI::IntRect& a, const MyGUI::IntRect& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

// Where the text of `size` stands in `region` by the alignment (the toolkit's own placing).
MyGUI::IntRect placed(const MyGUI::IntRect& region, const MyGUI::IntSize& size, MyGUI::Align align) {
    int left = region.left;
    if (align.isRight()) {
        left = region.right - size.width;
    } else if (align.isHCenter()) {
        left = region.left + (region.width() - size.width) / 2;
    }
    int top = region.top;
    if (align.isBottom()) {
        top = region.bottom - size.height;
    } else if (align.isVCenter()) {
        top = region.top + (region.height() - size.height) / 2;
    }
    return {left, top, left + size.width, top + size.height};
}

void look(MyGUI::Widget* widget, const MyGUI::IntRect& room, std::vector<CutCaption>& cut) {
    if (widget == nullptr || !widget->getVisible() || widget->getAlpha() <= 0.0f) {
        return;
    }
    const MyGUI::IntRect own = intersect(room, widget->getAbsoluteRect());
    // Scrolled out of its list, or out of the view: nothing of it shows.
    if (own.width() <= 0 || own.height() <= 0) {
        return;
    }
    if (auto* text = widget->castType<MyGUI::TextBox>(false);
        text != nullptr && !text->getCaption().empty()) {
        const MyGUI::IntSize size = text->getTextSize();
        const MyGUI::IntCoord region = text->getTextRegion();
        auto* edit = widget->castType<MyGUI::EditBox>(false);
        // An edit box's text region lies in its client.
        const MyGUI::Widget* holder =
            edit != nullptr && widget->getClientWidget() != nullptr ? widget->getClientWidget() : widget;
        const MyGUI::IntPoint origin = holder->getAbsolutePosition();
        const MyGUI::IntRect regionRect =
            intersect(MyGUI::IntRect{origin.left + region.left, origin.top + region.top,
                                     origin.left + region.right(), origin.top + region.bottom()},
                      widget->getAbsoluteRect());
        const MyGUI::IntRect textRect = placed(regionRect, size, text->getTextAlign());
        // Across, what crops the widget crops its text; down, a list that holds it scrolls it
        // into view, and only its own height counts.
        const int left = std::max(regionRect.left, room.left);
        const int right = std::min(regionRect.right, room.right);
        // An edit box that takes typing scrolls its line, and one with a scroll bar its lines.
        const bool typed = edit != nullptr && !edit->getEditReadOnly();
        const bool scrolls = edit != nullptr && edit->isVisibleVScroll();
        const bool wide = !typed && (textRect.left < left || textRect.right > right);
        // A line's letters take about three quarters of its height: a line may lose some of the
        // space above and below them, and is cut when it loses more than a quarter.
        const int overflow =
            std::max(0, regionRect.top - textRect.top) + std::max(0, textRect.bottom - regionRect.bottom);
        const bool tall = !typed && !scrolls && overflow * 4 > text->getFontHeight();
        if (wide || tall) {
            CutCaption caption;
            caption.widget = nameOf(widget);
            caption.text = text->getCaption().asUTF8();
            caption.neededWidth = size.width;
            caption.neededHeight = size.height;
            caption.width = std::max(0, right - left);
            caption.height = std::max(0, regionRect.height());
            cut.push_back(std::move(caption));
        }
    }
    for (size_t i = 0; i < widget->getChildCount(); ++i) {
        look(widget->getChildAt(i), own, cut);
    }
}

} // namespace

std::string CutCaption::line() const {
    const bool byWidth = neededWidth > width;
    return "Caption cut: " + widget + " '" + text + "' needs " +
           std::to_string(byWidth ? neededWidth : neededHeight) + " px, has " +
           std::to_string(byWidth ? width : height) + " px" + (byWidth ? "" : " high");
}

std::vector<CutCaption> cutCaptions(MyGUI::Widget* widget) {
    std::vector<CutCaption> cut;
    if (widget == nullptr || MyGUI::RenderManager::getInstancePtr() == nullptr) {
        return cut;
    }
    const MyGUI::IntSize view = MyGUI::RenderManager::getInstance().getViewSize();
    MyGUI::IntRect room{0, 0, view.width, view.height};
    for (const MyGUI::Widget* up = widget->getParent(); up != nullptr; up = up->getParent()) {
        if (!up->getVisible()) {
            return cut;
        }
        room = intersect(room, up->getAbsoluteRect());
    }
    look(widget, room, cut);
    return cut;
}

std::vector<CutCaption> cutCaptionsOnScreen() {
    std::vector<CutCaption> cut;
    MyGUI::Gui* gui = MyGUI::Gui::getInstancePtr();
    if (gui == nullptr) {
        return cut;
    }
    MyGUI::EnumeratorWidgetPtr roots = gui->getEnumerator();
    while (roots.next()) {
        std::vector<CutCaption> more = cutCaptions(roots.current());
        cut.insert(cut.end(), more.begin(), more.end());
    }
    return cut;
}

void requestCaptionCheck() {
    framesToLook = FramesBeforeTheLook;
}

void checkCaptionsWhenDue() {
    if (framesToLook < 0 || framesToLook-- > 0) {
        return;
    }
    const std::vector<CutCaption> cut = cutCaptionsOnScreen();
    for (const CutCaption& caption : cut) {
        consolePrint(caption.line().c_str());
    }
    consolePrint(("Captions checked: " + std::to_string(cut.size()) + " cut").c_str());
}
