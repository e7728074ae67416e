#include "../objects/PhysicsTestSupport.h"

#include "character/Character.h"
#include "objects/physics/CharacterController.h"
#include "objects/physics/MyDiscreteDynamicsWorld.h"
#include "objects/physics/Physics.h"
#include "objects/shapes/CharacterCapsuleShape.h"
#include "terrain/generation/FlatTerrainGenerator.h"
#include "terrain/physics/SimplePhysicsTerrain.h"
#include "terrain/physics/SimplePhysicsTerrainSurface.h"
#include "terrain/physics/Terrain3TilePhysics.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <BulletCollision/CollisionShapes/btTriangleInfoMap.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

using namespace phystest;

namespace {

constexpr float Dt = PhysicsBase::FixedStep;
constexpr float Sink = SimplePhysicsTerrainSurface::Sink;

// Ground whose grid heights come from a function of the grid point; every other answer is that
// of an empty world.
class FunctionGenerator : public ITerrainGenerator {
public:
    explicit FunctionGenerator(std::function<float(int, int)> grid) : grid(std::move(grid)) {}

    float getHeight(float x, float y, int) override { return grid(int(x), int(y)); }
    float getGridHeight(int x, int y, int) override { return grid(x, y); }
    Ogre::Vector3 getNormal(float, float, int) override { return Ogre::Vector3::UNIT_Z; }
    Ogre::Vector3 getGridNormal(int, int, int) override { return Ogre::Vector3::UNIT_Z; }
    uint32_t getColor(float, float, int) override { return 0xFFFFFFFFu; }
    uint32_t getGridColor(int, int, int) override { return 0xFFFFFFFFu; }
    void getGridMaterial(int, int, int, uint32_t& word0, uint32_t& word1) override { word0 = word1 = 0; }
    uint8_t getClutterType(int, int) override { return 255; }
    float getSeamHeight(int x, int y, int) override { return grid(x, y); }
    Ogre::Vector3 getSeamNormal(int, int, int) override { return Ogre::Vector3::UNIT_Z; }
    const std::vector<TerrainAssetInstance>& getAssets(int, int, int) override { return noAssets; }
    const std::vector<TerrainBlueprintPlacement>& getBlueprintPlacements(int, int) override {
        return noPlacements;
    }

    std::function<float(int, int)> grid;

private:
    std::vector<TerrainAssetInstance> noAssets;
    std::vector<TerrainBlueprintPlacement> noPlacements;
};

// A plane rising toward +x and falling toward +y, with a ridge pattern that makes neighbouring
// grid points differ, so that a ground made on the wrong grid or with a wrong split is seen.
float slope(float x, float y) {
    return 3.0f + 0.2f * x - 0.1f * y;
}
float bumpySlope(int x, int y) {
    return slope(float(x), float(y)) + float(((x / 2) * 7 + (y / 2) * 3) & 3) * 0.05f;
}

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

    void build(int size, std::shared_ptr<ITerrainGenerator> generator) {
        terrain = std::make_unique<SimplePhysicsTerrain>(size);
        terrain->init();
        terrain->setGenerator(std::move(generator));
        terrain->build();
    }

    std::optional<float> groundUnder(float x, float y) {
        float fraction = 1.0f;
        int32_t id = -1;
        if (!physics->castRay(btVector3(x, y, 500.0f), btVector3(0.0f, 0.0f, -1000.0f), fraction, id)) {
            return std::nullopt;
        }
        EXPECT_EQ(id, 0) << "the ground carries no proxy";
        return 500.0f - 1000.0f * fraction;
    }

    std::shared_ptr<BodyPhysicsProxy> dropBox(int32_t id, const btVector3& where, float half) {
        auto proxy = makeDynamicBox(id, at(where.x(), where.y(), where.z()),
                                    shapes.box(btVector3(half, half, half)), 10.0f);
        physics->addBody(proxy);
        added.push_back(proxy);
        return proxy;
    }

    void run(int steps) {
        for (int i = 0; i < steps; ++i) {
            physics->run(Dt);
        }
    }

    std::shared_ptr<Physics> physics;
    std::unique_ptr<SimplePhysicsTerrain> terrain;
    ShapeStore shapes;
    std::vector<std::shared_ptr<BodyPhysicsProxy>> added;
};

