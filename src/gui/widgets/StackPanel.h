#pragma once

#include "gui/widgets/Panel.h"

namespace MyGUI {

// Stacks its children top to bottom, each as wide as the panel, `spacing` pixels apart.
class StackPanel : public Panel {
    MYGUI_RTTI_DERIVED(StackPanel)

public:
    void setSpacing(int value) { spacing = value; }
    int getSpacing() const { return spacing; }

protected:
    IntSize onMeasure(const IntSize& available) override;
    void onArrange() override;

private:
    int spacing = 0;
};

} // namespace MyGUI
