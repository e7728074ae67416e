/*
 * Copies a sub-mesh's geometry out of its Ogre hardware buffers into the plain arrays of a batch's
 * source mesh. The pose overload does the reading: it locks the bound vertex buffers, finds where
 * each attribute lies, reads vertex by vertex while growing the bounding box, unlocks, and then
 * copies the indices and checks them against the positions it read. The grass overload runs the
 * pose one on a temporary record and moves out the arrays it needs. Both replace the whole output
 * record, so nothing of an earlier mesh survives in it.
 */
#include "render/batches/SubMeshGeometry.h"

#include <OgreHardwareBufferManager.h>
#include <OgreMesh.h>
#include <OgreSubMesh.h>

#include <cstring>
#include <map>
#include <utility>

namespace {

// Where one attribute lies in locked memory: its value for vertex v starts at data + v * stride +
// offset. The pointer is borrowed from the lock and ends with it.
struct ElementSource {
    const unsigned char* data = nullptr;
    size_t offset = 0;
    size_t stride = 0;
    Ogre::VertexElementType type = Ogre::VET_FLOAT1;
};

// The first element of the semantic (source index 0) in one of the locked buffers; false when
// absent.
bool findElement(const Ogre::VertexData& vertexData, Ogre::VertexElementSemantic semantic,
                 const std::map<unsigned short, const unsigned char*>& locked, ElementSource& out) {
    const Ogre::VertexElement* element = vertexData.vertexDeclaration->findElementBySemantic(semantic, 0);
    if (element == nullptr) {
        return false;
    }
    // Attributes interleaved in one buffer share a source number, so they find the same pointer
    // here and differ only in their offset.
    const auto found = locked.find(element->getSource());
    if (found == locked.end()) {
        return false;
    }
    out.data = found->second;
    out.offset = element->getOffset();
    out.stride = vertexData.vertexBufferBinding->getBuffer(element->getSource())->getVertexSize();
    out.type = element->getType();
    return true;
}

// The vertex number counts from the start of the buffer, so the caller has to include vertexStart.
// Copying with memcpy means the address need not be aligned for a float.
void readFloats(const ElementSource& source, size_t vertex, float* out, int count) {
    std::memcpy(out, source.data + vertex * source.stride + source.offset, size_t(count) * sizeof(float));
}

} // namespace

