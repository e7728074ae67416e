#pragma once

#include "plugin/BatchRenderable.h"

#include <OgreColourValue.h>
#include <OgreQuaternion.h>
#include <OgreVector.h>

#include <cstdint>
#include <map>
#include <unordered_map>

namespace Ogre {
class SubMesh;
}

// Placed copies of engine sub-meshes of one material merged into one vertex and one index
// buffer, drawn in one call. Each copy is scaled, rotated and moved on the CPU when the batch
// is built and tagged per vertex with its slot and texture layer. Records are filed under a
// caller's group key; a change shows after the next build.
//
// Merged vertex: position at 0; normal at 12; texture coordinates 0 at 24: u, v, slot value,
// layer; tangent (4 floats) at 40 only when every record's source has one; then the diffuse
// colour: 44 bytes, or 60 with tangents. The slot value is the record's slot, plus 4096 times
// the slot that the record's blend slots give a vertex's first blend index. Such a vertex is only
// scaled, not turned or moved: its own slot places it in the record's body.
//
// Indices are 16-bit while the merged vertices fit them (at most 65,536), 32-bit beyond.
class MeshBatch : public BatchRenderable {
public:
    struct Mesh {
        // The geometry copied at build time; not owned, must stay loaded while the record is
        // held. A record without one is counted but adds nothing.
        Ogre::SubMesh* subMesh = nullptr;
        Ogre::Vector3 scale{1, 1, 1};
        Ogre::Vector3 position{0, 0, 0};
        Ogre::Quaternion orientation = Ogre::Quaternion::IDENTITY;
        int32_t layer = 0;
        Ogre::RGBA colour = 0xFFFFFFFF;
        int32_t slot = 0;
        // Blend index to slot, for vertices bound to a bone with a slot of its own (the turned
        // wheel of a steering seat), which places them in the body.
        std::map<int32_t, int32_t> blendSlots;
    };

    static const Ogre::String ms_movableType;
    static constexpr size_t VertexSize = 44;
    static constexpr size_t TangentVertexSize = 60;

    explicit MeshBatch(const Ogre::String& name);

    void addMesh(int32_t group, const Mesh& mesh);
    // Removes the group's records and returns how many there were; the last build stays drawn.
    int32_t removeMeshGroup(int32_t group);
    // Removes all records and the merged buffers: nothing is drawn until records are built.
    void clear();
    // Rebuilds the merged buffers from all records and returns the number of records held.
    int32_t build();
    int32_t getMeshCount() const;
    bool usesIndices32() const { return indices32; }

    const Ogre::String& getMovableType() const override;
    // Queued whenever merged vertices and indices exist.
    void _updateRenderQueue(Ogre::RenderQueue* queue) override;

protected:
    // Makes the merged buffers and returns the vertex size in bytes.
    size_t createVertexBuffer(size_t vertexCount, size_t indexCount, bool tangents);
    void destroyVertexBuffer();
    int32_t buildVertexBuffer();

private:
    std::unordered_multimap<int32_t, Mesh> meshes;
    bool indices32 = false;
};
