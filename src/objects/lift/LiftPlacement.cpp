#include "objects/lift/LiftPlacement.h"

#include "objects/database/ShapeManager.h"
#include "objects/geometry/AxisBasis.h"
#include "objects/model/RigidBody.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "objects/physics/PhysicsBase.h"

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Levels a lift can take for a creation, and the height of the footprint's sweep in levels.
constexpr int32_t PlacementLevels = 20;
constexpr int32_t SweepLevels = 20;
// Depth a sweep may reach into a body before it counts as a hit.
constexpr float AllowedPenetration = 0.04f;
// Widest creation, in cells, whose columns are probed.
constexpr int64_t MaxCreationCells = 1 << 16;

// a + b, kept within the 32-bit range.
int32_t addCells(int32_t a, int32_t b) {
    const int64_t sum = static_cast<int64_t>(a) + b;
    return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

// The lift's footprint slab, built once for the life of the process; queries only read it.
const btBoxShape& footprint() {
    static const btBoxShape box(btVector3(0.5f, 0.5f, 0.125f));
    return box;
}

btTransform translation(const btVector3& origin) {
    return btTransform(btMatrix3x3::getIdentity(), origin);
}

} // namespace

btMatrix3x3 liftRotation(uint32_t rotation) {
    Vec3i zAxis(0, 0, 1);
    Vec3i xAxis(1, 0, 0);
    if (const ShapeManager* database = ShapeManager::getInstance()) {
        database->getRotation(database->getRotationSetIndex("PropZ", 0), rotation, Vec3i(0, 0, 1), zAxis,
                              xAxis);
    }
    return makeBasisFromIntAxes(zAxis, xAxis);
}

bool sweepLiftFootprint(const LiftBodySet& bodies, int32_t offsetX, int32_t offsetY, const Vec3i& base,
                        Vec3i& out) {
    const btTransform from = translation(
        btVector3(0.25f * static_cast<float>(offsetX), 0.25f * static_cast<float>(offsetY), -0.125f));
    const btTransform to = translation(
        btVector3(0.25f * static_cast<float>(offsetX), 0.25f * static_cast<float>(offsetY), 4.875f));
    const btTransform shift = translation(toVector3(base) * -0.25f);
    float fraction = 1.0f;
    bool hit = false;
    PhysicsBase* physics = PhysicsBase::getInstance();
    for (const auto& body : bodies) {
        std::shared_ptr<BodyPhysicsProxy> proxy =
            (physics != nullptr && body) ? physics->getBody(body->getId()) : nullptr;
        btRigidBody* simulated = proxy ? proxy->getRigidBody() : nullptr;
        if (simulated == nullptr) {
            continue; // no physics yet: nothing to sweep against
        }
        // The body's shape in its own grid frame, with the base cell at the origin.
        const btTransform placed = shift * proxy->getLocalOffset().inverse();
        btCollisionWorld::ClosestConvexResultCallback callback(from.getOrigin(), to.getOrigin());
        btCollisionWorld::objectQuerySingle(&footprint(), from, to, simulated, simulated->getCollisionShape(),
                                            placed, callback, AllowedPenetration);
        if (callback.m_closestHitFraction < 1.0f) {
            hit = true;
            fraction = std::min(fraction, callback.m_closestHitFraction);
        }
    }
    out =
        Vec3i(addCells(offsetX, base.x), addCells(offsetY, base.y),
              addCells(base.z, static_cast<int32_t>(std::trunc(static_cast<float>(SweepLevels) * fraction))));
    return hit;
}

