#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// A link between two interactive parts, or between a part and a joint, to make, break or turn
// (message 147), written by the connect tool. Sent as its 12-byte memory image reversed as a
// whole: partB, partA, the three padding bytes, then op.
struct ConnectRequest {
    // Low bits: what partB is. High bits: the action.
    static constexpr uint8_t TargetPart = 0x01;
    static constexpr uint8_t TargetJoint = 0x02;
    static constexpr uint8_t Connect = 0x10;    // only when not yet connected
    static constexpr uint8_t Disconnect = 0x20; // only when connected
    static constexpr uint8_t Toggle = 0x40;     // for a joint: reverse its direction
    static constexpr uint8_t Alternate = 0x80;  // the second toggle: a joint's other mode

    uint8_t op = 0;
    uint8_t padding[3] = {}; // always zero, so no stale bytes travel
    int32_t partA = 0;       // the interactive part whose connection changes
    int32_t partB = 0;       // the other interactive part, or the joint

    // Every byte zero.
    ConnectRequest() = default;
    ConnectRequest(uint8_t op_, int32_t partA_, int32_t partB_) : op(op_), partA(partA_), partB(partB_) {}
};

static_assert(sizeof(ConnectRequest) == 12);
static_assert(std::is_trivially_copyable_v<ConnectRequest>);
static_assert(offsetof(ConnectRequest, partA) == 4);
static_assert(offsetof(ConnectRequest, partB) == 8);
