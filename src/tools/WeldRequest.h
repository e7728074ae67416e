#pragma once

#include "objects/geometry/TransformRecord.h"

#include <cstdint>

class BitStream;

// A carried creation to weld onto a body (message 150), written by the weld tool. On the wire
// the two ids each big-endian, then the 64-byte transform reversed as one unit.
struct WeldRequest {
    uint32_t target = 0; // the body of the aimed part, which stays
    uint32_t moved = 0;  // the body of the carried creation's grabbed part
    // Maps the moved body's grid into the target body's frame: three basis rows and the origin.
    TransformRecord transform;

    void serialize(BitStream& stream) const;
    // False when the stream ends early (the fields not reached keep their values).
    bool deserialize(BitStream& stream);
};
