/*
 * Links two child shapes at grid cells and carries that link through the network stream, the
 * parts' joint tables and the physics. Each side is a part plus an integer cell, z axis and x
 * axis; cell box, pick shape and constraint frames are derived from these. An update from the
 * stream needs unlink first, because the joint is found on its parts through the old cells;
 * readJointUpdate then stores the new cells and registers the joint again. Setting an attachment
 * leaves the revision alone, while transforming one goes through markChanged, which also advances
 * the controller's revision.
 */
#include "objects/model/Joint.h"

#include "objects/geometry/AxisBasis.h"
#include "objects/model/ChildShape.h"
#include "objects/model/ControllerSeam.h"
#include "objects/model/GOMBase.h"
#include "objects/model/RevisionCounter.h"
#include "objects/model/RigidBody.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "platform/peer/BitStream.h"

#include <BulletCollision/CollisionShapes/btCylinderShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Nearest integer, halves away from zero, kept within the 32-bit range (cells and axes come
// from the network and must not overflow a conversion).
int32_t roundToInt(float value) {
    // NaN would pass through the clamp unchanged, and converting it to an integer is undefined, so
    // non-finite input becomes 0.
    if (!std::isfinite(value)) {
        return 0;
    }
    const float rounded = std::round(value);
    // The minimum, -2^31, is exact as a float, but the maximum would round up to 2^31, one past
    // the range; hence the literal for the upper bound.
    constexpr float low = static_cast<float>(std::numeric_limits<int32_t>::min());
    constexpr float high = 2147483520.0f; // the largest float below 2^31
    return static_cast<int32_t>(std::clamp(rounded, low, high));
}

Vec3i roundToVec3i(const btVector3& v) {
    return {roundToInt(v.x()), roundToInt(v.y()), roundToInt(v.z())};
}

// A missing part is written as -1; the reader looks up only ids above 0, so such a side attaches
// nothing.
int32_t idOf(const std::shared_ptr<ChildShape>& part) {
    return part ? part->getId() : -1;
}

// Reads the update fields of a joint; false when the stream runs short (nothing is stored).
struct UpdateFields {
    int32_t idA = -1;
    int32_t idB = -1;
    Vec3i vectors[6];

    bool read(BitStream& stream) {
        if (!stream.read(idA) || !stream.read(idB)) {
            return false;
        }
        for (Vec3i& v : vectors) {
            if (!stream.read(v)) {
                return false;
            }
        }
        return true;
    }
};

} // namespace

Joint::Joint() = default;

Joint::Joint(int32_t id_, const ItemUuid& uuid_, uint32_t colour_) : id(id_), uuid(uuid_), colour(colour_) {}

Joint::~Joint() {
    controller.reset();
    childShapeB.reset();
    childShapeA.reset();
    self.reset();
}

int32_t Joint::getSyncState() const {
    return revisionSyncState(revision, sentRevision);
}

void Joint::serializeCreate(uint64_t, BitStream& stream) {
    stream.write(id);
    stream.write(uuid);
    stream.write(colour);
}

// The fields go through locals so that a short stream keeps the old id, uuid and colour; the
// authority flag is set either way.
void Joint::deserializeCreate(BitStream& stream, bool authoritative_) {
    setAuthoritative(authoritative_);
    int32_t newId = 0;
    ItemUuid newUuid{};
    uint32_t newColour = 0;
    if (!stream.read(newId) || !stream.read(newUuid) || !stream.read(newColour)) {
        return;
    }
    id = newId;
    uuid = newUuid;
    colour = newColour;
}

void Joint::deserializeRemove(BitStream&) {
    unlink();
}

void Joint::deserializePreUpdate(BitStream&) {
    unlink();
}

// readJointUpdate relies on this exact order: both ids, both cells, both z axes, both x axes, side
// A before side B each time.
void Joint::serializeUpdate(uint64_t, BitStream& stream, bool) {
    stream.write(idOf(getChildShapeA()));
    stream.write(idOf(getChildShapeB()));
    stream.write(positionA);
    stream.write(positionB);
    stream.write(zAxisA);
    stream.write(zAxisB);
    stream.write(xAxisA);
    stream.write(xAxisB);
}

void Joint::deserializeUpdate(BitStream& stream) {
    readJointUpdate(stream);
}

