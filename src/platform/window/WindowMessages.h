#pragma once

#include "platform/window/RawInput.h"
#include "platform/window/WindowPlacement.h"

#include <cstdint>
#include <functional>

class GameWindow;

// Window messages: what happens to the game window, as numbered messages with two parameters.
// The message pump (MessagePump.h) turns the window system's events into these.
//
// Produced here:
//   WM_DESTROY     sent by GameWindow::destroyWindow, before the window goes away.
//   WM_MOVE        the window moved; lParam = makeLParam(client x, client y) on the screen.
//   WM_SIZE        wParam SIZE_RESTORED, SIZE_MINIMIZED or SIZE_MAXIMIZED; lParam =
//                  makeLParam(client width, client height), (0, 0) when minimised.
//   WM_ACTIVATE    wParam WA_ACTIVE when the window gains the keyboard focus, WA_INACTIVE (0)
//                  when it loses it; lParam 0. The high word of wParam is always 0.
//   WM_ACTIVATEAPP wParam 1 when the program becomes active, 0 when it stops being active;
//                  lParam 0. Gaining focus gives WM_ACTIVATEAPP then WM_ACTIVATE, losing it
//                  WM_ACTIVATE then WM_ACTIVATEAPP.
//   WM_CLOSE       the user asked to close the window (its close button, or the program was
//                  told to end by a signal such as SIGTERM, SIGHUP or Ctrl+C).
//   WM_QUIT        posted by postQuitMessage; wParam = the exit code. No window.
//   WM_SETCURSOR   the cursor moved over the window, or entered it; wParam 0, lParam =
//                  makeLParam(HTCLIENT, WM_MOUSEMOVE). The procedure hides the cursor
//                  (setCursor(false)) or leaves it to defWindowProc, which shows the arrow.
//   WM_INPUT       one raw keyboard or mouse packet; wParam RIM_INPUT when the window has the
//                  keyboard focus, else RIM_INPUTSINK; the packet is WindowMessage::input.
// Defined for the window procedure, never produced (the window system here has no such event):
//   WM_ERASEBKGND, WM_SYSCOMMAND (no system menu; the screen saver stays off while the game
//   runs), WM_EXITSIZEMOVE (moving and sizing are the window manager's and end without a
//   modal loop; WM_MOVE and WM_SIZE report the result).

constexpr uint32_t WM_NULL = 0x0000;
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_MOVE = 0x0003;
constexpr uint32_t WM_SIZE = 0x0005;
constexpr uint32_t WM_ACTIVATE = 0x0006;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_ERASEBKGND = 0x0014;
constexpr uint32_t WM_ACTIVATEAPP = 0x001C;
constexpr uint32_t WM_SETCURSOR = 0x0020;
constexpr uint32_t WM_INPUT = 0x00FF;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
constexpr uint32_t WM_SYSKEYUP = 0x0105;
constexpr uint32_t WM_SYSCOMMAND = 0x0112;
constexpr uint32_t WM_MOUSEMOVE = 0x0200;
constexpr uint32_t WM_EXITSIZEMOVE = 0x0232;

// WM_SIZE wParam
constexpr uintptr_t SIZE_RESTORED = 0;
constexpr uintptr_t SIZE_MINIMIZED = 1;
constexpr uintptr_t SIZE_MAXIMIZED = 2;

// WM_ACTIVATE wParam
constexpr uintptr_t WA_INACTIVE = 0;
constexpr uintptr_t WA_ACTIVE = 1;

// WM_SETCURSOR hit-test code (low word of lParam): over the client area.
constexpr uint16_t HTCLIENT = 1;

// WM_SYSCOMMAND wParam
constexpr uintptr_t SC_KEYMENU = 0xF100;
constexpr uintptr_t SC_SCREENSAVE = 0xF140;
constexpr uintptr_t SC_MONITORPOWER = 0xF170;

// WM_INPUT wParam (its low byte)
constexpr uintptr_t RIM_INPUT = 0;     // the window has the keyboard focus
constexpr uintptr_t RIM_INPUTSINK = 1; // it has not

constexpr intptr_t makeLParam(int low, int high) {
    return static_cast<intptr_t>(static_cast<uint32_t>((static_cast<uint32_t>(low) & 0xFFFFu) |
                                                       ((static_cast<uint32_t>(high) & 0xFFFFu) << 16)));
}
constexpr uint16_t loWord(uintptr_t value) {
    return static_cast<uint16_t>(value & 0xFFFFu);
}
constexpr uint16_t hiWord(uintptr_t value) {
    return static_cast<uint16_t>((value >> 16) & 0xFFFFu);
}
// Signed coordinates packed by makeLParam (WM_MOVE positions may be negative).
constexpr int lParamX(intptr_t lParam) {
    return static_cast<int16_t>(loWord(static_cast<uintptr_t>(lParam)));
}
constexpr int lParamY(intptr_t lParam) {
    return static_cast<int16_t>(hiWord(static_cast<uintptr_t>(lParam)));
}

// One message. window is null for messages to the thread (WM_QUIT).
struct WindowMessage {
    GameWindow* window = nullptr;
    uint32_t message = WM_NULL;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    RawInput input; // WM_INPUT only
    // Where the pointer was in the window's client area when the message was queued: a press
    // handled a frame later still lands where the button went down.
    Point pt{};
};

// The window procedure: handles one message for a window and returns its result. Messages it
// does not handle go to defWindowProc (MessagePump.h).
using WindowProc =
    std::function<intptr_t(GameWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam)>;
