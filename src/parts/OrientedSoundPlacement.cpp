/*
 * Reads a controller's world placement and motion and passes them to an audio event. The physics
 * world's lock covers only the read: it is released at the end of its block, before the event is
 * touched.
 */
#include "parts/OrientedSoundPlacement.h"

#include "audio/AudioEventInterface.h"
#include "objects/model/GOMBase.h"
#include "objects/physics/PhysicsBase.h"
#include "parts/ControllerBase.h"

void placeOrientedSound(const ControllerBase& controller, AudioEventInterface& event) {
    btVector3 position(0.0f, 0.0f, 0.0f);
    btVector3 velocity(0.0f, 0.0f, 0.0f);
    // Forward and up start as perpendicular unit vectors, so an output that getWorldTransform
    // leaves alone still holds a defined value.
    btVector3 forward(0.0f, 0.0f, 1.0f);
    btVector3 up(0.0f, 1.0f, 0.0f);
    GOMBase* registry = GOMBase::getInstance();
    PhysicsBase* physics = registry != nullptr ? registry->getPhysics().get() : nullptr;
    if (physics != nullptr) {
        const PhysicsBase::WorldLock lock = physics->lockWorld();
        controller.getWorldTransform(position, velocity, forward, up);
    } else {
        controller.getWorldTransform(position, velocity, forward, up);
    }
    event.set3DAttributes({position.x(), position.y(), position.z()},
                          {velocity.x(), velocity.y(), velocity.z()}, {forward.x(), forward.y(), forward.z()},
                          {up.x(), up.y(), up.z()});
}
