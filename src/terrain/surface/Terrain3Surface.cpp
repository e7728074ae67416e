/*
 * Turns the player's position into ground patches in two halves. update asks the quadtree roots
 * which squares came, went or changed their seams, moves tile slots between the pool and the patch
 * map, and has the tiles sample the generator. synchronize then turns the collected lists into
 * scene nodes, entities and texture slices. Those three lists carry the results from one half to
 * the other and keep growing until clearLists is called. init must run first because it fills the
 * tile pool; without it no patch can get a tile.
 */
#include "terrain/surface/Terrain3Surface.h"

#include "app/settings/GameSettings.h"
#include "terrain/generation/ITerrainGenerator.h"
#include "terrain/surface/Terrain3Tile.h"
#include "terrain/surface/Terrain3TreeNode.h"

#include <OgreEntity.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>

#include <algorithm>

namespace {

// Per level: the split distance of the next coarser level, where a patch has fully morphed
// into the coarser one.
constexpr std::array<float, 8> MorphDistances = {96, 192, 384, 768, 1536, 3072, 6144, 12288};
constexpr std::array<int, 3> QualityDivisors = {4, 2, 1};

// Every texture unit of that name in the material shows the texture itself (not a texture
// looked up by its name, which would be sought in the material's resource group).
void bindUnits(const Ogre::MaterialPtr& material, const std::string& unitName,
               const Ogre::TexturePtr& texture) {
    // The search goes on after a match, since several techniques or passes may hold a unit of that
    // name. A material without such a unit is left as it was, with no report.
    for (Ogre::Technique* technique : material->getTechniques()) {
        for (Ogre::Pass* pass : technique->getPasses()) {
            for (Ogre::TextureUnitState* unit : pass->getTextureUnitStates()) {
                if (unit->getName() == unitName) {
                    unit->setTexture(texture);
                }
            }
        }
    }
}

} // namespace

const std::array<const char*, 18> Terrain3Surface::GroundImages = {
    "gnd_0.tga",     "gnd_1.tga",     "gnd_2.tga",     "gnd_3.tga",     "gnd_4.tga",     "gnd_5.tga",
    "gnd_6.tga",     "gnd_7.tga",     "gnd_grass.tga", "gnd_0_nor.tga", "gnd_1_nor.tga", "gnd_2_nor.tga",
    "gnd_3_nor.tga", "gnd_4_nor.tga", "gnd_5_nor.tga", "gnd_6_nor.tga", "gnd_7_nor.tga", "gnd_grass_nor.tga"};

int Terrain3Surface::textureDivisor(int quality) {
    // Quality 0 gives 4, 1 gives 2 and 2 gives 1. The clamp keeps the index inside the table, so
    // -3 counts as 0 and 7 counts as 2.
    return QualityDivisors[std::size_t(std::clamp(quality, 0, int(QualityDivisors.size()) - 1))];
}

std::array<float, 4> Terrain3Surface::morphParameter(int level) {
    const int at = std::clamp(level, 0, int(MorphDistances.size()) - 1);
    const float s = float(2 << at);
    const float distance = MorphDistances[std::size_t(at)];
    // Both offsets grow with s, so the band is 4 * s wide at each level and the division below
    // never meets zero. At level 0, s is 2 and the distance 96, giving a start near 42.75, an end
    // near 50.75 and a factor of 0.125. At level 3, s is 16 and the band is 64 wide.
    const float start = distance - 26.627417f * s;
    const float end = distance - 22.627417f * s;
    return {start, end, 1.0f / (end - start), 1.0f};
}

Terrain3Surface::Terrain3Surface(int viewSize, Ogre::SceneManager* scene)
    : halfView(viewSize / 2), sceneManager(scene),
      textureArrays("TerrainTextureArray_", "Terrain", "TextureArray") {}

Terrain3Surface::~Terrain3Surface() = default;

