#include "gui/WidgetTeardown.h"

#include <MyGUI.h>
#include <MyGUI_ToolTipManager.h>

namespace {

bool isWithin(const MyGUI::Widget* widget, const MyGUI::Widget* tree) {
    for (; widget != nullptr; widget = widget->getParent()) {
        if (widget == tree) {
            return true;
        }
    }
    return false;
}

} // namespace

void letGoOfWidgets(MyGUI::Widget* tree) {
    MyGUI::InputManager* input = MyGUI::InputManager::getInstancePtr();
    if (tree == nullptr || MyGUI::Gui::getInstancePtr() == nullptr || input == nullptr) {
        return;
    }
    if (MyGUI::Widget* hovered = input->getMouseFocusWidget(); isWithin(hovered, tree)) {
        // The tooltip manager hides a shown tooltip through its owner's handler and forgets the
        // widget, as it does when the widget is destroyed.
        if (MyGUI::ToolTipManager* tips = MyGUI::ToolTipManager::getInstancePtr()) {
            tips->_unlinkWidget(hovered);
        }
        input->_resetMouseFocusWidget();
    }
    if (isWithin(input->getKeyFocusWidget(), tree)) {
        input->resetKeyFocusWidget();
    }
}

void destroyWidgetTree(MyGUI::Widget* tree) {
    if (tree == nullptr || MyGUI::Gui::getInstancePtr() == nullptr) {
        return;
    }
    letGoOfWidgets(tree);
    MyGUI::Gui::getInstance().destroyWidget(tree);
}
