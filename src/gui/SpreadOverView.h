#pragma once

namespace MyGUI {
class Widget;
}

// Spreads a root widget that was built at the GUI area (its layouts laid out in the centred 16:9
// area) over the whole view. Its children keep their sizes and follow their layouts' alignment:
// what a layout puts on an edge of the area (the main menu's bar, a screen standing on the bar)
// stands on that edge of the window, what it centres stays centred, and what stretches fills the
// window. In a 16:9 view nothing moves.
void spreadOverView(MyGUI::Widget* root);
