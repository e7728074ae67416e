// The ground clutter: the game's clutter database with its generated meshes, the 5 x 5 window of
// cells around the viewer, "Foliage" changes, and clutter numbers that name no kind.
#include "plugin/GrassPatchBatch.h"
#include "plugin/PluginTestScene.h"

#include "BrasswickPaths.h"
#include "app/settings/GameSettings.h"
#include "support/TempFolder.h"
#include "terrain/clutter/Terrain3Clutter.h"
#include "terrain/clutter/Terrain3ClutterManager.h"
#include "terrain/generation/ITerrainGenerator.h"
#include "terrain/surface/Terrain3TreeGrid.h"

#include <OgreMaterialManager.h>
#include <OgreResourceGroupManager.h>
#include <OgreTechnique.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>

namespace {

const std::filesystem::path terrainFolder = std::filesystem::path(BRASSWICK_RUN_DIR) / "Data" / "Terrain";

// Clutter number `type` everywhere x >= 0 (255, none, elsewhere); flat ground at height 2.
class ClutterGenerator : public ITerrainGenerator {
public:
    float getHeight(float, float, int) override { return 2.0f; }
    float getGridHeight(int, int, int) override { return 2.0f; }
    Ogre::Vector3 getNormal(float, float, int) override { return Ogre::Vector3::UNIT_Z; }
    Ogre::Vector3 getGridNormal(int, int, int) override { return Ogre::Vector3::UNIT_Z; }
    uint32_t getColor(float, float, int) override { return 0xFF336699u; }
    uint32_t getGridColor(int, int, int) override { return 0; }
    void getGridMaterial(int, int, int, uint32_t& word0, uint32_t& word1) override { word0 = word1 = 0; }
    uint8_t getClutterType(int x2, int) override { return x2 >= 0 ? type : 255; }
    float getSeamHeight(int, int, int) override { return 0.0f; }
    Ogre::Vector3 getSeamNormal(int, int, int) override { return Ogre::Vector3::UNIT_Z; }
    const std::vector<TerrainAssetInstance>& getAssets(int, int, int) override { return none; }
    const std::vector<TerrainBlueprintPlacement>& getBlueprintPlacements(int, int) override {
        return noPlacements;
    }

    uint8_t type = 0;

private:
    std::vector<TerrainAssetInstance> none;
    std::vector<TerrainBlueprintPlacement> noPlacements;
};

class Terrain3ClutterTest : public PluginTestScene {
protected:
    void SetUp() override {
        PluginTestScene::SetUp();
        auto& groups = Ogre::ResourceGroupManager::getSingleton();
        if (!groups.resourceGroupExists("Terrain")) {
            groups.createResourceGroup("Terrain");
        }
        groups.addResourceLocation((terrainFolder / "Clutter").string(), "FileSystem", "Terrain");
        if (!Ogre::MaterialManager::getSingleton().resourceExists("Terrain/Clutter", "Terrain")) {
            Ogre::MaterialManager::getSingleton()
                .create("Terrain/Clutter", "Terrain")
                ->createTechnique()
                ->createPass();
        }
        settings.intSetting("Foliage") = 1;
        clutter.setGenerator(generator);
        auto manager = std::make_shared<Terrain3ClutterManager>();
        manager->load(
            scene.sceneManager,
            [this](ClutterIntPos cell, ClutterFloatPos offset, float& height, uint32_t& colour,
                   Ogre::Vector3& normal) {
                return clutter.getClutter(cell, offset, height, colour, normal);
            },
            terrainFolder / "Database" / "clutter.json");
        clutter.init(manager);
    }
    void TearDown() override {
        clutter.shutdown();
        Ogre::ResourceGroupManager::getSingleton().removeResourceLocation(
            (terrainFolder / "Clutter").string(), "Terrain");
        PluginTestScene::TearDown();
    }

    Terrain3ClutterManager& manager() { return *clutter.getManager(); }
    void build(float x, float y) {
        clutter.clearLists();
        clutter.update(x, y);
        clutter.synchronize();
    }

