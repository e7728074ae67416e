#include "objects/physics/BodyPhysicsBuilder.h"
#include "objects/physics/MyDiscreteDynamicsWorld.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

struct VelocityCase {
    const char* name;
    btVector3 linear;
    btVector3 angular;
};

bool sameBits(const btVector3& a, const btVector3& b) {
    return std::memcmp(static_cast<const btScalar*>(a), static_cast<const btScalar*>(b),
                       3 * sizeof(btScalar)) == 0;
}

bool sameBits(const btTransform& a, const btTransform& b) {
    for (int row = 0; row < 3; ++row) {
        if (!sameBits(a.getBasis()[row], b.getBasis()[row])) {
            return false;
        }
    }
    return sameBits(a.getOrigin(), b.getOrigin());
}

} // namespace

// The world's motion prediction leaves every moving body as the library's own loop does (damping,
// then the predicted transform), to the bit: also where it spares the damping of a body whose
// velocities are +0, and not for velocities that only compare equal to 0 (-0, which the extra
// damping turns into +0) or are merely small (which it sets to 0).
TEST(MotionPredictionTest, BodiesComeOutAsTheLibrarysDampingAndPredictionLeaveThem) {
    const VelocityCase cases[] = {
        {"at rest", btVector3(0.0f, 0.0f, 0.0f), btVector3(0.0f, 0.0f, 0.0f)},
        {"negative zeros", btVector3(-0.0f, 0.0f, -0.0f), btVector3(0.0f, -0.0f, 0.0f)},
        {"creeping", btVector3(0.001f, 0.0f, -0.002f), btVector3(0.0f, 0.0005f, 0.0f)},
        {"turning only", btVector3(0.0f, 0.0f, 0.0f), btVector3(0.3f, -1.5f, 2.0f)},
        {"falling", btVector3(0.5f, -2.0f, -9.0f), btVector3(1.0f, 0.25f, -0.5f)},
    };
    const btScalar timeStep = 0.025f;
    btBoxShape cube(btVector3(0.25f, 0.25f, 0.25f));
    btVector3 inertia;
    cube.calculateLocalInertia(2.0f, inertia);
    const btTransform pose(btQuaternion(btVector3(0.3f, 1.0f, 0.2f).normalized(), 0.7f),
                           btVector3(3.0f, -2.0f, 1.5f));

    for (const VelocityCase& c : cases) {
        SCOPED_TRACE(c.name);
        btRigidBody::btRigidBodyConstructionInfo info =
            BodyPhysicsBuilder::movingBodyInfo(2.0f, nullptr, &cube, inertia);
        info.m_startWorldTransform = pose;
        btRigidBody library(info);
        btRigidBody ours(info);
        for (btRigidBody* body : {&library, &ours}) {
            body->setLinearVelocity(c.linear);
            body->setAngularVelocity(c.angular);
        }

        library.applyDamping(timeStep);
        library.predictIntegratedTransform(timeStep, library.getInterpolationWorldTransform());
        btRigidBody* bodies[] = {&ours};
        MyDiscreteDynamicsWorld::UpdaterUnconstrainedMotion(timeStep, bodies)(0, 1);

        EXPECT_TRUE(sameBits(ours.getLinearVelocity(), library.getLinearVelocity()));
        EXPECT_TRUE(sameBits(ours.getAngularVelocity(), library.getAngularVelocity()));
        EXPECT_TRUE(
            sameBits(ours.getInterpolationWorldTransform(), library.getInterpolationWorldTransform()));
        EXPECT_TRUE(sameBits(ours.getWorldTransform(), pose));
    }
}
