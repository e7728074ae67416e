#pragma once

#include "gui/panels/ControllerGuiBase.h"

#include <cstddef>

namespace MyGUI {
class ScrollBar;
class TextBox;
} // namespace MyGUI

// The timer panel: whole seconds and ticks of 1/40 s on two scrollbars running from high to
// low, shown as seconds with milliseconds and as ticks. Closing asks the host for the delay
// shown, also when nothing moved.
class TimerControllerGui : public ControllerGuiBase {
public:
    TimerControllerGui();
    void create(const GuiArea& area, float scaleX, float scaleY) override;
    void relayout(const GuiArea& area, float scaleX, float scaleY) override;
    bool close() override;
    bool keyEvent(const KeyEvent& event) override;

    MyGUI::ScrollBar* getSecondsBar() const { return secondsBar; }
    MyGUI::ScrollBar* getTicksBar() const { return ticksBar; }
    MyGUI::TextBox* getSecondsText() const { return secondsText; }
    MyGUI::TextBox* getMillisecondsText() const { return millisecondsText; }
    MyGUI::TextBox* getTicksText() const { return ticksText; }

protected:
    void refresh() override;

private:
    void updateDisplay();
    void onScroll(MyGUI::ScrollBar* sender, size_t position);
    void onClose(MyGUI::Widget* sender);

    MyGUI::ScrollBar* secondsBar = nullptr;
    MyGUI::ScrollBar* ticksBar = nullptr;
    MyGUI::TextBox* secondsText = nullptr;
    MyGUI::TextBox* millisecondsText = nullptr;
    MyGUI::TextBox* ticksText = nullptr;
};
