/*
 * Draws antialiased shapes in software into a row-by-row buffer of four bytes per pixel: red,
 * green, blue, alpha. Polygons, rings, lines and gears each reduce to a bounding box and an inside
 * test; fillShape samples that test and passes the covered share of each pixel to blend, which
 * mixes the colour over what is there. The constructor and the gradient replace pixels through set
 * instead. Pixel x spans x to x + 1 and row 0 is the top. Writes outside the canvas are dropped,
 * so shapes may hang over its edges.
 */
#include "Canvas.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Rounds to the nearest integer before clamping: 254.6 gives 255 and -3 gives 0. The limits are
// long because lround returns long and clamp takes a single type.
std::uint8_t toByte(float v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// Nonzero winding rule: edges passing to the right of the point add one in one direction and
// subtract one in the other. Either vertex order therefore works.
bool insidePolygon(const std::vector<Point2>& p, float x, float y) {
    int winding = 0;
    const std::size_t n = p.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Point2& a = p[i];
        // The modulo joins the last point back to the first, so callers need not repeat it.
        const Point2& b = p[(i + 1) % n];
        const float side = (b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y);
        // Each edge includes its lower y and excludes its upper one. With edges from 0 to 2 and
        // from 2 to 4, a point at y = 2 counts only the second, and horizontal edges never count.
        if (a.y <= y) {
            if (b.y > y && side > 0) {
                ++winding;
            }
        } else if (b.y <= y && side < 0) {
            --winding;
        }
    }
    return winding != 0;
}

float distanceToSegment(Point2 a, Point2 b, float x, float y) {
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    const float len2 = dx * dx + dy * dy;
    // A segment of zero length has no direction, so t stays 0 and the result is the distance to a.
    float t = len2 > 0 ? ((x - a.x) * dx + (y - a.y) * dy) / len2 : 0.0f;
    // Keeps the nearest point on the segment: from (0,0) to (4,0), the point (6,0) gives t = 1.5,
    // clamped to 1, and a distance of 2.
    t = std::clamp(t, 0.0f, 1.0f);
    const float px = a.x + t * dx - x;
    const float py = a.y + t * dy - y;
    return std::sqrt(px * px + py * py);
}

} // namespace

Canvas::Canvas(int width, int height, Rgba fill)
    : w(width), h(height), data(std::size_t(width) * height * 4) {
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            set(x, y, fill);
        }
    }
}

// Does no range check, unlike set and blend, so the caller must pass a pixel inside the canvas.
Rgba Canvas::at(int x, int y) const {
    const std::size_t i = (std::size_t(y) * w + x) * 4;
    return {data[i], data[i + 1], data[i + 2], data[i + 3]};
}

void Canvas::set(int x, int y, Rgba c) {
    if (x < 0 || y < 0 || x >= w || y >= h) {
        return;
    }
    const std::size_t i = (std::size_t(y) * w + x) * 4;
    data[i] = c.r;
    data[i + 1] = c.g;
    data[i + 2] = c.b;
    data[i + 3] = c.a;
}

void Canvas::blend(int x, int y, Rgba c, float coverage) {
    if (x < 0 || y < 0 || x >= w || y >= h || coverage <= 0) {
        return;
    }
    const Rgba d = at(x, y);
    // Coverage scales the source alpha, so a half-covered pixel of an opaque colour acts like a
    // half-transparent one.
    const float sa = c.a / 255.0f * std::min(coverage, 1.0f);
    const float da = d.a / 255.0f;
    const float oa = sa + da * (1 - sa);
    // Source and destination are both fully transparent; leaving here avoids dividing by zero in
    // mix.
    if (oa <= 0) {
        set(x, y, {0, 0, 0, 0});
        return;
    }
    // Colours are stored without alpha multiplied in, hence the division by oa. Red 200 at half
    // coverage over opaque red 100 gives 150; over an empty pixel it stays 200 and only the alpha
    // becomes 128.
    auto mix = [&](std::uint8_t s, std::uint8_t dst) { return (s * sa + dst * da * (1 - sa)) / oa; };
    set(x, y, {toByte(mix(c.r, d.r)), toByte(mix(c.g, d.g)), toByte(mix(c.b, d.b)), toByte(oa * 255)});
}

void Canvas::fillRect(int x0, int y0, int width, int height, Rgba c) {
    for (int y = y0; y < y0 + height; ++y) {
        for (int x = x0; x < x0 + width; ++x) {
            blend(x, y, c);
        }
    }
}

