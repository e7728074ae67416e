#pragma once

#include "objects/geometry/BlockBox.h"
#include "objects/geometry/Vec3i.h"
#include "objects/model/NetObj.h"
#include "objects/model/RevisionCounter.h"
#include "objects/shapes/Shape.h"

#include <LinearMath/btTransform.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

class ControllerBase;
class Joint;
class RigidBody;

// One placed part or block of a creation: its anchor cell and two unit axes on its body's
// block grid, the Shape that says which item it is and how it collides, its place in the body
// that holds it (index, face-contact neighbours, component label), the joints attached to its
// cells and the interactive part (ControllerBase) it may carry. A replicated object of kind 1,
// type id 0.
//
// The holding body sets and clears index, body link, neighbours and label (RigidBody); the
// body link is weak, so a body and its parts never keep each other alive. The part holds its
// joints (at most one per cell, keyed by the cell in body-grid cells); the joints point back
// at it weakly. The controller is reached through ControllerSeam.
//
// A part always has a Shape once it is in use: a part whose item the part database does not
// list is left without one by deserializeCreate and refused by the registry
// (GOMBase::addChildShape); every operation here copes with a missing Shape all the same.
//
// Main thread only (registry, network handlers, building tools).
class ChildShape : public NetObj {
public:
    // The host's constructor: index -1, no body. The revisions are set by setSelf.
    ChildShape(const Vec3i& position, const Vec3i& zAxis, const Vec3i& xAxis, std::shared_ptr<Shape> shape,
               int32_t id);
    // The receiver's constructor: position and axes zero, no shape, id -1, index -1.
    ChildShape();
    // Copies every member, sharing the Shape and the body; the building tools test placements
    // with such copies.
    ChildShape(const ChildShape&) = default;
    ChildShape& operator=(const ChildShape&) = default;
    ~ChildShape() override;

    // Stores the weak self pointer and sets revision and sent revision to 0. Every creator
    // calls it right after construction (init does the same).
    void setSelf(const std::shared_ptr<ChildShape>& self);

    int32_t getId() const override { return id; }
    int32_t getKind() const override { return NetObjKindChildShape; }
    uint8_t getTypeId() const override { return NetTypeChildShape; }
    // 2 when sent revision = 0 and revision > 0; else 4 when revision is after sent revision
    // (RevisionCounter); else 3 when sent revision > 0 and revision < 0; else 0 (a part never
    // sent and then removed reports 0).
    int32_t getSyncState() const override;
    void markSynced() override { sentRevision = revision; }
    // Creation data: id (4), item uuid (16, bytes reversed).
    void serializeCreate(uint64_t recipient, BitStream& stream) override;
    // Reads id and uuid and makes the part's Shape from the part database: a block item gets
    // a 1 x 1 x 1 block, any other item its own shape. An item the database does not list (or
    // no database) leaves the part without a Shape (hasShape false), which the registry
    // refuses.
    void deserializeCreate(BitStream& stream, bool authoritative) override;
    // When the part is in a body, it leaves that body through the registry; then the joint map
    // is emptied without calling the joints.
    void deserializeRemove(BitStream& stream) override;
    // Update data: body id (4), position (12), colour (4), then for a block its size (12),
    // else one orientation byte (high nibble z axis code + 4, low nibble x axis code + 4).
    void serializeUpdate(uint64_t recipient, BitStream& stream, bool full) override;
    // Reads the update data, leaves the current body and enters the named one (see the
    // source); revision += 1. A stream that runs short changes nothing further.
    void deserializeUpdate(BitStream& stream) override;
    // Both ask the holding body; a part in no body is visible and persistent.
    bool isVisibleTo(uint64_t recipient) override;
    bool isPersistent() override;
    void init(const std::shared_ptr<NetObj>& self) override;

    std::shared_ptr<ChildShape> getSelf() const { return self.lock(); }
    std::shared_ptr<Shape> getShape() const { return shape; }
    bool hasShape() const { return shape != nullptr; }
    std::shared_ptr<RigidBody> getBody() const { return body.lock(); }

    // ---- shape and controller ----
    // Gives back the Shape's physics shape, so that the next body rebuild makes a fresh one.
    void updateShape();
    std::shared_ptr<ControllerBase> getController() const { return controller; }
    // Detaches the old controller from this part, stores the new one and attaches it to this
    // part (ControllerBase::setShape).
    void setController(const std::shared_ptr<ControllerBase>& value);
    // Disconnects the controller from everything (occupant, outputs, joints, inputs), detaches
    // it, marks it removed and forgets it. Nothing without a controller.
    void removeController();
    // The part's transform in its body's frame (world units): basis columns (x, z x x, z),
    // origin 0.25 x position plus the basis times the Shape's half extents, the centre of the
    // turned box.
    btTransform getLocalTransform() const;

