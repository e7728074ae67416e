/*
 * Stores a widget's desired size in the measure pass and reads it back for the arrange pass. A
 * panel keeps it in its own field, any other widget in its internal data, so desiredSizeOf depends
 * on an earlier measureChild.
 */
#include "gui/widgets/Panel.h"

#include <algorithm>
#include <limits>

namespace MyGUI {

void Panel::measureChild(Widget* child, const IntSize& available) {
    if (child == nullptr) {
        return;
    }
    if (auto* panel = child->castType<Panel>(false)) {
        panel->desiredSize = panel->onMeasure(available);
        return;
    }
    IntSize desired = child->getSize();
    if (auto* text = child->castType<TextBox>(false)) {
        const IntCoord region = text->getTextRegion();
        const IntSize textSize = text->getTextSize();
        // Swaps the text region for the text and keeps the frame around it: a box 100 wide with a
        // region of 90 and text of 40 wants 50.
        desired.width = desired.width - region.width + textSize.width;
        desired.height = desired.height - region.height + textSize.height;
    }
    child->_setInternalData(desired);
}

IntSize Panel::desiredSizeOf(Widget* widget) {
    if (widget == nullptr) {
        return {};
    }
    if (auto* panel = widget->castType<Panel>(false)) {
        return panel->desiredSize;
    }
    if (const IntSize* size = widget->_getInternalData<IntSize>(false)) {
        return *size;
    }
    return {};
}

void Panel::arrangeChild(Widget* child, const IntCoord& coord) {
    if (child == nullptr) {
        return;
    }
    // Measured first, because onArrange reads the sizes that a nested panel's children stored for
    // this width.
    measureChild(child, coord.size());
    child->setCoord(coord);
    if (auto* panel = child->castType<Panel>(false)) {
        panel->onArrange();
    }
}

int Panel::clampToInt(std::int64_t value) {
    return static_cast<int>(
        std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace MyGUI
