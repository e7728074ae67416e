#pragma once

#include "objects/model/RigidBody.h"

#include <cstdint>
#include <memory>

// A body seen only by its owner's client and never saved. Type id 19.
//
// Data layouts: create is the u32 id alone; the update carries nothing (reading one applies the
// revision rule of bodies); no state.
class GhostBody : public RigidBody {
public:
    // Collision flags of the simulated object: static only, no custom material callbacks.
    static constexpr int GhostCollisionFlags = 1;

    using RigidBody::RigidBody;

    uint8_t getTypeId() const override { return NetTypeGhostBody; }
    bool isVisibleTo(uint64_t recipient) override { return recipient == owner; }
    bool isPersistent() override { return false; }
    bool isGhost() const override { return true; }
    // As a static body's (mass 0, the body's own frame), but kept out of the dynamics world.
    std::shared_ptr<BodyPhysicsProxy> createPhysics() override;

    // The client that may see the body; set by the code that spawns the ghost creation right
    // after the registry made the body. 0 until then.
    uint64_t getOwner() const { return owner; }
    void setOwner(uint64_t value) { owner = value; }

protected:
    uint64_t owner = 0;
};