void Terrain3Surface::init() {
    Ogre::TextureManager* textures = Ogre::TextureManager::getSingletonPtr();
    if (sceneManager != nullptr) {
        // The root node stays at the origin without rotation, so a patch's own x and y serve
        // directly as its node's position.
        rootNode = sceneManager->getRootSceneNode()->createChildSceneNode(Ogre::Vector3::ZERO,
                                                                          Ogre::Quaternion::IDENTITY);
    }
    if (sceneManager != nullptr && textures != nullptr) {
        material = textureArrays.getMaterial(MaterialName, MaterialSize);
        // The images are registered before createArrays, and the arrays exist before
        // setTextureQuality, which returns early when there are none.
        for (const char* image : GroundImages) {
            textureArrays.addTexture(MaterialSize, image);
        }
        textureArrays.createArrays();
        setTextureQuality(false);
        // Each texture has one slice per tile slot, so a tile can rewrite its own slice without
        // touching those of the other patches.
        for (auto [name, texture] : {std::pair{MaterialTextureAName, &materialTextureA},
                                     std::pair{MaterialTextureBName, &materialTextureB}}) {
            *texture =
                textures->createManual(name, "General", Ogre::TEX_TYPE_2D_ARRAY, Terrain3Tile::MaterialSide,
                                       Terrain3Tile::MaterialSide, TileCount, 0, Ogre::PF_A8B8G8R8,
                                       Ogre::TU_STATIC_WRITE_ONLY, nullptr, false, 0);
        }
        // The units hold the texture objects themselves, so slices written later by synchronize
        // need no new binding.
        if (material) {
            bindUnits(material, "MatArrayA", materialTextureA);
            bindUnits(material, "MatArrayB", materialTextureB);
        }
    }
    tiles.clear();
    freeSlots.clear();
    for (int slot = 0; slot < TileCount; ++slot) {
        auto tile = std::make_shared<Terrain3Tile>();
        // A tile's slot equals its index in tiles, which takeFreeTile relies on. The slot also
        // makes the tile's name unique, and that name becomes its mesh name.
        tile->init(slot, TilePrefix + std::to_string(slot));
        tiles.push_back(std::move(tile));
        freeSlots.push_back(slot);
    }
}

void Terrain3Surface::setTextureQuality(bool force) {
    Ogre::TextureManager* textures = Ogre::TextureManager::getSingletonPtr();
    if (textures == nullptr || textureArrays.getArrays().empty()) {
        return;
    }
    int quality = 2;
    // Without settings or without the entry, quality stays 2, which means divisor 1 and images at
    // full edge length.
    if (const GameSettings* settings = GameSettings::getInstance()) {
        int value = 0;
        if (settings->getInt("TextureQuality", value)) {
            quality = value;
        }
    }
    textureArrays.build(textureDivisor(quality), force, int32_t(textures->getDefaultNumMipmaps()));
}

void Terrain3Surface::update(const std::shared_ptr<ITerrainGenerator>& generator, float x, float y) {
    removedKeys.clear();
    addedKeys.clear();
    changedKeys.clear();
    removedKeys.reserve(TileCount);
    addedKeys.reserve(TileCount);
    changedKeys.reserve(TileCount);
    roots.update(x, y, removedKeys, addedKeys, changedKeys);

    // Removals come before additions so that a slot freed here can be taken again in the same
    // pass; with a full pool, new patches would otherwise find no tile.
    for (const PatchKey& key : removedKeys) {
        const auto found = patches.find({key.level, key.y, key.x});
        // The tree also reports squares that never became patches, because they lay outside the
        // view or the pool was empty. They hold no slot, so there is nothing to give back.
        if (found == patches.end()) {
            continue;
        }
        freeSlots.push_back(found->second->tile->getSlot());
        // The patch is kept alive in the list because its entity and node still exist until
        // synchronize hides it. Its tile may be rebuilt meanwhile, since build changes only the
        // tile's arrays and not the mesh on screen.
        removedPatches.push_back(found->second);
        patches.erase(found);
    }
    for (const PatchKey& key : addedKeys) {
        if (!Terrain3TreeGrid::isInsideView(key, halfView)) {
            continue;
        }
        std::shared_ptr<Terrain3Tile> tile = takeFreeTile();
        // With the pool empty the square is left without a patch, and this pass does not try it
        // again.
        if (!tile) {
            continue;
        }
        auto patch = std::make_shared<P>();
        static_cast<PatchKey&>(*patch) = key;
        patch->tile = std::move(tile);
        patch->tile->build(key.x, key.y, key.level, generator);
        const auto at = std::make_tuple(key.level, key.y, key.x);
        const auto replaced = patches.find(at);
        if (replaced != patches.end()) {
            // Its tile goes back to the pool, or the pool would shrink for good.
            freeSlots.push_back(replaced->second->tile->getSlot());
            removedPatches.push_back(replaced->second);
            replaced->second = patch;
        } else {
            patches.emplace(at, patch);
        }
        addedPatches.push_back(std::move(patch));
    }
    for (const PatchKey& key : changedKeys) {
        const auto found = patches.find({key.level, key.y, key.x});
        if (found == patches.end()) {
            continue;
        }
        P& patch = *found->second;
        // Only the seam flags are copied. The square and its samples stay valid, so the tile needs
        // no rebuild and synchronize only sends the flags again.
        patch.east = key.east;
        patch.north = key.north;
        patch.west = key.west;
        patch.south = key.south;
        changedPatches.push_back(found->second);
    }
}

