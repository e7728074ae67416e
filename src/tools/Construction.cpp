/*
 * Turns the aim ray and the create button into a proposed part or draggable block, tests it
 * against physics and queues a build request on release. While aiming, update picks the target,
 * shape and rotation and then fits a cell; a drag refits against that same target. Fitting writes
 * to working, and synchronize copies it to shown, which the physics check, placement and visuals
 * read. A check result therefore takes effect after the next synchronize. attachCell,
 * aimedChildId, itemFlags and faceNormal lie outside both copies and are shared by fitting and
 * placing.
 */
#include "tools/Construction.h"

#include "app/Vec3f.h"
#include "app/console/GlobalHooks.h"
#include "audio/AudioEventInterface.h"
#include "audio/AudioManager.h"
#include "gui/state/HudState.h"
#include "net/ClientRequestQueues.h"
#include "objects/database/ShapeManager.h"
#include "objects/geometry/AxisBasis.h"
#include "objects/lift/Lift.h"
#include "objects/model/ChildShape.h"
#include "objects/model/GOMBase.h"
#include "objects/model/Joint.h"
#include "objects/model/RigidBody.h"
#include "objects/physics/AimHit.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "objects/physics/PhysicsBase.h"
#include "objects/shapes/Shape.h"
#include "tools/GridSnap.h"
#include "tools/Visualization.h"

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>

#include <cstdlib>
#include <limits>

namespace {

// The resize sound's "size" is the box volume over this.
constexpr float ResizeVolumeScale = 225.0f;
// Blocks are built with these two fixed axes whatever the rotation. For a block, the rotated axes
// in working choose the plane that a drag spans.
const Vec3i UpAxis(0, 0, 1);
const Vec3i EastAxis(1, 0, 0);

// The transpose equals the inverse only for a pure rotation, so the transform must carry no scale
// or shear.
btTransform inverseOf(const btTransform& transform) {
    const btMatrix3x3 basis = transform.getBasis().transpose();
    return btTransform(basis, basis * -transform.getOrigin());
}

Vec3i absCells(const Vec3i& v) {
    return {std::abs(v.x), std::abs(v.y), std::abs(v.z)};
}

// The part a placement would add, in no body.
ChildShape candidateAt(const Vec3i& position, const Vec3i& zAxis, const Vec3i& xAxis,
                       const std::shared_ptr<Shape>& shape) {
    return ChildShape(position, zAxis, xAxis, shape, 0);
}

// Gives null both when the registry returns nothing and when the object is not a Lift.
std::shared_ptr<Lift> findLift(const GOMBase& registry, int32_t id) {
    return std::dynamic_pointer_cast<Lift>(registry.getLift(id));
}

} // namespace

Construction::Construction()
    : PlayerMode("Construction - Resize"),
      probeRecord(std::make_shared<BodyPhysicsProxy>(btTransform::getIdentity())) {
    shown = working;
}

Construction::~Construction() = default;

// Reads working, so the size follows the drag before synchronize has run. Without a block the
// result is an empty vector.
Vec3i Construction::getPreviewBlockSize() const {
    if (!working.shape || !working.shape->isBlock()) {
        return {};
    }
    return working.shape->getBox().extents();
}

