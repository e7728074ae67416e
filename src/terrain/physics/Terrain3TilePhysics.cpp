#include "terrain/physics/Terrain3TilePhysics.h"

#include "terrain/generation/ITerrainGenerator.h"

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleCallback.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <BulletCollision/CollisionShapes/btTriangleInfoMap.h>
#include <LinearMath/btAabbUtil2.h>

#include <algorithm>
#include <cmath>
#include <vector>

Terrain3TilePhysics::Terrain3TilePhysics() = default;

// The shape goes before the arrays it reads and the mesh interface it was made over.
Terrain3TilePhysics::~Terrain3TilePhysics() {
    shape.reset();
    edgeInfo.reset();
    mesh.reset();
}

void Terrain3TilePhysics::build(int ox, int oy, ITerrainGenerator& generator) {
    std::array<float, RingSide * RingSide> ring{};
    for (int j = 0; j < RingSide; ++j) {
        for (int i = 0; i < RingSide; ++i) {
            ring[std::size_t(j * RingSide + i)] =
                generator.getGridHeight(ox + (i - 1) * Spacing, oy + (j - 1) * Spacing, 0);
        }
    }
    build(ring.data(), RingSide);
}

void Terrain3TilePhysics::build(const float* heights, std::size_t rowStride) {
    shape.reset();
    edgeInfo.reset();
    mesh.reset();
    std::size_t v = 0;
    for (int j = 0; j < Side; ++j) {
        for (int i = 0; i < Side; ++i) {
            vertices[v++] = float(i * Spacing);
            vertices[v++] = float(j * Spacing);
            vertices[v++] = heights[std::size_t(j + 1) * rowStride + std::size_t(i + 1)];
            vertices[v++] = 0.0f;
        }
    }
    buildIndices();
    createShape(heights, rowStride);
}

namespace {

// Two triangles per quad of a grid `side` vertices wide, each quad split along the diagonal
// whose ends differ less in height (on a tie from L to M), counter-clockwise from above.
template <typename Height>
void splitQuads(int side, Height height, uint16_t* out) {
    std::size_t i = 0;
    for (int r = 0; r + 1 < side; ++r) {
        for (int c = 0; c + 1 < side; ++c) {
            const auto k = uint16_t(r * side + c);
            const auto l = uint16_t(k + 1);
            const auto m = uint16_t(k + side);
            const auto n = uint16_t(m + 1);
            if (std::fabs(height(l) - height(m)) <= std::fabs(height(k) - height(n))) {
                for (const uint16_t index : {k, l, m, l, n, m}) {
                    out[i++] = index;
                }
            } else {
                for (const uint16_t index : {k, l, n, k, n, m}) {
                    out[i++] = index;
                }
            }
        }
    }
}

btIndexedMesh indexedMesh(const uint16_t* indices, int triangles, const float* vertices, int count) {
    btIndexedMesh part;
    part.m_numTriangles = triangles;
    part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(indices);
    part.m_triangleIndexStride = int(3 * sizeof(uint16_t));
    part.m_numVertices = count;
    part.m_vertexBase = reinterpret_cast<const unsigned char*>(vertices);
    part.m_vertexStride = int(4 * sizeof(float));
    part.m_indexType = PHY_SHORT;
    part.m_vertexType = PHY_FLOAT;
    return part;
}

// Sets the mesh's premade bounds to its vertices' exact bounds, so that the triangle mesh shape
// made over it takes them as they are instead of scanning every triangle six times for them.
// (The shape's collision margin is still 0 then: the bounds are the same either way.)
void setExactBounds(const btTriangleIndexVertexArray& mesh, const float* vertices, int count) {
    btVector3 low(vertices[0], vertices[1], vertices[2]);
    btVector3 high = low;
    for (int v = 1; v < count; ++v) {
        const btVector3 point(vertices[v * 4], vertices[v * 4 + 1], vertices[v * 4 + 2]);
        low.setMin(point);
        high.setMax(point);
    }
    mesh.setPremadeAabb(low, high);
}

// The ring's mesh for working out the edge information, without a bounding volume tree: a query
// box is answered from the grid directly, with the triangles (in index order) of the quads under
// the box whose bounds touch it. The library's edge pass asks for the triangles around each
// triangle and only looks at those sharing an edge with it, which every such query returns:
// the information is the same as with a tree, without building and walking one.
class RingGridShape : public btBvhTriangleMeshShape {
public:
    RingGridShape(btTriangleIndexVertexArray* mesh, const float* vertices, const uint16_t* indices, int side,
                  float spacing, float origin)
        : btBvhTriangleMeshShape(mesh, true, false), vertices(vertices), indices(indices), side(side),
          spacing(spacing), origin(origin) {}