    GameSettings settings;
    std::shared_ptr<ClutterGenerator> generator = std::make_shared<ClutterGenerator>();
    Terrain3Clutter clutter{scene.sceneManager};
};

// The game's three kinds share one material: one batch, source meshes 0, 1 and 2, and the
// texture list in kind order.
TEST_F(Terrain3ClutterTest, TheGamesKindsShareOneBatch) {
    const auto& types = manager().getTypes();
    ASSERT_EQ(types.size(), 3u);
    ASSERT_EQ(manager().getBatches().size(), 1u);
    for (size_t i = 0; i < types.size(); ++i) {
        EXPECT_EQ(types[i].batch, 0);
        EXPECT_EQ(types[i].sourceMesh, int(i));
    }
    EXPECT_EQ(types[0].name, "grass");
    EXPECT_EQ(manager().getTextureNames(),
              (std::vector<std::string>{"clutter_grass.png", "clutter_flowers.png", "clutter_drygrass.png"}));
    EXPECT_EQ(manager().getPattern().getPoints().size(), 490u);
}

// The window is the 5 x 5 cells around the viewer: from (31, 0) x runs -2..2, from (33, 0)
// -1..3; moving over the line removes one column and adds the next. Plants stand where the
// clutter map grows them, on the ground, in its colour.
TEST_F(Terrain3ClutterTest, TheWindowFollowsTheViewerAndPlantsStandOnTheGround) {
    build(31.0f, 0.0f);
    ASSERT_EQ(clutter.getActiveCells().size(), 25u);
    EXPECT_EQ(clutter.getActiveCells().begin()->x, -2);
    EXPECT_EQ(clutter.getActiveCells().rbegin()->x, 2);
    // Cells x >= 0 grow grass on every pattern point: 3 columns x 5 rows x 490.
    EXPECT_EQ(manager().getInstanceCount(), 15u * 490u);
    for (const auto& [cell, instances] : manager().getCells()) {
        for (const ClutterInstance& instance : instances) {
            EXPECT_EQ(instance.position.z, 2.0f);
            EXPECT_EQ(instance.colour, 0xFF336699u);
            EXPECT_GE(instance.position.x, 0.0f);
        }
    }
    build(33.0f, 0.0f);
    EXPECT_EQ(clutter.getRemovedCells().size(), 5u);
    EXPECT_EQ(clutter.getAddedCells().size(), 5u);
    EXPECT_EQ(clutter.getActiveCells().begin()->x, -1);
    EXPECT_EQ(clutter.getActiveCells().rbegin()->x, 3);
    EXPECT_EQ(manager().getCells().size(), 25u);
    EXPECT_EQ(manager().getInstanceCount(), 20u * 490u);
}

// A viewer past the terrain's reach (or at NaN, a body the physics lost) gets the 5 x 5 window
// at the reach's edge (at the origin), and every plant stands at a finite position.
TEST_F(Terrain3ClutterTest, ViewersPastTheReachOrAtNaNKeepTheWindowAtTheReachOrTheOrigin) {
    const int edge = int(Terrain3TreeGrid::Reach) / Terrain3ClutterManager::CellSize;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float x, y;
        int lowX, lowY;
    };
    const Case cases[] = {
        {3e9f, -std::numeric_limits<float>::infinity(), edge - 2, -edge - 2},
        {nan, nan, -2, -2},
        {std::numeric_limits<float>::max(), nan, edge - 2, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
        build(c.x, c.y);
        ASSERT_EQ(clutter.getActiveCells().size(), 25u);
        EXPECT_EQ(clutter.getActiveCells().begin()->x, c.lowX);
        EXPECT_EQ(clutter.getActiveCells().begin()->y, c.lowY);
        EXPECT_GT(manager().getInstanceCount(), 0u);
        for (const auto& [cell, instances] : manager().getCells()) {
            for (const ClutterInstance& instance : instances) {
                ASSERT_TRUE(std::isfinite(instance.position.x) && std::isfinite(instance.position.y));
            }
        }
    }
}

struct FoliageCase {
    int foliage;
    size_t points;
};

// A "Foliage" change takes every plant away in one apply and the next build brings the window
// back at the new density; values outside 0..4 are clamped.
TEST_F(Terrain3ClutterTest, AFoliageChangeRemovesEveryPlantAndTheNextBuildBringsThemBack) {
    build(31.0f, 0.0f);
    const FoliageCase cases[] = {{0, 0}, {4, 3056}, {2, 1099}, {-3, 0}, {9, 3056}};
    for (const FoliageCase& c : cases) {
        SCOPED_TRACE(c.foliage);
        settings.intSetting("Foliage") = c.foliage;
        clutter.clearLists();
        clutter.reset();
        clutter.synchronize();
        EXPECT_EQ(manager().getInstanceCount(), 0u);
        EXPECT_TRUE(manager().getCells().empty());
        EXPECT_EQ(manager().getPattern().getPoints().size(), c.points);
        build(31.0f, 0.0f);
        EXPECT_EQ(manager().getCells().size(), 25u);
        EXPECT_EQ(manager().getInstanceCount(), 15u * c.points);
    }
}

// A clutter number at or past the number of kinds names nothing: no instance, nothing handed
// to a batch (it would index past the kinds).
TEST_F(Terrain3ClutterTest, ANumberPastTheKindsGrowsNothing) {
    generator->type = 3;
    build(31.0f, 0.0f);
    EXPECT_EQ(manager().getInstanceCount(), 0u);
    for (const auto& [cell, instances] : manager().getCells()) {
        EXPECT_TRUE(instances.empty());
    }
    generator->type = 2;
    clutter.reset();
    clutter.synchronize();
    build(31.0f, 0.0f);
    EXPECT_EQ(manager().getInstanceCount(), 15u * 490u);
}

} // namespace

