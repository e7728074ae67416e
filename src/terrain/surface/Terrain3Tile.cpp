/*
 * Keeps one patch's vertices, indices and material words in plain arrays and copies them to the
 * engine on request. init fills what stays the same for the tile's lifetime, build replaces the
 * sampled values and picks the quad diagonals, and updateMesh then uploads the result. Because the
 * arrays and the engine buffers are separate, a tile can be rebuilt while its previous shape is
 * still drawn. The slot given to init decides which texture slice writeMaterialSlice fills.
 */
#include "terrain/surface/Terrain3Tile.h"

#include "terrain/generation/ITerrainGenerator.h"

#include <OgreHardwareBufferManager.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreMeshManager.h>
#include <OgreSubMesh.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The quad whose lower-left vertex is b: its four corners b, b + 1, b + 17, b + 18.
constexpr int Row = Terrain3Tile::Side;

} // namespace

void Terrain3Tile::init(int slotNumber, std::string tileName) {
    slot = slotNumber;
    name = std::move(tileName);
    for (int r = 0; r < Side; ++r) {
        for (int c = 0; c < Side; ++c) {
            Terrain3PatchVertex& v = vertices[std::size_t(r * Side + c)];
            v.position[0] = float(c);
            v.position[1] = float(r);
            v.position[2] = 0.0f;
            v.position[3] = 0.0f;
            v.normal[0] = 0.0f;
            v.normal[1] = 0.0f;
            v.normal[2] = 1.0f;
            v.normal[3] = 1.0f;
            v.uv[0] = float(c) * 0.0625f;
            v.uv[1] = float(r) * 0.0625f;
            // The slot is stored in each vertex and matches the slice that writeMaterialSlice
            // fills, so patches can share one material and still be told apart.
            v.uv[2] = float(slot);
            v.uv[3] = 0.0f;
            v.colour = 0;
        }
    }
    std::size_t i = 0;
    for (int r = 0; r < 16; ++r) {
        for (int c = 0; c < 16; ++c) {
            const uint32_t b = uint32_t(Row * r + c);
            // The first quad has b = 0 and gives the triangles 0, 1, 17 and 1, 18, 17, both
            // counter-clockwise seen from above. This is also the cut triangulate chooses for flat
            // ground.
            for (uint32_t index : {b, b + 1, b + Row, b + 1, b + Row + 1, b + Row}) {
                indices[i++] = index;
            }
        }
    }
}

void Terrain3Tile::build(int x0, int y0, int level, const std::shared_ptr<ITerrainGenerator>& generator) {
    // The surface builds levels 0 to 3; the generator knows lods up to 5.
    if (!generator || level < 0 || level > 5) {
        return;
    }
    std::array<TerrainPatchSample, VertexCount> samples;
    generator->getPatchSamples(x0, y0, level, Side, samples.data());
    // The bounds start inverted so that the first sample within this range replaces both.
    lowest = 10000.0f;
    highest = -10000.0f;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const TerrainPatchSample& sample = samples[i];
        Terrain3PatchVertex& v = vertices[i];
        v.position[2] = sample.height;
        v.position[3] = sample.seamHeight;
        v.normal[0] = sample.normal.x;
        v.normal[1] = sample.normal.y;
        v.normal[2] = sample.seamNormal.x;
        v.normal[3] = sample.seamNormal.y;
        v.colour = sample.colour;
        lowest = std::min(lowest, sample.height);
        highest = std::max(highest, sample.height);
    }
    // The cut depends on the heights, so it has to follow the loop that stores them.
    triangulate();
    // Words lie twice as dense as vertices: 32 steps of m cover the same edge as 16 quads of 2 *
    // m. At level 0 the last column is at x0 + 32, which is the first column of the next patch of
    // that level, so neighbours share their border words.
    const int m = 1 << level;
    for (int r = 0; r < MaterialSide; ++r) {
        for (int c = 0; c < MaterialSide; ++c) {
            const std::size_t at = std::size_t(r * MaterialSide + c);
            generator->getGridMaterial(x0 + c * m, y0 + r * m, level, wordsA[at], wordsB[at]);
        }
    }
}

