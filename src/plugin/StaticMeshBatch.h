#pragma once

#include "plugin/StaticMesh.h"

#include <cstdint>
#include <memory>
#include <unordered_map>

// Static meshes whose vertices the caller writes itself, merged into one vertex buffer and one
// 32-bit index buffer. The caller declares the vertex layout, asks storage for each mesh under
// an id, fills it (indices relative to the mesh's own vertices) and builds. The batch keeps
// every mesh, so meshes can be removed by id and the rest built again.
class StaticMeshBatch : public StaticMesh {
public:
    static const Ogre::String ms_movableType;

    explicit StaticMeshBatch(const Ogre::String& name);

    // The layout of every mesh's vertices; set before meshes are added.
    void setVertexElements(const std::vector<Ogre::VertexElement>& elements);
    // Storage for one mesh under the id, returned through the out arguments, for the caller to
    // fill before the next build. Refused (false, both null) when the mesh's vertex size is not
    // that of the declared layout.
    bool addMesh(int32_t id, const MeshData& mesh, unsigned char** vertices, uint32_t** indices);
    // Removes the id's meshes and returns how many there were; nothing is rebuilt.
    int32_t removeMesh(int32_t id);
    int32_t getMeshCount() const;
    int32_t getMeshCount(int32_t id) const;
    // The bounding box of all meshes, and the merged buffers (none without meshes).
    void build();

    const Ogre::String& getMovableType() const override;
    // Queued when the buffers exist and the viewport the camera renders into shows the batch's
    // visibility flags.
    void _updateRenderQueue(Ogre::RenderQueue* queue) override;

private:
    struct Stored {
        MeshData data;
        std::unique_ptr<unsigned char[]> vertices;
        std::unique_ptr<uint32_t[]> indices;
    };

    // Copies every mesh into the buffers; whether any index was written.
    bool updateBuffers();

    std::unordered_multimap<int32_t, Stored> meshes;
};