// A kind whose material or mesh the engine lacks is logged and grows nothing, while the kinds
// after it keep their numbers and grow.
TEST_F(Terrain3ClutterTest, AKindWithoutItsMaterialOrMeshGrowsNothingAndTheNextKindsStillGrow) {
    TempFolder folder;
    const std::filesystem::path file = folder.write("clutter.json", R"({"clutterList": [
        {"name": "nomaterial", "mesh": "clutter_grass.mesh", "material": "Terrain/Missing", "height": 1},
        {"name": "nomesh", "mesh": "missing.mesh", "material": "Terrain/Clutter", "height": 1},
        {"name": "grass", "mesh": "clutter_grass.mesh", "material": "Terrain/Clutter", "height": 1}]})");
    clutter.shutdown();
    auto loaded = std::make_shared<Terrain3ClutterManager>();
    ASSERT_NO_THROW(loaded->load(
        scene.sceneManager,
        [this](ClutterIntPos cell, ClutterFloatPos offset, float& height, uint32_t& colour,
               Ogre::Vector3& normal) { return clutter.getClutter(cell, offset, height, colour, normal); },
        file));
    clutter.init(loaded);
    const auto& types = manager().getTypes();
    ASSERT_EQ(types.size(), 3u);
    EXPECT_EQ(types[0].batch, -1);
    EXPECT_EQ(types[1].batch, -1);
    EXPECT_EQ(types[1].sourceMesh, -1);
    EXPECT_EQ(types[2].batch, 0);
    EXPECT_EQ(types[2].sourceMesh, 0);
    ASSERT_EQ(manager().getBatches().size(), 1u);

    for (uint8_t type : {0, 1}) {
        generator->type = type;
        clutter.reset();
        clutter.synchronize();
        build(31.0f, 0.0f);
        EXPECT_EQ(manager().getInstanceCount(), 0u) << int(type);
    }
    generator->type = 2;
    clutter.reset();
    clutter.synchronize();
    build(31.0f, 0.0f);
    EXPECT_EQ(manager().getInstanceCount(), 15u * 490u);
}