void Terrain3Tile::triangulate() {
    std::size_t i = 0;
    for (int r = 0; r < 16; ++r) {
        for (int c = 0; c < 16; ++c) {
            const uint32_t b = uint32_t(Row * r + c);
            const float hb = vertices[b].position[2];
            const float hb1 = vertices[b + 1].position[2];
            const float hb17 = vertices[b + Row].position[2];
            const float hb18 = vertices[b + Row + 1].position[2];
            // With corner heights b = 0, b + 1 = 5, b + 17 = 1 and b + 18 = 0, the differences are
            // 4 and 0, so the quad is cut from b to b + 18. Both cuts keep the same winding;
            // otherwise some triangles would face down.
            if (std::fabs(hb1 - hb17) > std::fabs(hb - hb18)) {
                for (uint32_t index : {b, b + 1, b + Row + 1, b, b + Row + 1, b + Row}) {
                    indices[i++] = index;
                }
            } else {
                for (uint32_t index : {b, b + 1, b + Row, b + 1, b + Row + 1, b + Row}) {
                    indices[i++] = index;
                }
            }
        }
    }
}

void Terrain3Tile::updateMesh() {
    if (!mesh) {
        // createMesh fills the new buffers itself, so no second write is needed.
        createMesh();
        return;
    }
    writeBuffers();
}

void Terrain3Tile::writeBuffers() {
    Ogre::VertexData* data = mesh->sharedVertexData;
    // Both buffers are replaced as a whole, so their old contents may be discarded. The indices
    // are written too because the diagonals change with the heights.
    data->vertexBufferBinding->getBuffer(0)->writeData(0, sizeof(Vertices), vertices.data(), true);
    mesh->getSubMesh(0)->indexData->indexBuffer->writeData(0, sizeof(Indices), indices.data(), true);
    // The box is in patch-local units, 16 by 16 quads, and the scene node's scale brings it to
    // world size.
    const Ogre::AxisAlignedBox box(0.0f, 0.0f, lowest, 16.0f, 16.0f, highest);
    mesh->_setBounds(box, false);
    mesh->_setBoundingSphereRadius(box.getHalfSize().length());
}

void Terrain3Tile::createMesh() {
    mesh = Ogre::MeshManager::getSingleton().createManual(name, ResourceGroup);
    Ogre::SubMesh* sub = mesh->createSubMesh();
    sub->useSharedVertices = true;

    // The mesh takes ownership of this vertex data and deletes it.
    mesh->sharedVertexData = new Ogre::VertexData();
    Ogre::VertexData* data = mesh->sharedVertexData;
    data->vertexCount = VertexCount;
    Ogre::VertexDeclaration* declaration = data->vertexDeclaration;
    // The offsets must follow the struct: position at byte 0, normal at 16, uv at 32 and colour at
    // 48.
    declaration->addElement(0, offsetof(Terrain3PatchVertex, position), Ogre::VET_FLOAT4, Ogre::VES_POSITION);
    declaration->addElement(0, offsetof(Terrain3PatchVertex, normal), Ogre::VET_FLOAT4, Ogre::VES_NORMAL);
    declaration->addElement(0, offsetof(Terrain3PatchVertex, uv), Ogre::VET_FLOAT4,
                            Ogre::VES_TEXTURE_COORDINATES, 0);
    declaration->addElement(0, offsetof(Terrain3PatchVertex, colour), Ogre::VET_UBYTE4_NORM,
                            Ogre::VES_DIFFUSE);

    Ogre::HardwareBufferManager& buffers = Ogre::HardwareBufferManager::getSingleton();
    Ogre::HardwareVertexBufferSharedPtr vertexBuffer = buffers.createVertexBuffer(
        sizeof(Terrain3PatchVertex), VertexCount, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, false);
    data->vertexBufferBinding->setBinding(0, vertexBuffer);

    // The 32-bit type has to match the uint32_t elements of Indices, since writeBuffers copies
    // them byte for byte.
    sub->indexData->indexBuffer = buffers.createIndexBuffer(
        Ogre::HardwareIndexBuffer::IT_32BIT, IndexCount, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, false);
    sub->indexData->indexStart = 0;
    sub->indexData->indexCount = IndexCount;

    writeBuffers();
    mesh->load();
}

void Terrain3Tile::writeMaterialSlice(const Ogre::TexturePtr& texture, const MaterialWords& words) const {
    if (!texture) {
        return;
    }
    // PixelBox wants a non-const pointer, but the blit only reads from it.
    Ogre::PixelBox source(MaterialSide, MaterialSide, 1, Ogre::PF_A8B8G8R8,
                          const_cast<uint32_t*>(words.data()));
    // The far side of the box is exclusive, so slot 7 spans depth 7 to 8, a single slice.
    const Ogre::Box target(0, 0, uint32_t(slot), MaterialSide, MaterialSide, uint32_t(slot) + 1);
    texture->getBuffer(0, 0)->blitFromMemory(source, target);
}
