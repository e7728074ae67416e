#pragma once

#include "platform/window/RawInput.h"

#include <array>
#include <cstdint>

// Keyboard and mouse-button state as the game's input handling sees it.
//
// The state follows the raw-input packets that the message pump has handed out: a key is down
// from the moment peekMessage returns its press packet until it returns its release packet
// (so while a packet is being handled, the state already includes it). When the window loses
// the keyboard focus the window system releases every held key, and those releases come
// through the pump like any other, so no key stays down while the game is in the background.
// Main thread only.

// Bit 0x8000 when the key is down, 0 otherwise (the lower bit that some systems set for
// "pressed since the last call" is never set). Takes sided codes (VK_LSHIFT) and shared ones
// (VK_SHIFT: down when either Shift is down), and the mouse buttons VK_LBUTTON, VK_RBUTTON,
// VK_MBUTTON, VK_XBUTTON1, VK_XBUTTON2.
int16_t getAsyncKeyState(int virtualKey);

// A snapshot of all 256 virtual keys: bit 0x80 of an entry when the key is down, and bit 0x01
// of VK_CAPITAL, VK_NUMLOCK and VK_SCROLL when that lock is on.
void getKeyboardState(std::array<uint8_t, 256>& state);

// The modifier mask of the game's input events from the current state: 1 Shift, 2 Ctrl, 4 Alt.
int32_t currentModifiers();

// Virtual key of a scan code (make code, plus 0x80 for an E0 key) that does not tell left from
// right: both Shifts give VK_SHIFT, both Ctrls VK_CONTROL, both Alts VK_MENU; keypad keys give
// their navigation keys whatever Num Lock is (keypad 8 is VK_UP). Letters follow the current
// keyboard layout once the window system is running. 0 when no key has the scan code.
int mapVirtualKey(int scanCode);

// True while Num Lock is on.
bool numLockOn();

// Updates the state with one packet (the message pump calls this as it hands a packet out).
void noteRawInput(const RawInput& input);

// Forgets every held key and button (window-system shutdown, tests).
void resetInputState();
