#pragma once

class BitStream;

// Where a character looks, in radians: yaw about the up axis (Z) in [0, 2 pi), pitch about the
// horizontal axis within +-1.5705522. On the wire: yaw, then pitch, each a big-endian float.
struct ViewAngles {
    float yaw = 0.0f;
    float pitch = 0.0f;

    void serialize(BitStream& stream) const;
    // Reads both angles. A field whose bits are missing keeps its value; false then.
    bool deserialize(BitStream& stream);

    bool operator==(const ViewAngles&) const = default;
};
