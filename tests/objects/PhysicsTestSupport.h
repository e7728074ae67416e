#pragma once

#include "objects/model/BodyRegistryHooks.h"
#include "objects/physics/BodyPhysicsBuilder.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "objects/physics/DynamicMotionState.h"
#include "objects/physics/PhysicsBase.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace phystest {

inline btTransform at(float x, float y, float z) {
    btTransform transform;
    transform.setIdentity();
    transform.setOrigin(btVector3(x, y, z));
    return transform;
}

// Collision shapes of the test bodies; they outlive the bodies that use them.
struct ShapeStore {
    btBoxShape* box(const btVector3& halfExtents) {
        shapes.push_back(std::make_unique<btBoxShape>(halfExtents));
        return shapes.back().get();
    }
    std::vector<std::unique_ptr<btBoxShape>> shapes;
};

// A body proxy built the way a dynamic body's physics is: one box child in a compound, a
// motion state reporting the id, the construction values of dynamic bodies.
inline std::shared_ptr<BodyPhysicsProxy> makeDynamicBox(int32_t id, const btTransform& transform,
                                                        btBoxShape* box, float mass = 1.0f) {
    auto proxy = std::make_shared<BodyPhysicsProxy>(transform);
    auto* compound = new btCompoundShape(true);
    compound->addChildShape(btTransform::getIdentity(), box);
    proxy->setShape(compound);
    auto* motionState = new DynamicMotionState(transform, id);
    proxy->setMotionState(motionState);
    btVector3 inertia(0.0f, 0.0f, 0.0f);
    compound->calculateLocalInertia(mass, inertia);
    const btRigidBody::btRigidBodyConstructionInfo info =
        BodyPhysicsBuilder::movingBodyInfo(mass, motionState, compound, inertia);
    auto* body = new btRigidBody(info);
    proxy->setRigidBody(body);
    body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    body->setContactProcessingThreshold(0.02f);
    proxy->setBodyId(id);
    proxy->setDynamic(true);
    return proxy;
}

// A static body proxy (mass 0, flags static + custom material), as a static creation has.
inline std::shared_ptr<BodyPhysicsProxy> makeStaticBox(int32_t id, const btTransform& transform,
                                                       btBoxShape* box, bool kinematic = false) {
    auto proxy = std::make_shared<BodyPhysicsProxy>(transform);
    auto* compound = new btCompoundShape(true);
    compound->addChildShape(btTransform::getIdentity(), box);
    proxy->setShape(compound);
    btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, compound, btVector3(0.0f, 0.0f, 0.0f));
    info.m_startWorldTransform = transform;
    info.m_friction = 2.35f;
    auto* body = new btRigidBody(info);
    proxy->setRigidBody(body);
    body->setCollisionFlags(
        (kinematic ? btCollisionObject::CF_KINEMATIC_OBJECT : btCollisionObject::CF_STATIC_OBJECT) |
        btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    if (kinematic) {
        body->setActivationState(DISABLE_DEACTIVATION);
    }
    proxy->setBodyId(id);
    return proxy;
}

// Terrain: a static rigid body without a proxy.
struct Terrain {
    Terrain(const btVector3& halfExtents, const btTransform& transform)
        : shape(halfExtents), body(btRigidBody::btRigidBodyConstructionInfo(0.0f, nullptr, &shape)) {
        body.setWorldTransform(transform);
        body.setFriction(2.35f);
    }
    btBoxShape shape;
    btRigidBody body;
};

// Stands in for the object registry: connected groups of body ids, and the ids reported as
// moved (from the physics thread, so under a mutex here).
class FakeRegistry : public BodyRegistryHooks {
public:
    FakeRegistry() { setInstance(this); }
    ~FakeRegistry() {
        if (getInstance() == this) {
            setInstance(nullptr);
        }
    }
    FakeRegistry(const FakeRegistry&) = delete;
    FakeRegistry& operator=(const FakeRegistry&) = delete;

    void notifyBodyMoved(int32_t bodyId) override {
        std::lock_guard<std::mutex> lock(mutex);
        moved.insert(bodyId);
    }

    bool collectConnectedBodyIds(int32_t bodyId, std::vector<int32_t>& ids) override {
        if (known.count(bodyId) == 0) {
            return false;
        }
        ++groupQueries;
        const auto group = groups.find(bodyId);
        if (group == groups.end()) {
            ids.push_back(bodyId);
        } else {
            ids.insert(ids.end(), group->second.begin(), group->second.end());
        }
        return true;
    }

    // Registers the bodies as one group joined by joints.
    void join(const std::vector<int32_t>& group) {
        for (int32_t id : group) {
            known.insert(id);
            groups[id] = group;
        }
    }
    void add(int32_t id) { known.insert(id); }

    std::set<int32_t> movedIds() {
        std::lock_guard<std::mutex> lock(mutex);
        return moved;
    }

    std::set<int32_t> known;
    std::map<int32_t, std::vector<int32_t>> groups;
    int groupQueries = 0;

private:
    std::mutex mutex;
    std::set<int32_t> moved;
};

// Lowest z of a body's bounding box.
inline float bottomOf(const btRigidBody& body) {
    btVector3 minimum;
    btVector3 maximum;
    body.getAabb(minimum, maximum);
    return minimum.z();
}

// Takes every joint, then every body out of the physics world (a world a test shares between
// its cases, or one whose bodies the registry's proxies still hold).
inline void removeAllJointsAndBodies(PhysicsBase& physics) {
    const PhysicsBase::JointMap joints = physics.getJoints();
    for (const auto& [id, proxy] : joints) {
        physics.removeJoint(proxy);
    }
    const PhysicsBase::BodyMap bodies = physics.getBodies();
    for (const auto& [id, proxy] : bodies) {
        physics.removeBody(proxy);
    }
}

} // namespace phystest