    // ---- joints ----
    using JointMap = std::map<Vec3i, std::shared_ptr<Joint>>;
    const JointMap& getJoints() const { return joints; }
    // When authoritative and in a body, the body's revision += 1; then the joint is stored at
    // the cell unless the cell already holds one (the old joint stays).
    void addJoint(const Vec3i& cell, const std::shared_ptr<Joint>& joint);
    // The joint at that cell, or empty.
    std::shared_ptr<Joint> getJointAt(const Vec3i& cell) const;
    // Erases the first entry (in cell order) that holds the joint; nothing when none does.
    void removeJoint(const Joint* joint);
    void removeJoint(const std::shared_ptr<Joint>& joint) { removeJoint(joint.get()); }
    // Takes the joint at the cell off this part and returns it (empty when there is none). On
    // the owning side (this part is the joint's child shape A) the joint also leaves its
    // controller and child shape B and loses both attachments, and an authoritative part marks
    // it removed (revision -1); on side B only attachment B is cleared (and the joint marked
    // changed when authoritative). An authoritative part in a body raises the body's revision.
    std::shared_ptr<Joint> takeJointAt(const Vec3i& cell);
    // takeJointAt on the first cell until the map is empty.
    void removeAllJoints();
    // Joint::markChanged on every joint.
    void notifyJoints();
    // Number of bearings (joint kind 1) in the map.
    int32_t countBearings() const;
    // Moves every entry to `target` (an entry the target already has for a cell stays) and
    // points each joint at the target instead of this part; empties this part's map.
    void transferJoints(const std::shared_ptr<ChildShape>& target);
    // True when `box` anchored at the candidate's position interpenetrates the cells of a
    // joint of this part that lacks a part on either side (other than `ignore`).
    bool freeJointOverlaps(const BlockBox& box, const ChildShape& candidate, const Joint* ignore) const;

    // ---- moving and cutting ----
    // Moves the part and its joint ends by whole cells (the joint map keys too); revision += 1,
    // and the controller's and body's revisions. The joints' revisions are left to the caller
    // (notifyJoints).
    void shiftBy(const Vec3i& offset);
    // Moves the part by the offset and its joint ends by the transform (body frame, world
    // units), re-keying the map by the new joint cells; revision += 1, and the controller's and
    // body's revisions.
    void translate(const Vec3i& offset, const btTransform& transform);
    // Cuts a block so that this part keeps exactly the cells from lo up to (not including) hi
    // that it covers: up to six new block parts, made through the registry (host only), cover
    // the rest, cut along x first, then y, then z; they are appended to `pieces` and carry the
    // joints whose cells they cover. This part's own Shape and position are not changed: the
    // caller resizes it. Returns the number of new parts; 0 for a part that is not a block.
    int32_t splitBlock(const Vec3i& lo, const Vec3i& hi, std::vector<std::shared_ptr<ChildShape>>& pieces);

    const Vec3i& getPosition() const { return position; }
    void setPosition(const Vec3i& value) { position = value; }
    const Vec3i& getZAxis() const { return zAxis; }
    const Vec3i& getXAxis() const { return xAxis; }
    void setAxes(const Vec3i& z, const Vec3i& x) {
        zAxis = z;
        xAxis = x;
    }

    // The Shape's box turned by the z axis and x axis; it is anchored at getPosition(). A part
    // without a Shape has an empty box with no sticky faces, which touches nothing.
    BlockBox getBlockBox() const;
    // The Shape's mass, 0 without a Shape.
    float getShapeMass() const;

    int32_t getRevision() const { return revision; }
    void setRevision(int32_t value) { revision = value; }
    void incrementRevision() { revision = RevisionCounter::next(revision); }
    int32_t getSentRevision() const { return sentRevision; }
    void setSentRevision(int32_t value) { sentRevision = value; }

    // Position in the holding body's list of parts; -1 while in no body.
    int32_t getIndex() const { return index; }
    // Indices of the parts of the same body whose boxes touch this one face to face.
    const std::set<int32_t>& getNeighbours() const { return neighbours; }
    // Label of the last component labelling of the body; 0 when unlabelled.
    int32_t getComponentLabel() const { return componentLabel; }

protected:
    friend class RigidBody;

    // After a move: revision += 1, the controller's and the body's revisions += 1.
    void raiseRevisionsAfterMove();

    Vec3i position;
    Vec3i zAxis;
    Vec3i xAxis;
    std::shared_ptr<Shape> shape;
    std::weak_ptr<ChildShape> self;
    int32_t revision = 0;
    int32_t sentRevision = 0;
    int32_t id = -1;
    int32_t index = -1;
    std::weak_ptr<RigidBody> body;
    JointMap joints;
    std::shared_ptr<ControllerBase> controller;
    std::set<int32_t> neighbours;
    int32_t componentLabel = 0;
};
