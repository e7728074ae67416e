/*
 * Collects meshes in main memory and merges them into a single indexed triangle list on demand.
 * addMesh hands out zeroed arrays for the caller to fill and removeMesh drops them; both keep the
 * totals current but leave the buffers alone. build sizes new buffers from those totals and
 * updateBuffers copies the meshes in, so drawing shows the state of the last build.
 */
#include "plugin/StaticMeshBatch.h"

#include <OgreCamera.h>
#include <OgreRenderQueue.h>
#include <OgreSceneNode.h>
#include <OgreViewport.h>

#include <cstring>

const Ogre::String StaticMeshBatch::ms_movableType = "StaticMeshBatch";

StaticMeshBatch::StaticMeshBatch(const Ogre::String& name) : StaticMesh(name) {
    setBoundingBox(Ogre::AxisAlignedBox());
}

// Stored meshes keep their old size while the next build copies with the new one, so change the
// layout only while the batch is empty.
void StaticMeshBatch::setVertexElements(const std::vector<Ogre::VertexElement>& elements) {
    vertexElements = elements;
}

bool StaticMeshBatch::addMesh(int32_t id, const MeshData& mesh, unsigned char** vertices,
                              uint32_t** indices) {
    *vertices = nullptr;
    *indices = nullptr;
    const size_t declared = declaredVertexSize();
    if (declared == 0 || mesh.vertexSize != declared) {
        return false;
    }
    // The size is multiplied as size_t, since the product of two 32-bit counts could wrap.
    Stored stored{mesh, std::make_unique<unsigned char[]>(size_t(mesh.vertexCount) * mesh.vertexSize),
                  std::make_unique<uint32_t[]>(mesh.indexCount)};
    *vertices = stored.vertices.get();
    *indices = stored.indices.get();
    totalVertexCount += int32_t(mesh.vertexCount);
    totalIndexCount += int32_t(mesh.indexCount);
    // The move hands over only the owning pointers, so the addresses given to the caller stay
    // valid until the mesh is removed or the batch destroyed. An id already present gains another
    // mesh.
    meshes.emplace(id, std::move(stored));
    return true;
}

int32_t StaticMeshBatch::removeMesh(int32_t id) {
    const auto [first, last] = meshes.equal_range(id);
    int32_t removed = 0;
    for (auto it = first; it != last; ++it) {
        totalVertexCount -= int32_t(it->second.data.vertexCount);
        totalIndexCount -= int32_t(it->second.data.indexCount);
        ++removed;
    }
    meshes.erase(first, last);
    return removed;
}

int32_t StaticMeshBatch::getMeshCount() const {
    return int32_t(meshes.size());
}

int32_t StaticMeshBatch::getMeshCount(int32_t id) const {
    return int32_t(meshes.count(id));
}

void StaticMeshBatch::build() {
    Ogre::AxisAlignedBox bounds;
    for (const auto& [id, mesh] : meshes) {
        bounds.merge(mesh.data.bounds);
    }
    setBoundingBox(bounds);
    // The node caches bounds merged from its attached objects and must be told that this box
    // changed.
    if (Ogre::SceneNode* node = getParentSceneNode()) {
        node->needUpdate();
    }

    destroyVertexBuffer();
    destroyIndexBuffer();
    if (meshes.empty() || totalVertexCount <= 0 || totalIndexCount <= 0) {
        return;
    }
    createVertexBuffer(size_t(totalVertexCount));
    createIndexBuffer(size_t(totalIndexCount), true);
    updateBuffers();
}

// Each mesh's indices are shifted by the vertices copied before it: after a mesh of 4 vertices and
// 6 indices, the next mesh's indices 0, 1, 2 become 4, 5, 6 and start at place 6. The multimap
// gives no fixed order among ids.
bool StaticMeshBatch::updateBuffers() {
    Ogre::HardwareVertexBufferSharedPtr vertexBuffer =
        mRenderOp.vertexData->vertexBufferBinding->getBuffer(0);
    Ogre::HardwareIndexBufferSharedPtr indexBuffer = mRenderOp.indexData->indexBuffer;
    auto* vertexOut = static_cast<unsigned char*>(vertexBuffer->lock(Ogre::HardwareBuffer::HBL_DISCARD));
    auto* indexOut = static_cast<uint32_t*>(indexBuffer->lock(Ogre::HardwareBuffer::HBL_DISCARD));
    uint32_t vertexBase = 0;
    size_t indexTotal = 0;
    for (const auto& [id, mesh] : meshes) {
        std::memcpy(vertexOut + size_t(vertexBase) * vertexSize, mesh.vertices.get(),
                    size_t(mesh.data.vertexCount) * vertexSize);
        for (uint32_t i = 0; i < mesh.data.indexCount; ++i) {
            // An index past the mesh's own vertices would reach into another mesh or past the
            // buffer: it is drawn as the mesh's first vertex instead.
            const uint32_t index = mesh.indices[i] < mesh.data.vertexCount ? mesh.indices[i] : 0;
            indexOut[indexTotal + i] = index + vertexBase;
        }
        vertexBase += mesh.data.vertexCount;
        indexTotal += mesh.data.indexCount;
    }
    vertexBuffer->unlock();
    indexBuffer->unlock();
    mRenderOp.vertexData->vertexCount = vertexBase;
    mRenderOp.indexData->indexCount = indexTotal;
    return indexTotal != 0;
}

const Ogre::String& StaticMeshBatch::getMovableType() const {
    return ms_movableType;
}

void StaticMeshBatch::_updateRenderQueue(Ogre::RenderQueue* queue) {
    if (mRenderOp.vertexData == nullptr || mRenderOp.indexData == nullptr || camera == nullptr) {
        return;
    }
    const Ogre::Viewport* viewport = camera->getViewport();
    // Flags 4 against a mask of 3 share no bit and hide the batch; a camera without a viewport
    // skips this test.
    if (viewport != nullptr && (getVisibilityFlags() & viewport->getVisibilityMask()) == 0) {
        return;
    }
    queueSelf(queue);
}
