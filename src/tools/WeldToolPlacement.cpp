// The weld tool's geometry: taking hold of a loose creation, fitting it against the aimed face,
// the overlap and contact tests and the seam's spark points.

#include "objects/model/ChildShape.h"
#include "objects/model/GOMBase.h"
#include "objects/model/Joint.h"
#include "objects/model/RigidBody.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "objects/physics/PhysicsBase.h"
#include "tools/GridSnap.h"
#include "tools/WeldTool.h"

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

// Half away from zero; values beyond any grid cell count as 0 (they only come from a broken pose).
int32_t roundAway(float value) {
    // A value of 2.5 becomes 3.0 and is cut to 3, -2.5 gives -3, and 2.4 becomes 2.9 and is cut to
    // 2.
    const float rounded = value >= 0.0f ? value + 0.5f : value - 0.5f;
    // The test is a negated less-than so that NaN, for which the comparison is false, also ends up
    // as 0. The bound lies below the int32_t maximum, which keeps the cast below defined.
    if (!(std::fabs(rounded) < 1.0e9f)) {
        return 0;
    }
    return static_cast<int32_t>(rounded);
}

Vec3i roundVector(const btVector3& v) {
    return Vec3i(roundAway(v.x()), roundAway(v.y()), roundAway(v.z()));
}

btVector3 toVector(const Vec3i& v) {
    return btVector3(float(v.x), float(v.y), float(v.z));
}

// The cell a carried part's anchor lands on through the placement.
Vec3i placedCell(const btTransform& placement, const Vec3i& cell) {
    // Cells are 0.25 units wide, so the cell is scaled to units, mapped and scaled back; rounding
    // removes the float error. The result is the anchor corner, from which a turned box may also
    // reach in negative directions.
    return roundVector(placement(toVector(cell) * 0.25f) * 4.0f);
}

// The integer block bounds of a body as one box with every face sticky (lower corner, box).
bool boundsBox(const RigidBody& body, Vec3i& corner, BlockBox& box) {
    const Vec3i& low = body.getBlockBoundsMin();
    const Vec3i& high = body.getBlockBoundsMax();
    if (low.x > high.x || low.y > high.y || low.z > high.z) {
        return false; // no parts
    }
    // The outputs are written only on success. The maximum is the outer edge, so bounds of 2 to 5
    // on an axis give an extent of 3.
    corner = low;
    box = BlockBox(high - low);
    return true;
}

// The box of world cells that the body's block bounds cover through the transform, rounded
// outward and widened by one cell, so that touching bodies are never told apart.
struct CellBounds {
    btVector3 low;
    btVector3 high;
};

std::optional<CellBounds> worldCellBounds(const RigidBody& body, const btTransform& transform) {
    const Vec3i& low = body.getBlockBoundsMin();
    const Vec3i& high = body.getBlockBoundsMax();
    if (low.x > high.x || low.y > high.y || low.z > high.z) {
        return std::nullopt;
    }
    CellBounds out{btVector3(1e30f, 1e30f, 1e30f), btVector3(-1e30f, -1e30f, -1e30f)};
    // Bits 0, 1 and 2 of the counter pick the high or low end on x, y and z. All eight corners are
    // needed because under a rotation any of them can become the extreme one.
    for (int corner = 0; corner < 8; ++corner) {
        const btVector3 local(float((corner & 1) != 0 ? high.x : low.x),
                              float((corner & 2) != 0 ? high.y : low.y),
                              float((corner & 4) != 0 ? high.z : low.z));
        const btVector3 world = transform(local * 0.25f) * 4.0f;
        out.low.setMin(world);
        out.high.setMax(world);
    }
    for (int axis = 0; axis < 3; ++axis) {
        // Corners spanning 2.3 to 4.6 on an axis give 1 to 6.
        out.low[axis] = std::floor(out.low[axis]) - 1.0f;
        out.high[axis] = std::ceil(out.high[axis]) + 1.0f;
    }
    return out;
}

bool apart(const CellBounds& a, const CellBounds& b) {
    for (int axis = 0; axis < 3; ++axis) {
        // A gap on one axis is enough to part two boxes. The comparison is strict, so boxes that
        // share a plane still count as meeting.
        if (a.high[axis] < b.low[axis] || b.high[axis] < a.low[axis]) {
            return true;
        }
    }
    return false;
}

} // namespace