bool Joint::readJointUpdate(BitStream& stream) {
    UpdateFields fields;
    if (!fields.read(stream)) {
        return false;
    }
    positionA = fields.vectors[0];
    positionB = fields.vectors[1];
    zAxisA = fields.vectors[2];
    zAxisB = fields.vectors[3];
    xAxisA = fields.vectors[4];
    xAxisB = fields.vectors[5];

    // The parts store the joint by shared pointer, which comes from self; before init has set
    // self, a side gets its part but the part does not learn of the joint.
    std::shared_ptr<Joint> me = self.lock();
    GOMBase* registry = GOMBase::getInstance();
    // An id of 0 or below leaves the side as it is, while a positive id that is not registered
    // empties it.
    if (fields.idA > 0) {
        std::shared_ptr<ChildShape> part =
            registry != nullptr ? registry->getChildShape(fields.idA) : nullptr;
        childShapeA = part;
        if (part && me) {
            part->addJoint(positionA, me);
        }
    }
    // Side A owns the joint: without it the joint stays out of child shape B, so that nothing
    // reaches a half joint through B.
    if (fields.idB > 0 && getChildShapeA()) {
        std::shared_ptr<ChildShape> part =
            registry != nullptr ? registry->getChildShape(fields.idB) : nullptr;
        childShapeB = part;
        if (part && me) {
            part->addJoint(positionB, me);
        }
    }
    revision = RevisionCounter::next(revision);
    return true;
}

// Visibility follows the body of side A; a joint without one is shown to everybody.
bool Joint::isVisibleTo(uint64_t recipient) {
    std::shared_ptr<RigidBody> body = getBodyA();
    return body ? body->isVisibleTo(recipient) : true;
}

bool Joint::isPersistent() {
    std::shared_ptr<RigidBody> body = getBodyA();
    return body ? body->isPersistent() : true;
}

// If the object passed in is not a Joint, the cast leaves self empty. Both revisions restart at 0,
// so the joint begins with nothing counted as changed between them.
void Joint::init(const std::shared_ptr<NetObj>& self_) {
    self = std::dynamic_pointer_cast<Joint>(self_);
    revision = 0;
    sentRevision = 0;
}

void Joint::markChanged() {
    revision = RevisionCounter::next(revision);
    if (const std::shared_ptr<ControllerBase> driver = controller.lock()) {
        ControllerSeam::get().incrementRevision(*driver);
    }
}

void Joint::prePhysics(float) {}

void Joint::physicsTick(float) {}

void Joint::postPhysics(float) {}

// False tells createPickShape to fall back to the frame of side A.
bool Joint::getCentreFrame(btTransform&) const {
    return false;
}

// With length 0 the cell box covers a single cell and the pick shape is the thin disc.
int32_t Joint::getLength() const {
    return 0;
}

bool Joint::isOpenEnded() const {
    return false;
}

// A joint has one controller at a time. If a different one is still alive, an authoritative joint
// refuses the newcomer, while any other joint has the old one disconnect first. An empty value is
// accepted in both cases and clears the link.
bool Joint::setController(const std::shared_ptr<ControllerBase>& value) {
    const std::shared_ptr<ControllerBase> current = controller.lock();
    if (value && current && current != value) {
        if (isAuthoritative()) {
            return false;
        }
        if (const std::shared_ptr<Joint> me = self.lock()) {
            ControllerSeam::get().disconnectJoint(*current, me);
        }
    }
    controller = value;
    return true;
}

std::shared_ptr<ControllerBase> Joint::getController() const {
    return controller.lock();
}

// ---- parts -------------------------------------------------------------------------------

std::shared_ptr<RigidBody> Joint::getBodyA() const {
    std::shared_ptr<ChildShape> part = getChildShapeA();
    return part ? part->getBody() : nullptr;
}

std::shared_ptr<RigidBody> Joint::getBodyB() const {
    std::shared_ptr<ChildShape> part = getChildShapeB();
    return part ? part->getBody() : nullptr;
}

int32_t Joint::getBodyAId() const {
    std::shared_ptr<RigidBody> body = getBodyA();
    return body ? body->getId() : -1;
}

// Stores this side only: the part's own joint table and the revision are not touched here.
void Joint::setAttachmentA(const Vec3i& position, const Vec3i& zAxis, const Vec3i& xAxis,
                           const std::shared_ptr<ChildShape>& part) {
    childShapeA = part;
    positionA = position;
    zAxisA = zAxis;
    xAxisA = xAxis;
}

void Joint::setAttachmentB(const Vec3i& position, const Vec3i& zAxis, const Vec3i& xAxis,
                           const std::shared_ptr<ChildShape>& part) {
    childShapeB = part;
    positionB = position;
    zAxisB = zAxis;
    xAxisB = xAxis;
}