bool findFreeLiftSpot(const LiftBodySet& bodies, const Vec3i& low, const Vec3i& high, Vec3i& out) {
    // Bounds of a creation without parts (low above high), or too wide to be one, hold no
    // column to probe.
    const int64_t wideX = static_cast<int64_t>(high.x) - low.x;
    const int64_t wideY = static_cast<int64_t>(high.y) - low.y;
    if (wideX < 0 || wideY < 0 || wideX > MaxCreationCells || wideY > MaxCreationCells) {
        return false;
    }
    const auto dx = static_cast<int32_t>(wideX);
    const auto dy = static_cast<int32_t>(wideY);
    const Vec3i centre(addCells(low.x, dx / 2), addCells(low.y, dy / 2), low.z);
    if (sweepLiftFootprint(bodies, 0, 0, centre, out)) {
        return true;
    }
    const int32_t hx = (dx + 1) / 2;
    const int32_t hy = (dy + 1) / 2;
    const int32_t rings = std::max(hx, hy);
    for (int32_t e = 1; e < rings; ++e) {
        const int32_t k = e - 1;
        for (int32_t i = 0; i < std::min(hx, e); ++i) {
            const int32_t j = 1 - i;
            if (sweepLiftFootprint(bodies, i, k, centre, out) ||
                sweepLiftFootprint(bodies, j, k, centre, out) ||
                sweepLiftFootprint(bodies, i, 1 - k, centre, out) ||
                sweepLiftFootprint(bodies, j, 1 - k, centre, out)) {
                return true;
            }
        }
        for (int32_t i = 0; i < std::min(hy, e) - 1; ++i) {
            const int32_t j = 1 - i;
            if (sweepLiftFootprint(bodies, k, i, centre, out) ||
                sweepLiftFootprint(bodies, 1 - k, i, centre, out) ||
                sweepLiftFootprint(bodies, k, j, centre, out) ||
                sweepLiftFootprint(bodies, 1 - k, j, centre, out)) {
                return true;
            }
        }
    }
    return false;
}

bool placeOnLift(const LiftObjectSet& ignore, const Vec3i& low, const Vec3i& high, uint32_t rotation,
                 const Vec3i& liftCell, const Vec3i& anchor, int32_t& outLevel) {
    outLevel = 0;
    PhysicsBase* physics = PhysicsBase::getInstance();
    // Bounds are computed in double: a body without parts has corners at the integer limits.
    const double sizeX = static_cast<double>(high.x) - low.x;
    const double sizeY = static_cast<double>(high.y) - low.y;
    const double sizeZ = static_cast<double>(high.z) - low.z;
    if (physics == nullptr || !(sizeX > 0.0 && sizeY > 0.0 && sizeZ > 0.0)) {
        return false;
    }
    const btVector3 middle(static_cast<float>(0.125 * (static_cast<double>(low.x) + high.x)),
                           static_cast<float>(0.125 * (static_cast<double>(low.y) + high.y)),
                           static_cast<float>(0.125 * (static_cast<double>(low.z) + high.z)));
    const btVector3 half(static_cast<float>(0.125 * sizeX - 0.03125),
                         static_cast<float>(0.125 * sizeY - 0.03125),
                         static_cast<float>(0.125 * sizeZ - 0.03125));
    const btMatrix3x3 turn = liftRotation(rotation);
    const btVector3 seated = turn * (middle - toVector3(anchor) * 0.25f);

    btBoxShape creationBox(half);
    btCollisionObject creation;
    creation.setCollisionShape(&creationBox);
    int32_t found = -1;
    for (int32_t level = 0; level < PlacementLevels; ++level) {
        const btVector3 platformTop(0.25f * static_cast<float>(liftCell.x),
                                    0.25f * static_cast<float>(liftCell.y),
                                    0.25f * (static_cast<float>(liftCell.z) + static_cast<float>(level + 2)));
        creation.setWorldTransform(btTransform(turn, platformTop + seated));
        if (physics->countPenetrations(&creation, true, ignore) == 0) {
            found = level;
            break;
        }
    }
    if (found < 0) {
        return false;
    }
    outLevel = found;

    const float columnHalfHeight = 0.125f * static_cast<float>(found + 2);
    btBoxShape columnBox(btVector3(0.5f, 0.5f, columnHalfHeight));
    btCollisionObject column;
    column.setCollisionShape(&columnBox);
    // The column stands for an object of the world: it carries a proxy, so that its contacts
    // with other proxy-carrying objects count (and those with the terrain do not).
    BodyPhysicsProxy columnTag(btTransform::getIdentity());
    column.setUserPointer(&columnTag);
    column.setWorldTransform(
        translation(btVector3(0.25f * static_cast<float>(liftCell.x), 0.25f * static_cast<float>(liftCell.y),
                              0.25f * static_cast<float>(liftCell.z) + columnHalfHeight)));
    return physics->countPenetrations(&column, false, ignore) == 0;
}
