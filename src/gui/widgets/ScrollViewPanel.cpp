/*
 * Lays the content out again after a resize, once the base class has applied the new size.
 * updateContent measures the content for the width beside a scroll bar, and a second time for the
 * full width when that height fits.
 */
#include "gui/widgets/ScrollViewPanel.h"

#include "gui/widgets/Panel.h"

#include <limits>

namespace MyGUI {

void ScrollViewPanel::setSize(const IntSize& value) {
    ScrollView::setSize(value);
    updateContent();
}

void ScrollViewPanel::setCoord(const IntCoord& value) {
    ScrollView::setCoord(value);
    updateContent();
}

void ScrollViewPanel::updateContent() {
    const ScrollBar* bar = getVScroll();
    const int barWidth = bar != nullptr ? bar->getWidth() : 0;
    const bool barVisible = bar != nullptr && bar->getVisible();
    const IntCoord client = getViewCoord();
    IntSize view = client.size();
    // With a bar 15 wide, a client width of 200 without the bar becomes 185, the same width as
    // when the bar is shown and takes its share.
    if (!barVisible) {
        // Leave room for a bar that may appear.
        view.width -= barWidth;
    }
    if (getChildCount() == 0) {
        return;
    }
    Widget* content = getChildAt(0);
    constexpr int unbounded = std::numeric_limits<int>::max();
    // The unbounded height lets the content report its full height, not one cut to the view.
    Panel::measureChild(content, IntSize(view.width, unbounded));
    int height = Panel::desiredSizeOf(content).height;
    int width = view.width;
    if (view.height >= height) {
        // No scrolling: the bar goes, the content takes the whole client width.
        width = client.width + (barVisible ? barWidth : 0);
        Panel::measureChild(content, IntSize(width, unbounded));
        height = Panel::desiredSizeOf(content).height;
    }
    Panel::arrangeChild(content, IntCoord(0, 0, width, height));
    setCanvasSize(IntSize(width, height));
}

} // namespace MyGUI
