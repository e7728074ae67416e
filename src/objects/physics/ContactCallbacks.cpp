/*
 * Tunes contact points as the library creates them and turns the moving ones into plain records
 * that game code can read later. A new contact first gets its softness from the masses of its two
 * objects, then either loses friction and bounce or, on a triangle, has its normal corrected. A
 * processed contact is measured through the velocities of both objects and may end up as an
 * impact, a sound record, both or neither. Impacts go into one fixed array shared by the workers,
 * where a lock hands out slots; sound records go into slots reserved from the installed ring. The
 * impact array fills up until it is taken, which resets its count.
 */
#include "objects/physics/ContactCallbacks.h"

#include "objects/physics/BodyPhysicsProxy.h"
#include "objects/physics/CollisionSoundRing.h"
#include "objects/physics/PhysicsBase.h"
#include "objects/physics/SpinLock.h"
#include "objects/physics/TerrainAssetCollisionInfo.h"

#include <BulletCollision/BroadphaseCollision/btBroadphaseProxy.h>
#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletCollision/CollisionShapes/btCollisionShape.h>
#include <BulletCollision/NarrowPhaseCollision/btManifoldPoint.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

namespace {

// Squared linear speed above which a body's contact with the terrain is an impact (6 units/s).
constexpr float ImpactSpeedSquared = 36.0f;
// Squared velocity difference above which a contact makes a sound record.
constexpr float SignificantMotionSquared = 1.0f / 256.0f;

// Guards the handing out of slots, not their contents: a worker fills its slot after releasing the
// lock.
SpinLock impactLock;
// Changed only under the lock; atomic so that the count can also be read without it.
std::atomic<int> impactCount{0};
// Only the first impactCount entries are current; later ones keep whatever an earlier round left
// there.
std::array<PhysicsImpact, MaxImpactsPerFrame> impacts{};

Float4Record record(const btVector3& v) {
    return {v.x(), v.y(), v.z(), 0.0f};
}

// Static and kinematic objects, and objects that are not rigid bodies, count as at rest in all
// velocities below.
bool isMovable(const btCollisionObject& object) {
    return !object.isStaticOrKinematicObject() && btRigidBody::upcast(&object) != nullptr;
}

btVector3 linearVelocityOf(const btCollisionObject& object) {
    return isMovable(object) ? btRigidBody::upcast(&object)->getLinearVelocity()
                             : btVector3(0.0f, 0.0f, 0.0f);
}

// Linear velocity plus spin times lever arm: a body at rest turning at (0, 0, 2) gives a point 3
// units along x from its origin the velocity (0, 6, 0).
btVector3 pointVelocityOf(const btCollisionObject& object, const btVector3& point) {
    if (!isMovable(object)) {
        return btVector3(0.0f, 0.0f, 0.0f);
    }
    const btRigidBody* body = btRigidBody::upcast(&object);
    return body->getLinearVelocity() +
           body->getAngularVelocity().cross(point - object.getWorldTransform().getOrigin());
}

bool isCapsule(const btCollisionObject& object) {
    const btCollisionShape* shape = object.getCollisionShape();
    return shape != nullptr && shape->getShapeType() == CAPSULE_SHAPE_PROXYTYPE;
}

// While a mesh collides, the wrapper carries the single triangle and the collision object keeps
// the whole mesh, so this asks the wrapper and correctableMesh asks the object.
bool isTriangle(const btCollisionObjectWrapper* wrap) {
    return wrap->getCollisionShape() != nullptr &&
           wrap->getCollisionShape()->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE;
}

// The internal-edge correction reads the mesh from the collision object's own shape and takes
// it for a triangle mesh or a height field; a triangle met inside any other shape (a compound
// of meshes) is left uncorrected instead of being misread.
bool correctableMesh(const btCollisionObjectWrapper* wrap) {
    const btCollisionShape* shape = wrap->getCollisionObject()->getCollisionShape();
    if (shape == nullptr) {
        return false;
    }
    const int type = shape->getShapeType();
    return type == TRIANGLE_MESH_SHAPE_PROXYTYPE || type == SCALED_TRIANGLE_MESH_SHAPE_PROXYTYPE ||
           type == TERRAIN_SHAPE_PROXYTYPE;
}

// The direction points from the body towards the object it hit, whichever side the body is on: the
// library's normal runs from B to A, so it is negated when the body is A.
void recordImpact(const btManifoldPoint& point, const btCollisionObject& object, bool isObjectA,
                  const BodyPhysicsProxy& proxy, const btVector3& pointVelocity) {
    PhysicsImpact* slot = nullptr;
    {
        std::lock_guard<SpinLock> guard(impactLock);
        const int count = impactCount.load(std::memory_order_relaxed);
        // With 63 impacts recorded the last slot is still given out; from 64 on the impact is
        // dropped.
        if (count >= MaxImpactsPerFrame) {
            return;
        }
        slot = &impacts[count];
        // Raising the count makes the slot this caller's own until the buffer is emptied, so the
        // fields below can be written without holding up other workers.
        impactCount.store(count + 1, std::memory_order_relaxed);
    }
    slot->bodyId = proxy.getBodyId();
    slot->kind = PhysicsImpact::KindBody;
    slot->point = record(isObjectA ? point.m_positionWorldOnA : point.m_positionWorldOnB);
    slot->direction = record(isObjectA ? -point.m_normalWorldOnB : point.m_normalWorldOnB);
    slot->linearVelocity = record(linearVelocityOf(object));
    slot->pointVelocity = record(pointVelocity);
}

// At least one proxy must be non-null, as the first object's proxy is read unchecked. Ordering by
// id gives a pair the same first object however the library orders it: with ids 7 for A and 3 for
// B, B comes first, and child indices, points, velocities and normal are swapped to match.
void recordContact(CollisionSoundRing& ring, const btManifoldPoint& point, const btCollisionObject& objectA,
                   const btCollisionObject& objectB, const BodyPhysicsProxy* proxyA,
                   const BodyPhysicsProxy* proxyB, const btVector3& pointVelocityA,
                   const btVector3& pointVelocityB) {
    CollisionContactRecord* slot = ring.reserve();
    // Without a slot the contact is dropped.
    if (slot == nullptr) {
        return;
    }
    // The first object: the proxy-carrying one with the lower id (A on equal ids), or the only
    // one with a proxy.
    const bool firstIsA =
        proxyB == nullptr || (proxyA != nullptr && proxyA->getBodyId() <= proxyB->getBodyId());
    const btCollisionObject& first = firstIsA ? objectA : objectB;
    const btCollisionObject& second = firstIsA ? objectB : objectA;
    const BodyPhysicsProxy* firstProxy = firstIsA ? proxyA : proxyB;
    const BodyPhysicsProxy* secondProxy = firstIsA ? proxyB : proxyA;

    slot->firstId = firstProxy->getBodyId();
    slot->firstRevision = firstProxy->getRevision();
    slot->firstChild = firstIsA ? point.m_index0 : point.m_index1;
    slot->firstGroup = firstProxy->getConnectedGroup();
    if (secondProxy != nullptr) {
        slot->secondId = secondProxy->getBodyId();
        slot->secondRevision = secondProxy->getRevision();
        slot->secondChild = firstIsA ? point.m_index1 : point.m_index0;
        slot->secondGroup = secondProxy->getConnectedGroup();
    } else if (const btCollisionShape* shape = second.getCollisionShape()) {
        slot->surface = shape->getUserIndex() != 0 ? shape->getUserIndex() : 0;
        // The user pointer has no type of its own; the tag in the second user index tells that it
        // holds a terrain descriptor.
        if (shape->getUserIndex2() == TerrainAssetCollisionInfo::ShapeTag) {
            slot->staticDescriptor = static_cast<const TerrainAssetCollisionInfo*>(shape->getUserPointer());
        }
    }
    slot->firstPoint = record(firstIsA ? point.m_positionWorldOnA : point.m_positionWorldOnB);
    slot->secondPoint = record(firstIsA ? point.m_positionWorldOnB : point.m_positionWorldOnA);
    slot->firstLinearVelocity = record(linearVelocityOf(first));
    slot->secondLinearVelocity = record(linearVelocityOf(second));
    slot->firstPointVelocity = record(firstIsA ? pointVelocityA : pointVelocityB);
    slot->secondPointVelocity = record(firstIsA ? pointVelocityB : pointVelocityA);
    // Points from the first object to the second.
    slot->normal = record(firstIsA ? -point.m_normalWorldOnB : point.m_normalWorldOnB);
}

} // namespace