// The world's square of 1408 units is 44 x 44 static blocks of 32 units, in the physics world's
// static set, with origins on the block corners 0.02 below the ground, from (-704, -704) to
// (672, 672); each a BVH mesh of 512 triangles with its internal-edge map that asks for the
// contact-added callback; the square ends at its edge.
TEST_F(SimplePhysicsTerrainTest, TheWorldsSquareIsBuiltFrom1936BlocksOf32Units) {
    build(1408, std::make_shared<FlatTerrainGenerator>());
    const std::vector<const btRigidBody*> bodies = terrain->getBodies();
    ASSERT_EQ(bodies.size(), 1936u);
    EXPECT_EQ(physics->getStaticObjects().size(), 1936u);
    EXPECT_EQ(physics->getDynamicsWorld()->getNumCollisionObjects(), 1936);
    btVector3 lowest(1e9f, 1e9f, 1e9f);
    btVector3 highest(-1e9f, -1e9f, -1e9f);
    for (const btRigidBody* block : bodies) {
        const btVector3& origin = block->getWorldTransform().getOrigin();
        lowest.setMin(origin);
        highest.setMax(origin);
        EXPECT_EQ(std::fmod(origin.x(), 32.0f), 0.0f);
        EXPECT_EQ(std::fmod(origin.y(), 32.0f), 0.0f);
        EXPECT_TRUE(block->isStaticObject());
        EXPECT_NE(block->getBroadphaseHandle(), nullptr);
        EXPECT_EQ(block->getUserPointer(), nullptr);
        EXPECT_EQ(block->getRestitution(), 0.0f);
        EXPECT_TRUE(block->getCollisionFlags() & btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
        EXPECT_TRUE(block->getCollisionFlags() & btCollisionObject::CF_DISABLE_VISUALIZE_OBJECT);
        EXPECT_EQ(block->getWorldTransform().getBasis(), btMatrix3x3::getIdentity());
        const auto* mesh = dynamic_cast<const btBvhTriangleMeshShape*>(block->getCollisionShape());
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->getMargin(), Terrain3TilePhysics::Margin);
        ASSERT_NE(mesh->getTriangleInfoMap(), nullptr);
        EXPECT_GT(mesh->getTriangleInfoMap()->size(), 0);
    }
    EXPECT_EQ(lowest, btVector3(-704.0f, -704.0f, -Sink));
    EXPECT_EQ(highest, btVector3(672.0f, 672.0f, -Sink));

    for (const auto& [x, y] : {std::pair{703.9f, 703.9f}, {-703.9f, -703.9f}, {-703.9f, 703.9f}}) {
        EXPECT_TRUE(groundUnder(x, y).has_value()) << x << ", " << y;
    }
    for (const auto& [x, y] : {std::pair{704.1f, 0.0f}, {0.0f, -704.1f}, {-720.0f, 720.0f}}) {
        EXPECT_FALSE(groundUnder(x, y).has_value()) << x << ", " << y;
    }
}

// Rays meet the ground 0.02 below the generator's height: on every 2-unit grid point (block
// seams and negative coordinates included), and between them on the triangles' planes.
TEST_F(SimplePhysicsTerrainTest, RaysHitTheGeneratorsHeightLessTheSink) {
    const auto generator = std::make_shared<FunctionGenerator>(bumpySlope);
    build(256, generator);
    ASSERT_EQ(terrain->getBodies().size(), 64u);
    struct Point {
        float x, y;
    };
    const Point gridPoints[] = {{0, 0},       {2, 4},     {32, 32},  {-32, 64}, {-2, -6},
                                {-128, -128}, {126, 126}, {-64, 30}, {30, -64}, {96, -100}};
    for (const Point& p : gridPoints) {
        const std::optional<float> ground = groundUnder(p.x, p.y);
        ASSERT_TRUE(ground.has_value()) << p.x << ", " << p.y;
        EXPECT_NEAR(*ground, bumpySlope(int(p.x), int(p.y)) - Sink, 1e-3f) << p.x << ", " << p.y;
    }
    // Without the bumps the ground is the plane everywhere, also inside the triangles.
    generator->grid = [](int x, int y) { return slope(float(x), float(y)); };
    build(256, generator);
    for (const Point& p : {Point{0.5f, 0.3f}, {-31.3f, 17.9f}, {-100.1f, -77.7f}, {63.9f, -0.1f}}) {
        const std::optional<float> ground = groundUnder(p.x, p.y);
        ASSERT_TRUE(ground.has_value()) << p.x << ", " << p.y;
        EXPECT_NEAR(*ground, slope(p.x, p.y) - Sink, 1e-3f) << p.x << ", " << p.y;
    }
}

