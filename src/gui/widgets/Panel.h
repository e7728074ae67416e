#pragma once

#include <MyGUI.h>

#include <cstdint>

namespace MyGUI {

// Base of the widgets that size and place their children in two passes: measure (each child
// reports the size it wants for the space on offer) and arrange (the panel gives each child its
// final rectangle). Widgets that are not panels keep their desired size in their internal data.
class Panel : public Widget {
    MYGUI_RTTI_DERIVED(Panel)

public:
    // Measures `child` for the space `available` and stores its desired size: a panel measures
    // its own children, a text box wants the room of its text, any other widget its current size.
    static void measureChild(Widget* child, const IntSize& available);
    // The size stored by the last measure; (0, 0) for a widget that was never measured.
    static IntSize desiredSizeOf(Widget* widget);

    // Gives `child` its final rectangle: measured once more at that size, placed, and when it
    // is a panel, arranged.
    static void arrangeChild(Widget* child, const IntCoord& coord);

    const IntSize& getDesiredSize() const { return desiredSize; }

protected:
    virtual IntSize onMeasure(const IntSize& available) = 0;
    virtual void onArrange() = 0;

    // Layout sums are kept in 64 bits; a result beyond the coordinate range is clamped.
    static int clampToInt(std::int64_t value);

private:
    IntSize desiredSize;
};

} // namespace MyGUI