void Joint::replaceChildShape(const std::shared_ptr<ChildShape>& old,
                              const std::shared_ptr<ChildShape>& replacement) {
    replaceChildShape(old.get(), replacement);
}

// Compares by address and tests both sides separately, so a joint with both ends on the old part
// moves both. The cells and axes stay, so they must also hold for the replacement.
void Joint::replaceChildShape(const ChildShape* old, const std::shared_ptr<ChildShape>& replacement) {
    if (getChildShapeA().get() == old) {
        childShapeA = replacement;
    }
    if (getChildShapeB().get() == old) {
        childShapeB = replacement;
    }
}

std::shared_ptr<ChildShape> Joint::otherChild(const std::shared_ptr<ChildShape>& part) const {
    return otherChild(part.get());
}

std::shared_ptr<ChildShape> Joint::otherChild(const ChildShape* part) const {
    std::shared_ptr<ChildShape> a = getChildShapeA();
    std::shared_ptr<ChildShape> b = getChildShapeB();
    // Without this check a null part would match an empty side and return the part on the opposite
    // one.
    if (part == nullptr) {
        return {};
    }
    if (a.get() == part) {
        return b;
    }
    if (b.get() == part) {
        return a;
    }
    return {};
}

// Cells and axes survive the unlinking; only the links to the parts go, so a second call finds no
// parts and changes nothing.
void Joint::unlink() {
    // Each side is taken off only when this joint is the one stored at its cell there, so a
    // stale side never takes another joint off its part.
    if (std::shared_ptr<ChildShape> b = getChildShapeB()) {
        if (b->getJointAt(positionB).get() == this) {
            b->takeJointAt(positionB);
        }
        childShapeB.reset();
    }
    if (std::shared_ptr<ChildShape> a = getChildShapeA()) {
        if (a->getJointAt(positionA).get() == this) {
            a->takeJointAt(positionA);
        }
        childShapeA.reset();
    }
}

// ---- geometry ----------------------------------------------------------------------------

btTransform Joint::makeCellFrame(const Vec3i& position, const Vec3i& zAxis, const Vec3i& xAxis) {
    // A cell is 0.25 wide and named by its lowest corner, so 0.125 leads to its centre: cell (2,
    // 0, -1) gives (0.625, 0.125, -0.125).
    const btVector3 origin(0.25f * static_cast<float>(position.x) + 0.125f,
                           0.25f * static_cast<float>(position.y) + 0.125f,
                           0.25f * static_cast<float>(position.z) + 0.125f);
    return btTransform(makeBasisFromIntAxes(zAxis, xAxis), origin);
}

btTransform Joint::getFrameA() const {
    return makeCellFrame(positionA, zAxisA, xAxisA);
}

btTransform Joint::getFrameB() const {
    return makeCellFrame(positionB, zAxisB, xAxisB);
}

void Joint::getCellBox(BlockBox& box, Vec3i& anchor) const {
    // Widened to 64 bits because the absolute value of the lowest 32-bit integer does not fit in
    // 32 bits. The largest component then picks the axis, and a tie goes to the earlier one.
    const int64_t ax = std::abs(static_cast<int64_t>(zAxisA.x));
    const int64_t ay = std::abs(static_cast<int64_t>(zAxisA.y));
    const int64_t az = std::abs(static_cast<int64_t>(zAxisA.z));
    int d = 0;
    if (ax < ay) {
        d = ay < az ? 2 : 1;
    } else {
        d = ax < az ? 2 : 0;
    }
    box = BlockBox(1, 1, 1);
    box.faces = 0;
    anchor = positionA;
    // The spring keeps its length far below the 32-bit limit, so length + 1 cannot overflow.
    const int32_t reach = getLength() + 1;
    // A negative extent runs down from the anchor, which therefore moves to the cell's upper edge.
    // With cell z 5, axis (0, 0, -1) and length 3, the anchor is 6 and the extent -4, covering
    // cells 2 to 5.
    if (zAxisA[d] > 0) {
        (d == 0 ? box.x : (d == 1 ? box.y : box.z)) = reach;
    } else {
        (d == 0 ? box.x : (d == 1 ? box.y : box.z)) = -reach;
        anchor[d] += 1;
    }
}

