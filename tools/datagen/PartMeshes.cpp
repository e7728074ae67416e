/*
 * Turns item definitions from the part database into meshes and writes them as Ogre files.
 * generate walks the database's item order and passes one item per distinct mesh name through
 * makeModel and writeMesh. makeModel takes the extents from expectedSize, then lets the item's
 * flags pick one Design method, which adds shapes through two builders and may add a pose or
 * bones. The designs' poses and ranges refer to sub-mesh 0, and bone numbers are positions in the
 * bone list. writeMesh uses Ogre's singletons, so a MeshEngine must be alive around it.
 */
#include "PartMeshes.h"

#include "MeshEngine.h"
#include "PartMeshBuilder.h"

#include "objects/database/ItemDefinition.h"
#include "objects/database/ShapeManager.h"

#include <OgreAnimation.h>
#include <OgreAnimationTrack.h>
#include <OgreBone.h>
#include <OgreException.h>
#include <OgreHardwareBufferManager.h>
#include <OgreKeyFrame.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgreMeshSerializer.h>
#include <OgrePose.h>
#include <OgreSkeleton.h>
#include <OgreSkeletonManager.h>
#include <OgreSkeletonSerializer.h>
#include <OgreSubMesh.h>
#include <OgreVertexBoneAssignment.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <system_error>

