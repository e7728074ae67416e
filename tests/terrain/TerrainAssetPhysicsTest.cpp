// The collision side of the terrain assets: the physics reader of the asset database, scaled
// copies of asset shapes, and the asset bodies of the physics terrain leaving the physics world
// with it.
#include "../objects/PhysicsTestSupport.h"

#include "objects/physics/MyDiscreteDynamicsWorld.h"
#include "objects/physics/Physics.h"
#include "objects/physics/TerrainAssetCollisionInfo.h"
#include "support/TempFolder.h"
#include "terrain/generation/FlatTerrainGenerator.h"
#include "terrain/physics/SimplePhysicsTerrain.h"
#include "terrain/physics/SimplePhysicsTerrainAssets.h"
#include "terrain/physics/Terrain3AssetPhysicsManager.h"
#include "terrain/physics/TerrainAssetShapes.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <memory>

using namespace phystest;

namespace {

// One object with four vertices. OBJ numbers vertices across the whole file, so a second object
// appended to this text has to refer to its own vertices from 5 on, as the ruin in the reader test
// does.
const char* const Hull = "o a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\nf 1 3 4\n";

TEST(TerrainAssetShapes, ScaledCopiesOfHullsAndCompounds) {
    TempFolder folder;
    std::string error;
    btCollisionShape* hull = loadCollisionShape(folder.write("a.obj", Hull), error);
    ASSERT_NE(hull, nullptr);
    btCollisionShape* copy = copyScaledCollisionShape(hull, 2.0f);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->getShapeType(), UNIFORM_SCALING_SHAPE_PROXYTYPE);
    EXPECT_EQ(static_cast<btUniformScalingShape*>(copy)->getUniformScalingFactor(), 2.0f);
    // A btUniformScalingShape only points at its child shape and does not copy it, so the scaled
    // copies are deleted before the shapes they were made from, which go at the end of the test.
    deleteScaledCollisionShape(copy);

    // The child hulls can stay empty because the checks read only shape types and child
    // transforms, never geometry.
    auto* compound = new btCompoundShape(true, 0);
    btTransform offset = btTransform::getIdentity();
    offset.setOrigin(btVector3(1, 2, 3));
    compound->addChildShape(btTransform::getIdentity(), new btConvexHullShape());
    compound->addChildShape(offset, new btConvexHullShape());
    btCollisionShape* scaled = copyScaledCollisionShape(compound, 3.0f);
    ASSERT_NE(scaled, nullptr);
    ASSERT_TRUE(scaled->isCompound());
    auto* scaledCompound = static_cast<btCompoundShape*>(scaled);
    ASSERT_EQ(scaledCompound->getNumChildShapes(), 2);
    // The child's offset is scaled along with its shape: (1, 2, 3) times 3 is (3, 6, 9). With
    // unscaled offsets the parts of a larger copy would sit too close together.
    EXPECT_EQ(scaledCompound->getChildTransform(1).getOrigin(), btVector3(3, 6, 9));
    EXPECT_EQ(scaledCompound->getChildShape(1)->getShapeType(), UNIFORM_SCALING_SHAPE_PROXYTYPE);
    deleteScaledCollisionShape(scaled);

    // A box is neither a hull nor a compound, so no copy is made and null comes back. Callers have
    // to expect that, and there is nothing to delete here.
    btBoxShape box(btVector3(1, 1, 1));
    EXPECT_EQ(copyScaledCollisionShape(&box, 2.0f), nullptr);
    deleteCollisionShape(compound);
    deleteCollisionShape(hull);
}

TEST(TerrainAssetPhysicsReader, NamesShapesMaterialsAndPlainFileNamesOnly) {
    TempFolder folder;
    folder.write("Collision/rock.obj", Hull);
    // The second object's face uses vertices 5 to 7, after the four of the first. Two objects in
    // one file are what make this shape a compound in the check further down.
    folder.write("Collision/ruin.obj", std::string(Hull) + "o b\nv 5 0 0\nv 6 0 0\nv 5 1 0\nf 5 6 7\n");
    // This file really exists one level above the collision folder, so the missing shape of
    // "wandering" comes from the path in its name and not from a missing file.
    folder.write("outside.obj", Hull);
    // "templated" has no def of its own: the template's col value "shape" is a variable name,
    // which the asset's vars replace with rock.obj.
    const auto database = folder.write("assetlist.json", R"({
        "templateList": [{"name": "t", "def": {"col": "shape"}}],
        "assetList": [
            {"name": "rock", "def": {"col": "rock.obj"}, "physics": {"material": "Stone", "mass": 3}},
            {"name": "ruin", "def": {"col": "ruin.obj"}},
            {"name": "bare", "def": {}, "physics": {"material": "Wood"}},
            {"name": "wandering", "def": {"col": "../outside.obj"}},
            {"name": "templated", "template": "t", "vars": {"shape": "rock.obj"}}]})");
    Terrain3AssetPhysicsManager manager;
    ASSERT_TRUE(manager.load(database, folder.path / "Collision"));
    // The mass tells three cases apart: the given value (3 for the rock), 1 when the entry has no
    // physics block at all, and 0 when there is a physics block without a mass, as for "bare".
    struct Expect {
        const char* name;
        bool shape;
        const char* material;
        float mass;
    };
    for (const Expect& e : {Expect{"rock", true, "Stone", 3.0f}, Expect{"ruin", true, "", 1.0f},
                            Expect{"bare", false, "Wood", 0.0f}, Expect{"wandering", false, "", 1.0f},
                            Expect{"templated", true, "", 1.0f}}) {
        const auto* asset = manager.find(e.name);
        ASSERT_NE(asset, nullptr) << e.name;
        EXPECT_EQ(asset->shape != nullptr, e.shape) << e.name;
        EXPECT_EQ(asset->material, e.material) << e.name;
        EXPECT_EQ(asset->mass, e.mass) << e.name;
    }
    EXPECT_TRUE(manager.find("ruin")->shape->isCompound());
    // An unknown asset name gives an empty material instead of an error.
    EXPECT_EQ(manager.getMaterial("nothing"), "");
    EXPECT_FALSE(manager.load(folder.path / "missing.json", folder.path));
}