void Terrain3Surface::hide(P& patch) {
    // A patch that was never shown has no entity and is skipped. Clearing both pointers afterwards
    // makes a second call harmless, which matters when shutdown meets removed patches that
    // synchronize has already hidden.
    if (patch.entity != nullptr) {
        patch.node->detachObject(patch.entity);
        sceneManager->destroyEntity(patch.entity);
        rootNode->removeChild(patch.node);
        sceneManager->destroySceneNode(patch.node);
    }
    patch.entity = nullptr;
    patch.node = nullptr;
}

void Terrain3Surface::setSeamParameter(const P& patch) const {
    if (patch.entity == nullptr) {
        return;
    }
    // Any nonzero seam value becomes 1, so an east value of 2 with the others zero is sent as (1,
    // 0, 0, 0).
    const auto flag = [](uint8_t value) { return value != 0 ? 1.0f : 0.0f; };
    patch.entity->getSubEntity(0)->setCustomParameter(
        1, Ogre::Vector4(flag(patch.east), flag(patch.north), flag(patch.west), flag(patch.south)));
}

void Terrain3Surface::synchronize() {
    if (sceneManager == nullptr) {
        return;
    }
    // Old entities go first because an added patch may reuse the tile of a removed one, and
    // updateMesh would overwrite the buffers the old entity still draws.
    for (const std::shared_ptr<P>& patch : removedPatches) {
        hide(*patch);
    }
    for (const std::shared_ptr<P>& patch : addedPatches) {
        // A patch removed by a later pass before it was ever shown.
        if (patch->entity != nullptr) {
            continue;
        }
        const float s = float(2 << patch->level);
        // The mesh must exist before createEntity, which finds it by the tile's name.
        patch->tile->updateMesh();
        patch->entity = sceneManager->createEntity(patch->tile->getName());
        patch->node = rootNode->createChildSceneNode(Ogre::Vector3(float(patch->x), float(patch->y), 0.02f),
                                                     Ogre::Quaternion::IDENTITY);
        // The mesh is 16 units wide, so level 0 with s = 2 covers 32 world units and level 3 with
        // s = 16 covers 256. Heights are already in world units and keep the scale 1.
        patch->node->setScale(s, s, 1.0f);
        patch->node->attachObject(patch->entity);
        if (material) {
            patch->entity->setMaterial(material);
        }
        patch->entity->setRenderQueueGroup(RenderQueue);
        patch->entity->setCastShadows(false);
        const std::array<float, 4> morph = morphParameter(patch->level);
        patch->entity->getSubEntity(0)->setCustomParameter(0, Ogre::Vector4(morph.data()));
        setSeamParameter(*patch);
        patch->tile->writeMaterialSlice(materialTextureA, patch->tile->getWordsA());
        patch->tile->writeMaterialSlice(materialTextureB, patch->tile->getWordsB());
    }
    for (const std::shared_ptr<P>& patch : changedPatches) {
        setSeamParameter(*patch);
    }
}

void Terrain3Surface::clearLists() {
    addedPatches.clear();
    removedPatches.clear();
    changedPatches.clear();
}

std::shared_ptr<Terrain3Tile> Terrain3Surface::takeFreeTile() {
    if (freeSlots.empty()) {
        return {};
    }
    // The slot freed last is reused first: after slots 7 and 9 are returned in that order, the
    // next patch takes 9.
    const int slot = freeSlots.back();
    freeSlots.pop_back();
    return tiles[std::size_t(slot)];
}

void Terrain3Surface::shutdown() {
    // Entities and nodes go before the root node they hang from and before the meshes and textures
    // they draw with.
    if (sceneManager != nullptr) {
        for (auto& [key, patch] : patches) {
            hide(*patch);
        }
        for (const std::shared_ptr<P>& patch : removedPatches) {
            hide(*patch);
        }
    }
    patches.clear();
    clearLists();
    if (rootNode != nullptr) {
        sceneManager->destroySceneNode(rootNode);
        rootNode = nullptr;
    }
    if (Ogre::MeshManager* meshes = Ogre::MeshManager::getSingletonPtr()) {
        for (const std::shared_ptr<Terrain3Tile>& tile : tiles) {
            // A tile gets its mesh only when it is first shown, so tiles that never were have
            // nothing to remove.
            if (tile->getMesh()) {
                meshes->remove(tile->getName(), Terrain3Tile::ResourceGroup);
            }
        }
    }
    tiles.clear();
    freeSlots.clear();
    if (Ogre::TextureManager* textures = Ogre::TextureManager::getSingletonPtr()) {
        textureArrays.clear();
        for (const char* name : {MaterialTextureAName, MaterialTextureBName}) {
            if (textures->resourceExists(name, "General")) {
                textures->remove(name, "General");
            }
        }
    }
    materialTextureA.reset();
    materialTextureB.reset();
    material.reset();
}
