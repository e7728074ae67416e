#pragma once

#include "objects/geometry/BlockBox.h"
#include "objects/geometry/Vec3i.h"
#include "objects/model/NetObj.h"
#include "objects/model/RevisionCounter.h"

#include <LinearMath/btTransform.h>
#include <LinearMath/btVector3.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

class BodyPhysicsProxy;
class ChildShape;
class Joint;

// One rigid piece of a creation: the parts (ChildShape) that move together as one simulated
// object, with one world transform. A replicated object of kind 0; the concrete kinds are
// StaticBody, DynamicBody and GhostBody.
//
// The body keeps face-contact links between its parts up to date on every add and remove, so
// finding the connected components is a linear walk over existing links. It never decides by
// itself that it fell apart: after parts were removed, the server calls splitDisconnectedParts
// until it returns false and makes a new body from each group handed back.
//
// Invariants: the part at position i of the list has index i and this body as its body; the
// neighbour links are symmetric and hold exactly the pairs whose placed block boxes are glued
// face to face; mass is the sum of the parts' masses in the order they came and went.
//
// Main thread only (registry, network handlers, building tools); the physics task works on the
// body's proxy, never on its parts.
class RigidBody : public NetObj {
public:
    // The registry's factories: with the body's transform and id.
    RigidBody(const btTransform& transform, int32_t id);
    // The receiver and the save loader: id -1, identity transform.
    RigidBody();
    ~RigidBody() override;
    RigidBody(const RigidBody&) = delete;
    RigidBody& operator=(const RigidBody&) = delete;

    // ---- NetObj ----
    int32_t getId() const override { return id; }
    int32_t getKind() const override { return NetObjKindBody; }
    // 2 when never sent and revision > 0; 4 when revision is after sent revision
    // (RevisionCounter); 3 when revision < 0 and sent revision >= 0 (a body removed before it
    // was ever sent reports 3 too); else 0.
    int32_t getSyncState() const override;
    void markSynced() override { sentRevision = revision; }
    // Writes the body id.
    void serializeCreate(uint64_t recipient, BitStream& stream) override;
    // Stores the authoritative flag and reads the body id.
    void deserializeCreate(BitStream& stream, bool authoritative) override;
    // Reads nothing. A body with parts raises its revision; an authoritative body without parts
    // marks itself removed (revision -1); otherwise nothing. The kinds with update data end
    // their readers with applyUpdateRevision.
    void deserializeUpdate(BitStream& stream) override;
    // Stores the weak self reference; revision and sent revision become 0.
    void init(const std::shared_ptr<NetObj>& self) override;

    // ---- kind ----
    virtual bool isStatic() const { return false; }
    virtual bool isDynamic() const { return false; }
    virtual bool isGhost() const { return false; }
    virtual bool isOnLift() const { return false; }
    // Whether the terrain keeps a part out of this body: it blocks only what would move, a
    // dynamic body's part. Static and lifted bodies may be built into the ground.
    bool terrainBlocksParts() const { return isDynamic(); }
    virtual void setTransform(const btTransform& value) { transform = value; }
    // The physics side of the body, built anew after each structural change.
    virtual std::shared_ptr<BodyPhysicsProxy> createPhysics() = 0;

    // ---- membership ----
    // Appends the part, links it with every part it touches and, when authoritative, raises the
    // revisions of the part, of its interactive part and of the body. A null part is ignored.
    void addChildShape(const std::shared_ptr<ChildShape>& child);
    // Takes the part out: the last part moves into its slot. When authoritative, the revisions
    // are raised first. A part that is not in this body is ignored.
    void removeChildShape(const std::shared_ptr<ChildShape>& child);
    // Empty when the index is out of range.
    std::shared_ptr<ChildShape> getChildShape(uint32_t index) const;
    uint32_t getChildShapeCount() const { return static_cast<uint32_t>(childShapes.size()); }
    const std::vector<std::shared_ptr<ChildShape>>& getChildShapes() const { return childShapes; }

    // ---- components and splitting ----
    // Labels the parts by face-connected component and returns the number of components.
    // Component L holds the parts reachable from the lowest-indexed part outside components 1
    // to L-1, so component 1 always holds part 0. Works without recursion, so a chain of any
    // length is labelled.
    int computeComponents();
    // The highest label, with a copy of its index set in `out`; 0 (out untouched) when there
    // are fewer than two components.
    int takeLastComponent(std::set<int32_t>& out) const;
    void eraseComponent(int label);
    const std::map<int32_t, std::set<int32_t>>& getComponents() const { return components; }
    // Splits off exactly one component, the one whose lowest index is highest, detaching its
    // parts from the highest index downwards through the registry and appending them to `out`.
    // False when the parts hang together (fewer than two components).
    bool splitDisconnectedParts(std::vector<std::shared_ptr<ChildShape>>& out);

