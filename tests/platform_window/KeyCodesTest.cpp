/*
 * Pins down the translation of SDL keys into Windows-style virtual keys, scan codes, names and
 * characters. A key enters as an SDL scancode, which is a place on the keyboard, and comes out as
 * a plain or sided virtual key and as a scan code that uses the same numbers as MyGUI's key codes.
 * Other tests go the opposite way, from scan code to key, or bring in the keyboard layout and the
 * Num Lock state. The functions are called without a window or a fixture, so the tests do not
 * depend on each other or on their order.
 */
#include "platform/window/KeyCodes.h"
#include "platform/window/VirtualKeys.h"

#include <MYGUI/MyGUI_KeyCode.h>
#include <SDL_keyboard.h>
#include <gtest/gtest.h>

namespace {

// One key and what the lookups must give for it. The extended flag tells apart keys that share a
// make code, such as Return and keypad Enter, which also share the virtual key VK_RETURN.
struct KeyCase {
    SDL_Scancode scancode;
    int virtualKey;      // as raw input reports it, Num Lock on
    int sidedVirtualKey; // left and right told apart
    int guiKey;          // the GUI toolkit's key code
    bool extended;
};

// Holds the pairs that are easy to mix up. Shift, Ctrl and Alt have one plain virtual key for both
// sides but separate sided ones, and right Ctrl and right Alt are extended while right Shift is
// not. A new row must fill in all five values, since every check in the loop below runs on it.
const KeyCase keyCases[] = {
    {SDL_SCANCODE_A, 'A', 'A', MyGUI::KeyCode::A, false},
    {SDL_SCANCODE_Q, 'Q', 'Q', MyGUI::KeyCode::Q, false},
    {SDL_SCANCODE_Z, 'Z', 'Z', MyGUI::KeyCode::Z, false},
    {SDL_SCANCODE_M, 'M', 'M', MyGUI::KeyCode::M, false},
    {SDL_SCANCODE_1, '1', '1', MyGUI::KeyCode::One, false},
    {SDL_SCANCODE_0, '0', '0', MyGUI::KeyCode::Zero, false},
    {SDL_SCANCODE_F1, VK_F1, VK_F1, MyGUI::KeyCode::F1, false},
    {SDL_SCANCODE_F4, VK_F4, VK_F4, MyGUI::KeyCode::F4, false},
    {SDL_SCANCODE_F10, VK_F10, VK_F10, MyGUI::KeyCode::F10, false},
    {SDL_SCANCODE_F11, VK_F11, VK_F11, MyGUI::KeyCode::F11, false},
    {SDL_SCANCODE_F12, VK_F12, VK_F12, MyGUI::KeyCode::F12, false},
    {SDL_SCANCODE_F13, VK_F13, VK_F13, MyGUI::KeyCode::F13, false},
    {SDL_SCANCODE_UP, VK_UP, VK_UP, MyGUI::KeyCode::ArrowUp, true},
    {SDL_SCANCODE_DOWN, VK_DOWN, VK_DOWN, MyGUI::KeyCode::ArrowDown, true},
    {SDL_SCANCODE_LEFT, VK_LEFT, VK_LEFT, MyGUI::KeyCode::ArrowLeft, true},
    {SDL_SCANCODE_RIGHT, VK_RIGHT, VK_RIGHT, MyGUI::KeyCode::ArrowRight, true},
    {SDL_SCANCODE_HOME, VK_HOME, VK_HOME, MyGUI::KeyCode::Home, true},
    {SDL_SCANCODE_END, VK_END, VK_END, MyGUI::KeyCode::End, true},
    {SDL_SCANCODE_PAGEUP, VK_PRIOR, VK_PRIOR, MyGUI::KeyCode::PageUp, true},
    {SDL_SCANCODE_PAGEDOWN, VK_NEXT, VK_NEXT, MyGUI::KeyCode::PageDown, true},
    {SDL_SCANCODE_INSERT, VK_INSERT, VK_INSERT, MyGUI::KeyCode::Insert, true},
    {SDL_SCANCODE_DELETE, VK_DELETE, VK_DELETE, MyGUI::KeyCode::Delete, true},
    {SDL_SCANCODE_LSHIFT, VK_SHIFT, VK_LSHIFT, MyGUI::KeyCode::LeftShift, false},
    {SDL_SCANCODE_RSHIFT, VK_SHIFT, VK_RSHIFT, MyGUI::KeyCode::RightShift, false},
    {SDL_SCANCODE_LCTRL, VK_CONTROL, VK_LCONTROL, MyGUI::KeyCode::LeftControl, false},
    {SDL_SCANCODE_RCTRL, VK_CONTROL, VK_RCONTROL, MyGUI::KeyCode::RightControl, true},
    {SDL_SCANCODE_LALT, VK_MENU, VK_LMENU, MyGUI::KeyCode::LeftAlt, false},
    {SDL_SCANCODE_RALT, VK_MENU, VK_RMENU, MyGUI::KeyCode::RightAlt, true},
    {SDL_SCANCODE_LGUI, VK_LWIN, VK_LWIN, MyGUI::KeyCode::LeftWindows, true},
    {SDL_SCANCODE_APPLICATION, VK_APPS, VK_APPS, MyGUI::KeyCode::AppMenu, true},
    {SDL_SCANCODE_RETURN, VK_RETURN, VK_RETURN, MyGUI::KeyCode::Return, false},
    {SDL_SCANCODE_KP_ENTER, VK_RETURN, VK_RETURN, MyGUI::KeyCode::NumpadEnter, true},
    {SDL_SCANCODE_ESCAPE, VK_ESCAPE, VK_ESCAPE, MyGUI::KeyCode::Escape, false},
    {SDL_SCANCODE_SPACE, VK_SPACE, VK_SPACE, MyGUI::KeyCode::Space, false},
    {SDL_SCANCODE_TAB, VK_TAB, VK_TAB, MyGUI::KeyCode::Tab, false},
    {SDL_SCANCODE_BACKSPACE, VK_BACK, VK_BACK, MyGUI::KeyCode::Backspace, false},
    {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL, VK_CAPITAL, MyGUI::KeyCode::Capital, false},
    {SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT, VK_SNAPSHOT, MyGUI::KeyCode::SysRq, true},
    {SDL_SCANCODE_PAUSE, VK_PAUSE, VK_PAUSE, MyGUI::KeyCode::Pause, true},
    {SDL_SCANCODE_SCROLLLOCK, VK_SCROLL, VK_SCROLL, MyGUI::KeyCode::ScrollLock, false},
    {SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK, VK_NUMLOCK, MyGUI::KeyCode::NumLock, false},
    {SDL_SCANCODE_KP_0, VK_NUMPAD0, VK_NUMPAD0, MyGUI::KeyCode::Numpad0, false},
    {SDL_SCANCODE_KP_7, VK_NUMPAD7, VK_NUMPAD7, MyGUI::KeyCode::Numpad7, false},
    {SDL_SCANCODE_KP_8, VK_NUMPAD8, VK_NUMPAD8, MyGUI::KeyCode::Numpad8, false},
    {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL, VK_DECIMAL, MyGUI::KeyCode::Decimal, false},
    {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE, VK_DIVIDE, MyGUI::KeyCode::Divide, true},
    {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY, VK_MULTIPLY, MyGUI::KeyCode::Multiply, false},
    {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT, VK_SUBTRACT, MyGUI::KeyCode::Subtract, false},
    {SDL_SCANCODE_KP_PLUS, VK_ADD, VK_ADD, MyGUI::KeyCode::Add, false},
    {SDL_SCANCODE_SEMICOLON, VK_OEM_1, VK_OEM_1, MyGUI::KeyCode::Semicolon, false},
    {SDL_SCANCODE_EQUALS, VK_OEM_PLUS, VK_OEM_PLUS, MyGUI::KeyCode::Equals, false},
    {SDL_SCANCODE_COMMA, VK_OEM_COMMA, VK_OEM_COMMA, MyGUI::KeyCode::Comma, false},
    {SDL_SCANCODE_MINUS, VK_OEM_MINUS, VK_OEM_MINUS, MyGUI::KeyCode::Minus, false},
    {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD, VK_OEM_PERIOD, MyGUI::KeyCode::Period, false},
    {SDL_SCANCODE_SLASH, VK_OEM_2, VK_OEM_2, MyGUI::KeyCode::Slash, false},
    {SDL_SCANCODE_GRAVE, VK_OEM_3, VK_OEM_3, MyGUI::KeyCode::Grave, false},
    {SDL_SCANCODE_LEFTBRACKET, VK_OEM_4, VK_OEM_4, MyGUI::KeyCode::LeftBracket, false},
    {SDL_SCANCODE_BACKSLASH, VK_OEM_5, VK_OEM_5, MyGUI::KeyCode::Backslash, false},
    {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6, VK_OEM_6, MyGUI::KeyCode::RightBracket, false},
    {SDL_SCANCODE_APOSTROPHE, VK_OEM_7, VK_OEM_7, MyGUI::KeyCode::Apostrophe, false},
    {SDL_SCANCODE_NONUSBACKSLASH, VK_OEM_102, VK_OEM_102, MyGUI::KeyCode::OEM_102, false},
    {SDL_SCANCODE_VOLUMEUP, VK_VOLUME_UP, VK_VOLUME_UP, MyGUI::KeyCode::VolumeUp, true},
    {SDL_SCANCODE_AUDIOPLAY, VK_MEDIA_PLAY_PAUSE, VK_MEDIA_PLAY_PAUSE, MyGUI::KeyCode::PlayPause, true},
    {SDL_SCANCODE_AC_BACK, VK_BROWSER_BACK, VK_BROWSER_BACK, MyGUI::KeyCode::WebBack, true},
};

} // namespace

