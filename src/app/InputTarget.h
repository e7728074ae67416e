#pragma once

#include "app/settings/InputActions.h"

#include <cstdint>

// Input events as the game receives them from the input manager, after the GUI has declined
// them. Key codes are virtual-key codes (below 256); the modifier mask uses the InputModifier
// bits (1 Shift, 2 Ctrl, 4 Alt).

// State of a key or button event.
struct InputEventState {
    enum : int32_t { Pressed = 0, Released = 1 };
};

struct KeyEvent {
    int32_t state = InputEventState::Pressed;
    int32_t keyCode = 0;
    int32_t modifiers = InputModifier::None;
};

// Buttons: 0 left, 1 right, 2 middle, 3 first extra, 4 second extra.
struct MouseButtonEvent {
    int32_t state = InputEventState::Pressed;
    int32_t button = 0;
    int32_t modifiers = InputModifier::None;
};

// The raw wheel delta as the device reports it: positive is away from the user, one notch
// is usually 120.
struct MouseWheelEvent {
    int32_t delta = 0;
    int32_t modifiers = InputModifier::None;
};

// Cursor motion since the previous event.
struct MouseMoveEvent {
    int32_t x = 0;
    int32_t y = 0;
    int32_t modifiers = InputModifier::None;
};

static_assert(sizeof(KeyEvent) == 12 && sizeof(MouseButtonEvent) == 12);
static_assert(sizeof(MouseWheelEvent) == 8 && sizeof(MouseMoveEvent) == 12);

// Receiver of the game's input: the application object, every game state and the local
// player. Each operation returns true when it handled the event; the defaults handle nothing.
class InputTarget {
public:
    virtual ~InputTarget() = default;

    virtual bool keyPressed(const KeyEvent& event);
    virtual bool keyReleased(const KeyEvent& event);
    virtual bool mousePressed(const MouseButtonEvent& event);
    virtual bool mouseReleased(const MouseButtonEvent& event);
    virtual bool mouseWheel(const MouseWheelEvent& event);
    virtual bool mouseMoved(const MouseMoveEvent& event);
};