struct SplitCase {
    const char* name;
    std::array<float, 4> corners; // K (0, 0), L (2, 0), M (0, 2), N (2, 2)
    std::array<uint16_t, 6> triangles;
    float centre; // height of the ground at (1, 1)
};

// Each quad is split along the diagonal whose ends differ less in height, on a tie along L to
// M; both triangles wind counter-clockwise seen from above, and the ground follows the split.
TEST_F(SimplePhysicsTerrainTest, EachQuadIsSplitAlongItsFlatterDiagonal) {
    const SplitCase cases[] = {
        {"tie: L to M", {0, 0, 0, 0}, {0, 1, 17, 1, 18, 17}, 0.0f},
        {"K raised: L to M", {1, 0, 0, 0}, {0, 1, 17, 1, 18, 17}, 0.0f},
        {"N raised: L to M", {0, 0, 0, 1}, {0, 1, 17, 1, 18, 17}, 0.0f},
        {"L raised: K to N", {0, 1, 0, 0}, {0, 1, 18, 0, 18, 17}, 0.0f},
        {"M raised: K to N", {0, 0, 1, 0}, {0, 1, 18, 0, 18, 17}, 0.0f},
        {"L and M raised unequally: K to N", {0, 2, 1, 0}, {0, 1, 18, 0, 18, 17}, 0.0f},
        {"K and N raised: L to M", {2, 0, 0, 2}, {0, 1, 17, 1, 18, 17}, 0.0f},
        {"equal differences: L to M", {1, 0, 2, 3}, {0, 1, 17, 1, 18, 17}, 1.0f},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        FunctionGenerator generator([&c](int x, int y) {
            if ((x != 0 && x != 2) || (y != 0 && y != 2)) {
                return 0.0f;
            }
            return c.corners[std::size_t(x / 2 + y)];
        });
        auto tile = makeAligned<Terrain3TilePhysics>();
        tile->build(0, 0, generator);
        const auto& indices = tile->getIndices();
        for (std::size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(indices[i], c.triangles[i]) << i;
        }
        const auto& v = tile->getVertices();
        for (std::size_t t = 0; t < 6; t += 3) {
            const auto corner = [&](std::size_t k) {
                const std::size_t at = std::size_t(indices[t + k]) * 4;
                return btVector3(v[at], v[at + 1], v[at + 2]);
            };
            EXPECT_GT((corner(1) - corner(0)).cross(corner(2) - corner(0)).z(), 0.0f) << "triangle " << t / 3;
        }
        build(64, std::make_shared<FunctionGenerator>(generator.grid));
        const std::optional<float> centre = groundUnder(1.0f, 1.0f);
        ASSERT_TRUE(centre.has_value());
        EXPECT_NEAR(*centre, c.centre - Sink, 1e-3f);
    }
}

