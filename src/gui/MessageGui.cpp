/*
 * Builds the warning box from a layout on a translucent black backdrop as large as the view, and
 * fills it from the warning queue. pump passes a message taken from the queue to show, which sets
 * the three captions and makes the backdrop visible; the button hides it again and reports the
 * message closed to the queue. The backdrop pointer stands for the whole box: while it is null,
 * pump leaves the queue alone and isShowing answers false.
 */
#include "gui/MessageGui.h"

#include "app/console/GlobalHooks.h"
#include "gui/WidgetTeardown.h"
#include "gui/menu/LayoutWidget.h"
#include "gui/state/ChatText.h"

#include <MyGUI.h>

namespace {

// A tag name as the server sent it, kept to one short line of text; an empty part leaves its
// line empty.
std::string tag(const std::string& part) {
    if (part.empty()) {
        return {};
    }
    // The cut comes before the wrapping, so a long name loses its own tail and not the closing
    // brace; "ABC" becomes "#{ABC}".
    return "#{" + ChatText::cutCharacters(ChatText::blankControls(part), 64) + "}";
}

} // namespace

void MessageGui::initialise() {
    if (MyGUI::Gui::getInstancePtr() == nullptr) {
        return;
    }
    const MyGUI::IntSize view = MyGUI::RenderManager::getInstance().getViewSize();
    backdrop = MyGUI::Gui::getInstance().createWidgetT("Widget", "WhiteSkin",
                                                       MyGUI::IntCoord(0, 0, view.width, view.height),
                                                       MyGUI::Align::Default, "Back", "");
    backdrop->setColour(MyGUI::Colour(0.0f, 0.0f, 0.0f, 1.0f));
    backdrop->setAlpha(0.6f);
    MyGUI::LayoutManager::getInstance().loadLayout("MessageGui.layout", "", backdrop);
    MyGUI::Widget* panel = findLayoutWidget<MyGUI::Widget>(backdrop, "MainPanel");
    panel->setPosition((view.width - panel->getWidth()) / 2, (view.height - panel->getHeight()) / 2);
    title = findLayoutWidget<MyGUI::TextBox>(backdrop, "Title");
    firstLine = findLayoutWidget<MyGUI::TextBox>(backdrop, "Line1");
    secondLine = findLayoutWidget<MyGUI::TextBox>(backdrop, "Line2");
    button = findLayoutWidget<MyGUI::Button>(backdrop, "Button");
    button->eventMouseButtonClick += MyGUI::newDelegate(this, &MessageGui::onButton);
    backdrop->setVisible(false);
}

void MessageGui::destroyWidgets() {
    // The members are cleared before the tree goes, so isShowing and pump already treat the box as
    // gone while it is being destroyed.
    MyGUI::Widget* gone = backdrop;
    backdrop = nullptr;
    title = firstLine = secondLine = nullptr;
    button = nullptr;
    destroyWidgetTree(gone);
}

bool MessageGui::isShowing() const {
    return backdrop != nullptr && backdrop->getVisible();
}

void MessageGui::pump() {
    if (backdrop == nullptr) {
        return;
    }
    // Visibility is not checked here: the queue decides whether a message may come out, and learns
    // from onButton that the last one was closed.
    if (const std::optional<std::string> next = warnings.pump()) {
        show(*next);
    }
}

void MessageGui::show(const std::string& message) {
    consolePrint(("Message box: " + ChatText::cleanText(WarningQueue::split(message)[0])).c_str());
    if (message == TunnelingKey) {
        title->setCaptionWithReplacing("#{WARNING_TUNNELING_TITLE}");
        firstLine->setCaptionWithReplacing("#{WARNING_TUNNELING_LINE1}");
        secondLine->setCaptionWithReplacing("#{WARNING_TUNNELING_LINE2}");
    } else {
        const std::array<std::string, 3> parts = WarningQueue::split(message);
        // Both branches set all three captions, so an empty part clears the text that the previous
        // warning left there.
        title->setCaptionWithReplacing(tag(parts[0]));
        firstLine->setCaptionWithReplacing(tag(parts[1]));
        secondLine->setCaptionWithReplacing(tag(parts[2]));
    }
    backdrop->setVisible(true);
}

void MessageGui::onButton(MyGUI::Widget* sender) {
    (void)sender;
    backdrop->setVisible(false);
    warnings.close();
}
