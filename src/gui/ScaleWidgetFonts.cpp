/*
 * Walks a widget tree depth first and gives its text widgets font heights rounded and clamped by
 * one shared function.
 */
#include "gui/ScaleWidgetFonts.h"

#include <MyGUI.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

int scaledFontHeight(long height, float factor) {
    // For example 28 at factor 0.75 gives 21, while 20 at a third gives 6.67, rounds to 7 and is
    // raised to 14.
    const double scaled = std::round(static_cast<double>(height) * static_cast<double>(factor));
    if (!(scaled > MinimumFontHeight)) {
        return MinimumFontHeight; // also a factor that is not a number
    }
    return static_cast<int>(std::min(scaled, 65536.0));
}

void scaleWidgetFonts(MyGUI::Widget* widget, float factor) {
    if (widget == nullptr) {
        return;
    }
    const size_t children = widget->getChildCount();
    // EditBox derives from TextBox, so it has to be tested first or its "FontSize" would never be
    // read.
    if (auto* edit = widget->castType<MyGUI::EditBox>(false)) {
        const std::string& size = edit->getUserString("FontSize");
        if (!size.empty()) {
            const long value = std::strtol(size.c_str(), nullptr, 10);
            edit->setFontHeight(scaledFontHeight(value, factor));
        }
    } else if (auto* text = widget->castType<MyGUI::TextBox>(false)) {
        text->setFontHeight(scaledFontHeight(text->getFontHeight(), factor));
    }
    for (size_t i = 0; i < children; ++i) {
        scaleWidgetFonts(widget->getChildAt(i), factor);
    }
}
