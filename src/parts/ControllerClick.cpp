/*
 * Turns a controller into a world position and plays a one-shot sound there. The position is built
 * from the controller's part, the part's body and the physics proxy the registry holds for that
 * body; it then goes to the playAudioAt hook with zero velocity and no parameters.
 */
#include "parts/ControllerClick.h"

#include "objects/model/ChildShape.h"
#include "objects/model/GOMBase.h"
#include "objects/model/RigidBody.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "objects/physics/PhysicsBase.h"
#include "parts/ControllerBase.h"
#include "parts/ControllerHooks.h"

btVector3 controllerClickPosition(const ControllerBase& controller) {
    const std::shared_ptr<ChildShape> part = controller.getShape();
    if (!part) {
        return btVector3(0.0f, 0.0f, 0.0f);
    }
    btTransform bodyPose = btTransform::getIdentity();
    const std::shared_ptr<RigidBody> body = part->getBody();
    GOMBase* registry = GOMBase::getInstance();
    if (body && registry != nullptr) {
        if (const std::shared_ptr<BodyPhysicsProxy> proxy = registry->getBodyPhysics(body->getId())) {
            PhysicsBase* physics = registry->getPhysics().get();
            if (physics != nullptr) {
                const PhysicsBase::WorldLock lock = physics->lockWorld();
                bodyPose = proxy->getWorldTransform(false);
            } else {
                bodyPose = proxy->getWorldTransform(false);
            }
        }
    }
    // The body pose stands on the left, so the part's offset turns and moves with the body: an
    // unturned body at (10, 0, 0) and an offset of (0, 1, 0) give (10, 1, 0).
    return (bodyPose * part->getLocalTransform()).getOrigin();
}

void playControllerClick(const ControllerBase& controller, const std::string& eventName) {
    playAudioAt(eventName, controllerClickPosition(controller), btVector3(0.0f, 0.0f, 0.0f), {});
}
