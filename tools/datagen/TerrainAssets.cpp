/*
 * Builds the landscape's rocks, trees, ruin and ground plants from code alone: meshes, pictures,
 * collision hulls and two JSON lists that refer to them by file name. Variation comes from hashing
 * fixed seeds, so a run repeats the same shapes and no random state is shared. Helpers near the
 * top turn hashes into noise, pixels and points; those after them return models, pictures or text
 * in memory, and generate has these written to disk. outputFiles walks the same tables for its
 * names, so a new table entry reaches both, while the JSON text and the clutter mesh names are
 * kept in step by hand.
 */
#include "TerrainAssets.h"

#include "MeshEngine.h"
#include "PartMeshBuilder.h"
#include "PartMeshes.h"
#include "PngWriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>

namespace {

using Vec3 = PartMeshModel::Vec3;

constexpr float Pi = 3.14159265358979323846f;
// Keep this a multiple of 32, the coarsest noise period used on these pictures: noise needs whole
// cells (128 / 32 = 4) for its lattice to close at the edge.
constexpr int AssetImageSize = 128;
constexpr int ClutterImageSize = 256;

// Mixes a seed and a lattice point without stored state, so values can be asked for in whatever
// order. Negative coordinates are allowed: the casts and the unsigned products wrap by definition.
// A changed constant here reshapes the rocks, bushes, leafy crowns and pictures together.
uint32_t hash3(uint32_t seed, int32_t x, int32_t y) {
    uint32_t h = seed * 0x9E3779B1u ^ uint32_t(x) * 0x85EBCA77u ^ uint32_t(y) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

// 0..1 from the hash; exact in single precision (24 bits).
float unit(uint32_t h) {
    // Dropping the low 8 bits leaves at most 2^24 - 1, so the result stays below 1; a full 32-bit
    // value could round up to exactly 1.
    return float(h >> 8) / float(1u << 24);
}

// Smooth value noise 0..1 over cells of `period` pixels, tiling at `size`.
float noise(uint32_t seed, int x, int y, int period, int size) {
    // x and y must not be negative, since / and % truncate towards zero and would give negative
    // fractions. The max keeps one cell when the period exceeds the size, so the modulo below does
    // not divide by zero.
    const int cells = std::max(1, size / period);
    const int cx = x / period;
    const int cy = y / period;
    const float fx = float(x % period) / float(period);
    const float fy = float(y % period) / float(period);
    const auto at = [&](int i, int j) {
        // Wrapping the cell index closes the pattern: with size 128 and period 32, pixel 127 lies
        // in cell 3 and blends towards cell 4, which wraps to cell 0, where pixel 0 starts.
        return unit(hash3(seed, (i % cells + cells) % cells, (j % cells + cells) % cells));
    };
    // The smoothstep curve has zero slope at 0 and 1, so neighbouring cells meet without a visible
    // crease; plain linear weights would show the grid.
    const float sx = fx * fx * (3 - 2 * fx);
    const float sy = fy * fy * (3 - 2 * fy);
    const float top = at(cx, cy) + (at(cx + 1, cy) - at(cx, cy)) * sx;
    const float bottom = at(cx, cy + 1) + (at(cx + 1, cy + 1) - at(cx, cy + 1)) * sx;
    return top + (bottom - top) * sy;
}

// Rounds to the nearest byte and clamps, so a colour slightly outside 0..1 saturates instead of
// wrapping round. 0.5 gives 127.5, which rounds to 128.
uint8_t toByte(float v) {
    return uint8_t(std::clamp(int(std::lround(v * 255.0f)), 0, 255));
}

// Linear channel values, nominally 0..1; they become bytes only in toByte.
struct Rgb {
    float r, g, b;
};

// A tiling surface picture: two colours mixed by two octaves of noise, with streaks along v
// when `streaks` is set (bark, blades).
std::vector<uint8_t> surfaceImage(uint32_t seed, Rgb dark, Rgb light, bool streaks) {
    std::vector<uint8_t> rgba;
    rgba.reserve(size_t(AssetImageSize) * AssetImageSize * 4);
    for (int y = 0; y < AssetImageSize; ++y) {
        for (int x = 0; x < AssetImageSize; ++x) {
            // The weights add up to 1, so t stays within 0..1 and the colour stays between dark
            // and light. The second octave takes seed + 1 so that its lattice is independent of
            // the first.
            float t = 0.6f * noise(seed, x, y, 32, AssetImageSize) +
                      0.4f * noise(seed + 1, x, y, 8, AssetImageSize);
            if (streaks) {
                // Dividing y by 16 holds each value for 16 rows while x changes over cells of 4
                // pixels, which stretches the grain into upright streaks. Half of the plain noise
                // remains, so the streaks do not look ruled.
                t = 0.5f * t + 0.5f * noise(seed + 2, x, y / 16, 4, AssetImageSize);
            }
            rgba.push_back(toByte(dark.r + (light.r - dark.r) * t));
            rgba.push_back(toByte(dark.g + (light.g - dark.g) * t));
            rgba.push_back(toByte(dark.b + (light.b - dark.b) * t));
            rgba.push_back(255);
        }
    }
    return rgba;
}

// The normal map of the rock picture's relief (x right, y down the picture, z out).
std::vector<uint8_t> reliefNormalImage(uint32_t seed) {
    // This must stay the same formula as surfaceImage without streaks: called with the same seed,
    // the light parts of the colour picture are then the raised parts of the relief.
    const auto height = [&](int x, int y) {
        // The slopes below ask for x - 1 and x + 1, so -1 becomes 127 and 128 becomes 0. This
        // keeps noise's arguments non-negative and lets the slope at one edge see the opposite
        // edge.
        x = (x + AssetImageSize) % AssetImageSize;
        y = (y + AssetImageSize) % AssetImageSize;
        return 0.6f * noise(seed, x, y, 32, AssetImageSize) + 0.4f * noise(seed + 1, x, y, 8, AssetImageSize);
    };
    std::vector<uint8_t> rgba;
    rgba.reserve(size_t(AssetImageSize) * AssetImageSize * 4);
    for (int y = 0; y < AssetImageSize; ++y) {
        for (int x = 0; x < AssetImageSize; ++x) {
            // Central differences across two pixels; the factor 8 sets how steep the relief looks,
            // and a larger one tilts the normals further.
            const float dx = (height(x + 1, y) - height(x - 1, y)) * 8.0f;
            const float dy = (height(x, y + 1) - height(x, y - 1)) * 8.0f;
            const float length = std::sqrt(dx * dx + dy * dy + 1.0f);
            // The normal of a height field is (-dx, -dy, 1) scaled to length 1, then moved from
            // -1..1 to 0..1 for storage. Flat ground gives the bytes 128, 128, 255.
            rgba.push_back(toByte((-dx / length) * 0.5f + 0.5f));
            rgba.push_back(toByte((-dy / length) * 0.5f + 0.5f));
            rgba.push_back(toByte((1.0f / length) * 0.5f + 0.5f));
            rgba.push_back(255);
        }
    }
    return rgba;
}

// A clutter picture: blades (or stems with blossoms) rising from the bottom edge on a clear
// ground; grey-green so that the ground colour tints it.
std::vector<uint8_t> clutterImage(uint32_t seed, int blades, Rgb blade, bool blossoms) {
    const int n = ClutterImageSize;
    // Starts as zeros, so a pixel that no blade or blossom touches keeps alpha 0 and is clear.
    std::vector<uint8_t> rgba(size_t(n) * n * 4, 0);
    const auto plot = [&](int x, int y, Rgb colour) {
        // Clips here because leaning blades and blossom discs can run past the edges; without this
        // test the write would land in another row or outside the buffer.
        if (x < 0 || y < 0 || x >= n || y >= n) {
            return;
        }
        uint8_t* p = rgba.data() + (size_t(y) * n + size_t(x)) * 4;
        p[0] = toByte(colour.r);
        p[1] = toByte(colour.g);
        p[2] = toByte(colour.b);
        p[3] = 255;
    };
    for (int i = 0; i < blades; ++i) {
        // The blade number and a column 0 to 3 select separate hashes for place, lean, height and
        // shade, so one property can be retuned without moving the others. Raising the blade count
        // keeps the existing blades as they are.
        const uint32_t h = hash3(seed, i, 0);
        // Blades start at least 8 pixels from the sides: for 256 pixels, base lies from 8 up to
        // 248.
        const float base = 8.0f + unit(h) * float(n - 16);
        const float lean = (unit(hash3(seed, i, 1)) - 0.5f) * 0.6f;
        // Row 0 is the top of the picture, so a smaller value is a taller blade. With 256 rows the
        // tip falls between rows 38 and 166, and the division by n - top below stays positive.
        const int top = int(float(n) * (0.15f + 0.5f * unit(hash3(seed, i, 2))));
        const float shade = 0.75f + 0.25f * unit(hash3(seed, i, 3));
        for (int y = n - 1; y >= top; --y) {
            const float rise = float(n - 1 - y);
            // Half the blade's width in pixels, tapering from nearly 4 at the bottom row to 1 at
            // the tip.
            const float width = 3.0f * float(y - top) / float(n - top) + 1.0f;
            const float centre = base + lean * rise;
            for (int x = int(centre - width); x <= int(centre + width); ++x) {
                plot(x, y, Rgb{blade.r * shade, blade.g * shade, blade.b * shade});
            }
        }
        // Blades 0, 3, 6 and so on carry a blossom. It is drawn after its own stem and so covers
        // the tip, but later blades may cross it.
        if (blossoms && i % 3 == 0) {
            const float centre = base + lean * float(n - 1 - top);
            // i / 3 numbers the blossoms, so the two colours alternate: blade 0 gets the first,
            // blade 3 the second, blade 6 the first again.
            const Rgb petal = (i / 3) % 2 == 0 ? Rgb{0.95f, 0.85f, 0.25f} : Rgb{0.9f, 0.45f, 0.7f};
            for (int dy = -7; dy <= 7; ++dy) {
                for (int dx = -7; dx <= 7; ++dx) {
                    // Keeps the offsets within a radius of 7 pixels (7 * 7 = 49), which turns the
                    // square loop into a disc.
                    if (dx * dx + dy * dy <= 49) {
                        plot(int(centre) + dx, top + dy, petal);
                    }
                }
            }
        }
    }
    return rgba;
}

// Points on a lumpy ellipsoid standing on z = 0: `rings` rings of `around` points and the top.
std::vector<Vec3> lumpPoints(uint32_t seed, float rx, float ry, float rz, int rings, int around) {
    std::vector<Vec3> points;
    for (int r = 0; r < rings; ++r) {
        // Runs from a quarter turn to 0.95 of a half turn. Ring 0 is therefore the widest and sits
        // near half of rz, and later rings narrow towards the ground: the last has sin 0.156 and a
        // height of about 0.006 rz before the offset. The max avoids dividing by zero for a single
        // ring.
        const float polar = Pi * (0.5f + 0.45f * float(r) / float(std::max(1, rings - 1)));
        const float z = -std::cos(polar);
        const float ring = std::sin(polar);
        for (int a = 0; a < around; ++a) {
            // Odd rings are turned by half a step, so their points fall between those of the ring
            // before and the hull gets less regular facets.
            const float angle = 2.0f * Pi * (float(a) + 0.5f * float(r % 2)) / float(around);
            // One factor from 0.8 to 1.2 scales all three coordinates of a point. It depends on
            // seed, ring and index only, so levels of detail made with one seed stay related even
            // with other counts.
            const float jitter = 0.8f + 0.4f * unit(hash3(seed, r, a));
            points.push_back({rx * ring * std::cos(angle) * jitter, ry * ring * std::sin(angle) * jitter,
                              rz * (1.0f - z) * 0.5f * jitter + 0.02f});
        }
    }
    // These two unjittered points fix the extent: the hull reaches the ground at z = 0 and peaks
    // at rz, slightly off centre. The result holds rings * around + 2 points.
    points.push_back({0.0f, 0.0f, 0.0f});
    points.push_back({0.05f * rx, -0.05f * ry, rz});
    return points;
}

// Wraps one convex hull in a single sub-mesh. Set `tangents` for a mesh that the asset list gives
// a normal map; `colour` is read only when `coloured` is set.
PartMeshModel lumpModel(const std::vector<Vec3>& points, bool tangents, bool coloured, uint32_t colour) {
    PartMeshModel model;
    // Resize before making the builder, which fills this element in place; growing the vector
    // later could move the element away from it.
    model.subMeshes.resize(1);
    model.subMeshes[0].material = "Terrain/Asset";
    PartMeshBuilder builder(model.subMeshes[0]);
    const PartMeshBuilder::Range range = builder.addConvexHull(points);
    if (tangents) {
        // Runs after the hull is added, since tangents are derived from the finished geometry.
        PartMeshBuilder::computeTangents(model.subMeshes[0]);
    }
    if (coloured) {
        model.hasColours = true;
        builder.setColour(range, colour);
    }
    return model;
}

// Sizes of one kind of tree in the mesh's units: total height, trunk radius at the foot, needle or
// leafy crown, and the crown's widest radius. Initialisers below are positional, so a new field
// belongs at the end.
struct TreeShape {
    float height;
    float trunkRadius;
    bool conifer;
    float crownRadius;
};

// Sub-mesh 0 the trunk, 1 the crown. The low level of detail has fewer sides and one cone.
PartMeshModel treeModel(const TreeShape& shape, bool low, uint32_t seed) {
    PartMeshModel model;
    // Both sub-meshes must exist before the two builders are made, as each builder writes into its
    // own element. Their order is fixed too: the asset list gives index 0 the bark picture and
    // index 1 the crown picture.
    model.subMeshes.resize(2);
    model.subMeshes[0].material = "Terrain/Asset";
    model.subMeshes[1].material = "Terrain/Asset";
    const int sides = low ? 5 : 8;
    const float trunkLength = shape.conifer ? shape.height * 0.35f : shape.height * 0.5f;
    PartMeshBuilder trunk(model.subMeshes[0]);
    trunk.addFrustum({0, 0, 0}, {0, 0, 1}, shape.trunkRadius, shape.trunkRadius * 0.6f, trunkLength, sides);
    PartMeshBuilder crown(model.subMeshes[1]);
    if (shape.conifer) {
        const int tiers = low ? 1 : 3;
        // The crown begins at 0.6 of the trunk's length, so the lowest cone overlaps the trunk and
        // hides its upper end.
        const float crownLength = shape.height - trunkLength * 0.6f;
        for (int i = 0; i < tiers; ++i) {
            // Each cone starts higher and narrower but ends at the tree's full height. For the
            // pine (height 8, crown radius 1.8) the trunk is 2.8 long and the cones start at 1.68,
            // 3.26 and 4.84 with radii 1.8, 1.35 and 0.9; the low level keeps the first alone.
            const float start = trunkLength * 0.6f + crownLength * float(i) / float(tiers + 1);
            const float radius = shape.crownRadius * (1.0f - 0.25f * float(i));
            crown.addFrustum({0, 0, start}, {0, 0, 1}, radius, 0.05f, shape.height - start, sides + 2);
        }
    } else {
        // Only leafy crowns use the seed. The lump is made standing on zero and then lifted by the
        // same 0.8 of the trunk that its height leaves out, so its peak meets the full height: for
        // the oak 4.2 + 2.8 = 7.
        std::vector<Vec3> points = lumpPoints(seed, shape.crownRadius, shape.crownRadius,
                                              shape.height - trunkLength * 0.8f, low ? 3 : 5, low ? 6 : 9);
        for (Vec3& point : points) {
            point[2] += trunkLength * 0.8f;
        }
        crown.addConvexHull(points);
    }
    return model;
}

// Two low walls and a pillar as plain boxes. The full model has the same corners as the three
// hulls of ruin.obj, so move both together; the low level differs only in its first wall, 2.4 high
// instead of 2.6.
PartMeshModel ruinModel(bool low) {
    PartMeshModel model;
    model.subMeshes.resize(1);
    model.subMeshes[0].material = "Terrain/Asset";
    PartMeshBuilder builder(model.subMeshes[0]);
    builder.addBox({-3.0f, -3.0f, 0.0f}, {3.0f, -2.2f, low ? 2.4f : 2.6f});
    builder.addBox({-3.0f, -2.2f, 0.0f}, {-2.2f, 3.0f, 1.8f});
    builder.addBox({1.0f, 1.0f, 0.0f}, {1.8f, 1.8f, 3.2f});
    PartMeshBuilder::computeTangents(model.subMeshes[0]);
    return model;
}

// Crossed upright quads, both sides drawn by the material: `quads` of them turned evenly about
// the vertical, `width` wide and `height` high (the game shrinks clutter meshes to a quarter).
PartMeshModel clutterModel(int quads, float width, float height) {
    PartMeshModel model;
    model.subMeshes.resize(1);
    PartMeshModel::SubMesh& sub = model.subMeshes[0];
    sub.material = "Terrain/Clutter";
    for (int q = 0; q < quads; ++q) {
        // Half a turn is enough because a quad looks the same from behind: three quads stand at 0,
        // 60 and 120 degrees.
        const float angle = Pi * float(q) / float(quads);
        const float dx = std::cos(angle) * width * 0.5f;
        const float dy = std::sin(angle) * width * 0.5f;
        // Index of this quad's first vertex, taken before its corners are added. Indices are 16
        // bits wide, so one mesh can hold at most 16384 quads.
        const uint16_t first = uint16_t(sub.vertices.size());
        const std::array<std::array<float, 4>, 4> corners = {{
            {-dx, -dy, 0.0f, 1.0f},
            {dx, dy, 0.0f, 1.0f},
            {dx, dy, height, 0.0f},
            {-dx, -dy, height, 0.0f},
        }};
        for (size_t c = 0; c < corners.size(); ++c) {
            PartMeshModel::Vertex vertex;
            vertex.position = {corners[c][0], corners[c][1], corners[c][2]};
            // Points straight up instead of out of the quad, so crossed quads are not shaded
            // differently from one another by their direction.
            vertex.normal = {0, 0, 1};
            // v is 1 at the ground and 0 at the top, because the blades grow from the picture's
            // last row.
            vertex.uv = {c == 0 || c == 3 ? 0.0f : 1.0f, corners[c][3]};
            sub.vertices.push_back(vertex);
        }
        // Two triangles share the diagonal from the first to the third corner; the second quad,
        // starting at vertex 4, gives 4 5 6 and 4 6 7.
        sub.indices.insert(sub.indices.end(), {first, uint16_t(first + 1), uint16_t(first + 2), first,
                                               uint16_t(first + 2), uint16_t(first + 3)});
    }
    return model;
}

// One object of an .obj file: its name, points and a fan of triangles over them (the reader
// takes an object's points from its faces). `first` is the file's index of its first point
// (1-based, counted over the whole file); it moves past this object's points.
std::string objObject(const std::string& name, const std::vector<Vec3>& points, int& first) {
    std::ostringstream out;
    out << "o " << name << "\n";
    char line[96];
    for (const Vec3& p : points) {
        std::snprintf(line, sizeof line, "v %.4f %.4f %.4f\n", double(p[0]), double(p[1]), double(p[2]));
        out << line;
    }
    // With at least three points the fan touches each of them, which is what matters here: the
    // faces carry the points and do not trace the real surface. Twelve points starting at 1 give
    // ten faces, 1 2 3 up to 1 11 12. Fewer than three give no face.
    for (size_t i = 1; i + 1 < points.size(); ++i) {
        out << "f " << first << " " << first + int(i) << " " << first + int(i) + 1 << "\n";
    }
    first += int(points.size());
    return out.str();
}

// Joins the objects into one file, passing the running point index along, because .obj faces count
// points across the whole file. Three boxes of 8 points start at 1, 9 and 17.
std::string objFile(const std::vector<std::pair<std::string, std::vector<Vec3>>>& objects) {
    std::string text;
    int first = 1;
    for (const auto& [name, points] : objects) {
        text += objObject(name, points, first);
    }
    return text;
}

// The eight corners, with bits 0, 1 and 2 of i choosing high or low for x, y and z; corner 5 is
// high x, low y, high z.
std::vector<Vec3> boxPoints(const Vec3& low, const Vec3& high) {
    std::vector<Vec3> points;
    for (int i = 0; i < 8; ++i) {
        points.push_back(
            {(i & 1) ? high[0] : low[0], (i & 2) ? high[1] : low[1], (i & 4) ? high[2] : low[2]});
    }
    return points;
}

// Pairs of a bottom and a top point around the z axis, 2 * sides in all, standing on z = 0.
std::vector<Vec3> cylinderPoints(float radius, float length, int sides) {
    std::vector<Vec3> points;
    for (int i = 0; i < sides; ++i) {
        const float angle = 2.0f * Pi * float(i) / float(sides);
        points.push_back({radius * std::cos(angle), radius * std::sin(angle), 0.0f});
        points.push_back({radius * std::cos(angle), radius * std::sin(angle), length});
    }
    return points;
}

// Writes the text unchanged, since binary mode prevents newline translation. A failed folder
// creation is not reported by itself; it shows up when the file cannot be opened.
bool writeText(const std::filesystem::path& path, const std::string& text) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary);
    out << text;
    // Closing flushes the buffer, so the test after it also catches a failure that comes only with
    // the last bytes, such as a full disk.
    out.close();
    if (!out) {
        std::fprintf(stderr, "datagen: cannot write %s\n", path.string().c_str());
        return false;
    }
    return true;
}

