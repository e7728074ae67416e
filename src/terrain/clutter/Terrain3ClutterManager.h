#pragma once

#include "terrain/generation/TerrainClutterPattern.h"

#include <OgreTexture.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace Ogre {
class SceneManager;
class SceneNode;
} // namespace Ogre

class GrassPatchBatch;

// The ground clutter's kinds, batches, texture array, scatter pattern and the instances of
// every live 32 x 32 cell. Kinds come from clutter.json in file order (the index is the clutter
// number of the generator's clutter map); kinds that share a material share one grass batch,
// and layer i of "ClutterTextureArray" is the image of kind i. generateCell runs on the
// background build and touches no engine object; everything else runs on the main thread.
class Terrain3ClutterManager {
public:
    static constexpr int CellSize = TerrainClutterPattern::CellSize;
    static constexpr const char* TextureArrayName = "ClutterTextureArray";

    Terrain3ClutterManager() = default;
    Terrain3ClutterManager(const Terrain3ClutterManager&) = delete;
    Terrain3ClutterManager& operator=(const Terrain3ClutterManager&) = delete;

    // The game's database.
    void load(Ogre::SceneManager* sceneManager, ClutterPlacement placement);
    // A database file. A missing, empty or unparseable file gives no kinds (the last logged);
    // a kind whose mesh or material the engine lacks keeps its number but grows nothing (batch
    // and source mesh -1, logged).
    void load(Ogre::SceneManager* sceneManager, ClutterPlacement placement,
              const std::filesystem::path& file);
    // (Re)builds the texture array at the "TextureQuality" setting and binds it to every batch.
    void setTextureQuality(bool force);
    // The scatter pattern at the "Foliage" setting (4 when absent, clamped to 0..4).
    void buildPattern();
    // The cell's instances at the current pattern; any thread.
    void generateCell(ClutterIntPos cell, std::vector<ClutterInstance>& out) const;
    // Hands a live cell's instances to their batches, or takes them back out.
    void addCell(ClutterIntPos cell);
    void removeCell(ClutterIntPos cell);

    // Takes the batches and the node out of the scene and destroys them; the kinds stay (they
    // grow nothing afterwards) and the texture array stays for a later load to reuse. The
    // program keeps one scene manager for its life: every terrain that goes must leave nothing.
    void destroy();

    GrassPatchBatch* createBatch(const std::string& material);
    int addClutterMesh(GrassPatchBatch* batch, const std::string& mesh, int flags, float scaleVariance);

    std::map<ClutterIntPos, std::vector<ClutterInstance>>& getCells() { return cells; }
    const std::map<ClutterIntPos, std::vector<ClutterInstance>>& getCells() const { return cells; }
    const std::vector<ClutterType>& getTypes() const { return types; }
    const std::vector<GrassPatchBatch*>& getBatches() const { return batches; }
    const std::vector<std::string>& getTextureNames() const { return textureNames; }
    const TerrainClutterPattern& getPattern() const { return pattern; }
    const Ogre::TexturePtr& getTextureArray() const { return textureArray; }
    // Instances of the live cells that are drawn (their kind exists).
    size_t getInstanceCount() const;

private:
    // Calls visit(batch, instance) for each instance of a live cell whose kind has a batch.
    template <class Visit>
    void forEachDrawnInstance(ClutterIntPos cell, Visit&& visit) const;

    Ogre::SceneManager* sceneManager = nullptr;
    Ogre::SceneNode* node = nullptr;
    ClutterPlacement placement;
    std::vector<std::string> textureNames;
    Ogre::TexturePtr textureArray;
    std::vector<ClutterType> types;
    std::vector<GrassPatchBatch*> batches;
    TerrainClutterPattern pattern;
    std::map<ClutterIntPos, std::vector<ClutterInstance>> cells;
};