// Advances the button state, then fits or places. True means that a release led to a call of
// place; aiming, dragging and an item that cannot be built all give false.
bool Construction::update(int32_t createAction, const AimHit& aim) {
    const ShapeManager* database = ShapeManager::getInstance();
    if (database == nullptr || database->getItem(selectedItem) == nullptr) {
        return false;
    }
    const uint32_t flags = database->getItemFlags(selectedItem);
    if ((flags & BuildableFlags) == 0) {
        return false;
    }

    // Action 0 drops back to aiming, 1 presses and 3 releases. Any other value leaves the state
    // alone, which is how a drag lasts across calls. Releasing after a failed fit returns to
    // aiming without placing anything.
    if (state != StateReleased) {
        if (createAction == 0) {
            state = StateAiming;
        } else if (createAction == 1) {
            state = StatePressed;
        } else if (createAction == 3) {
            if (state == StatePressed || state == StateDragging) {
                state = StateReleased;
            } else if (state == StateFailed) {
                state = StateAiming;
            }
        }
    }

    const bool aiming = aim.hit && (state == StateAiming || state == StatePressed);
    btTransform frame = btTransform::getIdentity();
    // While aiming, the frame is that of the body under the ray. During a drag the ray may have
    // left that body, so the target transform from the last check is used, or identity if no check
    // has run.
    if (aiming) {
        frame = aim.interpolatedBodyTransform;
    } else if (state == StateDragging && shown.checkResult != PlacementState::CheckNotRun) {
        frame = shown.targetTransform;
    }
    // Moving the ray into the target's own space lets all the grid work below run in that body's
    // cells, however the body is turned.
    const btTransform inverse = inverseOf(frame);
    const btVector3 start = inverse * aim.from;
    btVector3 direction = inverse.getBasis() * (aim.to - aim.from);
    // A zero-length ray cannot be normalized, so its direction stays zero.
    if (direction.length2() > 0.0f) {
        direction.normalize();
    }

    if (aiming) {
        aimAt(aim, flags);
        fitShape(start, direction);
        // A fit that finds no cell has already set StateFailed, so such a press does not turn into
        // a drag.
        if (state == StatePressed) {
            state = StateDragging;
        }
        return false;
    }

    bool placed = false;
    if (state == StateDragging) {
        // Rotation is read again because it may change during a drag. The target, face and hit
        // point stay as aimAt left them when the button went down.
        takeRotation();
        fitShape(start, direction);
    } else if (state == StateReleased) {
        // The test is the physics result copied by the last synchronize, so a release before any
        // check has run places nothing.
        if (shown.checkResult == PlacementState::CheckFree) {
            place();
            placed = true;
        }
        state = StateAiming;
    }
    // Outside a drag the proposal is withdrawn, and the next synchronize carries that over to
    // shown.
    if (state != StateDragging) {
        working.valid = false;
        fitOk = false;
    }
    // Reaching this point still pressed means that the ray hit nothing. Dropping the press keeps a
    // drag from starting later, when the aim happens to cross a surface.
    if (state == StatePressed) {
        state = StateAiming;
    }
    return placed;
}

void Construction::aimAt(const AimHit& aim, uint32_t flags) {
    // The target ids are cleared first, so a lookup that fails below leaves no target rather than
    // the previous one.
    working.target = PlacementState::TargetNothing;
    working.jointId = -1;
    working.liftId = -1;
    aimedChildId = -1;
    faceNormal = dominantAxisNormal(aim.hitNormalLocal);

    const GOMBase* registry = GOMBase::getInstance();
    if (aim.kind == AimHit::KindLiftPlatform) {
        working.target = PlacementState::TargetLift;
        working.liftId = aim.subId;
    } else if (aim.kind == AimHit::KindJointPick) {
        const std::shared_ptr<Joint> joint = registry != nullptr ? registry->findJoint(aim.subId) : nullptr;
        const std::shared_ptr<ChildShape> first = joint ? joint->getChildShapeA() : nullptr;
        const std::shared_ptr<RigidBody> body = first ? first->getBody() : nullptr;
        // Only the joint's free end takes a part.
        if (body && !joint->getChildShapeB() && faceNormal == joint->getZAxisA()) {
            // The target is the body and part on side A; jointId records that the part goes on the
            // joint. A joint picked on another face or already occupied leaves no target.
            working.target = body->getId();
            aimedChildId = first->getId();
            working.jointId = aim.subId;
        }
    } else if (aim.kind > 0) {
        const std::shared_ptr<RigidBody> body = registry != nullptr ? registry->getBody(aim.kind) : nullptr;
        // The sign test must come before the cast, since -1 would become a huge unsigned index.
        const std::shared_ptr<ChildShape> part =
            body && aim.subId >= 0 ? body->getChildShape(static_cast<uint32_t>(aim.subId)) : nullptr;
        if (part) {
            working.target = body->getId();
            aimedChildId = part->getId();
        }
    } else if (aim.kind == AimHit::KindTerrain) {
        working.target = PlacementState::TargetGround;
    }

    itemFlags = flags;
    localHitPoint = aim.hitPointLocal;

    const ShapeManager& database = *ShapeManager::getInstance();
    const uint32_t colour = database.getBuildColour();
    // The shape is rebuilt only when the item or colour changes or none exists. A new block starts
    // as a single cell and is resized by fitBlock.
    if (selectedItem != working.item || colour != cachedColour || !working.shape) {
        if ((flags & ItemBlock) != 0) {
            working.shape = database.createBoxShape(selectedItem, colour, Vec3i(1, 1, 1));
        } else {
            working.shape = database.createShape(selectedItem, colour);
        }
        cachedColour = colour;
        working.item = selectedItem;
    }
    takeRotation();
}

