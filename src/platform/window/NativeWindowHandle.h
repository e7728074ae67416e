#pragma once

#include <cstdint>

class GameWindow;

// The window system's own id of the window: the X11 window id that the 3D engine takes as its
// "externalWindowHandle" (as a decimal number). 0 when the window is destroyed or the window
// system is not X11.
//
// Kept apart from the other window code: the X11 headers define macros (None, Status, Bool, ...)
// that break other headers, so only NativeWindowHandle.cpp sees them.
uint64_t nativeWindowHandle(const GameWindow& window);
