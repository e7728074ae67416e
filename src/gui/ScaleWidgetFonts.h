#pragma once

namespace MyGUI {
class Widget;
}

// The smallest font height, in pixels, that window scaling gives text. The game's body glyphs
// are rendered once, 28 pixels high and without smoothing, and the card draws them smaller by
// taking every n-th texel: above half their size it skips whole strokes of two texels (at 12
// lines "Load" lost the foot of its L and "Exit" the middle bar of its E; at 640 x 360 the
// inventory's 20-line text came out 7 lines high, unreadable). At 14, half of 28, it takes every
// other texel and every stroke shows. Layouts leave room for their text at this height.
inline constexpr int MinimumFontHeight = 14;

// A font height for a window: `height` (the height for a 1080-line view) times the factor,
// rounded to the nearest whole pixel, and at least MinimumFontHeight; at most 65536.
int scaledFontHeight(long height, float factor);

// Fits the text of a widget tree to the window height: every text box (buttons and edit boxes
// included) below and including the widget gets a new font height, scaledFontHeight of its
// height. An edit box takes its user string "FontSize" (a decimal integer, 0 when it does not
// read) as its height and keeps its font height when it has no "FontSize"; any other text box
// takes its current font height. Text boxes scale from their current height, so scaling a tree
// twice multiplies twice. The factor is as a rule the height of the GUI area or of the root
// widget divided by 1080.
void scaleWidgetFonts(MyGUI::Widget* widget, float factor);
