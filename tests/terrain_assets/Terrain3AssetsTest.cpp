// The streaming of placed assets: cell levels and fine grades, the build and apply halves on a
// real asset manager, and the blueprint placements of a first build.
#include "TerrainAssetScene.h"

#include "terrain/assets/Terrain3Assets.h"
#include "terrain/generation/ITerrainGenerator.h"
#include "terrain/surface/Terrain3TreeGrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// One asset "a" in every cell at (10, 20) of the cell, at every level; blueprint placements in
// cell (0, 0) only.
class AssetGenerator : public ITerrainGenerator {
public:
    float getHeight(float, float, int) override { return 0.0f; }
    float getGridHeight(int, int, int) override { return 0.0f; }
    Ogre::Vector3 getNormal(float, float, int) override { return Ogre::Vector3::UNIT_Z; }
    Ogre::Vector3 getGridNormal(int, int, int) override { return Ogre::Vector3::UNIT_Z; }
    uint32_t getColor(float, float, int) override { return 0; }
    uint32_t getGridColor(int, int, int) override { return 0; }
    void getGridMaterial(int, int, int, uint32_t& word0, uint32_t& word1) override { word0 = word1 = 0; }
    uint8_t getClutterType(int, int) override { return 255; }
    float getSeamHeight(int, int, int) override { return 0.0f; }
    Ogre::Vector3 getSeamNormal(int, int, int) override { return Ogre::Vector3::UNIT_Z; }
    const std::vector<TerrainAssetInstance>& getAssets(int, int, int) override {
        assets.assign(1,
                      TerrainAssetInstance{"a", {10.0f, 20.0f, 1.0f}, Ogre::Quaternion::IDENTITY, 1.0f, {}});
        return assets;
    }
    const std::vector<TerrainBlueprintPlacement>& getBlueprintPlacements(int cellX, int cellY) override {
        placements.clear();
        if (cellX == 0 && cellY == 0) {
            for (const std::string& name : placementNames) {
                placements.push_back({name, {1.0f, 2.0f, 3.0f}, Ogre::Quaternion::IDENTITY});
            }
        }
        return placements;
    }

    std::vector<std::string> placementNames;

private:
    std::vector<TerrainAssetInstance> assets;
    std::vector<TerrainBlueprintPlacement> placements;
};

struct LevelCase {
    float d2;
    int32_t level;
};

TEST(Terrain3AssetsLevels, CellLevelsAndFineGradesAtTheirBounds) {
    const LevelCase levels[] = {{0.0f, 0},      {4096.0f, 0},  {10000.0f, 0}, {100.01f * 100.01f, 1},
                                {16384.0f, 1},  {40000.0f, 1}, {40000.5f, 2}, {160000.0f, 2},
                                {160001.0f, 3}, {1e12f, 3}};
    for (const LevelCase& c : levels) {
        EXPECT_EQ(Terrain3Assets::cellLod(c.d2), c.level) << c.d2;
    }
    const LevelCase grades[] = {{0.0f, 0},      {625.0f, 0},   {30.0f * 30.0f, 1}, {2500.0f, 1},
                                {6400.0f, 2},   {10000.0f, 3}, {40000.0f, 4},      {160000.0f, 5},
                                {640000.0f, 6}, {640001.0f, 7}};
    for (const LevelCase& c : grades) {
        EXPECT_EQ(Terrain3Assets::fineGrade(c.d2), c.level) << c.d2;
    }
}

class Terrain3AssetsTest : public TerrainAssetScene {
protected:
    void SetUp() override {
        TerrainAssetScene::SetUp();
        makeMesh("tri.mesh", triangle(), {{0, 1, 2}}, fullElements());
        ASSERT_TRUE(loadJson(R"({"assetList": [{"name": "a", "def": {"lodList": [
            {"mesh": "tri.mesh", "maxLod": 7, "subMeshList": [{"mat": "mat", "dif": "d64.tga"}]}]}}]})"));
        assets.init(std::shared_ptr<Terrain3AssetManager>(&manager, [](Terrain3AssetManager*) {}));
    }
    void TearDown() override {
        assets.shutdown();
        TerrainAssetScene::TearDown();
    }

    int32_t idInCell(int32_t level, int32_t cellX, int32_t cellY) const {
        const auto found = assets.getCells().find({level, cellY, cellX});
        return found == assets.getCells().end() || found->second.empty() ? -1 : found->second.front();
    }

    std::shared_ptr<AssetGenerator> generator = std::make_shared<AssetGenerator>();
    Terrain3Assets assets{nullptr};
};

