#pragma once

namespace MyGUI {
class Widget;
}

// Taking widgets down. When the toolkit destroys a widget it also lets go of what it held there:
// a tooltip shown for the widget is hidden, the hovered widget loses the pointer, a held button
// comes up (ending a drag), and the handlers of the window hear all of it while the widgets
// around them are already half gone. These let go first, while every widget is whole.

// Lets the toolkit drop what it holds at the widget or under it: the tooltip shown for the
// hovered widget is hidden, the hovered widget loses the pointer (a held button comes up where
// it went down) and the keyboard focus goes. Nothing for null, without the toolkit, or when the
// toolkit holds nothing there.
void letGoOfWidgets(MyGUI::Widget* widget);

// Lets go of the widget's tree (letGoOfWidgets), then destroys the widget with everything under
// it. Nothing for null or without the toolkit. A window forgets its own pointers into the tree
// before it calls this, so that nothing of it reaches the widgets while they are destroyed.
void destroyWidgetTree(MyGUI::Widget* widget);