// The values are height, trunk radius, conifer and crown radius. All five trees share the
// collision cylinder of radius 0.35 and length 5, whatever their size here.
const TreeShape PineShape{8.0f, 0.3f, true, 1.8f};
const TreeShape PineLargeShape{12.0f, 0.45f, true, 2.6f};
const TreeShape SpruceShape{7.0f, 0.3f, true, 2.4f};
const TreeShape OakShape{7.0f, 0.45f, false, 3.0f};
const TreeShape BirchShape{8.0f, 0.25f, false, 2.0f};

// A file name and its model, kept together so that writing and listing use one table.
struct MeshFile {
    std::string name;
    PartMeshModel model;
};

// Builds all asset meshes in memory, each with lower-detail companions. rock_shore and bush_dry
// have no entry, as the asset list reuses the meshes of rock_small and bush for them.
std::vector<MeshFile> assetMeshes() {
    std::vector<MeshFile> meshes;
    // The depth is 0.8 of the width, and the collision files repeat the product by hand (0.64 and
    // 1.76), so a changed factor must be changed there as well.
    const auto rock = [](uint32_t seed, float r, float h, int rings, int around, bool tangents) {
        return lumpModel(lumpPoints(seed, r, r * 0.8f, h, rings, around), tangents, false, 0);
    };
    meshes.push_back({"rock_small.mesh", rock(11, 0.8f, 0.7f, 4, 8, false)});
    meshes.push_back({"rock_small_lod1.mesh", rock(11, 0.8f, 0.7f, 2, 5, false)});
    // The boulder's tangents serve the normal map that the asset list gives its first two levels.
    meshes.push_back({"rock_boulder.mesh", rock(23, 2.2f, 2.0f, 5, 10, true)});
    meshes.push_back({"rock_boulder_lod1.mesh", rock(23, 2.2f, 2.0f, 3, 7, true)});
    meshes.push_back({"rock_boulder_lod2.mesh", rock(23, 2.2f, 2.0f, 2, 5, true)});
    meshes.push_back({"bush.mesh", lumpModel(lumpPoints(37, 1.2f, 1.2f, 1.3f, 4, 9), false, false, 0)});
    meshes.push_back({"bush_lod1.mesh", lumpModel(lumpPoints(37, 1.2f, 1.2f, 1.3f, 2, 5), false, false, 0)});
    for (const bool low : {false, true}) {
        const std::string suffix = low ? "_lod1.mesh" : ".mesh";
        meshes.push_back({"tree_pine" + suffix, treeModel(PineShape, low, 41)});
        meshes.push_back({"tree_pine_large" + suffix, treeModel(PineLargeShape, low, 43)});
        meshes.push_back({"tree_spruce" + suffix, treeModel(SpruceShape, low, 47)});
        meshes.push_back({"tree_oak" + suffix, treeModel(OakShape, low, 53)});
        meshes.push_back({"tree_birch" + suffix, treeModel(BirchShape, low, 59)});
    }
    // The cactus carries its own colours: green body, lighter arms.
    for (const bool low : {false, true}) {
        PartMeshModel cactus;
        cactus.hasColours = true;
        cactus.subMeshes.resize(1);
        cactus.subMeshes[0].material = "Terrain/Asset";
        PartMeshBuilder builder(cactus.subMeshes[0]);
        const int sides = low ? 5 : 8;
        // Each frustum is coloured through the range its own call returns, which keeps body and
        // arms apart inside one sub-mesh.
        builder.setColour(builder.addFrustum({0, 0, 0}, {0, 0, 1}, 0.35f, 0.3f, 3.0f, sides), 0xFF2E7D3Au);
        // The arm starts at x = 0.3, inside the body, so no gap shows at the joint. Its direction
        // (0.6, 0, 0.8) already has length 1; keep that when changing the lean.
        builder.setColour(builder.addFrustum({0.3f, 0, 1.2f}, {0.6f, 0, 0.8f}, 0.2f, 0.18f, 1.2f, sides),
                          0xFF4FA05Au);
        builder.setColour(builder.addFrustum({-0.3f, 0, 1.6f}, {-0.6f, 0, 0.8f}, 0.18f, 0.15f, 1.0f, sides),
                          0xFF4FA05Au);
        meshes.push_back({low ? "cactus_lod1.mesh" : "cactus.mesh", cactus});
    }
    meshes.push_back({"ruin.mesh", ruinModel(false)});
    meshes.push_back({"ruin_lod1.mesh", ruinModel(true)});
    return meshes;
}

