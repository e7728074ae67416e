/*
 * Draws many copies of one mesh with hardware instancing. Vertex source 0 holds the mesh with its
 * pose offsets, written once by setSrcMesh; source 1 holds one record per instance and is
 * rewritten at each queue update with the instances the current camera sees. Instances may be
 * added before the mesh, since the instance stream is made once both exist. The camera must have
 * been notified before the queue update, or nothing is drawn.
 */
#include "plugin/PoseMeshInstanceBatch.h"

#include <OgreCamera.h>
#include <OgreException.h>
#include <OgreHardwareBufferManager.h>
#include <OgrePose.h>

#include <algorithm>
#include <cstring>

const Ogre::String PoseMeshInstanceBatch::ms_movableType = "PoseMeshInstanceBatch";

namespace {

// Each instance carries three weights, and the poses take texture coordinate sets 5 to 7, behind
// set 0 of the mesh and sets 1 to 4 of the instance.
constexpr size_t maxPoses = 3;

// A weight as a 16-bit fraction of 65535, clamped to 0..1 (never wrapping round).
uint32_t packWeight(float weight) {
    const float clamped = std::clamp(weight, 0.0f, 1.0f);
    // Rounds down: 0.5 gives 32767, and 1 gives 65535.
    return uint32_t(clamped * 65535.0f) & 0xFFFFu;
}

} // namespace

// The infinite box keeps the engine from culling the batch as a whole; instances are tested one by
// one in updateInstanceVertexBuffer.
PoseMeshInstanceBatch::PoseMeshInstanceBatch(const Ogre::String& name) : BatchRenderable(name) {
    Ogre::AxisAlignedBox box;
    box.setInfinite();
    setBoundingBox(box);
}

