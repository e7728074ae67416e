#pragma once

#include "PartMeshModel.h"

#include <cstdint>
#include <functional>
#include <vector>

// Appends simple solids to one sub-mesh of a part's mesh. Every solid gets its own vertices
// with flat (or, on round sides, smooth) normals and texture coordinates that run from 0 to 1
// over each face; triangles wind counter-clockwise seen from outside. Lengths are in cells.
class PartMeshBuilder {
public:
    using Vec3 = PartMeshModel::Vec3;

    // The vertices [first, end) that one call added.
    struct Range {
        uint16_t first = 0;
        uint16_t end = 0;
    };

    explicit PartMeshBuilder(PartMeshModel::SubMesh& target);

    // An axis-aligned box between two corners.
    Range addBox(const Vec3& low, const Vec3& high);
    // A round solid along a unit axis from base over length: radius baseRadius at the base and
    // topRadius at the far end (equal radii make a cylinder), closed by flat caps.
    Range addFrustum(const Vec3& base, const Vec3& axis, float baseRadius, float topRadius, float length,
                     int segments);
    // A pipe along a unit axis: outer and inner wall and two flat rings.
    Range addTube(const Vec3& base, const Vec3& axis, float outerRadius, float innerRadius, float length,
                  int segments);
    // A wire wound round a unit axis from base over length, its coil radius measured to the wire's
    // centre; the wire's ends are open.
    Range addCoil(const Vec3& base, const Vec3& axis, float coilRadius, float wireRadius, float length,
                  float turns, int stepsPerTurn, int sides);
    // The convex hull of the points: one flat polygon per face plane. Nothing for fewer than
    // four points that span a volume.
    Range addConvexHull(const std::vector<Vec3>& points);

    // Sets a value on every vertex of a range.
    void setColour(Range range, uint32_t colour);
    void setBone(Range range, uint16_t bone);

    // Offsets for a pose: every vertex of the range for which offset returns true (after
    // filling the offset) is moved by it.
    void collectOffsets(Range range, PartMeshModel::Pose& pose,
                        const std::function<bool(const Vec3& position, Vec3& offset)>& offset) const;

    // Fills the tangents of every vertex from its triangles' texture coordinates.
    static void computeTangents(PartMeshModel::SubMesh& subMesh);

private:
    uint16_t addVertex(const Vec3& position, const Vec3& normal, float u, float v);
    void addTriangle(uint16_t a, uint16_t b, uint16_t c);
    // A flat quad, corners counter-clockwise seen from outside, (0,0) (1,0) (1,1) (0,1) mapped.
    void addQuad(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3);
    Range rangeFrom(size_t first) const;

    PartMeshModel::SubMesh& target;
};
