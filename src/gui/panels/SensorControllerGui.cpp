/*
 * Shows a sensor's range, mode and sound, and turns input into requests through PanelRequests. The
 * range travels by the scrollbar: getPositionCount and getShownPosition tell where it stands, and
 * update() calls apply() after a drag. The mode and sound buttons bypass the scrollbar and toggle
 * their setting directly. The held controller is cast to a sensor at each use, so without a sensor
 * no request is made.
 */
#include "gui/panels/SensorControllerGui.h"

#include "gui/menu/LayoutWidget.h"
#include "parts/PanelRequests.h"
#include "parts/ScrollbarSetting.h"
#include "parts/logic/SensorController.h"

#include <MyGUI.h>

SensorControllerGui::SensorControllerGui() : GenericScrollbarBase({ControllerTypeSensor}) {}

void SensorControllerGui::create(const GuiArea& area, float scaleX, float scaleY) {
    GenericScrollbarBase::create(area, scaleX, scaleY);
    bindGroups();
}

void SensorControllerGui::relayout(const GuiArea& area, float scaleX, float scaleY) {
    GenericScrollbarBase::relayout(area, scaleX, scaleY);
    // Runs after the base call because the lookups start at root; the captions below then go to
    // the widgets of the current layout.
    bindGroups();
    if (const auto sensor = std::dynamic_pointer_cast<SensorController>(controller)) {
        modeText->setCaption(sensor->isButtonMode() ? "Button" : "Switch");
        soundText->setCaption(sensor->isAudioEnabled() ? "On" : "Off");
    }
}

void SensorControllerGui::bindGroups() {
    modeGroup = findLayoutWidget<MyGUI::Widget>(root, "Mode");
    soundGroup = findLayoutWidget<MyGUI::Widget>(root, "Sound");
    // Both buttons of a group share one handler, because a setting with two states flips the same
    // way in either direction. The two groups use the same child names, so the search starts at
    // the group and not at root.
    for (const char* name : {"Increase", "Decrease"}) {
        findLayoutWidget<MyGUI::Button>(modeGroup, name)->eventMouseButtonClick +=
            MyGUI::newDelegate(this, &SensorControllerGui::onMode);
        findLayoutWidget<MyGUI::Button>(soundGroup, name)->eventMouseButtonClick +=
            MyGUI::newDelegate(this, &SensorControllerGui::onSound);
    }
    modeText = findLayoutWidget<MyGUI::TextBox>(modeGroup, "Value");
    soundText = findLayoutWidget<MyGUI::TextBox>(soundGroup, "Value");
}

int32_t SensorControllerGui::getPositionCount() const {
    return ScrollbarSetting::SensorPositions;
}

int32_t SensorControllerGui::getShownPosition() const {
    const auto sensor = std::dynamic_pointer_cast<SensorController>(controller);
    return sensor ? PanelRequests::rangePosition(*sensor) : 0;
}

void SensorControllerGui::apply() {
    if (const auto sensor = std::dynamic_pointer_cast<SensorController>(controller)) {
        PanelRequests::requestRange(*sensor, getPosition());
    }
}

void SensorControllerGui::refresh() {
    GenericScrollbarBase::refresh();
    const auto sensor = std::dynamic_pointer_cast<SensorController>(controller);
    // Without a sensor the captions fall back to "Button" and "On"; the && keeps the null pointer
    // from being used.
    modeText->setCaption(sensor && !sensor->isButtonMode() ? "Switch" : "Button");
    soundText->setCaption(sensor && !sensor->isAudioEnabled() ? "Off" : "On");
}

void SensorControllerGui::update() {
    const auto sensor = std::dynamic_pointer_cast<SensorController>(controller);
    if (!sensor || !isVisible() || !mouseButtonUp()) {
        return;
    }
    // A drag ends with the button up: its position, when it differs from the range shown, goes
    // to the host once.
    if (getPosition() != PanelRequests::rangePosition(*sensor) &&
        !(sensor->hasPendingRequest() &&
          sensor->getRequestedRange() ==
              ScrollbarSetting::sensorRange(
                  ScrollbarSetting(getPositionCount(), false).fractionAt(getPosition())))) {
        apply();
    }
}

void SensorControllerGui::onMode(MyGUI::Widget*) {
    if (const auto sensor = std::dynamic_pointer_cast<SensorController>(controller)) {
        // The caption follows the state returned by the toggle, so the label changes with the
        // click and needs no refresh.
        modeText->setCaption(PanelRequests::toggleButtonMode(*sensor) ? "Button" : "Switch");
    }
}

void SensorControllerGui::onSound(MyGUI::Widget*) {
    if (const auto sensor = std::dynamic_pointer_cast<SensorController>(controller)) {
        soundText->setCaption(PanelRequests::toggleAudio(*sensor) ? "On" : "Off");
    }
}

bool SensorControllerGui::keyEvent(const KeyEvent& event) {
    return strafeKeyEvent(event);
}