// Player at (32, 32): 225 cells, each with its instance. Near cells carry the fine grade of
// their instance, far ones their level + 3 with the high bit; the apply half hands every one
// to the manager at that level, and they are placed in world units.
TEST_F(Terrain3AssetsTest, AFirstBuildFillsTheWindowWithGradedInstances) {
    assets.update(32.0f, 32.0f, generator);
    ASSERT_EQ(assets.getCells().size(), 225u);
    ASSERT_EQ(assets.getPendingInstances().size(), 225u);
    // Cell (0, 0): the instance at (10, 20), 25.06 units away: grade 1.
    const int32_t near = idInCell(0, 0, 0);
    ASSERT_GE(near, 1);
    EXPECT_EQ(assets.getCodes().at(near), 1);
    EXPECT_EQ(assets.getPendingInstances().at(near).position, Ogre::Vector3(10.0f, 20.0f, 1.0f));
    // Cell (1, 0) is level 0 too, (2, 0) level 1, the corner level 3.
    EXPECT_GE(idInCell(0, 1, 0), 1);
    const int32_t second = idInCell(1, 2, 0);
    ASSERT_GE(second, 1);
    EXPECT_EQ(assets.getCodes().at(second), 4 | 0x80);
    const int32_t corner = idInCell(3, -7, -7);
    ASSERT_GE(corner, 1);
    EXPECT_EQ(assets.getCodes().at(corner), 6 | 0x80);
    EXPECT_EQ(assets.getPendingInstances().at(corner).position,
              Ogre::Vector3(-448.0f + 10.0f, -448.0f + 20.0f, 1.0f));

    assets.synchronize();
    EXPECT_EQ(manager.getInstances().size(), 225u);
    EXPECT_EQ(manager.getInstances().at(near).lod, 1);
    EXPECT_EQ(manager.getInstances().at(second).lod, 4);
    EXPECT_EQ(manager.getInstances().at(corner).lod, 6);
    EXPECT_TRUE(manager.getDirtyBatches().empty()) << "the batches are built at the end of the apply";
    assets.clearPending();
}

// Moving closer re-grades a near instance (kept, new level); moving so that a cell changes
// level removes its instance and adds a new one with a new id in the same apply.
TEST_F(Terrain3AssetsTest, MovingRegradesNearInstancesAndReplacesCellsThatChangeLevel) {
    assets.update(32.0f, 32.0f, generator);
    assets.synchronize();
    assets.clearPending();
    const int32_t near = idInCell(0, 0, 0);
    const int32_t changing = idInCell(1, 2, 0);

    // To (20, 30): the instance at (10, 20) is 14 units away, grade 0; it keeps its id. Every
    // re-graded id is a near one (no high bit) with its new grade.
    assets.update(20.0f, 30.0f, generator);
    EXPECT_EQ(assets.getPendingInstances().count(near), 0u);
    const auto& regraded = assets.getRegradedIds();
    EXPECT_NE(std::find(regraded.begin(), regraded.end(), near), regraded.end());
    for (const int32_t id : regraded) {
        EXPECT_EQ(assets.getCodes().at(id) & 0x80, 0) << id;
    }
    EXPECT_EQ(assets.getCodes().at(near), 0);
    assets.synchronize();
    EXPECT_EQ(manager.getInstances().at(near).lod, 0);
    assets.clearPending();

    // To (100, 32): cell (2, 0) is 60 units away, now level 0.
    assets.update(100.0f, 32.0f, generator);
    const auto& removed = assets.getRemovedIds();
    EXPECT_NE(std::find(removed.begin(), removed.end(), changing), removed.end());
    const int32_t replacement = idInCell(0, 2, 0);
    ASSERT_GT(replacement, changing);
    EXPECT_EQ(assets.getPendingInstances().count(replacement), 1u);
    assets.synchronize();
    EXPECT_EQ(manager.getInstances().count(changing), 0u);
    EXPECT_EQ(manager.getInstances().count(replacement), 1u);
    EXPECT_EQ(manager.getInstances().size(), 225u);
    assets.clearPending();
}

