/*
 * Computes the frame and centring numbers with plain integer arithmetic.
 */
#include "platform/window/WindowPlacement.h"

#include <algorithm>

bool styleHasFrame(uint32_t style) {
    // WS_CAPTION is two bits and both must be set; WS_POPUP wins over them.
    return (style & WS_POPUP) == 0 && (style & WS_CAPTION) == WS_CAPTION;
}

Rect adjustWindowRect(const Rect& client, uint32_t style, const WindowBorders& frame) {
    if (!styleHasFrame(style))
        return client;
    return Rect{client.left - frame.left, client.top - frame.top, client.right + frame.right,
                client.bottom + frame.bottom};
}

Point centreWindow(int32_t width, int32_t height, int32_t screenWidth, int32_t screenHeight) {
    // Widen before subtracting: the difference of two extreme 32-bit values does not fit.
    int64_t x = (int64_t{screenWidth} - width) / 2;
    int64_t y = (int64_t{screenHeight} - height) / 2;
    // A window 800 wide on a screen 1920 wide gives x = 560; one 2000 wide gives -40, raised to 0.
    return Point{static_cast<int32_t>(std::clamp<int64_t>(x, 0, INT32_MAX)),
                 static_cast<int32_t>(std::clamp<int64_t>(y, 0, INT32_MAX))};
}