// Fills the two axes in working from the rotation index and aimed face, so faceNormal has to be
// set first.
void Construction::takeRotation() {
    ShapeManager::getInstance()->getItemRotation(selectedItem, static_cast<uint32_t>(rotation), faceNormal,
                                                 working.zAxis, working.xAxis);
}

bool Construction::isTargetBlocked() const {
    if (working.target != PlacementState::TargetLift) {
        return false;
    }
    const GOMBase* registry = GOMBase::getInstance();
    const std::shared_ptr<Lift> lift = registry != nullptr ? findLift(*registry, working.liftId) : nullptr;
    // A lift takes a new part only on its upward face and only while it holds no bodies. An id
    // that finds no lift does not block.
    return lift && (!lift->getBodies().empty() || faceNormal != UpAxis);
}

bool Construction::fitShape(const btVector3& start, const btVector3& direction) {
    // This exit leaves the state untouched, unlike a fit that finds no cell, which sets
    // StateFailed below.
    if (isTargetBlocked() || !working.shape) {
        fitOk = false;
        working.valid = false;
        return false;
    }
    Vec3i position;
    const bool ok =
        working.shape->isBlock() ? fitBlock(start, direction, position) : fitPart(start, direction, position);
    if (ok) {
        // Stored only on success, so working.position keeps the last accepted cell. fitBlock falls
        // back on it when a larger box is refused.
        working.position = position;
    } else {
        state = StateFailed;
    }
    // This has to follow the fit: without a joint id, jointTaking looks for the joint at
    // attachCell, which the fit has just set.
    working.onFreeSide = ok && working.target > 0 && jointTaking(working.jointId) != nullptr;
    working.valid = ok;
    fitOk = ok;
    return ok;
}

// Asks the body whether the candidate may be attached to the aimed part. attachCell must be set
// beforehand, and the test fails if the aimed part no longer exists.
bool Construction::testOnBody(const RigidBody& body, const ChildShape& candidate) const {
    const GOMBase* registry = GOMBase::getInstance();
    const std::shared_ptr<ChildShape> aimed =
        registry != nullptr ? registry->getChildShape(aimedChildId) : nullptr;
    if (!aimed) {
        return false;
    }
    // The registry needs no second null test, because aimed could not have been found without it.
    const std::shared_ptr<Joint> joint = working.jointId > 0 ? registry->findJoint(working.jointId) : nullptr;
    return body.testPartPlacement(candidate, attachCell, static_cast<int32_t>(itemFlags),
                                  dominantAxis(faceNormal), aimed, joint);
}

