#include "gui/menu/OptionsMessageBox.h"

#include "gui/ScaleWidgetFonts.h"
#include "gui/WidgetTeardown.h"
#include "gui/menu/LayoutWidget.h"

#include <MyGUI.h>

#include <algorithm>

namespace {

constexpr float referenceHeight = 0.0009259259f; // 1 / 1080

} // namespace

float optionsPageScale(MyGUI::Widget* widget) {
    MyGUI::Widget* root = widget;
    while (root != nullptr && root->getParent() != nullptr) {
        root = root->getParent();
    }
    return root != nullptr ? static_cast<float>(root->getHeight()) * referenceHeight : 0.0f;
}

MyGUI::Widget* createOptionsMessageBox(MyGUI::Widget* parent, const std::string& message) {
    const MyGUI::IntSize view = MyGUI::RenderManager::getInstance().getViewSize();
    MyGUI::Widget* box = MyGUI::Gui::getInstance().createWidgetT(
        "Widget", "WhiteSkin", MyGUI::IntCoord(0, 0, view.width, view.height), MyGUI::Align::Bottom, "Info",
        "");
    MyGUI::LayoutManager::getInstance().loadLayout("MsgBox.layout", "", box);
    box->setColour(MyGUI::Colour(0.0f, 0.0f, 0.0f, 1.0f));
    box->setAlpha(0.7f);
    MyGUI::Widget* panel = findLayoutWidget<MyGUI::Widget>(box, "MainPanel");
    // The panel itself stays opaque over the veil.
    panel->setInheritsAlpha(false);
    const float scale = optionsPageScale(parent);
    auto* text = findLayoutWidget<MyGUI::TextBox>(box, "Message");
    text->setCaption(message);
    scaleWidgetFonts(box, scale);
    text->setFontHeight(scaledFontHeight(40, scale));
    // A question wider than the layout's panel widens the panel (its contents stretch with it),
    // so that it shows whole with a margin of a font height on either side, up to the view's
    // width.
    const int textWidth = text->getTextSize().width + 2 * text->getFontHeight();
    const int spare = panel->getWidth() - text->getWidth();
    if (textWidth > text->getWidth()) {
        panel->setSize(std::min(textWidth + spare, view.width), panel->getHeight());
    }
    panel->setPosition((view.width - panel->getWidth()) / 2, (view.height - panel->getHeight()) / 2);
    box->setVisible(false);
    return box;
}

void destroyOptionsMessageBox(MyGUI::Widget*& box) {
    MyGUI::Widget* gone = box;
    box = nullptr;
    destroyWidgetTree(gone);
}
