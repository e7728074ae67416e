/*
 * Keeps one part of a body (its cell, orientation axes, shape, controller and joints) and
 * replicates it. The creation data names the item and so yields the shape; the update data then
 * brings body, cell, colour and size or orientation, and cannot be read without that shape. A
 * joint is recorded twice, in the cell map here and in the attachments it holds itself, so
 * attaching, moving and cutting must keep the two in step. Edits raise the revisions of the part,
 * its controller, its joints or its body. setSelf has to run before any method that hands this
 * part's own pointer on.
 */
#include "objects/model/ChildShape.h"

#include "app/console/GlobalHooks.h"
#include "objects/database/ItemDefinition.h"
#include "objects/database/ShapeManager.h"
#include "objects/geometry/AxisBasis.h"
#include "objects/model/ControllerSeam.h"
#include "objects/model/GOMBase.h"
#include "objects/model/Joint.h"
#include "objects/model/RigidBody.h"
#include "objects/shapes/BoxShape.h"
#include "platform/peer/BitStream.h"

#include <algorithm>
#include <string>
#include <utility>

ChildShape::ChildShape(const Vec3i& position_, const Vec3i& zAxis_, const Vec3i& xAxis_,
                       std::shared_ptr<Shape> shape_, int32_t id_)
    : position(position_), zAxis(zAxis_), xAxis(xAxis_), shape(std::move(shape_)), id(id_) {}

ChildShape::ChildShape() = default;

ChildShape::~ChildShape() = default;

// Remembers the part's own pointer without keeping the part alive; later methods lock it to pass
// the part on. Both counters go back to zero together, so no earlier change is left pending.
void ChildShape::setSelf(const std::shared_ptr<ChildShape>& self_) {
    self = self_;
    revision = 0;
    sentRevision = 0;
}

void ChildShape::init(const std::shared_ptr<NetObj>& self_) {
    setSelf(std::static_pointer_cast<ChildShape>(self_));
}

int32_t ChildShape::getSyncState() const {
    return revisionSyncState(revision, sentRevision);
}

// Takes the part out of its body, through the registry when there is one. The locked pointer keeps
// the part alive during the call, even if the body held the last other reference.
void ChildShape::deserializeRemove(BitStream&) {
    std::shared_ptr<RigidBody> holder = body.lock();
    std::shared_ptr<ChildShape> me = self.lock();
    if (holder && me) {
        if (GOMBase* registry = GOMBase::getInstance()) {
            registry->detachChildShape(holder, me);
        } else {
            holder->removeChildShape(me);
        }
    }
    // The joints are unlinked by their own removal.
    joints.clear();
}

// A part follows its body's visibility; without a body it is visible to every recipient.
bool ChildShape::isVisibleTo(uint64_t recipient) {
    std::shared_ptr<RigidBody> holder = body.lock();
    return holder ? holder->isVisibleTo(recipient) : true;
}

bool ChildShape::isPersistent() {
    std::shared_ptr<RigidBody> holder = body.lock();
    return holder ? holder->isPersistent() : true;
}

// Extents may be negative along an axis after the turn, the box then running from the part's cell
// towards lower cells. Code that needs corners must sort them, as splitBlock does.
BlockBox ChildShape::getBlockBox() const {
    if (!shape) {
        BlockBox empty;
        empty.faces = 0;
        return empty;
    }
    return rotateBlockBox(shape->getBox(), zAxis, xAxis);
}

float ChildShape::getShapeMass() const {
    return shape ? shape->getMass() : 0.0f;
}

// ---- data ------------------------------------------------------------------------------------

void ChildShape::serializeCreate(uint64_t, BitStream& stream) {
    stream.write(id);
    const ItemUuid* uuid = shape ? shape->getUuid() : nullptr;
    // The nil uuid takes the place of a missing shape, so the data keeps its length and the reader
    // stays aligned.
    stream.write(uuid != nullptr ? *uuid : nilItemUuid);
}