void setContactMixing(btManifoldPoint& point, const btCollisionObject* a, const btCollisionObject* b) {
    const auto inverseMass = [](const btCollisionObject* object) {
        const btRigidBody* body = btRigidBody::upcast(object);
        return body != nullptr ? body->getInvMass() : 0.0f;
    };
    // A body of mass 200 on static ground gives 0 + 1/200 = 0.005 of the global mixing; one of
    // mass 0.5 gives 2, capped to 1. Objects that are not rigid bodies add nothing.
    const float scale = std::min(1.0f, inverseMass(a) + inverseMass(b));
    point.m_contactCFM = PhysicsBase::GlobalCfm * scale;
    // Without this flag the solver ignores the point's own value and uses the global one.
    point.m_contactPointFlags |= BT_CONTACT_FLAG_HAS_CONTACT_CFM;
}

bool contactAddedCallback(btManifoldPoint& point, const btCollisionObjectWrapper* wrap0, int partId0,
                          int index0, const btCollisionObjectWrapper* wrap1, int partId1, int index1) {
    // Done before the early return below, so contacts within a connected group get their mixing
    // too.
    setContactMixing(point, wrap0->getCollisionObject(), wrap1->getCollisionObject());
    const BodyPhysicsProxy* proxy0 = BodyPhysicsProxy::fromCollisionObject(wrap0->getCollisionObject());
    const BodyPhysicsProxy* proxy1 = BodyPhysicsProxy::fromCollisionObject(wrap1->getCollisionObject());
    // Group 0 means no group, so two bodies that both have 0 still collide with friction.
    if (proxy0 != nullptr && proxy1 != nullptr && proxy0->getConnectedGroup() != 0 &&
        proxy0->getConnectedGroup() == proxy1->getConnectedGroup()) {
        point.m_combinedFriction = 0.0f;
        point.m_combinedRestitution = 0.0f;
        return true;
    }
    // The normal points from B to A: with the mesh as A it must point down, with the mesh as B
    // up; a contact with the back of a triangle is turned round.
    if (isTriangle(wrap0)) {
        // The correction may change the normal, so the sign test has to come after it.
        if (correctableMesh(wrap0)) {
            btAdjustInternalEdgeContacts(point, wrap0, wrap1, partId0, index0);
        }
        if (point.m_normalWorldOnB.z() > 0.0f) {
            point.m_normalWorldOnB = -point.m_normalWorldOnB;
        }
    } else if (isTriangle(wrap1)) {
        if (correctableMesh(wrap1)) {
            // The triangle's wrapper goes first, with its own part and index, hence the swapped
            // order.
            btAdjustInternalEdgeContacts(point, wrap1, wrap0, partId1, index1);
        }
        if (point.m_normalWorldOnB.z() < 0.0f) {
            point.m_normalWorldOnB = -point.m_normalWorldOnB;
        }
    }
    return false;
}

