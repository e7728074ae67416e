#pragma once

#include "app/Vec3f.h"
#include "objects/database/ItemUuid.h"

#include <array>
#include <cstddef>
#include <cstdint>

class BitStream;

// What the save file keeps of a player while the player is away (200 bytes, no padding).
//
// Stored layout: owner (64 bits, big-endian), position and velocity (each 12 bytes reversed as
// one unit: z, y, x), yaw and pitch (big-endian floats), then the ten quickbar uuids, each
// reversed as one unit.
struct CharacterSaveData {
    static constexpr size_t QuickbarSlots = 10;
    static constexpr uint32_t Bytes = 200;

    uint64_t owner = 0; // the player's 64-bit user id
    Vec3f position;     // capsule centre
    Vec3f velocity;
    float yaw = 0.0f;
    float pitch = 0.0f;
    std::array<ItemUuid, QuickbarSlots> quickbar{};

    void serialize(BitStream& stream) const;
    // Reads the layout above. A field whose bits are missing keeps its value, and so does
    // every later field; false then.
    bool deserialize(BitStream& stream);

    bool operator==(const CharacterSaveData& other) const;
};

static_assert(sizeof(CharacterSaveData) == CharacterSaveData::Bytes);
static_assert(offsetof(CharacterSaveData, position) == 8);
static_assert(offsetof(CharacterSaveData, velocity) == 20);
static_assert(offsetof(CharacterSaveData, yaw) == 32);
static_assert(offsetof(CharacterSaveData, pitch) == 36);
static_assert(offsetof(CharacterSaveData, quickbar) == 40);
