#include "gui/ScaleWidgetFonts.h"

#include <MyGUI.h>

#include <algorithm>
#include <cstdlib>

namespace {

// A height times the factor, truncated to whole pixels. The factor is a float share of 1080 (a
// third is 0.33333331): a product that falls short of a whole pixel by less than a thousandth
// is that pixel, so that 30 at a third is 10, not 9. Kept from 0 to 65536 pixels.
int scaledHeight(long height, float factor) {
    const double scaled = static_cast<double>(height) * static_cast<double>(factor) + 1e-3;
    return static_cast<int>(std::clamp(scaled, 0.0, 65536.0));
}

} // namespace

void scaleWidgetFonts(MyGUI::Widget* widget, float factor) {
    if (widget == nullptr) {
        return;
    }
    const size_t children = widget->getChildCount();
    if (auto* edit = widget->castType<MyGUI::EditBox>(false)) {
        const std::string& size = edit->getUserString("FontSize");
        if (!size.empty()) {
            const long value = std::strtol(size.c_str(), nullptr, 10);
            edit->setFontHeight(scaledHeight(value, factor));
        }
    } else if (auto* text = widget->castType<MyGUI::TextBox>(false)) {
        text->setFontHeight(scaledHeight(text->getFontHeight(), factor));
    }
    for (size_t i = 0; i < children; ++i) {
        scaleWidgetFonts(widget->getChildAt(i), factor);
    }
}
