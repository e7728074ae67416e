#pragma once

#include <SDL_keycode.h>
#include <SDL_scancode.h>

#include <cstdint>
#include <string>

// Key code tables: the window system's scancodes (physical key positions) to the game's
// virtual-key codes and to PC set-1 scan codes, which the GUI toolkit uses as its key codes
// (a set-1 make code, plus 0x80 for a key sent with the E0 prefix: Up is 0x48 + 0x80 = 0xC8).
//
// Virtual keys are those of a US keyboard at the key's position, except that letters follow the
// keyboard layout where a layout is given (virtualKeyFromKey): the key that types 'a' is 'A'.
// Keys without a code give VK_NONE (255) and scan code 0.
//
// Pause is reported as the E0 key 0x45 (scan code 0xC5, the GUI's Pause): its real sequence
// (E1 1D 45) would otherwise read as a left Ctrl.

struct KeyCodeInfo {
    uint8_t virtualKey = 0xFF; // told apart left from right: VK_LSHIFT, VK_RCONTROL, ...
    uint8_t makeCode = 0;      // set-1 make code without the E0 prefix
    bool extended = false;     // sent with the E0 prefix
};

// The table entry of a scancode (virtual key 255 and make code 0 for keys without one).
KeyCodeInfo keyCodeInfo(SDL_Scancode scancode);

// The virtual key of a scancode as the keyboard reports it in raw input: left and right Shift,
// Ctrl and Alt give the shared VK_SHIFT, VK_CONTROL and VK_MENU; keypad digits and the keypad
// point give VK_NUMPAD0..9 and VK_DECIMAL with Num Lock on and the navigation keys (VK_INSERT,
// VK_END, VK_DOWN, ..., VK_CLEAR for 5, VK_DELETE for the point) with it off. US positions.
int virtualKeyFromScancode(SDL_Scancode scancode, bool numLock = true);

// As virtualKeyFromScancode, but a key whose layout symbol is a letter a-z gives that letter's
// virtual key (the layout's letters, as the game's key bindings expect).
int virtualKeyFromKey(SDL_Scancode scancode, SDL_Keycode key, bool numLock = true);

// The virtual key that tells left from right: VK_LSHIFT / VK_RSHIFT, VK_LCONTROL / VK_RCONTROL,
// VK_LMENU / VK_RMENU; other keys as virtualKeyFromScancode with Num Lock on.
int sidedVirtualKeyFromScancode(SDL_Scancode scancode);

// VK_SHIFT, VK_CONTROL and VK_MENU for the sided codes; any other code unchanged.
int sharedVirtualKey(int virtualKey);

// The scan code the GUI takes: the set-1 make code, plus 0x80 when the key is an E0 key.
int scanCodeFromScancode(SDL_Scancode scancode);

// The scancode of a GUI scan code (make code, plus 0x80 for E0 keys); SDL_SCANCODE_UNKNOWN when
// none has it.
SDL_Scancode scancodeFromScanCode(int scanCode);

// Virtual key of a scan code (make code, plus 0x80 for an E0 key) that does not tell left from
// right and does not depend on Num Lock: both Shifts give VK_SHIFT (16), both Ctrls VK_CONTROL
// (17), both Alts VK_MENU (18), keypad 8 gives VK_UP, keypad 5 VK_CLEAR. US positions; 0 for a
// scan code without a key. (Keyboard.h has the form that follows the keyboard layout.)
int virtualKeyFromScanCode(int scanCode);

// The English name of a key for the controls page ("A", "7", "F1", "Shift", "Right Ctrl",
// "Space", "Enter", "Up", "Page Down", "Num 7", "Num *", "Prnt Scrn", ";"); empty for a code
// without a name. Punctuation keys are named by the character they type on a US keyboard.
std::string keyNameText(int virtualKey);

// The character a key types without modifiers on a US keyboard, as the window system maps a
// virtual key to a character: upper-case letters, digits (the keypad's too), the keypad's
// operators, punctuation, Space, Enter ('\r'), Tab, Backspace (8) and Esc (27); 0 for a key that
// types none (F5, Insert, Home, Shift, arrows).
uint32_t keyCharacter(int virtualKey);
