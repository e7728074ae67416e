#include "../objects/PhysicsTestSupport.h"

#include "objects/physics/MyDiscreteDynamicsWorld.h"
#include "objects/physics/Physics.h"
#include "terrain/SimplePhysicsTerrain.h"
#include "terrain/generation/FlatTerrainGenerator.h"

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleInfoMap.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>

using namespace phystest;

namespace {

constexpr float Dt = PhysicsBase::FixedStep;

class SimplePhysicsTerrainTest : public ::testing::Test {
protected:
    SimplePhysicsTerrainTest() : physics(makeAligned<Physics>()) { physics->initWithWorkers(1); }
    ~SimplePhysicsTerrainTest() override {
        for (const auto& proxy : added) {
            physics->removeBody(proxy);
        }
        terrain.reset();
        physics->shutdown();
    }

    // Smooth hills whose phase comes from the seed.
    class Hills : public FlatTerrainGenerator {
    public:
        explicit Hills(int seed) : phase(float(seed % 17) * 0.37f) {}
        float getHeight(float x, float y, int) override {
            return 3.0f + 2.0f * std::sin(x * 0.011f + phase) * std::cos(y * 0.007f - phase);
        }
        float getGridHeight(int x, int y, int lod) override { return getHeight(float(x), float(y), lod); }

    private:
        float phase;
    };
    std::shared_ptr<ITerrainGenerator> hills(int seed) { return std::make_shared<Hills>(seed); }

    void build(int size, std::shared_ptr<ITerrainGenerator> generator) {
        terrain = std::make_unique<SimplePhysicsTerrain>(size);
        terrain->init();
        terrain->setGenerator(std::move(generator));
        terrain->build();
    }

    std::optional<float> groundUnder(float x, float y) {
        float fraction = 1.0f;
        int32_t id = -1;
        if (!physics->castRay(btVector3(x, y, 100.0f), btVector3(0.0f, 0.0f, -200.0f), fraction, id)) {
            return std::nullopt;
        }
        EXPECT_EQ(id, 0);
        return 100.0f - 200.0f * fraction;
    }

    std::shared_ptr<BodyPhysicsProxy> dropBox(int32_t id, const btVector3& at_,
                                              const btVector3& halfExtents) {
        auto proxy = makeDynamicBox(id, at(at_.x(), at_.y(), at_.z()), shapes.box(halfExtents), 10.0f);
        physics->addBody(proxy);
        added.push_back(proxy);
        return proxy;
    }