// A truncated read leaves id and shape as they were, though the authoritative flag is already set.
// A uuid the database does not know ends with no shape, and the part then ignores its updates.
void ChildShape::deserializeCreate(BitStream& stream, bool authoritative_) {
    setAuthoritative(authoritative_);
    int32_t newId = 0;
    ItemUuid uuid{};
    if (!stream.read(newId) || !stream.read(uuid)) {
        return;
    }
    id = newId;
    shape.reset();
    const ShapeManager* database = ShapeManager::getInstance();
    if (database != nullptr && database->getItem(uuid) != nullptr) {
        if ((database->getItemFlags(uuid) & ItemBlock) != 0) {
            // One cell is only a starting size, and the colour starts at 0; the update data brings
            // the real values of both.
            shape = database->createBoxShape(uuid, 0u, Vec3i(1, 1, 1));
        } else {
            shape = database->createShape(uuid, 0u);
        }
    }
    if (!shape) {
        const std::string text = itemUuidToString(uuid);
        consolePrintfHook("Child shape with unknown item uuid %s refused\n", text.c_str());
    }
}

// The last field has two forms, three extents for a block and one packed byte otherwise. Nothing
// in the stream says which, so the reader chooses by its own shape and both sides must hold the
// same kind of item.
void ChildShape::serializeUpdate(uint64_t, BitStream& stream, bool) {
    std::shared_ptr<RigidBody> holder = body.lock();
    stream.write(holder ? holder->getId() : int32_t(-1));
    stream.write(position);
    stream.write(shape ? shape->getColour() : 0u);
    if (shape && shape->isBlock()) {
        stream.write(shape->getBox().extents());
    } else {
        // Adding 4 makes negative axis codes fit an unsigned half byte. Codes 3 for z and 1 for x
        // become 7 and 5, packed as 0x75; the reader splits the byte and subtracts 4 again.
        const auto high = static_cast<uint8_t>(zAxis.toAxisCode() + 4);
        const auto low = static_cast<uint8_t>(xAxis.toAxisCode() + 4);
        stream.write(static_cast<uint8_t>((high << 4) | low));
    }
}

void ChildShape::deserializeUpdate(BitStream& stream) {
    std::shared_ptr<ChildShape> me = self.lock();
    if (!shape) {
        // A part without a Shape does not know the form of its last field; it reads nothing.
        return;
    }
    int32_t bodyId = -1;
    Vec3i newPosition;
    uint32_t newColour = 0;
    Vec3i size;
    uint8_t orientation = 0;
    const bool block = shape->isBlock();
    // All fields are read before any is applied, so a truncated update leaves the part in its old
    // body with its old values.
    if (!stream.read(bodyId) || !stream.read(newPosition) || !stream.read(newColour) ||
        !(block ? stream.read(size) : stream.read(orientation))) {
        return;
    }
    position = newPosition;
    shape->setColour(newColour);

    GOMBase* registry = GOMBase::getInstance();
    // The part leaves its body even if the update names the same one, so that size and orientation
    // change while it is detached; it is attached again below.
    if (std::shared_ptr<RigidBody> holder = body.lock()) {
        if (registry != nullptr && me) {
            registry->detachChildShape(holder, me);
        } else if (me) {
            holder->removeChildShape(me);
        }
    }
    if (block) {
        // An invalid size from the network is refused by the shape, which keeps its own.
        if (auto* box = dynamic_cast<BoxShape*>(shape.get())) {
            box->setSize(size);
        }
        // A block's update carries no orientation, so its axes return to the unturned ones.
        zAxis = Vec3i(0, 0, 1);
        xAxis = Vec3i(1, 0, 0);
    } else {
        axisFromCode(static_cast<int32_t>(orientation & 0x0F) - 4, xAxis);
        axisFromCode(static_cast<int32_t>(orientation >> 4) - 4, zAxis);
    }
    // If the id names no registered body, the part stays without one.
    if (registry != nullptr && me) {
        // Placed as read: a loaded creation keeps its parts as they were saved.
        if (std::shared_ptr<RigidBody> holder = registry->getBody(bodyId)) {
            registry->attachReadChildShape(holder, me);
        }
    }
    revision = RevisionCounter::next(revision);
}

// ---- shape and controller ----------------------------------------------------------------------

void ChildShape::updateShape() {
    if (shape) {
        // The release comes first, so the notification runs when the collision shape has already
        // been let go.
        shape->releaseCollisionShape();
        shape->onCollisionShapeReleased();
    }
}

