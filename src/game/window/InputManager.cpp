/*
 * Splits raw keyboard and mouse packets into single events, offers each to the GUI and hands the
 * target what is left. An event the GUI consumes stops there, except for a fresh quit chord and
 * the release of a key the target holds. Key events share arrays indexed by virtual key, which tie
 * a release to its press. Mouse events share the cursor position and the wheel total, so a
 * packet's move has to be handled before its buttons and wheel.
 */
#include "game/window/InputManager.h"

#include "game/window/MyGuiInput.h"
#include "platform/window/Keyboard.h"
#include "platform/window/MessagePump.h"
#include "platform/window/VirtualKeys.h"
#include "platform/window/WindowMessages.h"

#include <utility>

namespace {

constexpr int32_t NoVirtualKey = 255;

// Guards the indexing of the key arrays: 0 to 254 pass, while 255 and negative codes do not.
bool isGameKey(int32_t virtualKey) {
    return virtualKey >= 0 && virtualKey < NoVirtualKey;
}

} // namespace

bool InputManager::isQuitChord(const KeyEvent& event) {
    return event.state == InputEventState::Pressed && event.keyCode == VK_F4 &&
           (event.modifiers & InputModifier::Alt) != 0;
}

InputManager::InputManager(std::shared_ptr<InputLogger> logger)
    : logger(std::move(logger)), gui(std::make_shared<MyGuiInput>()) {}

InputManager::~InputManager() = default;

void InputManager::setTarget(InputTarget* newTarget) {
    target = newTarget;
}

void InputManager::setGuiInput(std::shared_ptr<GuiInput> newGui) {
    gui = std::move(newGui);
}

void InputManager::setLogger(std::shared_ptr<InputLogger> newLogger) {
    logger = std::move(newLogger);
}

int32_t InputManager::gameVirtualKey(int32_t virtualKey, int32_t scanCode, bool extended) {
    // Returns before the scan code is looked up, so that an event without a virtual key is not
    // given one by its scan code.
    if (virtualKey == NoVirtualKey) {
        return NoVirtualKey;
    }
    if (!extended) {
        // The scan code's key without left or right: both Shifts are 16, both Ctrls 17. A scan
        // code without a key keeps the raw virtual key.
        int mapped = mapVirtualKey(scanCode);
        if (mapped != 0) {
            virtualKey = mapped;
        }
    }
    // A mapped or raw code outside 0 to 254 becomes 255 as well, so callers have a single value to
    // test for.
    return isGameKey(virtualKey) ? virtualKey : NoVirtualKey;
}

