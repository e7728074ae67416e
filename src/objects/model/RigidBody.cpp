/*
 * Keeps a body's list of parts together with the graph of which parts touch, and derives mass,
 * connected components and bounds from it. A part's index equals its slot in the list, and
 * neighbour sets store these indices in both directions, so adding and removing must update the
 * slot, the index and the sets together. Components are computed from that graph and describe it
 * only until membership changes. Block bounds must be computed before the world bounds of a body
 * without physics, which are built from them.
 */
#include "objects/model/RigidBody.h"

#include "objects/geometry/BlockBox.h"
#include "objects/model/ChildShape.h"
#include "objects/model/ControllerSeam.h"
#include "objects/model/GOMBase.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "platform/peer/BitStream.h"

#include <BulletCollision/CollisionShapes/btCollisionShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int32_t Int32Max = std::numeric_limits<int32_t>::max();
constexpr int32_t Int32Min = std::numeric_limits<int32_t>::min();

// p + v in 64 bits, kept within the 32-bit range: positions and extents come from the
// network and the save file, and their sum must not overflow.
int32_t clampedSum(int32_t p, int32_t v) {
    const int64_t sum = int64_t(p) + int64_t(v);
    return static_cast<int32_t>(std::clamp<int64_t>(sum, Int32Min, Int32Max));
}

// Scales cell boundaries, not cell centres, so no half-cell offset is added.
btVector3 toWorldUnits(const Vec3i& cells) {
    return btVector3(0.25f * static_cast<float>(cells.x), 0.25f * static_cast<float>(cells.y),
                     0.25f * static_cast<float>(cells.z));
}

} // namespace

RigidBody::RigidBody(const btTransform& transform_, int32_t id_) : id(id_), transform(transform_) {}

RigidBody::RigidBody() = default;

RigidBody::~RigidBody() = default;

// Differs from revisionSyncState in that a removal also counts when nothing was sent yet: revision
// -1 with sent revision 0 gives removed here. Once the sent revision is negative too, the answer
// is none.
int32_t RigidBody::getSyncState() const {
    if (sentRevision == 0 && revision > 0) {
        return SyncStateCreated;
    }
    if (RevisionCounter::isAfter(revision, sentRevision)) {
        return SyncStateChanged;
    }
    if (revision < 0 && sentRevision >= 0) {
        return SyncStateRemoved;
    }
    return SyncStateNone;
}

void RigidBody::serializeCreate(uint64_t, BitStream& stream) {
    stream.write(static_cast<uint32_t>(id));
}

// A stream too short for the id leaves the present id in place.
void RigidBody::deserializeCreate(BitStream& stream, bool authoritative_) {
    setAuthoritative(authoritative_);
    uint32_t value = 0;
    if (stream.read(value)) {
        id = static_cast<int32_t>(value);
    }
}

void RigidBody::deserializeUpdate(BitStream&) {
    applyUpdateRevision();
}

// An empty body is marked removed only where this process is authoritative; an empty replica keeps
// its revision.
void RigidBody::applyUpdateRevision() {
    if (!childShapes.empty()) {
        revision = RevisionCounter::next(revision);
    } else if (isAuthoritative()) {
        revision = -1;
    }
}

// Has to run before parts are added, because addChildShape copies self into each part as its body
// link.
void RigidBody::init(const std::shared_ptr<NetObj>& self_) {
    self = std::static_pointer_cast<RigidBody>(self_);
    revision = 0;
    sentRevision = 0;
}

void RigidBody::raiseMembershipRevisions(ChildShape& child) {
    // The part's interactive part moves with it: clients and the save learn of the new body
    // through the part's, the body's and the interactive part's updates.
    child.incrementRevision();
    if (const std::shared_ptr<ControllerBase> controller = child.getController()) {
        ControllerSeam::get().incrementRevision(*controller);
    }
    revision = RevisionCounter::next(revision);
}

