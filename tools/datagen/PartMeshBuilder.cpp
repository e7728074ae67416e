/*
 * Builds solids as vertices and triangle indices at the end of one sub-mesh, and holds the later
 * passes over those vertices. The solids get their vertices through addVertex, which normalises
 * normals, clamps texture coordinates and guards the 16-bit index limit. Each solid returns the
 * range of vertices it added; setColour, setBone and collectOffsets take such a range, which stays
 * valid while vertices are only appended. computeTangents reads finished positions, normals,
 * texture coordinates and indices, so it belongs after the last solid. The bounds of a whole model
 * are worked out here too.
 */
#include "PartMeshBuilder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

using Vec3 = PartMeshModel::Vec3;

constexpr float Pi = 3.14159265358979323846f;

// std::array has no arithmetic of its own, so these operators, local to this file, supply it.
Vec3 operator+(const Vec3& a, const Vec3& b) {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
Vec3 operator-(const Vec3& a, const Vec3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec3 operator*(const Vec3& a, float s) {
    return {a[0] * s, a[1] * s, a[2] * s};
}
float dot(const Vec3& a, const Vec3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
// Right-handed: x cross y gives z. The outward normals and the counter-clockwise winding below
// rest on this.
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float length(const Vec3& a) {
    return std::sqrt(dot(a, a));
}
// A vector of length zero becomes +z, so callers get a unit vector without dividing by zero.
Vec3 normalised(const Vec3& a) {
    const float l = length(a);
    return l > 0.0f ? a * (1.0f / l) : Vec3{0, 0, 1};
}

// Two unit vectors e1, e2 with e1 x e2 = axis.
void basisAround(const Vec3& axis, Vec3& e1, Vec3& e2) {
    // The helper must not be near parallel to the axis, or the cross product would vanish; y
    // replaces x once the axis leans to x by 0.9 or more. Axis z gives e1 = x and e2 = y. The axis
    // must be a unit vector, as e1 is not normalised again.
    const Vec3 helper = std::fabs(axis[0]) < 0.9f ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
    e2 = normalised(cross(axis, helper));
    e1 = cross(e2, axis);
}

// Exact values at the quarter turns, so that round solids reach their bounds exactly.
void circlePoint(int step, int segments, float& c, float& s) {
    // A full turn gives the same point as step 0, so a repeated seam vertex lies exactly on the
    // first one. With 8 segments, step 2 is quarter 1, exactly (0, 1), while step 3 goes through
    // cosine and sine.
    if (step % segments == 0) {
        c = 1;
        s = 0;
    } else if (segments % 4 == 0 && step % (segments / 4) == 0) {
        const int quarter = (step / (segments / 4)) % 4;
        c = quarter == 2 ? -1.0f : 0.0f;
        s = quarter == 1 ? 1.0f : (quarter == 3 ? -1.0f : 0.0f);
    } else {
        const float angle = 2.0f * Pi * float(step) / float(segments);
        c = std::cos(angle);
        s = std::sin(angle);
    }
}

} // namespace

// Keeps a reference, so the sub-mesh must outlive the builder.
PartMeshBuilder::PartMeshBuilder(PartMeshModel::SubMesh& target_) : target(target_) {}

// Normals may come in at any length. Colour and bone keep their defaults until setColour and
// setBone change them.
uint16_t PartMeshBuilder::addVertex(const Vec3& position, const Vec3& normal, float u, float v) {
    // Stops at 65535 vertices, so the last index is 65534 and the end of a Range, one past it,
    // still fits in 16 bits.
    if (target.vertices.size() >= std::numeric_limits<uint16_t>::max()) {
        throw std::length_error("a part's sub-mesh outgrew 16-bit indices");
    }
    PartMeshModel::Vertex vertex;
    vertex.position = position;
    vertex.normal = normalised(normal);
    vertex.uv = {std::clamp(u, 0.0f, 1.0f), std::clamp(v, 0.0f, 1.0f)};
    target.vertices.push_back(vertex);
    return uint16_t(target.vertices.size() - 1);
}

void PartMeshBuilder::addTriangle(uint16_t a, uint16_t b, uint16_t c) {
    target.indices.insert(target.indices.end(), {a, b, c});
}

void PartMeshBuilder::addQuad(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3) {
    // Points outwards only if the corners run counter-clockwise seen from outside. p2 takes no
    // part, so it must lie in the plane of the other three.
    const Vec3 normal = cross(p1 - p0, p3 - p0);
    // Four vertices of its own per quad: sharing them with a neighbouring face would force one
    // normal on both and round off the edge.
    const uint16_t a = addVertex(p0, normal, 0, 0);
    const uint16_t b = addVertex(p1, normal, 1, 0);
    const uint16_t c = addVertex(p2, normal, 1, 1);
    const uint16_t d = addVertex(p3, normal, 0, 1);
    addTriangle(a, b, c);
    addTriangle(a, c, d);
}

PartMeshBuilder::Range PartMeshBuilder::rangeFrom(size_t first) const {
    return {uint16_t(first), uint16_t(target.vertices.size())};
}

// low must be below high on every axis; swapping one pair would turn the faces inside out. A box
// adds 24 vertices and 36 indices.
PartMeshBuilder::Range PartMeshBuilder::addBox(const Vec3& low, const Vec3& high) {
    const size_t first = target.vertices.size();
    const float x0 = low[0], y0 = low[1], z0 = low[2];
    const float x1 = high[0], y1 = high[1], z1 = high[2];
    addQuad({x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}); // +x
    addQuad({x0, y1, z0}, {x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}); // -x
    addQuad({x1, y1, z0}, {x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}); // +y
    addQuad({x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}); // -y
    addQuad({x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}); // +z
    addQuad({x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}, {x0, y0, z0}); // -z
    return rangeFrom(first);
}

PartMeshBuilder::Range PartMeshBuilder::addFrustum(const Vec3& base, const Vec3& axis, float baseRadius,
                                                   float topRadius, float length, int segments) {
    const size_t first = target.vertices.size();
    Vec3 e1, e2;
    basisAround(axis, e1, e2);
    const Vec3 top = base + axis * length;
    // Side: one ring of vertices at each end, the seam repeated.
    const uint16_t sideFirst = uint16_t(target.vertices.size());
    // Runs to segments inclusive: the last pair lies on the first but has u = 1 instead of 0, so
    // the texture does not run backwards across the last strip.
    for (int s = 0; s <= segments; ++s) {
        float c, si;
        circlePoint(s, segments, c, si);
        const Vec3 dir = e1 * c + e2 * si;
        // Square to the sloping side, which runs along axis * length + dir * (topRadius -
        // baseRadius). With radii 0.5 and 0 and length 1 the normal is dir + axis * 0.5, tilted
        // towards the tip; equal radii leave it purely radial.
        const Vec3 normal = dir * length + axis * (baseRadius - topRadius);
        const float u = float(s) / float(segments);
        addVertex(base + dir * baseRadius, normal, u, 0);
        addVertex(top + dir * topRadius, normal, u, 1);
    }
    for (int s = 0; s < segments; ++s) {
        // Base vertices have even offsets and top vertices odd ones, so the next pair is 2 further
        // on.
        const uint16_t b0 = uint16_t(sideFirst + 2 * s), t0 = uint16_t(b0 + 1);
        const uint16_t b1 = uint16_t(b0 + 2), t1 = uint16_t(b0 + 3);
        addTriangle(b0, b1, t1);
        addTriangle(b0, t1, t0);
    }
    // Caps.
    for (int end = 0; end < 2; ++end) {
        const float radius = end == 0 ? baseRadius : topRadius;
        // A cone's tip has no cap to close.
        if (radius <= 0.0f) {
            continue;
        }
        const Vec3 centre = end == 0 ? base : top;
        const Vec3 normal = end == 0 ? axis * -1.0f : axis;
        // Caps need their own vertices, since their normals differ from the side's. The texture is
        // laid flat over the disc, so the rim needs no repeated seam and the last triangle wraps
        // round to the first rim vertex.
        const uint16_t middle = addVertex(centre, normal, 0.5f, 0.5f);
        for (int s = 0; s < segments; ++s) {
            float c, si;
            circlePoint(s, segments, c, si);
            addVertex(centre + (e1 * c + e2 * si) * radius, normal, 0.5f + 0.5f * c, 0.5f + 0.5f * si);
        }
        for (int s = 0; s < segments; ++s) {
            const uint16_t a = uint16_t(middle + 1 + s);
            const uint16_t b = uint16_t(middle + 1 + (s + 1) % segments);
            // The base is seen from the other side, so its triangles take the reverse order to
            // stay counter-clockwise.
            if (end == 0) {
                addTriangle(middle, b, a);
            } else {
                addTriangle(middle, a, b);
            }
        }
    }
    return rangeFrom(first);
}

PartMeshBuilder::Range PartMeshBuilder::addTube(const Vec3& base, const Vec3& axis, float outerRadius,
                                                float innerRadius, float length, int segments) {
    const size_t first = target.vertices.size();
    Vec3 e1, e2;
    basisAround(axis, e1, e2);
    const Vec3 top = base + axis * length;
    // Walls: outer facing out, inner facing the axis.
    for (int wall = 0; wall < 2; ++wall) {
        // outerRadius must be above zero, as the ring texture divides by it, and larger than
        // innerRadius for the walls to face the right way.
        const float radius = wall == 0 ? outerRadius : innerRadius;
        const float facing = wall == 0 ? 1.0f : -1.0f;
        const uint16_t wallFirst = uint16_t(target.vertices.size());
        for (int s = 0; s <= segments; ++s) {
            float c, si;
            circlePoint(s, segments, c, si);
            const Vec3 dir = e1 * c + e2 * si;
            const float u = float(s) / float(segments);
            addVertex(base + dir * radius, dir * facing, u, 0);
            addVertex(top + dir * radius, dir * facing, u, 1);
        }
        for (int s = 0; s < segments; ++s) {
            const uint16_t b0 = uint16_t(wallFirst + 2 * s), t0 = uint16_t(b0 + 1);
            const uint16_t b1 = uint16_t(b0 + 2), t1 = uint16_t(b0 + 3);
            if (wall == 0) {
                addTriangle(b0, b1, t1);
                addTriangle(b0, t1, t0);
            } else {
                // The inner wall is seen from the axis, so its winding is the reverse of the outer
                // wall's.
                addTriangle(b0, t1, b1);
                addTriangle(b0, t0, t1);
            }
        }
    }
    // Rings at both ends.
    const float inner = innerRadius / outerRadius;
    for (int end = 0; end < 2; ++end) {
        const Vec3 centre = end == 0 ? base : top;
        const Vec3 normal = end == 0 ? axis * -1.0f : axis;
        const uint16_t ringFirst = uint16_t(target.vertices.size());
        // The outer and inner vertices alternate. The inner texture radius shrinks with the real
        // one: radii 0.5 and 0.4 put the inner edge at u = 0.5 + 0.5 * 0.8 = 0.9 where c is 1, so
        // the texture is not stretched across the ring.
        for (int s = 0; s < segments; ++s) {
            float c, si;
            circlePoint(s, segments, c, si);
            const Vec3 dir = e1 * c + e2 * si;
            addVertex(centre + dir * outerRadius, normal, 0.5f + 0.5f * c, 0.5f + 0.5f * si);
            addVertex(centre + dir * innerRadius, normal, 0.5f + 0.5f * inner * c, 0.5f + 0.5f * inner * si);
        }
        for (int s = 0; s < segments; ++s) {
            const uint16_t o0 = uint16_t(ringFirst + 2 * s), i0 = uint16_t(o0 + 1);
            // Wraps to the first pair, as no seam is repeated here.
            const uint16_t o1 = uint16_t(ringFirst + 2 * ((s + 1) % segments)), i1 = uint16_t(o1 + 1);
            if (end == 0) {
                addTriangle(o0, i0, i1);
                addTriangle(o0, i1, o1);
            } else {
                addTriangle(o0, o1, i1);
                addTriangle(o0, i1, i0);
            }
        }
    }
    return rangeFrom(first);
}

PartMeshBuilder::Range PartMeshBuilder::addCoil(const Vec3& base, const Vec3& axis, float coilRadius,
                                                float wireRadius, float length, float turns, int stepsPerTurn,
                                                int sides) {
    const size_t first = target.vertices.size();
    Vec3 e1, e2;
    basisAround(axis, e1, e2);
    // At least one step, since t divides by it. 2.5 turns at 12 steps each make 30.
    const int steps = std::max(1, int(std::lround(turns * float(stepsPerTurn))));
    // The wire's centre starts and ends one wire radius inside the length, so the wire's thickness
    // stays within it: length 1 and wire radius 0.1 run the centre from 0.1 to 0.9.
    const float rise = length - 2.0f * wireRadius;
    for (int i = 0; i <= steps; ++i) {
        const float t = float(i) / float(steps);
        const float angle = 2.0f * Pi * turns * t;
        const Vec3 radial = e1 * std::cos(angle) + e2 * std::sin(angle);
        // The direction in which radial turns as the angle grows.
        const Vec3 around = e2 * std::cos(angle) - e1 * std::sin(angle);
        const Vec3 centre = base + axis * (wireRadius + t * rise) + radial * coilRadius;
        // The wire's own direction, the derivative of centre by t: the rise along the axis plus
        // the whole path round it. It is square to radial, so binormal comes out as a unit vector
        // and the wire's section stays a true circle.
        const Vec3 along = normalised(axis * rise + around * (2.0f * Pi * turns * coilRadius));
        const Vec3 binormal = cross(along, radial);
        // The point at j = sides repeats the first one with v = 1, which is why a ring below
        // counts sides + 1 vertices.
        for (int j = 0; j <= sides; ++j) {
            float c, s;
            circlePoint(j, sides, c, s);
            const Vec3 normal = radial * c + binormal * s;
            addVertex(centre + normal * wireRadius, normal, t, float(j) / float(sides));
        }
    }
    const int ring = sides + 1;
    for (int i = 0; i < steps; ++i) {
        for (int j = 0; j < sides; ++j) {
            // Vertex j of ring i. With 8 sides a ring has 9 vertices, so i = 2, j = 3 is first +
            // 21 and its neighbour on the next ring, d, is first + 30.
            const uint16_t a = uint16_t(first + i * ring + j);
            const uint16_t b = uint16_t(a + 1);
            const uint16_t c = uint16_t(a + ring + 1);
            const uint16_t d = uint16_t(a + ring);
            addTriangle(a, b, c);
            addTriangle(a, c, d);
        }
    }
    return rangeFrom(first);
}

PartMeshBuilder::Range PartMeshBuilder::addConvexHull(const std::vector<Vec3>& input) {
    const size_t first = target.vertices.size();
    // Distinct points only.
    std::vector<Vec3> points;
    // Repeated points would add nothing but empty triangles and doubled face corners.
    for (const Vec3& p : input) {
        const bool known =
            std::any_of(points.begin(), points.end(), [&](const Vec3& q) { return length(p - q) < 1e-5f; });
        if (!known) {
            points.push_back(p);
        }
    }
    const float epsilon = 1e-4f;
    struct Plane {
        Vec3 normal;
        float distance;
    };
    std::vector<Plane> planes;
    const size_t n = points.size();
    // Tries the plane through every three points and keeps those with all points on one side. The
    // work grows with about the fourth power of the point count, so this suits small sets.
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = i + 1; j < n; ++j) {
            for (size_t k = j + 1; k < n; ++k) {
                Vec3 normal = cross(points[j] - points[i], points[k] - points[i]);
                // Three points nearly in a line define no plane.
                if (length(normal) < 1e-6f) {
                    continue;
                }
                normal = normalised(normal);
                float distance = dot(normal, points[i]);
                bool above = false, below = false;
                for (const Vec3& p : points) {
                    const float side = dot(normal, p) - distance;
                    above = above || side > epsilon;
                    below = below || side < -epsilon;
                }
                // Points on both sides mean that the plane cuts through the solid.
                if (above && below) {
                    continue;
                }
                // The points must lie below the plane for the normal to point outwards; the
                // distance changes sign with it to keep the same plane.
                if (above) {
                    normal = normal * -1.0f;
                    distance = -distance;
                }
                // A face with more than three corners is found several times: the four corners of
                // a cube's side give four triples with one plane.
                const bool known = std::any_of(planes.begin(), planes.end(), [&](const Plane& plane) {
                    return length(plane.normal - normal) < 1e-4f &&
                           std::fabs(plane.distance - distance) < epsilon;
                });
                if (!known) {
                    planes.push_back({normal, distance});
                }
            }
        }
    }
    // Points in one plane give its two sides only: no volume, no hull.
    if (planes.size() < 4) {
        // The returned range is empty, so colouring it or giving it a bone does nothing.
        return rangeFrom(first);
    }
    for (const Plane& plane : planes) {
        std::vector<Vec3> face;
        for (const Vec3& p : points) {
            if (std::fabs(dot(plane.normal, p) - plane.distance) <= epsilon) {
                face.push_back(p);
            }
        }
        Vec3 centre{0, 0, 0};
        for (const Vec3& p : face) {
            centre = centre + p;
        }
        centre = centre * (1.0f / float(face.size()));
        Vec3 u, v;
        basisAround(plane.normal, u, v);
        // Sorts by angle round the centre. As u cross v is the outward normal, rising angles run
        // counter-clockwise seen from outside, which the triangle fan below relies on.
        std::sort(face.begin(), face.end(), [&](const Vec3& a, const Vec3& b) {
            return std::atan2(dot(a - centre, v), dot(a - centre, u)) <
                   std::atan2(dot(b - centre, v), dot(b - centre, u));
        });
        float lowU = std::numeric_limits<float>::max(), highU = -lowU, lowV = lowU, highV = -lowU;
        for (const Vec3& p : face) {
            lowU = std::min(lowU, dot(p, u));
            highU = std::max(highU, dot(p, u));
            lowV = std::min(lowV, dot(p, v));
            highV = std::max(highV, dot(p, v));
        }
        // The face's own extent along u and v is stretched to 0..1; the lower limit prevents a
        // division by zero.
        const float spanU = std::max(highU - lowU, 1e-6f), spanV = std::max(highV - lowV, 1e-6f);
        const uint16_t faceFirst = uint16_t(target.vertices.size());
        for (const Vec3& p : face) {
            addVertex(p, plane.normal, (dot(p, u) - lowU) / spanU, (dot(p, v) - lowV) / spanV);
        }
        // A fan from the first corner: 5 corners make 3 triangles.
        for (size_t i = 1; i + 1 < face.size(); ++i) {
            addTriangle(faceFirst, uint16_t(faceFirst + i), uint16_t(faceFirst + i + 1));
        }
    }
    return rangeFrom(first);
}

