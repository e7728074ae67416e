/*
 * Trims at most one side of the view to reach 16:9, then centres the result.
 */
#include "gui/GuiArea.h"

GuiArea fitGuiArea(int w, int h) {
    GuiArea area;
    // A zero height must not reach the division below.
    if (h <= 0 || w <= 0) {
        return area;
    }
    area.width = w;
    area.height = h;
    const double ratio = static_cast<double>(w) / static_cast<double>(h);
    if (ratio > 1.7777777777777777) {
        area.width = static_cast<int>(static_cast<double>(h) * 16.0 / 9.0 + 0.5);
    } else if (ratio < 1.7777777777777777) {
        area.height = static_cast<int>(static_cast<double>(w) * 0.5625 + 0.5);
    }
    // A 2560 x 1080 view has width 1920 here, so left is 320 and top 0.
    area.left = (w - area.width) / 2;
    area.top = (h - area.height) / 2;
    return area;
}