    void processAllTriangles(btTriangleCallback* callback, const btVector3& aabbMin,
                             const btVector3& aabbMax) const override {
        const int quads = side - 1;
        const auto first = [&](float low) {
            return std::clamp(int(std::floor((low - origin) / spacing)) - 1, 0, quads - 1);
        };
        const auto last = [&](float high) {
            return std::clamp(int(std::floor((high - origin) / spacing)) + 1, 0, quads - 1);
        };
        const int c0 = first(aabbMin.x());
        const int c1 = last(aabbMax.x());
        const int r0 = first(aabbMin.y());
        const int r1 = last(aabbMax.y());
        btVector3 triangle[3];
        for (int r = r0; r <= r1; ++r) {
            for (int c = c0; c <= c1; ++c) {
                for (int k = 0; k < 2; ++k) {
                    const int index = (r * quads + c) * 2 + k;
                    for (int j = 0; j < 3; ++j) {
                        const float* vertex = &vertices[std::size_t(indices[index * 3 + j]) * 4];
                        triangle[j] = btVector3(vertex[0], vertex[1], vertex[2]);
                    }
                    btVector3 low = triangle[0];
                    btVector3 high = triangle[0];
                    low.setMin(triangle[1]);
                    high.setMax(triangle[1]);
                    low.setMin(triangle[2]);
                    high.setMax(triangle[2]);
                    if (TestAabbAgainstAabb2(low, high, aabbMin, aabbMax)) {
                        callback->processTriangle(triangle, 0, index);
                    }
                }
            }
        }
    }

private:
    const float* vertices;
    const uint16_t* indices;
    int side;
    float spacing;
    float origin;
};

} // namespace

void Terrain3TilePhysics::buildIndices() {
    splitQuads(
        Side, [this](int index) { return vertices[std::size_t(index) * 4 + 2]; }, indices.data());
}

void Terrain3TilePhysics::createShape(const float* heights, std::size_t rowStride) {
    mesh = std::shared_ptr<btTriangleIndexVertexArray>(new btTriangleIndexVertexArray());
    mesh->addIndexedMesh(indexedMesh(indices.data(), TriangleCount, vertices.data(), VertexCount), PHY_SHORT);
    setExactBounds(*mesh, vertices.data(), VertexCount);
    shape = std::shared_ptr<btBvhTriangleMeshShape>(new btBvhTriangleMeshShape(mesh.get(), true, true));
    shape->setMargin(Margin);

    // The edge information of the block with its ring: the same triangles (same corners in the
    // same order) one quad further in on every side.
    constexpr int RingQuads = RingSide - 1;
    std::vector<float> ringVertices(std::size_t(RingSide * RingSide) * 4);
    for (int j = 0; j < RingSide; ++j) {
        for (int i = 0; i < RingSide; ++i) {
            float* vertex = &ringVertices[std::size_t(j * RingSide + i) * 4];
            vertex[0] = float((i - 1) * Spacing);
            vertex[1] = float((j - 1) * Spacing);
            vertex[2] = heights[std::size_t(j) * rowStride + std::size_t(i)];
            vertex[3] = 0.0f;
        }
    }
    std::vector<uint16_t> ringIndices(std::size_t(RingQuads * RingQuads) * 6);
    splitQuads(
        RingSide, [&ringVertices](int index) { return ringVertices[std::size_t(index) * 4 + 2]; },
        ringIndices.data());
    btTriangleIndexVertexArray ringMesh;
    ringMesh.addIndexedMesh(
        indexedMesh(ringIndices.data(), RingQuads * RingQuads * 2, ringVertices.data(), RingSide * RingSide),
        PHY_SHORT);
    setExactBounds(ringMesh, ringVertices.data(), RingSide * RingSide);
    RingGridShape ringShape(&ringMesh, ringVertices.data(), ringIndices.data(), RingSide, float(Spacing),
                            float(-Spacing));
    ringShape.setMargin(Margin);
    btTriangleInfoMap ringInfo;
    btGenerateInternalEdgeInfo(&ringShape, &ringInfo);

    // Triangles of the only mesh part are keyed by their index.
    edgeInfo = std::shared_ptr<btTriangleInfoMap>(new btTriangleInfoMap());
    for (int r = 0; r < QuadsPerSide; ++r) {
        for (int c = 0; c < QuadsPerSide; ++c) {
            for (int k = 0; k < 2; ++k) {
                const int outer = ((r + 1) * RingQuads + c + 1) * 2 + k;
                const int inner = (r * QuadsPerSide + c) * 2 + k;
                if (const btTriangleInfo* info = ringInfo.find(btHashInt(outer))) {
                    edgeInfo->insert(btHashInt(inner), *info);
                }
            }
        }
    }
    shape->setTriangleInfoMap(edgeInfo.get());
}
