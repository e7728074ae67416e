#pragma once

#include "objects/geometry/TransformRecord.h"

#include <cstdint>

class BitStream;

// A carried creation to weld onto a joint (message 151), written by the weld tool. On the wire
// the three ids each big-endian, then the 64-byte transform reversed as one unit.
struct WeldJointRequest {
    uint32_t aimedPart = 0;   // the aimed child shape, which holds the joint
    uint32_t grabbedPart = 0; // the grabbed child shape of the carried creation
    uint32_t joint = 0;       // the aimed joint, else the joint at whose free end it was taken
    TransformRecord transform;

    void serialize(BitStream& stream) const;
    // False when the stream ends early (the fields not reached keep their values).
    bool deserialize(BitStream& stream);
};

// The name the network and the server use for it.
using JointWeldRequest = WeldJointRequest;