// Spans a box from the cell first hit to the cell where the ray now meets the drag plane. position
// receives the box's lowest corner, so dragging works in either direction along each axis.
bool Construction::fitBlock(const btVector3& start, const btVector3& direction, Vec3i& position) {
    const GOMBase* registry = GOMBase::getInstance();
    const std::shared_ptr<RigidBody> body =
        working.target > 0 && registry != nullptr ? registry->getBody(working.target) : nullptr;
    const bool onSurface = working.target <= 0 && faceNormal == UpAxis;
    btVector3 startPoint = localHitPoint;
    // Off a body, on an upward face, the height is lowered by SurfaceDrop before the grid test.
    // The dragged point gets the same shift below, so both ends are measured at one level.
    if (onSurface) {
        startPoint.setZ(startPoint.z() - SurfaceDrop);
    }
    if (!isGridPoint(startPoint)) {
        return false;
    }
    const Vec3i startCell = worldToGridCell(startPoint, faceNormal);
    const Vec3i attach = startCell;
    position = startCell;

    float t = 0.0f;
    btVector3 point;
    // The drag plane passes through the original hit point, square to the cross product of the
    // rotated axes. A negative t lies behind the ray's start.
    if (!intersectGridPlane(start, direction, localHitPoint,
                            toGridVector(cross(working.zAxis, working.xAxis)), t, point) ||
        t < 0.0f) {
        return false;
    }
    if (onSurface) {
        point.setZ(point.z() - SurfaceDrop);
        if (!isGridPoint(point)) {
            return false;
        }
    }
    // With a start cell of (5,5,0) and a clamped delta of (-2,3,0), the position becomes (3,5,0)
    // and the size (3,4,1), covering x from 3 to 5 and y from 5 to 8.
    const Vec3i delta = clampCells(worldToGridCell(point, faceNormal) - startCell, MaxDrag);
    for (int i = 0; i < 3; ++i) {
        if (delta[i] < 0) {
            position[i] += delta[i];
        }
    }
    Vec3i size = Vec3i(1, 1, 1) + absCells(delta);

    const ShapeManager& database = *ShapeManager::getInstance();
    const Vec3i oldSize = working.shape->getBox().extents();
    const Vec3i oldPosition = working.position;
    std::shared_ptr<Shape> shape = working.shape;
    if (size != oldSize) {
        shape = database.createBoxShape(working.item, cachedColour, size);
        if (!shape) {
            return false;
        }
    }

    bool ok = true;
    if (body) {
        // Set before the test because testOnBody reads the member, not a parameter.
        attachCell = attach;
        ok = testOnBody(*body, candidateAt(position, UpAxis, EastAxis, shape));
        if (!ok && size != oldSize) {
            // Grow from the last accepted box one axis at a time, keeping each axis that fits.
            Vec3i acceptedSize = oldSize;
            Vec3i acceptedPosition = oldPosition;
            std::shared_ptr<Shape> acceptedShape = working.shape;
            for (int axis = 0; axis < 3; ++axis) {
                // Each axis builds on what was accepted so far. Going from (2,1,1) to (3,2,1)
                // where growth in x is refused, (3,1,1) fails, then (2,2,1) is tried and kept if
                // it fits.
                Vec3i trySize = acceptedSize;
                Vec3i tryPosition = acceptedPosition;
                trySize[axis] = size[axis];
                tryPosition[axis] = position[axis];
                std::shared_ptr<Shape> tryShape =
                    trySize == acceptedSize ? acceptedShape
                                            : database.createBoxShape(working.item, cachedColour, trySize);
                ok = tryShape && testOnBody(*body, candidateAt(tryPosition, UpAxis, EastAxis, tryShape));
                if (ok) {
                    acceptedSize = trySize;
                    acceptedPosition = tryPosition;
                    acceptedShape = tryShape;
                }
            }
            size = acceptedSize;
            position = acceptedPosition;
            shape = acceptedShape;
        }
    }

    // The size is compared again because the axis-by-axis attempt may have ended at the old size,
    // which needs no new shape and no sound.
    if (size != oldSize) {
        working.shape = shape;
        const int32_t volume = size.x * size.y * size.z;
        resizePending = true;
        resizeVolume = static_cast<float>(volume);
        // A new sound starts only for a box of more than one cell during a drag; other resizes
        // just update the sound's values.
        resizeStart = volume > 1 && state == StateDragging;
        // The box centre in cells times 0.25 gives world units. A box at (0,0,0) of size (4,2,2)
        // has its centre at (2,1,1), which becomes (0.5,0.25,0.25) from the target's origin.
        resizePosition =
            (toGridVector(position) + toGridVector(size) * 0.5f) * 0.25f + shown.targetTransform.getOrigin();
    }
    previewLocalTransform = candidateAt(position, UpAxis, EastAxis, working.shape).getLocalTransform();
    // This also covers targets without a body, where the branch above did not set the cell.
    if (ok) {
        attachCell = attach;
    }
    return ok;
}