// Replaces the mesh and keeps the instances. Input is checked before anything is destroyed, so a
// call that throws on it leaves the former mesh in use. Poses beyond the third are ignored.
void PoseMeshInstanceBatch::setSrcMesh(const SrcMesh& mesh, const std::vector<Ogre::Pose*>& poses, float a,
                                       float b) {
    const size_t vertexCount = mesh.positions.size();
    const bool tangents = !mesh.tangents.empty();
    if (mesh.normals.size() < vertexCount || mesh.uvs.size() < vertexCount ||
        (tangents && mesh.tangents.size() < vertexCount)) {
        OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS,
                    "Every vertex needs a normal, texture coordinates and, "
                    "when tangents are given, a tangent.",
                    "PoseMeshInstanceBatch::setSrcMesh");
    }
    for (uint16_t index : mesh.indices) {
        if (index >= vertexCount) {
            OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS, "An index addresses no vertex.",
                        "PoseMeshInstanceBatch::setSrcMesh");
        }
    }
    if (vertexCount == 0 || mesh.indices.empty()) {
        OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS, "The mesh has no triangles.",
                    "PoseMeshInstanceBatch::setSrcMesh");
    }

    // Goes first because it needs the vertex data to find and detach the instance stream.
    destroyInstanceVertexBuffer();
    destroyVertexData();
    destroyIndexData();
    meshBounds = mesh.bounds;
    hasTangents = tangents;
    const size_t poseCount = std::min(poses.size(), maxPoses);

    mRenderOp.operationType = Ogre::RenderOperation::OT_TRIANGLE_LIST;
    mRenderOp.useIndexes = true;
    mRenderOp.vertexData = new Ogre::VertexData();
    mRenderOp.vertexData->vertexStart = 0;
    mRenderOp.vertexData->vertexCount = vertexCount;
    mRenderOp.indexData = new Ogre::IndexData();
    mRenderOp.indexData->indexStart = 0;
    mRenderOp.indexData->indexCount = mesh.indices.size();
    Ogre::VertexDeclaration* declaration = mRenderOp.vertexData->vertexDeclaration;
    size_t offset = 0;
    declaration->addElement(0, offset, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
    offset += 12;
    declaration->addElement(0, offset, Ogre::VET_FLOAT3, Ogre::VES_NORMAL);
    offset += 12;
    declaration->addElement(0, offset, Ogre::VET_FLOAT4, Ogre::VES_TEXTURE_COORDINATES, 0);
    offset += 16;
    if (hasTangents) {
        declaration->addElement(0, offset, Ogre::VET_FLOAT4, Ogre::VES_TANGENT);
        offset += 16;
    }
    for (size_t j = 0; j < poseCount; ++j) {
        declaration->addElement(0, offset, Ogre::VET_FLOAT3, Ogre::VES_TEXTURE_COORDINATES, uint16_t(5 + j));
        offset += 12;
    }
    // With tangents and two poses this is 40 + 16 + 24 = 80 bytes, or 20 floats per vertex.
    const size_t stride = offset;

    std::vector<float> vertices(vertexCount * stride / 4, 0.0f);
    for (size_t v = 0; v < vertexCount; ++v) {
        float* out = vertices.data() + v * stride / 4;
        // Only exactly opaque white marks a vertex, which then carries a and b; others, and those
        // beyond the end of the colours, carry zeros.
        const bool marked = v < mesh.colours.size() && mesh.colours[v] == 0xFFFFFFFFu;
        const float values[10] = {mesh.positions[v].x, mesh.positions[v].y, mesh.positions[v].z,
                                  mesh.normals[v].x,   mesh.normals[v].y,   mesh.normals[v].z,
                                  mesh.uvs[v].x,       mesh.uvs[v].y,       marked ? a : 0.0f,
                                  marked ? b : 0.0f};
        std::copy(values, values + 10, out);
        size_t at = 10;
        if (hasTangents) {
            for (int k = 0; k < 4; ++k) {
                out[at++] = mesh.tangents[v][k];
            }
        }
        for (size_t j = 0; j < poseCount; ++j) {
            Ogre::Vector3 poseOffset = Ogre::Vector3::ZERO;
            if (poses[j] != nullptr) {
                const auto& offsets = poses[j]->getVertexOffsets();
                // A pose lists offsets just for the vertices it moves; the others, and all
                // vertices of a null pose, get a zero offset.
                const auto found = offsets.find(v);
                if (found != offsets.end()) {
                    poseOffset = found->second;
                }
            }
            out[at++] = poseOffset.x;
            out[at++] = poseOffset.y;
            out[at++] = poseOffset.z;
        }
    }

    Ogre::HardwareBufferManager& buffers = Ogre::HardwareBufferManager::getSingleton();
    Ogre::HardwareVertexBufferSharedPtr vertexBuffer =
        buffers.createVertexBuffer(stride, vertexCount, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
    vertexBuffer->writeData(0, vertices.size() * 4, vertices.data(), true);
    mRenderOp.vertexData->vertexBufferBinding->setBinding(0, vertexBuffer);
    mRenderOp.indexData->indexBuffer =
        buffers.createIndexBuffer(Ogre::HardwareIndexBuffer::IT_16BIT, mesh.indices.size(),
                                  Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
    mRenderOp.indexData->indexBuffer->writeData(0, mesh.indices.size() * 2, mesh.indices.data(), true);
    mRenderOp.numberOfInstances = 0;
    // Attaches a stream to the new vertex data when instances are already held.
    createInstanceVertexBuffer();
}

// Adding an id again replaces its data and counts one more use, so an id added twice takes two
// removals to disappear. Only the first add raises the instance count and may grow the buffer.
void PoseMeshInstanceBatch::addInstance(uint32_t id, const Instance& instance) {
    Entry& entry = instances[id];
    entry.instance = instance;
    if (entry.uses++ == 0) {
        ++instanceCount;
        increaseBufferSize();
    }
}

// Changes neither the use count nor the buffer size; an unknown id is ignored.
void PoseMeshInstanceBatch::updateInstance(uint32_t id, const Instance& instance) {
    const auto found = instances.find(id);
    if (found != instances.end()) {
        found->second.instance = instance;
    }
}

void PoseMeshInstanceBatch::removeInstance(uint32_t id) {
    const auto found = instances.find(id);
    if (found == instances.end()) {
        return;
    }
    if (--found->second.uses > 0) {
        return;
    }
    instances.erase(found);
    --instanceCount;
    decreaseBufferSize();
}

void PoseMeshInstanceBatch::increaseBufferSize() {
    if (capacity >= instanceCount) {
        return;
    }
    // Doubling needs a start above zero. From capacity 4, a fifth instance leads to 8.
    capacity = std::max(capacity, 1u);
    while (capacity < instanceCount) {
        capacity *= 2;
    }
    destroyInstanceVertexBuffer();
    createInstanceVertexBuffer();
}

void PoseMeshInstanceBatch::decreaseBufferSize() {
    if (instanceCount > capacity / 2) {
        return;
    }
    // At capacity 8 the buffer shrinks to 4 once four instances are left. With none left it goes
    // down to 0, where the zero test ends the loop, since 0 <= 0 would hold for ever.
    while (capacity != 0 && instanceCount <= capacity / 2) {
        capacity /= 2;
    }
    destroyInstanceVertexBuffer();
    createInstanceVertexBuffer();
}

// Adds the instance elements to the mesh's declaration, so an earlier stream has to be destroyed
// first or they would be declared twice. The contents are written later, by
// updateInstanceVertexBuffer.
void PoseMeshInstanceBatch::createInstanceVertexBuffer() {
    // Without geometry the stream waits for the source mesh.
    if (instanceCount == 0 || capacity == 0 || mRenderOp.vertexData == nullptr) {
        return;
    }
    Ogre::VertexDeclaration* declaration = mRenderOp.vertexData->vertexDeclaration;
    for (uint16_t row = 0; row < 4; ++row) {
        declaration->addElement(1, row * 16, Ogre::VET_FLOAT4, Ogre::VES_TEXTURE_COORDINATES,
                                uint16_t(1 + row));
    }
    declaration->addElement(1, 64, Ogre::VET_UBYTE4_NORM, Ogre::VES_DIFFUSE);
    Ogre::HardwareVertexBufferSharedPtr buffer =
        Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
            InstanceRecordSize, capacity, Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY_DISCARDABLE);
    buffer->setIsInstanceData(true);
    // Moves on to the next record after each instance instead of after each vertex.
    buffer->setInstanceDataStepRate(1);
    mRenderOp.vertexData->vertexBufferBinding->setBinding(1, buffer);
}

void PoseMeshInstanceBatch::destroyInstanceVertexBuffer() {
    if (mRenderOp.vertexData == nullptr || !mRenderOp.vertexData->vertexBufferBinding->isBufferBound(1)) {
        return;
    }
    mRenderOp.vertexData->vertexBufferBinding->unsetBinding(1);
    Ogre::VertexDeclaration* declaration = mRenderOp.vertexData->vertexDeclaration;
    // Elements are removed by semantic and set, not by source. That leaves the mesh's own elements
    // alone because they use set 0 and sets from 5 up, and no diffuse colour.
    for (uint16_t set = 1; set <= 4; ++set) {
        declaration->removeElement(Ogre::VES_TEXTURE_COORDINATES, set);
    }
    declaration->removeElement(Ogre::VES_DIFFUSE);
    mRenderOp.numberOfInstances = 0;
}

// Writes the visible instances one after another from the start of the buffer and returns how many
// there are. Instances outside the view leave no gap, so that number is also the number to draw.
int32_t PoseMeshInstanceBatch::updateInstanceVertexBuffer() {
    if (mRenderOp.vertexData == nullptr || !mRenderOp.vertexData->vertexBufferBinding->isBufferBound(1) ||
        camera == nullptr) {
        return 0;
    }
    Ogre::HardwareVertexBufferSharedPtr buffer = mRenderOp.vertexData->vertexBufferBinding->getBuffer(1);
    auto* out = static_cast<unsigned char*>(buffer->lock(Ogre::HardwareBuffer::HBL_DISCARD));
    int32_t written = 0;
    for (const auto& [id, entry] : instances) {
        const Instance& instance = entry.instance;
        // A copy, because transform changes the box in place.
        Ogre::AxisAlignedBox box = meshBounds;
        box.transform(instance.transform);
        if (!camera->isVisible(box) || uint32_t(written) >= capacity) {
            continue;
        }
        float rows[12];
        // Only three rows are sent; the space of the fourth holds the packed weights, param and
        // layer.
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 4; ++column) {
                rows[row * 4 + column] = instance.transform[row][column];
            }
        }
        // Weights 1 and 0.5 pack to 0x7FFFFFFF, the first in the low half. Only the low 16 bits of
        // param are kept. The declaration calls these bytes floats, so the shader has to take them
        // as raw bits.
        const uint32_t words[3] = {
            packWeight(instance.weights[0]) | (packWeight(instance.weights[1]) << 16),
            packWeight(instance.weights[2]) | ((uint32_t(instance.param) & 0xFFFFu) << 16), 0};
        const float layer = float(instance.layer);
        std::memcpy(out, rows, sizeof rows);
        std::memcpy(out + 48, words, sizeof words);
        std::memcpy(out + 60, &layer, sizeof layer);
        std::memcpy(out + 64, &instance.colour, sizeof instance.colour);
        out += InstanceRecordSize;
        ++written;
    }
    buffer->unlock();
    return written;
}

void PoseMeshInstanceBatch::_notifyCurrentCamera(Ogre::Camera* current) {
    // Kept for the queue update that follows, which culls against it; the camera is not owned.
    camera = current;
    BatchRenderable::_notifyCurrentCamera(current);
}

const Ogre::String& PoseMeshInstanceBatch::getMovableType() const {
    return ms_movableType;
}

void PoseMeshInstanceBatch::_updateRenderQueue(Ogre::RenderQueue* queue) {
    // Runs at each queue update, so changed instances show without a rebuild. With no visible
    // instance the batch is not queued at all.
    mRenderOp.numberOfInstances = size_t(updateInstanceVertexBuffer());
    if (mRenderOp.numberOfInstances != 0) {
        queueSelf(queue);
    }
}
