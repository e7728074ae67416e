#pragma once

#include <cstdint>
#include <string>
#include <vector>

class BitStream;

// A creation to build on the player's lift (message 148 from a client), queued by the
// blueprint library window: the lift, the byte length of the blueprint's JSON text and that
// text compressed as one LZ4 block.
//
// On the wire: lift id (u32), text length (u32), n (u32), then the n compressed bytes.
struct BlueprintBuildRequest {
    // Largest blueprint text a request may announce. The host allocates the announced length to
    // decompress into, so it is capped well below anything a peer could use to exhaust memory.
    static constexpr uint32_t MaxTextBytes = 16u * 1024u * 1024u;

    // The largest block LZ4 makes from `textBytes` bytes of input.
    static constexpr uint64_t compressBound(uint64_t textBytes) { return textBytes + textBytes / 255 + 16; }

    // The request to build the blueprint `text` on that lift; its block is empty when the text
    // does not compress (an empty text, or one above what LZ4 takes).
    static BlueprintBuildRequest ofText(int32_t liftId, const std::string& text);

    int32_t liftId = 0;
    uint32_t textLength = 0;
    std::vector<uint8_t> compressed;

    void serialize(BitStream& stream) const;
    // Reads the layout above, trusting nothing: false (and the record unchanged) when a field is
    // cut short, when n is more than the stream still holds, when the text length is above
    // MaxTextBytes, or when n is more than LZ4 could make of a text of that length.
    bool deserialize(BitStream& stream);
};
