#pragma once

#include <OgreMesh.h>
#include <OgreTexture.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class ITerrainGenerator;

// One vertex of a ground patch, 52 bytes, as the ground material's vertex program reads it.
struct Terrain3PatchVertex {
    // Column (0..16), row (0..16), height at the patch's level, seam height.
    float position[4];
    // Normal x and y at the patch's level, seam normal x and y.
    float normal[4];
    // Column / 16, row / 16, slot, 0.
    float uv[4];
    // Vertex colour, packed ABGR.
    uint32_t colour;
};

static_assert(sizeof(Terrain3PatchVertex) == 52, "the patch vertex buffer holds 52-byte vertices");

// One reusable ground patch: a grid of 17 x 17 vertices (16 x 16 quads) sampled from the
// generator at the spacing of a quadtree level, the 33 x 33 ground-material words of the same
// square, and the engine mesh that shows them. The mesh is in patch-local grid units (x and y
// of a vertex are its column and row); the patch's scene node places and scales it.
//
// build and triangulate touch only the tile's own arrays and the generator (background build);
// updateMesh and writeMaterialSlice touch the engine (main thread). The engine buffers keep the
// previous patch until updateMesh.
class Terrain3Tile {
public:
    static constexpr int Side = 17;
    static constexpr int VertexCount = Side * Side;
    static constexpr int IndexCount = 16 * 16 * 6;
    static constexpr int MaterialSide = 33;
    static constexpr int MaterialCount = MaterialSide * MaterialSide;
    static constexpr const char* ResourceGroup = "General";

    using Vertices = std::array<Terrain3PatchVertex, VertexCount>;
    using Indices = std::array<uint32_t, IndexCount>;
    using MaterialWords = std::array<uint32_t, MaterialCount>;

    Terrain3Tile() = default;
    Terrain3Tile(const Terrain3Tile&) = delete;
    Terrain3Tile& operator=(const Terrain3Tile&) = delete;

    // Stores slot and name and fills the parts of the vertices that never change (grid x and
    // y, texture coordinates, slot) and the default triangulation.
    void init(int slot, std::string name);
    // Samples the generator for the square with corner (x, y) of that level (0..3): heights,
    // seam heights, normals and colours every 2 << level units, material words every
    // 1 << level units; then the bounds and the triangulation.
    void build(int x, int y, int level, const std::shared_ptr<ITerrainGenerator>& generator);
    // Cuts each quad along the diagonal whose two ends differ less in height; on a tie the
    // diagonal from its lower-right to its upper-left corner.
    void triangulate();
    // Writes the arrays into the tile's mesh, making it on first use.
    void updateMesh();
    // Writes 33 x 33 words into the tile's slice of a 2D-array texture of A8B8G8R8 pixels.
    void writeMaterialSlice(const Ogre::TexturePtr& texture, const MaterialWords& words) const;

    const std::string& getName() const { return name; }
    int getSlot() const { return slot; }
    const Vertices& getVertices() const { return vertices; }
    const Indices& getIndices() const { return indices; }
    const MaterialWords& getWordsA() const { return wordsA; }
    const MaterialWords& getWordsB() const { return wordsB; }
    float getLowest() const { return lowest; }
    float getHighest() const { return highest; }
    const Ogre::MeshPtr& getMesh() const { return mesh; }

private:
    void createMesh();
    void writeBuffers();

    std::string name;
    int slot = 0;
    Ogre::MeshPtr mesh;
    float lowest = 0.0f;
    float highest = 0.0f;
    Vertices vertices{};
    Indices indices{};
    MaterialWords wordsA{};
    MaterialWords wordsB{};
};