// The blocks whose shapes the scheduler's workers made are those one thread makes, and those
// a block sampled on its own makes: the same vertices, triangles and edge information, block for
// block, in the same order, for a square that starts below zero and one that does not.
TEST_F(SimplePhysicsTerrainTest, TheWorkersMakeTheBlocksOneThreadMakes) {
    using Threads = SimplePhysicsTerrainSurface::Threads;
    FunctionGenerator generator(bumpySlope);
    struct Square {
        int minX, minY, maxX, maxY;
    };
    for (const Square& square : {Square{-128, -96, 128, 160}, Square{32, 0, 256, 96}}) {
        SCOPED_TRACE(testing::Message() << square.minX << ", " << square.minY);
        SimplePhysicsTerrainSurface one(512);
        SimplePhysicsTerrainSurface workers(512);
        one.build(square.minX, square.minY, square.maxX, square.maxY, generator, Threads::Caller);
        workers.build(square.minX, square.minY, square.maxX, square.maxY, generator, Threads::Workers);
        const std::size_t count =
            std::size_t((square.maxX - square.minX) / 32) * std::size_t((square.maxY - square.minY) / 32);
        ASSERT_EQ(one.getAddList().size(), count);
        ASSERT_EQ(workers.getAddList().size(), count);
        for (std::size_t k = 0; k < count; ++k) {
            const btRigidBody& body = *workers.getAddList()[k]->body;
            const btVector3 origin = body.getWorldTransform().getOrigin();
            SCOPED_TRACE(testing::Message() << "block at " << origin.x() << ", " << origin.y());
            EXPECT_EQ(origin, one.getAddList()[k]->body->getWorldTransform().getOrigin());
            auto alone = makeAligned<Terrain3TilePhysics>();
            alone->build(int(origin.x()), int(origin.y()), generator);
            for (const Terrain3TilePhysics* tile : {one.getAddList()[k]->tile.get(), alone.get()}) {
                const Terrain3TilePhysics& made = *workers.getAddList()[k]->tile;
                EXPECT_EQ(made.getVertices(), tile->getVertices());
                EXPECT_EQ(made.getIndices(), tile->getIndices());
                btTriangleInfoMap& a = *made.getShape()->getTriangleInfoMap();
                btTriangleInfoMap& b = *tile->getShape()->getTriangleInfoMap();
                ASSERT_EQ(a.size(), b.size());
                for (int i = 0; i < a.size(); ++i) {
                    const btTriangleInfo* other = b.find(a.getKeyAtIndex(i));
                    ASSERT_NE(other, nullptr);
                    const btTriangleInfo& info = *a.getAtIndex(i);
                    EXPECT_EQ(info.m_flags, other->m_flags);
                    EXPECT_EQ(info.m_edgeV0V1Angle, other->m_edgeV0V1Angle);
                    EXPECT_EQ(info.m_edgeV1V2Angle, other->m_edgeV1V2Angle);
                    EXPECT_EQ(info.m_edgeV2V0Angle, other->m_edgeV2V0Angle);
                }
            }
        }
    }
}

namespace {

// The edge information the library works out for the 19 x 19 grid of a block and its ring,
// through a bounding volume tree over the ring's triangles (each quad split along its flatter
// diagonal, on a tie from L to M), for the block's own triangles, keyed by their index in the
// block.
std::unique_ptr<btTriangleInfoMap> edgeInfoThroughATree(int ox, int oy, ITerrainGenerator& generator) {
    constexpr int Side = Terrain3TilePhysics::RingSide;
    constexpr int Spacing = Terrain3TilePhysics::Spacing;
    std::vector<float> vertices;
    for (int j = 0; j < Side; ++j) {
        for (int i = 0; i < Side; ++i) {
            vertices.insert(vertices.end(),
                            {float((i - 1) * Spacing), float((j - 1) * Spacing),
                             generator.getGridHeight(ox + (i - 1) * Spacing, oy + (j - 1) * Spacing, 0),
                             0.0f});
        }
    }
    const auto height = [&](int v) { return vertices[std::size_t(v) * 4 + 2]; };
    std::vector<int> indices;
    for (int r = 0; r + 1 < Side; ++r) {
        for (int c = 0; c + 1 < Side; ++c) {
            const int k = r * Side + c;
            const int l = k + 1;
            const int m = k + Side;
            const int n = m + 1;
            if (std::fabs(height(l) - height(m)) <= std::fabs(height(k) - height(n))) {
                indices.insert(indices.end(), {k, l, m, l, n, m});
            } else {
                indices.insert(indices.end(), {k, l, n, k, n, m});
            }
        }
    }
    btTriangleIndexVertexArray mesh(int(indices.size() / 3), indices.data(), int(3 * sizeof(int)),
                                    Side * Side, vertices.data(), int(4 * sizeof(float)));
    btBvhTriangleMeshShape shape(&mesh, true, true);
    shape.setMargin(Terrain3TilePhysics::Margin);
    btTriangleInfoMap ring;
    btGenerateInternalEdgeInfo(&shape, &ring);
    auto inner = std::make_unique<btTriangleInfoMap>();
    constexpr int Quads = Terrain3TilePhysics::QuadsPerSide;
    for (int r = 0; r < Quads; ++r) {
        for (int c = 0; c < Quads; ++c) {
            for (int k = 0; k < 2; ++k) {
                if (const btTriangleInfo* info =
                        ring.find(btHashInt(((r + 1) * (Side - 1) + c + 1) * 2 + k))) {
                    inner->insert(btHashInt((r * Quads + c) * 2 + k), *info);
                }
            }
        }
    }
    return inner;
}

} // namespace

