#include "ProbeGenerator.h"
#include "support/HeadlessOgreScene.h"

#include "terrain/surface/Terrain3Tile.h"

#include <OgreHardwareBuffer.h>
#include <OgreMeshManager.h>
#include <OgreSubMesh.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Appends the bytes of each value, in order, as the engine's vertex buffer holds them.
template <typename... Values>
std::vector<uint8_t> bytesOf(Values... values) {
    std::vector<uint8_t> bytes;
    (
        [&](auto value) {
            uint8_t raw[sizeof(value)];
            std::memcpy(raw, &value, sizeof(value));
            bytes.insert(bytes.end(), raw, raw + sizeof(value));
        }(values),
        ...);
    return bytes;
}

std::vector<uint8_t> vertexBytes(const Terrain3PatchVertex& vertex) {
    const auto* raw = reinterpret_cast<const uint8_t*>(&vertex);
    return {raw, raw + sizeof(vertex)};
}

// The tile of slot 7 built from the probe at corner (x, y) of a level.
std::unique_ptr<Terrain3Tile> builtTile(ProbeGenerator& probe, int x, int y, int level) {
    auto tile = std::make_unique<Terrain3Tile>();
    tile->init(7, "TerrainPatch_7");
    tile->build(x, y, level, std::shared_ptr<ITerrainGenerator>(&probe, [](ITerrainGenerator*) {}));
    return tile;
}

} // namespace

// A vertex is 52 bytes: position (column, row, height, seam height), normal (x, y at the level,
// seam x, y), texture coordinates (column / 16, row / 16, slot, 0), then the ABGR colour.
TEST(Terrain3TileTest, APatchVertexHoldsItsFiftyTwoBytesInTheirPlaces) {
    ProbeGenerator probe;
    const auto tile = builtTile(probe, -256, 64, 3);
    struct Case {
        int row, column;
    };
    for (const Case c : {Case{0, 0}, Case{2, 5}, Case{16, 16}, Case{16, 0}}) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << ", column " << c.column);
        const int x = -256 + 16 * c.column;
        const int y = 64 + 16 * c.row;
        const Ogre::Vector3 n = ProbeGenerator::normal(x, y, 3);
        const Ogre::Vector3 m = ProbeGenerator::seamNormal(x, y, 3);
        const std::vector<uint8_t> expected =
            bytesOf(float(c.column), float(c.row), ProbeGenerator::height(x, y, 3),
                    ProbeGenerator::seamHeight(x, y, 3), n.x, n.y, m.x, m.y, float(c.column) / 16.0f,
                    float(c.row) / 16.0f, 7.0f, 0.0f, ProbeGenerator::colour(x, y, 3));
        ASSERT_EQ(expected.size(), 52u);
        EXPECT_EQ(vertexBytes(tile->getVertices()[std::size_t(c.row * 17 + c.column)]), expected);
    }
    // The colour's bytes are red, green, blue, alpha in memory: what the vertex declaration's
    // normalised bytes hand to the shader.
    const uint8_t* colour = reinterpret_cast<const uint8_t*>(&tile->getVertices()[0]) + 48;
    EXPECT_EQ(colour[0], uint8_t(-256 & 0xFF));
    EXPECT_EQ(colour[1], 64);
    EXPECT_EQ(colour[2], 3);
    EXPECT_EQ(colour[3], 0xFF);
}