// A file name and its RGBA pixels, four bytes each, row by row from the top.
struct ImageFile {
    std::string name;
    std::vector<uint8_t> rgba;
};

// The pictures the asset list names, all AssetImageSize square. The rock's colour and normal
// pictures share seed 101 so that bumps and shading line up.
std::vector<ImageFile> assetImages() {
    return {
        {"asset_rock_dif.png", surfaceImage(101, {0.35f, 0.34f, 0.32f}, {0.62f, 0.6f, 0.56f}, false)},
        {"asset_rock_nor.png", reliefNormalImage(101)},
        {"asset_shore_rock_dif.png", surfaceImage(103, {0.42f, 0.38f, 0.3f}, {0.7f, 0.64f, 0.52f}, false)},
        {"asset_bark_dif.png", surfaceImage(107, {0.25f, 0.17f, 0.1f}, {0.45f, 0.32f, 0.2f}, true)},
        {"asset_birch_bark_dif.png", surfaceImage(109, {0.6f, 0.6f, 0.57f}, {0.92f, 0.92f, 0.88f}, true)},
        {"asset_needles_dif.png", surfaceImage(113, {0.08f, 0.25f, 0.1f}, {0.18f, 0.42f, 0.2f}, true)},
        {"asset_leaves_dif.png", surfaceImage(127, {0.2f, 0.38f, 0.12f}, {0.42f, 0.62f, 0.25f}, false)},
        // Light grey: what colours the plant is its vertex or instance colour.
        {"asset_plant_dif.png", surfaceImage(131, {0.6f, 0.6f, 0.6f}, {0.85f, 0.85f, 0.85f}, true)},
        {"asset_stone_dif.png", surfaceImage(137, {0.5f, 0.46f, 0.4f}, {0.78f, 0.72f, 0.62f}, false)},
    };
}