// Prefers the pose held by the physics proxy, read under the world lock, and falls back to the
// body's own transform when there is no registry, proxy or physics. A null body gives the
// identity.
btTransform WeldTool::poseOf(const std::shared_ptr<RigidBody>& body) {
    const GOMBase* registry = GOMBase::getInstance();
    if (registry != nullptr && body) {
        if (const std::shared_ptr<BodyPhysicsProxy> proxy = registry->getBodyPhysics(body->getId())) {
            if (const PhysicsBase* physics = registry->getPhysics().get()) {
                const PhysicsBase::WorldLock lock = physics->lockWorld();
                return proxy->getWorldTransform(true);
            }
        }
    }
    return body ? body->getTransform() : btTransform::getIdentity();
}

// Gathers all bodies the joint walk reaches, keyed by id. A single static body among them refuses
// the whole creation, and the map is then left empty rather than half usable.
bool WeldTool::collectCreation(const std::shared_ptr<RigidBody>& body) {
    working.pickedBodies.clear();
    bool anyStatic = false;
    walkConnectedBodies(
        [&](const std::shared_ptr<RigidBody>& joined, const std::shared_ptr<Joint>&, void*) {
            working.pickedBodies.emplace(joined->getId(), joined);
            anyStatic = anyStatic || joined->isStatic();
        },
        nullptr, body);
    if (anyStatic) {
        working.pickedBodies.clear();
        return false;
    }
    return true;
}

// Needs pickedBodies to be filled first: meeting a carried body in the walk means the aimed
// creation is the carried one, which cannot be fitted against itself. The map is emptied in that
// case.
bool WeldTool::collectTargetCreation(const std::shared_ptr<RigidBody>& body) {
    working.targetBodies.clear();
    bool carried = false;
    walkConnectedBodies(
        [&](const std::shared_ptr<RigidBody>& joined, const std::shared_ptr<Joint>&, void*) {
            working.targetBodies.emplace(joined->getId(), joined);
            carried = carried || working.pickedBodies.count(joined->getId()) != 0;
        },
        nullptr, body);
    if (carried) {
        working.targetBodies.clear();
        return false;
    }
    return true;
}

// Unites the block bounds of the picked bodies, skipping those without parts; if none has parts,
// both corners become zero. Run it after collectCreation and before beginPlacement, which
// subtracts pickedMin.
void WeldTool::computePickedBounds() {
    bool first = true;
    for (const auto& [id, body] : working.pickedBodies) {
        const Vec3i& low = body->getBlockBoundsMin();
        const Vec3i& high = body->getBlockBoundsMax();
        if (low.x > high.x || low.y > high.y || low.z > high.z) {
            continue;
        }
        pickedMin = first ? low : minCell(pickedMin, low);
        for (int axis = 0; axis < 3; ++axis) {
            pickedMax[axis] = first ? high[axis] : std::max(pickedMax[axis], high[axis]);
        }
        first = false;
    }
    if (first) {
        pickedMin = Vec3i();
        pickedMax = Vec3i();
    }
}

// Gives the turn that takes an axis normal to -z. For +z, acos(-1) is a half turn about y; for -z,
// acos(1) is no turn; +x needs a positive quarter turn about y, and +y a negative one about x. A
// zero normal gives the identity.
btQuaternion WeldTool::rotationToDown(const Vec3i& n) {
    const float half = float(M_PI) * 0.5f;
    if (n.z != 0) {
        return btQuaternion(btVector3(0.0f, 1.0f, 0.0f), -std::acos(-float(n.z)));
    }
    if (n.x != 0) {
        return btQuaternion(btVector3(0.0f, 1.0f, 0.0f), n.x > 0 ? half : -half);
    }
    if (n.y != 0) {
        return btQuaternion(btVector3(1.0f, 0.0f, 0.0f), n.y > 0 ? -half : half);
    }
    return btQuaternion::getIdentity();
}