void InputManager::handleRawInput(GameWindow* window, const RawInput& input) {
    // Read once, so that the move, the buttons and the wheel of one packet all carry the same
    // modifiers.
    const int32_t modifiers = currentModifiers();
    if (input.type == RIM_TYPEKEYBOARD) {
        const RawKeyboard& key = input.keyboard;
        const bool extended = (key.flags & RI_KEY_E0) != 0;
        // The right Ctrl key has make code 0x1D and the E0 flag, so it becomes 0x9D, while the
        // left one stays 0x1D.
        const int32_t scanCode = static_cast<int32_t>(key.makeCode) + (extended ? 0x80 : 0);
        if (key.message == WM_KEYDOWN || key.message == WM_SYSKEYDOWN) {
            keyDown(key.vKey, scanCode, modifiers, extended, key.character);
        } else if (key.message == WM_KEYUP || key.message == WM_SYSKEYUP) {
            keyUp(key.vKey, scanCode, modifiers, extended);
        }
        return;
    }
    if (input.type != RIM_TYPEMOUSE) {
        return;
    }
    const RawMouse& mouse = input.mouse;
    // The pointer where it was when this packet's event happened: several events handled in one
    // frame each keep their own position.
    const Point client = window != nullptr ? getMessagePos() : Point{};
    int32_t dx = mouse.lastX;
    int32_t dy = mouse.lastY;
    // Absolute packets carry a position instead of a motion, so the motion is the difference
    // between two client positions: from (100, 100) to (130, 90) gives 30 and -10. The first such
    // packet has nothing to compare with and gives 0, which keeps the view from jumping.
    if (mouse.flags & MOUSE_MOVE_ABSOLUTE) {
        dx = 0;
        dy = 0;
        if (lastAbsoluteX >= 0 && lastAbsoluteY >= 0) {
            dx = client.x - lastAbsoluteX;
            dy = client.y - lastAbsoluteY;
        }
        lastAbsoluteX = client.x;
        lastAbsoluteY = client.y;
    }
    // Runs for packets without motion too, because mouseDown, mouseUp and mouseWheel take the
    // position from cursorX and cursorY, which this call sets.
    mouseMove(dx, dy, client.x, client.y, modifiers);

    constexpr std::array<std::pair<uint16_t, uint16_t>, 5> buttons = {{
        {RI_MOUSE_LEFT_BUTTON_DOWN, RI_MOUSE_LEFT_BUTTON_UP},
        {RI_MOUSE_RIGHT_BUTTON_DOWN, RI_MOUSE_RIGHT_BUTTON_UP},
        {RI_MOUSE_MIDDLE_BUTTON_DOWN, RI_MOUSE_MIDDLE_BUTTON_UP},
        {RI_MOUSE_BUTTON_4_DOWN, RI_MOUSE_BUTTON_4_UP},
        {RI_MOUSE_BUTTON_5_DOWN, RI_MOUSE_BUTTON_5_UP},
    }};
    // The index in the table is the button number that the GUI and the target receive, so the
    // order of the rows matters. One packet can name several buttons.
    for (size_t button = 0; button < buttons.size(); ++button) {
        if (mouse.buttonFlags & buttons[button].first) {
            mouseDown(static_cast<int32_t>(button), modifiers);
        } else if (mouse.buttonFlags & buttons[button].second) {
            mouseUp(static_cast<int32_t>(button), modifiers);
        }
    }
    if (mouse.buttonFlags & RI_MOUSE_WHEEL) {
        mouseWheel(mouse.buttonData, modifiers);
    }
}

void InputManager::keyDown(int32_t virtualKey, int32_t scanCode, int32_t modifiers, bool extended,
                           uint32_t character) {
    int32_t vk = gameVirtualKey(virtualKey, scanCode, extended);
    bool fresh = false;
    KeyEvent event{InputEventState::Pressed, vk, modifiers};
    // Only the first press of a held key gets in here. Auto-repeat finds the flag set, leaves
    // fresh false and so reaches neither the logger nor the target.
    if (isGameKey(vk) && !keyDownFlags[vk]) {
        keyDownFlags[vk] = true;
        // Kept so that releaseAllKeys can send the GUI the same code that it got with the press.
        keyScanCodes[vk] = scanCode;
        if (logger) {
            logger->recordKey(event);
        }
        fresh = true;
    }
    // The game's end is the game's: no widget holding the keyboard hears it first.
    if (fresh && target != nullptr && isQuitChord(event)) {
        // Set before the call, so that the matching keyUp reaches the target even if the GUI
        // consumes the release.
        targetHolds[vk] = true;
        target->keyPressed(event);
        return;
    }
    // Stands outside the fresh test because the GUI needs the repeats, for instance to type a held
    // letter again.
    if (gui && gui->injectKeyPress(scanCode, character)) {
        return;
    }
    if (target != nullptr && fresh) {
        targetHolds[vk] = true;
        target->keyPressed(event);
    }
}

