/*
 * Maps an engine's gears to scrollbar positions and requests the gear shown on scrolling, key
 * steps and closing. The three gear methods cast the held controller to MotorController and,
 * without one, fall back to fixed values or send nothing.
 */
#include "gui/panels/MotorGui.h"

#include "parts/engines/MotorController.h"
#include "parts/PanelRequests.h"

#include <MyGUI.h>

namespace {

// Positions of the scrollbar while no engine is held.
constexpr int32_t ClosedPositions = 9;

} // namespace

MotorGui::MotorGui() : GenericScrollbarBase({ControllerTypePetrolMotor, ControllerTypeElectricMotor}) {}

int32_t MotorGui::getPositionCount() const {
    const auto engine = std::dynamic_pointer_cast<MotorController>(controller);
    return engine ? PanelRequests::gearPositions(*engine) : ClosedPositions;
}

int32_t MotorGui::getShownPosition() const {
    const auto engine = std::dynamic_pointer_cast<MotorController>(controller);
    return engine ? PanelRequests::gearPosition(*engine) : 0;
}

void MotorGui::apply() {
    if (const auto engine = std::dynamic_pointer_cast<MotorController>(controller)) {
        PanelRequests::requestGear(*engine, getPosition());
    }
}

void MotorGui::refresh() {
    GenericScrollbarBase::refresh();
    // open has stored the controller before refresh runs, so it is not null here.
    title->setCaption(controller->getType() == ControllerTypePetrolMotor ? "GAS ENGINE" : "ELECTRIC ENGINE");
}

bool MotorGui::close() {
    // Must precede the base close, which releases the controller; afterwards the cast in apply
    // would yield null and the gear would not be sent.
    apply();
    return GenericScrollbarBase::close();
}

bool MotorGui::keyEvent(const KeyEvent& event) {
    return driveKeyEvent(event);
}
