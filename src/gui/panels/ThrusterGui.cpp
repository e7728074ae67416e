/*
 * Connects a thruster's level to the generic scrollbar: the level gives the shown position, and
 * apply() sends the chosen position back as a request. Each method casts the held controller and
 * falls back to a fixed count, position 0 or no request when it is not a thruster.
 */
#include "gui/panels/ThrusterGui.h"

#include "parts/PanelRequests.h"
#include "parts/engines/ThrusterController.h"

#include <MyGUI.h>

namespace {

constexpr int32_t ClosedPositions = 6;

} // namespace

ThrusterGui::ThrusterGui() : GenericScrollbarBase({ControllerTypeThruster}) {}

int32_t ThrusterGui::getPositionCount() const {
    const auto thruster = std::dynamic_pointer_cast<ThrusterController>(controller);
    return thruster ? PanelRequests::levelPositions(*thruster) : ClosedPositions;
}

int32_t ThrusterGui::getShownPosition() const {
    const auto thruster = std::dynamic_pointer_cast<ThrusterController>(controller);
    return thruster ? PanelRequests::levelPosition(*thruster) : 0;
}

void ThrusterGui::apply() {
    if (const auto thruster = std::dynamic_pointer_cast<ThrusterController>(controller)) {
        PanelRequests::requestLevel(*thruster, getPosition());
    }
}

void ThrusterGui::refresh() {
    GenericScrollbarBase::refresh();
    title->setCaption("THRUSTER");
}

bool ThrusterGui::close() {
    // Sent before the base closes, while the controller and scrollbar position are still there to
    // be read.
    apply();
    return GenericScrollbarBase::close();
}

bool ThrusterGui::keyEvent(const KeyEvent& event) {
    return driveKeyEvent(event);
}
