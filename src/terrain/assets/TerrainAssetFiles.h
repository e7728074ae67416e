#pragma once

#include <OgreHardwareVertexBuffer.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Ogre {
class SubMesh;
}

// Copies the sub-mesh's vertices (its own or the mesh's shared ones, from their vertex start)
// into `out`, laid out by `target` with targetVertexSize bytes a vertex. Each element takes the
// bytes of the source element of the same semantic and index, never more than the target
// element holds; what a shorter source leaves is zero. `out` holds the vertex count times the
// vertex size. False with the reason in `error` when a target element has no source, or the
// buffers hold fewer vertices than the vertex data claims.
bool mergeSubmeshVertexData(const Ogre::SubMesh& subMesh, const std::vector<Ogre::VertexElement>& target,
                            unsigned char* out, size_t targetVertexSize, std::string& error);

// The sub-mesh's 16-bit indices from its index start. False with the reason when they are
// 32-bit, lie outside the buffer, or name a vertex at or past vertexCount.
bool readSubMeshIndices(const Ogre::SubMesh& subMesh, size_t vertexCount, std::vector<uint16_t>& out,
                        std::string& error);
