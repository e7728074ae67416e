#pragma once

#include "gui/widgets/Panel.h"

#include <cstdint>
#include <functional>

namespace MyGUI {

// Flows its children left to right in lines that wrap at the panel's width. The content
// alignment places each line within the panel (horizontal bits) and each child within its line
// (vertical bits). With float first, the first child sits in the top corner given by the float
// alignment and the lines beside it are shortened by its width.
class WrapPanel : public Panel {
    MYGUI_RTTI_DERIVED(WrapPanel)

public:
    void setContentAlign(Align value) { contentAlign = value; }
    Align getContentAlign() const { return contentAlign; }
    void setFloatAlign(Align value) { floatAlign = value; }
    Align getFloatAlign() const { return floatAlign; }
    void setFloatFirst(bool value) { floatFirst = value; }
    bool getFloatFirst() const { return floatFirst; }
    void setHorizontalSpacing(int value) { horizontalSpacing = value; }
    int getHorizontalSpacing() const { return horizontalSpacing; }
    void setVerticalSpacing(int value) { verticalSpacing = value; }
    int getVerticalSpacing() const { return verticalSpacing; }

protected:
    IntSize onMeasure(const IntSize& available) override;
    void onArrange() override;

private:
    IntSize measureFlow(const IntSize& available);
    IntSize measureFloat(const IntSize& available);
    void arrangeFlow();
    void arrangeFloat();
    // One line of children [first, end) beside or below the floating child: its left edge, top,
    // room, height and the width its children take.
    struct FloatLine {
        size_t first;
        size_t end;
        std::int64_t left;
        std::int64_t top;
        std::int64_t width;
        std::int64_t height;
        std::int64_t used;
    };
    // Breaks the children after the floating one (floatSize, on the right or the left) into
    // lines in a room `width` wide: a line that starts beside the floating child is shortened by
    // it, and a child too wide for that room moves below it. sizeOf(child, lineWidth) gives a
    // child's size in a line of that room; lineDone hears every line, the last one included.
    void flowBesideFloat(int width, const IntSize& floatSize, bool right,
                         const std::function<IntSize(Widget*, std::int64_t)>& sizeOf,
                         const std::function<void(const FloatLine&)>& lineDone);
    // Places children [first, end) in one line.
    void arrangeLine(size_t first, size_t end, std::int64_t left, std::int64_t top, std::int64_t width,
                     std::int64_t height, std::int64_t lineWidth);
    // Whether a line starting at `top` lies beside a floating child `floatHeight` high.
    bool besideFloat(std::int64_t top, int floatHeight) const;
    // The top of the first line below a floating child, for a child too wide to fit beside it,
    // starting from the line top `top` (reached after closing the line that did not fit).
    std::int64_t topBelowFloat(std::int64_t top, int floatHeight) const;

    Align contentAlign = Align::Left | Align::Top;
    Align floatAlign = Align::Left | Align::Top;
    bool floatFirst = false;
    int horizontalSpacing = 0;
    int verticalSpacing = 0;
};

} // namespace MyGUI