// One picture per clutter kind, all ClutterImageSize square, in the same order as in clutterNames
// and the clutter list.
std::vector<ImageFile> clutterImages() {
    return {
        {"clutter_grass.png", clutterImage(201, 40, {0.45f, 0.55f, 0.35f}, false)},
        {"clutter_flowers.png", clutterImage(203, 18, {0.4f, 0.55f, 0.3f}, true)},
        {"clutter_drygrass.png", clutterImage(207, 28, {0.62f, 0.55f, 0.38f}, false)},
    };
}

// A collision file's name and its complete text.
struct ObjFile {
    std::string name;
    std::string text;
};

// The rocks use the seeds and counts (2 rings of 5) of their coarsest meshes, so each hull matches
// that mesh's points. Changing a rock's seed or size in assetMeshes means changing it here too.
std::vector<ObjFile> collisionFiles() {
    return {
        {"rock_small.obj", objFile({{"rock", lumpPoints(11, 0.8f, 0.64f, 0.7f, 2, 5)}})},
        {"rock_boulder.obj", objFile({{"boulder", lumpPoints(23, 2.2f, 1.76f, 2.0f, 2, 5)}})},
        {"tree_trunk.obj", objFile({{"trunk", cylinderPoints(0.35f, 5.0f, 6)}})},
        // Three walls: a compound of three hulls.
        {"ruin.obj", objFile({{"wall_south", boxPoints({-3.0f, -3.0f, 0.0f}, {3.0f, -2.2f, 2.6f})},
                              {"wall_west", boxPoints({-3.0f, -2.2f, 0.0f}, {-2.2f, 3.0f, 1.8f})},
                              {"pillar", boxPoints({1.0f, 1.0f, 0.0f}, {1.8f, 1.8f, 3.2f})}})},
    };
}

} // namespace

