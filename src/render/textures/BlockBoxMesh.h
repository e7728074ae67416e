#pragma once

#include "objects/geometry/Vec3i.h"

#include <array>
#include <cstdint>

namespace Ogre {
class Entity;
class ManualObject;
class SceneManager;
} // namespace Ogre

// A plain box for previews, tools and the inventory: 24 vertices (four per face, each with
// the face's normal), faces -Y, +X, +Y, -X, +Z, -Z, texture coordinates a quarter of the cell
// counts so that one texture repeat covers four cells.
struct BlockBoxVertex {
    float position[3];
    float normal[3];
    float uv[2];
};

std::array<BlockBoxVertex, 24> blockBoxVertices(const Vec3i& size);
// Face k gives the triangles (4k, 4k+1, 4k+2) and (4k+3, 4k, 4k+2).
std::array<uint16_t, 36> blockBoxIndices();

// Fills a manual object (one section, material "BaseWhite", triangle list) with the box.
void buildBlockBoxMesh(Ogre::ManualObject& object, const Vec3i& size);

// An entity of a box of the size centred on the origin, named "Block:<n>" (n counts from 1
// over the process). Boxes of one size share one mesh, made on first use and kept. The caller
// owns the entity and destroys it through the scene manager.
Ogre::Entity* createBlockEntity(Ogre::SceneManager* sceneManager, const Vec3i& size);
