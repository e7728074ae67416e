#pragma once

#include "app/Vec3f.h"
#include "audio/AudioCommandKind.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

class BitStream;

// A one-shot sound that every player hears: the body of the server's sound message (160),
// written from a queued networked command and read where the message arrives.
//
// Wire layout, bit after bit (every field a whole number of bytes):
//   kind              4 bytes, big-endian
//   network id        4 bytes, big-endian (the event name's number in the audio database)
//   position         12 bytes, the vector reversed as one unit: z, y, x
//   velocity         12 bytes, likewise
//   parameter count   1 byte
//   parameters        per entry in name order: u16 length, the name's bytes, the value as a
//                     big-endian float
struct NetworkSoundRecord {
    // A parameter name longer than this is refused (the receiver's name buffer is 256 bytes).
    static constexpr size_t MaxParameterName = 255;
    // The count field is one byte.
    static constexpr size_t MaxParameters = 255;

    int32_t kind = PlayOneShotAt;
    int32_t networkId = 0;
    Vec3f position;
    Vec3f velocity;
    std::map<std::string, float> parameters;

    // Writes the layout above: at most MaxParameters parameters (the first in name order), each
    // name cut to MaxParameterName bytes, so that what is written always reads back.
    void serialize(BitStream& stream) const;

    // Reads the layout above, trusting nothing from the peer. False, with the record unchanged
    // and the read offset where it was, when a field is cut short, when a parameter name is
    // longer than MaxParameterName, when the kind is not PlayOneShotAt (the only kind that is
    // sent; any other would reach the audio thread as a command it must never get from a
    // peer), or when a position, velocity or parameter value is not finite. A repeated name
    // keeps its last value.
    bool deserialize(BitStream& stream);

    bool operator==(const NetworkSoundRecord&) const = default;
};