// The old controller loses its link to this part before the new one gains it, so two controllers
// never point here through this call. Passing the current controller again ends with it linked,
// and null only unlinks.
void ChildShape::setController(const std::shared_ptr<ControllerBase>& value) {
    ControllerSeam& seam = ControllerSeam::get();
    if (controller) {
        seam.setShape(*controller, nullptr);
    }
    controller = value;
    if (controller) {
        seam.setShape(*controller, self.lock());
    }
}

void ChildShape::removeController() {
    if (!controller) {
        return;
    }
    // This copy keeps the controller alive while its links are undone, whatever references the
    // calls below drop. The member is reset last, after the controller has lost its shape and been
    // marked removed.
    const std::shared_ptr<ControllerBase> c = controller;
    ControllerSeam& seam = ControllerSeam::get();
    seam.releaseOccupant(*c);
    seam.disconnectAllOutputs(*c);
    seam.disconnectAllJoints(*c);
    // Unlinking the source drops the input on this side as well; removeInput then finds
    // nothing left, which is no reason to stop before the next input.
    while (std::shared_ptr<ControllerBase> input = seam.getFirstInput(*c)) {
        const bool unlinked = seam.disconnectOutput(*input, c);
        const bool dropped = seam.removeInput(*c, input);
        if (!unlinked && !dropped) {
            break; // an input that will not leave must not hold the loop for ever
        }
    }
    seam.setShape(*c, nullptr);
    seam.markRemoved(*c);
    controller.reset();
}

// The position is the part's corner in cells of 0.25, while the transform places its centre, so
// the turned half extents are added. Unturned at cell (4, 0, 2) with half extents (0.5, 0.25,
// 0.125), the origin is (1.5, 0.25, 0.625).
btTransform ChildShape::getLocalTransform() const {
    const btMatrix3x3 basis = makeBasisFromIntAxes(zAxis, xAxis);
    const btVector3 half = shape ? shape->getHalfExtents() : btVector3(0.0f, 0.0f, 0.0f);
    const btVector3 corner(0.25f * static_cast<float>(position.x), 0.25f * static_cast<float>(position.y),
                           0.25f * static_cast<float>(position.z));
    return btTransform(basis, basis * half + corner);
}

// ---- joints ------------------------------------------------------------------------------------

void ChildShape::addJoint(const Vec3i& cell, const std::shared_ptr<Joint>& joint) {
    if (isAuthoritative()) {
        if (std::shared_ptr<RigidBody> holder = body.lock()) {
            holder->incrementRevision();
        }
    }
    if (joint) {
        // emplace does not overwrite: a joint already held at this cell stays.
        joints.emplace(cell, joint);
    }
}

std::shared_ptr<Joint> ChildShape::getJointAt(const Vec3i& cell) const {
    const auto found = joints.find(cell);
    return found != joints.end() ? found->second : nullptr;
}

// Drops one entry per call and leaves the joint's own attachments alone. A joint with both ends on
// this part has two entries, of which the other remains.
void ChildShape::removeJoint(const Joint* joint) {
    for (auto it = joints.begin(); it != joints.end(); ++it) {
        if (it->second.get() == joint) {
            joints.erase(it);
            return;
        }
    }
}

// The two ends are not equal. Taken from the part at end A, the joint loses its controller link
// and both attachments; taken from the part at end B, it loses only that end and stays on A. The
// caller receives the joint in both cases.
std::shared_ptr<Joint> ChildShape::takeJointAt(const Vec3i& cell) {
    const auto found = joints.find(cell);
    if (found == joints.end()) {
        return {};
    }
    std::shared_ptr<Joint> joint = found->second;
    // The argument may refer to the key inside this very entry, as when removeAllJoints calls, so
    // it must not be read after the erase.
    joints.erase(found);
    if (!joint) {
        return {};
    }
    if (joint->getChildShapeA().get() == this) {
        if (std::shared_ptr<ControllerBase> driver = joint->getController()) {
            ControllerSeam::get().disconnectJoint(*driver, joint);
        }
        if (std::shared_ptr<ChildShape> other = joint->getChildShapeB()) {
            // When both ends are on this part, the other part is this one, and the call removes
            // the second entry.
            other->removeJoint(joint.get());
        }
        joint->setAttachmentA(Vec3i(), Vec3i(), Vec3i(), nullptr);
        joint->setAttachmentB(Vec3i(), Vec3i(), Vec3i(), nullptr);
        if (isAuthoritative()) {
            joint->setRevision(-1);
        }
    } else {
        joint->setAttachmentB(Vec3i(), Vec3i(), Vec3i(), nullptr);
        if (isAuthoritative()) {
            joint->markChanged();
        }
    }
    if (isAuthoritative()) {
        if (std::shared_ptr<RigidBody> holder = body.lock()) {
            holder->incrementRevision();
        }
    }
    return joint;
}

