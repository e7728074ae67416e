#pragma once

#include "platform/window/WindowPlacement.h"

// The mouse cursor over the program's windows. Confining it to a window is
// GameWindow::clipCursor; its position relative to a window is GameWindow::cursorPosition.

// Shows or hides the cursor while it is over one of the program's windows (the window
// procedure hides it on WM_SETCURSOR; defWindowProc shows the arrow).
void setCursorVisible(bool visible);
bool cursorVisible();

// The cursor's position on the screen.
Point getCursorPos();