std::shared_ptr<btCollisionShape> Joint::createPickShape(btTransform& out) const {
    float halfHeight = 0.011f;
    // Without a length the shape is a disc 0.022 thick, centred half a cell back from the cell's
    // centre against the z axis, which puts it on the cell's face.
    if (getLength() < 1) {
        const btTransform frame = getFrameA();
        const btVector3 origin(
            0.25f * static_cast<float>(positionA.x) + 0.125f - 0.125f * static_cast<float>(zAxisA.x),
            0.25f * static_cast<float>(positionA.y) + 0.125f - 0.125f * static_cast<float>(zAxisA.y),
            0.25f * static_cast<float>(positionA.z) + 0.125f - 0.125f * static_cast<float>(zAxisA.z));
        out = btTransform(frame.getBasis(), origin);
    } else {
        // Half the length in cells times 0.25, less 0.004 at each end: length 3 gives 0.371.
        halfHeight = static_cast<float>(getLength()) * 0.5f * 0.25f - 0.004f;
        if (!getCentreFrame(out)) {
            out = getFrameA();
        }
    }
    auto* cylinder = new btCylinderShapeZ(btVector3(0.121f, 0.121f, halfHeight));
    cylinder->setMargin(0.0f);
    return std::shared_ptr<btCollisionShape>(cylinder);
}

// Transforms the cell's lowest corner, then corrects for turns that make another corner the
// lowest. A quarter turn about z taking x to y keeps the corner of cell (0, 0, 0) in place, but
// the box now reaches toward negative x, so the cell becomes (-1, 0, 0).
void Joint::transformAttachment(const btTransform& transform, Vec3i& position, Vec3i& zAxis, Vec3i& xAxis) {
    const btVector3 corner(0.25f * static_cast<float>(position.x), 0.25f * static_cast<float>(position.y),
                           0.25f * static_cast<float>(position.z));
    Vec3i newPosition = roundToVec3i(transform(corner) * 4.0f);
    const btMatrix3x3& rotation = transform.getBasis();
    const Vec3i newZ = roundToVec3i(rotation * toVector3(zAxis));
    const Vec3i newX = roundToVec3i(rotation * toVector3(xAxis));

    // The cell is named by its lowest corner: turn the unit box back through the old frame
    // and on through the new one, and step down on every axis where it now points downwards.
    const Vec3i yAxis = cross(zAxis, xAxis);
    // The inverse of a rotation is its transpose, so these are the z and x columns of the
    // transposed old frame; this needs unit axes at right angles.
    const Vec3i inverseZ(xAxis.z, yAxis.z, zAxis.z);
    const Vec3i inverseX(xAxis.x, yAxis.x, zAxis.x);
    const BlockBox local = rotateBlockBox(BlockBox(1, 1, 1), inverseZ, inverseX);
    const BlockBox turned = rotateBlockBox(local, newZ, newX);
    for (int axis = 0; axis < 3; ++axis) {
        if (turned.extent(axis) < 0) {
            newPosition[axis] -= 1;
        }
    }
    // Written last because the arguments are references and the old axes are needed for the
    // inverse above.
    position = newPosition;
    zAxis = newZ;
    xAxis = newX;
}

void Joint::transformAttachmentA(const btTransform& transform) {
    transformAttachment(transform, positionA, zAxisA, xAxisA);
    markChanged();
}

void Joint::transformAttachmentB(const btTransform& transform) {
    transformAttachment(transform, positionB, zAxisB, xAxisB);
    markChanged();
}

std::optional<Joint::ConstraintFrames> Joint::getConstraintFrames() const {
    GOMBase* registry = GOMBase::getInstance();
    std::shared_ptr<RigidBody> bodyA = getBodyA();
    std::shared_ptr<RigidBody> bodyB = getBodyB();
    if (registry == nullptr || !bodyA || !bodyB) {
        return std::nullopt;
    }
    std::shared_ptr<BodyPhysicsProxy> proxyA = registry->getBodyPhysics(bodyA->getId());
    std::shared_ptr<BodyPhysicsProxy> proxyB = registry->getBodyPhysics(bodyB->getId());
    // A constraint needs two different physics bodies, so a joint whose ends share one body gets
    // no frames, as does one with a side not yet built.
    if (!proxyA || !proxyB || proxyA->getRigidBody() == nullptr || proxyB->getRigidBody() == nullptr ||
        proxyA->getRigidBody() == proxyB->getRigidBody()) {
        return std::nullopt;
    }
    // The attachment frames are relative to each body's own frame; the local offset in front
    // carries them into the frame of its physics body.
    return ConstraintFrames{proxyA->getLocalOffset() * getFrameA(), proxyB->getLocalOffset() * getFrameB(),
                            proxyA->getRigidBody(), proxyB->getRigidBody()};
}