    // ---- building operations (RigidBodyBuilding.cpp) ----
    // Host, before `child` (a block about to be attached) joins this body: absorbs, one per
    // pass, every neighbouring block of the same uuid and colour that forms one box with it.
    // Each absorbed block is detached through the registry, its joints move to `child`, and
    // it is appended to `absorbed`; `child` ends with identity axes at the union's lower
    // corner and the union's size. True when anything was absorbed. A non-block is left alone.
    bool mergeBlocks(const std::shared_ptr<ChildShape>& child,
                     std::vector<std::shared_ptr<ChildShape>>& absorbed);
    // Fills the neighbours of a part that is not in this body with the indices of the parts
    // it touches face to face. This body's parts are not changed.
    void findNeighbours(ChildShape& outside) const;
    // For a block whose neighbours were just found: the index of the first neighbour that is a
    // block of the same uuid and colour and forms one box with it (two axes equal, one meeting
    // end to end), with that box's lower corner and size; -1 when there is none.
    int32_t findMergeableNeighbour(const ChildShape& block, Vec3i& lowerCorner, Vec3i& size) const;
    // May `candidate` (a part in no body) be built at `aimedCell` against `target`? It must
    // cover the aimed cell, respect a given joint's far end (or the target's joint at the cell),
    // not fill a cell that a half-attached joint reaches into, overlap no part (contact tested
    // on `axis`, 0 x, 1 y, 2 z) and touch at least one part, unless it hangs on the far end of
    // a joint longer than 0. `flags` are the item flags of the part (16: a joint part).
    bool testPartPlacement(const ChildShape& candidate, const Vec3i& aimedCell, int32_t flags, int axis,
                           const std::shared_ptr<ChildShape>& target,
                           const std::shared_ptr<Joint>& joint) const;
    // Whether the box (all faces sticky) anchored at the cell interpenetrates any part.
    bool overlapsBlockBox(const BlockBox& box, const Vec3i& anchor) const;
    // Adds every joint attached to any part of this body, each once.
    void collectJoints(std::set<std::shared_ptr<Joint>>& out) const;
    // Adds this body and every body joined to it through joints (walkConnectedBodies).
    void collectConnectedBodies(std::set<std::shared_ptr<RigidBody>>& out);
    // ---- end of building operations ----

    // ---- bounds ----
    // Integer bounds of all placed part boxes in body-local cells; a body without parts keeps
    // the corners (INT32_MAX, ...) and (INT32_MIN, ...).
    void computeBlockBounds();
    // World bounds: with a proxy, the box the physics engine reports for the proxy's shape at
    // the simulated body's transform; without one, the integer bounds (compute them first)
    // turned by the body's transform.
    void updateBounds(const BodyPhysicsProxy* proxy);

    // ---- fields ----
    std::shared_ptr<RigidBody> getSelf() const { return self.lock(); }
    int32_t getRevision() const { return revision; }
    void setRevision(int32_t value) { revision = value; }
    void incrementRevision() { revision = RevisionCounter::next(revision); }
    int32_t getSentRevision() const { return sentRevision; }
    void setSentRevision(int32_t value) { sentRevision = value; }
    const btTransform& getTransform() const { return transform; }
    float getMass() const { return mass; }
    const Vec3i& getBlockBoundsMin() const { return blockBoundsMin; }
    const Vec3i& getBlockBoundsMax() const { return blockBoundsMax; }
    const btVector3& getWorldBoundsMin() const { return worldBoundsMin; }
    const btVector3& getWorldBoundsMax() const { return worldBoundsMax; }
    int32_t getConnectedGroup() const { return connectedGroup; }
    void setConnectedGroup(int32_t value) { connectedGroup = value; }

protected:
    // With parts, revision += 1; without parts and authoritative, revision := -1.
    void applyUpdateRevision();
    // A part joined or left this body: its revision, its interactive part's and this body's
    // rise by one.
    void raiseMembershipRevisions(ChildShape& child);
    // Detaches a part through the registry when there is one, else directly.
    void detachThroughRegistry(const std::shared_ptr<ChildShape>& child);

    std::weak_ptr<RigidBody> self;
    int32_t revision = 0;
    int32_t sentRevision = 0;
    int32_t id = -1;
    btTransform transform = btTransform::getIdentity();
    float mass = 0.0f;
    std::map<int32_t, std::set<int32_t>> components;
    std::vector<std::shared_ptr<ChildShape>> childShapes;
    Vec3i blockBoundsMin;
    Vec3i blockBoundsMax;
    btVector3 worldBoundsMin{0.0f, 0.0f, 0.0f};
    btVector3 worldBoundsMax{0.0f, 0.0f, 0.0f};
    int32_t connectedGroup = 0;
};

// Moves every part of `from` to `to`, last part first, detaching and attaching through the
// registry (blocks may merge on the way on the host). Nothing when either is empty or both are
// the same body.
void moveAllChildShapes(const std::shared_ptr<RigidBody>& from, const std::shared_ptr<RigidBody>& to);

// Reports the start body (with an empty joint) and then every body reached from it through
// joints, each once, depth first, together with the joint through which it was first reached.
// The joints of a body are followed part by part in index order and, within a part, in the
// cell order of its joint map; a joint whose other end is missing, in no body or in a body
// already reported leads nowhere (so a joint between two parts of one body reports nothing).
// Bodies are told apart by identity, not id, so bodies not yet registered (id -1) walk too.
// The walk keeps its own stack: a chain of any length is walked. Defined with the building
// operations (RigidBodyBuilding.cpp).
using ConnectedBodyCallback = std::function<void(const std::shared_ptr<RigidBody>& body,
                                                 const std::shared_ptr<Joint>& joint, void* context)>;
void walkConnectedBodies(const ConnectedBodyCallback& callback, void* context,
                         const std::shared_ptr<RigidBody>& start);
