#pragma once

#include <string>

namespace MyGUI {
class Widget;
} // namespace MyGUI

// The yes/no question of the option pages: a black veil (alpha 0.7) over the whole view on the
// "Info" layer with "MsgBox.layout" in it, its "MainPanel" centred, the text in "Message". The
// caller binds "Yes" and "No". Fonts are scaled by the height of the root widget above
// `parent` / 1080. The box starts hidden.
MyGUI::Widget* createOptionsMessageBox(MyGUI::Widget* parent, const std::string& message);

// The root widget's height above (or at) `widget` / 1080: the scale the option pages lay out by.
float optionsPageScale(MyGUI::Widget* widget);

// Destroys a box made by createOptionsMessageBox (null does nothing; nor does anything happen
// once the toolkit is gone) and sets the pointer to null.
void destroyOptionsMessageBox(MyGUI::Widget*& box);
