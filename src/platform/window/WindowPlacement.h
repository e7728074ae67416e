#pragma once

#include <cstdint>

// Window styles, rectangles and the placement arithmetic of the game window. Pure functions:
// they need no window system, so the start-up and the display options compute the same
// numbers.

// Window style bits.
constexpr uint32_t WS_POPUP = 0x80000000u;      // no frame, no caption
constexpr uint32_t WS_CAPTION = 0x00C00000u;    // frame with a title bar
constexpr uint32_t WS_SYSMENU = 0x00080000u;    // close button
constexpr uint32_t WS_THICKFRAME = 0x00040000u; // the user may resize the window
constexpr uint32_t WS_MINIMIZEBOX = 0x00020000u;
// The game window's style in a window: captioned, closable, minimisable, not resizable.
constexpr uint32_t GAME_WINDOW_STYLE = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX; // 0xCA0000

struct Point {
    int32_t x = 0;
    int32_t y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    int32_t width = 0;
    int32_t height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// Left and top inclusive, right and bottom exclusive.
struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// Thickness of a window's frame on each side (the title bar is part of top).
struct WindowBorders {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// True when a window of this style has a frame (captioned and not a pop-up).
bool styleHasFrame(uint32_t style);

// Grows a client rectangle to the outer rectangle of a window of the style, without a menu:
// by the frame's borders when the style has a frame, unchanged otherwise.
Rect adjustWindowRect(const Rect& client, uint32_t style, const WindowBorders& frame);

// The top-left corner that centres a window of the outer size on a screen of the given size:
// x = (screenWidth - width) / 2 and y = (screenHeight - height) / 2 in integer division
// (truncating toward zero), each raised to 0 when negative, so a window larger than the screen
// starts at the screen's edge.
Point centreWindow(int32_t width, int32_t height, int32_t screenWidth, int32_t screenHeight);
