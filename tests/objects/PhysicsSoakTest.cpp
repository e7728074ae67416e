#include "PhysicsTestSupport.h"

#include "objects/physics/MyConstraintSolverPool.h"
#include "objects/physics/MyDiscreteDynamicsWorld.h"

#include <gtest/gtest.h>

using namespace phystest;

namespace {

bool atRest(const btRigidBody& body) {
    return body.getActivationState() == ISLAND_SLEEPING ||
           (body.getLinearVelocity().length() < 0.05f && body.getAngularVelocity().length() < 0.05f);
}

} // namespace

// Three hundred blocks fall in three slightly staggered layers onto a slab and land on each other
// in stacks of three; the world runs 400 frames on two workers. Every block ends at rest on or above the
// slab, and every block's motion state told the registry that it moved.
TEST(PhysicsSoakTest, HundredsOfBlocksSettleOnASlabOnTwoWorkers) {
    FakeRegistry registry;
    auto physics = makeAligned<PhysicsBase>();
    physics->initWithWorkers(2);
    Terrain slab(btVector3(40, 40, 1), at(0, 0, -1));
    physics->addStaticObject(&slab.body);

    ShapeStore store;
    btBoxShape* block = store.box(btVector3(0.125f, 0.125f, 0.125f));
    std::vector<std::shared_ptr<BodyPhysicsProxy>> proxies;
    int32_t id = 1;
    for (int layer = 0; layer < 3; ++layer) {
        const float shift = (layer % 2) != 0 ? 0.03f : -0.03f;
        for (int x = 0; x < 10; ++x) {
            for (int y = 0; y < 10; ++y) {
                const btTransform pose = at(x * 0.5f + shift, y * 0.5f + shift, 1.0f + layer * 0.3f);
                auto proxy = makeDynamicBox(id, pose, block);
                registry.add(id);
                ASSERT_TRUE(physics->addBody(proxy));
                proxies.push_back(proxy);
                ++id;
            }
        }
    }

    for (int frame = 0; frame < 400; ++frame) {
        physics->step(0.025f);
    }
    EXPECT_EQ(physics->getStepCount(), 400);

    int moving = 0;
    for (const auto& proxy : proxies) {
        const btRigidBody& body = *proxy->getRigidBody();
        EXPECT_GT(bottomOf(body), -0.06f) << "block " << proxy->getBodyId() << " sank into the slab";
        moving += atRest(body) ? 0 : 1;
    }
    EXPECT_EQ(moving, 0);
    EXPECT_EQ(registry.movedIds().size(), proxies.size());

    for (const auto& proxy : proxies) {
        physics->removeBody(proxy);
    }
    physics->removeStaticObject(&slab.body);
    physics->shutdown();
}

// Blocks resting on a kinematic platform form many islands that all touch the platform; with
// four workers they are solved one at a time and all come to rest on it.
TEST(PhysicsSoakTest, IslandsOnAKinematicPlatformSettle) {
    auto physics = makeAligned<PhysicsBase>();
    physics->initWithWorkers(4);
    ShapeStore store;
    auto platform = makeStaticBox(-3, at(0, 0, -0.5f), store.box(btVector3(10, 10, 0.5f)), true);
    ASSERT_TRUE(physics->addBody(platform));
    std::vector<std::shared_ptr<BodyPhysicsProxy>> proxies;
    int32_t id = 1;
    for (int x = 0; x < 8; ++x) {
        for (int y = 0; y < 8; ++y) {
            auto proxy = makeDynamicBox(id++, at(x * 1.0f - 4.0f, y * 1.0f - 4.0f, 0.5f),
                                        store.box(btVector3(0.25f, 0.25f, 0.25f)));
            physics->addBody(proxy);
            proxies.push_back(proxy);
        }
    }
    for (int frame = 0; frame < 200; ++frame) {
        physics->step(0.025f);
    }
    for (const auto& proxy : proxies) {
        EXPECT_NEAR(bottomOf(*proxy->getRigidBody()), 0.0f, 0.06f);
        EXPECT_TRUE(atRest(*proxy->getRigidBody()));
    }
    for (const auto& proxy : proxies) {
        physics->removeBody(proxy);
    }
    physics->removeBody(platform);
    physics->shutdown();
}
