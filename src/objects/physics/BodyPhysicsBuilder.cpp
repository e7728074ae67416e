#include "objects/physics/BodyPhysicsBuilder.h"

#include "objects/model/ChildShape.h"
#include "objects/model/RigidBody.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "objects/physics/DynamicMotionState.h"
#include "objects/physics/FiniteMotion.h"
#include "objects/shapes/Shape.h"

#include <BulletCollision/BroadphaseCollision/btBroadphaseProxy.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Construction values of moving creations.
constexpr float LinearDamping = 0.2f;
constexpr float AngularDamping = 0.3f;
constexpr float AngularSleepingThreshold = 0.5f;
constexpr float AdditionalDampingFactor = 0.96f;
constexpr float AdditionalLinearDampingThresholdSqr = 1.0f;
constexpr float AdditionalAngularDampingThresholdSqr = 1.0f;

// The proxy fields every kind copies from its body.
void stampProxy(BodyPhysicsProxy& proxy, const RigidBody& body) {
    proxy.setBodyId(body.getId());
    proxy.setConnectedGroup(body.getConnectedGroup());
    proxy.setRevision(body.getRevision());
}

} // namespace

btCollisionShape* BodyPhysicsBuilder::partCollisionShape(ChildShape& child) {
    const std::shared_ptr<Shape> shape = child.getShape();
    if (!shape) {
        return nullptr;
    }
    btCollisionShape* held = shape->getStoredCollisionShape();
    if (held == nullptr) {
        return shape->getCollisionShape();
    }
    if (shape->isCollisionShapeOutdated()) {
        shape->releaseCollisionShape();
        return shape->getCollisionShape();
    }
    return held;
}

btRigidBody::btRigidBodyConstructionInfo BodyPhysicsBuilder::movingBodyInfo(btScalar mass,
                                                                            btMotionState* motionState,
                                                                            btCollisionShape* shape,
                                                                            const btVector3& inertia) {
    btRigidBody::btRigidBodyConstructionInfo info(mass, motionState, shape, inertia);
    info.m_linearDamping = LinearDamping;
    info.m_angularDamping = AngularDamping;
    info.m_friction = Friction;
    info.m_restitution = 0.0f;
    info.m_angularSleepingThreshold = AngularSleepingThreshold;
    info.m_additionalDamping = true;
    info.m_additionalDampingFactor = AdditionalDampingFactor;
    info.m_additionalLinearDampingThresholdSqr = AdditionalLinearDampingThresholdSqr;
    info.m_additionalAngularDampingThresholdSqr = AdditionalAngularDampingThresholdSqr;
    return info;
}

std::shared_ptr<BodyPhysicsProxy> BodyPhysicsBuilder::buildDynamic(const RigidBody& body) {
    auto proxy = std::make_shared<BodyPhysicsProxy>(body.getTransform());

    // The parts with a collision shape, in index order: the compound keeps that order.
    struct Placed {
        int32_t partId;
        btCollisionShape* shape;
        btTransform local;
        btScalar mass;
    };
    std::vector<Placed> parts;
    parts.reserve(body.getChildShapes().size());
    float totalMass = 0.0f;
    float placedMass = 0.0f;
    for (const std::shared_ptr<ChildShape>& child : body.getChildShapes()) {
        const float mass = child->getShapeMass();
        totalMass += mass;
        if (btCollisionShape* shape = partCollisionShape(*child)) {
            parts.push_back({child->getId(), shape, child->getLocalTransform(), mass});
            placedMass += mass;
        }
    }

    // The principal axes are found over the parts in id order. Where two moments are equal
    // (two like blocks in an L, a square plate) every pair of axes in their plane is principal,
    // and which one comes out depends on the order the parts are summed in. The host's states
    // carry the centre-of-mass pose and a player reads it with its own local offset; its parts
    // stand in the order their updates came, not in the host's, so the frame must not depend
    // on that order or the player's body ends turned about its centre of mass.
    std::vector<const Placed*> byId;
    byId.reserve(parts.size());
    for (const Placed& part : parts) {
        byId.push_back(&part);
    }
    std::stable_sort(byId.begin(), byId.end(),
                     [](const Placed* a, const Placed* b) { return a->partId < b->partId; });
    btCompoundShape ordered(true);
    std::vector<btScalar> masses;
    masses.reserve(byId.size());
    for (const Placed* part : byId) {
        ordered.addChildShape(part->local, part->shape);
        masses.push_back(part->mass);
    }

    // Principal axes of the placed parts. Without parts or without mass among them there are
    // none (the engine would divide by zero): the body's own frame is kept.
    btTransform principal = btTransform::getIdentity();
    btVector3 inertia(0.0f, 0.0f, 0.0f);
    if (ordered.getNumChildShapes() > 0 && placedMass > 0.0f) {
        ordered.calculatePrincipalAxisTransform(masses.data(), principal, inertia);
        if (!isFiniteTransform(principal) || !isFiniteVector(inertia)) {
            principal.setIdentity();
            inertia.setValue(0.0f, 0.0f, 0.0f);
        }
    }
    const btTransform toBodyOrigin = principal.inverse();
    proxy->setLocalOffset(toBodyOrigin);

    auto* compound = new btCompoundShape(true);
    for (const Placed& part : parts) {
        compound->addChildShape(toBodyOrigin * part.local, part.shape);
    }
    proxy->setShape(compound);

    auto* motionState = new DynamicMotionState(body.getTransform() * principal, body.getId());
    proxy->setMotionState(motionState);

    auto* simulated = new btRigidBody(movingBodyInfo(totalMass, motionState, compound, inertia));
    proxy->setRigidBody(simulated);
    stampProxy(*proxy, body);
    proxy->setDynamic(true);

    // A lone wheel rolls along its axis only.
    if (body.getChildShapeCount() == 1 && compound->getNumChildShapes() == 1) {
        const btCollisionShape* only = compound->getChildShape(0);
        if (only->getShapeType() == CYLINDER_SHAPE_PROXYTYPE) {
            simulated->setAnisotropicFriction(only->getAnisotropicRollingFrictionDirection(),
                                              btCollisionObject::CF_ANISOTROPIC_ROLLING_FRICTION);
        }
    }
    simulated->setCollisionFlags(simulated->getCollisionFlags() |
                                 btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    simulated->setContactProcessingThreshold(ContactProcessingThreshold);
    return proxy;
}

std::shared_ptr<BodyPhysicsProxy> BodyPhysicsBuilder::buildFixed(const RigidBody& body, int collisionFlags,
                                                                 bool outsideWorld) {
    auto proxy = std::make_shared<BodyPhysicsProxy>(body.getTransform());
    auto* compound = new btCompoundShape(true);
    for (const std::shared_ptr<ChildShape>& child : body.getChildShapes()) {
        if (btCollisionShape* shape = partCollisionShape(*child)) {
            compound->addChildShape(child->getLocalTransform(), shape);
        }
    }
    proxy->setShape(compound);

    btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, compound, btVector3(0.0f, 0.0f, 0.0f));
    info.m_startWorldTransform = body.getTransform();
    info.m_friction = Friction;
    info.m_restitution = 0.0f;
    auto* simulated = new btRigidBody(info);
    proxy->setRigidBody(simulated);
    simulated->setCollisionFlags(collisionFlags);
    stampProxy(*proxy, body);
    proxy->setDynamic(false);
    proxy->setOutsideWorld(outsideWorld);
    return proxy;
}
