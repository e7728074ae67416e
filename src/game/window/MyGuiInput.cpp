/*
 * Hands key, button and motion events to MyGUI, casting the caller's integers straight to the
 * toolkit's enums, so the codes must already follow MyGUI's numbering. The manager is looked up on
 * each call and no pointer to it is kept.
 */
#include "game/window/MyGuiInput.h"

#include <MyGUI_InputManager.h>
#include <MyGUI_KeyCode.h>
#include <MyGUI_MouseButton.h>

namespace {

MyGUI::InputManager* guiInput() {
    return MyGUI::InputManager::getInstancePtr();
}

// No range check or translation: 0 becomes the left button and 1 the right.
MyGUI::MouseButton guiButton(int32_t button) {
    return MyGUI::MouseButton(static_cast<MyGUI::MouseButton::Enum>(button));
}

} // namespace

bool MyGuiInput::injectKeyPress(int32_t scanCode, uint32_t character) {
    MyGUI::InputManager* input = guiInput();
    return input != nullptr &&
           input->injectKeyPress(MyGUI::KeyCode(static_cast<MyGUI::KeyCode::Enum>(scanCode)), character);
}

bool MyGuiInput::injectKeyRelease(int32_t scanCode) {
    MyGUI::InputManager* input = guiInput();
    return input != nullptr &&
           input->injectKeyRelease(MyGUI::KeyCode(static_cast<MyGUI::KeyCode::Enum>(scanCode)));
}

bool MyGuiInput::injectMousePress(int32_t x, int32_t y, int32_t button) {
    MyGUI::InputManager* input = guiInput();
    return input != nullptr && input->injectMousePress(x, y, guiButton(button));
}

bool MyGuiInput::injectMouseRelease(int32_t x, int32_t y, int32_t button) {
    MyGUI::InputManager* input = guiInput();
    return input != nullptr && input->injectMouseRelease(x, y, guiButton(button));
}

// MyGUI takes absolute values, z being the wheel, so wheel turns must be added up by the caller.
bool MyGuiInput::injectMouseMove(int32_t x, int32_t y, int32_t z) {
    MyGUI::InputManager* input = guiInput();
    return input != nullptr && input->injectMouseMove(x, y, z);
}