// Asset bodies enter the physics world with the ground and leave it with the physics terrain:
// none stays behind pointing at a freed shape or descriptor.
TEST(TerrainAssetBodies, LeaveThePhysicsWorldWithThePhysicsTerrain) {
    TempFolder folder;
    folder.write("rock.obj", Hull);
    auto manager = std::make_shared<Terrain3AssetPhysicsManager>();
    ASSERT_TRUE(manager->load(folder.write("assetlist.json", R"({"assetList": [
        {"name": "rock", "def": {"col": "rock.obj"}, "physics": {"material": "Stone", "mass": 3}},
        {"name": "ghost", "def": {}}]})"),
                              folder.path));
    // Places the same three assets in every cell of column -1, whatever the row or the third
    // argument. Only "rock" can become a body: "ghost" has no collision file and "unknown" is not
    // in the database. Both lists are members because getAssets returns a reference, which must
    // stay valid after the call.
    struct Rocks : FlatTerrainGenerator {
        const std::vector<TerrainAssetInstance>& getAssets(int cellX, int, int) override {
            return cellX == -1 ? rocks : none;
        }
        std::vector<TerrainAssetInstance> rocks{
            {"rock", Ogre::Vector3(1, 2, 0), Ogre::Quaternion::IDENTITY, 2.0f, {}},
            {"ghost", Ogre::Vector3(3, 3, 0), Ogre::Quaternion::IDENTITY, 1.0f, {}},
            {"unknown", Ogre::Vector3(4, 4, 0), Ogre::Quaternion::IDENTITY, 1.0f, {}}};
        std::vector<TerrainAssetInstance> none;
    };
    auto physics = makeAligned<Physics>();
    physics->initWithWorkers(1);
    {
        // The inner block ends the terrain's life while the physics world still exists, so the
        // counts after it show what the terrain's destruction removed.
        SimplePhysicsTerrain terrain(128);
        terrain.init();
        terrain.getAssets()->init(manager);
        terrain.setGenerator(std::make_shared<Rocks>());
        terrain.build();
        // 16 ground blocks; one rock per cell row of cell x -1 (cells y -1 and 0).
        EXPECT_EQ(physics->getDynamicsWorld()->getNumCollisionObjects(), 16 + 2);
        ASSERT_EQ(terrain.getAssets()->getBodies().size(), 2u);
        const auto& entry = terrain.getAssets()->getBodies().begin()->second;
        // Mass grows linearly with the instance's scale: 3 from the database times 2 gives 6.
        EXPECT_EQ(entry.info->mass, 6.0f);
        EXPECT_EQ(entry.info->physicsMaterial, "Stone");
        // The shape holds a plain pointer to the descriptor that the entry owns, so the shape must
        // not be used once the entry is gone.
        EXPECT_EQ(entry.shape->getUserPointer(), entry.info.get());
        EXPECT_EQ(entry.shape->getUserIndex2(), TerrainAssetCollisionInfo::ShapeTag);
        // The first entry has to be the rock of cell (-1, -1): its corner (-64, -64) plus the
        // local position (1, 2) gives (-63, -62). The other rock, in cell (-1, 0), would stand at
        // y = 2.
        EXPECT_EQ(entry.body->getWorldTransform().getOrigin(), btVector3(-63, -62, 0));
    }
    // The ground blocks count here too, so zero means that all 18 objects have left.
    EXPECT_EQ(physics->getDynamicsWorld()->getNumCollisionObjects(), 0);
    EXPECT_TRUE(physics->getStaticObjects().empty());
    physics->shutdown();
}

} // namespace