bool contactProcessedCallback(btManifoldPoint& point, void* body0, void* body1) {
    const auto* objectA = static_cast<const btCollisionObject*>(body0);
    const auto* objectB = static_cast<const btCollisionObject*>(body1);
    if (objectA == nullptr || objectB == nullptr || isCapsule(*objectA) || isCapsule(*objectB)) {
        return false;
    }
    // Each velocity is taken at the object's own contact position, as the two differ by the
    // penetration or gap.
    const btVector3 pointVelocityA = pointVelocityOf(*objectA, point.m_positionWorldOnA);
    const btVector3 pointVelocityB = pointVelocityOf(*objectB, point.m_positionWorldOnB);
    const BodyPhysicsProxy* proxyA = BodyPhysicsProxy::fromCollisionObject(objectA);
    const BodyPhysicsProxy* proxyB = BodyPhysicsProxy::fromCollisionObject(objectB);

    // Exactly one side has a proxy; contacts between two proxied bodies make no impact.
    if ((proxyA != nullptr) != (proxyB != nullptr)) {
        const bool bodyIsA = proxyA != nullptr;
        const btCollisionObject& body = bodyIsA ? *objectA : *objectB;
        // Compares squares to avoid a root: speed 7 gives 49 and counts, exactly 6 does not. Spin
        // is left out, so a body turning in place makes no impact.
        if (linearVelocityOf(body).length2() > ImpactSpeedSquared) {
            recordImpact(point, body, bodyIsA, bodyIsA ? *proxyA : *proxyB,
                         bodyIsA ? pointVelocityA : pointVelocityB);
        }
    }

    CollisionSoundRing* ring = CollisionSoundRing::getInstance();
    if (ring != nullptr && (proxyA != nullptr || proxyB != nullptr)) {
        const btVector3 linearA = linearVelocityOf(*objectA);
        const btVector3 linearB = linearVelocityOf(*objectB);
        // True when the bodies move relative to each other or either one's spin moves its contact
        // point, by more than 1/16 units/s in each test. A stack carried along at one velocity
        // without spin makes no record.
        const bool significant = (linearA - linearB).length2() > SignificantMotionSquared ||
                                 (pointVelocityA - linearA).length2() > SignificantMotionSquared ||
                                 (pointVelocityB - linearB).length2() > SignificantMotionSquared;
        if (significant) {
            recordContact(*ring, point, *objectA, *objectB, proxyA, proxyB, pointVelocityA, pointVelocityB);
        }
    }
    return false;
}

int recordedImpactCount() {
    return impactCount.load(std::memory_order_relaxed);
}

// The lock covers only the count, and slots are filled after it is released, so a call during a
// step could copy half-written impacts.
void takeRecordedImpacts(std::vector<PhysicsImpact>& out) {
    std::lock_guard<SpinLock> guard(impactLock);
    const int count = impactCount.load(std::memory_order_relaxed);
    out.assign(impacts.begin(), impacts.begin() + count);
    impactCount.store(0, std::memory_order_relaxed);
}
