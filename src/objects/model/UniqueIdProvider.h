#pragma once

#include <cstdint>

// Id spaces, each counting from 1. Joints and child shapes have the reverse numbers of their
// object kinds. Controllers draw no ids here.
inline constexpr int32_t IdSpaceBodies = 0;
inline constexpr int32_t IdSpaceJoints = 1;
inline constexpr int32_t IdSpaceChildShapes = 2;
inline constexpr int32_t IdSpaceCharacters = 3;
inline constexpr int32_t IdSpaceLifts = 4;
inline constexpr int32_t IdSpaceGraphicsKeys = 5;

// Hands out object ids per id space.
class UniqueIdProvider {
public:
    virtual ~UniqueIdProvider() = default;

    // The space's next id, then the counter moves on by one. -1 for an unknown space (nothing
    // is created) and for a space whose ids are used up.
    virtual int32_t nextId(int32_t space) = 0;
    // Sets the counter of a space, creating the space when it is missing. The saved-world
    // store raises the counters past the ids it holds.
    virtual void setNextId(int32_t space, int32_t value) = 0;
};