// Expects a part that belongs to no body, since its index and body link are overwritten. A replica
// links the part but raises no revisions.
void RigidBody::addChildShape(const std::shared_ptr<ChildShape>& child) {
    if (!child) {
        return;
    }
    const auto newIndex = static_cast<int32_t>(childShapes.size());
    child->index = newIndex;
    child->body = self;
    childShapes.push_back(child);
    mass += child->getShapeMass();

    const BlockBox box = child->getBlockBox();
    const Vec3i& cell = child->getPosition();
    // Tests the new part against each earlier one, so the cost grows with the body's size. Contact
    // is recorded on both sides, which removal and the component search rely on.
    for (int32_t i = 0; i < newIndex; ++i) {
        ChildShape& other = *childShapes[static_cast<size_t>(i)];
        if (testBlockBoxContact(other.getBlockBox(), other.getPosition(), box, cell) == 1) {
            child->neighbours.insert(i);
            other.neighbours.insert(newIndex);
        }
    }

    if (isAuthoritative()) {
        raiseMembershipRevisions(*child);
    }
}

void RigidBody::removeChildShape(const std::shared_ptr<ChildShape>& child) {
    if (!child) {
        return;
    }
    // The slot must really hold this part; one that is in no body or in another body leaves
    // everything unchanged.
    const int32_t k = child->index;
    if (k < 0 || static_cast<size_t>(k) >= childShapes.size() ||
        childShapes[static_cast<size_t>(k)] != child) {
        return;
    }
    // Runs before the links are cut, while the part still names this body as its own.
    if (isAuthoritative()) {
        raiseMembershipRevisions(*child);
    }
    mass -= child->getShapeMass();

    const auto last = static_cast<int32_t>(childShapes.size()) - 1;
    // Has to precede the slot move below. If the removed part touched the last one, k must already
    // be gone from that part's set, or the moved part would end up listed as its own neighbour.
    for (int32_t n : child->neighbours) {
        childShapes[static_cast<size_t>(n)]->neighbours.erase(k);
    }
    // The last part fills the gap, so only one part changes its index. Removing slot 1 of 4 moves
    // part 3 into slot 1, and its neighbours replace 3 with 1. Indices kept by a caller across a
    // removal may therefore be stale.
    if (k != last) {
        std::shared_ptr<ChildShape> moved = childShapes[static_cast<size_t>(last)];
        childShapes[static_cast<size_t>(k)] = moved;
        moved->index = k;
        for (int32_t n : moved->neighbours) {
            std::set<int32_t>& links = childShapes[static_cast<size_t>(n)]->neighbours;
            links.erase(last);
            links.insert(k);
        }
    }
    childShapes.pop_back();

    child->neighbours.clear();
    child->index = -1;
    child->body.reset();
}

std::shared_ptr<ChildShape> RigidBody::getChildShape(uint32_t index) const {
    if (index >= childShapes.size()) {
        return {};
    }
    return childShapes[index];
}

// Flood fill over the neighbour sets; label 0 means not yet visited, so real labels start at 1.
// With parts 0 and 1 touching and part 2 apart, the result is 1: {0, 1} and 2: {2}, and the method
// returns 2.
int RigidBody::computeComponents() {
    components.clear();
    for (const auto& child : childShapes) {
        child->componentLabel = 0;
    }
    int32_t count = 0;
    std::vector<int32_t> stack;
    for (size_t start = 0; start < childShapes.size(); ++start) {
        if (childShapes[start]->componentLabel != 0) {
            continue;
        }
        ++count;
        std::set<int32_t>& members = components[count];
        childShapes[start]->componentLabel = count;
        members.insert(static_cast<int32_t>(start));
        stack.assign(1, static_cast<int32_t>(start));
        while (!stack.empty()) {
            const int32_t current = stack.back();
            stack.pop_back();
            for (int32_t n : childShapes[static_cast<size_t>(current)]->neighbours) {
                ChildShape& next = *childShapes[static_cast<size_t>(n)];
                // Labelling at the push, not at the pop, puts each part on the stack only once.
                if (next.componentLabel == 0) {
                    next.componentLabel = count;
                    members.insert(n);
                    stack.push_back(n);
                }
            }
        }
    }
    return static_cast<int>(components.size());
}

// Answers 0, which is no valid label, when fewer than two components remain, so the last one stays
// with the body. The entry is only copied; eraseComponent drops it.
int RigidBody::takeLastComponent(std::set<int32_t>& out) const {
    if (components.size() < 2) {
        return 0;
    }
    const auto last = std::prev(components.end());
    out = last->second;
    return last->first;
}

void RigidBody::eraseComponent(int label) {
    components.erase(label);
}