// Fits a part of fixed size. Ground and lift go to fitOnGround, while on a body the aimed cell is
// tried first and then its neighbours along the face.
bool Construction::fitPart(const btVector3& start, const btVector3& direction, Vec3i& position) {
    if (working.target == PlacementState::TargetGround || working.target == PlacementState::TargetLift) {
        return fitOnGround(start, direction, position);
    }
    if (working.target <= 0) {
        return false;
    }
    float t = 0.0f;
    btVector3 point;
    if (!intersectGridPlane(start, direction, localHitPoint, toGridVector(faceNormal), t, point) ||
        t < 0.0f) {
        return false;
    }
    const GOMBase* registry = GOMBase::getInstance();
    const std::shared_ptr<RigidBody> body = registry != nullptr ? registry->getBody(working.target) : nullptr;
    if (!body) {
        return false;
    }
    position = cellForBoxOnSurface(toGridVector(faceNormal), point, working.shape->getBox(), working.zAxis,
                                   working.xAxis);
    // The attach cell stays at the aimed point while the candidates below move, so a nudged part
    // is still tested against the cell aimed at.
    attachCell = worldToGridCell(point, faceNormal);

    if (!testOnBody(*body, candidateAt(position, working.zAxis, working.xAxis, working.shape))) {
        // The nearest free place within NudgeReach cells along the face; the first on a tie.
        const int normalAxis = dominantAxis(faceNormal);
        const int first = (normalAxis + 1) % 3;
        const int second = (normalAxis + 2) % 3;
        // Ordering the two face axes fixes the scan order. For a normal along y the remainders
        // give 2 and 0, and the loops still run x before z.
        const int firstAxis = std::min(first, second);
        const int secondAxis = std::max(first, second);
        int32_t best = std::numeric_limits<int32_t>::max();
        Vec3i bestPosition;
        for (int32_t i = -NudgeReach; i <= NudgeReach; ++i) {
            for (int32_t j = -NudgeReach; j <= NudgeReach; ++j) {
                const int32_t distance = i * i + j * j;
                // Refusing equal distances keeps the first hit and saves a body test. If (-1,0)
                // and (0,-1) both fit, (-1,0) wins because it is scanned first.
                if (distance >= best) {
                    continue;
                }
                Vec3i moved = position;
                moved[firstAxis] += i;
                moved[secondAxis] += j;
                if (testOnBody(*body, candidateAt(moved, working.zAxis, working.xAxis, working.shape))) {
                    best = distance;
                    bestPosition = moved;
                }
            }
        }
        // An untouched maximum means that no offset was accepted.
        if (best == std::numeric_limits<int32_t>::max()) {
            return false;
        }
        position = bestPosition;
    }
    previewLocalTransform =
        candidateAt(position, working.zAxis, working.xAxis, working.shape).getLocalTransform();
    return true;
}

bool Construction::fitOnGround(const btVector3& start, const btVector3& direction, Vec3i& position) {
    // Joint items are refused on ground and lift alike, since both arrive here.
    if ((itemFlags & ItemJoint) != 0) {
        return false;
    }
    float t = 0.0f;
    btVector3 point;
    if (!intersectGridPlane(start, direction, localHitPoint, toGridVector(faceNormal), t, point)) {
        return false;
    }
    point.setZ(point.z() - SurfaceDrop);
    if (!isGridPoint(point)) {
        return false;
    }
    // The upward axis is passed here rather than the aimed face, so the part rests on its
    // underside whatever face was hit.
    position = cellForBoxOnSurface(toGridVector(UpAxis), point, working.shape->getBox(), working.zAxis,
                                   working.xAxis);
    attachCell = position;
    previewLocalTransform =
        candidateAt(position, working.zAxis, working.xAxis, working.shape).getLocalTransform();
    // The direction was normalized in update, so t can be compared with AimReach as a distance. On
    // false, fitShape discards the position written above.
    return t >= 0.0f && t < AimReach;
}

