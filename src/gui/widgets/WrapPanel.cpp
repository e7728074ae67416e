/*
 * Breaks children into lines and aligns them, in one of two modes that floatFirst picks for both
 * passes. Plain flow has a loop of its own in each pass, with the same rule for breaking a line.
 * Float mode sends both passes through flowBesideFloat, which takes the size lookup and the
 * handling of a finished line as callbacks. The arrange pass breaks lines at the panel's actual
 * width from the sizes the measure pass stored, so a measure must come first.
 */
#include "gui/widgets/WrapPanel.h"

#include <algorithm>

namespace MyGUI {

namespace {

// Only Right moves the floating child; every other horizontal setting keeps it at the left.
bool floatsRight(Align align) {
    return align.isRight();
}

} // namespace

IntSize WrapPanel::onMeasure(const IntSize& available) {
    return floatFirst ? measureFloat(available) : measureFlow(available);
}

void WrapPanel::onArrange() {
    if (floatFirst) {
        arrangeFloat();
    } else {
        arrangeFlow();
    }
}

bool WrapPanel::besideFloat(std::int64_t top, int floatHeight) const {
    // The gap below the floating child still counts as beside it: with a height of 50 and a
    // spacing of 10, a top of 59 is beside and 60 is not.
    return static_cast<std::int64_t>(floatHeight) + verticalSpacing > top;
}

std::int64_t WrapPanel::topBelowFloat(std::int64_t top, int floatHeight) const {
    // The same bound as in besideFloat. Each return below yields a top at or past it, and the
    // retry in flowBesideFloat relies on that to end.
    const std::int64_t limit = static_cast<std::int64_t>(floatHeight) + verticalSpacing;
    if (top >= limit) {
        return top;
    }
    if (verticalSpacing > 0) {
        // Each empty line moves the top by the spacing: jump straight to the first line top
        // that clears the floating child.
        const std::int64_t steps = (limit - top + verticalSpacing - 1) / verticalSpacing;
        // From top 25 with limit 60 and spacing 10, the rounded-up division gives 4 steps and a
        // top of 65.
        return top + steps * verticalSpacing;
    }
    // With no gap (or overlapping lines) an empty line would not move at all: the child goes
    // right below the floating child.
    return std::max<std::int64_t>(top, floatHeight);
}

IntSize WrapPanel::measureFlow(const IntSize& available) {
    std::int64_t resultWidth = 0;
    std::int64_t lineX = 0;
    std::int64_t lineTop = 0;
    std::int64_t lineHeight = 0;
    bool started = false;
    const size_t count = getChildCount();
    for (size_t i = 0; i < count; ++i) {
        Widget* child = getChildAt(i);
        measureChild(child, available);
        const IntSize desired = desiredSizeOf(child);
        // The first child never wraps, however wide it is. With 100 available and spacing 10, two
        // children 40 wide bring lineX to 100, so a third one wraps.
        if (lineX + desired.width > available.width && started) {
            // lineX includes the spacing after the last child, which is no part of the line: 100 -
            // 10 = 90.
            resultWidth = std::max(resultWidth, lineX - horizontalSpacing);
            lineTop += verticalSpacing + lineHeight;
            lineX = 0;
            lineHeight = 0;
        }
        started = true;
        lineX += static_cast<std::int64_t>(desired.width) + horizontalSpacing;
        lineHeight = std::max<std::int64_t>(lineHeight, desired.height);
    }
    // Without children there is no trailing gap to take off, and a negative spacing would turn
    // into a positive width.
    if (started) {
        resultWidth = std::max(resultWidth, lineX - horizontalSpacing);
    }
    return {clampToInt(resultWidth), clampToInt(lineTop + lineHeight)};
}

void WrapPanel::arrangeFlow() {
    const int width = getWidth();
    std::int64_t lineX = 0;
    std::int64_t lineTop = 0;
    std::int64_t lineHeight = 0;
    bool started = false;
    size_t lineStart = 0;
    const size_t count = getChildCount();
    for (size_t i = 0; i < count; ++i) {
        const IntSize desired = desiredSizeOf(getChildAt(i));
        if (lineX + desired.width > width && started) {
            // A line is placed only once it is closed, since alignment needs its full width and
            // height. Child i belongs to the next line.
            arrangeLine(lineStart, i, 0, lineTop, width, lineHeight, lineX - horizontalSpacing);
            lineTop += verticalSpacing + lineHeight;
            lineX = 0;
            lineHeight = 0;
            lineStart = i;
        }
        started = true;
        lineX += static_cast<std::int64_t>(desired.width) + horizontalSpacing;
        lineHeight = std::max<std::int64_t>(lineHeight, desired.height);
    }
    // The loop places a line only when a later child wraps, so the last one is still open here. An
    // empty panel has none.
    if (lineStart < count) {
        arrangeLine(lineStart, count, 0, lineTop, width, lineHeight, lineX - horizontalSpacing);
    }
}

void WrapPanel::flowBesideFloat(int width, const IntSize& floatSize, bool right,
                                const std::function<IntSize(Widget*, std::int64_t)>& sizeOf,
                                const std::function<void(const FloatLine&)>& lineDone) {
    const size_t count = getChildCount();
    std::int64_t lineX = 0;
    std::int64_t lineTop = 0;
    std::int64_t lineHeight = 0;
    std::int64_t lineLeft = 0;
    std::int64_t lineWidth = width;
    bool started = false;
    // Child 0 is the floating one, so the lines start at child 1.
    size_t lineStart = 1;
    size_t i = 1;
    while (i < count) {
        const bool beside = besideFloat(lineTop, floatSize.height);
        if (beside) {
            // With a width of 200, spacing 10 and a floating child 60 wide, the room is 130 and
            // starts at 70 when the child floats left, at 0 when it floats right.
            lineWidth = static_cast<std::int64_t>(width) - horizontalSpacing - floatSize.width;
            lineLeft = right ? 0 : static_cast<std::int64_t>(floatSize.width) + horizontalSpacing;
        } else {
            lineWidth = width;
            lineLeft = 0;
        }
        const IntSize desired = sizeOf(getChildAt(i), lineWidth);
        // Beside the floating child even a first child may break the line, as there is more room
        // below. Elsewhere a first child is taken however wide it is.
        if (lineX + desired.width > lineWidth && (started || beside)) {
            // The line may be empty, with first equal to end, when its very first child was too
            // wide. arrangeLine then places nothing.
            lineDone({lineStart, i, lineLeft, lineTop, lineWidth, lineHeight, lineX - horizontalSpacing});
            lineTop += verticalSpacing + lineHeight;
            lineX = 0;
            lineHeight = 0;
            lineStart = i;
            if (beside && desired.width > lineWidth) {
                // Too wide for the room beside the floating child: retry it below.
                lineTop = topBelowFloat(lineTop, floatSize.height);
                // The index stays, so the same child is tried again. The new top is no longer
                // beside the floating child, so this branch cannot repeat for it.
                continue;
            }
        }
        lineX += static_cast<std::int64_t>(desired.width) + horizontalSpacing;
        lineHeight = std::max<std::int64_t>(lineHeight, desired.height);
        started = true;
        ++i;
    }
    if (lineStart < count) {
        lineDone({lineStart, count, lineLeft, lineTop, lineWidth, lineHeight, lineX - horizontalSpacing});
    }
}

IntSize WrapPanel::measureFloat(const IntSize& available) {
    const size_t count = getChildCount();
    if (count == 0) {
        return {};
    }
    // Measured before the others, because its size decides how much room their lines get.
    measureChild(getChildAt(0), available);
    const IntSize floatSize = desiredSizeOf(getChildAt(0));
    if (count == 1) {
        return floatSize;
    }
    std::int64_t widest = 0;
    std::int64_t bottom = 0;
    flowBesideFloat(
        available.width, floatSize, false,
        [&available](Widget* child, std::int64_t lineWidth) {
            measureChild(child, IntSize(clampToInt(lineWidth), available.height));
            return desiredSizeOf(child);
        },
        [&widest, &bottom](const FloatLine& line) {
            widest = std::max(widest, line.used);
            bottom = line.top + line.height;
        });
    // The floating child may reach below the last line: 50 high beside lines that end at 30, it
    // makes the panel 50 high.
    const std::int64_t height = std::max<std::int64_t>(floatSize.height, bottom);
    return {clampToInt(widest), clampToInt(height)};
}

void WrapPanel::arrangeFloat() {
    const size_t count = getChildCount();
    if (count == 0) {
        return;
    }
    const int width = getWidth();
    const bool right = floatsRight(floatAlign);
    Widget* floating = getChildAt(0);
    // This copy serves the lines as well, since arrangeChild measures the floating child again and
    // may change the stored size.
    const IntSize floatSize = desiredSizeOf(floating);
    arrangeChild(floating,
                 IntCoord(right ? width - floatSize.width : 0, 0, floatSize.width, floatSize.height));
    if (count == 1) {
        return;
    }
    // Uses the stored sizes and ignores the line width, so this pass does not measure children
    // before it breaks the lines.
    flowBesideFloat(
        width, floatSize, right, [](Widget* child, std::int64_t) { return desiredSizeOf(child); },
        [this](const FloatLine& line) {
            arrangeLine(line.first, line.end, line.left, line.top, line.width, line.height, line.used);
        });
}

void WrapPanel::arrangeLine(size_t first, size_t end, std::int64_t left, std::int64_t top, std::int64_t width,
                            std::int64_t height, std::int64_t lineWidth) {
    std::int64_t x = left;
    if (contentAlign.isHCenter()) {
        x += (width - lineWidth) / 2;
    } else if (contentAlign.isRight()) {
        x += width - lineWidth;
    }
    for (size_t i = first; i < end; ++i) {
        Widget* child = getChildAt(i);
        // Copied before arrangeChild measures the child again, so that x advances by the width the
        // line was broken with.
        const IntSize desired = desiredSizeOf(child);
        std::int64_t y = top;
        if (contentAlign.isVCenter()) {
            y += (height - desired.height) / 2;
        } else if (contentAlign.isBottom()) {
            y += height - desired.height;
        }
        arrangeChild(child, IntCoord(clampToInt(x), clampToInt(y), desired.width, desired.height));
        x += static_cast<std::int64_t>(desired.width) + horizontalSpacing;
    }
}

} // namespace MyGUI
