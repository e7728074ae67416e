#pragma once

// The centred 16:9 area of a view in which the GUI lays out its windows and panels, and its
// scale against a 1920 x 1080 view.
struct GuiArea {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    // Area width / 1920 and area height / 1080 (single precision).
    float scaleX() const { return static_cast<float>(width) * 0.00052083336f; }
    float scaleY() const { return static_cast<float>(height) * 0.0009259259f; }
};

// The largest 16:9 box centred in a view of w x h pixels: for a view wider than 16:9 (ratio in
// double precision) h high and trunc(h * 16/9 + 0.5) wide; for a narrower one w wide and
// trunc(w * 0.5625 + 0.5) high; exactly 16:9 the whole view. Placed at ((w - width) / 2,
// (h - height) / 2) in integer division. A view without height gives an empty area.
GuiArea fitGuiArea(int w, int h);
