#pragma once

#include <MyGUI.h>

#include <string>

// Looking up the widgets a screen's layout made. A layout that lacks a widget the code needs,
// or has it of another type, is broken data that must not go unnoticed: MyGUI's exception is
// thrown and not caught by the screens.

// The widget of that name at or below `parent`, as a T.
template <class T>
T* findLayoutWidget(MyGUI::Widget* parent, const std::string& name) {
    MyGUI::Widget* widget = parent != nullptr ? parent->findWidget(name) : nullptr;
    MYGUI_ASSERT(widget != nullptr, "Layout widget '" << name << "' not found");
    return widget->castType<T>();
}

// The widget of that name among the widgets a layout made (each with its children), as a T.
template <class T>
T* findLayoutWidget(const MyGUI::VectorWidgetPtr& roots, const std::string& name) {
    for (MyGUI::Widget* root : roots) {
        if (MyGUI::Widget* widget = root->findWidget(name)) {
            return widget->castType<T>();
        }
    }
    MYGUI_EXCEPT("Layout widget '" << name << "' not found");
}
