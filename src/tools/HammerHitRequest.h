#pragma once

#include "app/Vec3f.h"
#include "objects/database/ItemUuid.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

// A sledgehammer hit (message 146). Sent as its 52-byte memory image reversed as a whole.
struct HammerHitRequest {
    static constexpr int32_t TargetCharacter = -5;

    int32_t target = 0;    // the hit body (a joint's first child shape's body); -5 a character; 0 else
    ItemUuid item{};       // the hit part's item (a joint's item); nil otherwise
    Vec3f point;           // hit point, world frame
    Vec3f direction;       // normalised aim direction
    float size = 0.0f;     // sound size of the hit part
    float strength = 0.0f; // push strength

    // Every byte zero.
    HammerHitRequest() = default;

    // All six floats of point and direction, size and strength are finite.
    bool isFinite() const;
};

static_assert(sizeof(HammerHitRequest) == 52);
static_assert(std::is_trivially_copyable_v<HammerHitRequest>);
static_assert(offsetof(HammerHitRequest, item) == 4);
static_assert(offsetof(HammerHitRequest, point) == 20);
static_assert(offsetof(HammerHitRequest, direction) == 32);
static_assert(offsetof(HammerHitRequest, size) == 44);
static_assert(offsetof(HammerHitRequest, strength) == 48);
