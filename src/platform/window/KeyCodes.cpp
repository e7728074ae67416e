/*
 * Translates between SDL scancodes, Win32-style virtual keys and one-byte keyboard scan codes, and
 * gives names and characters for virtual keys. One list of entries is the source for two lookup
 * tables, one for each direction, built on first use and constant afterwards. Lookups from a
 * scancode go through keyCodeInfo, which checks the range; those from a scan code go through
 * scancodeFromScanCode and then on to a virtual key. Left and right modifiers are separate in the
 * list and merged by sharedVirtualKey where callers want one code. The name and character
 * functions use fixed switches and not the tables.
 */
#include "platform/window/KeyCodes.h"

#include "platform/window/VirtualKeys.h"

#include <array>

namespace {

// One key in all its codes. virtualKey is the sided code for modifiers, such as VK_RCONTROL.
// extended separates keys that share a make code: Enter and keypad Enter are both 0x1C, and only
// the keypad one is extended.
struct Entry {
    SDL_Scancode scancode;
    int virtualKey;
    int makeCode;
    bool extended;
};

// Every key with a code. Where two scancodes share a make code (the US backslash and the
// non-US hash key; the two mute keys) the first one listed is the one a scan code maps back to.
constexpr Entry entries[] = {
    {SDL_SCANCODE_A, 'A', 0x1E, false},
    {SDL_SCANCODE_B, 'B', 0x30, false},
    {SDL_SCANCODE_C, 'C', 0x2E, false},
    {SDL_SCANCODE_D, 'D', 0x20, false},
    {SDL_SCANCODE_E, 'E', 0x12, false},
    {SDL_SCANCODE_F, 'F', 0x21, false},
    {SDL_SCANCODE_G, 'G', 0x22, false},
    {SDL_SCANCODE_H, 'H', 0x23, false},
    {SDL_SCANCODE_I, 'I', 0x17, false},
    {SDL_SCANCODE_J, 'J', 0x24, false},
    {SDL_SCANCODE_K, 'K', 0x25, false},
    {SDL_SCANCODE_L, 'L', 0x26, false},
    {SDL_SCANCODE_M, 'M', 0x32, false},
    {SDL_SCANCODE_N, 'N', 0x31, false},
    {SDL_SCANCODE_O, 'O', 0x18, false},
    {SDL_SCANCODE_P, 'P', 0x19, false},
    {SDL_SCANCODE_Q, 'Q', 0x10, false},
    {SDL_SCANCODE_R, 'R', 0x13, false},
    {SDL_SCANCODE_S, 'S', 0x1F, false},
    {SDL_SCANCODE_T, 'T', 0x14, false},
    {SDL_SCANCODE_U, 'U', 0x16, false},
    {SDL_SCANCODE_V, 'V', 0x2F, false},
    {SDL_SCANCODE_W, 'W', 0x11, false},
    {SDL_SCANCODE_X, 'X', 0x2D, false},
    {SDL_SCANCODE_Y, 'Y', 0x15, false},
    {SDL_SCANCODE_Z, 'Z', 0x2C, false},

    {SDL_SCANCODE_1, '1', 0x02, false},
    {SDL_SCANCODE_2, '2', 0x03, false},
    {SDL_SCANCODE_3, '3', 0x04, false},
    {SDL_SCANCODE_4, '4', 0x05, false},
    {SDL_SCANCODE_5, '5', 0x06, false},
    {SDL_SCANCODE_6, '6', 0x07, false},
    {SDL_SCANCODE_7, '7', 0x08, false},
    {SDL_SCANCODE_8, '8', 0x09, false},
    {SDL_SCANCODE_9, '9', 0x0A, false},
    {SDL_SCANCODE_0, '0', 0x0B, false},

    {SDL_SCANCODE_RETURN, VK_RETURN, 0x1C, false},
    {SDL_SCANCODE_ESCAPE, VK_ESCAPE, 0x01, false},
    {SDL_SCANCODE_BACKSPACE, VK_BACK, 0x0E, false},
    {SDL_SCANCODE_TAB, VK_TAB, 0x0F, false},
    {SDL_SCANCODE_SPACE, VK_SPACE, 0x39, false},

    {SDL_SCANCODE_MINUS, VK_OEM_MINUS, 0x0C, false},
    {SDL_SCANCODE_EQUALS, VK_OEM_PLUS, 0x0D, false},
    {SDL_SCANCODE_LEFTBRACKET, VK_OEM_4, 0x1A, false},
    {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6, 0x1B, false},
    {SDL_SCANCODE_BACKSLASH, VK_OEM_5, 0x2B, false},
    {SDL_SCANCODE_NONUSHASH, VK_OEM_5, 0x2B, false},
    {SDL_SCANCODE_SEMICOLON, VK_OEM_1, 0x27, false},
    {SDL_SCANCODE_APOSTROPHE, VK_OEM_7, 0x28, false},
    {SDL_SCANCODE_GRAVE, VK_OEM_3, 0x29, false},
    {SDL_SCANCODE_COMMA, VK_OEM_COMMA, 0x33, false},
    {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD, 0x34, false},
    {SDL_SCANCODE_SLASH, VK_OEM_2, 0x35, false},
    {SDL_SCANCODE_NONUSBACKSLASH, VK_OEM_102, 0x56, false},
    {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL, 0x3A, false},

    {SDL_SCANCODE_F1, VK_F1, 0x3B, false},
    {SDL_SCANCODE_F2, VK_F2, 0x3C, false},
    {SDL_SCANCODE_F3, VK_F3, 0x3D, false},
    {SDL_SCANCODE_F4, VK_F4, 0x3E, false},
    {SDL_SCANCODE_F5, VK_F5, 0x3F, false},
    {SDL_SCANCODE_F6, VK_F6, 0x40, false},
    {SDL_SCANCODE_F7, VK_F7, 0x41, false},
    {SDL_SCANCODE_F8, VK_F8, 0x42, false},
    {SDL_SCANCODE_F9, VK_F9, 0x43, false},
    {SDL_SCANCODE_F10, VK_F10, 0x44, false},
    {SDL_SCANCODE_F11, VK_F11, 0x57, false},
    {SDL_SCANCODE_F12, VK_F12, 0x58, false},
    {SDL_SCANCODE_F13, VK_F13 + 0, 0x64, false},
    {SDL_SCANCODE_F14, VK_F13 + 1, 0x65, false},
    {SDL_SCANCODE_F15, VK_F13 + 2, 0x66, false},
    {SDL_SCANCODE_F16, VK_F13 + 3, 0x67, false},
    {SDL_SCANCODE_F17, VK_F13 + 4, 0x68, false},
    {SDL_SCANCODE_F18, VK_F13 + 5, 0x69, false},
    {SDL_SCANCODE_F19, VK_F13 + 6, 0x6A, false},
    {SDL_SCANCODE_F20, VK_F13 + 7, 0x6B, false},
    {SDL_SCANCODE_F21, VK_F13 + 8, 0x6C, false},
    {SDL_SCANCODE_F22, VK_F13 + 9, 0x6D, false},
    {SDL_SCANCODE_F23, VK_F13 + 10, 0x6E, false},
    {SDL_SCANCODE_F24, VK_F13 + 11, 0x76, false},

    {SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT, 0x37, true},
    {SDL_SCANCODE_SCROLLLOCK, VK_SCROLL, 0x46, false},
    {SDL_SCANCODE_PAUSE, VK_PAUSE, 0x45, true},
    {SDL_SCANCODE_INSERT, VK_INSERT, 0x52, true},
    {SDL_SCANCODE_HOME, VK_HOME, 0x47, true},
    {SDL_SCANCODE_PAGEUP, VK_PRIOR, 0x49, true},
    {SDL_SCANCODE_DELETE, VK_DELETE, 0x53, true},
    {SDL_SCANCODE_END, VK_END, 0x4F, true},
    {SDL_SCANCODE_PAGEDOWN, VK_NEXT, 0x51, true},
    {SDL_SCANCODE_RIGHT, VK_RIGHT, 0x4D, true},
    {SDL_SCANCODE_LEFT, VK_LEFT, 0x4B, true},
    {SDL_SCANCODE_DOWN, VK_DOWN, 0x50, true},
    {SDL_SCANCODE_UP, VK_UP, 0x48, true},

    {SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK, 0x45, false},
    {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE, 0x35, true},
    {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY, 0x37, false},
    {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT, 0x4A, false},
    {SDL_SCANCODE_KP_PLUS, VK_ADD, 0x4E, false},
    {SDL_SCANCODE_KP_ENTER, VK_RETURN, 0x1C, true},
    {SDL_SCANCODE_KP_1, VK_NUMPAD1, 0x4F, false},
    {SDL_SCANCODE_KP_2, VK_NUMPAD2, 0x50, false},
    {SDL_SCANCODE_KP_3, VK_NUMPAD3, 0x51, false},
    {SDL_SCANCODE_KP_4, VK_NUMPAD4, 0x4B, false},
    {SDL_SCANCODE_KP_5, VK_NUMPAD5, 0x4C, false},
    {SDL_SCANCODE_KP_6, VK_NUMPAD6, 0x4D, false},
    {SDL_SCANCODE_KP_7, VK_NUMPAD7, 0x47, false},
    {SDL_SCANCODE_KP_8, VK_NUMPAD8, 0x48, false},
    {SDL_SCANCODE_KP_9, VK_NUMPAD9, 0x49, false},
    {SDL_SCANCODE_KP_0, VK_NUMPAD0, 0x52, false},
    {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL, 0x53, false},

    {SDL_SCANCODE_LCTRL, VK_LCONTROL, 0x1D, false},
    {SDL_SCANCODE_LSHIFT, VK_LSHIFT, 0x2A, false},
    {SDL_SCANCODE_LALT, VK_LMENU, 0x38, false},
    {SDL_SCANCODE_LGUI, VK_LWIN, 0x5B, true},
    {SDL_SCANCODE_RCTRL, VK_RCONTROL, 0x1D, true},
    {SDL_SCANCODE_RSHIFT, VK_RSHIFT, 0x36, false},
    {SDL_SCANCODE_RALT, VK_RMENU, 0x38, true},
    {SDL_SCANCODE_RGUI, VK_RWIN, 0x5C, true},
    {SDL_SCANCODE_APPLICATION, VK_APPS, 0x5D, true},
    {SDL_SCANCODE_SLEEP, VK_SLEEP, 0x5F, true},

    {SDL_SCANCODE_MUTE, VK_VOLUME_MUTE, 0x20, true},
    {SDL_SCANCODE_AUDIOMUTE, VK_VOLUME_MUTE, 0x20, true},
    {SDL_SCANCODE_VOLUMEDOWN, VK_VOLUME_DOWN, 0x2E, true},
    {SDL_SCANCODE_VOLUMEUP, VK_VOLUME_UP, 0x30, true},
    {SDL_SCANCODE_AUDIONEXT, VK_MEDIA_NEXT_TRACK, 0x19, true},
    {SDL_SCANCODE_AUDIOPREV, VK_MEDIA_PREV_TRACK, 0x10, true},
    {SDL_SCANCODE_AUDIOSTOP, VK_MEDIA_STOP, 0x24, true},
    {SDL_SCANCODE_AUDIOPLAY, VK_MEDIA_PLAY_PAUSE, 0x22, true},
    {SDL_SCANCODE_MAIL, VK_LAUNCH_MAIL, 0x6C, true},
    {SDL_SCANCODE_MEDIASELECT, VK_LAUNCH_MEDIA_SELECT, 0x6D, true},
    {SDL_SCANCODE_COMPUTER, VK_LAUNCH_APP1, 0x6B, true},
    {SDL_SCANCODE_CALCULATOR, VK_LAUNCH_APP2, 0x21, true},
    {SDL_SCANCODE_AC_SEARCH, VK_BROWSER_SEARCH, 0x65, true},
    {SDL_SCANCODE_AC_HOME, VK_BROWSER_HOME, 0x32, true},
    {SDL_SCANCODE_AC_BACK, VK_BROWSER_BACK, 0x6A, true},
    {SDL_SCANCODE_AC_FORWARD, VK_BROWSER_FORWARD, 0x69, true},
    {SDL_SCANCODE_AC_STOP, VK_BROWSER_STOP, 0x68, true},
    {SDL_SCANCODE_AC_REFRESH, VK_BROWSER_REFRESH, 0x67, true},
    {SDL_SCANCODE_AC_BOOKMARKS, VK_BROWSER_FAVORITES, 0x66, true},
};

// byScancode is indexed by SDL scancode, and a make code of 0 there marks a key without an entry.
// byScanCode is indexed by the one-byte scan code, with extended keys in the upper half.
struct Tables {
    std::array<KeyCodeInfo, SDL_NUM_SCANCODES> byScancode{};
    std::array<SDL_Scancode, 256> byScanCode{};
};

// The static is filled once, on the first call, and C++ makes that initialisation thread-safe.
// Callers get a reference to the same constant tables each time.
const Tables& tables() {
    static const Tables built = [] {
        Tables t;
        // Marks each slot as free; the check in the loop and scancodeFromScanCode both depend on
        // this value.
        t.byScanCode.fill(SDL_SCANCODE_UNKNOWN);
        for (const Entry& entry : entries) {
            t.byScancode[entry.scancode] = KeyCodeInfo{static_cast<uint8_t>(entry.virtualKey),
                                                       static_cast<uint8_t>(entry.makeCode), entry.extended};
            // Extended keys are moved up by 0x80: left Ctrl stays 0x1D and right Ctrl becomes
            // 0x9D. The highest extended make code in the list is 0x6D, giving 0xED, so the index
            // fits the 256 slots. A new extended entry must keep its make code below 0x80.
            int scanCode = entry.makeCode + (entry.extended ? 0x80 : 0);
            // A slot that is taken is left alone, so the order of the list matters: 0x2B maps back
            // to SDL_SCANCODE_BACKSLASH because it stands before SDL_SCANCODE_NONUSHASH.
            if (t.byScanCode[scanCode] == SDL_SCANCODE_UNKNOWN)
                t.byScanCode[scanCode] = entry.scancode;
        }
        return t;
    }();
    return built;
}

// The key a keypad key stands for with Num Lock off; 0 for other keys.
int keypadNavigationKey(SDL_Scancode scancode) {
    switch (scancode) {
    case SDL_SCANCODE_KP_0:
        return VK_INSERT;
    case SDL_SCANCODE_KP_1:
        return VK_END;
    case SDL_SCANCODE_KP_2:
        return VK_DOWN;
    case SDL_SCANCODE_KP_3:
        return VK_NEXT;
    case SDL_SCANCODE_KP_4:
        return VK_LEFT;
    // VK_CLEAR has no entry in the list; this is the only way a key press produces it.
    case SDL_SCANCODE_KP_5:
        return VK_CLEAR;
    case SDL_SCANCODE_KP_6:
        return VK_RIGHT;
    case SDL_SCANCODE_KP_7:
        return VK_HOME;
    case SDL_SCANCODE_KP_8:
        return VK_UP;
    case SDL_SCANCODE_KP_9:
        return VK_PRIOR;
    case SDL_SCANCODE_KP_PERIOD:
        return VK_DELETE;
    default:
        // 0 is no virtual key, so virtualKeyFromScancode can test the result directly.
        return 0;
    }
}

} // namespace