// The range must come from this builder's sub-mesh, as the indices are used unchecked.
void PartMeshBuilder::setColour(Range range, uint32_t colour) {
    for (uint16_t i = range.first; i < range.end; ++i) {
        target.vertices[i].colour = colour;
    }
}

void PartMeshBuilder::setBone(Range range, uint16_t bone) {
    for (uint16_t i = range.first; i < range.end; ++i) {
        target.vertices[i].bone = bone;
    }
}

void PartMeshBuilder::collectOffsets(
    Range range, PartMeshModel::Pose& pose,
    const std::function<bool(const Vec3& position, Vec3& offset)>& offset) const {
    // Adds to what the pose already holds, so several ranges can share one pose. The stored
    // indices count within this sub-mesh; pose.subMesh is left for the caller to set.
    for (uint16_t i = range.first; i < range.end; ++i) {
        Vec3 moved{0, 0, 0};
        if (offset(target.vertices[i].position, moved)) {
            pose.offsets.emplace_back(i, moved);
        }
    }
}

// Sums the texture directions of the triangles at each vertex, then makes the sum square to the
// normal. Tangents already there are overwritten.
void PartMeshBuilder::computeTangents(PartMeshModel::SubMesh& subMesh) {
    const size_t count = subMesh.vertices.size();
    std::vector<Vec3> tangents(count, Vec3{0, 0, 0});
    std::vector<Vec3> bitangents(count, Vec3{0, 0, 0});
    for (size_t t = 0; t + 2 < subMesh.indices.size(); t += 3) {
        const uint16_t ia = subMesh.indices[t], ib = subMesh.indices[t + 1], ic = subMesh.indices[t + 2];
        const PartMeshModel::Vertex& a = subMesh.vertices[ia];
        const PartMeshModel::Vertex& b = subMesh.vertices[ib];
        const PartMeshModel::Vertex& c = subMesh.vertices[ic];
        const Vec3 e1 = b.position - a.position;
        const Vec3 e2 = c.position - a.position;
        const float du1 = b.uv[0] - a.uv[0], dv1 = b.uv[1] - a.uv[1];
        const float du2 = c.uv[0] - a.uv[0], dv2 = c.uv[1] - a.uv[1];
        const float determinant = du1 * dv2 - du2 * dv1;
        // The triangle covers no area in the texture, so it has no direction of growing u and
        // would divide by zero.
        if (std::fabs(determinant) < 1e-12f) {
            continue;
        }
        const float r = 1.0f / determinant;
        // Solves e1 = tangent * du1 + bitangent * dv1 and the same for e2. For corners (0,0),
        // (1,0), (1,1) the determinant is 1, the tangent e1 and the bitangent e2 - e1.
        const Vec3 tangent = (e1 * dv2 - e2 * dv1) * r;
        const Vec3 bitangent = (e2 * du1 - e1 * du2) * r;
        for (uint16_t i : {ia, ib, ic}) {
            tangents[i] = tangents[i] + tangent;
            bitangents[i] = bitangents[i] + bitangent;
        }
    }
    for (size_t i = 0; i < count; ++i) {
        PartMeshModel::Vertex& vertex = subMesh.vertices[i];
        const Vec3& n = vertex.normal;
        // Removes the part along the normal, leaving the tangent in the surface.
        Vec3 t = tangents[i] - n * dot(n, tangents[i]);
        // Nothing usable was summed, as for a vertex in no triangle; any direction square to the
        // normal will do.
        if (length(t) < 1e-6f) {
            Vec3 other;
            basisAround(n, t, other);
        }
        t = normalised(t);
        // -1 where the texture is mirrored, so that cross(n, t) times this value points to growing
        // v.
        const float handedness = dot(cross(n, t), bitangents[i]) < 0.0f ? -1.0f : 1.0f;
        vertex.tangent = {t[0], t[1], t[2], handedness};
    }
}

std::array<PartMeshModel::Vec3, 2> PartMeshModel::bounds() const {
    bool any = false;
    Vec3 low{0, 0, 0}, high{0, 0, 0};
    for (const SubMesh& sub : subMeshes) {
        for (const Vertex& vertex : sub.vertices) {
            for (int a = 0; a < 3; ++a) {
                // The first vertex sets both corners; starting from zero would pull the origin
                // into the box of a mesh that lies away from it. Poses and animations are not
                // counted.
                low[a] = any ? std::min(low[a], vertex.position[a]) : vertex.position[a];
                high[a] = any ? std::max(high[a], vertex.position[a]) : vertex.position[a];
            }
            // Set only after all three axes, so that the first vertex fills each of them.
            any = true;
        }
    }
    return {low, high};
}
