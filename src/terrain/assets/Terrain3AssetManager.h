#pragma once

#include "render/textures/TextureArrayManager.h"
#include "terrain/assets/TerrainAssetTypes.h"

#include <OgreMatrix4.h>
#include <json/value.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Ogre {
class SceneManager;
class SceneNode;
} // namespace Ogre

class StaticMeshBatch;

// The terrain's asset types and their placed instances. The database (assetlist.json) says
// per type which engine meshes draw it at which terrain levels of detail, with which material,
// textures and vertex colours, and which collision hull and physics material it has. Every
// used sub-mesh's geometry is read once into a cache; placed instances are baked in world space
// into static mesh batches, one per 64 x 64 cell of the ground plane and per material and flag
// word. Main thread only.
//
// Use: setup, loadDatabase; then addAsset, removeAsset, setAssetLod (with deferBatchBuild and
// buildDirtyBatches around a run of changes); clear after every instance is gone.
class Terrain3AssetManager {
public:
    static constexpr float CellSize = 64.0f;

    Terrain3AssetManager();
    ~Terrain3AssetManager();
    Terrain3AssetManager(const Terrain3AssetManager&) = delete;
    Terrain3AssetManager& operator=(const Terrain3AssetManager&) = delete;

    void setup(Ogre::SceneManager* sceneManager);
    // The game's database file.
    bool loadDatabase();
    // A database file and the folder its collision files lie in.
    bool loadDatabase(const std::filesystem::path& file, const std::filesystem::path& collisionFolder);
    // Reloads the texture arrays at the "TextureQuality" setting.
    void buildTextureArrays(bool force);
    // Takes the types, the texture arrays' materials and every cell still placed (its batches
    // and node) out of the scene, which outlives the terrain.
    void clear();

    // False (with a warning) for an unknown type; nothing is stored then.
    bool addAsset(int32_t id, const std::string& typeName, const Ogre::Vector3& position,
                  const Ogre::Quaternion& orientation, float scale, int32_t lod,
                  const std::map<std::string, uint32_t>& variables);
    void removeAsset(int32_t id);
    void setAssetLod(int32_t id, int32_t lod);
    void buildDirtyBatches();

    // While set, changes only collect the batches to rebuild (see buildDirtyBatches).
    bool deferBatchBuild = false;

    struct BatchKey {
        const Ogre::Material* material = nullptr;
        uint32_t flags = 0;
        bool operator<(const BatchKey& other) const {
            return material != other.material ? std::less<>()(material, other.material) : flags < other.flags;
        }
    };
    struct AssetCell {
        std::map<BatchKey, StaticMeshBatch*> batches;
        std::vector<int32_t> instanceIds;
        Ogre::SceneNode* node = nullptr;
    };

    const std::map<std::string, TerrainAssetType>& getAssetTypes() const { return assetTypes; }
    const std::map<SubMeshKey, SubMeshGeometry>& getGeometryCache() const { return geometryCache; }
    const std::map<std::pair<int32_t, int32_t>, AssetCell>& getCells() const { return cells; }
    const std::unordered_map<int32_t, PlacedAsset>& getInstances() const { return instances; }
    const std::set<StaticMeshBatch*>& getDirtyBatches() const { return dirtyBatches; }
    const TextureArrayManager& getTextureArrays() const { return textureArrays; }
    Ogre::SceneNode* getRootNode() const { return rootNode; }
    // Layout key (flags AND 0xF) to elements and vertex size.
    const std::vector<Ogre::VertexElement>& getSourceLayout(uint32_t key) const {
        return sourceLayouts.at(key);
    }
    const std::vector<Ogre::VertexElement>& getBatchLayout(uint32_t key) const {
        return batchLayouts.at(key);
    }
    size_t getBatchVertexSize(uint32_t key) const { return batchVertexSizes.at(key); }

    // Writes one instance's sub-mesh into the batch in its batch layout.
    void writeInstanceMesh(StaticMeshBatch* batch, int32_t id, const SubMeshGeometry& geometry,
                           const SubMeshKey& key, uint32_t colour, const Ogre::Matrix4& transform,
                           const Ogre::Quaternion& orientation);

private:
    void addInstanceMeshes(AssetCell& cell, int32_t id, const PlacedAsset& instance);
    StaticMeshBatch* getOrCreateBatch(AssetCell& cell, const BatchKey& key);
    // Reads one sub-mesh entry of an LOD; false when it is skipped.
    void loadSubMesh(const std::string& assetName, TerrainAssetType& type, TerrainAssetLod& lod,
                     const Json::Value& vars, const Json::Value& entry, int32_t position,
                     const std::string& meshName, const Json::Value& lodEntry,
                     std::map<std::string, int32_t>& widths, bool& meshLoaded);

    Ogre::SceneManager* sceneManager = nullptr;
    Ogre::SceneNode* rootNode = nullptr;
    std::map<std::string, TerrainAssetType> assetTypes;
    std::map<SubMeshKey, SubMeshGeometry> geometryCache;
    TextureArrayManager textureArrays;
    std::map<uint32_t, std::vector<Ogre::VertexElement>> sourceLayouts;
    std::map<uint32_t, size_t> sourceVertexSizes;
    std::map<uint32_t, std::vector<Ogre::VertexElement>> batchLayouts;
    std::map<uint32_t, size_t> batchVertexSizes;

    std::unordered_map<int32_t, PlacedAsset> instances;
    std::map<std::pair<int32_t, int32_t>, AssetCell> cells;
    std::set<StaticMeshBatch*> dirtyBatches;
};

// The 64-unit cell of a position on the ground plane (x-y), rounded down.
std::pair<int32_t, int32_t> assetCellOf(const Ogre::Vector3& position);