namespace TerrainAssets {

// Built on the first call and kept until the program ends, so the reference stays valid. The names
// repeat those in the asset list by hand and in the same order.
const std::vector<std::string>& assetNames() {
    static const std::vector<std::string> names = {
        "rock_small",      "rock_shore",  "rock_boulder", "bush",       "bush_dry", "tree_pine",
        "tree_pine_large", "tree_spruce", "tree_oak",     "tree_birch", "cactus",   "ruin"};
    return names;
}

// Kept alive in the same way as assetNames.
const std::vector<std::string>& clutterNames() {
    static const std::vector<std::string> names = {"grass", "flowers", "drygrass"};
    return names;
}

// File names in this text must match the tables above; nothing here checks them, so rename in both
// places. A level that uses Terrain/AssetNormal needs a mesh built with tangents. bush and
// bush_dry differ only in which default colour they pick.
std::string assetListJson() {
    // Templates share what rocks and trees have in common; each asset names its meshes, images
    // and collision file through its variables.
    return R"({
  "templateList": [
    {
      "name": "rock",
      "def": {
        "col": "col",
        "lodList": [
          { "mesh": "mesh", "maxLod": 3, "subMeshList": [ { "mat": "Terrain/Asset", "dif": "dif" } ] },
          { "mesh": "meshLow", "maxLod": 7, "subMeshList": [ { "mat": "Terrain/Asset", "dif": "dif" } ] }
        ]
      }
    },
    {
      "name": "tree",
      "def": {
        "col": "tree_trunk.obj",
        "lodList": [
          {
            "mesh": "mesh",
            "maxLod": 3,
            "subMeshList": [
              { "mat": "Terrain/Asset", "dif": "bark" },
              { "mat": "Terrain/Asset", "dif": "crown" }
            ]
          },
          {
            "mesh": "meshLow",
            "maxLod": 7,
            "subMeshList": [
              { "mat": "Terrain/Asset", "dif": "bark", "index": 0 },
              { "mat": "Terrain/Asset", "dif": "crown", "index": 1 }
            ]
          }
        ]
      }
    },
    {
      "name": "bush",
      "def": {
        "defaultColors": { "colour": "#4E7A34", "tint": "#9C7B4A" },
        "lodList": [
          { "mesh": "bush.mesh", "maxLod": 3, "subMeshList": [ { "mat": "Terrain/AssetColoured", "dif": "asset_plant_dif.png", "color": "colourName" } ] },
          { "mesh": "bush_lod1.mesh", "maxLod": 7, "shadow": false, "subMeshList": [ { "mat": "Terrain/AssetColoured", "dif": "asset_plant_dif.png", "color": "colourName" } ] }
        ]
      }
    }
  ],
  "assetList": [
    { "name": "rock_small", "template": "rock", "vars": { "mesh": "rock_small.mesh", "meshLow": "rock_small_lod1.mesh", "dif": "asset_rock_dif.png", "col": "rock_small.obj" }, "physics": { "material": "Rock", "mass": 400 } },
    { "name": "rock_shore", "template": "rock", "vars": { "mesh": "rock_small.mesh", "meshLow": "rock_small_lod1.mesh", "dif": "asset_shore_rock_dif.png", "col": "rock_small.obj" }, "physics": { "material": "Rock", "mass": 400 } },
    {
      "name": "rock_boulder",
      "def": {
        "col": "rock_boulder.obj",
        "lodList": [
          { "mesh": "rock_boulder.mesh", "maxLod": 2, "subMeshList": [ { "mat": "Terrain/AssetNormal", "dif": "asset_rock_dif.png", "nor": "asset_rock_nor.png" } ] },
          { "mesh": "rock_boulder_lod1.mesh", "maxLod": 4, "subMeshList": [ { "mat": "Terrain/AssetNormal", "dif": "asset_rock_dif.png", "nor": "asset_rock_nor.png" } ] },
          { "mesh": "rock_boulder_lod2.mesh", "maxLod": 7, "subMeshList": [ { "mat": "Terrain/Asset", "dif": "asset_rock_dif.png" } ] }
        ]
      },
      "physics": { "material": "Rock", "mass": 5000 }
    },
    { "name": "bush", "template": "bush", "vars": { "colourName": "colour" } },
    { "name": "bush_dry", "template": "bush", "vars": { "colourName": "tint" } },
    { "name": "tree_pine", "template": "tree", "vars": { "mesh": "tree_pine.mesh", "meshLow": "tree_pine_lod1.mesh", "bark": "asset_bark_dif.png", "crown": "asset_needles_dif.png" }, "physics": { "material": "Wood", "mass": 800 } },
    { "name": "tree_pine_large", "template": "tree", "vars": { "mesh": "tree_pine_large.mesh", "meshLow": "tree_pine_large_lod1.mesh", "bark": "asset_bark_dif.png", "crown": "asset_needles_dif.png" }, "physics": { "material": "Wood", "mass": 1500 } },
    { "name": "tree_spruce", "template": "tree", "vars": { "mesh": "tree_spruce.mesh", "meshLow": "tree_spruce_lod1.mesh", "bark": "asset_bark_dif.png", "crown": "asset_needles_dif.png" }, "physics": { "material": "Wood", "mass": 800 } },
    { "name": "tree_oak", "template": "tree", "vars": { "mesh": "tree_oak.mesh", "meshLow": "tree_oak_lod1.mesh", "bark": "asset_bark_dif.png", "crown": "asset_leaves_dif.png" }, "physics": { "material": "Wood", "mass": 1200 } },
    { "name": "tree_birch", "template": "tree", "vars": { "mesh": "tree_birch.mesh", "meshLow": "tree_birch_lod1.mesh", "bark": "asset_birch_bark_dif.png", "crown": "asset_leaves_dif.png" }, "physics": { "material": "Wood", "mass": 700 } },
    {
      "name": "cactus",
      "def": {
        "lodList": [
          { "mesh": "cactus.mesh", "maxLod": 3, "vertexColors": true, "subMeshList": [ { "mat": "Terrain/AssetColoured", "dif": "asset_plant_dif.png" } ] },
          { "mesh": "cactus_lod1.mesh", "maxLod": 7, "vertexColors": true, "subMeshList": [ { "mat": "Terrain/AssetColoured", "dif": "asset_plant_dif.png" } ] }
        ]
      }
    },
    {
      "name": "ruin",
      "def": {
        "col": "ruin.obj",
        "lodList": [
          { "mesh": "ruin.mesh", "maxLod": 3, "subMeshList": [ { "mat": "Terrain/AssetNormal", "dif": "asset_stone_dif.png", "nor": "asset_rock_nor.png" } ] },
          { "mesh": "ruin_lod1.mesh", "maxLod": 7, "subMeshList": [ { "mat": "Terrain/Asset", "dif": "asset_stone_dif.png" } ] }
        ]
      },
      "physics": { "material": "Rock", "mass": 20000 }
    }
  ]
}
)";
}

