/*
 * Builds the ghost's physics as a fixed body with its own collision flags.
 */
#include "objects/GhostBody.h"

#include "objects/BodyPhysicsBuilder.h"

std::shared_ptr<BodyPhysicsProxy> GhostBody::createPhysics() {
    return BodyPhysicsBuilder::buildFixed(*this, GhostCollisionFlags, true);
}
