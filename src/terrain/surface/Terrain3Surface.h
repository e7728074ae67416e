#pragma once

#include "render/textures/TextureArrayManager.h"
#include "terrain/surface/PatchKey.h"
#include "terrain/surface/Terrain3TreeGrid.h"

#include <OgreMaterial.h>
#include <OgreTexture.h>

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace Ogre {
class Entity;
class SceneManager;
class SceneNode;
} // namespace Ogre

class ITerrainGenerator;
class Terrain3Tile;

// The drawn ground: a 5 x 5 grid of level-3 quadtree roots around the player whose wanted
// leaves become ground patches of a fixed pool of 256 tiles, each shown as one entity with the
// ground material "Materials/Terrain3". Patches are built only inside the square of the view
// size centred on the world origin.
//
// update is the build half (background build: roots, patch map, free slots, the tiles' arrays
// and the three lists; no engine object); synchronize is the apply half (main thread);
// clearLists empties the lists between cycles. The owner (Terrain3) never runs two of them at
// once. Without a scene manager the surface keeps its patches and lists but makes no engine
// object; without a render system (no texture manager) it makes meshes and entities but no
// textures.
class Terrain3Surface {
public:
    static constexpr int TileCount = 256;
    static constexpr int MaterialSize = 1024;
    static constexpr const char* MaterialName = "Materials/Terrain3";
    static constexpr const char* TilePrefix = "TerrainPatch_";
    static constexpr const char* MaterialTextureAName = "MaterialTextureA";
    static constexpr const char* MaterialTextureBName = "MaterialTextureB";
    static constexpr int RenderQueue = 60;
    // The ground images, layers 0 to 17 of the ground texture array.
    static const std::array<const char*, 18> GroundImages;

    // One patch that is shown or waits to be: its square and seams, and what draws it.
    struct P : PatchKey {
        std::shared_ptr<Terrain3Tile> tile;
        Ogre::SceneNode* node = nullptr;
        Ogre::Entity* entity = nullptr;
    };
    using PatchList = std::vector<std::shared_ptr<P>>;
    // Patches by (level, y, x).
    using PatchMap = std::map<std::tuple<int, int, int>, std::shared_ptr<P>>;

    // The divisor of the ground images' edge for a "TextureQuality" value; values outside
    // 0..2 count as the nearest of them.
    static int textureDivisor(int quality);
    // Where the morph towards the next coarser level starts and ends for a patch of that level
    // (shader parameter 0: start, end, 1 / (end - start), 1).
    static std::array<float, 4> morphParameter(int level);

    Terrain3Surface(int viewSize, Ogre::SceneManager* sceneManager);
    ~Terrain3Surface();
    Terrain3Surface(const Terrain3Surface&) = delete;
    Terrain3Surface& operator=(const Terrain3Surface&) = delete;

    // Main thread, once: root node, ground material and its texture arrays, the material-word
    // arrays, and the 256 tiles (slots pushed 0 to 255, so the first patch takes slot 255).
    void init();
    // Builds the ground texture arrays at the divisor of the setting "TextureQuality" (2 when
    // absent); without force an array of the right size is kept.
    void setTextureQuality(bool force);
    // Build half for a player at (x, y).
    void update(const std::shared_ptr<ITerrainGenerator>& generator, float x, float y);
    // Apply half: hides removed patches, shows added ones, re-flags changed ones.
    void synchronize();
    void clearLists();
    // The tile of the last free slot, taken; empty when every tile is in use.
    std::shared_ptr<Terrain3Tile> takeFreeTile();
    // Main thread: removes every entity, node, mesh, texture and material clone it made.
    void shutdown();

    int getHalfView() const { return halfView; }
    const PatchMap& getPatches() const { return patches; }
    const PatchList& getAddedPatches() const { return addedPatches; }
    const PatchList& getRemovedPatches() const { return removedPatches; }
    const PatchList& getChangedPatches() const { return changedPatches; }
    std::size_t getFreeTileCount() const { return freeSlots.size(); }
    const std::vector<std::shared_ptr<Terrain3Tile>>& getTiles() const { return tiles; }
    const TextureArrayManager& getTextureArrays() const { return textureArrays; }
    const Ogre::MaterialPtr& getMaterial() const { return material; }
    const Ogre::TexturePtr& getMaterialTextureA() const { return materialTextureA; }
    const Ogre::TexturePtr& getMaterialTextureB() const { return materialTextureB; }
    Ogre::SceneNode* getRootNode() const { return rootNode; }

private:
    void hide(P& patch);
    void setSeamParameter(const P& patch) const;

    int halfView;
    Ogre::SceneManager* sceneManager;
    TextureArrayManager textureArrays;
    Ogre::MaterialPtr material;
    Ogre::SceneNode* rootNode = nullptr;
    Ogre::TexturePtr materialTextureA;
    Ogre::TexturePtr materialTextureB;
    std::vector<std::shared_ptr<Terrain3Tile>> tiles;
    std::deque<int> freeSlots;
    PatchMap patches;
    Terrain3TreeGrid roots;
    std::vector<PatchKey> removedKeys;
    std::vector<PatchKey> addedKeys;
    std::vector<PatchKey> changedKeys;
    PatchList addedPatches;
    PatchList removedPatches;
    PatchList changedPatches;
};
