/*
 * Edits bodies made of parts on a grid: it cuts and paints cells, gives loose groups bodies of
 * their own, lets unsupported static bodies fall and merges static bodies that touch. Parts move
 * in and out of bodies through the GOMBase registry, and without one these edits do nothing. A
 * body or part that has been replaced or removed gets revision -1, and merging and settling skip
 * bodies marked so. Positions count in cells of a quarter of a world unit, hence the factors 0.25,
 * 4 and, for half extents, 0.125.
 */
#include "net/RequestBodyOperations.h"

#include "objects/database/ShapeManager.h"
#include "objects/geometry/BlockBox.h"
#include "objects/lift/Lift.h"
#include "objects/model/ChildShape.h"
#include "objects/model/DynamicBody.h"
#include "objects/model/GOMBase.h"
#include "objects/model/Joint.h"
#include "objects/model/RigidBody.h"
#include "objects/model/StaticBody.h"
#include "objects/physics/BodyPhysicsBuilder.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "objects/physics/PhysicsBase.h"
#include "objects/shapes/BoxShape.h"

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// The part's pose in the world for a body pose.
btTransform partPose(const btTransform& reference, const ChildShape& part) {
    // The local transform is relative to the body, so the body's pose is applied last.
    return reference * part.getLocalTransform();
}

// The cells a block covers: its lower corner and the corner past its upper end.
void blockCells(const ChildShape& part, Vec3i& low, Vec3i& high) {
    const BlockBox box = part.getBlockBox();
    const Vec3i& position = part.getPosition();
    for (int axis = 0; axis < 3; ++axis) {
        // Extents can be negative when a block is turned: position 5 with extent -3 gives low 2
        // and high 5, which covers cells 2, 3 and 4.
        low[axis] = position[axis] + std::min(box.extent(axis), 0);
        high[axis] = position[axis] + std::max(box.extent(axis), 0);
    }
}

// Whether the body's parts, as they are now, reach into a static object of the world (terrain).
// The body's physics may be older than its parts (they changed in this request), so the parts
// are tested with boxes of their own made for the test: the physics boxes the parts hold are
// not touched, as the body's physics in the world may still use them.
bool overlapsStaticObjects(PhysicsBase& physics, const RigidBody& body) {
    // Owns the test boxes, as the compound keeps only raw pointers. Declared first so that the
    // boxes outlive the compound.
    std::vector<std::unique_ptr<btBoxShape>> boxes;
    // The first argument turns off Bullet's bounding-box tree for the children; the second only
    // reserves room.
    btCompoundShape compound(false, int(body.getChildShapeCount()));
    for (const auto& part : body.getChildShapes()) {
        const std::shared_ptr<Shape> shape = part->getShape();
        if (!shape) {
            continue;
        }
        btCollisionShape* collision = nullptr;
        if (dynamic_cast<const BoxShape*>(shape.get()) != nullptr) {
            const BlockBox& box = shape->getBox();
            // Half extents, trimmed by 0.004 on each side: a block 4 cells long gets 4 * 0.125 -
            // 0.004 = 0.496.
            boxes.push_back(
                std::make_unique<btBoxShape>(btVector3(float(box.x), float(box.y), float(box.z)) * 0.125f -
                                             btVector3(0.004f, 0.004f, 0.004f)));
            collision = boxes.back().get();
        } else {
            // Other shapes are borrowed from the builder and are not freed here.
            collision = BodyPhysicsBuilder::partCollisionShape(*part);
        }
        if (collision != nullptr) {
            compound.addChildShape(part->getLocalTransform(), collision);
        }
    }
    // With nothing to test there is no overlap, so settleBody goes on to make such a body dynamic.
    if (compound.getNumChildShapes() == 0) {
        return false;
    }
    btCollisionObject probe;
    probe.setCollisionShape(&compound);
    probe.setWorldTransform(body.getTransform());
    return physics.overlapsStaticObjects(&probe);
}

