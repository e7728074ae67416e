#pragma once

#include <array>

// One binding as a box of the controls page shows it: modifiers (1 Shift, 2 Ctrl, 4 Alt; a
// captured binding carries at most one), a virtual key (0 for a mouse button or the wheel), a
// mouse button (0 left, 1 right, 2 and up the others), a wheel direction (+1 up, -1 down, 0
// none), and whether the box holds a binding at all.
struct KeyBindingSlot {
    int modifiers = 0;
    int key = 0;
    int mouseButton = 0;
    int wheel = 0;
    bool set = true;

    friend bool operator==(const KeyBindingSlot&, const KeyBindingSlot&) = default;
};

// One action row of the controls page: the action and its first two bindings ("Key0", "Key1").
struct KeyBindingRow {
    int action = 0;
    std::array<KeyBindingSlot, 2> slots{};
};