// A block's edge information and bounds are those the library's own passes give: the edge pass
// through a tree over the ring, the bounds from scanning the triangles. Flat, sloped, rough
// (with many tied diagonals) and cliff ground, at a block with and one without a neighbour
// below zero.
TEST(Terrain3TilePhysicsTest, EdgeInformationAndBoundsAreTheLibrarysOwn) {
    const std::pair<const char*, std::function<float(int, int)>> grounds[] = {
        {"flat", [](int, int) { return 0.0f; }},
        {"bumpy slope", bumpySlope},
        {"rough",
         [](int x, int y) {
             const uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u;
             return float(int(h % 25u) - 12) * 0.25f;
         }},
        {"cliff", [](int x, int y) { return x + y > 20 ? 12.0f : -1.5f; }},
    };
    for (const auto& [name, grid] : grounds) {
        for (const auto& [ox, oy] : {std::pair{0, 0}, std::pair{-32, 64}}) {
            SCOPED_TRACE(testing::Message() << name << " at " << ox << ", " << oy);
            FunctionGenerator generator(grid);
            auto tile = makeAligned<Terrain3TilePhysics>();
            tile->build(ox, oy, generator);
            const std::unique_ptr<btTriangleInfoMap> expected = edgeInfoThroughATree(ox, oy, generator);
            btTriangleInfoMap& made = *tile->getShape()->getTriangleInfoMap();
            ASSERT_EQ(made.size(), expected->size());
            EXPECT_GT(made.size(), 0);
            for (int i = 0; i < expected->size(); ++i) {
                SCOPED_TRACE(testing::Message() << "triangle " << expected->getKeyAtIndex(i).getUid1());
                const btTriangleInfo* info = made.find(expected->getKeyAtIndex(i));
                ASSERT_NE(info, nullptr);
                const btTriangleInfo& other = *expected->getAtIndex(i);
                EXPECT_EQ(info->m_flags, other.m_flags);
                EXPECT_EQ(info->m_edgeV0V1Angle, other.m_edgeV0V1Angle);
                EXPECT_EQ(info->m_edgeV1V2Angle, other.m_edgeV1V2Angle);
                EXPECT_EQ(info->m_edgeV2V0Angle, other.m_edgeV2V0Angle);
            }

            // The same arrays without premade bounds: the shape scans its triangles for them.
            btTriangleIndexVertexArray scanned;
            btIndexedMesh part;
            part.m_numTriangles = Terrain3TilePhysics::TriangleCount;
            part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(tile->getIndices().data());
            part.m_triangleIndexStride = int(3 * sizeof(uint16_t));
            part.m_numVertices = Terrain3TilePhysics::VertexCount;
            part.m_vertexBase = reinterpret_cast<const unsigned char*>(tile->getVertices().data());
            part.m_vertexStride = int(4 * sizeof(float));
            part.m_indexType = PHY_SHORT;
            scanned.addIndexedMesh(part, PHY_SHORT);
            btBvhTriangleMeshShape reference(&scanned, true, true);
            reference.setMargin(Terrain3TilePhysics::Margin);
            btVector3 low;
            btVector3 high;
            btVector3 referenceLow;
            btVector3 referenceHigh;
            tile->getShape()->getAabb(btTransform::getIdentity(), low, high);
            reference.getAabb(btTransform::getIdentity(), referenceLow, referenceHigh);
            EXPECT_EQ(low, referenceLow);
            EXPECT_EQ(high, referenceHigh);
        }
    }
}

struct RestCase {
    const char* name;
    float x, y;
};