// Whether the corner `cell` (cells of the old grid) lands within `limit` cells of the new grid's
// origin through the grid transform `m`: R cell + 4 origin, as transformPart reckons it.
bool landsWithin(const btTransform& m, const double (&cell)[3], int32_t limit) {
    const btMatrix3x3& r = m.getBasis();
    for (int row = 0; row < 3; ++row) {
        // The origin is in world units with four cells to each, so it is scaled by 4: cell 10 with
        // no turn and an origin of 2.5 lands on 20. Doubles keep large cell numbers exact where a
        // float would round them.
        double landed = 4.0 * double(m.getOrigin()[row]);
        for (int column = 0; column < 3; ++column) {
            landed += double(r[row][column]) * cell[column];
        }
        // Written as a negated test so that NaN, which fails every comparison, is refused too.
        if (!(std::abs(landed) <= double(limit))) {
            return false;
        }
    }
    return true;
}

} // namespace

// Prefers the pose in the physics world, which can have moved on from the one stored in the body.
// The stored pose serves when the body has no physics there, and a null body gives the identity.
btTransform RequestBodyOperations::worldTransformOf(const std::shared_ptr<RigidBody>& body) {
    if (!body) {
        return btTransform::getIdentity();
    }
    GOMBase* registry = GOMBase::getInstance();
    if (registry != nullptr) {
        if (const std::shared_ptr<BodyPhysicsProxy> proxy = registry->getBodyPhysics(body->getId())) {
            if (proxy->getRigidBody() != nullptr) {
                return proxy->getWorldTransform(false);
            }
        }
    }
    return body->getTransform();
}

// Tests the part at its place on a body posed at `reference`, without adding anything to the
// world. With no physics there is nothing to hit and the part fits; a part with no collision shape
// does not fit.
bool RequestBodyOperations::partFits(const btTransform& reference, ChildShape& part, bool countTerrain) {
    GOMBase* registry = GOMBase::getInstance();
    PhysicsBase* physics = registry != nullptr ? registry->getPhysics().get() : nullptr;
    if (physics == nullptr) {
        return true;
    }
    btCollisionShape* shape = BodyPhysicsBuilder::partCollisionShape(part);
    if (shape == nullptr) {
        return false;
    }
    btCollisionObject probe;
    probe.setCollisionShape(shape);
    // A game object's record, so that contacts with other game objects count without the
    // terrain's.
    BodyPhysicsProxy record(btTransform::getIdentity());
    // The record lives on the stack, so the probe carrying its pointer must not outlast this call.
    probe.setUserPointer(&record);
    probe.setWorldTransform(partPose(reference, part));
    return physics->countPenetrations(&probe, countTerrain, {}) == 0;
}

bool RequestBodyOperations::terrainBlocksPartOf(int32_t bodyId) {
    GOMBase* registry = GOMBase::getInstance();
    // Ids of 0 and below are not looked up and give false, as does an unknown body.
    const std::shared_ptr<RigidBody> body =
        registry != nullptr && bodyId > 0 ? registry->getBody(bodyId) : nullptr;
    return body && body->terrainBlocksParts();
}

bool RequestBodyOperations::findTouchingStaticBodies(std::set<int32_t>& out,
                                                     const std::shared_ptr<RigidBody>& body,
                                                     ChildShape& part) {
    GOMBase* registry = GOMBase::getInstance();
    PhysicsBase* physics = registry != nullptr ? registry->getPhysics().get() : nullptr;
    if (physics == nullptr || !body || !part.hasShape()) {
        return false;
    }
    // Eight spheres at the corners of the part's box shrunk by half a cell: together they reach
    // a little beyond every face, so parts face to face overlap them while parts that only meet
    // along an edge or at a corner do not.
    const BlockBox& box = part.getShape()->getBox();
    // Each centre lies 0.125 inside the faces and the radius is about 0.177, so a sphere reaches
    // about 0.052 past a face. The distance from the centre to the box's edge line is also 0.177,
    // so there it only just touches.
    const float radius = std::sqrt(2.0f * 0.125f * 0.125f);
    // A side one cell long gives 0.125 - 0.125 = 0, which puts the spheres on the middle plane of
    // that side. The absolute value keeps negative box sizes from turning the reach around.
    const btVector3 reach(std::abs(float(box.x)) * 0.125f - 0.125f, std::abs(float(box.y)) * 0.125f - 0.125f,
                          std::abs(float(box.z)) * 0.125f - 0.125f);
    btSphereShape sphere(radius);
    btCompoundShape corners(false, 8);
    for (int corner = 0; corner < 8; ++corner) {
        const btVector3 centre((corner & 1) ? reach.x() : -reach.x(), (corner & 2) ? reach.y() : -reach.y(),
                               (corner & 4) ? reach.z() : -reach.z());
        corners.addChildShape(btTransform(btMatrix3x3::getIdentity(), centre), &sphere);
    }
    btCollisionObject probe;
    probe.setCollisionShape(&corners);
    probe.setWorldTransform(partPose(body->getTransform(), part));
    std::set<int32_t> ids;
    physics->listPenetratingStaticBodies(&probe, ids);
    // The part may already belong to the body, which the probe would then find as its own
    // neighbour.
    ids.erase(body->getId());
    for (int32_t id : ids) {
        if (id > 0) { // lifts' platforms and feet carry negative ids
            out.insert(id);
        }
    }
    // Judges the whole set, so ids that were in it before the call count as well; pass an empty
    // set to learn about this part alone.
    return !out.empty();
}

