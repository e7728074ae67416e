/*
 * Remembers which keys and mouse buttons are held, as the message pump's packets report them, and
 * answers queries by virtual key. noteRawInput and resetInputState are the writers. Keys are
 * stored by scancode and turned into virtual keys when a query comes, so a held keypad key follows
 * a Num Lock change at once. The lock states themselves are not stored here; they are read from
 * SDL at the time of the query.
 */
#include "platform/window/Keyboard.h"

#include "platform/window/KeyCodes.h"
#include "platform/window/VirtualKeys.h"

#include <SDL.h>

namespace {

struct InputState {
    std::array<bool, SDL_NUM_SCANCODES> keyDown{};
    std::array<bool, 5> buttonDown{};
};

InputState& inputState() {
    static InputState state;
    return state;
}

bool keyDownByVirtualKey(int virtualKey) {
    const InputState& state = inputState();
    switch (virtualKey) {
    case VK_LBUTTON:
        return state.buttonDown[0];
    case VK_RBUTTON:
        return state.buttonDown[1];
    case VK_MBUTTON:
        return state.buttonDown[2];
    case VK_XBUTTON1:
        return state.buttonDown[3];
    case VK_XBUTTON2:
        return state.buttonDown[4];
    default:
        break;
    }
    for (int scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode) {
        if (!state.keyDown[scancode])
            continue;
        // One held key can answer to several codes. Right Shift matches VK_RSHIFT and, through
        // sharedVirtualKey, VK_SHIFT. With Num Lock off, keypad 8 matches VK_NUMPAD8 here and
        // VK_UP in the check below.
        int sided = sidedVirtualKeyFromScancode(static_cast<SDL_Scancode>(scancode));
        if (sided == virtualKey || sharedVirtualKey(sided) == virtualKey)
            return true;
        // A keypad key counts under the code it has with the current Num Lock state.
        if (virtualKeyFromScancode(static_cast<SDL_Scancode>(scancode), numLockOn()) == virtualKey)
            return true;
    }
    return false;
}

} // namespace

int16_t getAsyncKeyState(int virtualKey) {
    return keyDownByVirtualKey(virtualKey) ? static_cast<int16_t>(0x8000) : int16_t{0};
}

void getKeyboardState(std::array<uint8_t, 256>& state) {
    state.fill(0);
    const InputState& input = inputState();
    auto press = [&state](int virtualKey) {
        if (virtualKey > 0 && virtualKey < 256)
            state[virtualKey] |= 0x80;
    };
    for (int scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode) {
        if (!input.keyDown[scancode])
            continue;
        int sided = sidedVirtualKeyFromScancode(static_cast<SDL_Scancode>(scancode));
        if (sided == VK_NONE)
            continue;
        press(sided);
        // For a key without a left and right form this repeats the same code, which does no harm
        // because press only sets a bit.
        press(sharedVirtualKey(sided));
        press(virtualKeyFromScancode(static_cast<SDL_Scancode>(scancode), numLockOn()));
    }
    const int buttons[] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, VK_XBUTTON1, VK_XBUTTON2};
    for (int i = 0; i < 5; ++i)
        if (input.buttonDown[i])
            press(buttons[i]);
    SDL_Keymod mods = SDL_GetModState();
    // Bit 0x01 is added beside the held bit, so Caps Lock held down while the lock is on reads
    // 0x81.
    if (mods & KMOD_CAPS)
        state[VK_CAPITAL] |= 0x01;
    if (mods & KMOD_NUM)
        state[VK_NUMLOCK] |= 0x01;
    if (mods & KMOD_SCROLL)
        state[VK_SCROLL] |= 0x01;
}

int32_t currentModifiers() {
    int32_t modifiers = 0;
    if (getAsyncKeyState(VK_SHIFT) & 0x8000)
        modifiers |= 1;
    if (getAsyncKeyState(VK_CONTROL) & 0x8000)
        modifiers |= 2;
    if (getAsyncKeyState(VK_MENU) & 0x8000)
        modifiers |= 4;
    return modifiers;
}

int mapVirtualKey(int scanCode) {
    SDL_Scancode scancode = scancodeFromScanCode(scanCode);
    if (scancode == SDL_SCANCODE_UNKNOWN)
        return 0;
    // Before the window system runs, the layout is unknown and the key's position counts.
    SDL_Keycode key = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetKeyFromScancode(scancode) : SDLK_UNKNOWN;
    // Passing false for Num Lock gives the navigation keys. With SDLK_UNKNOWN no layout letter
    // applies, so the US position decides.
    return virtualKeyFromKey(scancode, key, false);
}

bool numLockOn() {
    return (SDL_GetModState() & KMOD_NUM) != 0;
}

void noteRawInput(const RawInput& input) {
    InputState& state = inputState();
    if (input.type == RIM_TYPEKEYBOARD) {
        const RawKeyboard& keyboard = input.keyboard;
        // Packets with make code 0, such as the pump's text-only ones, stand for no physical key
        // and must not change the state.
        if (keyboard.makeCode == 0)
            return;
        // Rebuilds the combined scan code: right Ctrl arrives as 0x1D with the E0 flag and becomes
        // 0x9D, which keeps it apart from left Ctrl.
        int scanCode = keyboard.makeCode + ((keyboard.flags & RI_KEY_E0) ? 0x80 : 0);
        SDL_Scancode scancode = scancodeFromScanCode(scanCode);
        if (scancode != SDL_SCANCODE_UNKNOWN)
            state.keyDown[scancode] = (keyboard.flags & RI_KEY_BREAK) == 0;
        return;
    }
    static constexpr uint16_t downFlags[5] = {RI_MOUSE_LEFT_BUTTON_DOWN, RI_MOUSE_RIGHT_BUTTON_DOWN,
                                              RI_MOUSE_MIDDLE_BUTTON_DOWN, RI_MOUSE_BUTTON_4_DOWN,
                                              RI_MOUSE_BUTTON_5_DOWN};
    for (int button = 0; button < 5; ++button) {
        // A button's up flag is the bit just above its down flag. A packet with neither bit, such
        // as motion or wheel, leaves the button as it was.
        if (input.mouse.buttonFlags & downFlags[button])
            state.buttonDown[button] = true;
        else if (input.mouse.buttonFlags & (downFlags[button] << 1))
            state.buttonDown[button] = false;
    }
}

void resetInputState() {
    inputState() = InputState{};
}
