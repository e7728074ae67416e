#pragma once

#include "plugin/BatchRenderable.h"

#include <OgreAxisAlignedBox.h>
#include <OgreColourValue.h>
#include <OgreMatrix4.h>
#include <OgreVector.h>

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace Ogre {
class Pose;
}

// Many copies of one pose-animated mesh in one hardware-instanced draw call. The shared
// geometry carries per vertex the offsets of up to three poses; each instance carries its
// transform and three pose weights. Instances are culled one by one against the camera each
// frame and only the visible ones are written; the instance buffer's capacity grows and
// shrinks by powers of two.
//
// Shared vertex (source 0): position at 0; normal at 12; texture coordinates 0 at 24: u, v,
// and the two marker values for vertices coloured pure white (else 0, 0); tangent (4 floats)
// at 40 when the source has tangents; then for pose j texture coordinates 5 + j (3 floats):
// the pose's offset of the vertex.
//
// Instance record (source 1, 68 bytes, step rate 1): texture coordinates 1, 2, 3 at 0, 16, 32:
// rows 0 to 2 of the transform; texture coordinates 4 at 48: the bits of two words, weights 0
// and 1 (low, high half), then weight 2 and the parameter's low 16 bits, a zero word and the
// layer as float; diffuse colour at 64. Weights are clamped to 0..1 and stored as 16-bit
// fractions of 65535.
class PoseMeshInstanceBatch : public BatchRenderable {
public:
    struct SrcMesh {
        Ogre::AxisAlignedBox bounds;
        std::vector<Ogre::Vector3> positions;
        std::vector<Ogre::Vector3> normals;
        std::vector<Ogre::Vector2> uvs;
        // Empty, or one per vertex.
        std::vector<Ogre::Vector4> tangents;
        // Any length; a vertex whose entry is pure white (0xFFFFFFFF) is marked.
        std::vector<Ogre::RGBA> colours;
        std::vector<uint16_t> indices;
    };

    struct Instance {
        Ogre::Matrix4 transform = Ogre::Matrix4::IDENTITY;
        std::array<float, 3> weights{0, 0, 0};
        int32_t param = 0;
        int32_t layer = 0;
        Ogre::RGBA colour = 0xFFFFFFFF;
    };

    static const Ogre::String ms_movableType;
    static constexpr size_t InstanceRecordSize = 68;

    explicit PoseMeshInstanceBatch(const Ogre::String& name);

    // Builds the shared geometry; a and b are the marker values of white vertices. Only the
    // first three poses are used. Throws Ogre::InvalidParametersException (and keeps the
    // geometry it had) when an array is shorter than the vertex count or an index addresses no
    // vertex.
    void setSrcMesh(const SrcMesh& mesh, const std::vector<Ogre::Pose*>& poses, float a, float b);
    // A new id is added; an id already held is counted once more and takes the new record.
    void addInstance(uint32_t id, const Instance& instance);
    // Replaces the record of an id held; an unknown id is ignored.
    void updateInstance(uint32_t id, const Instance& instance);
    // Counts an id down and removes it at zero; an unknown id is ignored.
    void removeInstance(uint32_t id);

    uint32_t getInstanceCount() const { return instanceCount; }
    uint32_t getCapacity() const { return capacity; }

    void _notifyCurrentCamera(Ogre::Camera* camera) override;
    const Ogre::String& getMovableType() const override;
    // Writes the visible instances and queues the batch when there is one.
    void _updateRenderQueue(Ogre::RenderQueue* queue) override;

private:
    struct Entry {
        Instance instance;
        int32_t uses = 0;
    };

    void increaseBufferSize();
    void decreaseBufferSize();
    void createInstanceVertexBuffer();
    void destroyInstanceVertexBuffer();
    int32_t updateInstanceVertexBuffer();

    Ogre::AxisAlignedBox meshBounds;
    bool hasTangents = false;
    std::map<uint32_t, Entry> instances;
    uint32_t instanceCount = 0;
    uint32_t capacity = 0;
    Ogre::Camera* camera = nullptr;
};