TEST(KeyCodes, VirtualKeysAndGuiScanCodesOfKeys) {
    for (const KeyCase& key : keyCases) {
        // Names the key in a failure message, since all rows go through the same checks.
        SCOPED_TRACE(SDL_GetScancodeName(key.scancode));
        // Called without a Num Lock argument, the lookup answers as if Num Lock were on: keypad 8
        // gives VK_NUMPAD8, not VK_UP.
        EXPECT_EQ(virtualKeyFromScancode(key.scancode), key.virtualKey);
        EXPECT_EQ(sidedVirtualKeyFromScancode(key.scancode), key.sidedVirtualKey);
        EXPECT_EQ(scanCodeFromScancode(key.scancode), key.guiKey);
        EXPECT_EQ(keyCodeInfo(key.scancode).extended, key.extended);
        // The GUI code is the make code with 0x80 added for extended keys, so masking that bit off
        // must give the make code. Right Ctrl is 0x9D, and 0x9D & 0x7F = 0x1D, the make code of
        // left Ctrl; only the extended flag then tells the two apart.
        EXPECT_EQ(keyCodeInfo(key.scancode).makeCode, key.guiKey & 0x7F);
    }
}

// The two directions report a missing key differently: a lookup of a virtual key from an SDL
// scancode gives VK_NONE, a lookup of a scan code gives 0, and the way back gives
// SDL_SCANCODE_UNKNOWN.
TEST(KeyCodes, KeysWithoutCodes) {
    EXPECT_EQ(virtualKeyFromScancode(SDL_SCANCODE_UNKNOWN), VK_NONE);
    EXPECT_EQ(scanCodeFromScancode(SDL_SCANCODE_UNKNOWN), 0);
    // A real SDL key, but one that has no virtual key.
    EXPECT_EQ(virtualKeyFromScancode(SDL_SCANCODE_KP_EQUALSAS400), VK_NONE);
    // Lies past the end of SDL's scancode range. A lookup that used it as a table index unchecked
    // would read out of bounds.
    EXPECT_EQ(virtualKeyFromScancode(static_cast<SDL_Scancode>(SDL_NUM_SCANCODES + 5)), VK_NONE);
    EXPECT_EQ(scancodeFromScanCode(0), SDL_SCANCODE_UNKNOWN);
    // Does not fit in one byte as the other scan codes do; 0x7F on the next line does fit but
    // belongs to no key.
    EXPECT_EQ(scancodeFromScanCode(0x300), SDL_SCANCODE_UNKNOWN);
    EXPECT_EQ(scancodeFromScanCode(0x7F), SDL_SCANCODE_UNKNOWN);
}

