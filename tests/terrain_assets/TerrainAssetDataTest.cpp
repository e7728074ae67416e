// The generated asset and clutter data as the build wrote it into the run tree, read by the
// real asset database on an engine root without a render system.
#include "BrasswickPaths.h"
#include "TerrainAssets.h"
#include "TerrainTiles.h"
#include "plugin/PluginTestScene.h"
#include "support/FileText.h"
#include "terrain/assets/Terrain3AssetManager.h"
#include "terrain/physics/Terrain3AssetPhysicsManager.h"

#include <OgreLogManager.h>
#include <OgreMaterialManager.h>
#include <OgreResourceGroupManager.h>
#include <OgreTechnique.h>
#include <btBulletCollisionCommon.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

const std::filesystem::path dataFolder = std::filesystem::path(BRASSWICK_RUN_DIR) / "Data";
const std::filesystem::path terrainFolder = dataFolder / "Terrain";

Json::Value readJson(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream stream(text.str());
    EXPECT_TRUE(Json::parseFromStream(builder, stream, &root, &errors)) << path << ": " << errors;
    return root;
}

class TerrainAssetDataTest : public PluginTestScene, public Ogre::LogListener {
protected:
    void SetUp() override {
        PluginTestScene::SetUp();
        auto& groups = Ogre::ResourceGroupManager::getSingleton();
        if (!groups.resourceGroupExists("Terrain")) {
            groups.createResourceGroup("Terrain");
        }
        for (const char* folder : {"Assets", "Clutter"}) {
            groups.addResourceLocation((terrainFolder / folder).string(), "FileSystem", "Terrain");
        }
        // The materials' scripts need a render system; the names they define are checked as text.
        for (const std::string& name : definedMaterials()) {
            if (!Ogre::MaterialManager::getSingleton().resourceExists(name, "Terrain")) {
                Ogre::MaterialManager::getSingleton()
                    .create(name, "Terrain")
                    ->createTechnique()
                    ->createPass();
            }
        }
        Ogre::LogManager::getSingleton().getDefaultLog()->addListener(this);
    }
    void TearDown() override {
        Ogre::LogManager::getSingleton().getDefaultLog()->removeListener(this);
        for (const char* folder : {"Assets", "Clutter"}) {
            Ogre::ResourceGroupManager::getSingleton().removeResourceLocation(
                (terrainFolder / folder).string(), "Terrain");
        }
        PluginTestScene::TearDown();
    }
    void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel, bool, const Ogre::String&,
                       bool&) override {
        log += message + "\n";
    }

    // "material <name>" lines of the terrain's material scripts.
    static std::set<std::string> definedMaterials() {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(terrainFolder / "Materials")) {
            if (entry.path().extension() != ".material") {
                continue;
            }
            std::istringstream lines(fileText(entry.path()));
            std::string line;
            while (std::getline(lines, line)) {
                if (line.rfind("material ", 0) == 0) {
                    names.insert(line.substr(9));
                }
            }
        }
        return names;
    }

    std::string log;
};

