/*
 * Chooses a pointer name by running the focused widget through a fixed series of tests, the first
 * match winning, and hands that name to the toolkit.
 */
#include "gui/PointerShape.h"

#include <MyGUI.h>

namespace {

bool isDragable(MyGUI::Widget* widget) {
    return widget->getUserString("Dragable") == "Yes";
}

} // namespace

std::string pointerShapeFor(MyGUI::Widget* focus, bool captured, bool grabOwnDragable) {
    if (focus == nullptr) {
        return "Point";
    }
    const char* dragShape = captured ? "Grab" : "Hand";
    // Stands before the button test so that a focused button itself named "Track" gives the drag
    // shape and not "Point".
    if (focus->findWidget("Track") != nullptr) {
        return dragShape;
    }
    if (focus->isType<MyGUI::Button>() || focus->getUserString("Clickable") == "Yes") {
        return "Point";
    }
    if (isDragable(focus)) {
        return grabOwnDragable ? dragShape : "Hand";
    }
    // The count test also guards getChildAt(0); with two children, even dragable ones, the result
    // is "Point".
    if (focus->getChildCount() == 1 && isDragable(focus->getChildAt(0))) {
        return dragShape;
    }
    return "Point";
}

std::string updatePointerShape(bool grabOwnDragable) {
    MyGUI::InputManager* input = MyGUI::InputManager::getInstancePtr();
    MyGUI::PointerManager* pointers = MyGUI::PointerManager::getInstancePtr();
    if (input == nullptr || pointers == nullptr) {
        return {};
    }
    std::string shape =
        pointerShapeFor(input->getMouseFocusWidget(), input->isCaptureMouse(), grabOwnDragable);
    pointers->setPointer(shape);
    return shape;
}
