#pragma once

namespace MyGUI {
class Widget;
}

// Fits the text of a widget tree to the window height: every text box (buttons and edit boxes
// included) below and including the widget gets a new font height. An edit box takes its user
// string "FontSize" (a decimal integer, 0 when it does not read) times the factor and keeps its
// height when it has no "FontSize"; any other text box its current font height times the
// factor. Heights are truncated to whole pixels (a product a thousandth of a pixel short of a
// whole one, a float's error, counts as that one). Text boxes scale from their current height,
// so scaling a tree twice multiplies twice. The factor is as a rule the height of the GUI area
// or of the root widget divided by 1080.
void scaleWidgetFonts(MyGUI::Widget* widget, float factor);