// The mesh names here also appear in generate and outputFiles, and the pictures in clutterImages;
// a new kind needs an entry in each, and in clutterNames.
std::string clutterJson() {
    // One material: the three kinds share one batch and the texture array's layers 0 to 2.
    return R"({
  "clutterList": [
    { "name": "grass", "height": 1.0, "scaleVariance": 0.3, "mesh": "clutter_grass.mesh", "material": "Terrain/Clutter", "groundNormal": true, "wind": true, "slope": "skew", "texture": "clutter_grass.png" },
    { "name": "flowers", "height": 0.8, "scaleVariance": 0.2, "mesh": "clutter_flowers.mesh", "material": "Terrain/Clutter", "groundNormal": true, "wind": true, "slope": "rotate", "texture": "clutter_flowers.png" },
    { "name": "drygrass", "height": 0.6, "scaleVariance": 0.4, "mesh": "clutter_drygrass.mesh", "material": "Terrain/Clutter", "groundNormal": false, "wind": true, "texture": "clutter_drygrass.png" }
  ]
}
)";
}

// Writes everything below dataDir and returns true only if each file succeeded. It gives up early
// only when an output folder cannot be made.
bool generate(const std::filesystem::path& dataDir) {
    const std::filesystem::path assets = dataDir / "Terrain" / "Assets";
    const std::filesystem::path clutter = dataDir / "Terrain" / "Clutter";
    if (!MeshEngine::createOutputFolder(assets) || !MeshEngine::createOutputFolder(clutter)) {
        return false;
    }
    bool ok = true;
    {
        // The engine object exists for this block only, so it outlives the mesh writing and is
        // gone before pictures and text are written.
        MeshEngine engine;
        for (const MeshFile& mesh : assetMeshes()) {
            // The call stands before `&& ok` on purpose: after one failure the remaining files are
            // still written and report their own errors, and ok stays false.
            ok = PartMeshes::writeMesh(mesh.model, mesh.name, assets) && ok;
        }
        ok = PartMeshes::writeMesh(clutterModel(3, 4.0f, 3.2f), "clutter_grass.mesh", clutter) && ok;
        ok = PartMeshes::writeMesh(clutterModel(2, 3.2f, 2.6f), "clutter_flowers.mesh", clutter) && ok;
        ok = PartMeshes::writeMesh(clutterModel(3, 3.6f, 2.2f), "clutter_drygrass.mesh", clutter) && ok;
    }
    for (const ImageFile& image : assetImages()) {
        // The sizes passed must be those the pictures were built with: 128 * 128 * 4 = 65536 bytes
        // here and 256 * 256 * 4 = 262144 for clutter.
        ok = writePng(assets / image.name, AssetImageSize, AssetImageSize, image.rgba) && ok;
    }
    for (const ImageFile& image : clutterImages()) {
        ok = writePng(clutter / image.name, ClutterImageSize, ClutterImageSize, image.rgba) && ok;
    }
    for (const ObjFile& file : collisionFiles()) {
        // writeText makes the Collision and Database folders itself, which is why they are not
        // created at the start.
        ok = writeText(dataDir / "Terrain" / "Collision" / file.name, file.text) && ok;
    }
    ok = writeText(dataDir / "Terrain" / "Database" / "assetlist.json", assetListJson()) && ok;
    ok = writeText(dataDir / "Terrain" / "Database" / "clutter.json", clutterJson()) && ok;
    return ok;
}

// Lists the paths relative to dataDir, in the order generate writes them. It builds the models and
// pictures just to read their names and then drops them, so it writes nothing but costs real work;
// keep the result if it is needed often.
std::vector<std::string> outputFiles() {
    std::vector<std::string> files;
    for (const MeshFile& mesh : assetMeshes()) {
        files.push_back("Terrain/Assets/" + mesh.name);
    }
    // These names are not in a table, so they must follow the three clutter writes in generate.
    for (const char* mesh : {"clutter_grass.mesh", "clutter_flowers.mesh", "clutter_drygrass.mesh"}) {
        files.push_back(std::string("Terrain/Clutter/") + mesh);
    }
    for (const ImageFile& image : assetImages()) {
        files.push_back("Terrain/Assets/" + image.name);
    }
    for (const ImageFile& image : clutterImages()) {
        files.push_back("Terrain/Clutter/" + image.name);
    }
    for (const ObjFile& file : collisionFiles()) {
        files.push_back("Terrain/Collision/" + file.name);
    }
    files.push_back("Terrain/Database/assetlist.json");
    files.push_back("Terrain/Database/clutter.json");
    return files;
}

} // namespace TerrainAssets