// The single range check for lookups by scancode. A value outside the table and a key without an
// entry both give an empty KeyCodeInfo, so callers need no check of their own.
KeyCodeInfo keyCodeInfo(SDL_Scancode scancode) {
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES)
        return KeyCodeInfo{};
    const KeyCodeInfo& info = tables().byScancode[scancode];
    // No entry in the list has make code 0, so 0 here means the slot was never filled.
    if (info.makeCode == 0)
        return KeyCodeInfo{};
    return info;
}

// Folds left and right modifiers into the one code that stands for either. Other codes pass
// through unchanged, including the result for an unknown key.
int sharedVirtualKey(int virtualKey) {
    switch (virtualKey) {
    case VK_LSHIFT:
    case VK_RSHIFT:
        return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL:
        return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU:
        return VK_MENU;
    default:
        return virtualKey;
    }
}

// Keeps the sides apart, so right Shift gives VK_RSHIFT here and VK_SHIFT from
// virtualKeyFromScancode. Num Lock plays no part: keypad 7 is VK_NUMPAD7.
int sidedVirtualKeyFromScancode(SDL_Scancode scancode) {
    return keyCodeInfo(scancode).virtualKey;
}

// The keypad is tried first, because its table entries hold the Num Lock codes. Keypad 7 gives
// VK_HOME with Num Lock off and VK_NUMPAD7 with it on. Keypad operators and Enter have no
// navigation key and go to the table either way.
int virtualKeyFromScancode(SDL_Scancode scancode, bool numLock) {
    if (!numLock)
        if (int navigation = keypadNavigationKey(scancode))
            return navigation;
    return sharedVirtualKey(keyCodeInfo(scancode).virtualKey);
}

