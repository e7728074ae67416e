/*
 * Supplies the neutral answers an object model gets when no parts library is plugged in:
 * operations do nothing, queries answer false, empty, null, 0 or -1. The base class is itself the
 * default seam, so a derived seam inherits these answers for whatever it does not override.
 * Callers go through get, which picks the installed seam or the default on each call.
 */
#include "objects/model/ControllerSeam.h"

namespace {

ControllerSeam defaultSeam;
// Not owned: install only stores the address, and nothing here deletes the object.
ControllerSeam* installedSeam = nullptr;

} // namespace

void ControllerSeam::setShape(ControllerBase&, const std::shared_ptr<ChildShape>&) {}
void ControllerSeam::releaseOccupant(ControllerBase&) {}
void ControllerSeam::disconnectAllOutputs(ControllerBase&) {}
void ControllerSeam::disconnectAllJoints(ControllerBase&) {}

// Being empty, this ends at once a loop that removes inputs until none is left.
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

void ControllerSeam::deactivate(ControllerBase&) {}
void ControllerSeam::incrementRevision(ControllerBase&) {}
void ControllerSeam::markRemoved(ControllerBase&) {}

// Null tells the caller to skip the object, so no ControllerBase reference is formed from it.
ControllerBase* ControllerSeam::asController(NetObj&) {
    return nullptr;
}

bool ControllerSeam::isRemoved(ControllerBase&) {
    return false;
}

int32_t ControllerSeam::getType(ControllerBase&) {
    return 0;
}

void ControllerSeam::step(ControllerBase&, float) {}
void ControllerSeam::postStep(ControllerBase&) {}
void ControllerSeam::update(ControllerBase&, float) {}
void ControllerSeam::physicsTick(ControllerBase&, float) {}
void ControllerSeam::synchronize(ControllerBase&) {}
void ControllerSeam::checkBodyChange(ControllerBase&) {}
void ControllerSeam::stopAudio(ControllerBase&) {}

std::shared_ptr<ChildShape> ControllerSeam::getShape(ControllerBase&) {
    return {};
}

ControllerSeam& ControllerSeam::get() {
    return installedSeam != nullptr ? *installedSeam : defaultSeam;
}

bool ControllerSeam::interact(ControllerBase&, const std::shared_ptr<Character>&) {
    return false;
}

bool ControllerSeam::release(ControllerBase&, const std::shared_ptr<Character>&) {
    return false;
}

bool ControllerSeam::controlPressed(ControllerBase&, int32_t) {
    return false;
}

bool ControllerSeam::controlReleased(ControllerBase&, int32_t) {
    return false;
}

std::string ControllerSeam::getRagdollPose(ControllerBase&) {
    return {};
}

bool ControllerSeam::getBoneAttachment(ControllerBase&, const std::string&, Vec3f&, bool&) {
    return false;
}

// Minus one is also the id of a part that has not been given one.
int32_t ControllerSeam::getId(ControllerBase&) {
    return -1;
}

// A later call replaces the earlier seam without telling it.
void ControllerSeam::install(ControllerSeam* seam) {
    installedSeam = seam;
}
