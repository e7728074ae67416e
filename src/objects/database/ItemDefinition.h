#pragma once

#include "objects/database/ItemUuid.h"
#include "objects/shapes/HullShape.h"

#include <json/value.h>

#include <cstdint>
#include <string>
#include <vector>

// Item flag bits. At most one collision bit (box, cylinder, hull) and at most one kind are
// set per item; a bearing carries 48 (joint + bearing), a spring 80, a block 9 (box + block).
// Any kind bit from ItemBearing up to ItemTimer marks a functional part. 128 is never set.
inline constexpr uint32_t ItemBox = 1;
inline constexpr uint32_t ItemCylinder = 2;
inline constexpr uint32_t ItemHull = 4;
inline constexpr uint32_t ItemBlock = 8;
inline constexpr uint32_t ItemJoint = 16;
inline constexpr uint32_t ItemBearing = 32;
inline constexpr uint32_t ItemSpring = 64;
inline constexpr uint32_t ItemEngine = 256;
inline constexpr uint32_t ItemSteering = 512;
inline constexpr uint32_t ItemSeat = 1024;
inline constexpr uint32_t ItemThruster = 2048;
inline constexpr uint32_t ItemTimedJoint = 4096;
inline constexpr uint32_t ItemButton = 8192;
inline constexpr uint32_t ItemSensor = 16384;
inline constexpr uint32_t ItemLever = 32768;
inline constexpr uint32_t ItemRadio = 65536;
inline constexpr uint32_t ItemHorn = 131072;
inline constexpr uint32_t ItemTone = 262144;
inline constexpr uint32_t ItemLogic = 524288;
inline constexpr uint32_t ItemTimer = 1048576;

inline constexpr uint32_t ItemCollisionFlags = ItemBox | ItemCylinder | ItemHull;

// One entry of the part database: a block material or a part kind that a player can place.
struct ItemDefinition {
    ItemUuid uuid{};
    int32_t rotationSet = 0;
    uint32_t flags = 0;
    // Packed colour of the item's "color" (0xAABBGGRR); all bits set (-1) without one.
    uint32_t colour = 0xFFFFFFFFu;
    bool transparent = false;
    // Mass per cubic world unit.
    float density = 500.0f;
    // In cells.
    float margin = 0.16f;
    std::string mesh;
    // One engine material per sub-mesh of the mesh.
    std::vector<std::string> materials;
    std::string dif;
    std::string asg;
    std::string nor;
    std::string physicsMaterial;
    uint8_t stickyFaces = 63;
    // Box: x, y, z in cells. Cylinder: diameter, depth (cells) and axis (0 X, 1 Y, 2 Z, -1
    // unknown). Hull: x, y, z in cells.
    int32_t sizeA = 0;
    int32_t sizeB = 0;
    int32_t sizeC = 0;
    // Unit values (-1..1) of the half size.
    std::vector<HullPoint> hullPoints;
    // The item's part-kind object ("engine", "seat" ...), copied whole; null without a kind.
    Json::Value kindData;
};
