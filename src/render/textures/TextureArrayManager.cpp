#include "render/textures/TextureArrayManager.h"

TextureArrayManager::TextureArrayManager(std::string namePrefix_, std::string resourceGroup_,
                                         std::string unitName_)
    : namePrefix(std::move(namePrefix_)), resourceGroup(std::move(resourceGroup_)),
      unitName(std::move(unitName_)) {}

TextureArrayManager::~TextureArrayManager() = default;

int32_t TextureArrayManager::addTexture(int32_t size, const std::string& imageName) {
    return pendingTextures.addTexture(size, imageName);
}

Ogre::MaterialPtr TextureArrayManager::getMaterial(const std::string&, int32_t) {
    return {};
}

void TextureArrayManager::createArrays() {}

void TextureArrayManager::build(int32_t, bool, int32_t) {}

void TextureArrayManager::clear() {
    pendingTextures.clear();
    pendingMaterials.clear();
    materials.clear();
    arrays.clear();
}

std::string TextureArrayManager::cachePathFor(const std::string&, int32_t) {
    return {};
}
