#pragma once

#include "objects/model/RigidBody.h"

#include <LinearMath/btVector3.h>

#include <cstdint>
#include <memory>

// A body that the physics world simulates; the host sends its motion twice a second. Type id 2.
//
// Data layouts (values written whole through the bit stream, so big-endian; a four-float unit
// goes out as w, z, y, x, see Float4Record):
//   create: u32 id (4 bytes); the pose follows in the update sent in the same frame
//   update (29 bytes): rotation quaternion (x, y, z, w) as one unit, origin x, y, z as three
//     floats, tag byte (sent revision & 127) + 128
//   state (65 bytes): centre-of-mass rotation quaternion, centre-of-mass position, linear
//     velocity, angular velocity (each one four-float unit), then awake * 128 + (sent revision
//     & 127)
//
// On a client the sent revision holds the 7-bit tag of the last update received; a state is
// applied only under the same tag, so a state never undoes a newer update.
class DynamicBody : public RigidBody {
public:
    static constexpr float StateInterval = 0.5f;
    // Length of one physics step, seconds: a state is moved in time by whole steps.
    static constexpr float StepTime = 0.025f;

    using RigidBody::RigidBody;

    uint8_t getTypeId() const override { return NetTypeDynamicBody; }
    bool hasStateUpdates() override { return isDue(); }
    // After an update went out a state follows at once.
    void onUpdateSent() override { resetSendTimer(0.0f); }
    float sendInterval() override { return StateInterval; }
    bool isDynamic() const override { return true; }

    // The sync state of a body, or changed when the body came to rest since its last update
    // went out: the resting pose then goes to every player in a reliable update, because the
    // states that carried the motion are not sure to arrive and a player without physics of
    // its own reads only the updates.
    int32_t getSyncState() const override;
    void markSynced() override;
    // The host's physics has just put the body to rest.
    void markCameToRest() { restingPoseDue = true; }

    // ---- data layouts ----
    // The pose of the body origin (from the proxy without smoothing when there is one, else the
    // body's transform) and the tag.
    void serializeUpdate(uint64_t recipient, BitStream& stream, bool full) override;
    // Reads pose and tag; the sent revision becomes 0 when authoritative, else the tag's low 7
    // bits. A pose with any component not finite, or a quaternion too short to turn into a
    // rotation, becomes the identity rotation at (0, 0, 16) and the simulated body is left
    // where it is; otherwise the simulated body (when there is one) is put at the pose. Then
    // the revision rule of bodies.
    void deserializeUpdate(BitStream& stream) override;
    // The simulated body's centre-of-mass pose, velocities and awake flag; without physics an
    // identity rotation, zeros and awake.
    void serializeState(uint64_t recipient, BitStream& stream) override;
    // Applies a state of the host's step `tick` when the body has physics and the state's tag
    // equals the sent revision: velocities set, the pose moved by at most one step toward this
    // client's time, the simulated body put there and the shown pose smoothed from where it was;
    // sleeping follows the awake flag. A state with a component that is not finite is not
    // applied. In every case the sent revision becomes the state's tag.
    void deserializeState(uint32_t tick, BitStream& stream) override;

    // ---- physics ----
    // Simulated about the centre of mass of its parts; see BodyPhysicsBuilder::buildDynamic.
    std::shared_ptr<BodyPhysicsProxy> createPhysics() override;

    // Steps between the host's step `tick` and this client's time, clamped to -1 ... 1: tick -
    // local step count - server tick offset, or 0 when the offset is 0 (nothing measured).
    static int32_t stepDifference(uint32_t tick, int32_t localStepCount, int32_t serverTickOffset);

private:
    bool restingPoseDue = false;

    // The body's proxy in the registry's physics world, or empty.
    std::shared_ptr<BodyPhysicsProxy> findProxy() const;
};

// A new dynamic body through the registry at the body's transform with its origin moved by
// `offset`, holding all of the body's parts; empty when the body is not static or no new body
// could be made (on a client). The caller removes the emptied old body.
std::shared_ptr<RigidBody> convertToDynamicBody(const std::shared_ptr<RigidBody>& body,
                                                const btVector3& offset);
