#pragma once

#include "app/Aligned16Base.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

class ITerrainGenerator;
class btBvhTriangleMeshShape;
class btTriangleIndexVertexArray;
struct btTriangleInfoMap;

// The collision mesh of one 32 x 32 unit block of ground: 17 x 17 vertices two units apart, at
// the generator's lod-0 grid heights, and two triangles per quad, split along the diagonal
// whose ends differ less in height (on a tie from corner (c + 1, r) to (c, r + 1)) and wound
// counter-clockwise seen from above. The vertices are local to the block's lowest corner; the
// shape is a BVH triangle mesh over the two arrays, with the internal-edge information that
// the contact-added callback uses to smooth contacts on the edges between triangles.
//
// The edge information is worked out with the ring of quads around the block (the neighbouring
// blocks' triangles) present, so that the edges on the block's border count as the inner edges
// they are in the ground: a body sliding from one block onto the next is not caught or thrown
// up by the seam.
//
// The arrays live inside this object and the shape points into them: it is never copied.
class Terrain3TilePhysics : public Aligned16Base {
public:
    static constexpr int Side = 17;
    static constexpr int VertexCount = Side * Side;
    static constexpr int QuadsPerSide = Side - 1;
    static constexpr int TriangleCount = QuadsPerSide * QuadsPerSide * 2;
    static constexpr int IndexCount = TriangleCount * 3;
    static constexpr int Spacing = 2;
    static constexpr int BlockSize = QuadsPerSide * Spacing;
    // No collision margin around the triangles: a character's capsule, moved by sweeps, would
    // stop at the margin, where its contact scan finds no contact, and never stand on the ground.
    static constexpr float Margin = 0.0f;

    Terrain3TilePhysics();
    ~Terrain3TilePhysics();
    Terrain3TilePhysics(const Terrain3TilePhysics&) = delete;
    Terrain3TilePhysics& operator=(const Terrain3TilePhysics&) = delete;

    // Heights of the block's vertices and the ring around it: 19 x 19 grid points from
    // (ox - 2, oy - 2), two units apart.
    static constexpr int RingSide = Side + 2;

    // Samples the block whose lowest corner is (ox, oy) and makes its shape.
    void build(int ox, int oy, ITerrainGenerator& generator);
    // Makes the shape from heights already sampled: ring row j starts at heights[j * rowStride]
    // (rowStride >= RingSide). Touches nothing but this tile: blocks may be made side by side
    // on several threads.
    void build(const float* heights, std::size_t rowStride);

    const std::shared_ptr<btBvhTriangleMeshShape>& getShape() const { return shape; }
    // Four floats a vertex {x, y, z, 0}, row by row in y.
    const std::array<float, VertexCount * 4>& getVertices() const { return vertices; }
    const std::array<uint16_t, IndexCount>& getIndices() const { return indices; }

private:
    void buildIndices();
    void createShape(const float* heights, std::size_t rowStride);

    alignas(16) std::array<float, VertexCount * 4> vertices{};
    std::array<uint16_t, IndexCount> indices{};
    std::shared_ptr<btTriangleIndexVertexArray> mesh;
    std::shared_ptr<btBvhTriangleMeshShape> shape;
    std::shared_ptr<btTriangleInfoMap> edgeInfo;
};
