#pragma once

#include "objects/model/RigidBody.h"

#include <cstdint>
#include <memory>

class BodyCarrier;

// A body that does not move by itself: creations that stand fixed in the world, and creations
// held by a lift (which moves them as kinematic objects). Type id 1.
//
// Data layouts (values written whole through the bit stream, so big-endian; see
// TransformRecord for the transform unit):
//   create: u32 id, then the transform as one 64-byte unit (68 bytes)
//   update: i32 lift id (4 bytes)
class StaticBody : public RigidBody {
public:
    // Collision flags of the simulated object: static (1) or kinematic (2), each with custom
    // material callbacks (8).
    static constexpr int StaticCollisionFlags = 9;
    static constexpr int KinematicCollisionFlags = 10;

    using RigidBody::RigidBody;

    uint8_t getTypeId() const override { return NetTypeStaticBody; }
    // Also sets the lift id to -1 (stands on no lift and never stood on one).
    void init(const std::shared_ptr<NetObj>& self) override;
    bool isStatic() const override { return true; }
    // A lift id above 0 means the body stands on that lift.
    bool isOnLift() const override { return liftId > 0; }

    // ---- data layouts ----
    // Id and transform.
    void serializeCreate(uint64_t recipient, BitStream& stream) override;
    // Stores the authoritative flag, reads id and transform. A transform with any rotation or
    // origin component that is not finite is replaced by the identity rotation at (0, 0, 16).
    void deserializeCreate(BitStream& stream, bool authoritative) override;
    // The lift id.
    void serializeUpdate(uint64_t recipient, BitStream& stream, bool full) override;
    // Reads the lift id. A new lift id above 0 makes that lift (when registered) attach the
    // body, else the body stands on no lift (0); a change to 0 or -1 makes the old lift (when
    // registered) detach it. Then the revision rule of bodies. A body a player's lift takes
    // before it has physics starts where that lift's platform brings it to the pose it came with.
    void deserializeUpdate(BitStream& stream) override;
    // A body on a lift leaves the lift (when registered) before the receiver marks it removed.
    void deserializeRemove(BitStream& stream) override;

    // ---- physics ----
    // Mass 0, the parts' collision shapes in the body's frame at the body's transform; kinematic
    // while on a lift, else static; custom material callbacks on both.
    std::shared_ptr<BodyPhysicsProxy> createPhysics() override;

    // Moves every part of `other` into this body, last part first, shifting the parts (and their
    // joint ends) by the difference of the two origins in whole cells (rounded half away from
    // zero). Only the origins are compared; the parts keep their axes. Nothing when `other` is
    // empty or this body itself.
    void mergeFrom(const std::shared_ptr<StaticBody>& other);

    // The lift that carries the body; 0 once a lift let it go (the host then turns it dynamic).
    int32_t getLiftId() const { return liftId; }
    void setLiftId(int32_t value) { liftId = value; }

    // For a body the lift has just taken whose pose is where it stands once the platform has
    // arrived at its level: in a world with physics, while the body has no physics yet, lowers
    // the pose by the travel the lift's platform still has ahead (its physics is then made there
    // and carried up to that pose).
    void startOnPlatform(const BodyCarrier& lift);

protected:
    // The registered lift with that id as a body carrier, or null.
    static BodyCarrier* findLift(int32_t id, std::shared_ptr<NetObj>& holder);

    int32_t liftId = -1;
};

// A new static body through the registry with the body's transform, holding all of the body's
// parts; empty when the body is already static or no new body could be made (on a client).
// The caller removes the emptied old body.
std::shared_ptr<RigidBody> convertToStaticBody(const std::shared_ptr<RigidBody>& body);
