// Hundreds of dynamic single-block bodies made through the registry's factories on a host fall
// onto a static slab body; the registry's passes build their physics and follow their poses.

#include "ObjectModelTestSupport.h"

#include "objects/model/GOMBase.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "objects/physics/PhysicsBase.h"

#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace objtest;

namespace {

btTransform at(float x, float y, float z) {
    return btTransform(btQuaternion::getIdentity(), btVector3(x, y, z));
}

bool atRest(const btRigidBody& body) {
    return body.getActivationState() == ISLAND_SLEEPING ||
           (body.getLinearVelocity().length() < 0.05f && body.getAngularVelocity().length() < 0.05f);
}

} // namespace

TEST(BodyRegistrySoakTest, HundredsOfBlockBodiesSettleOnAStaticSlabOnTwoWorkers) {
    auto physics = makeAligned<PhysicsBase>();
    physics->initWithWorkers(2);
    RecordingHost host;
    {
        GOMBase registry(physics);
        registry.initialize();

        // A slab of 40 x 40 x 1 world units whose top face is at z = 0.
        auto slabShape = makeAligned<BoxShape>(blockUuid, 0u, Vec3i(160, 160, 4), 1000.0f, true);
        auto slab = registry.createStaticBody(at(0, 0, 0));
        registry.attachChildShape(slab,
                                  registry.createChildShape({-80, -80, -4}, {1, 0, 0}, {0, 0, 1}, slabShape));

        // Three slightly staggered layers of 10 x 10 single blocks.
        std::vector<std::shared_ptr<RigidBody>> blocks;
        for (int layer = 0; layer < 3; ++layer) {
            const float shift = (layer % 2) != 0 ? 0.03f : -0.03f;
            for (int x = 0; x < 10; ++x) {
                for (int y = 0; y < 10; ++y) {
                    auto body = registry.createDynamicBody(
                        at(x * 0.5f + shift, y * 0.5f + shift, 1.0f + layer * 0.3f));
                    // Density 64: one cell weighs 1, light enough that the soft contacts of the
                    // world's solver settings hold a stack of three without sinking in.
                    auto shape = makeAligned<BoxShape>(blockUuid, 0u, Vec3i(1, 1, 1), 64.0f, true);
                    registry.attachChildShape(
                        body, registry.createChildShape({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, shape));
                    blocks.push_back(body);
                }
            }
        }
        ASSERT_EQ(registry.getBodies().size(), 301u);

        for (int frame = 0; frame < 400; ++frame) {
            registry.synchronizedUpdate(0.025f);
            physics->step(0.025f);
            registry.finishUpdate(0.025f);
        }
        EXPECT_EQ(physics->getStepCount(), 400);

        auto slabProxy = registry.getBodyPhysics(slab->getId());
        ASSERT_NE(slabProxy, nullptr);
        EXPECT_FALSE(slabProxy->isDynamic());
        EXPECT_EQ(slabProxy->getRigidBody()->getInvMass(), 0.0f);

        int moving = 0;
        int below = 0;
        for (const auto& body : blocks) {
            auto proxy = registry.getBodyPhysics(body->getId());
            ASSERT_NE(proxy, nullptr) << "body " << body->getId() << " has no physics";
            const btRigidBody& simulated = *proxy->getRigidBody();
            moving += atRest(simulated) ? 0 : 1;
            btVector3 low;
            btVector3 high;
            simulated.getAabb(low, high);
            below += low.z() > -0.06f ? 0 : 1;
            // The registry keeps the body's transform at the pose its physics reached.
            EXPECT_TRUE(body->getTransform() == proxy->getWorldTransform(false)) << "body " << body->getId();
            // Body origin = the block's lower corner, resting on the slab or on other blocks.
            EXPECT_GT(body->getTransform().getOrigin().z(), -0.1f) << "body " << body->getId();
        }
        EXPECT_EQ(moving, 0);
        EXPECT_EQ(below, 0);

        const PhysicsBase::BodyMap left = physics->getBodies();
        for (const auto& [id, proxy] : left) {
            physics->removeBody(proxy);
        }
    }
    physics->shutdown();
}
