#pragma once

#include <MyGUI.h>

#include <string>

// The widget of that name among the widgets a layout made (each with its children), as a T.
// A layout that lacks a widget the code needs, or has it of another type, is broken data:
// MyGUI's exception is thrown and not caught by the screens.
template <class T>
T* findLayoutWidget(const MyGUI::VectorWidgetPtr& roots, const std::string& name) {
    for (MyGUI::Widget* root : roots) {
        if (MyGUI::Widget* widget = root->findWidget(name)) {
            return widget->castType<T>();
        }
    }
    MYGUI_EXCEPT("Layout widget '" << name << "' not found");
}