void RequestBodyOperations::mergeTouchingStaticBodies(const std::shared_ptr<RigidBody>& body,
                                                      ChildShape& part) {
    GOMBase* registry = GOMBase::getInstance();
    // Only a static body off any lift takes others in; the same conditions are tested on each
    // neighbour below.
    if (registry == nullptr || !body || !body->isStatic() || body->isOnLift()) {
        return;
    }
    std::set<int32_t> touching;
    if (!findTouchingStaticBodies(touching, body, part)) {
        return;
    }
    // The static cast relies on the isStatic test above.
    const auto target = std::static_pointer_cast<StaticBody>(body);
    for (int32_t id : touching) {
        const std::shared_ptr<RigidBody> other = registry->getBody(id);
        // The ids come from the physics world, which may still hold a body whose parts have
        // already gone elsewhere; its negative revision shows that.
        if (!other || other == body || other->getRevision() < 0 || !other->isStatic() || other->isOnLift()) {
            continue;
        }
        target->mergeFrom(std::static_pointer_cast<StaticBody>(other));
        // Marked only after the merge, when its content belongs to the target.
        other->setRevision(-1);
    }
}

// Returns how many groups were split off, whether or not they then fell. The body itself is not
// counted.
int RequestBodyOperations::splitAndSettleBody(const std::shared_ptr<RigidBody>& body) {
    GOMBase* registry = GOMBase::getInstance();
    if (registry == nullptr || !body) {
        return 0;
    }
    int count = 0;
    // Each step takes at least one part away, so this ends after at most one step per part.
    for (std::shared_ptr<RigidBody> group = splitOffGroup(body); group; group = splitOffGroup(body)) {
        ++count;
        // A result here means that the group's parts now sit in a new dynamic body, which leaves
        // the group's own body without a purpose.
        if (settleBody(group)) {
            // The replacement holds the parts; the group's body was never sent.
            registry->removeBody(group);
        }
    }
    // The body comes last, when only its connected remainder is left. Settled earlier, it would be
    // judged together with the loose groups, and one group touching terrain would hold up
    // everything.
    settleBody(body);
    return count;
}

// Takes one disconnected group out of the body and gives it a body of the same kind in the same
// place. Empty when the body hangs together or no new body could be made.
std::shared_ptr<RigidBody> RequestBodyOperations::splitOffGroup(const std::shared_ptr<RigidBody>& body) {
    GOMBase* registry = GOMBase::getInstance();
    if (registry == nullptr || !body) {
        return {};
    }
    std::vector<std::shared_ptr<ChildShape>> group;
    if (!body->splitDisconnectedParts(group) || group.empty()) {
        return {};
    }
    std::shared_ptr<RigidBody> split;
    if (body->isDynamic()) {
        // A dynamic body moves, so the new one starts from its current physics pose; a static one
        // uses its stored pose.
        split = registry->createDynamicBody(worldTransformOf(body));
    } else {
        split = registry->createStaticBody(body->getTransform());
        const auto* fixed = dynamic_cast<const StaticBody*>(body.get());
        if (split && fixed != nullptr && fixed->getLiftId() >= 1) {
            if (const std::shared_ptr<Lift> lift = findLift(fixed->getLiftId())) {
                // A group cut from a body on a lift joins that lift, so that settleBody can then
                // ask the lift whether it is supported.
                lift->attachBody(split);
            }
        }
    }
    if (!split) {
        // No body could be made: the parts go back where they were rather than being lost.
        for (const auto& part : group) {
            registry->attachReadChildShape(body, part);
        }
        return {};
    }
    for (const auto& part : group) {
        registry->attachChildShape(split, part);
    }
    return split;
}

