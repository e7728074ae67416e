/*
 * Shows a logic gate's mode as a selected button, a sentence and three truth-table pictures, and
 * sends the mode a click picks. The mode number ties it together: it indexes LogicModeTable and
 * modeButtons alike. create fills the widget pointers that show relies on, so it must run before
 * show; refresh and relayout call show with the gate's mode, onMode with the clicked one.
 */
#include "gui/panels/LogicControllerGui.h"

#include "app/settings/InputActions.h"
#include "gui/ScaleWidgetFonts.h"
#include "gui/menu/LayoutWidget.h"
#include "parts/logic/LogicController.h"
#include "parts/logic/LogicModeTable.h"

#include <MyGUI.h>

LogicControllerGui::LogicControllerGui() : ControllerGuiBase({ControllerTypeLogic}) {}

void LogicControllerGui::create(const GuiArea& area, float, float scaleY) {
    buildRoot(area, "Overlapped", "LogicGui.layout");
    centre(area, "Background");
    findLayoutWidget<MyGUI::Button>(root, "Button")->eventMouseButtonClick +=
        MyGUI::newDelegate(this, &LogicControllerGui::onClose);
    description = findLayoutWidget<MyGUI::TextBox>(root, "Description");
    // ModeCount must not exceed the six slots of modeButtons, which are written by mode number.
    for (int32_t mode = 0; mode < LogicModeTable::ModeCount; ++mode) {
        MyGUI::Button* button = findLayoutWidget<MyGUI::Button>(root, LogicModeTable::entry(mode).button);
        button->eventMouseButtonClick += MyGUI::newDelegate(this, &LogicControllerGui::onMode);
        modeButtons[static_cast<size_t>(mode)] = button;
    }
    for (size_t row = 0; row < truthRows.size(); ++row) {
        // Rows 0 to 2 bind to "TruthTable_0" to "TruthTable_2".
        truthRows[row] = findLayoutWidget<MyGUI::ImageBox>(root, "TruthTable_" + std::to_string(row));
        if (MyGUI::ResourceManager::getInstance().isExist(TruthTableImages)) {
            truthRows[row]->setItemResource(TruthTableImages);
            truthRows[row]->setItemGroup(TruthTableGroup);
        }
    }
    root->setVisible(false);
    scaleWidgetFonts(root, scaleY);
}

void LogicControllerGui::relayout(const GuiArea& area, float scaleX, float scaleY) {
    const bool visible = isVisible();
    // Only the widgets go; the controller stays held, so the panel can go on editing it. The
    // button, row and description pointers are stale until create sets them again.
    destroyRoot();
    create(area, scaleX, scaleY);
    if (const auto gate = std::dynamic_pointer_cast<LogicController>(controller)) {
        // The fresh widgets carry no mode yet. show only fills them and sends nothing to the gate.
        show(gate->getMode());
    }
    // create leaves the root hidden, so the earlier visibility is put back last.
    root->setVisible(visible);
}

void LogicControllerGui::show(int32_t mode) {
    const LogicModeTable::Entry& entry = LogicModeTable::entry(mode);
    for (size_t i = 0; i < modeButtons.size(); ++i) {
        // Also clears the other buttons: mode 2 selects the third and deselects the remaining
        // five.
        modeButtons[i]->setStateSelected(static_cast<int32_t>(i) == mode);
    }
    description->setCaption(MyGUI::UString(entry.description));
    for (size_t row = 0; row < truthRows.size(); ++row) {
        shownRows[row] = entry.rows[row];
        truthRows[row]->setItemName(shownRows[row]);
    }
}

void LogicControllerGui::refresh() {
    const auto gate = std::dynamic_pointer_cast<LogicController>(controller);
    show(gate ? gate->getMode() : 0);
    root->setVisible(true);
}

void LogicControllerGui::onMode(MyGUI::Widget* sender) {
    const auto gate = std::dynamic_pointer_cast<LogicController>(controller);
    for (size_t i = 0; i < modeButtons.size(); ++i) {
        // The button's index is its mode, as create stored it.
        if (modeButtons[i] == sender) {
            // The panel changes at once, before the request and even when no gate is held.
            show(static_cast<int32_t>(i));
            if (gate) {
                gate->setMode(static_cast<uint8_t>(i));
            }
        }
    }
}

void LogicControllerGui::onClose(MyGUI::Widget*) {
    close();
}

bool LogicControllerGui::keyEvent(const KeyEvent& event) {
    if (event.state == InputEventState::Pressed && keyAction(event) == InputAction::Use) {
        close();
        return true;
    }
    return false;
}