// Letters follow the keyboard layout, and other keys follow their position. On a French layout the
// key at the US Q position reports SDLK_a, so the result is 'A' although its scancode is
// SDL_SCANCODE_Q. SDLK_a to SDLK_z are consecutive, so SDLK_c gives 'A' + 2, which is 'C'.
int virtualKeyFromKey(SDL_Scancode scancode, SDL_Keycode key, bool numLock) {
    if (key >= SDLK_a && key <= SDLK_z)
        return 'A' + (key - SDLK_a);
    return virtualKeyFromScancode(scancode, numLock);
}

// The same sum that fills byScanCode, and the two must stay alike for codes to map back. The up
// arrow gives 0x48 + 0x80 = 0xC8 and keypad 8 gives 0x48. A key without an entry gives 0.
int scanCodeFromScancode(SDL_Scancode scancode) {
    KeyCodeInfo info = keyCodeInfo(scancode);
    return info.makeCode + (info.extended ? 0x80 : 0);
}

// The limits keep the index inside the 256 slots, and 0 is refused because it means no key. Codes
// within the range that no key uses give SDL_SCANCODE_UNKNOWN from the table.
SDL_Scancode scancodeFromScanCode(int scanCode) {
    if (scanCode <= 0 || scanCode > 0xFF)
        return SDL_SCANCODE_UNKNOWN;
    return tables().byScanCode[scanCode];
}

