#pragma once

#include <cstdint>

class BitStream;

// Two static bodies to merge (message 149), written by the weld tool: the parts of `source`
// move into `target`, which stays. On the wire field by field, each big-endian.
struct WeldStaticRequest {
    uint32_t target = 0;
    uint32_t source = 0;

    void serialize(BitStream& stream) const;
    // False when the stream ends before both ids (the fields not reached keep their values).
    bool deserialize(BitStream& stream);

    bool operator==(const WeldStaticRequest&) const = default;
};

// The name the network and the server use for it.
using MergeRequest = WeldStaticRequest;