// Returns the dynamic replacement, or nothing when the body stays as it is. On a lift the lift
// decides about support; elsewhere overlap with static objects such as terrain does.
std::shared_ptr<RigidBody> RequestBodyOperations::settleBody(const std::shared_ptr<RigidBody>& body) {
    GOMBase* registry = GOMBase::getInstance();
    if (registry == nullptr || !body || !body->isStatic() || body->getRevision() < 0) {
        return {};
    }
    // Valid because the test above has let only static bodies through.
    const auto* fixed = static_cast<const StaticBody*>(body.get());
    if (fixed->isOnLift()) {
        const std::shared_ptr<Lift> lift = findLift(fixed->getLiftId());
        if (lift && !lift->isBodySupported(body)) {
            return lift->dropBody(btVector3(0.0f, 0.0f, 0.0f), body);
        }
        return {};
    }
    PhysicsBase* physics = registry->getPhysics().get();
    // Without physics nothing could make the body fall, and a body without parts has nothing to
    // drop.
    if (physics == nullptr || body->getChildShapeCount() == 0) {
        return {};
    }
    if (overlapsStaticObjects(*physics, *body)) {
        return {};
    }
    std::shared_ptr<RigidBody> falling = convertToDynamicBody(body, btVector3(0.0f, 0.0f, 0.0f));
    if (falling) {
        // Only a successful conversion marks the old body as gone; if it fails, the static body
        // remains in use.
        body->setRevision(-1);
    }
    return falling;
}

// Returns a separate list because the callers detach and attach parts while they walk it, which
// changes the body's own list.
std::vector<std::shared_ptr<ChildShape>>
RequestBodyOperations::blocksInBox(const std::shared_ptr<RigidBody>& body, const Vec3i& lo, const Vec3i& hi) {
    std::vector<std::shared_ptr<ChildShape>> selected;
    if (!body) {
        return selected;
    }
    // `hi` lies one past the last selected cell, so the difference is the size: lo 4 and hi 6
    // select two cells, 4 and 5.
    const BlockBox selection(hi - lo);
    for (const auto& part : body->getChildShapes()) {
        if (!part || !part->hasShape() || !part->getShape()->isBlock()) {
            continue;
        }
        if (testBlockBoxContact(part->getBlockBox(), part->getPosition(), selection, lo) == 2) {
            selected.push_back(part);
        }
    }
    return selected;
}

bool RequestBodyOperations::removeBlocksInBox(const Vec3i& lo, const Vec3i& hi,
                                              const std::shared_ptr<RigidBody>& body) {
    GOMBase* registry = GOMBase::getInstance();
    if (registry == nullptr || !body) {
        return false;
    }
    const std::vector<std::shared_ptr<ChildShape>> selected = blocksInBox(body, lo, hi);
    for (const auto& part : selected) {
        std::vector<std::shared_ptr<ChildShape>> pieces;
        // The pieces are the parts of the block outside the box; they are worked out before the
        // block is removed.
        part->splitBlock(lo, hi, pieces);
        // The cut block leaves first, so that no piece can fuse with it again on the way in.
        removePartFromBody(part, body);
        for (const auto& piece : pieces) {
            registry->attachChildShape(body, piece);
        }
    }
    return !selected.empty();
}

bool RequestBodyOperations::paintBlocksInBox(const Vec3i& lo, const Vec3i& hi, uint32_t colour,
                                             const std::shared_ptr<RigidBody>& body) {
    GOMBase* registry = GOMBase::getInstance();
    if (registry == nullptr || !body) {
        return false;
    }
    const std::vector<std::shared_ptr<ChildShape>> selected = blocksInBox(body, lo, hi);
    for (const auto& part : selected) {
        auto box = std::dynamic_pointer_cast<BoxShape>(part->getShape());
        if (!box) {
            continue;
        }
        Vec3i low;
        Vec3i high;
        // Read before the part is changed, as the new position, axes and size below replace what
        // these corners are computed from.
        blockCells(*part, low, high);
        std::vector<std::shared_ptr<ChildShape>> pieces;
        // Also needs the old size, so it comes before the block is cut down to its painted share.
        part->splitBlock(lo, hi, pieces);
        // A plain detach, not removePartFromBody: the part returns to the body below and must not
        // be marked as removed.
        registry->detachChildShape(body, part);
        // What is left is the part's share of the box, stored from its lower corner with the
        // default axes (a turned block covers the same cells either way).
        Vec3i inLow;
        Vec3i size;
        for (int axis = 0; axis < 3; ++axis) {
            // The overlap on each axis: a block from 0 to 10 and a box from 4 to 6 give a lower
            // corner of 4 and a size of 2.
            inLow[axis] = std::max(low[axis], lo[axis]);
            size[axis] = std::min(high[axis], hi[axis]) - inLow[axis];
        }
        part->setPosition(inLow);
        part->setAxes(Vec3i(0, 0, 1), Vec3i(1, 0, 0));
        // The new size marks the physics box for the next rebuild of the body; the old one stays
        // until then, as the body's physics in the world still holds it.
        box->setSize(size);
        const ShapeManager* database = ShapeManager::getInstance();
        // Colour 0 asks for the shape's default colour; without a shape database it is stored as
        // 0.
        box->setColour(colour != 0 || database == nullptr ? colour
                                                          : database->getDefaultColor(*box->getUuid()));
        for (const auto& piece : pieces) {
            registry->attachChildShape(body, piece);
        }
        registry->attachChildShape(body, part);
    }
    return !selected.empty();
}

