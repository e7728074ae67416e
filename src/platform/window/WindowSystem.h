#pragma once

#include "platform/window/WindowPlacement.h"

class GameWindow;

// Start and end of the window system, the screen, and which window has the focus.
// Everything in platform/window runs on the main thread only.
//
// The window layer follows the calls of a classic desktop window API, under its own names:
//   RegisterClassW / UnregisterClassW   initWindowSystem / shutdownWindowSystem
//   CreateWindowExW, HWND               GameWindow::create, GameWindow*
//   ShowWindow, CloseWindow,            GameWindow::showWindow, closeWindow (minimises),
//   DestroyWindow, SetWindowLongW,      destroyWindow, setStyle, setWindowPos, clientRect,
//   SetWindowPos, GetClientRect,        clientToScreen
//   ClientToScreen
//   AdjustWindowRect                    adjustWindowRect (WindowPlacement.h, GameWindow.h)
//   GetSystemMetrics(SM_CX/CYSCREEN)    screenSize
//   PeekMessageW, DispatchMessageW,     peekMessage, dispatchMessage, postQuitMessage,
//   PostQuitMessage, DefWindowProcW     defWindowProc, pumpMessages (MessagePump.h)
//   GetRawInputData                     WindowMessage::input (RawInput.h)
//   GetAsyncKeyState, GetKeyboardState, getAsyncKeyState, getKeyboardState, mapVirtualKey
//   MapVirtualKeyW, ToUnicode           (Keyboard.h), RawKeyboard::character
//   GetKeyNameTextW                     keyNameText (KeyCodes.h)
//   GetFocus, GetActiveWindow,          getFocus, getActiveWindow, getForegroundWindow,
//   GetForegroundWindow, SetActiveWindow setActiveWindow
//   SetCursor, ClipCursor, GetCursorPos setCursorVisible (Cursor.h), GameWindow::clipCursor,
//                                       getCursorPos, GameWindow::cursorPosition
//   EnumDisplaySettingsW,               enumDisplaySettings, changeDisplaySettings
//   ChangeDisplaySettingsW              (DisplayModes.h)
//   MessageBoxW                         messageBox (MessageBox.h)
// RegisterRawInputDevices has no counterpart: keyboard and mouse packets always arrive.

// Starts the window system (video and events) before the first window is made; false when it
// cannot start (no display that the window system can use). Calls nest: each needs its
// shutdownWindowSystem. Closing the last window does not end the program by itself: the game
// window's WM_CLOSE does, through its window procedure.
bool initWindowSystem();

// Ends one initWindowSystem. The last one drops queued messages and the input state. Destroy the
// windows first.
void shutdownWindowSystem();

bool windowSystemRunning();

// While the window system runs, SIGHUP (the program's terminal closed) is taken as a request to
// end, as SIGINT and SIGTERM are. takeHangUp: whether one came since the last call (the message
// pump asks). hangUpReceived: whether the pump has taken one since the program started.
bool takeHangUp();
bool hangUpReceived();

// Size in pixels of the primary screen in its current display mode; (0, 0) when the window
// system is not running.
Size screenSize();

// The window that has the keyboard focus, which here is also the active and the foreground
// window; null when none of the program's windows has it. The message pump keeps this up to
// date: it changes when the pump hands out the focus events (WM_ACTIVATE).
GameWindow* getFocus();
GameWindow* getActiveWindow();
GameWindow* getForegroundWindow();

// Raises the window and asks for the keyboard focus (the window manager may refuse). Returns
// the window that was active before.
GameWindow* setActiveWindow(GameWindow* window);
