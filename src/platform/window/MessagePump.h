#pragma once

#include "platform/window/RawInput.h"
#include "platform/window/WindowMessages.h"

#include <cstddef>
#include <functional>

class GameWindow;

// The message queue of the main thread: the window system's events become window messages
// (WindowMessages.h) and raw-input packets (RawInput.h), handed out one at a time.
//
// What each event becomes:
//   window close button, SIGINT / SIGTERM   WM_CLOSE to the game window (WM_QUIT when no
//   / SIGHUP                                window is left)
//   focus gained                            WM_ACTIVATEAPP (1), WM_ACTIVATE (WA_ACTIVE)
//   focus lost                              WM_ACTIVATE (WA_INACTIVE), WM_ACTIVATEAPP (0)
//   size changed, minimised, maximised,     WM_SIZE
//   restored
//   moved                                   WM_MOVE
//   cursor entered the window               WM_SETCURSOR
//   key pressed or released                 WM_INPUT with a keyboard packet (the press carries
//                                           the character it types)
//   text typed without a key press          WM_INPUT with a keyboard packet per character
//   mouse moved                             WM_SETCURSOR, then WM_INPUT with the motion
//   mouse button pressed or released        WM_INPUT with the button's down or up flag
//   wheel turned                            WM_INPUT with RI_MOUSE_WHEEL (RI_MOUSE_HWHEEL for
//                                           tilting), WHEEL_DELTA per notch
// Events of windows that are not the program's are dropped.

// Takes the next message off the queue; false when the queue is empty. When the queue is empty
// the window system's pending events are translated first. WM_QUIT comes only when no other
// message is queued, so every message queued before it is still handed out; a quit posted
// while the queue was empty comes before any new event is read. Handing out a WM_INPUT message
// updates the key and button state (Keyboard.h).
bool peekMessage(WindowMessage& message);

// Where the pointer was, in the client area of its window, when the message peekMessage handed
// out last was queued (WindowMessage::pt). Input handled late still reads the pointer of its
// own moment: a press lands where the button went down, not where the pointer went after.
Point getMessagePos();

// Calls the message's window procedure (through GameWindow::sendMessage) and returns its
// result; 0 for messages without a window (WM_QUIT) or to a destroyed window.
intptr_t dispatchMessage(const WindowMessage& message);

// Puts a message at the end of the queue. False when the window is destroyed.
bool postMessage(GameWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Asks the main loop to end: the queue hands out WM_QUIT with wParam = the exit code once it
// has handed out the messages queued before.
void postQuitMessage(int exitCode);

// What a window does with a message its procedure does not handle:
//   WM_CLOSE      destroys the window (destroyWindow), 0.
//   WM_SETCURSOR  over the client area (HTCLIENT) shows the arrow cursor, 1; otherwise 0.
//   anything else 0.
intptr_t defWindowProc(GameWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Handles the raw-input packet of a WM_INPUT message.
using RawInputHandler = std::function<void(GameWindow* window, const RawInput& input)>;

struct PumpResult {
    bool quit = false;   // WM_QUIT was handed out
    int exitCode = 0;    // its exit code
    size_t messages = 0; // messages handed out, WM_QUIT included
};

// The main loop's pump: takes messages off the queue until it is empty; dispatches each to its
// window; notes WM_QUIT (the queue is drained all the same); and gives each WM_INPUT packet to
// the handler when the packet arrived in the foreground (wParam RIM_INPUT: its window had the
// focus when the event came) and its window still exists. Packets queued before a focus change
// count as they arrived, also when the focus is gone by the time they are handed out. The
// handler may be empty.
PumpResult pumpMessages(const RawInputHandler& rawInputHandler);

// Drops the queued messages of a window (its destruction does this).
void discardMessagesFor(const GameWindow* window);
// Drops every queued message and a pending quit (window-system shutdown, tests).
void discardAllMessages();