bool RequestBodyOperations::removePartFromBody(const std::shared_ptr<ChildShape>& part,
                                               const std::shared_ptr<RigidBody>& body) {
    GOMBase* registry = GOMBase::getInstance();
    // The part must belong to this very body, so a second removal, or one with the wrong body,
    // changes nothing and returns false.
    if (registry == nullptr || !part || !body || part->getBody() != body) {
        return false;
    }
    registry->detachChildShape(body, part);
    part->removeController();
    part->removeAllJoints();
    // Marks the part as gone for code that still holds a pointer to it.
    part->setRevision(-1);
    return true;
}

// Rounds to the nearest integer with halves going away from zero: 2.5 gives 3, -2.5 gives -3 and
// -2.4 gives -2. The value must fit an int32_t, as a cast from beyond that range is undefined.
int32_t RequestBodyOperations::roundAway(float value) {
    return static_cast<int32_t>(value >= 0.0f ? value + 0.5f : value - 0.5f);
}

// Accepts only quarter-turn rotations and builds them from whole numbers, so the result carries no
// drift. The origin is taken over unrounded. On false, `out` is untouched.
bool RequestBodyOperations::gridTransform(const TransformRecord& record, btTransform& out) {
    // Covers the origin as well, which no later test looks at.
    if (!record.isFinite()) {
        return false;
    }
    Vec3i rows[3];
    for (int row = 0; row < 3; ++row) {
        int ones = 0;
        for (int column = 0; column < 3; ++column) {
            // Each row takes four values in the record. Rounding forgives small errors: 0.9998
            // becomes 1 and 0.0002 becomes 0, while 1.6 becomes 2 and is refused.
            const float rounded = std::round(record.values[row * 4 + column]);
            if (rounded != 0.0f && std::abs(rounded) != 1.0f) {
                return false;
            }
            rows[row][column] = int32_t(rounded);
            ones += rounded != 0.0f ? 1 : 0;
        }
        // Each row must point along exactly one axis, so a row of zeros or a diagonal is refused.
        if (ones != 1) {
            return false;
        }
    }
    // Refuses mirror images and repeated axes: rows x, y and -z fail because x cross y is +z, and
    // two equal rows have a cross product of zero.
    if (cross(rows[0], rows[1]) != rows[2]) {
        return false;
    }
    const btMatrix3x3 basis(float(rows[0].x), float(rows[0].y), float(rows[0].z), float(rows[1].x),
                            float(rows[1].y), float(rows[1].z), float(rows[2].x), float(rows[2].y),
                            float(rows[2].z));
    out = btTransform(basis, btVector3(record.values[12], record.values[13], record.values[14]));
    return true;
}

