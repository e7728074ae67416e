#pragma once

#include "objects/database/ItemUuid.h"
#include "objects/geometry/BlockBox.h"
#include "objects/geometry/Vec3i.h"
#include "objects/model/NetObj.h"

#include <LinearMath/btTransform.h>

#include <cstdint>
#include <memory>
#include <optional>

class ChildShape;
class ControllerBase;
class JointPhysicsProxy;
class RigidBody;
class btCollisionShape;
class btRigidBody;

// A link between two child shapes, usually of two different bodies, at one cell of each: the
// common base of bearings (RotationalJoint) and springs (SpringJoint). A replicated object of
// kind 2.
//
// Side A is the owning side: the joint sits on a cell of child shape A, and taking it off A
// removes it (ChildShape::takeJointAt). Side B is the part built against the joint's free end.
// The parts hold their joints (ChildShape's joint map); the joint's links to its parts are
// weak, so parts and joints never keep each other alive, and a part that is gone counts as
// missing.
// Each side is stored as the part, the cell of that part's body grid at which the joint sits,
// and two unit axes (z and x); the frame of a side has the basis columns (x, z x x, z) and its
// origin at the centre of the cell (0.25 x cell + 0.125), in the grid frame of that part's
// body.
//
// A joint with both parts gets a physics constraint (createConstraint) from the registry's
// synchronise pass; every revision step makes the registry throw the constraint away and build
// it anew with the current frames.
//
// Threads: the registry and the network handlers use joints on the main thread; prePhysics and
// physicsTick run in the physics task, postPhysics in the registry's finishing pass. No locks.
class Joint : public NetObj {
public:
    // Joint kinds: what controllers and limits test.
    static constexpr int32_t KindBase = 0;
    static constexpr int32_t KindBearing = 1;
    static constexpr int32_t KindSpring = 2;

    // The receiver's constructor: everything empty or zero, id -1.
    Joint();
    // The host's constructor; joint kind 0 (each subclass sets its own).
    Joint(int32_t id, const ItemUuid& uuid, uint32_t colour);
    // Releases controller, child shape B, child shape A and the self pointer.
    ~Joint() override;
    Joint(const Joint&) = delete;
    Joint& operator=(const Joint&) = delete;

    // ---- NetObj ----
    int32_t getId() const override { return id; }
    int32_t getKind() const override { return NetObjKindJoint; }
    // 2 when sent revision = 0 and revision > 0; else 4 when revision is after sent revision
    // (RevisionCounter); else 3 when sent revision > 0 and revision < 0; else 0.
    int32_t getSyncState() const override;
    void markSynced() override { sentRevision = revision; }
    // Creation data: id (4), item uuid (16, bytes reversed), colour (4).
    void serializeCreate(uint64_t recipient, BitStream& stream) override;
    void deserializeCreate(BitStream& stream, bool authoritative) override;
    // Unlinks the joint from its parts.
    void deserializeRemove(BitStream& stream) override;
    // Unlinks the joint: the update block that follows links it again from scratch.
    void deserializePreUpdate(BitStream& stream) override;
    // Update data: child shape A id, child shape B id (-1 when missing), then position A,
    // position B, z axis A, z axis B, x axis A, x axis B (each a Vec3i, 12 bytes).
    void serializeUpdate(uint64_t recipient, BitStream& stream, bool full) override;
    // Reads the update data and links the joint into the named parts (see the source). A
    // joint without child shape A after reading is not linked into child shape B: side A owns
    // the joint, and a joint without it is refused rather than left for later code to use.
    void deserializeUpdate(BitStream& stream) override;
    // Body A's answers; a joint without body A is visible to everyone and persistent.
    bool isVisibleTo(uint64_t recipient) override;
    bool isPersistent() override;
    // Stores the self pointer; revision and sent revision become 0.
    void init(const std::shared_ptr<NetObj>& self) override;

    // ---- joint operations ----
    // Revision += 1, and the controller's revision += 1 when there is a controller.
    virtual void markChanged();
    // Physics task, before the physics advances (once per frame); nothing here.
    virtual void prePhysics(float dt);
    // Physics task, before every fixed substep; nothing here.
    virtual void physicsTick(float dt);
    // Main thread, once per frame after the physics step; nothing here.
    virtual void postPhysics(float dt);
    // The physics constraint between the two bodies, for the current revision; empty when a
    // part, a body or a body's physics is missing.
    virtual std::shared_ptr<JointPhysicsProxy> createConstraint() = 0;
    // The joint's centre frame in body A's grid frame; false here.
    virtual bool getCentreFrame(btTransform& out) const;
    // Reach in cells beyond the joint's own cell: 0 here and for bearings.
    virtual int32_t getLength() const;
    // Whether the joint counts as having a free end; false here.
    virtual bool isOpenEnded() const;
    // One controller drives a joint. Setting one while another still drives it: a joint of the
    // host (authoritative) keeps the first and answers false; a replica follows the host, whose
    // newest driver may reach it before the former one lets go, so the former one lets go here.
    // An empty controller always clears.
    virtual bool setController(const std::shared_ptr<ControllerBase>& controller);
    virtual std::shared_ptr<ControllerBase> getController() const;

