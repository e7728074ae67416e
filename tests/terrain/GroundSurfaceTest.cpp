// What a character's feet sound like, found the way the program finds it: a character of the
// registry falls through the physics world onto the ground, a rock of the physics terrain or a
// block of a creation, and its visual asks the controller what it stands on.
#include "BrasswickPaths.h"
#include "app/Aligned16Base.h"
#include "character/Character.h"
#include "character/CharacterGraphics.h"
#include "objects/database/PhysicsMaterialManager.h"
#include "objects/database/ShapeManager.h"
#include "objects/model/ChildShape.h"
#include "objects/model/GOMBase.h"
#include "objects/model/NetObjManagerBase.h"
#include "objects/model/RigidBody.h"
#include "objects/physics/CharacterController.h"
#include "objects/physics/PhysicsBase.h"
#include "support/TempFolder.h"
#include "terrain/generation/FlatTerrainGenerator.h"
#include "terrain/physics/SimplePhysicsTerrain.h"
#include "terrain/physics/SimplePhysicsTerrainAssets.h"
#include "terrain/physics/Terrain3AssetPhysicsManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The test first asserts that this block's physics material is "Wood", since the expected sound of
// the creation case rests on it.
constexpr ItemUuid WoodBlock = makeItemUuid("a6c6ce30-dd47-4587-b475-085d55c6a3b4");

// A 4 x 4 x 1 box as a collision hull.
const char* const FlatRock = "o rock\n"
                             "v -2 -2 0\nv 2 -2 0\nv 2 2 0\nv -2 2 0\n"
                             "v -2 -2 1\nv 2 -2 1\nv 2 2 1\nv -2 2 1\n"
                             "f 1 2 3\nf 5 6 7\n";

// Makes this process the host, where bodies are made.
class LocalHost : public NetObjManagerBase {
public:
    void addNetObj(const std::shared_ptr<NetObj>&) override {}
    void updateNetObj(const std::shared_ptr<NetObj>&, float) override {}
};

// initialize() runs in this constructor's body and not in the base's, so by then the getOwnId()
// override is in force and ownId already holds 7.
class Registry : public GOMBase {
public:
    explicit Registry(std::shared_ptr<PhysicsBase> physics) : GOMBase(std::move(physics)) { initialize(); }
    // Handed out by reference, so the id has to be a member that lives as long as the registry.
    const uint64_t& getOwnId() const override { return ownId; }
    uint64_t ownId = 7;
};

// Flat ground with one rock (and one asset of no material) in the cell at the origin.
struct Rocks : FlatTerrainGenerator {
    // The result is a reference the caller may read after the call, so the empty list for the
    // other cells is a member too, not a temporary.
    const std::vector<TerrainAssetInstance>& getAssets(int cellX, int cellY, int) override {
        return cellX == 0 && cellY == 0 ? rocks : none;
    }
    // The hull reaches 2 units to each side, so the rock at x = 10 covers x from 8 to 12 and the
    // plain one at x = 30 covers 28 to 32: they never touch, and a character dropped at either
    // centre lands on that one alone.
    std::vector<TerrainAssetInstance> rocks{
        {"rock", Ogre::Vector3(10, 10, 0), Ogre::Quaternion::IDENTITY, 1.0f, {}},
        {"plain", Ogre::Vector3(30, 10, 0), Ogre::Quaternion::IDENTITY, 1.0f, {}}};
    std::vector<TerrainAssetInstance> none;
};

} // namespace