int virtualKeyFromScanCode(int scanCode) {
    SDL_Scancode scancode = scancodeFromScanCode(scanCode);
    if (scancode == SDL_SCANCODE_UNKNOWN)
        return 0;
    // A scan code says nothing about Num Lock, so it is taken as off: 0x47, keypad 7, gives
    // VK_HOME, just as 0xC7, the Home key, does. Sides are merged too, so 0x36 gives VK_SHIFT.
    return virtualKeyFromScancode(scancode, false);
}

// Letters and digits have virtual keys equal to their ASCII codes, so the code is its own name.
// Names are not unique: both Enter keys share VK_RETURN, and several codes below share a text, so
// a name cannot be turned back into one key.
std::string keyNameText(int virtualKey) {
    if ((virtualKey >= 'A' && virtualKey <= 'Z') || (virtualKey >= '0' && virtualKey <= '9'))
        return std::string(1, static_cast<char>(virtualKey));
    // Function key codes are consecutive, so VK_F1 + 11 gives F12.
    if (virtualKey >= VK_F1 && virtualKey <= VK_F24)
        return "F" + std::to_string(virtualKey - VK_F1 + 1);
    if (virtualKey >= VK_NUMPAD0 && virtualKey <= VK_NUMPAD9)
        return "Num " + std::to_string(virtualKey - VK_NUMPAD0);
    switch (virtualKey) {
    case VK_BACK:
        return "Backspace";
    case VK_TAB:
        return "Tab";
    // What keypad 5 sends with Num Lock off; it gets the same text as VK_NUMPAD5.
    case VK_CLEAR:
        return "Num 5";
    case VK_RETURN:
        return "Enter";
    // The merged code and the left key share the plain name, and only the right key is marked.
    // Ctrl and Alt work the same way.
    case VK_SHIFT:
    case VK_LSHIFT:
        return "Shift";
    case VK_RSHIFT:
        return "Right Shift";
    case VK_CONTROL:
    case VK_LCONTROL:
        return "Ctrl";
    case VK_RCONTROL:
        return "Right Ctrl";
    case VK_MENU:
    case VK_LMENU:
        return "Alt";
    case VK_RMENU:
        return "Right Alt";
    case VK_PAUSE:
        return "Pause";
    case VK_CAPITAL:
        return "Caps Lock";
    case VK_ESCAPE:
        return "Esc";
    case VK_SPACE:
        return "Space";
    case VK_PRIOR:
        return "Page Up";
    case VK_NEXT:
        return "Page Down";
    case VK_END:
        return "End";
    case VK_HOME:
        return "Home";
    case VK_LEFT:
        return "Left";
    case VK_UP:
        return "Up";
    case VK_RIGHT:
        return "Right";
    case VK_DOWN:
        return "Down";
    case VK_SNAPSHOT:
        return "Prnt Scrn";
    case VK_INSERT:
        return "Insert";
    case VK_DELETE:
        return "Delete";
    case VK_LWIN:
        return "Left Super";
    case VK_RWIN:
        return "Right Super";
    case VK_APPS:
        return "Menu";
    case VK_SLEEP:
        return "Sleep";
    case VK_MULTIPLY:
        return "Num *";
    case VK_ADD:
        return "Num +";
    case VK_SUBTRACT:
        return "Num -";
    case VK_DECIMAL:
        return "Num Del";
    case VK_DIVIDE:
        return "Num /";
    case VK_NUMLOCK:
        return "Num Lock";
    case VK_SCROLL:
        return "Scroll Lock";
    // Punctuation is named by the unshifted character of a US keyboard, whatever layout is active.
    // That is why VK_OEM_PLUS is shown as an equals sign.
    case VK_OEM_1:
        return ";";
    case VK_OEM_PLUS:
        return "=";
    case VK_OEM_COMMA:
        return ",";
    case VK_OEM_MINUS:
        return "-";
    case VK_OEM_PERIOD:
        return ".";
    case VK_OEM_2:
        return "/";
    case VK_OEM_3:
        return "`";
    case VK_OEM_4:
        return "[";
    case VK_OEM_5:
        return "\\";
    case VK_OEM_6:
        return "]";
    case VK_OEM_7:
        return "'";
    case VK_OEM_102:
        return "\\";
    // Empty for a code without a name. That includes the volume, media and browser keys, which do
    // have entries in the list, so callers must expect an empty text for a real key.
    default:
        return std::string();
    }
}

