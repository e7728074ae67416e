#pragma once

#include "terrain/generation/ITerrainGenerator.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace Ogre {
class SceneManager;
}

class Terrain3AssetManager;

// Streams the terrain's placed assets around the player: the 15 x 15 cells of 64 units centred
// on the player's cell, each at an asset level (0 to 3) by the distance of its centre. update,
// the build half (background), asks the generator for the assets of new cells, numbers them and
// re-grades the near ones; synchronize (main thread) hands the changes to the asset manager's
// batches and announces new instances to the audio manager. The terrain keeps the two apart.
//
// The terrain's blueprint placements become creations only through spawnBlueprints, which the
// terrain calls once at the first build and only when a spawner is set: the owner sets one on
// the machine that hosts a world it has just created, never on a client or for a loaded save
// (their creations come from the host or the save).
class Terrain3Assets {
public:
    static constexpr int32_t CellSize = 64;
    static constexpr int32_t WindowCells = 15;
    static constexpr uint8_t FixedCode = 0x80;

    // A blueprint's text placed at a position with a turn.
    using BlueprintSpawner = std::function<void(const std::string& text, const Ogre::Vector3& position,
                                                const Ogre::Quaternion& rotation)>;

    // (cell LOD, cell y, cell x): ordered by level, then y, then x.
    using CellKey = std::tuple<int32_t, int32_t, int32_t>;

    explicit Terrain3Assets(Ogre::SceneManager* sceneManager);
    ~Terrain3Assets();
    Terrain3Assets(const Terrain3Assets&) = delete;
    Terrain3Assets& operator=(const Terrain3Assets&) = delete;

    // Makes the asset manager on the scene and loads the game's database.
    void init();
    // The same with a manager set up and loaded by the caller.
    void init(std::shared_ptr<Terrain3AssetManager> manager);

    void update(float x, float y, const std::shared_ptr<ITerrainGenerator>& generator);
    void synchronize();
    // The pending placements as creations, through the spawner; nothing without one.
    void spawnBlueprints();
    void clearPending();
    void shutdown();

    void setBlueprintSpawner(BlueprintSpawner spawner) { blueprintSpawner = std::move(spawner); }
    // Where placement files are read from (the user's blueprint folder unless set).
    void setBlueprintFolder(std::filesystem::path folder) { blueprintFolder = std::move(folder); }

    // The asset level of a cell whose centre lies d2 (squared units) from the player.
    static int32_t cellLod(float d2);
    // The fine grade 0..7 of an instance e2 (squared units) from the player.
    static uint8_t fineGrade(float e2);

    const std::shared_ptr<Terrain3AssetManager>& getManager() const { return manager; }
    const std::unordered_map<int32_t, uint8_t>& getCodes() const { return codes; }
    const std::map<CellKey, std::vector<int32_t>>& getCells() const { return cells; }
    const std::unordered_map<int32_t, TerrainAssetInstance>& getPendingInstances() const {
        return pendingInstances;
    }
    const std::vector<TerrainBlueprintPlacement>& getPendingPlacements() const { return pendingPlacements; }
    const std::vector<int32_t>& getRegradedIds() const { return regradedIds; }
    const std::vector<int32_t>& getRemovedIds() const { return removedIds; }

private:
    Ogre::SceneManager* sceneManager;
    int32_t nextId = 1;
    std::shared_ptr<Terrain3AssetManager> manager;
    std::unordered_map<int32_t, uint8_t> codes;
    std::map<CellKey, std::vector<int32_t>> cells;
    std::unordered_map<int32_t, TerrainAssetInstance> pendingInstances;
    std::vector<TerrainBlueprintPlacement> pendingPlacements;
    std::vector<int32_t> regradedIds;
    std::vector<int32_t> removedIds;
    BlueprintSpawner blueprintSpawner;
    std::filesystem::path blueprintFolder;
};