// Every asset type loads with its meshes, images and collision: no complaint in the log, each
// level of detail has geometry, and the types cover what the tiles place and what the trees'
// ambience listens for.
TEST_F(TerrainAssetDataTest, TheGeneratedDatabaseLoadsEveryAsset) {
    Terrain3AssetManager manager;
    manager.setup(scene.sceneManager);
    ASSERT_TRUE(
        manager.loadDatabase(terrainFolder / "Database" / "assetlist.json", terrainFolder / "Collision"));
    for (const char* complaint : {"Exception", "Error loading", "WARNING", "Failed", "Could not", "Cannot"}) {
        EXPECT_EQ(log.find(complaint), std::string::npos) << log;
    }
    const auto& types = manager.getAssetTypes();
    EXPECT_EQ(types.size(), TerrainAssets::assetNames().size());
    for (const std::string& name : TerrainAssets::assetNames()) {
        SCOPED_TRACE(name);
        const auto found = types.find(name);
        ASSERT_NE(found, types.end());
        const TerrainAssetType& type = found->second;
        ASSERT_GE(type.lods.size(), 2u);
        EXPECT_LE(type.lods.size(), 3u);
        EXPECT_EQ(type.lods.front().lowest, 0);
        EXPECT_EQ(type.lods.back().highest, 7);
        for (const TerrainAssetLod& lod : type.lods) {
            ASSERT_FALSE(lod.subMeshes.empty());
            for (const TerrainAssetSubMesh& subMesh : lod.subMeshes) {
                EXPECT_TRUE(subMesh.material) << subMesh.key.meshName;
                const auto geometry = manager.getGeometryCache().find(subMesh.key);
                ASSERT_NE(geometry, manager.getGeometryCache().end());
                EXPECT_GT(geometry->second.vertexCount, 0) << subMesh.key.meshName;
                EXPECT_GT(geometry->second.indexCount, 0) << subMesh.key.meshName;
            }
        }
    }
    for (const std::string& name : TerrainTiles::assetNames()) {
        EXPECT_TRUE(types.count(name)) << name;
    }
    const Json::Value audio = readJson(dataFolder / "Audio" / "Database" / "audio_objects.json");
    int audioAssets = 0;
    for (const Json::Value& event : audio["asset events"]) {
        for (const Json::Value& entry : event["valid assets"]) {
            ++audioAssets;
            EXPECT_TRUE(types.count(entry["asset"].asString())) << entry["asset"].asString();
        }
    }
    EXPECT_EQ(audioAssets, 5);

    // One asset has a normal map, one takes its colour from the instance, one from its mesh.
    const auto flagsOf = [&](const std::string& name) {
        return types.at(name).lods.front().subMeshes.front().key.flags;
    };
    EXPECT_EQ(flagsOf("rock_boulder") & 0x01u, 0x01u);
    EXPECT_GE(types.at("rock_boulder").lods.front().subMeshes.front().key.normalLayer, 0);
    EXPECT_EQ(flagsOf("bush") & 0x12u, 0x12u);
    EXPECT_EQ(flagsOf("cactus") & 0x12u, 0x02u);
    EXPECT_EQ(flagsOf("bush_dry") & 0x10u, 0x10u);
    manager.clear();
}

// The collision side: rocks, trees and the ruin have hulls (the ruin's file holds three
// objects: a compound of three) and the physics materials the collision sounds know.
TEST_F(TerrainAssetDataTest, CollisionHullsAndPhysicsMaterials) {
    Terrain3AssetPhysicsManager physics;
    ASSERT_TRUE(physics.load(terrainFolder / "Database" / "assetlist.json", terrainFolder / "Collision"));
    for (const char* name : {"rock_small", "rock_shore", "rock_boulder", "tree_pine", "tree_oak", "ruin"}) {
        SCOPED_TRACE(name);
        const auto* asset = physics.find(name);
        ASSERT_NE(asset, nullptr);
        ASSERT_NE(asset->shape, nullptr);
        EXPECT_FALSE(asset->material.empty());
    }
    EXPECT_EQ(physics.getMaterial("rock_boulder"), "Rock");
    EXPECT_EQ(physics.getMaterial("tree_birch"), "Wood");
    const btCollisionShape* ruin = physics.find("ruin")->shape;
    ASSERT_TRUE(ruin->isCompound());
    EXPECT_EQ(static_cast<const btCompoundShape*>(ruin)->getNumChildShapes(), 3);
    EXPECT_EQ(physics.find("bush")->shape, nullptr);
}

// clutter.json names meshes and images that exist, one entry per number the tiles' clutter
// maps use, all drawn by a material the scripts define.
TEST_F(TerrainAssetDataTest, TheClutterDatabaseNamesWhatExists) {
    const Json::Value clutter = readJson(terrainFolder / "Database" / "clutter.json");
    const Json::Value& list = clutter["clutterList"];
    ASSERT_EQ(list.size(), TerrainAssets::clutterNames().size());
    const std::set<std::string> materials = definedMaterials();
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list[i]["name"].asString(), TerrainAssets::clutterNames()[i]);
        EXPECT_TRUE(std::filesystem::is_regular_file(terrainFolder / "Clutter" / list[i]["mesh"].asString()));
        EXPECT_TRUE(
            std::filesystem::is_regular_file(terrainFolder / "Clutter" / list[i]["texture"].asString()));
        EXPECT_TRUE(materials.count(list[i]["material"].asString())) << list[i]["material"].asString();
    }
    for (const std::string& file : TerrainAssets::outputFiles()) {
        EXPECT_TRUE(std::filesystem::is_regular_file(dataFolder / file)) << file;
    }
}

} // namespace