TEST(GroundSurface, RocksSoundAsTheirMaterialPartsAsTheirsAndTheGroundAsGrass) {
    const fs::path database = fs::path(BRASSWICK_RUN_DIR) / "Data" / "Objects" / "Database";
    ShapeManager shapes(ShapeManager::Paths::inFolder(database));
    shapes.loadShapeSets();
    PhysicsMaterialManager materials(database / "physicsmaterials.json");
    materials.load();
    ASSERT_EQ(shapes.getPhysicsMaterialName(WoodBlock), "Wood");
    const auto audioOf = [&](const char* name) { return int32_t(materials.getMaterial(name).audioId); };
    // If these ids were equal, a surface lookup that always fell back to grass would pass the rock
    // and wood cases as well.
    ASSERT_NE(audioOf("Rock"), audioOf("Grass"));
    ASSERT_NE(audioOf("Wood"), audioOf("Grass"));

    TempFolder folder;
    folder.write("rock.obj", FlatRock);
    auto assets = std::make_shared<Terrain3AssetPhysicsManager>();
    // Both assets share one hull and differ only in the "physics" entry, so a difference in sound
    // can come only from the material. The folder is passed along because "rock.obj" is a relative
    // name.
    ASSERT_TRUE(assets->load(folder.write("assetlist.json", R"({"assetList": [
        {"name": "rock", "def": {"col": "rock.obj"}, "physics": {"material": "Rock", "mass": 3}},
        {"name": "plain", "def": {"col": "rock.obj"}}]})"),
                             folder.path));

    // Declared ahead of the registry, so it is still there while the registry makes bodies and
    // while it is destroyed.
    LocalHost host;
    auto physics = makeAligned<PhysicsBase>();
    physics->initWithWorkers(1);
    {
        Registry registry(physics);
        // Held in an optional so that the terrain can be ended by hand after the registry's
        // shutdown but before the registry itself is destroyed.
        std::optional<SimplePhysicsTerrain> ground;
        ground.emplace(128);
        ground->init();
        ground->getAssets()->init(assets);
        ground->setGenerator(std::make_shared<Rocks>());
        ground->build();
        // A wooden floor of a creation, 2 x 2 units, standing in the air.
        const auto body =
            registry.createStaticBody(btTransform(btQuaternion::getIdentity(), btVector3(-20, 10, 3)));
        // Eight blocks make 2 units, so the floor covers x from -20 to -18 and y from 10 to 12;
        // the drop at (-19, 11) hits its middle.
        registry.attachChildShape(
            body, registry.createChildShape({0, 0, 0}, {1, 0, 0}, {0, 0, 1},
                                            shapes.createBoxShape(WoodBlock, 0, Vec3i(8, 8, 1))));
        ASSERT_TRUE(body);

        struct Case {
            const char* what;
            Vec3f drop;
            const char* material;
        };
        // Each drop starts above its target and clear of the others; the asset without a material
        // is expected to sound like the bare ground.
        const Case cases[] = {{"rock", Vec3f(10, 10, 3), "Rock"},
                              {"asset without a material", Vec3f(30, 10, 3), "Grass"},
                              {"creation's block", Vec3f(-19, 11, 6), "Wood"},
                              {"ground", Vec3f(-40, -40, 2), "Grass"}};
        int32_t id = 1;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            auto character = makeAligned<Character>(id++, registry.ownId);
            character->setPosition(c.drop);
            character->init(character);
            registry.addCharacter(character);
            auto graphics = std::make_shared<CharacterGraphics>();
            graphics->init(graphics);
            graphics->setCharacter(character);
            const float dt = PhysicsBase::FixedStep;
            // The visual handles its events last, after the physics step and finishUpdate, so it
            // asks about contacts of the step just made. Ninety steps leave time to fall and come
            // to rest.
            for (int step = 0; step < 90; ++step) {
                registry.synchronizedUpdate(dt);
                registry.prePhysics(dt);
                physics->step(dt);
                registry.finishUpdate(dt);
                graphics->processEvents(dt);
            }
            // The surface means something only for a character that has landed, so a fall that has
            // not ended stops the test here instead of showing up as a wrong sound.
            ASSERT_TRUE(character->getController()->onGround());
            EXPECT_EQ(graphics->getSurface(), audioOf(c.material));
            registry.removeCharacter(character);
            graphics->release();
        }
        // Teardown goes from the users to the used: the registry lets go first, then the terrain,
        // and the physics world is shut down only after the scope has destroyed both.
        registry.shutdown();
        ground.reset();
    }
    physics->shutdown();
}
