/*
 * Runs a tooltip panel whose caption and last mouse point are kept apart from its widgets. Events
 * update both, then size and move the panel. Because they outlive the widgets, initialise can
 * rebuild the tree and restore the text and position from them.
 */
#include "gui/ToolTipGui.h"

#include "gui/ScaleWidgetFonts.h"
#include "gui/WidgetTeardown.h"
#include "gui/menu/LayoutWidget.h"

void ToolTipGui::initialise(const GuiArea& area, float newScaleX, float newScaleY) {
    if (MyGUI::Gui::getInstancePtr() == nullptr) {
        return;
    }
    destroyWidgets();
    root = MyGUI::Gui::getInstance().createWidgetT("Widget", "PanelEmpty",
                                                   MyGUI::IntCoord(0, 0, area.width, area.height),
                                                   MyGUI::Align::Default, "Info", "");
    root->setNeedMouseFocus(false);
    MyGUI::LayoutManager::getInstance().loadLayout("ToolTip.layout", "", root);
    panel = findLayoutWidget<MyGUI::Widget>(root, "ToolTipPanel");
    root->setSize(panel->getSize());
    text = findLayoutWidget<MyGUI::TextBox>(root, "Text");
    scaleX = newScaleX;
    scaleY = newScaleY;
    // Must come before showCaption, which measures the text in its final font height.
    scaleWidgetFonts(root, scaleY);
    if (!caption.empty()) {
        showCaption();
        place();
    }
    root->setVisible(false);
}

void ToolTipGui::destroyWidgets() {
    // The members are cleared first, so a tooltip event raised during the teardown finds root null
    // and returns.
    MyGUI::Widget* gone = root;
    root = nullptr;
    panel = nullptr;
    text = nullptr;
    destroyWidgetTree(gone);
}

void ToolTipGui::onToolTip(const MyGUI::ToolTipInfo& info, const MyGUI::UString& shown,
                           const MyGUI::IntPoint& at) {
    if (root == nullptr) {
        return;
    }
    if (info.type == MyGUI::ToolTipInfo::Show) {
        caption = shown;
        showCaption();
        root->setVisible(true);
    } else if (info.type == MyGUI::ToolTipInfo::Hide) {
        root->setVisible(false);
    }
    point = at;
    place();
}

void ToolTipGui::showCaption() {
    text->setCaption(caption);
    const MyGUI::IntSize size = text->getTextSize();
    // The text stretches with its panel: it is sized last.
    root->setSize(size);
    panel->setSize(size);
    text->setSize(size);
}

// At a scale of 0.5 the panel stands 10 pixels right of the point and 12 below it; fractions are
// cut off.
void ToolTipGui::place() {
    root->setPosition(point.left + static_cast<int>(scaleX * OffsetX),
                      point.top + static_cast<int>(scaleY * OffsetY));
}

void ToolTipGui::setVisible(bool visible) {
    if (root != nullptr) {
        root->setVisible(visible);
    }
}