namespace {

using Vec3 = PartMeshModel::Vec3;
using Range = PartMeshBuilder::Range;

// Used by isPosed only; a design that gains or loses a pose needs its flag changed here too.
constexpr uint32_t PosedFlags = ItemSpring | ItemEngine | ItemButton | ItemLever | ItemSensor | ItemHorn |
                                ItemTone | ItemLogic | ItemTimer;
constexpr uint32_t MarkedColour = 0xFFFFFFFFu;
constexpr int RoundSegments = 24;
// Tolerance in cells for comparing coordinates that went through float arithmetic.
constexpr float Epsilon = 1e-4f;

Vec3 add(const Vec3& a, const Vec3& b) {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
Vec3 scaled(const Vec3& a, float s) {
    return {a[0] * s, a[1] * s, a[2] * s};
}
// Divides by the length, so the vector must not be zero.
Vec3 normalised(const Vec3& a) {
    const float l = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    return scaled(a, 1.0f / l);
}

// Any value other than 0 and 1 gives z, in line with the fallback to axis 2 used for cylinder
// items.
Vec3 axisVector(int32_t axis) {
    return axis == 0 ? Vec3{1, 0, 0} : (axis == 1 ? Vec3{0, 1, 0} : Vec3{0, 0, 1});
}

// The vertices of a range whose coordinate on an axis lies above a level.
auto above(int axis, float level) {
    // Subtracting the tolerance lets vertices lying exactly on the level pass, so above(2, h[2])
    // picks the top rim of a shape that ends at h[2]. Only the position counts, so the upper
    // vertices of the side faces pass together with those of the top face.
    return [axis, level](const Vec3& p) { return p[axis] > level - Epsilon; };
}

// Pieces of the part designs. h is the half size, S the size (cells).
struct Design {
    // main fills sub-mesh 0. detail fills sub-mesh 1, or also sub-mesh 0 when the item has a
    // single material.
    PartMeshModel& model;
    PartMeshBuilder& main;
    PartMeshBuilder& detail;
    Vec3 S;
    Vec3 h;

    float minXY() const { return std::min(h[0], h[1]); }

    // The 0 is the sub-mesh that main fills, so ranges given to a pose must come from main. The
    // reference points into model.poses and is valid only until the next pose is added.
    PartMeshModel::Pose& newPose(const char* name) {
        model.poses.push_back({name, 0, {}});
        return model.poses.back();
    }

    // Moves the vertices of the range that pass the test by a fixed offset at full weight.
    template <typename Test>
    void moveWhere(Range range, PartMeshModel::Pose& pose, Test test, const Vec3& offset) {
        main.collectOffsets(range, pose, [&](const Vec3& p, Vec3& out) {
            if (!test(p)) {
                return false;
            }
            out = offset;
            return true;
        });
    }

    // A slab over the whole footprint from the bottom up to z = top.
    Range base(float top) { return main.addBox({-h[0], -h[1], -h[2]}, {h[0], h[1], top}); }

    void box() { main.addBox(scaled(h, -1), h); }

    // The points are in units of the half size: a coordinate of 1 lands on the part's face. An
    // empty range means the builder added no vertices, and the plain box then takes the hull's
    // place.
    void hull(const ItemDefinition& item) {
        std::vector<Vec3> points;
        for (const HullPoint& unit : item.hullPoints) {
            points.push_back({unit[0] * h[0], unit[1] * h[1], unit[2] * h[2]});
        }
        const Range range = main.addConvexHull(points);
        if (range.first == range.end) {
            box();
        }
    }

    void cylinder(const ItemDefinition& item, bool wheel) {
        // The same axis fallback as in expectedSize; the two must agree, or radius and depth would
        // be read from the wrong components of h.
        const int axis = item.sizeC >= 0 && item.sizeC <= 2 ? item.sizeC : 2;
        const Vec3 along = axisVector(axis);
        // Either axis across the cylinder would do, since expectedSize gives both the same extent.
        // With sizeA 3, sizeB 1 and sizeC 0 the size is {1, 3, 3}, so the radius is h[1] = 1.5 and
        // the half depth h[0] = 0.5.
        const float radius = h[(axis + 1) % 3];
        const float halfDepth = h[axis];
        const Vec3 start = scaled(along, -halfDepth);
        if (!wheel) {
            main.addFrustum(start, along, radius, radius, 2 * halfDepth, RoundSegments);
            return;
        }
        // Tyre round a coloured hub with an axle cap.
        const float inner = 0.62f * radius;
        main.addTube(start, along, radius, inner, 2 * halfDepth, 32);
        // The hub runs from -0.8 to +0.8 of the half depth, so it sits recessed in the tyre on
        // both sides, while the axle cap below reaches the full depth.
        detail.addFrustum(scaled(along, -0.8f * halfDepth), along, inner, inner, 1.6f * halfDepth, 32);
        detail.addFrustum(start, along, 0.2f * radius, 0.2f * radius, 2 * halfDepth, 16);
    }

    void thruster(const ItemDefinition& item) {
        const int axis = item.sizeC >= 0 && item.sizeC <= 2 ? item.sizeC : 2;
        const Vec3 along = axisVector(axis);
        const float radius = h[(axis + 1) % 3];
        const float depth = 2 * h[axis];
        const Vec3 start = scaled(along, -h[axis]);
        // The two pieces share the depth as 0.45 + 0.55, the second starting where the first ends.
        // At depth 2 the body takes 0.9 and the nozzle 1.1, widening to the full radius at the far
        // end.
        main.addFrustum(start, along, 0.55f * radius, 0.55f * radius, 0.45f * depth, RoundSegments);
        main.addFrustum(add(start, scaled(along, 0.45f * depth)), along, 0.35f * radius, radius,
                        0.55f * depth, RoundSegments);
    }

    void bearing() {
        const float radius = minXY();
        // The disc fills the middle half of the height; the thinner pin runs through it to both
        // ends, so that the part spans its full height.
        main.addFrustum({0, 0, -0.5f * h[2]}, {0, 0, 1}, radius, radius, h[2], RoundSegments);
        main.addFrustum({0, 0, -h[2]}, {0, 0, 1}, 0.4f * radius, 0.4f * radius, 2 * h[2], 16);
    }

    // Needs a length of at least 1, which springLength ensures; a zero would break the division
    // for keep. At length 4 the base plate starts at z = -2, the coil covers the 3.76 between the
    // plates, and the top plate runs from 1.88 to 2.
    void spring(int32_t length) {
        const float bottom = -0.5f * float(length);
        const float plate = 0.12f;
        const float radius = minXY();
        // One range covers plates and coil because the three shapes go into main one after
        // another: it takes the first index of the first shape and the end of the last. Anything
        // added to main in between would be compressed as well.
        Range all{0, 0};
        all.first = main.addFrustum({0, 0, bottom}, {0, 0, 1}, radius, radius, plate, RoundSegments).first;
        main.addCoil({0, 0, bottom + plate}, {0, 0, 1}, 0.76f * radius, 0.14f * radius,
                     float(length) - 2 * plate, std::max(2.0f, 1.5f * float(length)), 16, 8);
        all.end =
            main.addFrustum({0, 0, -bottom - plate}, {0, 0, 1}, radius, radius, plate, RoundSegments).end;
        // Fully compressed, the spring is one cell long over its base end.
        PartMeshModel::Pose& pose = newPose("compressed");
        const float keep = 1.0f / float(length);
        main.collectOffsets(all, pose, [&](const Vec3& p, Vec3& out) {
            // Each vertex drops in proportion to its height over the base end. At length 4 keep is
            // 0.25, so the top at z = 2 moves by 4 * -0.75 = -3 to z = -1, one cell above the
            // bottom at -2. At length 1 the offsets are all 0 and the pose stays without vertices.
            out = {0, 0, (p[2] - bottom) * (keep - 1.0f)};
            return std::fabs(out[2]) > 0.0f;
        });
    }

    void seat() {
        const float seatTop = -h[2] + 0.45f * S[2];
        base(seatTop);
        // The back rest takes the rear quarter of the depth, from the seat's surface to the top of
        // the bounds.
        main.addBox({-h[0], h[1] - 0.25f * S[1], seatTop}, h);
    }

    void steeringSeat() {
        seat();
        // Must stay the same formula as in seat(), since the steering column stands on that
        // surface.
        const float seatTop = -h[2] + 0.45f * S[2];
        const Vec3 centre{0, -h[1] + 0.275f * S[1], -h[2] + 0.75f * S[2]};
        // Tilts the wheel between +y and +z. The unit length matters again below, where this
        // vector is also the offset of the second bone.
        const Vec3 axis = normalised({0, 1, 0.8f});
        const float radius = 0.26f * std::min(S[0], S[2]);
        const float thickness = 0.05f * S[2];
        // The column stays; the wheel turns.
        main.addBox({-0.025f * S[0], centre[1] - 0.05f * S[1], seatTop},
                    {0.025f * S[0], centre[1] + 0.05f * S[1], centre[2] - thickness});
        // Ring, hub and bar are added back to back so that one range holds the whole wheel; the
        // column has to be added before it to stay out.
        Range wheel{0, 0};
        wheel.first = main.addTube(add(centre, scaled(axis, -0.5f * thickness)), axis, radius, 0.78f * radius,
                                   thickness, 32)
                          .first;
        main.addFrustum(add(centre, scaled(axis, -0.5f * thickness)), axis, 0.25f * radius, 0.25f * radius,
                        thickness, 16);
        // A bar across the wheel, thick enough to show how far the wheel is turned.
        wheel.end = main.addFrustum({centre[0] - 0.8f * radius, centre[1], centre[2]}, {1, 0, 0},
                                    0.15f * radius, 0.15f * radius, 1.6f * radius, 8)
                        .end;
        // The 1 is the position of "j_ratt" in the list filled below. That bone's position is
        // relative to its parent "j_root", so the two bones span the turning axis through the
        // wheel's centre.
        main.setBone(wheel, 1);
        model.bones.push_back({"j_root", -1, centre});
        model.bones.push_back({"j_ratt", 0, axis});
    }

    void engine() {
        const float top = h[2] - 0.3f * S[2];
        base(top);
        const float headRadius = 0.2f * std::min(S[0], S[1]);
        // One cylinder head on each side of the middle, filling the space between the block and
        // the top of the bounds.
        for (float side : {-1.0f, 1.0f}) {
            main.addFrustum({side * 0.5f * h[0], 0.3f * h[1], top}, {0, 0, 1}, headRadius, headRadius,
                            h[2] - top, RoundSegments);
        }
        // A gear dial in front of the heads; its needle sweeps from left to right.
        const Vec3 pivot{0, -0.55f * h[1], top};
        const float dial = 0.18f * std::min(S[0], S[1]);
        main.addFrustum(pivot, {0, 0, 1}, dial, dial, 0.05f, RoundSegments);
        const float reach = 0.8f * dial;
        // Starts at top + 0.05, exactly on the dial's upper face.
        const Range needle =
            main.addBox({-0.03f, pivot[1], top + 0.05f}, {0.03f, pivot[1] + reach, top + 0.09f});
        const auto tip = above(1, pivot[1] + reach);
        // Bakes the left-hand rest position into the mesh before the pose is made. The tip moves
        // by -0.7 * reach here and by +1.4 * reach at full weight, ending at +0.7 * reach; at
        // weight 0.5 the needle points straight ahead. The test looks at y alone, so shifting x
        // leaves the same vertices selected for the pose.
        for (uint16_t i = needle.first; i < needle.end; ++i) {
            PartMeshModel::Vertex& vertex = model.subMeshes[0].vertices[i];
            if (tip(vertex.position)) {
                vertex.position[0] -= 0.7f * reach;
            }
        }
        moveWhere(needle, newPose("gear"), tip, {1.4f * reach, 0, 0});
    }

    void button() {
        const float top = -h[2] + 0.5f * S[2];
        base(top);
        const Range cap = main.addBox({-0.6f * h[0], -0.6f * h[1], top}, {0.6f * h[0], 0.6f * h[1], h[2]});
        // Only the upper vertices move, so the cap's lower edge stays on the base and the cap
        // flattens. In a part one cell high the cap is 0.5 tall and sinks by 0.3, which leaves 0.2
        // standing.
        moveWhere(cap, newPose("pressed"), above(2, h[2]), {0, 0, -0.6f * (h[2] - top)});
    }

    void lever() {
        const float top = -h[2] + 0.4f * S[2];
        base(top);
        main.addBox({-0.3f * h[0], -0.2f * h[1], top}, {0.3f * h[0], 0.2f * h[1], top + 0.15f * S[2]});
        const Range handle = main.addBox({-0.1f, -0.1f, top}, {0.1f, 0.1f, h[2]});
        const auto tip = above(2, h[2]);
        // As with the engine's needle, the off position is baked in first: the tip leans to -0.5 *
        // h[1], and the pose's offset of h[1] carries it to +0.5 * h[1]. The handle's foot does
        // not move, and the test on z is not affected by the shift in y.
        for (uint16_t i = handle.first; i < handle.end; ++i) {
            PartMeshModel::Vertex& vertex = model.subMeshes[0].vertices[i];
            if (tip(vertex.position)) {
                vertex.position[1] -= 0.5f * h[1];
            }
        }
        moveWhere(handle, newPose("on"), tip, {0, h[1], 0});
    }

    void sensor() {
        const float top = h[2] - 0.3f * S[2];
        base(top);
        const Range lens = main.addFrustum({0, 0, top}, {0, 0, 1}, 0.6f * minXY(), 0.45f * minXY(),
                                           h[2] - top, RoundSegments);
        // Sinks the lens face by 0.4 of its height, so it stays above the base even at full
        // weight.
        moveWhere(lens, newPose("active"), above(2, h[2]), {0, 0, -0.4f * (h[2] - top)});
    }

    void horn() {
        const float top = -h[2] + 0.3f * S[2];
        base(top);
        const Range bell = main.addFrustum({0, 0, top}, {0, 0, 1}, 0.25f * minXY(), 0.95f * minXY(),
                                           h[2] - top, RoundSegments);
        // Uses collectOffsets directly because the offset depends on the vertex: the rim draws in
        // towards the axis by 15 percent. With a half width of 0.5 its radius goes from 0.475 to
        // about 0.404.
        main.collectOffsets(bell, newPose("sounding"), [&](const Vec3& p, Vec3& out) {
            if (!above(2, h[2])(p)) {
                return false;
            }
            out = {-0.15f * p[0], -0.15f * p[1], 0};
            return true;
        });
    }

    void speaker() {
        const float top = h[2] - 0.15f * S[2];
        base(top);
        const Range membrane = main.addFrustum({0, 0, top}, {0, 0, 1}, 0.8f * minXY(), 0.8f * minXY(),
                                               h[2] - top, RoundSegments);
        moveWhere(membrane, newPose("sounding"),
                  [&](const Vec3& p) {
                      // Picks only the vertices on the axis in the upper face, so the membrane
                      // dents into a shallow cone while its rim stays put. The dent of 0.1 * S[2]
                      // is less than the membrane's height of 0.15 * S[2].
                      return above(2, h[2])(p) && std::fabs(p[0]) < Epsilon && std::fabs(p[1]) < Epsilon;
                  },
                  {0, 0, -0.1f * S[2]});
    }

    // Logic gates and timers: a display whose top face the batches texture by the part's value.
    void display() {
        const float top = h[2] - 0.15f * S[2];
        base(top);
        const Range panel =
            main.addBox({-0.75f * h[0], -0.75f * h[1], top}, {0.75f * h[0], 0.75f * h[1], h[2]});
        // The flag belongs to the whole model, so writeMesh then stores a colour for the vertices
        // of each sub-mesh, marked or not.
        model.hasColours = true;
        std::vector<PartMeshModel::Vertex>& vertices = model.subMeshes[0].vertices;
        for (uint16_t i = panel.first; i < panel.end; ++i) {
            // The normal singles out the upper face. The side faces have vertices at the same
            // positions, and those must stay unmarked.
            if (vertices[i].normal[2] > 0.5f) {
                vertices[i].colour = MarkedColour;
            }
        }
        // Here the position decides instead of the normal, so the upper ends of the sides sink
        // with the face and no gap opens.
        moveWhere(panel, newPose("active"), above(2, h[2]), {0, 0, -0.08f * S[2]});
    }

    void radio() {
        const float top = h[2] - 0.3f * S[2];
        base(top);
        main.addFrustum({0.6f * h[0], 0.5f * h[1], top}, {0, 0, 1}, 0.06f, 0.04f, h[2] - top, 8);
        main.addFrustum({-0.5f * h[0], 0, top}, {0, 0, 1}, 0.3f * minXY(), 0.3f * minXY(), 0.1f, 16);
    }

    void sequencer() {
        const float top = h[2] - 0.2f * S[2];
        base(top);
        for (int i = 0; i < 4; ++i) {
            // Four keys, 0.4 * h[0] apart and 0.25 * h[0] wide, leave gaps of 0.15 * h[0]. The
            // first covers -0.8 to -0.55 of h[0], the last 0.4 to 0.65.
            const float x = -0.8f * h[0] + float(i) * 0.4f * h[0];
            main.addBox({x, -0.6f * h[1], top}, {x + 0.25f * h[0], 0.6f * h[1], h[2]});
        }
    }
};

} // namespace

int32_t PartMeshes::springLength(const ItemDefinition& item) {
    int32_t length = 2;
    // The type is checked before the lookup because only an object can be asked for a key. A
    // length that is no integer, such as a string, leaves the default of 2.
    if (item.kindData.isObject() && item.kindData["length"].isInt()) {
        length = item.kindData["length"].asInt();
    }
    // The lower limit keeps the division by the length in spring() valid; the upper one bounds the
    // coil's geometry.
    return std::clamp(length, 1, 64);
}

bool PartMeshes::isPosed(const ItemDefinition& item) {
    // A block never counts as posed, whatever its other flags, because makeModel tests for blocks
    // first and gives them a plain box.
    return (item.flags & ItemBlock) == 0 && (item.flags & PosedFlags) != 0;
}

// Tests run from special to general, with block and spring first as in makeModel, so a spring that
// is also flagged as a cylinder keeps its own size.
PartMeshModel::Vec3 PartMeshes::expectedSize(const ItemDefinition& item) {
    if (item.flags & ItemBlock) {
        return {1, 1, 1};
    }
    if (item.flags & ItemSpring) {
        return {1, 1, float(springLength(item))};
    }
    if (item.flags & ItemCylinder) {
        const int axis = item.sizeC >= 0 && item.sizeC <= 2 ? item.sizeC : 2;
        // For cylinders sizeA is the diameter, sizeB the depth and sizeC the axis; for boxes and
        // hulls the three are plain extents.
        Vec3 size{float(item.sizeA), float(item.sizeA), float(item.sizeA)};
        size[axis] = float(item.sizeB);
        return size;
    }
    if (item.flags & (ItemBox | ItemHull)) {
        return {float(item.sizeA), float(item.sizeB), float(item.sizeC)};
    }
    return {1, 1, 1};
}

PartMeshModel PartMeshes::makeModel(const ItemDefinition& item) {
    PartMeshModel model;
    const size_t subCount = std::max<size_t>(1, item.materials.size());
    // Sized once, before the builders are set up on its elements; growing the list later could
    // move the sub-meshes away from under them.
    model.subMeshes.resize(subCount);
    for (size_t i = 0; i < subCount; ++i) {
        model.subMeshes[i].material = i < item.materials.size() ? item.materials[i] : "BaseWhite";
    }
    PartMeshBuilder main(model.subMeshes[0]);
    // Index 1 when there is a second material, otherwise 0, so designs can use detail without
    // checking how many materials there are.
    PartMeshBuilder detail(model.subMeshes[std::min<size_t>(1, subCount - 1)]);
    const Vec3 size = expectedSize(item);
    Design design{model, main, detail, size, scaled(size, 0.5f)};

    // The first match wins, so the order is part of the design. Steering comes before seat and
    // thruster before cylinder, since an item may carry both flags; the bare shapes come last as
    // the fallback for items without a special look.
    const uint32_t flags = item.flags;
    if (flags & ItemBlock) {
        design.box();
    } else if (flags & ItemSpring) {
        design.spring(springLength(item));
    } else if (flags & ItemBearing) {
        design.bearing();
    } else if (flags & ItemSteering) {
        design.steeringSeat();
    } else if (flags & ItemSeat) {
        design.seat();
    } else if (flags & ItemEngine) {
        design.engine();
    } else if ((flags & ItemThruster) && (flags & ItemCylinder)) {
        design.thruster(item);
    } else if (flags & ItemButton) {
        design.button();
    } else if (flags & ItemLever) {
        design.lever();
    } else if (flags & ItemSensor) {
        design.sensor();
    } else if (flags & ItemHorn) {
        design.horn();
    } else if (flags & ItemTone) {
        design.speaker();
    } else if (flags & (ItemLogic | ItemTimer)) {
        design.display();
    } else if (flags & ItemRadio) {
        design.radio();
    } else if (flags & ItemTimedJoint) {
        design.sequencer();
    } else if (flags & ItemCylinder) {
        // A second material turns a plain cylinder into a wheel, as the hub needs a sub-mesh of
        // its own.
        design.cylinder(item, subCount >= 2);
    } else if (flags & ItemHull) {
        design.hull(item);
    } else {
        design.box();
    }

    // A material that the design gave nothing still gets a sub-mesh: a thin band round the
    // bottom, inside the part's bounds.
    const Vec3& h = design.h;
    for (PartMeshModel::SubMesh& sub : model.subMeshes) {
        if (sub.vertices.empty()) {
            PartMeshBuilder(sub).addBox(scaled(h, -1), {h[0], h[1], -h[2] + 0.05f * size[2]});
        }
        // Has to run last, once the designs have finished moving vertices and the bands have been
        // added.
        PartMeshBuilder::computeTangents(sub);
    }
    return model;
}

bool PartMeshes::isPlainMeshName(const std::string& name) {
    const std::string suffix = ".mesh";
    // The length test comes first: it rejects a bare ".mesh" and makes sure that the later compare
    // and front() have characters to work on. Separators, a colon or a leading dot also fail, and
    // the suffix must be lower case.
    return name.size() > suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
           name.find_first_of("/\\:") == std::string::npos && name.front() != '.';
}

bool PartMeshes::writeMesh(const PartMeshModel& model, const std::string& meshName,
                           const std::filesystem::path& folder, const std::string& sharedSkeleton) {
    const std::filesystem::path path = folder / meshName;
    const std::string skeletonName = std::filesystem::path(meshName).stem().string() + ".skeleton";
    // Declared outside the try block so that the clean-up at the end can reach them after an
    // exception too.
    Ogre::MeshPtr mesh;
    Ogre::SkeletonPtr skeleton;
    bool ok = true;
    try {
        Ogre::HardwareBufferManager& buffers = Ogre::HardwareBufferManager::getSingleton();
        Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
        mesh = Ogre::MeshManager::getSingleton().createManual(meshName, Ogre::RGN_DEFAULT);

        if (!model.bones.empty()) {
            // Marked as manual, so Ogre does not look for a file of that name, which this function
            // has yet to write.
            skeleton = Ogre::SkeletonManager::getSingleton().create(skeletonName, Ogre::RGN_DEFAULT, true);
            std::vector<Ogre::Bone*> bones;
            for (size_t i = 0; i < model.bones.size(); ++i) {
                const PartMeshModel::Bone& source = model.bones[i];
                Ogre::Bone* bone = skeleton->createBone(source.name, Ogre::ushort(i));
                // A parent must come before its children in the list; a bone whose parent index is
                // not yet filled stays a root.
                if (source.parent >= 0 && size_t(source.parent) < bones.size()) {
                    bones[size_t(source.parent)]->addChild(bone);
                }
                bone->setPosition(source.position[0], source.position[1], source.position[2]);
                bones.push_back(bone);
            }
            // Fixes the current bone positions as the rest pose. It comes before the animations
            // because Ogre applies their key frames relative to it.
            skeleton->setBindingPose();
            for (const PartMeshModel::Animation& source : model.animations) {
                Ogre::Animation* animation = skeleton->createAnimation(source.name, source.length);
                animation->setInterpolationMode(Ogre::Animation::IM_LINEAR);
                for (const PartMeshModel::AnimationKey& key : source.keys) {
                    if (key.bone >= bones.size()) {
                        continue;
                    }
                    // Keys of several bones may be mixed in the list, so the bone's track is
                    // created at its first key and reused afterwards.
                    Ogre::NodeAnimationTrack* track =
                        animation->hasNodeTrack(key.bone)
                            ? animation->getNodeTrack(key.bone)
                            : animation->createNodeTrack(key.bone, bones[key.bone]);
                    Ogre::TransformKeyFrame* frame = track->createNodeKeyFrame(key.time);
                    frame->setTranslate(
                        Ogre::Vector3(key.translation[0], key.translation[1], key.translation[2]));
                    frame->setScale(Ogre::Vector3(key.scale[0], key.scale[1], key.scale[2]));
                }
            }
            mesh->setSkeletonName(skeletonName);
        } else if (!sharedSkeleton.empty()) {
            // The model's own bones take precedence; the shared name counts only for a model
            // without any.
            mesh->setSkeletonName(sharedSkeleton);
        }
        const bool skinned = !model.bones.empty() || !sharedSkeleton.empty();

        for (size_t s = 0; s < model.subMeshes.size(); ++s) {
            const PartMeshModel::SubMesh& source = model.subMeshes[s];
            // The sub-mesh keeps the name of a material that exists; the file stores that name.
            if (!materials.resourceExists(source.material, Ogre::RGN_DEFAULT)) {
                materials.create(source.material, Ogre::RGN_DEFAULT);
            }
            Ogre::SubMesh* sub = mesh->createSubMesh();
            sub->setMaterialName(source.material, Ogre::RGN_DEFAULT);
            sub->useSharedVertices = false;
            sub->operationType = Ogre::RenderOperation::OT_TRIANGLE_LIST;

            // Ownership passes to the sub-mesh, which frees it.
            sub->vertexData = new Ogre::VertexData();
            sub->vertexData->vertexCount = source.vertices.size();
            Ogre::VertexDeclaration* declaration = sub->vertexData->vertexDeclaration;
            size_t offset = 0;
            offset += declaration->addElement(0, offset, Ogre::VET_FLOAT3, Ogre::VES_POSITION).getSize();
            offset += declaration->addElement(0, offset, Ogre::VET_FLOAT3, Ogre::VES_NORMAL).getSize();
            offset +=
                declaration->addElement(0, offset, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES).getSize();
            offset += declaration->addElement(0, offset, Ogre::VET_FLOAT4, Ogre::VES_TANGENT).getSize();
            if (model.hasColours) {
                offset +=
                    declaration->addElement(0, offset, Ogre::VET_COLOUR_ABGR, Ogre::VES_DIFFUSE).getSize();
            }
            // The elements add up to 12 + 12 + 8 + 16 = 48 bytes, or 52 with colours. The fixed
            // offsets in the copies below repeat this layout, so the two have to change together.
            const size_t stride = offset;
            std::vector<unsigned char> bytes(stride * source.vertices.size());
            for (size_t v = 0; v < source.vertices.size(); ++v) {
                const PartMeshModel::Vertex& vertex = source.vertices[v];
                unsigned char* at = bytes.data() + v * stride;
                std::memcpy(at, vertex.position.data(), 12);
                std::memcpy(at + 12, vertex.normal.data(), 12);
                std::memcpy(at + 24, vertex.uv.data(), 8);
                std::memcpy(at + 32, vertex.tangent.data(), 16);
                if (model.hasColours) {
                    std::memcpy(at + 48, &vertex.colour, 4);
                }
                if (skinned) {
                    // Each vertex follows exactly one bone at full weight, so parts turn rigidly
                    // and do not bend.
                    Ogre::VertexBoneAssignment assignment;
                    assignment.vertexIndex = unsigned(v);
                    assignment.boneIndex = vertex.bone;
                    assignment.weight = 1.0f;
                    sub->addBoneAssignment(assignment);
                }
            }
            Ogre::HardwareVertexBufferSharedPtr vertices = buffers.createVertexBuffer(
                stride, source.vertices.size(), Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
            vertices->writeData(0, bytes.size(), bytes.data(), true);
            sub->vertexData->vertexBufferBinding->setBinding(0, vertices);

            sub->indexData->indexCount = source.indices.size();
            // Indices are 16 bits wide, so a sub-mesh cannot address more than 65536 vertices.
            sub->indexData->indexBuffer =
                buffers.createIndexBuffer(Ogre::HardwareIndexBuffer::IT_16BIT, source.indices.size(),
                                          Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
            sub->indexData->indexBuffer->writeData(0, source.indices.size() * sizeof(uint16_t),
                                                   source.indices.data(), true);
        }

        for (const PartMeshModel::Pose& source : model.poses) {
            // Ogre reserves target 0 for shared geometry and counts sub-meshes from 1, hence the +
            // 1.
            Ogre::Pose* pose = mesh->createPose(Ogre::ushort(source.subMesh + 1), source.name);
            for (const auto& [index, offset] : source.offsets) {
                pose->addVertex(index, Ogre::Vector3(offset[0], offset[1], offset[2]));
            }
        }

        // A mesh built by hand needs its bounds set explicitly. Passing false keeps Ogre from
        // padding the box. The radius is the distance to the farther of the two corners: for a
        // centred part of size {2, 2, 1} it is 1.5.
        const auto bounds = model.bounds();
        const Ogre::Vector3 low(bounds[0][0], bounds[0][1], bounds[0][2]);
        const Ogre::Vector3 high(bounds[1][0], bounds[1][1], bounds[1][2]);
        mesh->_setBounds(Ogre::AxisAlignedBox(low, high), false);
        mesh->_setBoundingSphereRadius(std::max(low.length(), high.length()));
        mesh->load();

        Ogre::MeshSerializer().exportMesh(mesh.get(), path.string());
        if (skeleton) {
            Ogre::SkeletonSerializer().exportSkeleton(skeleton.get(), (folder / skeletonName).string());
        }
    } catch (const Ogre::Exception& e) {
        std::fprintf(stderr, "datagen: cannot write %s: %s\n", path.string().c_str(),
                     e.getDescription().c_str());
        ok = false;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "datagen: cannot write %s: %s\n", path.string().c_str(), e.what());
        ok = false;
    }
    // Runs after success and failure alike, so the names are free again and finished meshes do not
    // pile up in the managers. A shared skeleton is left alone, as it belongs to the caller.
    if (mesh) {
        Ogre::MeshManager::getSingleton().remove(mesh);
    }
    if (skeleton) {
        Ogre::SkeletonManager::getSingleton().remove(skeleton);
    }
    return ok;
}

bool PartMeshes::generate(const std::filesystem::path& dataDir, const std::filesystem::path& databaseFolder) {
    const std::filesystem::path folder = dataDir / "Objects";
    if (!MeshEngine::createOutputFolder(folder)) {
        return false;
    }
    ShapeManager database(ShapeManager::Paths::inFolder(databaseFolder));
    database.loadShapeSets();
    // An empty database counts as a failure, so a wrong folder does not pass for a finished run.
    if (database.getItemOrder().empty()) {
        std::fprintf(stderr, "datagen: no items in %s\n", databaseFolder.string().c_str());
        return false;
    }
    // Must outlive the loop, because writeMesh reaches Ogre through singletons.
    MeshEngine engine;
    bool ok = true;
    std::set<std::string> written;
    for (const ItemUuid& uuid : database.getItemOrder()) {
        const ItemDefinition* item = database.getItem(uuid);
        // Several items may name the same mesh; the first in the item order decides what it looks
        // like.
        if (item == nullptr || item->mesh.empty() || written.count(item->mesh) != 0) {
            continue;
        }
        if (!isPlainMeshName(item->mesh)) {
            std::fprintf(stderr, "datagen: mesh name \"%s\" is not a plain file name; skipped\n",
                         item->mesh.c_str());
            ok = false;
            continue;
        }
        written.insert(item->mesh);
        // The call stands before "&& ok" so that an earlier failure does not keep the remaining
        // meshes from being written.
        ok = writeMesh(makeModel(*item), item->mesh, folder) && ok;
    }
    return ok;
}
