#pragma once

#include "render/textures/TextureLayerTable.h"

#include <OgreMaterial.h>
#include <OgreTexture.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Collects image names per size class (the source image edge in pixels), hands out their layer
// numbers, clones the materials that draw from them once per size class, and builds one engine
// 2D-array texture per class through buildTextureArray at the source size divided by the
// texture-quality divisor. Every registered clone gets the class's array on its texture unit
// named `unitName`.
//
// Use: clear; getMaterial and addTexture for every material and image; createArrays; build.
// build may be repeated on its own later (another divisor, or forced). Main thread only.
class TextureArrayManager {
public:
    struct ArrayRecord {
        std::string name;
        Ogre::TexturePtr texture;
        std::vector<std::string> imageNames;
        std::vector<Ogre::MaterialPtr> materials;
    };

    TextureArrayManager(std::string namePrefix, std::string resourceGroup, std::string unitName);
    virtual ~TextureArrayManager();
    TextureArrayManager(const TextureArrayManager&) = delete;
    TextureArrayManager& operator=(const TextureArrayManager&) = delete;

    // The layer of the image in its size class; -1 when the class already holds the most
    // layers a packed index can name (the image is refused and logged).
    int32_t addTexture(int32_t size, const std::string& imageName);
    // The clone of the material for the size class ("<material>_<size>"), made on first use
    // together with clones of its techniques' shadow-caster materials. Null (logged once) when
    // no material of that name exists.
    Ogre::MaterialPtr getMaterial(const std::string& materialName, int32_t size);
    // Turns what was registered into array records and empties the pending lists.
    void createArrays();
    // Creates or reuses the engine arrays at size / divisor (divisor below 1 counts as 1) and
    // points the registered materials at them. Without force an existing array of the right
    // width is kept.
    void build(int32_t divisor, bool force, int32_t mips);
    // Removes the cloned materials from the engine and empties every table. The array
    // textures stay in the engine's texture manager for a later build to reuse.
    void clear();

    const std::string& getNamePrefix() const { return namePrefix; }
    const std::string& getResourceGroup() const { return resourceGroup; }
    const std::string& getUnitName() const { return unitName; }
    const TextureLayerTable& getPendingTextures() const { return pendingTextures; }
    const std::map<int32_t, ArrayRecord>& getArrays() const { return arrays; }
    const std::map<std::string, Ogre::MaterialPtr>& getMaterials() const { return materials; }

    // Where the array of this name is cached at this divisor; empty without a cache folder.
    static std::string cachePathFor(const std::string& arrayName, int32_t divisor);

private:
    // What each array name was last built from (names key and edge), over all managers.
    static std::map<std::string, uint64_t>& builtSignatures();

    std::string namePrefix;
    std::string resourceGroup;
    std::string unitName;
    TextureLayerTable pendingTextures;
    std::multimap<int32_t, Ogre::MaterialPtr> pendingMaterials;
    std::map<std::string, Ogre::MaterialPtr> materials;
    std::map<int32_t, ArrayRecord> arrays;
};
