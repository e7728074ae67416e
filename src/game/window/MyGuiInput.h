#pragma once

#include "game/window/GuiInput.h"

// Injects into the GUI toolkit's input manager. Until the toolkit is up (and after it is shut
// down) every call returns false: the event goes on to the game.
class MyGuiInput : public GuiInput {
public:
    bool injectKeyPress(int32_t scanCode, uint32_t character) override;
    bool injectKeyRelease(int32_t scanCode) override;
    bool injectMousePress(int32_t x, int32_t y, int32_t button) override;
    bool injectMouseRelease(int32_t x, int32_t y, int32_t button) override;
    bool injectMouseMove(int32_t x, int32_t y, int32_t z) override;
};
