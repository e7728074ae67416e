#include "game/window/InputManager.h"

#include "game/window/MyGuiInput.h"
#include "platform/window/Keyboard.h"

#include <utility>

namespace {

constexpr int32_t NoVirtualKey = 255;

bool isGameKey(int32_t virtualKey) {
    return virtualKey >= 0 && virtualKey < NoVirtualKey;
}

} // namespace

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
    return isGameKey(virtualKey) ? virtualKey : NoVirtualKey;
}

void InputManager::keyDown(int32_t virtualKey, int32_t scanCode, int32_t modifiers, bool extended,
                           uint32_t character) {
    int32_t vk = gameVirtualKey(virtualKey, scanCode, extended);
    bool fresh = false;
    KeyEvent event{InputEventState::Pressed, vk, modifiers};
    if (isGameKey(vk) && !keyDownFlags[vk]) {
        keyDownFlags[vk] = true;
        keyScanCodes[vk] = scanCode;
        if (logger) {
            logger->recordKey(event);
        }
        fresh = true;
    }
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
    wheelTotal += delta;
    if (gui && gui->injectMouseMove(cursorX, cursorY, wheelTotal)) {
        return;
    }
    if (target != nullptr) {
        target->mouseWheel(event);
    }
}

void InputManager::mouseMove(int32_t dx, int32_t dy, int32_t x, int32_t y, int32_t modifiers) {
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

void InputManager::releaseAllKeys(int32_t modifiers) {
    for (int32_t vk = 0; vk < NoVirtualKey; ++vk) {
        if (!keyDownFlags[vk]) {
            continue;
        }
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
    keyDownFlags.fill(false);
    targetHolds.fill(false);
    keyScanCodes.fill(0);
}

bool InputManager::isKeyDown(int32_t virtualKey) const {
    return isGameKey(virtualKey) && keyDownFlags[virtualKey];
}