TEST(KeyCodes, KeypadFollowsNumLock) {
    // The expected virtual key of each key with Num Lock on and off. The last three rows have the
    // same value twice, which keeps the switch from reaching beyond the digits and the decimal
    // point.
    struct {
        SDL_Scancode scancode;
        int on, off;
    } cases[] = {
        {SDL_SCANCODE_KP_0, VK_NUMPAD0, VK_INSERT},
        {SDL_SCANCODE_KP_1, VK_NUMPAD1, VK_END},
        {SDL_SCANCODE_KP_2, VK_NUMPAD2, VK_DOWN},
        {SDL_SCANCODE_KP_3, VK_NUMPAD3, VK_NEXT},
        {SDL_SCANCODE_KP_4, VK_NUMPAD4, VK_LEFT},
        {SDL_SCANCODE_KP_5, VK_NUMPAD5, VK_CLEAR},
        {SDL_SCANCODE_KP_6, VK_NUMPAD6, VK_RIGHT},
        {SDL_SCANCODE_KP_7, VK_NUMPAD7, VK_HOME},
        {SDL_SCANCODE_KP_8, VK_NUMPAD8, VK_UP},
        {SDL_SCANCODE_KP_9, VK_NUMPAD9, VK_PRIOR},
        {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL, VK_DELETE},
        // Not affected by Num Lock:
        {SDL_SCANCODE_KP_PLUS, VK_ADD, VK_ADD},
        {SDL_SCANCODE_KP_ENTER, VK_RETURN, VK_RETURN},
        {SDL_SCANCODE_UP, VK_UP, VK_UP},
    };
    for (const auto& key : cases) {
        SCOPED_TRACE(SDL_GetScancodeName(key.scancode));
        // The same key is asked for twice with only Num Lock changed: keypad 7 is VK_NUMPAD7 here
        // and VK_HOME on the next line.
        EXPECT_EQ(virtualKeyFromScancode(key.scancode, true), key.on);
        EXPECT_EQ(virtualKeyFromScancode(key.scancode, false), key.off);
    }
}

