#include "render/textures/BlockBoxMesh.h"

std::array<BlockBoxVertex, 24> blockBoxVertices(const Vec3i&) {
    return {};
}

std::array<uint16_t, 36> blockBoxIndices() {
    return {};
}

void buildBlockBoxMesh(Ogre::ManualObject&, const Vec3i&) {}

Ogre::Entity* createBlockEntity(Ogre::SceneManager*, const Vec3i&) {
    return nullptr;
}