    std::shared_ptr<Physics> physics;
    std::unique_ptr<SimplePhysicsTerrain> terrain;
    ShapeStore shapes;
    std::vector<std::shared_ptr<BodyPhysicsProxy>> added;
};

// The ground covers exactly the square of the size around the centre, at the generator's
// heights (exact at the grid's points, between them within the grid's flattening), in static
// triangle-mesh pieces without proxies that carry their internal-edge information.
TEST_F(SimplePhysicsTerrainTest, TheGroundCoversTheSquareAtTheGeneratorsHeights) {
    const auto generator = hills(11);
    build(1408, generator);
    ASSERT_FALSE(terrain->getBodies().empty());
    EXPECT_EQ(physics->getStaticObjects().size(), terrain->getBodies().size());
    for (const btRigidBody* piece : terrain->getBodies()) {
        EXPECT_TRUE(piece->isStaticObject());
        EXPECT_EQ(piece->getUserPointer(), nullptr);
        const auto* mesh = dynamic_cast<const btBvhTriangleMeshShape*>(piece->getCollisionShape());
        ASSERT_NE(mesh, nullptr);
        EXPECT_NE(mesh->getTriangleInfoMap(), nullptr);
        EXPECT_GT(mesh->getTriangleInfoMap()->size(), 0);
    }
    for (float y = -704.0f; y <= 704.0f; y += 88.0f) {
        for (float x = -704.0f; x <= 704.0f; x += 88.0f) {
            const float insideX = std::clamp(x, -703.9f, 703.9f);
            const float insideY = std::clamp(y, -703.9f, 703.9f);
            const std::optional<float> ground = groundUnder(insideX, insideY);
            ASSERT_TRUE(ground.has_value()) << x << ", " << y;
            EXPECT_NEAR(*ground, generator->getHeight(insideX, insideY, 0),
                        x == insideX && y == insideY ? 1e-3f : 0.05f)
                << x << ", " << y;
        }
    }
    // Between grid points the ground lies between the heights around it.
    const float between = *groundUnder(300.0f + 4.0f, -200.0f + 4.0f);
    EXPECT_NEAR(between, generator->getHeight(304.0f, -196.0f, 0), 0.2f);
    for (const auto& [x, y] : {std::pair{705.0f, 0.0f}, {0.0f, -705.0f}, {-720.0f, 720.0f}}) {
        EXPECT_FALSE(groundUnder(x, y).has_value()) << x << ", " << y;
    }
}

// A size that is not a whole number of grid cells still ends at its edge.
TEST_F(SimplePhysicsTerrainTest, ASquareOfOddSizeEndsAtItsEdge) {
    build(101, std::make_shared<FlatTerrainGenerator>());
    EXPECT_TRUE(groundUnder(50.4f, -50.4f).has_value());
    EXPECT_FALSE(groundUnder(50.6f, 0.0f).has_value());
    EXPECT_FALSE(groundUnder(0.0f, -50.6f).has_value());
}

// Shutting down, building again and destroying the terrain take its pieces out of the physics
// world; without a generator or a physics world nothing is built.
TEST_F(SimplePhysicsTerrainTest, ItsPiecesLeaveThePhysicsWorldWithIt) {
    build(256, std::make_shared<FlatTerrainGenerator>());
    const size_t pieces = terrain->getBodies().size();
    terrain->build();
    EXPECT_EQ(physics->getStaticObjects().size(), pieces);
    EXPECT_EQ(physics->getDynamicsWorld()->getNumCollisionObjects(), int(pieces));
    terrain->shutdown();
    EXPECT_TRUE(physics->getStaticObjects().empty());
    EXPECT_FALSE(groundUnder(0.0f, 0.0f).has_value());

    terrain->build();
    EXPECT_TRUE(groundUnder(0.0f, 0.0f).has_value());
    terrain.reset();
    EXPECT_TRUE(physics->getStaticObjects().empty());
    EXPECT_EQ(physics->getDynamicsWorld()->getNumCollisionObjects(), 0);

    SimplePhysicsTerrain withoutGenerator(256);
    withoutGenerator.build();
    EXPECT_TRUE(withoutGenerator.getBodies().empty());
    EXPECT_TRUE(physics->getStaticObjects().empty());
}

// A box dropped onto a hillside comes to rest on the ground under it.
TEST_F(SimplePhysicsTerrainTest, ABoxDroppedOnAHillsideRestsOnTheGround) {
    const auto generator = hills(5);
    build(1408, generator);
    const float x = 0.0f;
    const float y = 400.0f;
    const auto drop =
        dropBox(1, btVector3(x, y, generator->getHeight(x, y, 0) + 3.0f), btVector3(0.5f, 0.5f, 0.5f));
    for (int i = 0; i < 120; ++i) {
        physics->run(Dt);
    }
    const btVector3 rest = drop->getRigidBody()->getWorldTransform().getOrigin();
    EXPECT_NEAR(rest.z(), generator->getHeight(rest.x(), rest.y(), 0) + 0.5f, 0.35f);
    EXPECT_LT(drop->getRigidBody()->getLinearVelocity().length(), 0.5f);
}

// A box pushed across flat ground slides over the edges between triangles (every 8 units) and
// the seam between two pieces (at x = 64) without being caught or thrown up by them.
TEST_F(SimplePhysicsTerrainTest, ABoxSlidesOverTheSeamsOfTheGround) {
    build(1408, std::make_shared<FlatTerrainGenerator>());
    const auto slide = dropBox(2, btVector3(50.0f, 0.5f, 0.5f), btVector3(0.5f, 0.5f, 0.5f));
    slide->getRigidBody()->setLinearVelocity(btVector3(12.0f, 0.0f, 0.0f));
    slide->getRigidBody()->setFriction(0.0f);
    float highest = 0.0f;
    for (int i = 0; i < 120; ++i) {
        physics->run(Dt);
        highest = std::max(highest, slide->getRigidBody()->getWorldTransform().getOrigin().z());
    }
    EXPECT_GT(slide->getRigidBody()->getWorldTransform().getOrigin().x(), 70.0f) << "crossed the seam";
    EXPECT_LT(highest, 0.5f + 0.02f) << "never thrown up by an inner edge";
}

} // namespace
