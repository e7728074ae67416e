#pragma once

#include <cstdint>

// Raw-input records: one keyboard or mouse packet, delivered with a WM_INPUT message.

constexpr uint32_t RIM_TYPEMOUSE = 0;
constexpr uint32_t RIM_TYPEKEYBOARD = 1;

// RawKeyboard::flags
constexpr uint16_t RI_KEY_MAKE = 0x0;  // key pressed
constexpr uint16_t RI_KEY_BREAK = 0x1; // key released
constexpr uint16_t RI_KEY_E0 = 0x2;    // extended key: its scan code has the E0 prefix

// RawMouse::flags
constexpr uint16_t MOUSE_MOVE_RELATIVE = 0x0; // lastX / lastY are motion since the last packet
constexpr uint16_t MOUSE_MOVE_ABSOLUTE = 0x1; // never produced here: motion is always relative

// RawMouse::buttonFlags: one down and one up bit per button, then the wheels.
constexpr uint16_t RI_MOUSE_LEFT_BUTTON_DOWN = 0x0001; // button 0
constexpr uint16_t RI_MOUSE_LEFT_BUTTON_UP = 0x0002;
constexpr uint16_t RI_MOUSE_RIGHT_BUTTON_DOWN = 0x0004; // button 1
constexpr uint16_t RI_MOUSE_RIGHT_BUTTON_UP = 0x0008;
constexpr uint16_t RI_MOUSE_MIDDLE_BUTTON_DOWN = 0x0010; // button 2
constexpr uint16_t RI_MOUSE_MIDDLE_BUTTON_UP = 0x0020;
constexpr uint16_t RI_MOUSE_BUTTON_4_DOWN = 0x0040; // button 3 (first extra button)
constexpr uint16_t RI_MOUSE_BUTTON_4_UP = 0x0080;
constexpr uint16_t RI_MOUSE_BUTTON_5_DOWN = 0x0100; // button 4 (second extra button)
constexpr uint16_t RI_MOUSE_BUTTON_5_UP = 0x0200;
constexpr uint16_t RI_MOUSE_WHEEL = 0x0400;  // buttonData holds the wheel delta
constexpr uint16_t RI_MOUSE_HWHEEL = 0x0800; // buttonData holds the tilt delta

// One wheel notch.
constexpr int WHEEL_DELTA = 120;

// A keyboard packet.
//  - makeCode: the PC set-1 make code of the key, without its E0 prefix (RI_KEY_E0 in flags
//    says it had one). The GUI's key code is makeCode, plus 0x80 for an E0 key.
//  - vKey: the key's virtual-key code as the keyboard reports it: the left and right Shift,
//    Ctrl and Alt give VK_SHIFT, VK_CONTROL and VK_MENU (RI_KEY_E0 tells the right Ctrl and Alt
//    from the left ones); keypad keys follow Num Lock (VK_NUMPAD7 with it on, VK_HOME with it
//    off); letters follow the keyboard layout. VK_NONE (255) for a key without a code.
//  - message: WM_KEYDOWN, WM_KEYUP, or WM_SYSKEYDOWN / WM_SYSKEYUP while Alt (without Ctrl) is
//    held and for F10.
//  - character: for a press, the Unicode code point that the press types under the current
//    keyboard layout (0 when it types none): the stand-in for translating the press with the
//    keyboard state. Enter, Backspace, Tab and Escape give 13, 8, 9 and 27, Ctrl with a letter
//    gives 1 to 26. Always 0 for a release.
//    Text that arrives without a key press of its own (input methods, composed characters
//    beyond the first) comes as extra press packets with vKey VK_NONE, makeCode 0, no flags and
//    the character; no release follows them.
struct RawKeyboard {
    uint16_t makeCode = 0;
    uint16_t flags = 0;
    uint16_t vKey = 0;
    uint32_t message = 0;
    uint32_t character = 0;
};

// A mouse packet.
//  - flags: always MOUSE_MOVE_RELATIVE.
//  - buttonFlags: RI_MOUSE_* bits; a packet carries either motion, one button transition or
//    one wheel step.
//  - buttonData: with RI_MOUSE_WHEEL (or RI_MOUSE_HWHEEL) the wheel delta in units of
//    WHEEL_DELTA per notch, positive away from the user (or to the right); 0 otherwise.
//  - lastX, lastY: the motion in pixels since the previous packet (0, 0 in button and wheel
//    packets). While the cursor is clipped the motion is the device's own, so it does not stop
//    at the clip rectangle's edge.
struct RawMouse {
    uint16_t flags = MOUSE_MOVE_RELATIVE;
    uint16_t buttonFlags = 0;
    int16_t buttonData = 0;
    int32_t lastX = 0;
    int32_t lastY = 0;
};

// One packet: type says which of the two members holds it.
struct RawInput {
    uint32_t type = RIM_TYPEMOUSE;
    RawMouse mouse;
    RawKeyboard keyboard;
};
