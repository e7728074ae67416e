/*
 * Adds up the children's desired heights when measuring and steps through the stored heights again
 * when placing the children.
 */
#include "gui/widgets/StackPanel.h"

#include <algorithm>
#include <cstdint>

namespace MyGUI {

IntSize StackPanel::onMeasure(const IntSize& available) {
    int width = 0;
    std::int64_t height = 0;
    const size_t count = getChildCount();
    for (size_t i = 0; i < count; ++i) {
        Widget* child = getChildAt(i);
        measureChild(child, available);
        const IntSize desired = desiredSizeOf(child);
        width = std::max(width, desired.width);
        height += desired.height;
    }
    // The count is unsigned, so count - 1 would wrap round for an empty panel. Three children 20
    // high with spacing 5 give 60 + 10 = 70.
    if (count > 0) {
        height += static_cast<std::int64_t>(count - 1) * spacing;
    }
    return {width, clampToInt(height)};
}

void StackPanel::onArrange() {
    std::int64_t y = 0;
    const int width = getWidth();
    const size_t count = getChildCount();
    for (size_t i = 0; i < count; ++i) {
        Widget* child = getChildAt(i);
        // Read before arrangeChild, which measures the child again and may replace the stored
        // size.
        const int height = desiredSizeOf(child).height;
        arrangeChild(child, IntCoord(0, clampToInt(y), width, height));
        y += static_cast<std::int64_t>(height) + spacing;
    }
}

} // namespace MyGUI
