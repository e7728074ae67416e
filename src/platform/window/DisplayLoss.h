#pragma once

#include <functional>

struct SDL_Window;

// The loss of the connection to the display: the X server ended, the session closed, the
// server's host went away.
//
// Xlib reports a broken connection to one handler for the whole process, on the thread whose
// call found it, inside that call. The handler may not return (Xlib would call exit(), and the
// libraries' destructors would run under the program's running threads), and nothing may use the
// connection any more: no drawing, no call on a window, no XCloseDisplay. Here the handler
// marks the display lost, runs the program's handler (on the main thread) and then ends the
// process with _exit(displayLostExitCode), without any destructor. A loss found by another
// thread leaves that thread waiting: the main thread finds it at its next call on the display.
// Should something replace the process's handler with one that returns, the exit handler of the
// window's display connection takes the same path.
//
// Kept apart from the other window code: the X11 headers define macros (None, Status, Bool, ...)
// that break other headers, so only DisplayLoss.cpp sees them.

// The exit status of a program whose display went away.
constexpr int displayLostExitCode = 8;

// What the program does when its display goes away, on the main thread: what can be ended
// without the display. It must not draw, nor call the window system; the process ends when it
// returns. Empty: the process just ends.
void setDisplayLostHandler(std::function<void()> handler);

// Whether the display connection was lost.
bool displayLost();

// Installs the process's handler of a broken connection; the calling thread is the main thread.
// initWindowSystem calls it.
void watchDisplayConnection();

// Installs the exit handler of the window's display connection (once per connection).
// GameWindow::create calls it.
void watchWindowDisplay(SDL_Window* window);

// The way out of a lost display: marks it lost, runs the program's handler and ends the process
// (_exit(displayLostExitCode)). Never returns.
[[noreturn]] void endForLostDisplay();
