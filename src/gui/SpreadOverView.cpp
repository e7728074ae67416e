/*
 * Resizes a root widget to the render manager's current view size, or does nothing when either is
 * missing.
 */
#include "gui/SpreadOverView.h"

#include <MyGUI.h>

void spreadOverView(MyGUI::Widget* root) {
    if (root == nullptr || MyGUI::RenderManager::getInstancePtr() == nullptr) {
        return;
    }
    const MyGUI::IntSize view = MyGUI::RenderManager::getInstance().getViewSize();
    root->setCoord(0, 0, view.width, view.height);
}
