#pragma once

#include <cstdint>
#include <vector>

// An RGBA picture with the few drawing operations the generated textures need. Colours are
// straight (not premultiplied) alpha; shapes are drawn with "over" blending and 4x4
// supersampled edge coverage so that their outlines stay smooth when the GUI scales them.
struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

struct Point2 {
    float x = 0, y = 0;
};

class Canvas {
public:
    Canvas(int width, int height, Rgba fill = {0, 0, 0, 0});

    int width() const { return w; }
    int height() const { return h; }
    const std::vector<std::uint8_t>& pixels() const { return data; }
    Rgba at(int x, int y) const;

    // Replaces the pixel (no blending); coordinates outside the picture are ignored.
    void set(int x, int y, Rgba colour);
    // Draws colour over the pixel with the given extra coverage (0..1).
    void blend(int x, int y, Rgba colour, float coverage = 1.0f);

    void fillRect(int x, int y, int width, int height, Rgba colour);
    // Vertical gradient over the whole picture, top colour to bottom colour (replaces pixels).
    void verticalGradient(Rgba top, Rgba bottom);
    // Polygon with the non-zero winding rule.
    void fillPolygon(const std::vector<Point2>& points, Rgba colour);
    void fillCircle(float cx, float cy, float radius, Rgba colour);
    void fillRing(float cx, float cy, float inner, float outer, Rgba colour);
    // A thick straight line with round ends.
    void drawLine(Point2 a, Point2 b, float thickness, Rgba colour);
    // Gear outline: n teeth, root radius and tip radius, hole radius (0 for none), turned by
    // phase (radians).
    void fillGear(float cx, float cy, int teeth, float rootRadius, float tipRadius, float holeRadius,
                  float phase, Rgba colour);

private:
    template <typename Inside>
    void fillShape(float minX, float minY, float maxX, float maxY, Rgba colour, Inside inside);

    int w, h;
    std::vector<std::uint8_t> data;
};