// Returns one of the PlacementState check codes, not a yes or no. It judges shown, but also stores
// the target transform in working for the next synchronize.
int32_t Construction::isPlacementValid() {
    int32_t target = shown.target;
    const GOMBase* registry = GOMBase::getInstance();
    PhysicsBase* physics = PhysicsBase::getInstance();
    if (registry == nullptr || physics == nullptr || !shown.shape) {
        return PlacementState::CheckNotRun;
    }
    // A joint target is resolved to its body A, so the remaining steps deal with a body id.
    if (target == PlacementState::TargetJoint) {
        const std::shared_ptr<Joint> joint = registry->findJoint(shown.jointId);
        const std::shared_ptr<RigidBody> body = joint ? joint->getBodyA() : nullptr;
        target = body ? body->getId() : PlacementState::TargetNothing;
    }
    if (target < 0 && target != PlacementState::TargetLift) {
        return PlacementState::CheckNotRun;
    }
    const std::shared_ptr<RigidBody> body = target > 0 ? registry->getBody(target) : nullptr;
    const std::shared_ptr<BodyPhysicsProxy> proxy = target > 0 ? registry->getBodyPhysics(target) : nullptr;
    // Two transforms are read from the proxy. This one goes to the preview, the sounds and the
    // drag frame, while the other places the collision probe.
    working.targetTransform = proxy ? proxy->getWorldTransform(true) : btTransform::getIdentity();
    const btTransform physicsTransform = proxy ? proxy->getWorldTransform(false) : btTransform::getIdentity();

    const bool block = shown.shape->isBlock();
    const ChildShape part = candidateAt(shown.position, block ? UpAxis : shown.zAxis,
                                        block ? EastAxis : shown.xAxis, shown.shape);
    btCollisionShape* collisionShape = shown.shape->getCollisionShape();
    if (collisionShape == nullptr) {
        return PlacementState::CheckNotRun;
    }
    // The probe exists just for this query and is not added to the world here. It holds raw
    // pointers, so the shape and probeRecord must outlive the call; shown and the member see to
    // that.
    btCollisionObject probe;
    probe.setCollisionShape(collisionShape);
    // A game object's record, so that contacts with other game objects count.
    probe.setUserPointer(probeRecord.get());
    probe.setWorldTransform(physicsTransform * part.getLocalTransform());
    // A part on a joint's free side starts a turning body of its own, whatever holds the joint.
    const bool countTerrain = shown.onFreeSide || (body && body->terrainBlocksParts());
    const int count = physics->countPenetrations(&probe, countTerrain, {});
    return count > 0 ? PlacementState::CheckBlocked : PlacementState::CheckFree;
}

void Construction::checkPlacement(float dt) {
    (void)dt;
    // An invalid proposal is marked as not checked, which hides the preview and keeps a release
    // from placing it.
    working.checkResult = shown.valid ? isPlacementValid() : PlacementState::CheckNotRun;
}

// Finds the joint that would receive the part: the one picked by id, or else the one on the aimed
// part at attachCell. A joint whose B side is occupied gives null.
std::shared_ptr<Joint> Construction::jointTaking(int32_t jointId) const {
    const GOMBase* registry = GOMBase::getInstance();
    if (registry == nullptr) {
        return nullptr;
    }
    std::shared_ptr<Joint> joint;
    if (jointId > 0) {
        joint = registry->findJoint(jointId);
    } else if (const std::shared_ptr<ChildShape> aimed = registry->getChildShape(aimedChildId)) {
        joint = aimed->getJointAt(attachCell);
    }
    return joint && !joint->getChildShapeB() ? joint : nullptr;
}

// Builds the request from shown, so what is sent is the proposal that was checked. The body and
// joint are looked up again because they may have changed since the aim.
void Construction::place() {
    const GOMBase* registry = GOMBase::getInstance();
    const ShapeManager* database = ShapeManager::getInstance();
    if (registry == nullptr || database == nullptr || !shown.shape || shown.shape->getUuid() == nullptr) {
        return;
    }
    BuildRequest request;
    std::shared_ptr<Joint> joint;
    if (shown.target > 0) {
        const std::shared_ptr<RigidBody> body = registry->getBody(shown.target);
        if (!body) {
            // The aimed body went between the aim and the release.
            return;
        }
        request.target = body->getId();
        request.targetSub = aimedChildId;
        if (shown.jointId > 0) {
            joint = registry->findJoint(shown.jointId);
        } else if (const std::shared_ptr<ChildShape> aimed = registry->getChildShape(aimedChildId)) {
            joint = aimed->getJointAt(attachCell);
        }
        // A joint takes over from the body as the target, even when the player aimed at the part
        // carrying it and not at the joint.
        if (joint) {
            request.target = BuildRequest::TargetJoint;
            request.targetSub = joint->getId();
        }
    } else {
        request.target = shown.target;
        request.targetSub = shown.target == PlacementState::TargetLift ? shown.liftId : -1;
    }
    request.item = *shown.shape->getUuid();
    request.colour = database->getBuildColour();
    request.position = shown.position;
    const bool block = shown.shape->isBlock();
    // A joint item ignores the chosen rotation and points along the face. Its x axis switches to y
    // when the normal lies along x, since the two axes must not be parallel.
    if ((itemFlags & ItemJoint) != 0) {
        request.zAxis = faceNormal;
        request.xAxis = dominantAxis(faceNormal) == 0 ? Vec3i(0, 1, 0) : EastAxis;
    } else if (block) {
        request.zAxis = UpAxis;
        request.xAxis = EastAxis;
    } else {
        request.zAxis = shown.zAxis;
        request.xAxis = shown.xAxis;
    }
    request.attachCell = attachCell;
    request.blockSize = block ? shown.shape->getBox().extents() : Vec3i();
    raise(joint && joint->getJointKind() == 1 ? CE_PART_PLACED_ON_BEARING : CE_PART_PLACED);
    if (queues != nullptr) {
        queues->build.push(request);
    }
    // The flag limits the hint to the first ground placement made through this object.
    if (request.target == PlacementState::TargetGround && !groundCreationTold) {
        HudState::shared().showMessage(GroundCreationAlert, GroundCreationAlertSeconds);
        groundCreationTold = true;
    }
}

