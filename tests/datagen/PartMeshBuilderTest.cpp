/*
 * Builds small meshes and checks them by geometry rather than against stored vertices. The main
 * test runs a table of solids through the builder, computes the tangents once the shape is
 * complete, and compares the signed volume, the directed edges, the normals, the uv range and the
 * tangent frames with what a closed solid must have. Separate tests cover the tangent directions
 * on a box, the extent of a coil and a point set that encloses nothing.
 */
#include "PartMeshBuilder.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <string>

namespace {

using Vec3 = PartMeshModel::Vec3;

constexpr float Pi = 3.14159265358979323846f;

Vec3 sub(const Vec3& a, const Vec3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float dot(const Vec3& a, const Vec3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

std::array<long, 3> key(const Vec3& p) {
    return {std::lround(p[0] * 1000), std::lround(p[1] * 1000), std::lround(p[2] * 1000)};
}

// The enclosed volume by the divergence theorem: positive only when every triangle winds
// counter-clockwise seen from outside.
double signedVolume(const PartMeshModel::SubMesh& mesh) {
    double volume = 0;
    for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const Vec3& a = mesh.vertices[mesh.indices[t]].position;
        const Vec3& b = mesh.vertices[mesh.indices[t + 1]].position;
        const Vec3& c = mesh.vertices[mesh.indices[t + 2]].position;
        // Each triangle forms a tetrahedron with the origin, whose signed volume is a . (b x c) /
        // 6. The unit corners on x, y and z give 1/6, and swapping two of them gives -1/6. Parts
        // outside the solid cancel out.
        volume += dot(a, cross(b, c)) / 6.0;
    }
    return volume;
}

// The volume is that of the faceted solid the builder makes, not of the ideal round one.
struct SolidCase {
    const char* label;
    std::function<void(PartMeshBuilder&)> make;
    double volume;
};

// Sums the triangles from the centre to each side. For radius 1 and 24 segments this is 12 *
// sin(15 degrees) = 3.106, about 1.1 percent below pi, so the circle's area would miss the
// tolerance of 0.1 percent.
double polygonArea(float radius, int segments) {
    return 0.5 * segments * radius * radius * std::sin(2 * Pi / segments);
}

} // namespace

// Each solid is closed (every edge met once in each direction), winds outwards (its signed
// volume is its real volume), agrees with its vertex normals, and maps each face into 0..1.
TEST(PartMeshBuilderTest, SolidsAreClosedOutwardAndMapped) {
    const SolidCase cases[] = {
        {"box",
         [](PartMeshBuilder& b) {
             b.addBox({-1, -2, -0.5f}, {1, 2, 0.5f});
         },
         2.0 * 4 * 1},
        {"cylinder along z",
         [](PartMeshBuilder& b) {
             b.addFrustum({0, 0, -1}, {0, 0, 1}, 2.5f, 2.5f, 2, 24);
         },
         polygonArea(2.5f, 24) * 2},
        {"cylinder along x",
         [](PartMeshBuilder& b) {
             b.addFrustum({-1, 0, 0}, {1, 0, 0}, 1, 1, 2, 16);
         },
         polygonArea(1, 16) * 2},
        {"cone frustum",
         [](PartMeshBuilder& b) {
             // The fifth argument is the length, here 3. The end areas are 3.106 and four times
             // that, and their root product is twice it, so the volume is 3/3 * 7 * 3.106 = 21.74.
             b.addFrustum({0, 0, 0}, {0, 0, 1}, 1, 2, 3, 24);
         },
         // A frustum of polygons scales both ends alike.
         3.0 / 3.0 *
             (polygonArea(1, 24) + polygonArea(2, 24) + std::sqrt(polygonArea(1, 24) * polygonArea(2, 24)))},
        {"tube",
         [](PartMeshBuilder& b) {
             b.addTube({0, 0, -1}, {0, 0, 1}, 2, 1, 2, 32);
         },
         (polygonArea(2, 32) - polygonArea(1, 32)) * 2},
        {"tilted tube",
         [](PartMeshBuilder& b) {
             // The direction has length 1, as 0.36 + 0.64 = 1, and lies along no coordinate axis.
             b.addTube({0, 0, 0}, {0, 0.6f, 0.8f}, 1, 0.5f, 0.5f, 24);
         },
         (polygonArea(1, 24) - polygonArea(0.5f, 24)) * 0.5},
        {"wedge hull",
         [](PartMeshBuilder& b) {
             // Six corners of a cube of side 4, cut along a slanting plane: half of 64 is 32.
             b.addConvexHull({{-2, -2, -2}, {2, -2, -2}, {-2, 2, -2}, {2, 2, -2}, {-2, -2, 2}, {2, -2, 2}});
         },
         32.0},
        {"hull with inner and repeated points",
         [](PartMeshBuilder& b) {
             // The fifth point lies inside and the last repeats the second, so neither may change
             // the tetrahedron's volume of 1/6.
             b.addConvexHull({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.1f, 0.1f, 0.1f}, {1, 0, 0}});
         },
         1.0 / 6.0},
    };
    for (const SolidCase& c : cases) {
        SCOPED_TRACE(c.label);
        PartMeshModel::SubMesh mesh;
        PartMeshBuilder builder(mesh);
        c.make(builder);
        PartMeshBuilder::computeTangents(mesh);
        ASSERT_FALSE(mesh.indices.empty());
        EXPECT_NEAR(signedVolume(mesh), c.volume, c.volume * 1e-3);

        std::map<std::pair<std::array<long, 3>, std::array<long, 3>>, int> edges;
        for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
            const Vec3* corner[3];
            for (int e = 0; e < 3; ++e) {
                corner[e] = &mesh.vertices[mesh.indices[t + e]].position;
                // Counts each edge in the direction its triangle runs through it. In a closed
                // surface the neighbouring triangle runs the same edge the other way.
                ++edges[{key(mesh.vertices[mesh.indices[t + e]].position),
                         key(mesh.vertices[mesh.indices[t + (e + 1) % 3]].position)}];
            }
            // Left unnormalised because only the sign of the dot product matters. A triangle
            // without area gives zero and fails the check.
            const Vec3 facing = cross(sub(*corner[1], *corner[0]), sub(*corner[2], *corner[0]));
            for (int e = 0; e < 3; ++e) {
                EXPECT_GT(dot(facing, mesh.vertices[mesh.indices[t + e]].normal), 0.0f)
                    << "triangle " << t / 3;
            }
        }
        for (const auto& [edge, count] : edges) {
            // A second count would mean that two triangles run along the edge in the same
            // direction, from a repeated face or a flipped one.
            EXPECT_EQ(count, 1);
            EXPECT_EQ(edges.count({edge.second, edge.first}), 1u) << "an open edge";
        }
        for (const PartMeshModel::Vertex& v : mesh.vertices) {
            EXPECT_NEAR(dot(v.normal, v.normal), 1.0f, 1e-4f);
            EXPECT_GE(v.uv[0], 0.0f);
            EXPECT_LE(v.uv[0], 1.0f);
            EXPECT_GE(v.uv[1], 0.0f);
            EXPECT_LE(v.uv[1], 1.0f);
            const Vec3 tangent{v.tangent[0], v.tangent[1], v.tangent[2]};
            EXPECT_NEAR(dot(tangent, tangent), 1.0f, 1e-4f);
            EXPECT_NEAR(dot(tangent, v.normal), 0.0f, 1e-4f);
            // The fourth component is only a sign: it tells whether the bitangent is normal x
            // tangent or its opposite.
            EXPECT_EQ(std::fabs(v.tangent[3]), 1.0f);
        }
    }
}

