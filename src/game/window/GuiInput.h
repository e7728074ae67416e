#pragma once

#include <cstdint>

// The GUI side of input injection: each call offers one event to the GUI and returns whether
// the GUI consumed it. Key codes are GUI key codes (the set-1 make code, plus 0x80 for an E0
// key); positions are in the window's client area; buttons 0 left, 1 right, 2 middle, 3 and 4
// the extra buttons; z is the running wheel total. MyGuiInput is the real one; tests use fakes.
class GuiInput {
public:
    virtual ~GuiInput() = default;

    virtual bool injectKeyPress(int32_t scanCode, uint32_t character) = 0;
    virtual bool injectKeyRelease(int32_t scanCode) = 0;
    virtual bool injectMousePress(int32_t x, int32_t y, int32_t button) = 0;
    virtual bool injectMouseRelease(int32_t x, int32_t y, int32_t button) = 0;
    virtual bool injectMouseMove(int32_t x, int32_t y, int32_t z) = 0;
};
