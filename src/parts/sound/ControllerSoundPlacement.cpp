/*
 * Reads world poses for sound placement while holding the physics world's lock. The placement
 * function passes through the locked transform reader, then hands position and velocity to up to
 * two events. The joint reader takes the lock itself and combines the pose of the joint's first
 * body with the joint's local frame.
 */
#include "parts/sound/ControllerSoundPlacement.h"

#include "audio/AudioEventInterface.h"
#include "objects/model/ChildShape.h"
#include "objects/model/GOMBase.h"
#include "objects/model/Joint.h"
#include "objects/model/RigidBody.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "objects/physics/PhysicsBase.h"
#include "parts/ControllerBase.h"

btVector3 placeControllerSounds(const ControllerBase& controller, AudioEventInterface* first,
                                AudioEventInterface* second) {
    btVector3 position(0.0f, 0.0f, 0.0f);
    btVector3 velocity(0.0f, 0.0f, 0.0f);
    btVector3 forward(0.0f, 0.0f, 0.0f);
    btVector3 up(0.0f, 0.0f, 0.0f);
    readLockedWorldTransform(controller, position, velocity, forward, up);
    const AudioEventInterface::Vector where = {position.x(), position.y(), position.z()};
    const AudioEventInterface::Vector speed = {velocity.x(), velocity.y(), velocity.z()};
    // The events get fixed axes, so the two directions read above do not affect them and turning
    // the part leaves their orientation unchanged.
    const AudioEventInterface::Vector front = {0.0f, 1.0f, 0.0f};
    const AudioEventInterface::Vector top = {0.0f, 0.0f, 1.0f};
    for (AudioEventInterface* event : {first, second}) {
        if (event != nullptr) {
            event->set3DAttributes(where, speed, front, top);
        }
    }
    return velocity;
}

void readLockedWorldTransform(const ControllerBase& controller, btVector3& position, btVector3& velocity,
                              btVector3& direction1, btVector3& direction2) {
    GOMBase* registry = GOMBase::getInstance();
    PhysicsBase* physics = registry != nullptr ? registry->getPhysics().get() : nullptr;
    if (physics != nullptr) {
        // The lock lasts until the end of this block, so position, velocity and both directions
        // come from one state of the world.
        const PhysicsBase::WorldLock lock = physics->lockWorld();
        controller.getWorldTransform(position, velocity, direction1, direction2);
    } else {
        controller.getWorldTransform(position, velocity, direction1, direction2);
    }
}

btVector3 readLockedJointPosition(const Joint& joint) {
    GOMBase* registry = GOMBase::getInstance();
    const std::shared_ptr<ChildShape> part = joint.getChildShapeA();
    const std::shared_ptr<RigidBody> body = part ? part->getBody() : std::shared_ptr<RigidBody>();
    if (registry == nullptr || !body) {
        return btVector3(0.0f, 0.0f, 0.0f);
    }
    // The proxy is looked up by body id and may be absent even though the body exists, hence the
    // second check for null.
    const std::shared_ptr<BodyPhysicsProxy> proxy = registry->getBodyPhysics(body->getId());
    PhysicsBase* physics = registry->getPhysics().get();
    if (!proxy || physics == nullptr) {
        return btVector3(0.0f, 0.0f, 0.0f);
    }
    const PhysicsBase::WorldLock lock = physics->lockWorld();
    // The joint's frame is local to the body, so it goes on the right of the product. The result
    // is computed before the lock is released.
    return (proxy->getWorldTransform(false) * joint.getFrameA()).getOrigin();
}
