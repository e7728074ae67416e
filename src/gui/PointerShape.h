#pragma once

#include <string>

namespace MyGUI {
class Widget;
} // namespace MyGUI

// The mouse pointer's shape from the widget under it: "Point" (the arrow) by default and over
// anything clickable, "Hand" over something that can be dragged and "Grab" while it is dragged
// (a mouse button held on it).
//
// The rule, on the widget that has the mouse focus:
//   - none: "Point";
//   - a widget with a descendant (or itself) named "Track", a scroll bar's thumb: "Grab" while
//     captured, else "Hand";
//   - a button, or a widget whose user string "Clickable" is "Yes": "Point";
//   - a widget whose user string "Dragable" is "Yes": "Grab" while captured, else "Hand" when
//     grabOwnDragable is set (the in-game windows); always "Hand" when it is not (the main
//     menu);
//   - a widget with exactly one child whose "Dragable" is "Yes": "Grab" while captured, else
//     "Hand";
//   - anything else: "Point".
std::string pointerShapeFor(MyGUI::Widget* focus, bool captured, bool grabOwnDragable);

// Sets the toolkit's pointer from its input manager's mouse-focus widget and mouse capture by
// the rule above and returns the shape it set; does nothing (empty result) while the toolkit is
// not up. Main thread only.
std::string updatePointerShape(bool grabOwnDragable);