// virtualKeyFromKey gets both the place of a key and the symbol the layout gives it. A Latin
// letter as the symbol decides the result; otherwise the place does.
TEST(KeyCodes, LettersFollowTheLayout) {
    // A French layout: the key in the Q position types 'a', the digit row types symbols.
    EXPECT_EQ(virtualKeyFromKey(SDL_SCANCODE_Q, SDLK_a), 'A');
    EXPECT_EQ(virtualKeyFromKey(SDL_SCANCODE_A, SDLK_q), 'Q');
    // The symbol wins even where the place is no letter at all: without it this key would be
    // VK_OEM_1.
    EXPECT_EQ(virtualKeyFromKey(SDL_SCANCODE_SEMICOLON, SDLK_m), 'M');
    // The ampersand is not a letter, so the key keeps the digit of its position.
    EXPECT_EQ(virtualKeyFromKey(SDL_SCANCODE_1, SDLK_AMPERSAND), '1');
    // A layout whose letters are not Latin keeps the key positions.
    EXPECT_EQ(virtualKeyFromKey(SDL_SCANCODE_F, 0x0430), 'F');
    // Keys that are not letters are not moved by their symbol.
    EXPECT_EQ(virtualKeyFromKey(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT), VK_SHIFT);
    // The last argument is the Num Lock state. It is off here, so keypad 8 acts as the up arrow.
    EXPECT_EQ(virtualKeyFromKey(SDL_SCANCODE_KP_8, SDLK_KP_8, false), VK_UP);
}

TEST(KeyCodes, ScanCodeToVirtualKeyDoesNotTellLeftFromRight) {
    // Bit 0x80 marks the extended keys and must not be dropped: 0x37 is keypad multiply but 0xB7
    // is Print Screen, and 0x45 is Num Lock but 0xC5 is Pause. Codes without a key give 0 in this
    // direction, not VK_NONE.
    struct {
        int scanCode;
        int virtualKey;
    } cases[] = {
        {0x2A, VK_SHIFT},  {0x36, VK_SHIFT},  {0x1D, VK_CONTROL},  {0x9D, VK_CONTROL},  {0x38, VK_MENU},
        {0xB8, VK_MENU},   {0x1E, 'A'},       {0x02, '1'},         {0x3B, VK_F1},       {0x1C, VK_RETURN},
        {0x9C, VK_RETURN}, {0xC8, VK_UP},     {0x48, VK_UP}, // keypad 8 whatever Num Lock is
        {0x4C, VK_CLEAR},  {0x52, VK_INSERT}, {0x37, VK_MULTIPLY}, {0xB7, VK_SNAPSHOT}, {0x45, VK_NUMLOCK},
        {0xC5, VK_PAUSE},  {0x00, 0},         {0x7F, 0},
    };
    for (const auto& key : cases)
        EXPECT_EQ(virtualKeyFromScanCode(key.scanCode), key.virtualKey) << "scan code " << key.scanCode;
}

