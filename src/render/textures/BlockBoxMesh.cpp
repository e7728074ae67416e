/*
 * Computes the vertices and indices of a box as plain arrays, feeds them through a temporary
 * manual object and has the engine turn that into a named mesh, from which entities are made. The
 * mesh name depends on the size alone, so the geometry steps run only while no mesh of that name
 * exists. Entity names come from a process-wide counter instead, which lets many entities stand on
 * one mesh.
 */
#include "render/textures/BlockBoxMesh.h"

#include <OgreEntity.h>
#include <OgreManualObject.h>
#include <OgreMeshManager.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>

#include <atomic>
#include <string>

namespace {

std::atomic<uint32_t> blockCounter{0};

} // namespace

std::array<BlockBoxVertex, 24> blockBoxVertices(const Vec3i& size) {
    // Half extents put the origin in the middle: a size of 2, 4, 6 spans -1..1, -2..2 and -3..3.
    const float x = float(size.x) / 2, y = float(size.y) / 2, z = float(size.z) / 2;
    // A size of 6 gives 1.5 texture repeats, so coordinates can pass 1 and tile only with a
    // wrapping address mode.
    const float U = float(size.x) / 4, V = float(size.y) / 4, W = float(size.z) / 4;
    struct Face {
        float normal[3];
        float corners[4][5]; // position, then texture coordinate
    };
    // The corners of each face run counter-clockwise seen from outside, which the engine's default
    // culling takes as the front. Changing the order of one face turns it inside out.
    const Face faces[6] = {
        {{0, -1, 0}, {{-x, -y, -z, 0, 0}, {x, -y, -z, U, 0}, {x, -y, z, U, W}, {-x, -y, z, 0, W}}},
        {{1, 0, 0}, {{x, -y, -z, V, 0}, {x, y, -z, 0, 0}, {x, y, z, 0, W}, {x, -y, z, V, W}}},
        {{0, 1, 0}, {{x, y, -z, U, 0}, {-x, y, -z, 0, 0}, {-x, y, z, 0, W}, {x, y, z, U, W}}},
        {{-1, 0, 0}, {{-x, y, -z, 0, 0}, {-x, -y, -z, V, 0}, {-x, -y, z, V, W}, {-x, y, z, 0, W}}},
        {{0, 0, 1}, {{-x, -y, z, 0, 0}, {x, -y, z, U, 0}, {x, y, z, U, V}, {-x, y, z, 0, V}}},
        {{0, 0, -1}, {{x, -y, -z, U, 0}, {-x, -y, -z, 0, 0}, {-x, y, -z, 0, V}, {x, y, -z, U, V}}},
    };
    std::array<BlockBoxVertex, 24> vertices{};
    for (int f = 0; f < 6; ++f) {
        for (int v = 0; v < 4; ++v) {
            BlockBoxVertex& out = vertices[std::size_t(4 * f + v)];
            const float* c = faces[f].corners[v];
            out = {{c[0], c[1], c[2]},
                   {faces[f].normal[0], faces[f].normal[1], faces[f].normal[2]},
                   {c[3], c[4]}};
        }
    }
    return vertices;
}

std::array<uint16_t, 36> blockBoxIndices() {
    std::array<uint16_t, 36> indices{};
    for (uint16_t k = 0; k < 6; ++k) {
        // Four vertices per face: k = 2 gives b = 8 and the indices 8, 9, 10, 11, 8, 10. Both
        // triangles share the diagonal b to b + 2 and wind the same way.
        const uint16_t b = uint16_t(4 * k);
        const uint16_t face[6] = {b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 3), b, uint16_t(b + 2)};
        for (int i = 0; i < 6; ++i) {
            indices[std::size_t(6 * k + i)] = face[i];
        }
    }
    return indices;
}

void buildBlockBoxMesh(Ogre::ManualObject& object, const Vec3i& size) {
    object.begin("BaseWhite", Ogre::RenderOperation::OT_TRIANGLE_LIST,
                 Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME);
    for (const BlockBoxVertex& v : blockBoxVertices(size)) {
        // position() starts a new vertex and the next two calls add to it, so it has to come
        // first.
        object.position(v.position[0], v.position[1], v.position[2]);
        object.normal(v.normal[0], v.normal[1], v.normal[2]);
        object.textureCoord(v.uv[0], v.uv[1]);
    }
    const std::array<uint16_t, 36> indices = blockBoxIndices();
    for (std::size_t i = 0; i < indices.size(); i += 3) {
        object.triangle(indices[i], indices[i + 1], indices[i + 2]);
    }
    object.end();
}

Ogre::Entity* createBlockEntity(Ogre::SceneManager* sceneManager, const Vec3i& size) {
    if (sceneManager == nullptr) {
        return nullptr;
    }
    // The increment is atomic and its own result is used, so two calls cannot end up with the same
    // number.
    const uint32_t n = ++blockCounter;
    const std::string name = "Block:" + std::to_string(n);
    // One mesh per box size, kept for later boxes of that size, so that previews made again
    // and again do not leave a mesh behind each time.
    const std::string meshName =
        "BlockBox:" + std::to_string(size.x) + "," + std::to_string(size.y) + "," + std::to_string(size.z);
    const std::string& group = Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME;
    if (!Ogre::MeshManager::getSingleton().resourceExists(meshName, group)) {
        // The manual object is only a carrier: the mesh keeps its own copy of the geometry, so the
        // object can go right after the conversion. Manual objects and entities are kept apart by
        // type in the scene manager, so both may use the same name.
        Ogre::ManualObject* object = sceneManager->createManualObject(name);
        buildBlockBoxMesh(*object, size);
        object->convertToMesh(meshName, group);
        sceneManager->destroyManualObject(object);
    }
    return sceneManager->createEntity(name, meshName, group);
}
