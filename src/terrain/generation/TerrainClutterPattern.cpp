/*
 * Builds one list of offsets by intersecting two families of circles, then repeats it in the cell
 * asked for, where the placement callback decides what grows at each offset. build has to run
 * before generateCell, which otherwise finds no points and returns an empty list. generateCell
 * leaves the pattern itself unchanged.
 */
#include "terrain/generation/TerrainClutterPattern.h"

#include <algorithm>
#include <atomic>
#include <cmath>

int TerrainClutterPattern::candidatesPerEdge(int foliage) {
    static constexpr int counts[5] = {0, 32, 48, 64, 80};
    return counts[std::clamp(foliage, 0, 4)];
}

void TerrainClutterPattern::build(int foliage) {
    points.clear();
    const int n = candidatesPerEdge(foliage);
    if (n == 0) {
        points.shrink_to_fit();
        return;
    }
    const float h = float(CellSize) / 2.0f;
    const float step = 2.8284268f / float(n);
    for (int c = 0; c < n; ++c) {
        for (int i = 0; i < n; ++i) {
            float a = float(c) * step + 1.4142135f;
            if (i % 3 == 0) {
                a += 0.3f * step;
            }
            float b = float(i) * step + 1.4142135f;
            if (c % 3 == 0) {
                b += 0.3f * step;
            }
            if (!(a + b > 3.95f)) {
                continue;
            }
            // a and b are distances from two centres 3.95 apart (15.6025 is 3.95 squared,
            // 0.12658228 is 1 / 7.9), and t is where the circles cross along the line between
            // them. For a = b = 2.8, t is 1.975 and e about -0.015, which gives the offset (15.6,
            // 15.76).
            const float t = (15.6025f - b * b + a * a) * 0.12658228f;
            const float g = t - 2.0f;
            const float radicand = a * a - t * t;
            if (!(radicand >= 0.0f)) {
                continue;
            }
            const float e = std::sqrt(radicand) - 2.0f;
            if (g > -0.999f && g < 0.999f && e > -0.999f && e < 0.999f) {
                points.push_back({(g + 1.0f) * h, (e + 1.0f) * h});
            }
        }
    }
    points.shrink_to_fit();
}

int TerrainClutterPattern::nextInstanceId() {
    static std::atomic<int> counter{1};
    // Relaxed order is enough: the ids only have to differ, and no other data is published through
    // them.
    return counter.fetch_add(1, std::memory_order_relaxed);
}

void TerrainClutterPattern::generateCell(ClutterIntPos cell, const std::vector<ClutterType>& types,
                                         const ClutterPlacement& placement,
                                         std::vector<ClutterInstance>& out) const {
    out.clear();
    if (!placement) {
        return;
    }
    out.reserve(points.size());
    for (const ClutterFloatPos& point : points) {
        // Reset for each point, so a placement that leaves an argument alone does not pass on the
        // previous point's value.
        float height = 0;
        uint32_t colour = 0;
        Ogre::Vector3 normal = Ogre::Vector3::UNIT_Z;
        const int type = placement(cell, point, height, colour, normal);
        if (type < 0 || size_t(type) >= types.size()) {
            continue;
        }
        const ClutterType& kind = types[size_t(type)];
        out.push_back(
            {Ogre::Vector3(float(cell.x * CellSize) + point.x, float(cell.y * CellSize) + point.y, height),
             normal, type, kind.height, colour, kind.sourceMesh, nextInstanceId()});
    }
    out.shrink_to_fit();
}
