/*
 * Builds the ghost's physics through the shared fixed-body builder with ghost flags.
 */
#include "objects/model/GhostBody.h"

#include "objects/physics/BodyPhysicsBuilder.h"

std::shared_ptr<BodyPhysicsProxy> GhostBody::createPhysics() {
    return BodyPhysicsBuilder::buildFixed(*this, GhostCollisionFlags, true);
}
