#include "render/textures/PartTextureArrays.h"

#include "objects/database/ShapeManager.h"

PartTextureArrays::PartTextureArrays(ShapeManager& database_, std::string resourceGroup_)
    : database(database_), resourceGroup(std::move(resourceGroup_)),
      blockArrays(BlockPrefix, resourceGroup, UnitName), partArrays(PartPrefix, resourceGroup, UnitName) {}

PartTextureArrays::~PartTextureArrays() = default;

void PartTextureArrays::buildBlockTextureArray(int32_t) {}
void PartTextureArrays::buildPartTextureArray(int32_t) {}
void PartTextureArrays::rebuild(int32_t, bool) {}
void PartTextureArrays::clear() {
    blockArrays.clear();
    partArrays.clear();
}

int32_t PartTextureArrays::blockMipCount(int32_t divisor) {
    switch (divisor) {
    case 1:
        return 3;
    case 2:
        return 2;
    case 4:
        return 1;
    default:
        return 0;
    }
}

int32_t PartTextureArrays::divisorForQuality(const int32_t* quality) {
    static constexpr int32_t divisors[3] = {4, 2, 1};
    if (quality == nullptr) {
        return 1;
    }
    return divisors[*quality < 0 ? 0 : (*quality > 2 ? 2 : *quality)];
}

Ogre::Entity* PartTextureArrays::createEntity(Ogre::SceneManager*, const ItemDefinition&, const ShapeManager&) {
    return nullptr;
}

int32_t PartTextureArrays::imageWidth(const std::string&, std::map<std::string, int32_t>&) const {
    return -1;
}

bool PartTextureArrays::imageExists(const std::string&) const {
    return false;
}

void PartTextureArrays::fill(TextureArrayManager&, std::span<const ItemUuid>) {}
