#pragma once

#include "plugin/BatchRenderable.h"

#include <OgreAxisAlignedBox.h>
#include <OgreHardwareVertexBuffer.h>

#include <cstdint>
#include <vector>

// The base of batches whose vertices the caller writes in a layout of its own choosing: it
// keeps that layout (a list of engine vertex elements) and makes the buffers for it. It has no
// factory and reports the engine's simple renderable type.
class StaticMesh : public BatchRenderable {
public:
    // What a caller asks storage for.
    struct MeshData {
        Ogre::AxisAlignedBox bounds;
        // Bytes per vertex: must be the size of the declared layout.
        uint32_t vertexSize = 0;
        uint32_t vertexCount = 0;
        uint32_t indexCount = 0;
    };

    explicit StaticMesh(const Ogre::String& name);

    using Ogre::SimpleRenderable::setMaterial;
    // The material of that name from any resource group. An unknown name throws
    // Ogre::ItemIdentityException and keeps the material the batch had.
    void setMaterial(const Ogre::String& name);

    // Also remembers the camera for the frame.
    void _notifyCurrentCamera(Ogre::Camera* camera) override;

protected:
    // Vertex data with the declared layout and a buffer of that many vertices as source 0.
    void createVertexBuffer(size_t vertexCount);
    void createIndexBuffer(size_t indexCount, bool indices32);
    void destroyVertexBuffer();
    void destroyIndexBuffer();

    // The size of source 0 of the declared layout.
    size_t declaredVertexSize() const;

    std::vector<Ogre::VertexElement> vertexElements;
    int32_t totalVertexCount = 0;
    int32_t totalIndexCount = 0;
    size_t vertexSize = 0;
    Ogre::Camera* camera = nullptr;
};