// A player past the terrain's reach (or at NaN, a body the physics lost) gets the window of the
// reach's edge (of the origin): 225 cells, every instance placed at a finite position in the
// cell it belongs to, no cell arithmetic past int.
TEST_F(Terrain3AssetsTest, PositionsPastTheReachOrNaNKeepTheWindowAtTheReachOrTheOrigin) {
    const float reach = Terrain3TreeGrid::Reach;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float x, y;
        int32_t cellX, cellY; // the cell at the window's centre
    };
    const Case cases[] = {
        {3e9f, -3e9f, int32_t(reach / 64.0f), -int32_t(reach / 64.0f)},
        {-inf, inf, -int32_t(reach / 64.0f), int32_t(reach / 64.0f)},
        {std::numeric_limits<float>::max(), 32.0f, int32_t(reach / 64.0f), 0},
        {nan, nan, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
        assets.update(c.x, c.y, generator);
        ASSERT_EQ(assets.getCells().size(), 225u);
        const int32_t centre = idInCell(0, c.cellX, c.cellY);
        ASSERT_GE(centre, 1);
        const auto pending = assets.getPendingInstances().find(centre);
        ASSERT_NE(pending, assets.getPendingInstances().end());
        EXPECT_EQ(pending->second.position,
                  Ogre::Vector3(float(c.cellX) * 64.0f + 10.0f, float(c.cellY) * 64.0f + 20.0f, 1.0f));
        for (const auto& [id, instance] : assets.getPendingInstances()) {
            ASSERT_TRUE(std::isfinite(instance.position.x) && std::isfinite(instance.position.y)) << id;
            ASSERT_LE(std::abs(instance.position.x), reach + 8.0f * 64.0f) << id;
        }
        assets.synchronize();
        assets.clearPending();
    }
}

// Placements become creations only through a spawner, only for plain file names in the
// blueprint folder whose file holds text, at the cell's position plus their own.
TEST_F(Terrain3AssetsTest, BlueprintPlacementsAreSpawnedOnlyWithASpawnerAndPlainNames) {
    folder.write("blueprints/house.blueprint", "{\"bodies\": []}");
    folder.write("blueprints/empty.blueprint", "");
    folder.write("outside.blueprint", "{\"outside\": true}");
    generator->placementNames = {"house.blueprint",
                                 "../outside.blueprint",
                                 "missing.blueprint",
                                 "empty.blueprint",
                                 "",
                                 (folder.path / "outside.blueprint").string()};
    assets.setBlueprintFolder(folder.path / "blueprints");

    std::vector<std::pair<std::string, Ogre::Vector3>> spawned;
    assets.update(32.0f, 32.0f, generator);
    ASSERT_EQ(assets.getPendingPlacements().size(), 6u);
    assets.spawnBlueprints();
    EXPECT_TRUE(spawned.empty()) << "no spawner: a client or a loaded save";

    assets.setBlueprintSpawner([&](const std::string& text, const Ogre::Vector3& position,
                                   const Ogre::Quaternion&) { spawned.emplace_back(text, position); });
    assets.spawnBlueprints();
    ASSERT_EQ(spawned.size(), 1u);
    EXPECT_EQ(spawned[0].first, "{\"bodies\": []}\n");
    EXPECT_EQ(spawned[0].second, Ogre::Vector3(1.0f, 2.0f, 3.0f));
    assets.clearPending();
    EXPECT_TRUE(assets.getPendingPlacements().empty());
}

} // namespace