// A box dropped onto the sloped ground comes to rest on it: in the middle of a block, across
// the corner where four blocks meet, and at negative coordinates.
TEST_F(SimplePhysicsTerrainTest, BoxesComeToRestOnTheSlopeAcrossSeamsAndAtNegativeCoordinates) {
    build(1408, std::make_shared<FunctionGenerator>([](int x, int y) { return slope(float(x), float(y)); }));
    const RestCase cases[] = {
        {"inside a block", 113.0f, 47.0f},
        {"on the corner of four blocks", 64.0f, -32.0f},
        {"negative coordinates", -301.0f, -419.0f},
        {"on a seam at negative coordinates", -96.0f, -250.0f},
    };
    std::vector<std::shared_ptr<BodyPhysicsProxy>> boxes;
    int32_t id = 1;
    for (const RestCase& c : cases) {
        boxes.push_back(dropBox(id++, btVector3(c.x, c.y, slope(c.x, c.y) + 1.5f), 0.5f));
    }
    run(160);
    // The plane's unit normal has this z: a box resting flat on it has its centre 0.5 along
    // the normal above the ground.
    const float normalZ = 1.0f / std::sqrt(1.0f + 0.2f * 0.2f + 0.1f * 0.1f);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const btRigidBody* body = boxes[i]->getRigidBody();
        const btVector3 rest = body->getWorldTransform().getOrigin();
        EXPECT_NEAR(rest.x(), cases[i].x, 0.6f);
        EXPECT_NEAR(rest.y(), cases[i].y, 0.6f);
        EXPECT_NEAR(rest.z(), slope(rest.x(), rest.y()) - Sink + 0.5f / normalZ, 0.05f);
        EXPECT_LT(body->getLinearVelocity().length(), 0.05f);
    }
}

// A box pushed without friction across the ground slides over the edges between triangles
// (every 2 units) and the seam between two blocks, where the edge information of one
// block knows the triangles of the next, without being caught or thrown up: on flat ground and
// on ground that rises toward the next block.
TEST_F(SimplePhysicsTerrainTest, ABoxSlidesOverTheSeamsBetweenBlocks) {
    struct SlideCase {
        const char* name;
        float (*ground)(float, float);
    };
    const SlideCase cases[] = {
        {"flat", [](float, float) { return 0.0f; }},
        {"rising", [](float x, float) { return 0.05f * x; }},
    };
    for (const SlideCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto ground = c.ground;
        build(256, std::make_shared<FunctionGenerator>(
                       [ground](int x, int y) { return ground(float(x), float(y)); }));
        const float normalZ = 1.0f / std::sqrt(1.0f + (ground(1.0f, 0.0f) - ground(0.0f, 0.0f)) *
                                                          (ground(1.0f, 0.0f) - ground(0.0f, 0.0f)));
        const float lift = 0.5f / normalZ - Sink; // the box's centre above the ground, resting flat on it
        btTransform start = at(-40.0f, -15.5f, ground(-40.0f, -15.5f) + lift);
        start.setRotation(
            btQuaternion(btVector3(0.0f, 1.0f, 0.0f), -std::atan(ground(1.0f, 0.0f) - ground(0.0f, 0.0f))));
        auto slide = makeDynamicBox(2, start, shapes.box(btVector3(0.5f, 0.5f, 0.5f)), 10.0f);
        physics->addBody(slide);
        btRigidBody* body = slide->getRigidBody();
        body->setFriction(0.0f);
        body->setLinearVelocity(btVector3(12.0f, 0.0f, 12.0f * (ground(1.0f, 0.0f) - ground(0.0f, 0.0f))));
        float highest = 0.0f;
        for (int i = 0; i < 100; ++i) {
            physics->run(Dt);
            const btVector3 o = body->getWorldTransform().getOrigin();
            highest = std::max(highest, o.z() - ground(o.x(), o.y()) - lift);
        }
        EXPECT_GT(body->getWorldTransform().getOrigin().x(), -25.0f) << "crossed the seam at -32";
        EXPECT_LT(highest, 0.02f) << "never thrown up by an edge";
        physics->removeBody(slide);
    }
}

struct StandCase {
    const char* name;
    float (*ground)(float, float);
    float gradientX, gradientY;
};