// Records which cell and face of the part are held. grabShape is set only once all tests have
// passed, but the normal and box corner are written before the last test, so callers must heed the
// result.
bool WeldTool::beginPlacement(const btVector3& point, const Vec3i& normal,
                              const std::shared_ptr<RigidBody>& body, const std::shared_ptr<ChildShape>& part,
                              const std::shared_ptr<Joint>& joint) {
    if (!body || !part) {
        return false;
    }
    const int32_t code = normal.toAxisCode();
    if (code == 0) {
        return false;
    }
    const BlockBox box = part->getBlockBox();
    const int axis = std::abs(code) - 1;
    // The low three bits stand for the negative faces and the next three for the positive ones:
    // code -1 tests bit 0, code 3 tests bit 5. A face whose bit is clear cannot be grabbed.
    const uint8_t faceBit = uint8_t(1u << (axis + (code > 0 ? 3 : 0)));
    if ((box.faces & faceBit) == 0) {
        return false;
    }
    const Vec3i jointOffset = joint ? joint->getZAxisA() * joint->getLength() : Vec3i();
    working.grabNormal = Vec3f(float(normal.x), float(normal.y), float(normal.z));
    const Vec3i position = part->getPosition();
    Vec3i size;
    for (int i = 0; i < 3; ++i) {
        // Extents may be negative, so the lowest corner is not always the position: position 5
        // with extent -3 gives corner 2 and size 3.
        grabBoxMin[i] = position[i] + std::min(box.extent(i), 0);
        size[i] = std::abs(box.extent(i));
    }
    grabOffset = grabBoxMin - pickedMin;
    const Vec3i front = worldToGridCell(point, normal);
    // The cell at the aimed point must be free in the body itself, or the face is covered by
    // another of its parts.
    if (body->overlapsBlockBox(BlockBox(1, 1, 1), front)) {
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        // Pulls the cell back into the part: with size 4, offsets of -1 and 4 become 0 and 3. The
        // inner max keeps the upper limit from falling below the lower one, which std::clamp does
        // not allow.
        grabAnchor[i] = std::clamp(front[i] - grabBoxMin[i], 0, std::max(size[i] - 1, 0));
    }
    // Added after the clamp, since the end of a joint lies outside the part's box.
    grabAnchor = grabAnchor + jointOffset;
    grabRotation = rotationToDown(normal);
    grabShape = part;
    grabJoint = joint;
    return true;
}

// Works out the placement of the carried creation in the aimed body's frame and returns whether it
// may be welded there. The placement is stored even when the fit is refused. The spark points are
// cleared first, so none survive from an earlier fit.
bool WeldTool::fitCreation(const Vec3i& normal, const btVector3& point,
                           const std::shared_ptr<RigidBody>& target, const std::shared_ptr<ChildShape>& part,
                           const std::shared_ptr<Joint>& joint) {
    sparkPoints.clear();
    if (!target || !part || !grabShape) {
        return false;
    }
    const btVector3 n = toVector(normal);
    btMatrix3x3 turn = btMatrix3x3::getIdentity();
    if (!n.isZero()) {
        turn.setRotation(btQuaternion(n, rotationAngle));
    }
    btMatrix3x3 alignment = btMatrix3x3::getIdentity();
    // The general case below turns +z onto the normal about their common perpendicular. For -z
    // that axis would have zero length, so a half turn about x stands in.
    if (normal.z == -1) {
        alignment.setRotation(btQuaternion(btVector3(1.0f, 0.0f, 0.0f), float(M_PI)));
    } else if (normal.z != 1 && !n.isZero()) {
        alignment.setRotation(btQuaternion(btVector3(-n.y(), n.x(), 0.0f), std::acos(n.z())));
    }
    // Quarter turns only: the elements snapped to -1, 0 and 1, so that turning four times gives
    // the very placement it started from.
    const btMatrix3x3 turned = turn * alignment * btMatrix3x3(grabRotation);
    // The product applies from right to left: the grabbed face is turned to -z, then -z is turned
    // against the aimed normal, then the user's angle is added about that normal.
    btMatrix3x3 basis;
    for (int row = 0; row < 3; ++row) {
        basis[row] = toVector(roundVector(turned[row]));
    }

    // Must be set before transformShapesToTarget runs, which uses it to put the seam points into
    // the world.
    working.targetTransform = poseOf(target);

    const Vec3i cell = worldToGridCell(point, normal);
    const btVector3 eighth(0.125f, 0.125f, 0.125f);
    const btVector3 anchor = basis * (toVector(grabAnchor) * 0.25f);
    const btVector3 snapped = toVector(roundVector(anchor * 4.0f)) * 0.25f;
    // Solves for the origin that puts the centre of the grabbed cell on the centre of the aimed
    // cell. The eighths matter when an axis is flipped: grabbed cell 2 aimed at cell 5 gives 1.375
    // + 0.625 = 2.0, so the span 0.5 to 0.75 lands on 1.25 to 1.5, which is cell 5.
    const btVector3 origin =
        toVector(cell) * 0.25f + eighth - basis * (toVector(grabBoxMin) * 0.25f + eighth) - snapped;
    working.placement = btTransform(basis, origin);

    const Vec3i zAxis = roundVector(basis * btVector3(0.0f, 0.0f, 1.0f));
    const Vec3i xAxis = roundVector(basis * btVector3(1.0f, 0.0f, 0.0f));
    const BlockBox carried = rotateBlockBox(grabShape->getBlockBox(), zAxis, xAxis);
    Vec3i carriedCell = placedCell(working.placement, grabShape->getPosition());
    // When the hold is on a joint, the contact is tested at the joint's far end, so the cell moves
    // along the turned joint axis by its length. The aimed side is treated alike below.
    if (grabJoint) {
        carriedCell =
            carriedCell + roundVector(basis * toVector(grabJoint->getZAxisA())) * grabJoint->getLength();
    }
    Vec3i targetCell = part->getPosition();
    if (joint) {
        targetCell = targetCell + joint->getZAxisA() * joint->getLength();
    }
    // Only 1, touching without overlap, is accepted.
    if (testBlockBoxContact(carried, carriedCell, part->getBlockBox(), targetCell) != 1) {
        return false;
    }
    // Passes the body's own transform, not the physics pose, because the bounds of the target
    // bodies are also built from getTransform; both sides of that comparison must come from the
    // same source.
    if (transformShapesToTarget(working.placement, target->getTransform(), joint)) {
        return false;
    }
    // A joint on both sides is refused: at most one end of the weld may be a joint.
    return !(joint && grabJoint);
}

