/*
 * Gathers images and material clones by size class, turns them into array records, then builds or
 * reuses one texture per record and sets it on the clones. addTexture and getMaterial fill pending
 * tables, createArrays moves these into `arrays`, and build works from the records, which is why
 * it can run again with another divisor. A map shared by all managers remembers what each array
 * name was last built from and helps decide whether an engine texture is kept; clear leaves both
 * that map and the textures alone.
 */
#include "render/textures/TextureArrayManager.h"

#include "app/console/GlobalHooks.h"
#include "app/settings/UserFolders.h"
#include "render/textures/TextureArrayBuilder.h"

#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <set>

namespace {

void logLine(const std::string& text) {
    const std::string line = text + "\n";
    consolePrint(line.c_str());
}

// Points every texture unit of the material named `unitName` at the array.
void setMaterialTexture(const std::string& unitName, const Ogre::MaterialPtr& material,
                        const Ogre::TexturePtr& texture) {
    for (Ogre::Technique* technique : material->getTechniques()) {
        for (Ogre::Pass* pass : technique->getPasses()) {
            // A pass without a unit of this name gives null and keeps its textures.
            if (Ogre::TextureUnitState* unit = pass->getTextureUnitState(unitName)) {
                unit->setTexture(texture);
            }
        }
    }
}

Ogre::MaterialPtr cloneUnder(const Ogre::MaterialPtr& base, const std::string& name) {
    Ogre::MaterialManager& manager = Ogre::MaterialManager::getSingleton();
    // The manager refuses a second material of the same name in a group, so a clone that is
    // already there is handed out again. Materials sharing a shadow caster meet here too.
    if (Ogre::MaterialPtr existing = manager.getByName(name, base->getGroup())) {
        return existing;
    }
    return base->clone(name);
}

} // namespace

TextureArrayManager::TextureArrayManager(std::string namePrefix_, std::string resourceGroup_,
                                         std::string unitName_)
    : namePrefix(std::move(namePrefix_)), resourceGroup(std::move(resourceGroup_)),
      unitName(std::move(unitName_)) {}

TextureArrayManager::~TextureArrayManager() = default;

int32_t TextureArrayManager::addTexture(int32_t size, const std::string& imageName) {
    return pendingTextures.addTexture(size, imageName);
}

