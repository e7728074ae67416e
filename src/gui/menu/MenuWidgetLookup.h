#pragma once

#include <MyGUI.h>

#include <string>

// The widget of that name at or below `parent`, as T. A missing widget, or one of another
// type, throws the toolkit's exception: a layout that lacks what a screen needs is a data
// fault that must not go unnoticed.
template <typename T>
T* findMenuWidget(MyGUI::Widget* parent, const std::string& name) {
    MyGUI::Widget* widget = parent != nullptr ? parent->findWidget(name) : nullptr;
    MYGUI_ASSERT(widget != nullptr, "Menu widget '" << name << "' not found");
    return widget->castType<T>();
}