// Vertices every 2 << level units, material samples every 1 << level units, 17 and 33 per side,
// rows up from the corner.
TEST(Terrain3TileTest, TheGeneratorIsSampledAtTheSpacingOfTheLevel) {
    struct Case {
        int x, y, level, vertexStep, materialStep;
    };
    for (const Case c : {Case{0, 0, 0, 2, 1}, Case{-256, 0, 3, 16, 8}, Case{64, -128, 2, 8, 4}}) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " at " << c.x << ", " << c.y);
        ProbeGenerator probe;
        probe.record = true;
        const auto tile = builtTile(probe, c.x, c.y, c.level);
        ASSERT_EQ(probe.heightPoints.size(), 289u);
        ASSERT_EQ(probe.materialPoints.size(), 1089u);
        EXPECT_EQ(probe.heightPoints.front(), (ProbeGenerator::Point{c.x, c.y, c.level}));
        EXPECT_EQ(probe.heightPoints[1], (ProbeGenerator::Point{c.x + c.vertexStep, c.y, c.level}));
        EXPECT_EQ(probe.heightPoints[17], (ProbeGenerator::Point{c.x, c.y + c.vertexStep, c.level}));
        EXPECT_EQ(probe.heightPoints.back(),
                  (ProbeGenerator::Point{c.x + 16 * c.vertexStep, c.y + 16 * c.vertexStep, c.level}));
        EXPECT_EQ(probe.materialPoints[1], (ProbeGenerator::Point{c.x + c.materialStep, c.y, c.level}));
        EXPECT_EQ(probe.materialPoints.back(),
                  (ProbeGenerator::Point{c.x + 32 * c.materialStep, c.y + 32 * c.materialStep, c.level}));
        const int end = 32 * c.materialStep;
        EXPECT_EQ(tile->getWordsA().back(), ProbeGenerator::wordA(c.x + end, c.y + end, c.level));
        EXPECT_EQ(tile->getWordsB()[33], ProbeGenerator::wordB(c.x, c.y + c.materialStep, c.level));
        // Bounds: the probe rises with x and y.
        EXPECT_FLOAT_EQ(tile->getLowest(), ProbeGenerator::height(c.x, c.y, c.level));
        EXPECT_FLOAT_EQ(tile->getHighest(),
                        ProbeGenerator::height(c.x + 16 * c.vertexStep, c.y + 16 * c.vertexStep, c.level));
    }
}

namespace {

// The ground of one quad: heights at its corners b, b + 1, b + 17, b + 18 (the rest 0).
class QuadGenerator : public ProbeGenerator {
public:
    float corners[4] = {0, 0, 0, 0};
    float getGridHeight(int x, int y, int) override {
        if (x == 2 && y == 2) {
            return corners[0];
        }
        if (x == 4 && y == 2) {
            return corners[1];
        }
        if (x == 2 && y == 4) {
            return corners[2];
        }
        if (x == 4 && y == 4) {
            return corners[3];
        }
        return 0.0f;
    }
};

} // namespace

