#pragma once

#include <OgreAxisAlignedBox.h>
#include <OgreHardwareVertexBuffer.h>
#include <OgreMaterial.h>
#include <OgreQuaternion.h>
#include <OgreVector.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class btCollisionShape;

// Bits of a drawn sub-mesh's flag word. The low four bits are its vertex layout key.
namespace TerrainAssetFlags {
inline constexpr uint32_t NormalMap = 0x01;
inline constexpr uint32_t Colour = 0x02;
inline constexpr uint32_t InstanceColour = 0x10;
inline constexpr uint32_t Shadow = 0x20;
inline constexpr uint32_t ShadowOnly = 0x40;
inline constexpr uint32_t LayoutMask = 0x0F;

// The layout the geometry is cached in: a sub-mesh coloured by its instance reads no colour
// from its mesh.
inline constexpr uint32_t sourceLayoutKey(uint32_t flags) {
    const uint32_t key = flags & LayoutMask;
    return (flags & InstanceColour) != 0 ? (key & ~Colour) : key;
}
} // namespace TerrainAssetFlags

// One use of an engine sub-mesh. Uses that differ only in colour name or texture layers share
// their cached geometry: only mesh, index and flags take part in the order.
struct SubMeshKey {
    std::string meshName;
    std::string colourName;
    int32_t index = 0;
    uint32_t flags = 0;
    int32_t diffuseLayer = 0;
    int32_t normalLayer = -1;
    int32_t thirdLayer = 0;

    bool operator<(const SubMeshKey& other) const {
        if (meshName != other.meshName) {
            return meshName < other.meshName;
        }
        if (index != other.index) {
            return index < other.index;
        }
        return flags < other.flags;
    }
};

// The vertices and 16-bit indices of one sub-mesh use, interleaved in its source layout.
struct SubMeshGeometry {
    Ogre::AxisAlignedBox bounds;
    std::vector<Ogre::VertexElement> elements;
    std::vector<unsigned char> vertices;
    std::vector<uint16_t> indices;
    int32_t vertexSize = 0;
    int32_t vertexCount = 0;
    int32_t indexCount = 0;
};

struct TerrainAssetSubMesh {
    Ogre::MaterialPtr material;
    SubMeshKey key;
};

struct TerrainAssetLod {
    int32_t lowest = 0;
    int32_t highest = 0;
    std::vector<TerrainAssetSubMesh> subMeshes;
};

struct TerrainAssetType {
    Ogre::AxisAlignedBox bounds;
    std::vector<TerrainAssetLod> lods;
    // Owned by the manager; a compound owns nothing itself (the manager frees its children).
    btCollisionShape* collisionShape = nullptr;
    std::map<std::string, uint32_t> defaultColours;
    std::string physicsMaterial;
    float mass = 1.0f;
};

// One placed instance. The ground plane is x-y; a negative LOD is registered but not drawn.
struct PlacedAsset {
    int32_t cellX = 0;
    int32_t cellY = 0;
    std::string typeName;
    Ogre::Vector3 position = Ogre::Vector3::ZERO;
    Ogre::Quaternion orientation = Ogre::Quaternion::IDENTITY;
    float scale = 1.0f;
    int32_t lod = 0;
    // Four bytes each, used as packed colours (R in the low byte, then G, B, alpha).
    std::map<std::string, uint32_t> variables;
};