// Goes from every SDL scancode to its scan code and back. It does not ask for the same SDL key at
// the end, only for one with the same scan code and the same sided virtual key, so keys may share
// a code.
TEST(KeyCodes, EveryScanCodeMapsBackToAKeyWithThatCode) {
    for (int scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode) {
        int scanCode = scanCodeFromScancode(static_cast<SDL_Scancode>(scancode));
        // A key without a scan code has nothing to map back from.
        if (scanCode == 0)
            continue;
        SDL_Scancode back = scancodeFromScanCode(scanCode);
        // Stops the test here, because the checks below mean nothing for an unknown key.
        ASSERT_NE(back, SDL_SCANCODE_UNKNOWN) << scancode;
        EXPECT_EQ(scanCodeFromScancode(back), scanCode) << scancode;
        // Compares the sided values, since the plain ones are equal for left and right Shift and
        // would hide a swap.
        EXPECT_EQ(sidedVirtualKeyFromScancode(back),
                  sidedVirtualKeyFromScancode(static_cast<SDL_Scancode>(scancode)));
    }
}

TEST(KeyCodes, KeyNames) {
    // A modifier without a side is named plainly, and the right-hand one says so. VK_F13 + 11
    // relies on the function keys having consecutive values: 13 + 11 = 24. A mouse button, 0 and
    // VK_NONE all give an empty name.
    struct {
        int virtualKey;
        const char* name;
    } cases[] = {
        {'A', "A"},
        {'7', "7"},
        {VK_F1, "F1"},
        {VK_F12, "F12"},
        {VK_F13 + 11, "F24"},
        {VK_SHIFT, "Shift"},
        {VK_RSHIFT, "Right Shift"},
        {VK_CONTROL, "Ctrl"},
        {VK_RCONTROL, "Right Ctrl"},
        {VK_MENU, "Alt"},
        {VK_SPACE, "Space"},
        {VK_RETURN, "Enter"},
        {VK_ESCAPE, "Esc"},
        {VK_UP, "Up"},
        {VK_NEXT, "Page Down"},
        {VK_NUMPAD7, "Num 7"},
        {VK_MULTIPLY, "Num *"},
        {VK_SNAPSHOT, "Prnt Scrn"},
        {VK_OEM_1, ";"},
        {VK_OEM_5, "\\"},
        {VK_LBUTTON, ""},
        {0, ""},
        {VK_NONE, ""},
    };
    for (const auto& key : cases)
        EXPECT_EQ(keyNameText(key.virtualKey), key.name) << key.virtualKey;
}

TEST(KeyCodes, KeyCharacterIsWhatTheKeyTypesAndZeroForKeysWithoutOne) {
    // No modifier state is passed in, so letters come as capitals and punctuation in its unshifted
    // form. Enter and Escape have the control characters 13 and 27. The last two rows lie outside
    // the range of virtual keys and must give 0 like any key without a character.
    const struct {
        int virtualKey;
        uint32_t character;
    } cases[] = {
        {'A', 'A'},        {'Z', 'Z'},      {'7', '7'},       {VK_NUMPAD3, '3'}, {VK_MULTIPLY, '*'},
        {VK_DECIMAL, '.'}, {VK_OEM_1, ';'}, {VK_OEM_7, '\''}, {VK_OEM_5, '\\'},  {VK_SPACE, ' '},
        {VK_RETURN, '\r'}, {VK_ESCAPE, 27}, {VK_F5, 0},       {VK_INSERT, 0},    {VK_HOME, 0},
        {VK_LSHIFT, 0},    {VK_UP, 0},      {VK_NONE, 0},     {-1, 0},           {0x1000, 0},
    };
    for (const auto& key : cases)
        EXPECT_EQ(keyCharacter(key.virtualKey), key.character) << key.virtualKey;
}
