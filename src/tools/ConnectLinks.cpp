/*
 * Gives the connect tool one place to ask about a part's links, whoever supplies the answers.
 * Callers go through get, which hands out the installed object or, without one, a shared default
 * whose methods refuse every link and report none.
 */
#include "tools/ConnectLinks.h"

namespace {

// Not owned. Being set to null at compile time, it cannot overwrite an install made while other
// static objects are being constructed.
ConnectLinks* installed = nullptr;

ConnectLinks& defaultLinks() {
    // Built on first use, so get works even during static initialisation.
    static ConnectLinks links;
    return links;
}

} // namespace

int32_t ConnectLinks::jointCapacity(ControllerBase&, int32_t) {
    return 0;
}

int32_t ConnectLinks::outputCapacity(ControllerBase&, int32_t) {
    return 0;
}

bool ConnectLinks::acceptsJoint(const ControllerBase&, int32_t) {
    return false;
}

bool ConnectLinks::acceptsOutput(const ControllerBase&, int32_t) {
    return false;
}

bool ConnectLinks::hasOutput(const ControllerBase&, const std::shared_ptr<ControllerBase>&) {
    return false;
}

std::vector<std::shared_ptr<ControllerBase>> ConnectLinks::getOutputs(const ControllerBase&) {
    return {};
}

std::vector<std::shared_ptr<Joint>> ConnectLinks::getJoints(const ControllerBase&) {
    return {};
}

bool ConnectLinks::isJointReversed(const ControllerBase&, const std::shared_ptr<Joint>&) {
    return false;
}

float ConnectLinks::getMarkerScale(const ControllerBase&) {
    return 1.0f;
}

int32_t ConnectLinks::getSeatOutputSlot(const ControllerBase&, const std::shared_ptr<ControllerBase>&) {
    return -1;
}

int32_t ConnectLinks::getSequenceJointIndex(const ControllerBase&, const std::shared_ptr<Joint>&) {
    return -1;
}

void ConnectLinks::getWorldPosition(const ControllerBase&, btVector3&, btVector3&) {}

// A reference kept from an earlier call does not follow a later install.
ConnectLinks& ConnectLinks::get() {
    return installed != nullptr ? *installed : defaultLinks();
}

void ConnectLinks::install(ConnectLinks* links) {
    installed = links;
}
