#pragma once

#include <OgreVector.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The headless half of the ground clutter (grass and small plants): the scatter pattern that
// is repeated in every 32 x 32 cell at the "Foliage" density, and the instances of one cell
// where the generator's clutter map grows something. No engine call; any thread.

// A clutter cell (world position / 32, floored).
struct ClutterIntPos {
    int x = 0;
    int y = 0;
    bool operator<(const ClutterIntPos& other) const { return x != other.x ? x < other.x : y < other.y; }
    bool operator==(const ClutterIntPos& other) const = default;
};

// An offset inside a cell, world units.
struct ClutterFloatPos {
    float x = 0;
    float y = 0;
};

// One kind of clutter; its index in the list is its type number in the clutter map.
struct ClutterType {
    std::string name;
    float height = 0;
    int batch = 0;
    int sourceMesh = 0;
};

// One plant. The first six members are what a grass batch draws; the id comes from one
// process-wide counter.
struct ClutterInstance {
    Ogre::Vector3 position = Ogre::Vector3::ZERO;
    Ogre::Vector3 normal = Ogre::Vector3::UNIT_Z;
    int type = 0;
    float height = 0;
    uint32_t colour = 0;
    int sourceMesh = 0;
    int id = 0;
};

// The clutter type at a point (height, colour and normal there through the out arguments), or
// a negative value for none.
using ClutterPlacement = std::function<int(ClutterIntPos cell, ClutterFloatPos offset, float& height,
                                           uint32_t& colour, Ogre::Vector3& normal)>;

class TerrainClutterPattern {
public:
    static constexpr int CellSize = 32;

    // Candidate points per cell edge at a "Foliage" level; levels outside 0..4 are clamped.
    static int candidatesPerEdge(int foliage);

    // The scatter pattern of a "Foliage" level (clamped to 0..4): identical in every cell.
    void build(int foliage);
    const std::vector<ClutterFloatPos>& getPoints() const { return points; }

    // The cell's instances: one per pattern point where the placement names a type below the
    // number of types. A negative type is no clutter; a type at or past the count names no kind
    // and is left out too.
    void generateCell(ClutterIntPos cell, const std::vector<ClutterType>& types,
                      const ClutterPlacement& placement, std::vector<ClutterInstance>& out) const;

    // The next instance id of the process (starts at 1).
    static int nextInstanceId();

private:
    std::vector<ClutterFloatPos> points;
};