void Canvas::verticalGradient(Rgba top, Rgba bottom) {
    for (int y = 0; y < h; ++y) {
        // A canvas one row high would divide by zero, so it takes the top colour.
        const float t = h > 1 ? float(y) / float(h - 1) : 0.0f;
        auto lerp = [t](std::uint8_t a, std::uint8_t b) { return toByte(a + (b - a) * t); };
        const Rgba c{lerp(top.r, bottom.r), lerp(top.g, bottom.g), lerp(top.b, bottom.b),
                     lerp(top.a, bottom.a)};
        for (int x = 0; x < w; ++x) {
            set(x, y, c);
        }
    }
}

// Tests 16 points per pixel, at offsets 0.125, 0.375, 0.625 and 0.875 on each axis. Each pixel is
// blended at most once per shape, so a translucent colour does not build up where parts of an
// outline overlap.
template <typename Inside>
void Canvas::fillShape(float minX, float minY, float maxX, float maxY, Rgba colour, Inside inside) {
    // Clipping the box to the canvas bounds the work; for a shape wholly outside, the start passes
    // the end and the loops do not run.
    const int x0 = std::max(0, int(std::floor(minX)));
    const int y0 = std::max(0, int(std::floor(minY)));
    const int x1 = std::min(w - 1, int(std::ceil(maxX)));
    const int y1 = std::min(h - 1, int(std::ceil(maxY)));
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            int hits = 0;
            for (int sy = 0; sy < 4; ++sy) {
                for (int sx = 0; sx < 4; ++sx) {
                    if (inside(x + (sx + 0.5f) / 4.0f, y + (sy + 0.5f) / 4.0f)) {
                        ++hits;
                    }
                }
            }
            if (hits > 0) {
                blend(x, y, colour, hits / 16.0f);
            }
        }
    }
}

void Canvas::fillPolygon(const std::vector<Point2>& points, Rgba colour) {
    if (points.size() < 3) {
        return;
    }
    float minX = points[0].x, maxX = points[0].x, minY = points[0].y, maxY = points[0].y;
    for (const Point2& p : points) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    fillShape(minX, minY, maxX, maxY, colour, [&](float x, float y) { return insidePolygon(points, x, y); });
}

void Canvas::fillCircle(float cx, float cy, float radius, Rgba colour) {
    fillRing(cx, cy, 0.0f, radius, colour);
}

// Compares squared distances, which saves a square root per sample. Both rims are included, so an
// inner radius of 0 gives the full disc that fillCircle needs.
void Canvas::fillRing(float cx, float cy, float inner, float outer, Rgba colour) {
    fillShape(cx - outer, cy - outer, cx + outer, cy + outer, colour, [&](float x, float y) {
        const float d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        return d2 <= outer * outer && d2 >= inner * inner;
    });
}

// Covers all points within half the thickness of the segment, so the ends are round and reach that
// far beyond a and b. Equal end points give a disc.
void Canvas::drawLine(Point2 a, Point2 b, float thickness, Rgba colour) {
    const float r = thickness / 2;
    fillShape(std::min(a.x, b.x) - r, std::min(a.y, b.y) - r, std::max(a.x, b.x) + r, std::max(a.y, b.y) + r,
              colour, [&](float x, float y) { return distanceToSegment(a, b, x, y) <= r; });
}

void Canvas::fillGear(float cx, float cy, int teeth, float rootRadius, float tipRadius, float holeRadius,
                      float phase, Rgba colour) {
    // Each tooth is a trapezoid: a quarter of the pitch on the tip, half of it on the root.
    std::vector<Point2> outline;
    const float pitch = 2 * std::numbers::pi_v<float> / float(teeth);
    auto polar = [&](float angle, float radius) {
        return Point2{cx + radius * std::cos(angle + phase), cy + radius * std::sin(angle + phase)};
    };
    // With 8 teeth the pitch is 45 degrees: the first tooth leaves the root at 0, runs along the
    // tip from 5.625 to 16.875 and is back at the root at 22.5. The straight edge to the next
    // tooth's first point forms the gap.
    for (int i = 0; i < teeth; ++i) {
        const float a = i * pitch;
        outline.push_back(polar(a, rootRadius));
        outline.push_back(polar(a + pitch * 0.125f, tipRadius));
        outline.push_back(polar(a + pitch * 0.375f, tipRadius));
        outline.push_back(polar(a + pitch * 0.5f, rootRadius));
    }
    // The box is sized by the tip radius, so the root radius must not exceed it or the gear would
    // be cut off.
    fillShape(cx - tipRadius, cy - tipRadius, cx + tipRadius, cy + tipRadius, colour, [&](float x, float y) {
        const float d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        return d2 >= holeRadius * holeRadius && insidePolygon(outline, x, y);
    });
}