// A character's capsule, made and moved as the game makes and moves it, lands on the ground and
// stands there, on the ground as its controller sees it, on flat ground and on a slope.
TEST_F(SimplePhysicsTerrainTest, ACharacterStandsOnTheGround) {
    const StandCase cases[] = {
        {"flat", [](float, float) { return 0.0f; }, 0.0f, 0.0f},
        {"slope", slope, 0.2f, -0.1f},
    };
    int32_t id = 3;
    for (const StandCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto ground = c.ground;
        build(256, std::make_shared<FunctionGenerator>(
                       [ground](int x, int y) { return ground(float(x), float(y)); }));
        auto character = makeAligned<Character>(id++, 0x77u);
        character->init(character);
        const float x = -37.0f;
        const float y = 21.0f;
        character->setPosition({x, y, ground(x, y) + 2.0f});
        const std::shared_ptr<CharacterController> controller = character->getController();
        physics->addCharacter(controller);
        run(80);
        EXPECT_TRUE(controller->onGround());
        const btVector3 standing = controller->getGhostObject()->getWorldTransform().getOrigin();
        EXPECT_NEAR(standing.x(), x, 0.05f);
        EXPECT_NEAR(standing.y(), y, 0.05f);
        // The capsule's lower sphere touches the plane: its centre lies radius / normal z above.
        const float normalZ = 1.0f / std::sqrt(1.0f + c.gradientX * c.gradientX + c.gradientY * c.gradientY);
        EXPECT_NEAR(standing.z(),
                    ground(x, y) - Sink + CharacterCapsuleShape::StandingHalfHeight +
                        CharacterCapsuleShape::Radius * (1.0f / normalZ - 1.0f),
                    0.01f);
        run(40);
        EXPECT_TRUE(controller->onGround());
        EXPECT_NEAR(controller->getGhostObject()->getWorldTransform().getOrigin().z(), standing.z(), 1e-3f)
            << "it stays where it stood";
        physics->removeCharacter(controller);
    }
}

// The ground leaves the physics world before it is freed: shutting down, building again and
// destroying the terrain leave no body behind, so that the world can be shut down and a second
// one built with its own ground; without a generator or before init nothing is built.
TEST_F(SimplePhysicsTerrainTest, TheGroundLeavesThePhysicsWorldBeforeItIsFreed) {
    build(256, std::make_shared<FlatTerrainGenerator>());
    terrain->build();
    EXPECT_EQ(physics->getStaticObjects().size(), 64u) << "a second build replaces the first";
    EXPECT_EQ(physics->getDynamicsWorld()->getNumCollisionObjects(), 64);
    terrain->shutdown();
    EXPECT_TRUE(physics->getStaticObjects().empty());
    EXPECT_FALSE(groundUnder(0.0f, 0.0f).has_value());

    build(256, std::make_shared<FlatTerrainGenerator>());
    EXPECT_TRUE(groundUnder(0.0f, 0.0f).has_value());
    terrain.reset();
    EXPECT_TRUE(physics->getStaticObjects().empty());
    EXPECT_EQ(physics->getDynamicsWorld()->getNumCollisionObjects(), 0);

    SimplePhysicsTerrain withoutGenerator(256);
    withoutGenerator.init();
    withoutGenerator.build();
    SimplePhysicsTerrain withoutInit(256);
    withoutInit.setGenerator(std::make_shared<FlatTerrainGenerator>());
    withoutInit.build();
    EXPECT_TRUE(withoutGenerator.getBodies().empty());
    EXPECT_TRUE(withoutInit.getBodies().empty());
    EXPECT_TRUE(physics->getStaticObjects().empty());

    // A world that lived with its ground, left in the game's order (ground, then world), and a
    // second world with a new ground on which a box comes to rest.
    for (int world = 0; world < 2; ++world) {
        SCOPED_TRACE(world);
        physics->shutdown();
        physics.reset();
        physics = makeAligned<Physics>();
        physics->initWithWorkers(1);
        build(256, std::make_shared<FlatTerrainGenerator>());
        const auto box = makeDynamicBox(5, at(10.0f, -10.0f, 2.0f), shapes.box(btVector3(0.5f, 0.5f, 0.5f)));
        physics->addBody(box);
        run(60);
        EXPECT_NEAR(box->getRigidBody()->getWorldTransform().getOrigin().z(), 0.5f - Sink, 0.05f);
        physics->removeBody(box);
        terrain.reset();
    }
}

} // namespace