    // ---- parts ----
    std::shared_ptr<ChildShape> getChildShapeA() const { return childShapeA.lock(); }
    std::shared_ptr<ChildShape> getChildShapeB() const { return childShapeB.lock(); }
    // The body of child shape A (B); empty when that part is missing or in no body.
    std::shared_ptr<RigidBody> getBodyA() const;
    std::shared_ptr<RigidBody> getBodyB() const;
    // Id of body A, or -1.
    int32_t getBodyAId() const;
    // Store the part only (no joint map, no revision).
    void setChildShapeA(const std::shared_ptr<ChildShape>& part) { childShapeA = part; }
    void setChildShapeB(const std::shared_ptr<ChildShape>& part) { childShapeB = part; }
    // Set part, cell and axes of one side; neither touches the parts' joint maps or the
    // revision.
    void setAttachmentA(const Vec3i& position, const Vec3i& zAxis, const Vec3i& xAxis,
                        const std::shared_ptr<ChildShape>& part);
    void setAttachmentB(const Vec3i& position, const Vec3i& zAxis, const Vec3i& xAxis,
                        const std::shared_ptr<ChildShape>& part);
    // Side A becomes `replacement` when it was `old`; then side B likewise (both when both
    // were `old`).
    void replaceChildShape(const std::shared_ptr<ChildShape>& old,
                           const std::shared_ptr<ChildShape>& replacement);
    void replaceChildShape(const ChildShape* old, const std::shared_ptr<ChildShape>& replacement);
    // Child shape B for A, child shape A for B, else empty.
    std::shared_ptr<ChildShape> otherChild(const std::shared_ptr<ChildShape>& part) const;
    std::shared_ptr<ChildShape> otherChild(const ChildShape* part) const;
    // Takes the joint off child shape B (at position B) and then off child shape A (at
    // position A), clearing both sides. On an authoritative joint the A side marks the joint
    // removed (revision -1).
    void unlink();

    // ---- geometry ----
    // Frame of side A (B) in the grid frame of that part's body, world units.
    btTransform getFrameA() const;
    btTransform getFrameB() const;
    // The cells the joint occupies on side A: a box of extents (1, 1, 1) with no sticky faces,
    // stretched to getLength() + 1 cells along z axis A, and its anchor.
    void getCellBox(BlockBox& box, Vec3i& anchor) const;
    // A cylinder along the joint for ray picking, and its transform in body A's grid frame.
    std::shared_ptr<btCollisionShape> createPickShape(btTransform& out) const;
    // Move one side by a rigid transform of its body frame (world units): new cell, axes and
    // anchor fix, then markChanged.
    void transformAttachmentA(const btTransform& transform);
    void transformAttachmentB(const btTransform& transform);

    // ---- fields ----
    std::shared_ptr<Joint> getSelf() const { return self.lock(); }
    int32_t getJointKind() const { return jointKind; }
    const ItemUuid& getUuid() const { return uuid; }
    uint32_t getColour() const { return colour; }
    void setColour(uint32_t value) { colour = value; }
    int32_t getRevision() const { return revision; }
    void setRevision(int32_t value) { revision = value; }
    int32_t getSentRevision() const { return sentRevision; }
    void setSentRevision(int32_t value) { sentRevision = value; }
    const Vec3i& getPositionA() const { return positionA; }
    const Vec3i& getPositionB() const { return positionB; }
    const Vec3i& getZAxisA() const { return zAxisA; }
    const Vec3i& getZAxisB() const { return zAxisB; }
    const Vec3i& getXAxisA() const { return xAxisA; }
    const Vec3i& getXAxisB() const { return xAxisB; }

    // A frame in grid cells turned into world units: basis columns (x, z x x, z), origin at the
    // cell centre. Shared by both sides.
    static btTransform makeCellFrame(const Vec3i& position, const Vec3i& zAxis, const Vec3i& xAxis);

protected:
    // Moving and cutting a part moves the joint ends on it (ChildShape::shiftBy).
    friend class ChildShape;

    // Frames A and B in the two simulated bodies' frames (each body proxy's local offset
    // applied to the grid frame), with the two simulated bodies; false when a part, a body or
    // a body's physics is missing, or when both parts are in the same body (nothing to join).
    struct ConstraintFrames {
        btTransform frameA;
        btTransform frameB;
        btRigidBody* rigidA = nullptr;
        btRigidBody* rigidB = nullptr;
    };
    std::optional<ConstraintFrames> getConstraintFrames() const;
    void setJointKind(int32_t kind) { jointKind = kind; }
    // The reading of deserializeUpdate; false (nothing changed) when the stream runs short.
    bool readJointUpdate(BitStream& stream);
    // Moves one side (see transformAttachmentA).
    static void transformAttachment(const btTransform& transform, Vec3i& position, Vec3i& zAxis,
                                    Vec3i& xAxis);

    std::weak_ptr<Joint> self;
    int32_t revision = 0;
    int32_t sentRevision = 0;
    int32_t id = -1;
    int32_t jointKind = KindBase;
    ItemUuid uuid{};
    uint32_t colour = 0;
    std::weak_ptr<ChildShape> childShapeA;
    std::weak_ptr<ChildShape> childShapeB;
    Vec3i positionA;
    Vec3i positionB;
    Vec3i zAxisA;
    Vec3i zAxisB;
    Vec3i xAxisA;
    Vec3i xAxisB;
    // Held weakly: the controller holds the joints it drives, and a strong link back would keep
    // both alive for ever once the registry let them go.
    std::weak_ptr<ControllerBase> controller;
};