// Gives the character without regard to Shift or Caps Lock: letters come out as capitals and
// punctuation as on an unshifted US keyboard.
uint32_t keyCharacter(int virtualKey) {
    if ((virtualKey >= 'A' && virtualKey <= 'Z') || (virtualKey >= '0' && virtualKey <= '9'))
        return static_cast<uint32_t>(virtualKey);
    // The digit codes are consecutive, so VK_NUMPAD7 gives '0' + 7, which is '7'.
    if (virtualKey >= VK_NUMPAD0 && virtualKey <= VK_NUMPAD9)
        return static_cast<uint32_t>('0' + virtualKey - VK_NUMPAD0);
    switch (virtualKey) {
    // Backspace, Tab, Enter and Esc give their ASCII control codes 8, 9, 13 and 27, so a result
    // other than 0 is not always printable.
    case VK_BACK:
        return 8;
    case VK_TAB:
        return '\t';
    case VK_RETURN:
        return '\r';
    case VK_ESCAPE:
        return 27;
    case VK_SPACE:
        return ' ';
    case VK_MULTIPLY:
        return '*';
    case VK_ADD:
        return '+';
    case VK_SUBTRACT:
        return '-';
    // Always a point here, although keyNameText calls this key Num Del. With Num Lock off the key
    // arrives as VK_DELETE, which has no character.
    case VK_DECIMAL:
        return '.';
    case VK_DIVIDE:
        return '/';
    case VK_OEM_1:
        return ';';
    case VK_OEM_PLUS:
        return '=';
    case VK_OEM_COMMA:
        return ',';
    case VK_OEM_MINUS:
        return '-';
    case VK_OEM_PERIOD:
        return '.';
    case VK_OEM_2:
        return '/';
    case VK_OEM_3:
        return '`';
    case VK_OEM_4:
        return '[';
    case VK_OEM_5:
    case VK_OEM_102:
        return '\\';
    case VK_OEM_6:
        return ']';
    case VK_OEM_7:
        return '\'';
    // 0 means no character, as for arrows, function keys and modifiers.
    default:
        return 0;
    }
}
