#pragma once

#include "objects/database/ItemUuid.h"
#include "render/textures/TextureArrayManager.h"

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

class ShapeManager;
struct ItemDefinition;
namespace Ogre {
class Entity;
class SceneManager;
} // namespace Ogre

// The render side of the part database: owns its block and part texture arrays, fills them
// from the items' "dif", "nor" and "asg" images and materials, stores each item's engine
// material names and packed layer index back into the database, and plugs in the database's
// entity factory (single part entities) and resource releaser while it exists.
//
// Every image of an item goes into the size class of its diffuse image (the diffuse width
// from the file header). An item whose image is empty or cannot be found gets, in that field,
// the layer of a neutral stand-in image of the same kind (DefaultDif, DefaultNor, DefaultAsg
// below) instead of another item's image; only when the stand-in itself is missing is the
// field 0, with a log line. Main thread only.
class PartTextureArrays {
public:
    static constexpr const char* BlockPrefix = "BlockTextureArray_";
    static constexpr const char* PartPrefix = "PartTextureArray_";
    static constexpr const char* UnitName = "TextureArray";
    static constexpr const char* DefaultDif = "default_dif.png";
    static constexpr const char* DefaultNor = "default_nor.png";
    static constexpr const char* DefaultAsg = "default_asg.png";

    explicit PartTextureArrays(ShapeManager& database, std::string resourceGroup = "Objects");
    ~PartTextureArrays();
    PartTextureArrays(const PartTextureArrays&) = delete;
    PartTextureArrays& operator=(const PartTextureArrays&) = delete;

    // Fill and build the arrays of the blocks (items 0 up to the block count) and of the parts
    // (the items after them). Divisors below 1 count as 1.
    void buildBlockTextureArray(int32_t divisor);
    void buildPartTextureArray(int32_t divisor);
    // The filling half of the builds: registers images and materials and stores each item's
    // material names and packed layer index in the database, building nothing.
    void fillBlockTextureArray();
    void fillPartTextureArray();
    // Builds both managers again at another divisor without refilling them (texture quality).
    void rebuild(int32_t divisor, bool force = false);
    // Clears both managers (cloned materials leave the engine); the database's per-item tables
    // stay until the next build or releaseResources.
    void clear();

    TextureArrayManager& getBlockArrays() { return blockArrays; }
    TextureArrayManager& getPartArrays() { return partArrays; }

    // Mip levels of the block arrays: 3 at divisor 1, 2 at 2, 1 at 4, else 0.
    static int32_t blockMipCount(int32_t divisor);
    // Divisor of a "TextureQuality" value: {4, 2, 1}[quality]; an absent setting (nullptr) is
    // full size, and values outside 0..2 are clamped into that range.
    static int32_t divisorForQuality(const int32_t* quality);

    // An engine entity of the item's mesh named "Object:<uuid>,<mesh>:<n>" (n counts from 1
    // over the process), sub-entity i drawn with the item's i-th material, casting no shadows.
    // Null for an item without a mesh or whose mesh cannot be loaded (logged). The caller owns
    // the entity and destroys it through the scene manager when it is done with it.
    static Ogre::Entity* createEntity(Ogre::SceneManager* sceneManager, const ItemDefinition& item,
                                      const ShapeManager& database);

private:
    // Width of an image from its file header in the resource group; -1 when it cannot be read.
    int32_t imageWidth(const std::string& name, std::map<std::string, int32_t>& cache) const;
    bool imageExists(const std::string& name) const;
    void fill(TextureArrayManager& manager, std::span<const ItemUuid> items);

    ShapeManager& database;
    std::string resourceGroup;
    TextureArrayManager blockArrays;
    TextureArrayManager partArrays;
};
