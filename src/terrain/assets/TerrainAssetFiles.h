#pragma once

#include <OgreHardwareVertexBuffer.h>
#include <json/value.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class btCollisionShape;

namespace Ogre {
class SubMesh;
}

// A value that is a string naming a member of the asset's "vars" is that member's value (one
// step, not resolved again); any other value stands as it is. The result is a copy.
Json::Value resolveAssetVar(const Json::Value& vars, const Json::Value& value);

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

// The collision shape of an .obj file: one convex hull per object (the file's positions of its
// faces, in order), a compound of them when there are several. Objects whose faces name no
// usable position are left out. Null with the reason in `error` when the file cannot be read;
// null without one when no object has points. The caller owns the result (and a compound's
// children).
btCollisionShape* loadCollisionShape(const std::filesystem::path& path, std::string& error);

// Deletes a shape made by loadCollisionShape, a compound's children first.
void deleteCollisionShape(btCollisionShape* shape);