Ogre::MaterialPtr TextureArrayManager::getMaterial(const std::string& materialName, int32_t size) {
    const std::string cloneName = materialName + "_" + std::to_string(size);
    auto found = materials.find(cloneName);
    // Returning early also keeps a clone from entering pendingMaterials twice.
    if (found != materials.end()) {
        return found->second;
    }
    Ogre::MaterialManager& manager = Ogre::MaterialManager::getSingleton();
    Ogre::MaterialPtr base =
        manager.getByName(materialName, Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
    if (!base) {
        logLine("Material '" + materialName + "' not found: parts drawn with it use the default material");
        return {};
    }
    Ogre::MaterialPtr clone = cloneUnder(base, cloneName);
    for (Ogre::Technique* technique : clone->getTechniques()) {
        Ogre::MaterialPtr caster = technique->getShadowCasterMaterial();
        if (caster) {
            // The copied technique still refers to the base's caster, so it is given one of its
            // own for this size. The name derives from the caster, not the material, so materials
            // with a common caster share the clone.
            technique->setShadowCasterMaterial(
                cloneUnder(caster, caster->getName() + "_" + std::to_string(size)));
        }
    }
    materials[cloneName] = clone;
    pendingMaterials.emplace(size, clone);
    return clone;
}

void TextureArrayManager::createArrays() {
    for (const auto& [size, entry] : pendingTextures.getClasses()) {
        ArrayRecord& record = arrays[size];
        record.name = namePrefix + std::to_string(size);
        // Replaces the names of an earlier round, while materials below are appended to those the
        // record already has.
        record.imageNames = entry.names;
    }
    for (const auto& [size, material] : pendingMaterials) {
        ArrayRecord& record = arrays[size];
        // A class may have materials but no images. Its record still gets a name, and build skips
        // it because its image list is empty.
        if (record.name.empty()) {
            record.name = namePrefix + std::to_string(size);
        }
        record.materials.push_back(material);
    }
    // Emptied so that another call does not append the same materials again.
    pendingTextures.clear();
    pendingMaterials.clear();
}

void TextureArrayManager::build(int32_t divisor, bool force, int32_t mips) {
    if (divisor < 1) {
        divisor = 1;
    }
    Ogre::TextureManager& textures = Ogre::TextureManager::getSingleton();
    for (auto& [size, record] : arrays) {
        if (record.imageNames.empty()) {
            continue;
        }
        // Size 256 at divisor 4 gives edge 64; size 2 at divisor 4 would give 0 and is raised to
        // 1.
        const uint32_t edge = static_cast<uint32_t>(std::max(1, size / divisor));
        // Equal names at different edges always differ here. Only names and edge enter, so a
        // changed image file or mip count needs `force` to take effect.
        const uint64_t signature = textureArrayNamesKey(record.imageNames) * 1000003u + edge;
        Ogre::TexturePtr existing;
        if (!force) {
            existing = textures.getByName(record.name, resourceGroup);
        }
        // An array of the name is only kept when it was built here from the same images at
        // the same edge: a refill with other images gets a new array.
        const bool reuse = existing && existing->getWidth() == edge &&
                           existing->getTextureType() == Ogre::TEX_TYPE_2D_ARRAY &&
                           existing->getDepth() == record.imageNames.size() &&
                           builtSignatures()[record.name] == signature;
        if (reuse) {
            record.texture = existing;
        } else {
            // Both handles are let go first so that they do not keep the old texture alive, and
            // the name must be free in the manager before a new array can take it. With `force`
            // nothing was looked up, hence the separate question by name.
            record.texture.reset();
            existing.reset();
            if (textures.resourceExists(record.name, resourceGroup)) {
                textures.remove(record.name, resourceGroup);
            }
            record.texture =
                buildTextureArray(record.name, edge, edge, record.imageNames, resourceGroup, resourceGroup,
                                  Ogre::PF_DXT5, cachePathFor(record.name, divisor), mips);
            // A build without a result stores 0, so the signature of an earlier texture does not
            // linger under this name.
            builtSignatures()[record.name] = record.texture ? signature : 0;
        }
        // Without a texture the materials keep whatever their units had.
        if (record.texture) {
            for (const Ogre::MaterialPtr& material : record.materials) {
                setMaterialTexture(unitName, material, record.texture);
            }
        }
    }
}

void TextureArrayManager::clear() {
    Ogre::MaterialManager& manager = Ogre::MaterialManager::getSingleton();
    std::set<std::string> removedCasters;
    for (const auto& [name, material] : materials) {
        for (Ogre::Technique* technique : material->getTechniques()) {
            Ogre::MaterialPtr caster = technique->getShadowCasterMaterial();
            // Several clones can share one caster; the set lets each caster name be removed once.
            if (caster && removedCasters.insert(caster->getName()).second) {
                manager.remove(caster);
            }
        }
        manager.remove(material);
    }
    pendingTextures.clear();
    pendingMaterials.clear();
    materials.clear();
    arrays.clear();
}

std::string TextureArrayManager::cachePathFor(const std::string& arrayName, int32_t divisor) {
    const std::filesystem::path& folder = userPaths().cacheFolder;
    if (folder.empty()) {
        return {};
    }
    // Each divisor has its own file, so switching quality does not overwrite another's cache:
    // "rock256" at divisor 2 becomes "rock256_medium".
    return (folder / qualitySuffix(arrayName, divisor)).string();
}

std::map<std::string, uint64_t>& TextureArrayManager::builtSignatures() {
    // Lives until the program ends, as it must outlast the managers: the textures it describes
    // stay in the engine after clear.
    static std::map<std::string, uint64_t> signatures;
    return signatures;
}
