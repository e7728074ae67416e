/*
 * Sets a timer's delay with two scrollbars, one for seconds and one for ticks. refresh() puts the
 * timer's values on the bars, and updateDisplay() turns bar positions into the three texts. The
 * bars are the only store of the edit: the timer itself is written in close().
 */
#include "gui/panels/TimerControllerGui.h"

#include "app/settings/InputActions.h"
#include "gui/ScaleWidgetFonts.h"
#include "gui/menu/LayoutWidget.h"
#include "parts/logic/TimerController.h"
#include "parts/logic/TimerDelay.h"

#include <MyGUI.h>

TimerControllerGui::TimerControllerGui() : ControllerGuiBase({ControllerTypeTimer}) {}

void TimerControllerGui::create(const GuiArea& area, float, float scaleY) {
    buildRoot(area, "Overlapped", "TimerGui.layout");
    centre(area, "Background");
    secondsBar = findLayoutWidget<MyGUI::ScrollBar>(root, "Seconds");
    ticksBar = findLayoutWidget<MyGUI::ScrollBar>(root, "Ticks");
    // Set here and not only in refresh(), because relayout() restores the positions right after
    // create() and they must lie within the range.
    secondsBar->setScrollRange(TimerDelay::SecondsPositions);
    ticksBar->setScrollRange(TimerDelay::TicksPositions);
    secondsBar->eventScrollChangePosition += MyGUI::newDelegate(this, &TimerControllerGui::onScroll);
    ticksBar->eventScrollChangePosition += MyGUI::newDelegate(this, &TimerControllerGui::onScroll);
    secondsText = findLayoutWidget<MyGUI::TextBox>(root, "SecondsDisplay");
    millisecondsText = findLayoutWidget<MyGUI::TextBox>(root, "MillisecondsDisplay");
    ticksText = findLayoutWidget<MyGUI::TextBox>(root, "TickDisplay");
    findLayoutWidget<MyGUI::Button>(root, "Button")->eventMouseButtonClick +=
        MyGUI::newDelegate(this, &TimerControllerGui::onClose);
    // Runs once the layout is loaded, since it works on the widgets under the root.
    scaleWidgetFonts(root, scaleY);
    root->setVisible(false);
}

void TimerControllerGui::relayout(const GuiArea& area, float scaleX, float scaleY) {
    // Read before the root is destroyed: the bars hold an edit the timer does not know yet, and it
    // would be lost in the rebuild.
    const bool visible = isVisible();
    const size_t seconds = secondsBar != nullptr ? secondsBar->getScrollPosition() : 0;
    const size_t ticks = ticksBar != nullptr ? ticksBar->getScrollPosition() : 0;
    destroyRoot();
    create(area, scaleX, scaleY);
    secondsBar->setScrollPosition(seconds);
    ticksBar->setScrollPosition(ticks);
    // Restoring positions from code raises no scroll event, so the texts are brought up to date by
    // hand.
    updateDisplay();
    root->setVisible(visible);
}

void TimerControllerGui::refresh() {
    const auto timer = std::dynamic_pointer_cast<TimerController>(controller);
    secondsBar->setScrollRange(TimerDelay::SecondsPositions);
    ticksBar->setScrollRange(TimerDelay::TicksPositions);
    // Without a timer both bars are placed as for a delay of 0 seconds and 0 ticks.
    secondsBar->setScrollPosition(
        static_cast<size_t>(TimerDelay::secondsPosition(timer ? timer->getSeconds() : 0)));
    ticksBar->setScrollPosition(
        static_cast<size_t>(TimerDelay::ticksPosition(timer ? timer->getTicks() : 0)));
    updateDisplay();
    root->setVisible(true);
    MyGUI::PointerManager::getInstance().setVisible(true);
}

void TimerControllerGui::updateDisplay() {
    // Positions are converted by secondsAt and ticksAt, the same calls close() uses, so the delay
    // shown is the delay written.
    const TimerDelay::Texts texts =
        TimerDelay::texts(TimerDelay::secondsAt(static_cast<int32_t>(secondsBar->getScrollPosition())),
                          TimerDelay::ticksAt(static_cast<int32_t>(ticksBar->getScrollPosition())));
    secondsText->setCaption(texts.seconds);
    millisecondsText->setCaption(texts.milliseconds);
    ticksText->setCaption(texts.ticks);
}

bool TimerControllerGui::close() {
    // Written before the base closes, while the timer and the bars can still be read. The values
    // are narrowed to 8 bits, so secondsAt and ticksAt must stay within 0 to 255. If no timer is
    // held, nothing is written, but the pointer is still hidden and the panel closed.
    if (const auto timer = std::dynamic_pointer_cast<TimerController>(controller)) {
        timer->setSeconds(static_cast<uint8_t>(
            TimerDelay::secondsAt(static_cast<int32_t>(secondsBar->getScrollPosition()))));
        timer->setTicks(
            static_cast<uint8_t>(TimerDelay::ticksAt(static_cast<int32_t>(ticksBar->getScrollPosition()))));
    }
    MyGUI::PointerManager::getInstance().setVisible(false);
    return ControllerGuiBase::close();
}

void TimerControllerGui::onScroll(MyGUI::ScrollBar*, size_t) {
    updateDisplay();
}

void TimerControllerGui::onClose(MyGUI::Widget*) {
    // The button takes the same way out as the Use key, so it also stores the delay.
    close();
}

bool TimerControllerGui::keyEvent(const KeyEvent& event) {
    // The state test limits this to the press, so letting go of the key does not close the panel;
    // anything else is reported as not handled.
    if (event.state == InputEventState::Pressed && keyAction(event) == InputAction::Use) {
        close();
        return true;
    }
    return false;
}