void ChildShape::removeAllJoints() {
    // Starts from the first entry each time, because taking one joint can erase two entries and
    // leave a stored iterator invalid. Every call erases at least one, so the loop ends.
    while (!joints.empty()) {
        takeJointAt(joints.begin()->first);
    }
}

void ChildShape::notifyJoints() {
    for (const auto& [cell, joint] : joints) {
        if (joint) {
            joint->markChanged();
        }
    }
}

int32_t ChildShape::countBearings() const {
    // Counts entries, not distinct joints: a bearing with both ends on this part adds two.
    int32_t count = 0;
    for (const auto& [cell, joint] : joints) {
        if (joint && joint->getJointKind() == Joint::KindBearing) {
            ++count;
        }
    }
    return count;
}

void ChildShape::transferJoints(const std::shared_ptr<ChildShape>& target) {
    // Without the check for this part itself, the final clear would throw away the entries just
    // kept.
    if (!target || target.get() == this) {
        return;
    }
    for (const auto& [cell, joint] : joints) {
        target->joints.emplace(cell, joint);
        if (joint) {
            joint->replaceChildShape(this, target);
        }
    }
    joints.clear();
}

bool ChildShape::freeJointOverlaps(const BlockBox& box, const ChildShape& candidate,
                                   const Joint* ignore) const {
    for (const auto& [cell, joint] : joints) {
        if (!joint || joint.get() == ignore) {
            continue;
        }
        // A joint held at both ends is passed over; only one with a free end can block the
        // candidate here.
        if (joint->getChildShapeA() && joint->getChildShapeB()) {
            continue;
        }
        BlockBox jointBox;
        Vec3i anchor;
        joint->getCellBox(jointBox, anchor);
        // The box gives the candidate's extents and only its position is read from the part, so a
        // caller can test a box other than the candidate's current one.
        if (testBlockBoxContact(box, candidate.position, jointBox, anchor) == 2) {
            return true;
        }
    }
    return false;
}

// ---- moving and cutting ----------------------------------------------------------------------

void ChildShape::raiseRevisionsAfterMove() {
    revision = RevisionCounter::next(revision);
    if (controller) {
        ControllerSeam::get().incrementRevision(*controller);
    }
    if (std::shared_ptr<RigidBody> holder = body.lock()) {
        holder->incrementRevision();
    }
}

// Moves the part and its joint ends by whole cells, leaving joint orientations alone. Each map key
// has to move with the end it stands for, or getJointAt would no longer find the joint.
void ChildShape::shiftBy(const Vec3i& offset) {
    position = position + offset;
    // A joint with both ends on this part is in the map twice but moves once per end.
    std::set<const Joint*> moved;
    // Built aside because keys can collide halfway: moving cells 1 and 2 up by 1 in place would
    // put the first on a key still in use.
    JointMap shifted;
    for (const auto& [cell, joint] : joints) {
        shifted.emplace(cell + offset, joint);
        if (!joint || !moved.insert(joint.get()).second) {
            continue;
        }
        if (joint->getChildShapeA().get() == this) {
            joint->positionA = joint->positionA + offset;
        }
        if (joint->getChildShapeB().get() == this) {
            joint->positionB = joint->positionB + offset;
        }
    }
    joints.swap(shifted);
    raiseRevisionsAfterMove();
}