// Returns true as soon as a carried part overlaps a target part or one of its joints. Until then
// each touching pair adds its seam points, so after a true result sparkPoints may hold part of a
// seam.
bool WeldTool::transformShapesToTarget(const btTransform& placement, const btTransform& aimedPose,
                                       const std::shared_ptr<Joint>& aimedJoint, bool usePairTest) {
    const Vec3i zAxis = roundVector(placement.getBasis() * btVector3(0.0f, 0.0f, 1.0f));
    const Vec3i xAxis = roundVector(placement.getBasis() * btVector3(1.0f, 0.0f, 0.0f));
    const BlockBox jointCell(1, 1, 1);
    for (const auto& [carriedId, carriedBody] : working.pickedBodies) {
        // The placement leads into the aimed body's frame, so the aimed pose is applied on top to
        // reach the world.
        const std::optional<CellBounds> carriedBounds =
            usePairTest ? worldCellBounds(*carriedBody, aimedPose * placement) : std::nullopt;
        for (const auto& [targetId, targetBody] : working.targetBodies) {
            if (usePairTest) {
                const std::optional<CellBounds> targetBounds =
                    worldCellBounds(*targetBody, targetBody->getTransform());
                // Skips pairs that are apart in the world even if their grid cells would meet. A
                // body without parts has no bounds and is skipped too.
                if (!carriedBounds || !targetBounds || apart(*carriedBounds, *targetBounds)) {
                    continue;
                }
            }
            // Only the target's parts that reach the carried body's placed cells (touching
            // included) can touch or overlap one of its parts.
            Vec3i carriedLow(INT32_MAX, INT32_MAX, INT32_MAX);
            // Starting inverted means a carried body without parts reaches nothing, and the list
            // below stays empty.
            Vec3i carriedHigh(INT32_MIN, INT32_MIN, INT32_MIN);
            for (const auto& carriedPart : carriedBody->getChildShapes()) {
                const Vec3i cell = placedCell(placement, carriedPart->getPosition());
                const BlockBox box = rotateBlockBox(carriedPart->getBlockBox(), zAxis, xAxis);
                for (int i = 0; i < 3; ++i) {
                    carriedLow[i] = std::min(carriedLow[i], cell[i] + std::min(box.extent(i), 0));
                    carriedHigh[i] = std::max(carriedHigh[i], cell[i] + std::max(box.extent(i), 0));
                }
            }
            std::vector<std::shared_ptr<ChildShape>> near;
            for (const auto& targetPart : targetBody->getChildShapes()) {
                const BlockBox box = targetPart->getBlockBox();
                const Vec3i& cell = targetPart->getPosition();
                bool reaches = true;
                for (int i = 0; i < 3 && reaches; ++i) {
                    // Equality counts as reaching: a box that ends at 4 and one that starts at 4
                    // touch.
                    reaches = cell[i] + std::min(box.extent(i), 0) <= carriedHigh[i] &&
                              cell[i] + std::max(box.extent(i), 0) >= carriedLow[i];
                }
                if (reaches) {
                    near.push_back(targetPart);
                }
            }
            for (const auto& carriedPart : carriedBody->getChildShapes()) {
                const Vec3i cell = placedCell(placement, carriedPart->getPosition());
                const BlockBox box = rotateBlockBox(carriedPart->getBlockBox(), zAxis, xAxis);
                for (const auto& targetPart : near) {
                    const BlockBox targetBox = targetPart->getBlockBox();
                    const int contact = testBlockBoxContact(box, cell, targetBox, targetPart->getPosition());
                    if (contact == 2) {
                        return true;
                    }
                    if (contact != 1) {
                        continue;
                    }
                    // A joint fills a cell of its own that the part's box does not cover. The
                    // aimed joint is exempt because the creation is being attached to it.
                    for (const auto& [jointAt, joint] : targetPart->getJoints()) {
                        if (joint != aimedJoint && testBlockBoxContact(jointCell, jointAt, box, cell) == 2) {
                            return true;
                        }
                    }
                    const std::array<float, 6> region =
                        blockBoxIntersection(box, cell, targetBox, targetPart->getPosition());
                    addSeamPoints(region, thinnestAxis(region), working.targetTransform);
                }
            }
        }
    }
    return false;
}

