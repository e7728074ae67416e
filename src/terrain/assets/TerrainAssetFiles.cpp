/*
 * Pulls vertices and indices out of Ogre hardware buffers into plain memory, in a layout the
 * caller picks. Both functions check the buffer ranges before they lock anything, so a failed
 * check leaves no buffer locked. Reasons are appended to the error string, so a caller that wants
 * just the latest one passes an empty string. The vertex count used for the merge is the natural
 * bound to give the index reader, since it rejects indices at or past that count.
 */
#include "terrain/assets/TerrainAssetFiles.h"

#include <OgreHardwareIndexBuffer.h>
#include <OgreMesh.h>
#include <OgreSubMesh.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

namespace {

// Used for error texts only; a semantic outside the list gives an empty name.
const char* semanticName(Ogre::VertexElementSemantic semantic) {
    switch (semantic) {
    case Ogre::VES_POSITION:
        return "VES_POSITION";
    case Ogre::VES_BLEND_WEIGHTS:
        return "VES_BLEND_WEIGHTS";
    case Ogre::VES_BLEND_INDICES:
        return "VES_BLEND_INDICES";
    case Ogre::VES_NORMAL:
        return "VES_NORMAL";
    case Ogre::VES_DIFFUSE:
        return "VES_DIFFUSE";
    case Ogre::VES_SPECULAR:
        return "VES_SPECULAR";
    case Ogre::VES_TEXTURE_COORDINATES:
        return "VES_TEXTURE_COORDINATES";
    case Ogre::VES_BINORMAL:
        return "VES_BINORMAL";
    case Ogre::VES_TANGENT:
        return "VES_TANGENT";
    default:
        return "";
    }
}

// A sub-mesh either uses its parent mesh's shared vertices or has its own. The result may be null,
// which the merge tests for.
const Ogre::VertexData* vertexDataOf(const Ogre::SubMesh& subMesh) {
    return subMesh.useSharedVertices ? subMesh.parent->sharedVertexData : subMesh.vertexData;
}

} // namespace

// Works in two passes: the first finds and checks a source for each target element, the second
// locks the buffers and copies. On a failure after the null test, `out` has already been zeroed.
bool mergeSubmeshVertexData(const Ogre::SubMesh& subMesh, const std::vector<Ogre::VertexElement>& target,
                            unsigned char* out, size_t targetVertexSize, std::string& error) {
    const Ogre::VertexData* vertexData = vertexDataOf(subMesh);
    if (vertexData == nullptr) {
        error += "The submesh has no vertex data";
        return false;
    }
    const size_t start = vertexData->vertexStart;
    const size_t count = vertexData->vertexCount;
    // Fills in advance whatever the copies will not reach: a two-float source (8 bytes) in a
    // three-float target (12 bytes) leaves the last 4 bytes zero, as do gaps in the target layout.
    std::memset(out, 0, count * targetVertexSize);

    // One planned byte copy per target element; both offsets count from the start of a vertex.
    struct Copy {
        unsigned short source = 0;
        size_t sourceOffset = 0;
        size_t size = 0;
        size_t targetOffset = 0;
    };
    std::vector<Copy> copies;
    const Ogre::VertexBufferBinding& binding = *vertexData->vertexBufferBinding;
    for (const Ogre::VertexElement& wanted : target) {
        const Ogre::VertexElement* found =
            vertexData->vertexDeclaration->findElementBySemantic(wanted.getSemantic(), wanted.getIndex());
        // An element may be declared while its source has no buffer, and getBuffer throws for an
        // unbound source, so this test has to come before it.
        if (found == nullptr || !binding.isBufferBound(found->getSource())) {
            error += std::string("Could not find semantic ") + semanticName(wanted.getSemantic()) +
                     " in source submesh";
            return false;
        }
        const Ogre::HardwareVertexBufferSharedPtr& buffer = binding.getBuffer(found->getSource());
        // Three ranges must hold: the vertices from the start on lie in the buffer, the source
        // element lies in its vertex, and the target element lies in the output vertex. With start
        // 10 and count 20 the buffer needs at least 30 vertices.
        if (buffer->getNumVertices() < start + count ||
            found->getOffset() + found->getSize() > buffer->getVertexSize() ||
            wanted.getOffset() + wanted.getSize() > targetVertexSize) {
            error +=
                std::string("Semantic ") + semanticName(wanted.getSemantic()) + " lies outside its buffer";
            return false;
        }
        // The smaller size wins, so a wide source cannot spill into the next target element.
        copies.push_back({found->getSource(), found->getOffset(),
                          std::min(found->getSize(), wanted.getSize()), wanted.getOffset()});
    }

    // Interleaved elements share one source buffer, and Ogre does not allow a locked buffer to be
    // locked again, so each source is locked once and its pointer kept.
    std::map<unsigned short, const unsigned char*> locked;
    for (const Copy& copy : copies) {
        if (locked.count(copy.source) == 0) {
            const auto& buffer = binding.getBuffer(copy.source);
            locked[copy.source] =
                static_cast<const unsigned char*>(buffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY));
        }
    }
    for (size_t v = 0; v < count; ++v) {
        unsigned char* vertexOut = out + v * targetVertexSize;
        for (const Copy& copy : copies) {
            const size_t stride = binding.getBuffer(copy.source)->getVertexSize();
            // The source skips the vertex start but the output does not: with start 10, stride 32
            // and source offset 12, output vertex 2 reads from byte 12 * 32 + 12 = 396.
            std::memcpy(vertexOut + copy.targetOffset,
                        locked[copy.source] + (start + v) * stride + copy.sourceOffset, copy.size);
        }
    }
    for (const auto& [source, pointer] : locked) {
        binding.getBuffer(source)->unlock();
    }
    return true;
}

// A sub-mesh without indices is a success with an empty `out`; callers that need triangles must
// test for that.
bool readSubMeshIndices(const Ogre::SubMesh& subMesh, size_t vertexCount, std::vector<uint16_t>& out,
                        std::string& error) {
    out.clear();
    const Ogre::IndexData* indexData = subMesh.indexData;
    if (indexData == nullptr || indexData->indexCount == 0) {
        return true;
    }
    const Ogre::HardwareIndexBufferSharedPtr& buffer = indexData->indexBuffer;
    if (!buffer) {
        error += "The submesh has no index buffer";
        return false;
    }
    // Must come before the lock below, whose result is read as 16-bit values.
    if (buffer->getType() != Ogre::HardwareIndexBuffer::IT_16BIT) {
        error += "32-bit indices are not supported";
        return false;
    }
    if (buffer->getNumIndexes() < indexData->indexStart + indexData->indexCount) {
        error += "The indices lie outside their buffer";
        return false;
    }
    // The lock takes a byte offset and length, so start 6 and count 12 become 12 and 24. The
    // pointer already stands at the first wanted index.
    const auto* indices = static_cast<const uint16_t*>(buffer->lock(indexData->indexStart * sizeof(uint16_t),
                                                                    indexData->indexCount * sizeof(uint16_t),
                                                                    Ogre::HardwareBuffer::HBL_READ_ONLY));
    out.assign(indices, indices + indexData->indexCount);
    buffer->unlock();
    // Checks the copy after the unlock, so the failure path has nothing to release. With 4
    // vertices the indices 0 to 3 pass; a 4 empties `out` and fails.
    if (std::any_of(out.begin(), out.end(), [&](uint16_t index) { return index >= vertexCount; })) {
        out.clear();
        error += "An index lies past the vertices";
        return false;
    }
    return true;
}
