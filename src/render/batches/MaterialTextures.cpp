#include "render/batches/MaterialTextures.h"

#include <OgreException.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <functional>

namespace {

// Visits the units named unitName of the material and, recursively, of its techniques'
// shadow-caster materials. A material is visited once, so a caster that names itself ends.
void forEachNamedUnit(const std::string& unitName, const Ogre::MaterialPtr& material,
                      const std::function<void(Ogre::TextureUnitState&)>& apply, int depth = 0) {
    if (!material || depth > 8) {
        return;
    }
    for (Ogre::Technique* technique : material->getTechniques()) {
        for (Ogre::Pass* pass : technique->getPasses()) {
            for (Ogre::TextureUnitState* unit : pass->getTextureUnitStates()) {
                if (unit->getName() == unitName) {
                    apply(*unit);
                }
            }
        }
        const Ogre::MaterialPtr caster = technique->getShadowCasterMaterial();
        if (caster && caster != material) {
            forEachNamedUnit(unitName, caster, apply, depth + 1);
        }
    }
}

Ogre::TexturePtr createTransformTexture(const std::string& name, int texels) {
    try {
        return Ogre::TextureManager::getSingleton().createManual(
            name, "Game", Ogre::TEX_TYPE_1D, Ogre::uint(texels), 1, 0, Ogre::PF_FLOAT32_RGBA,
            Ogre::TU_DYNAMIC_WRITE_ONLY_DISCARDABLE);
    } catch (const Ogre::Exception&) {
        return {};
    }
}

} // namespace

Ogre::TexturePtr getOrCreateTransformTexture(const std::string& name) {
    if (!Ogre::TextureManager::getSingletonPtr()) {
        return {};
    }
    Ogre::TexturePtr texture = Ogre::TextureManager::getSingleton().getByName(name, Ogre::RGN_AUTODETECT);
    if (texture) {
        return texture;
    }
    if (!Ogre::ResourceGroupManager::getSingleton().resourceGroupExists("Game")) {
        Ogre::ResourceGroupManager::getSingleton().createResourceGroup("Game");
    }
    texture = createTransformTexture(name, TransformTextureTexels);
    if (!texture) {
        texture = createTransformTexture(name, TransformTextureFallbackTexels);
    }
    return texture;
}

void bindTextureToUnits(const std::string& unitName, const Ogre::MaterialPtr& material,
                        const Ogre::TexturePtr& texture) {
    if (!texture) {
        return;
    }
    forEachNamedUnit(unitName, material, [&](Ogre::TextureUnitState& unit) {
        unit.setTexture(texture);
        unit.setTextureFiltering(Ogre::TFO_NONE);
        unit.setBindingType(Ogre::TextureUnitState::BT_VERTEX);
    });
}

void setMaterialTexture(const std::string& unitName, Ogre::TextureType type,
                        const Ogre::MaterialPtr& material, const Ogre::TexturePtr& texture) {
    // The texture itself, not its name: a name is looked up in the material's own resource
    // group, where a texture kept in another group is not found and would be made anew from a
    // file of that name.
    if (!texture || texture->getTextureType() != type) {
        return;
    }
    forEachNamedUnit(unitName, material, [&](Ogre::TextureUnitState& unit) { unit.setTexture(texture); });
}
