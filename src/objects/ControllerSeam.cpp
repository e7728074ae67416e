/*
 * Gives controller code a replaceable set of operations. get returns the installed seam or, when
 * there is none, the default one, whose operations do nothing and answer with false or an empty
 * pointer.
 */
#include "objects/ControllerSeam.h"

namespace {

ControllerSeam defaultSeam;
ControllerSeam* installedSeam = nullptr;

} // namespace

void ControllerSeam::setShape(ControllerBase&, const std::shared_ptr<ChildShape>&) {}
void ControllerSeam::releaseOccupant(ControllerBase&) {}
void ControllerSeam::disconnectAllOutputs(ControllerBase&) {}
void ControllerSeam::disconnectAllJoints(ControllerBase&) {}

std::shared_ptr<ControllerBase> ControllerSeam::getFirstInput(ControllerBase&) {
    return {};
}

bool ControllerSeam::disconnectOutput(ControllerBase&, const std::shared_ptr<ControllerBase>&) {
    return false;
}

bool ControllerSeam::removeInput(ControllerBase&, const std::shared_ptr<ControllerBase>&) {
    return false;
}

bool ControllerSeam::disconnectJoint(ControllerBase&, const std::shared_ptr<Joint>&) {
    return false;
}

void ControllerSeam::incrementRevision(ControllerBase&) {}
void ControllerSeam::markRemoved(ControllerBase&) {}

ControllerSeam& ControllerSeam::get() {
    return installedSeam != nullptr ? *installedSeam : defaultSeam;
}

// Only the pointer is kept, so the seam must outlive its installation. Passing null brings the
// default back.
void ControllerSeam::install(ControllerSeam* seam) {
    installedSeam = seam;
}