// For two touching boxes the shared region is flat along the contact normal: from (0, 0, 2) to (4,
// 3, 2) the sizes are 4, 3 and 0, which gives axis 2. Ties go to z, then y.
int WeldTool::thinnestAxis(const std::array<float, 6>& region) {
    const float x = region[3] - region[0];
    const float y = region[4] - region[1];
    const float z = region[5] - region[2];
    if (z <= x && z <= y) {
        return 2;
    }
    return y <= x ? 1 : 0;
}

// Adds a point at each grid corner on the rim of the region, which is in cells of the frame that
// the transform maps to the world. f and e are the two axes that span the face.
void WeldTool::addSeamPoints(const std::array<float, 6>& region, int axis, const btTransform& transform) {
    const int f = axis == 0 ? 1 : 0;
    const int e = axis == 2 ? 1 : 2;
    const int32_t fLow = int32_t(std::lround(region[f]));
    const int32_t fHigh = int32_t(std::lround(region[3 + f]));
    const int32_t eLow = int32_t(std::lround(region[e]));
    const int32_t eHigh = int32_t(std::lround(region[3 + e]));
    // A seam is a few cells long; a region that is not a contact (or absurdly large) adds nothing.
    constexpr int32_t SeamLimit = 4096;
    if (fHigh < fLow || eHigh < eLow || fHigh - fLow > SeamLimit || eHigh - eLow > SeamLimit) {
        return;
    }
    for (int32_t a = fLow; a <= fHigh; ++a) {
        for (int32_t b = eLow; b <= eHigh; ++b) {
            // Drops the inner corners: a face of 3 by 2 cells has 4 * 3 = 12 corners, 2 of them
            // inside, so 10 points remain.
            if (a != fLow && a != fHigh && b != eLow && b != eHigh) {
                continue;
            }
            btVector3 cell;
            cell[axis] = region[axis];
            cell[f] = float(a);
            cell[e] = float(b);
            const btVector3 world = transform(cell * 0.25f);
            sparkPoints.emplace_back(world.x(), world.y(), world.z());
        }
    }
}

