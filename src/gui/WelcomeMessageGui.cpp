#include "gui/WelcomeMessageGui.h"

#include "gui/ScaleWidgetFonts.h"
#include "gui/WidgetTeardown.h"
#include "gui/menu/LayoutWidget.h"

#include <MyGUI.h>

#include <algorithm>

void WelcomeMessageGui::initialise(const GuiArea& area, float scaleY) {
    if (MyGUI::Gui::getInstancePtr() == nullptr) {
        return;
    }
    destroyWidgets();
    root = MyGUI::Gui::getInstance().createWidgetT(
        "Widget", "", MyGUI::IntCoord(area.left, area.top, area.width, area.height), MyGUI::Align::Default,
        "Overlapped", "");
    MyGUI::LayoutManager::getInstance().loadLayout("WelcomeMessage.layout", "", root);
    // The layout sizes the panel as a share of the GUI area; it stands in the area's middle.
    MyGUI::Widget* panel = findLayoutWidget<MyGUI::Widget>(root, "MainPanel");
    panel->setPosition((area.width - panel->getWidth()) / 2, (area.height - panel->getHeight()) / 2);
    findLayoutWidget<MyGUI::Button>(root, "Close")->eventMouseButtonClick +=
        MyGUI::newDelegate(this, &WelcomeMessageGui::onClose);
    scaleWidgetFonts(root, scaleY);
    // In a small window the text keeps the height at which it reads, and may be wider than its
    // share of the panel: the panel then widens (its rows stretch with it) to hold every line
    // with a margin of a font height on either side, within the GUI area, and stays centred.
    int width = panel->getWidth();
    for (size_t i = 0; i < panel->getChildCount(); ++i) {
        auto* text = panel->getChildAt(i)->castType<MyGUI::TextBox>(false);
        if (text != nullptr) {
            const int spare = panel->getWidth() - text->getWidth();
            width = std::max(width, text->getTextSize().width + 2 * text->getFontHeight() + spare);
        }
    }
    panel->setSize(std::min(width, area.width), panel->getHeight());
    panel->setPosition((area.width - panel->getWidth()) / 2, (area.height - panel->getHeight()) / 2);
    root->setVisible(shown);
}

void WelcomeMessageGui::destroyWidgets() {
    MyGUI::Widget* gone = root;
    root = nullptr;
    destroyWidgetTree(gone);
}

void WelcomeMessageGui::setShown(bool value) {
    shown = value;
    if (root != nullptr) {
        root->setVisible(shown);
    }
}

bool WelcomeMessageGui::isVisible() const {
    return root != nullptr ? root->getVisible() : shown;
}

void WelcomeMessageGui::onClose(MyGUI::Widget* sender) {
    (void)sender;
    setShown(false);
}