// Unlike shiftBy, this sends each joint end through the transform and takes the new key from the
// position the joint then reports. The part itself moves by the offset alone, so the caller must
// pass an offset and a transform that agree. Entries without a joint are dropped.
void ChildShape::translate(const Vec3i& offset, const btTransform& transform) {
    position = position + offset;
    std::set<const Joint*> moved;
    JointMap translated;
    for (const auto& [cell, joint] : joints) {
        if (!joint || !moved.insert(joint.get()).second) {
            continue;
        }
        if (joint->getChildShapeA().get() == this) {
            joint->transformAttachmentA(transform);
            translated[joint->getPositionA()] = joint;
        }
        // Not an else branch: a joint with both ends here is visited once, and that visit must
        // write both entries.
        if (joint->getChildShapeB().get() == this) {
            joint->transformAttachmentB(transform);
            translated[joint->getPositionB()] = joint;
        }
    }
    joints.swap(translated);
    raiseRevisionsAfterMove();
}

// Cuts the cells from lo up to but excluding hi out of a block by slicing slabs off around them,
// axis by axis. Cutting (1,1,0)-(2,2,1) from a 4 x 4 x 1 block at the origin gives slabs of 1 x 4
// and 2 x 4 along x, then 1 x 1 and 1 x 2 along y: 15 cells in four pieces. This part keeps its
// own size and any joints no piece took; the return value is the number of pieces made.
int32_t ChildShape::splitBlock(const Vec3i& lo, const Vec3i& hi,
                               std::vector<std::shared_ptr<ChildShape>>& pieces) {
    const auto* box = dynamic_cast<const BoxShape*>(shape.get());
    GOMBase* registry = GOMBase::getInstance();
    if (box == nullptr || registry == nullptr) {
        return 0;
    }
    const BlockBox extents = getBlockBox();
    Vec3i low;
    Vec3i high;
    for (int axis = 0; axis < 3; ++axis) {
        // Sorts each axis so that low is the lower corner even for negative extents: position 5
        // with extent -3 gives 2 to 5.
        low[axis] = position[axis] + std::min(extents.extent(axis), 0);
        high[axis] = position[axis] + std::max(extents.extent(axis), 0);
    }

    int32_t count = 0;
    // One new part at `anchor` of `size`, taking the joints whose cells `takes` selects.
    auto makePiece = [&](const Vec3i& anchor, const Vec3i& size, const auto& takes) {
        if (!BoxShape::isValidSize(size)) {
            return;
        }
        auto pieceShape =
            makeAligned<BoxShape>(*box->getUuid(), box->getColour(), size, box->getDensity(), true);
        std::shared_ptr<ChildShape> piece =
            registry->createChildShape(anchor, Vec3i(1, 0, 0), Vec3i(0, 0, 1), pieceShape);
        if (!piece) {
            return;
        }
        pieces.push_back(piece);
        ++count;
        // Entries are erased as they move, so a later piece cannot take them again. The selection
        // can therefore test a single axis, even where a cell would satisfy a later cut too.
        for (auto it = joints.begin(); it != joints.end();) {
            if (!takes(it->first)) {
                ++it;
                continue;
            }
            std::shared_ptr<Joint> joint = it->second;
            piece->joints[it->first] = joint;
            if (joint) {
                joint->replaceChildShape(this, piece);
            }
            it = joints.erase(it);
        }
    };

    for (int axis = 0; axis < 3; ++axis) {
        // Ranges that only touch do not overlap, since the upper bounds are exclusive; such an
        // axis is not cut.
        if (!(lo[axis] < high[axis] && low[axis] < hi[axis])) {
            continue;
        }
        const bool below = low[axis] < lo[axis];
        const bool above = hi[axis] < high[axis];
        // Measured anew on each axis, since earlier cuts have narrowed the remaining box.
        const Vec3i span = high - low;
        if (below) {
            Vec3i size = span;
            size[axis] = lo[axis] - low[axis];
            const int32_t cut = lo[axis];
            makePiece(low, size, [axis, cut](const Vec3i& cell) { return cell[axis] < cut; });
        }
        if (above) {
            Vec3i anchor = low;
            anchor[axis] = hi[axis];
            Vec3i size = span;
            size[axis] = high[axis] - hi[axis];
            const int32_t cut = hi[axis];
            makePiece(anchor, size, [axis, cut](const Vec3i& cell) { return cell[axis] >= cut; });
        }
        if (below) {
            // The rest shrinks to the cut range on this axis, so slabs from the next axes do not
            // overlap those already made.
            low[axis] = lo[axis];
        }
        if (above) {
            high[axis] = hi[axis];
        }
    }
    return count;
}