// Each quad is cut along the diagonal whose ends differ less in height; a tie keeps the cut
// from b + 1 to b + 17, the one init makes.
TEST(Terrain3TileTest, EachQuadIsCutAlongItsFlatterDiagonal) {
    struct Case {
        const char* name;
        float heights[4];
        std::array<uint32_t, 6> triangles;
    };
    // The quad at column 1, row 1: b = 18.
    const Case cases[] = {
        {"rising to b + 18", {0, 0, 0, 5}, {18, 19, 35, 19, 36, 35}},
        {"rising at b + 1", {0, 5, 0, 0}, {18, 19, 36, 18, 36, 35}},
        {"flat", {0, 0, 0, 0}, {18, 19, 35, 19, 36, 35}},
        {"a tie of two slopes", {1, 3, 5, 3}, {18, 19, 35, 19, 36, 35}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuadGenerator ground;
        std::copy(std::begin(c.heights), std::end(c.heights), ground.corners);
        const auto tile = builtTile(ground, 0, 0, 0);
        const auto& indices = tile->getIndices();
        const std::size_t at = (16 + 1) * 6;
        EXPECT_EQ((std::array<uint32_t, 6>{indices[at], indices[at + 1], indices[at + 2], indices[at + 3],
                                           indices[at + 4], indices[at + 5]}),
                  c.triangles);
        // Every other quad is flat and keeps the default cut.
        EXPECT_EQ(indices[0], 0u);
        EXPECT_EQ(indices[2], 17u);
        EXPECT_EQ(indices.back(), 16u * 17 + 15);
    }
}

// The engine mesh made from a tile: one 52-byte vertex per grid point with the declaration of
// the ground material's vertex program, 32-bit indices, bounds in grid units; a later patch of
// the same tile is written over the same buffers.
TEST(Terrain3TileTest, TheMeshHoldsTheTileBytesAndIsReusedForTheNextPatch) {
    HeadlessOgreScene scene;
    ProbeGenerator probe;
    const auto tile = builtTile(probe, 32, -64, 1);
    tile->updateMesh();
    const Ogre::MeshPtr mesh = tile->getMesh();
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->getName(), "TerrainPatch_7");
    EXPECT_EQ(mesh->getGroup(), "General");
    ASSERT_EQ(mesh->getNumSubMeshes(), 1u);
    EXPECT_TRUE(mesh->getSubMesh(0)->useSharedVertices);

    struct Element {
        size_t offset;
        Ogre::VertexElementType type;
        Ogre::VertexElementSemantic semantic;
    };
    const Element elements[] = {{0, Ogre::VET_FLOAT4, Ogre::VES_POSITION},
                                {16, Ogre::VET_FLOAT4, Ogre::VES_NORMAL},
                                {32, Ogre::VET_FLOAT4, Ogre::VES_TEXTURE_COORDINATES},
                                {48, Ogre::VET_UBYTE4_NORM, Ogre::VES_DIFFUSE}};
    const Ogre::VertexDeclaration* declaration = mesh->sharedVertexData->vertexDeclaration;
    ASSERT_EQ(declaration->getElementCount(), 4u);
    for (unsigned short i = 0; i < 4; ++i) {
        const Ogre::VertexElement* element = declaration->getElement(i);
        EXPECT_EQ(element->getSource(), 0);
        EXPECT_EQ(element->getOffset(), elements[i].offset);
        EXPECT_EQ(element->getType(), elements[i].type);
        EXPECT_EQ(element->getSemantic(), elements[i].semantic);
    }
    EXPECT_EQ(declaration->getVertexSize(0), 52u);

    const auto readBack = [&] {
        Ogre::HardwareVertexBufferSharedPtr buffer =
            mesh->sharedVertexData->vertexBufferBinding->getBuffer(0);
        std::vector<uint8_t> bytes(buffer->getSizeInBytes());
        buffer->readData(0, bytes.size(), bytes.data());
        return bytes;
    };
    const auto tileBytes = [&] {
        const auto* raw = reinterpret_cast<const uint8_t*>(tile->getVertices().data());
        return std::vector<uint8_t>(raw, raw + 289 * 52);
    };
    EXPECT_EQ(mesh->sharedVertexData->vertexCount, 289u);
    EXPECT_EQ(readBack(), tileBytes());
    const Ogre::IndexData* indexData = mesh->getSubMesh(0)->indexData;
    EXPECT_EQ(indexData->indexBuffer->getType(), Ogre::HardwareIndexBuffer::IT_32BIT);
    EXPECT_EQ(indexData->indexCount, 1536u);
    EXPECT_EQ(mesh->getBounds().getMinimum(), Ogre::Vector3(0, 0, tile->getLowest()));
    EXPECT_EQ(mesh->getBounds().getMaximum(), Ogre::Vector3(16, 16, tile->getHighest()));

    const Ogre::HardwareVertexBuffer* first = mesh->sharedVertexData->vertexBufferBinding->getBuffer(0).get();
    tile->build(-512, 256, 3, std::shared_ptr<ITerrainGenerator>(&probe, [](ITerrainGenerator*) {}));
    EXPECT_NE(readBack(), tileBytes()) << "the engine keeps the shown patch until updateMesh";
    tile->updateMesh();
    EXPECT_EQ(tile->getMesh(), mesh);
    EXPECT_EQ(mesh->sharedVertexData->vertexBufferBinding->getBuffer(0).get(), first);
    EXPECT_EQ(readBack(), tileBytes());
    EXPECT_EQ(mesh->getBounds().getMinimum().z, ProbeGenerator::height(-512, 256, 3));
}