// Detaches one component per call, so a body in three pieces needs two calls. The detached parts
// are appended to out from the highest index to the lowest.
bool RigidBody::splitDisconnectedParts(std::vector<std::shared_ptr<ChildShape>>& out) {
    if (computeComponents() < 2) {
        return false;
    }
    std::set<int32_t> indices;
    const int label = takeLastComponent(indices);
    eraseComponent(label);
    // Descending order keeps the remaining indices valid, because a removal only refills the freed
    // slot from the end. For {1, 3} of 4 parts, taking 1 first would move part 3 into slot 1 and
    // leave no slot 3.
    for (auto it = indices.rbegin(); it != indices.rend(); ++it) {
        std::shared_ptr<ChildShape> child = getChildShape(static_cast<uint32_t>(*it));
        if (!child) {
            continue;
        }
        detachThroughRegistry(child);
        out.push_back(child);
    }
    return true;
}

// Without a registry, or before init has set self, the part is removed directly.
void RigidBody::detachThroughRegistry(const std::shared_ptr<ChildShape>& child) {
    if (GOMBase* registry = GOMBase::getInstance()) {
        std::shared_ptr<RigidBody> me = self.lock();
        if (me) {
            registry->detachChildShape(me, child);
            return;
        }
    }
    removeChildShape(child);
}

// Extents may be negative: position 5 with extent -2 covers 3 to 5, and with extent 3 it covers 5
// to 8. A body without parts keeps the inverted start values, with the minimum above the maximum.
void RigidBody::computeBlockBounds() {
    blockBoundsMin = Vec3i(Int32Max, Int32Max, Int32Max);
    blockBoundsMax = Vec3i(Int32Min, Int32Min, Int32Min);
    for (const auto& child : childShapes) {
        const BlockBox box = child->getBlockBox();
        const Vec3i& p = child->getPosition();
        for (int axis = 0; axis < 3; ++axis) {
            const int32_t e = box.extent(axis);
            const int32_t low = clampedSum(p[axis], std::min(e, 0));
            const int32_t high = clampedSum(p[axis], std::max(e, 0));
            blockBoundsMin[axis] = std::min(blockBoundsMin[axis], low);
            blockBoundsMax[axis] = std::max(blockBoundsMax[axis], high);
        }
    }
}

// Prefers the simulated shape at its simulated transform; otherwise the block bounds are carried
// through the body's own transform.
void RigidBody::updateBounds(const BodyPhysicsProxy* proxy) {
    if (proxy != nullptr) {
        const btRigidBody* simulated = proxy->getRigidBody();
        if (simulated != nullptr && simulated->getCollisionShape() != nullptr) {
            simulated->getCollisionShape()->getAabb(simulated->getWorldTransform(), worldBoundsMin,
                                                    worldBoundsMax);
            return;
        }
    }
    const btVector3 low = toWorldUnits(blockBoundsMin);
    const btVector3 high = toWorldUnits(blockBoundsMax);
    const btVector3 centre = (low + high) * 0.5f;
    const btVector3 half = (high - low) * 0.5f;
    // Absolute matrix entries give the half size of the axis-aligned box around the rotated one.
    // Half size (2, 1, 1) turned a quarter about z becomes (1, 2, 1).
    const btMatrix3x3 absolute = transform.getBasis().absolute();
    const btVector3 worldCentre = transform * centre;
    const btVector3 worldHalf(absolute[0].dot(half), absolute[1].dot(half), absolute[2].dot(half));
    worldBoundsMin = worldCentre - worldHalf;
    worldBoundsMax = worldCentre + worldHalf;
}

// Takes parts from the end, so no remaining part changes its slot on a direct removal. The count
// is read again on each pass, and the local pointer keeps the part alive between the two bodies.
void moveAllChildShapes(const std::shared_ptr<RigidBody>& from, const std::shared_ptr<RigidBody>& to) {
    if (!from || !to || from == to) {
        return;
    }
    GOMBase* registry = GOMBase::getInstance();
    for (uint32_t count = from->getChildShapeCount(); count > 0; count = from->getChildShapeCount()) {
        std::shared_ptr<ChildShape> part = from->getChildShape(count - 1);
        if (registry) {
            registry->detachChildShape(from, part);
        } else {
            from->removeChildShape(part);
        }
        if (from->getChildShapeCount() >= count) {
            break; // the part would not leave: stop rather than loop for ever
        }
        if (registry) {
            registry->attachChildShape(to, part);
        } else {
            to->addChildShape(part);
        }
    }
}