Ogre::AxisAlignedBox extractSubMeshGeometry(const Ogre::SubMesh& subMesh,
                                            PoseMeshInstanceBatch::SrcMesh& out) {
    out = PoseMeshInstanceBatch::SrcMesh{};
    Ogre::AxisAlignedBox bounds;
    const Ogre::VertexData* vertexData =
        subMesh.useSharedVertices ? subMesh.parent->sharedVertexData : subMesh.vertexData;
    if (vertexData == nullptr) {
        // The box is still null here, and out already holds an empty record.
        return bounds;
    }
    const size_t vertexCount = vertexData->vertexCount;
    const size_t start = vertexData->vertexStart;

    // Each source is locked once up front and shared by its attributes, because Ogre does not
    // allow a second lock on a buffer that is already locked.
    std::map<unsigned short, const unsigned char*> locked;
    for (const auto& [source, buffer] : vertexData->vertexBufferBinding->getBindings()) {
        locked[source] = static_cast<const unsigned char*>(buffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY));
    }

    ElementSource position;
    ElementSource normal;
    ElementSource uv;
    ElementSource tangent;
    ElementSource colour;
    // An attribute counts as present only when its type has enough components for the reads below.
    // A two-component position therefore yields no vertices at all, while a one-component texture
    // coordinate falls back to (0, 0).
    const bool hasPosition = findElement(*vertexData, Ogre::VES_POSITION, locked, position) &&
                             Ogre::VertexElement::getTypeCount(position.type) >= 3;
    const bool hasNormal = findElement(*vertexData, Ogre::VES_NORMAL, locked, normal) &&
                           Ogre::VertexElement::getTypeCount(normal.type) >= 3;
    const bool hasUv = findElement(*vertexData, Ogre::VES_TEXTURE_COORDINATES, locked, uv) &&
                       Ogre::VertexElement::getTypeCount(uv.type) >= 2;
    const bool hasTangent = findElement(*vertexData, Ogre::VES_TANGENT, locked, tangent) &&
                            Ogre::VertexElement::getTypeCount(tangent.type) >= 3;
    const bool hasColour = findElement(*vertexData, Ogre::VES_DIFFUSE, locked, colour);

    if (hasPosition) {
        out.positions.reserve(vertexCount);
        out.normals.reserve(vertexCount);
        out.uvs.reserve(vertexCount);
        if (hasTangent) {
            out.tangents.reserve(vertexCount);
        }
        if (hasColour) {
            out.colours.reserve(vertexCount);
        }
        // With vertexStart 100 and vertexCount 50 this reads buffer vertices 100 to 149, which
        // become 0 to 49 in the output, the numbering the indices are checked against.
        for (size_t v = start; v < start + vertexCount; ++v) {
            float p[3];
            readFloats(position, v, p, 3);
            out.positions.emplace_back(p[0], p[1], p[2]);
            bounds.merge(out.positions.back());
            // Normals and texture coordinates get an entry even when the mesh lacks them, so both
            // arrays stay as long as the positions. A missing normal becomes +Z.
            float n[3] = {0, 0, 1};
            if (hasNormal) {
                readFloats(normal, v, n, 3);
            }
            out.normals.emplace_back(n[0], n[1], n[2]);
            float t[2] = {0, 0};
            if (hasUv) {
                readFloats(uv, v, t, 2);
            }
            out.uvs.emplace_back(t[0], t[1]);
            if (hasTangent) {
                // A three-component tangent keeps the fourth value at 1.
                float g[4] = {0, 0, 0, 1};
                readFloats(tangent, v, g, Ogre::VertexElement::getTypeCount(tangent.type) >= 4 ? 4 : 3);
                out.tangents.emplace_back(g[0], g[1], g[2], g[3]);
            }
            if (hasColour) {
                Ogre::RGBA c = 0;
                std::memcpy(&c, colour.data + v * colour.stride + colour.offset, sizeof c);
                out.colours.push_back(c);
            }
        }
    }
    // The pointers in locked and in the element sources are dead after this loop, so vertex reads
    // have to come before it.
    for (const auto& [source, buffer] : vertexData->vertexBufferBinding->getBindings()) {
        buffer->unlock();
    }

    const Ogre::IndexData* indexData = subMesh.indexData;
    if (indexData != nullptr && indexData->indexBuffer &&
        indexData->indexBuffer->getType() == Ogre::HardwareIndexBuffer::IT_16BIT) {
        const size_t count = indexData->indexCount;
        out.indices.reserve(count);
        // The lock covers only this sub-mesh's share of the index buffer: indexStart 30 and
        // indexCount 60 lock 120 bytes from byte 60, and indices[0] is then the sub-mesh's first
        // index.
        const auto* indices = static_cast<const uint16_t*>(
            indexData->indexBuffer->lock(indexData->indexStart * sizeof(uint16_t), count * sizeof(uint16_t),
                                         Ogre::HardwareBuffer::HBL_READ_ONLY));
        bool valid = true;
        for (size_t i = 0; i < count; ++i) {
            valid = valid && indices[i] < out.positions.size();
            out.indices.push_back(indices[i]);
        }
        indexData->indexBuffer->unlock();
        // One index out of range drops the whole list: with 50 positions, 49 passes and 50 empties
        // it. Without positions any index fails, so such a mesh ends up with neither.
        if (!valid) {
            out.indices.clear();
        }
    }
    out.bounds = bounds;
    return bounds;
}

Ogre::AxisAlignedBox extractSubMeshGeometry(const Ogre::SubMesh& subMesh, GrassPatchBatch::SrcMesh& out) {
    PoseMeshInstanceBatch::SrcMesh full;
    const Ogre::AxisAlignedBox bounds = extractSubMeshGeometry(subMesh, full);
    // The fresh record resets the fields that are not filled below. The arrays can be moved
    // because full ends with this call.
    out = GrassPatchBatch::SrcMesh{};
    out.bounds = bounds;
    out.positions = std::move(full.positions);
    out.normals = std::move(full.normals);
    out.uvs = std::move(full.uvs);
    out.indices = std::move(full.indices);
    return bounds;
}
