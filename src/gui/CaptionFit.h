#pragma once

#include <string>
#include <vector>

namespace MyGUI {
class Widget;
}

// Whether the captions on the screen read whole. A caption is cut when its text, laid out at its
// font height, is wider than the room its widget gives it (the text region of its skin, narrowed
// by every widget above it, which crops what it holds), or its lines run more than a quarter of
// a line's height out of its own region (a list scrolls its rows into view, so only the widget's
// own height counts). An edit box that takes typing scrolls its line, and one with a scroll bar
// its lines: neither is cut. A widget that nothing of shows (scrolled out of its list) is passed
// over with what it holds.

struct CutCaption {
    // The widget's name with its nearest named parent ("GamePanel/Terrain").
    std::string widget;
    std::string text;
    // The text's width and height, and the room it has.
    int neededWidth = 0;
    int neededHeight = 0;
    int width = 0;
    int height = 0;

    // "Caption cut: <widget> '<text>' needs N px, has M px" (width, or height where only that
    // does not fit).
    std::string line() const;
};

// The shown captions of the widget and everything shown under it that do not fit.
std::vector<CutCaption> cutCaptions(MyGUI::Widget* widget);

// Every shown root widget's cut captions. None without the toolkit.
std::vector<CutCaption> cutCaptionsOnScreen();

// Asks for a look at the captions on the screen a few frames on, once what opened has laid
// itself out: windows and screens ask when they open, the window when it takes a new size.
void requestCaptionCheck();

// Called once a frame before the frame is drawn: when a look is due, writes each cut caption to
// the game log, then "Captions checked: M cut". Costs nothing while no look is due.
void checkCaptionsWhenDue();