void Construction::rotate(int32_t step) {
    // The remainder of a negative number is negative in C++, so the count is added and the
    // remainder taken again. Stepping -1 from 0 thus gives RotationCount - 1.
    rotation = ((rotation + step) % RotationCount + RotationCount) % RotationCount;
    if (AudioManager* audio = AudioManager::getInstance()) {
        // The sound plays at the current preview. The part itself turns when takeRotation next
        // runs.
        const btVector3 at = shown.targetTransform * previewLocalTransform.getOrigin();
        audio->playSoundAt(RotateSound, Vec3f(at.x(), at.y(), at.z()), Vec3f(0.0f, 0.0f, 0.0f), false);
    }
}

void Construction::rotateNext() {
    rotate(1);
}

void Construction::rotatePrevious() {
    rotate(-1);
}

void Construction::updateVisual(float dt) {
    (void)dt;
    Visualization* visuals = Visualization::getInstance();
    if (visuals == nullptr) {
        return;
    }
    const ShapeManager* database = ShapeManager::getInstance();
    const bool buildable =
        database != nullptr && (database->getItemFlags(selectedItem) & BuildableFlags) != 0;
    // A proposal without a check result is hidden, because its target transform may not be known
    // yet.
    if (!buildable || !shown.shape || shown.checkResult == PlacementState::CheckNotRun) {
        visuals->setPlacementVisible(false);
        return;
    }
    // A blocked part stays visible and is passed on as bad; a failed fit hides it.
    visuals->setPlacementVisible(shown.fitOk);
    const btTransform world = shown.targetTransform * shown.localTransform;
    const bool bad = shown.checkResult == PlacementState::CheckBlocked;
    const ItemUuid item = shown.shape->getUuid() != nullptr ? *shown.shape->getUuid() : shown.item;
    if (shown.shape->isBlock()) {
        visuals->setBlockPlacement(item, shown.shape->getBox().extents(), world,
                                   makeBasisFromIntAxes(shown.zAxis, shown.xAxis), bad);
    } else {
        visuals->setPlacement(item, world, bad);
    }
}

// Publishes working as shown. The comparisons between the two copies must come before the
// assignment, which makes them equal.
void Construction::synchronize() {
    // The check result belonged to the previous target, so it is dropped until checkPlacement has
    // judged the new one.
    if (shown.target != working.target) {
        working.checkResult = PlacementState::CheckNotRun;
    }
    // The shape being replaced gives up its collision shape here; the test for a changed pointer
    // spares one that is still in use.
    if (shown.shape && shown.shape != working.shape) {
        shown.shape->releaseCollisionShape();
    }
    // fitOk and the preview transform are kept outside working during the fit and join it here, so
    // shown receives a matching set.
    working.fitOk = fitOk;
    working.localTransform = previewLocalTransform;
    shown = working;
    if (resizePending && resizeSound) {
        // A box of 450 cells gives a size of 2.
        resizeSound->setParameter("size", resizeVolume / ResizeVolumeScale);
        resizeSound->set3DAttributes({resizePosition.x(), resizePosition.y(), resizePosition.z()},
                                     {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
        if (resizeStart) {
            resizeSound->start();
        }
    }
    // Cleared even when there is no sound object, so an old resize is not played later.
    resizePending = false;
}
