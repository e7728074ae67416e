#pragma once

#include "character/NameTagPlacement.h"

#include <cstdint>
#include <string>

// The on-screen box of one character's name tag and the camera it is seen from. The character's
// visual works out the numbers (NameTagPlacement) and drives the box through this; the GUI side
// installs the real box, so the visual itself needs no GUI toolkit. Main thread only.
class NameTagView {
public:
    virtual ~NameTagView() = default;

    // The player camera and the window it draws into; false when there is none to see from.
    virtual bool getView(NameTagPlacement::View& view) const = 0;
    // Sets the text and its font height and sizes the box to the text; gives that size in pixels.
    virtual void setText(const std::string& caption, int32_t fontHeight, int32_t& width, int32_t& height) = 0;
    // Shows the box with its top-left corner at (left, top) and the text at the alpha.
    virtual void show(int32_t left, int32_t top, float alpha) = 0;
    virtual void hide() = 0;
};