void InputManager::keyUp(int32_t virtualKey, int32_t scanCode, int32_t modifiers, bool extended) {
    int32_t vk = gameVirtualKey(virtualKey, scanCode, extended);
    bool wasDown = false;
    bool targetHeld = false;
    KeyEvent event{InputEventState::Released, vk, modifiers};
    if (isGameKey(vk) && keyDownFlags[vk]) {
        keyDownFlags[vk] = false;
        // Copied before it is cleared: the test after the GUI call still needs the old value, and
        // the next press must start without it.
        targetHeld = targetHolds[vk];
        targetHolds[vk] = false;
        if (logger) {
            logger->recordKey(event);
        }
        wasDown = true;
    }
    // A key the game took when it went down is let go in the game too, also when the GUI took
    // the keyboard meanwhile (a text box opened while the key was held): else the game would
    // keep walking, crouching or holding the key's action until the key went down again.
    if (gui && gui->injectKeyRelease(scanCode) && !targetHeld) {
        return;
    }
    if (target != nullptr && wasDown) {
        target->keyReleased(event);
    }
}

void InputManager::mouseDown(int32_t button, int32_t modifiers) {
    MouseButtonEvent event{InputEventState::Pressed, button, modifiers};
    // Recorded before the GUI is asked, so the logger also shows clicks that a widget consumes.
    if (logger) {
        logger->mouseButtonEvent = event;
    }
    if (gui && gui->injectMousePress(cursorX, cursorY, button)) {
        return;
    }
    if (target != nullptr) {
        target->mousePressed(event);
    }
}

void InputManager::mouseUp(int32_t button, int32_t modifiers) {
    MouseButtonEvent event{InputEventState::Released, button, modifiers};
    if (logger) {
        logger->mouseButtonEvent = event;
    }
    if (gui && gui->injectMouseRelease(cursorX, cursorY, button)) {
        return;
    }
    if (target != nullptr) {
        target->mouseReleased(event);
    }
}

void InputManager::mouseWheel(int32_t delta, int32_t modifiers) {
    MouseWheelEvent event{delta, modifiers};
    if (logger) {
        logger->mouseWheelEvent = event;
    }
    // The GUI takes a running total and the target takes the single delta: after 120, 120 and -120
    // the GUI has z = 120, while the target's last event says -120.
    wheelTotal += delta;
    if (gui && gui->injectMouseMove(cursorX, cursorY, wheelTotal)) {
        return;
    }
    if (target != nullptr) {
        target->mouseWheel(event);
    }
}

void InputManager::mouseMove(int32_t dx, int32_t dy, int32_t x, int32_t y, int32_t modifiers) {
    // Stored before the GUI can consume the move, since later clicks and wheel turns are injected
    // at this position.
    cursorX = x;
    cursorY = y;
    if (gui && gui->injectMouseMove(x, y, wheelTotal)) {
        return;
    }
    if (target != nullptr) {
        MouseMoveEvent event{dx, dy, modifiers};
        target->mouseMoved(event);
    }
}

void InputManager::pointAgain() {
    pointAt(cursorX, cursorY);
}

void InputManager::pointAt(int32_t x, int32_t y) {
    cursorX = x;
    cursorY = y;
    if (gui) {
        // The result is ignored, as there is no motion here that could go on to the target.
        gui->injectMouseMove(cursorX, cursorY, wheelTotal);
    }
}

void InputManager::releaseAllKeys(int32_t modifiers) {
    for (int32_t vk = 0; vk < NoVirtualKey; ++vk) {
        if (!keyDownFlags[vk]) {
            continue;
        }
        // Both flags are cleared before anyone is told, so a handler that asks isKeyDown already
        // finds the key up, and a late keyUp finds nothing left to release for the target.
        keyDownFlags[vk] = false;
        targetHolds[vk] = false;
        if (gui) {
            gui->injectKeyRelease(keyScanCodes[vk]);
        }
        if (target != nullptr) {
            KeyEvent event{InputEventState::Released, vk, modifiers};
            target->keyReleased(event);
        }
    }
}

void InputManager::clearKeyState() {
    // With the flags gone, a key still physically held counts as a fresh press at its next repeat,
    // and its release no longer reaches the target.
    keyDownFlags.fill(false);
    targetHolds.fill(false);
    keyScanCodes.fill(0);
}

bool InputManager::isKeyDown(int32_t virtualKey) const {
    return isGameKey(virtualKey) && keyDownFlags[virtualKey];
}