// On a box face u grows along the tangent and v along normal x tangent times w.
TEST(PartMeshBuilderTest, TangentsFollowTheTextureDirections) {
    PartMeshModel::SubMesh mesh;
    PartMeshBuilder(mesh).addBox({0, 0, 0}, {2, 3, 4});
    PartMeshBuilder::computeTangents(mesh);
    // Relies on the box having four vertices of its own per face, in the order of the uv corners.
    for (size_t face = 0; face < 6; ++face) {
        const PartMeshModel::Vertex& origin = mesh.vertices[face * 4];     // uv (0, 0)
        const PartMeshModel::Vertex& alongU = mesh.vertices[face * 4 + 1]; // uv (1, 0)
        const PartMeshModel::Vertex& alongV = mesh.vertices[face * 4 + 3]; // uv (0, 1)
        ASSERT_EQ(alongU.uv[0], 1.0f);
        ASSERT_EQ(alongV.uv[1], 1.0f);
        const Vec3 tangent{origin.tangent[0], origin.tangent[1], origin.tangent[2]};
        const Vec3 bitangent = cross(origin.normal, tangent);
        EXPECT_GT(dot(sub(alongU.position, origin.position), tangent), 0.0f) << "face " << face;
        // Multiplying by w turns the bitangent round on a mirrored face, so the result must be
        // positive for either sign.
        EXPECT_GT(dot(sub(alongV.position, origin.position), bitangent) * origin.tangent[3], 0.0f)
            << "face " << face;
    }
}

TEST(PartMeshBuilderTest, CoilStaysInsideItsColumn) {
    PartMeshModel::SubMesh mesh;
    PartMeshBuilder(mesh).addCoil({0, 0, -2}, {0, 0, 1}, 0.38f, 0.07f, 4, 6, 16, 8);
    ASSERT_FALSE(mesh.indices.empty());
    // Both start beyond the coil's range on the wrong side, so the first vertex replaces them.
    float lowZ = 10, highZ = -10;
    for (const PartMeshModel::Vertex& v : mesh.vertices) {
        // The coil's radius plus the wire's, 0.45, is the farthest a vertex may lie from the axis.
        EXPECT_LE(std::hypot(v.position[0], v.position[1]), 0.38f + 0.07f + 1e-4f);
        lowZ = std::min(lowZ, v.position[2]);
        highZ = std::max(highZ, v.position[2]);
    }
    EXPECT_GE(lowZ, -2.0f);
    EXPECT_LE(highZ, 2.0f);
    // The coil must also fill its column: more than 3.8 of the length of 4.
    EXPECT_GT(highZ - lowZ, 3.8f);
}

// All four points lie in the plane z = 0 and enclose no volume, so the returned range must be
// empty and no triangle may be added.
TEST(PartMeshBuilderTest, FlatHullPointsGiveNothing) {
    PartMeshModel::SubMesh mesh;
    const auto range = PartMeshBuilder(mesh).addConvexHull({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    EXPECT_EQ(range.first, range.end);
    EXPECT_TRUE(mesh.indices.empty());
}