// Checks a move before any part is changed, so that the rounding to int32_t in transformPart stays
// in range when the limit does. Null bodies are skipped, and an empty list passes.
bool RequestBodyOperations::landsWithinCells(const std::vector<std::shared_ptr<RigidBody>>& bodies,
                                             const btTransform& m, int32_t limit) {
    for (const auto& body : bodies) {
        if (!body) {
            continue;
        }
        for (const auto& part : body->getChildShapes()) {
            // A rotation onto the grid takes a box to a box: its two far corners bound every cell.
            const BlockBox box = part->getBlockBox();
            const Vec3i& anchor = part->getPosition();
            double low[3];
            double high[3];
            for (int axis = 0; axis < 3; ++axis) {
                // Widened before the addition, since an anchor near the int32_t limit plus an
                // extent could overflow as integers.
                low[axis] = double(anchor[axis]) + double(std::min(box.extent(axis), 0));
                high[axis] = double(anchor[axis]) + double(std::max(box.extent(axis), 0));
            }
            if (!landsWithin(m, low, limit) || !landsWithin(m, high, limit)) {
                return false;
            }
            // Joints are stored under cells of their own, which the corners of the block's box do
            // not account for.
            for (const auto& [cell, joint] : part->getJoints()) {
                const double corner[3] = {double(cell.x), double(cell.y), double(cell.z)};
                if (!landsWithin(m, corner, limit)) {
                    return false;
                }
            }
        }
    }
    return true;
}

void RequestBodyOperations::transformPart(ChildShape& part, const btTransform& m) {
    const btMatrix3x3& r = m.getBasis();
    // Goes from cells to world units, turns, then shifts by the origin: cell 3 with no turn and an
    // origin of 1.0 gives 0.75 + 1.0 = 1.75, which is cell 7 again after the scaling by 4 below.
    const btVector3 cell = r * (btVector3(float(part.getPosition().x), float(part.getPosition().y),
                                          float(part.getPosition().z)) *
                                0.25f) +
                           m.getOrigin();
    const auto turn = [&r](const Vec3i& axis) {
        const btVector3 turned = r * btVector3(float(axis.x), float(axis.y), float(axis.z));
        // A quarter turn gives whole numbers except for float error, which a plain cast could cut
        // from 0.9999 down to 0.
        return Vec3i(roundAway(turned.x()), roundAway(turned.y()), roundAway(turned.z()));
    };
    const Vec3i newCell(roundAway(cell.x() * 4.0f), roundAway(cell.y() * 4.0f), roundAway(cell.z() * 4.0f));
    part.setPosition(newCell);
    part.setAxes(turn(part.getZAxis()), turn(part.getXAxis()));
    if (auto box = std::dynamic_pointer_cast<BoxShape>(part.getShape()); box && box->isBlock()) {
        // Read after the turned axes are set, so the extents show the new orientation, and before
        // the axes are reset below.
        const BlockBox turned = part.getBlockBox();
        Vec3i corner = newCell;
        Vec3i size;
        for (int axis = 0; axis < 3; ++axis) {
            // Brings the block back to a lower corner with a positive size, the form
            // paintBlocksInBox also stores: position 7 with extent -3 becomes position 4 with size
            // 3.
            corner[axis] += std::min(turned.extent(axis), 0);
            size[axis] = std::abs(turned.extent(axis));
        }
        part.setPosition(corner);
        part.setAxes(Vec3i(0, 0, 1), Vec3i(1, 0, 0));
        box->setFaces(FacesAll);
        // Marks the physics box for the next rebuild of the body (see paintBlocksInBox).
        box->setSize(size);
    }
    part.translate(Vec3i(0, 0, 0), m);
}

std::vector<std::shared_ptr<RigidBody>>
RequestBodyOperations::connectedBodies(const std::shared_ptr<RigidBody>& body) {
    // Filled in the order in which the walk visits the bodies; the visitor ignores the joint and
    // the user pointer.
    std::vector<std::shared_ptr<RigidBody>> out;
    walkConnectedBodies([&out](const std::shared_ptr<RigidBody>& each, const std::shared_ptr<Joint>&,
                               void*) { out.push_back(each); },
                        nullptr, body);
    return out;
}

std::shared_ptr<Lift> RequestBodyOperations::findLift(int32_t liftId) {
    GOMBase* registry = GOMBase::getInstance();
    if (registry == nullptr || liftId <= 0) {
        return {};
    }
    // The cast gives null when the registry has no such lift or holds an object of another type
    // under the id.
    return std::dynamic_pointer_cast<Lift>(registry->getLift(liftId));
}

std::shared_ptr<Lift> RequestBodyOperations::liftOf(const std::shared_ptr<RigidBody>& body) {
    // The cast gives null for a null body or one that is not static, and both then yield no lift.
    const auto* fixed = dynamic_cast<const StaticBody*>(body.get());
    return fixed != nullptr && fixed->isOnLift() ? findLift(fixed->getLiftId()) : nullptr;
}
