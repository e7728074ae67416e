#include "gui/ScaleWidgetFonts.h"

#include <MyGUI.h>

#include <cstdlib>

void scaleWidgetFonts(MyGUI::Widget* widget, float factor) {
    if (widget == nullptr) {
        return;
    }
    const size_t children = widget->getChildCount();
    if (auto* edit = widget->castType<MyGUI::EditBox>(false)) {
        const std::string& size = edit->getUserString("FontSize");
        if (!size.empty()) {
            const long value = std::strtol(size.c_str(), nullptr, 10);
            edit->setFontHeight(static_cast<int>(static_cast<float>(value) * factor));
        }
    } else if (auto* text = widget->castType<MyGUI::TextBox>(false)) {
        text->setFontHeight(static_cast<int>(static_cast<float>(text->getFontHeight()) * factor));
    }
    for (size_t i = 0; i < children; ++i) {
        scaleWidgetFonts(widget->getChildAt(i), factor);
    }
}