// Tells whether two bodies meet where they stand, comparing part positions directly as cells of
// one shared grid. Overlap counts as well as touch. Seam points are appended without clearing the
// list first.
bool WeldTool::mergeContact(const std::shared_ptr<RigidBody>& target,
                            const std::shared_ptr<RigidBody>& held) {
    if (!target || !held) {
        return false;
    }
    std::set<std::shared_ptr<Joint>> joints;
    held->collectJoints(joints);
    // Bodies already linked directly by a joint are not merged.
    for (const auto& joint : joints) {
        if (joint->getBodyA() == target || joint->getBodyB() == target) {
            return false;
        }
    }
    Vec3i targetCorner;
    Vec3i heldCorner;
    BlockBox targetBounds;
    BlockBox heldBounds;
    // Comparing the whole bounds first avoids the part-by-part loop for bodies that are nowhere
    // near each other.
    if (!boundsBox(*target, targetCorner, targetBounds) || !boundsBox(*held, heldCorner, heldBounds) ||
        testBlockBoxContact(targetBounds, targetCorner, heldBounds, heldCorner) == 0) {
        return false;
    }
    const btTransform pose = poseOf(target);
    bool touching = false;
    for (const auto& targetPart : target->getChildShapes()) {
        for (const auto& heldPart : held->getChildShapes()) {
            const BlockBox a = targetPart->getBlockBox();
            const BlockBox b = heldPart->getBlockBox();
            if (testBlockBoxContact(a, targetPart->getPosition(), b, heldPart->getPosition()) != 0) {
                const std::array<float, 6> region =
                    blockBoxIntersection(a, targetPart->getPosition(), b, heldPart->getPosition());
                addSeamPoints(region, thinnestAxis(region), pose);
                // The loops go on after the first hit because each further pair contributes to the
                // seam.
                touching = true;
            }
        }
    }
    return touching;
}

// Tests the shown placement against the physics world and leaves the answer in worldFree. Without
// a valid hold the previous answer stays.
void WeldTool::prePhysics(float) {
    if (!shown.placementReady || shown.invalid) {
        return;
    }
    // Set before the physics lookup, so with no physics the placement counts as free.
    worldFree = true;
    const GOMBase* registry = GOMBase::getInstance();
    PhysicsBase* physics = registry != nullptr ? registry->getPhysics().get() : nullptr;
    if (physics == nullptr) {
        return;
    }
    // The carried bodies are still in the world, and without this set the ghost could collide with
    // its own originals.
    PhysicsBase::ObjectSet ignore;
    for (const auto& [id, body] : shown.pickedBodies) {
        if (const std::shared_ptr<BodyPhysicsProxy> proxy = registry->getBodyPhysics(id)) {
            if (proxy->getRigidBody() != nullptr) {
                ignore.insert(proxy->getRigidBody());
            }
        }
    }
    const btMatrix3x3& basis = shown.placement.getBasis();
    const Vec3i zAxis = roundVector(basis * btVector3(0.0f, 0.0f, 1.0f));
    const Vec3i xAxis = roundVector(basis * btVector3(1.0f, 0.0f, 0.0f));
    for (const auto& [id, body] : shown.pickedBodies) {
        for (const auto& part : body->getChildShapes()) {
            const Vec3i cell = placedCell(shown.placement, part->getPosition());
            const Vec3i extents = rotateBlockBox(part->getBlockBox(), zAxis, xAxis).extents();
            const btVector3 e = toVector(extents);
            // Each side is drawn in by 1/32 unit so that parts lying flush against a neighbour do
            // not count as penetrating: one cell gives a half size of 0.125 - 0.03125 = 0.09375.
            // The lower limit below keeps the box from vanishing.
            btVector3 half = e.absolute() * 0.125f - btVector3(0.03125f, 0.03125f, 0.03125f);
            half.setMax(btVector3(0.001f, 0.001f, 0.001f));
            btBoxShape shape(half);
            shape.setMargin(0.0f);
            btCollisionObject probe;
            probe.setCollisionShape(&shape);
            // The signed extent is used here: anchor 6 with extent -2 gives 1.5 - 0.25 = 1.25, the
            // middle of cells 4 and 5.
            const btVector3 centre = toVector(cell) * 0.25f + e * 0.125f;
            // The extents are already turned by the placement, so only the target's pose still has
            // to rotate the box.
            probe.setWorldTransform(shown.targetTransform * btTransform(btMatrix3x3::getIdentity(), centre));
            if (physics->countPenetrations(&probe, true, ignore) > 0) {
                worldFree = false;
                return;
            }
        }
    }
}
