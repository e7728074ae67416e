/*
 * Packs a blueprint's text into a request and carries that request over a bit stream. ofText
 * compresses, serialize writes three counts and the block, and deserialize checks the counts
 * before it allocates or reads the block. Decompression is left to the receiver, which has
 * textLength for it.
 */
#include "tools/BlueprintBuildRequest.h"

#include "platform/peer/BitStream.h"

#include <lz4.h>

#include <algorithm>

BlueprintBuildRequest BlueprintBuildRequest::ofText(int32_t liftId, const std::string& text) {
    BlueprintBuildRequest request;
    request.liftId = liftId;
    request.textLength = static_cast<uint32_t>(text.size());
    if (text.size() > static_cast<size_t>(LZ4_MAX_INPUT_SIZE)) {
        return request;
    }
    const int bound = LZ4_compressBound(static_cast<int>(text.size()));
    request.compressed.resize(static_cast<size_t>(bound));
    const int packed = LZ4_compress_default(text.data(), reinterpret_cast<char*>(request.compressed.data()),
                                            static_cast<int>(text.size()), bound);
    // LZ4 returns 0 when it fails, which leaves an empty block; otherwise the buffer shrinks from
    // the bound to the bytes written.
    request.compressed.resize(static_cast<size_t>(std::max(packed, 0)));
    return request;
}

void BlueprintBuildRequest::serialize(BitStream& stream) const {
    stream.write(static_cast<uint32_t>(liftId));
    stream.write(textLength);
    stream.write(static_cast<uint32_t>(compressed.size()));
    if (!compressed.empty()) {
        stream.writeBits(compressed.data(), static_cast<uint32_t>(compressed.size() * 8), false);
    }
}

bool BlueprintBuildRequest::deserialize(BitStream& stream) {
    const uint32_t start = stream.getReadOffset();
    uint32_t lift = 0;
    uint32_t length = 0;
    uint32_t count = 0;
    bool ok = stream.read(lift) && stream.read(length) && stream.read(count);
    // The order matters: length is capped first, then limits count (a length of 255 allows 255 + 1
    // + 16 = 272 bytes). The product is taken in 64 bits so that a huge count cannot wrap; past
    // this check, count * 8 fits 32 bits.
    ok = ok && length <= MaxTextBytes && count <= compressBound(length) &&
         uint64_t(count) * 8 <= stream.getNumberOfUnreadBits();
    std::vector<uint8_t> bytes;
    if (ok) {
        bytes.resize(count);
        ok = count == 0 || stream.readBits(bytes.data(), count * 8, false);
    }
    if (!ok) {
        // Everything was read into locals, so rewinding the stream is all a failure has to undo.
        stream.setReadOffset(start);
        return false;
    }
    liftId = static_cast<int32_t>(lift);
    textLength = length;
    compressed = std::move(bytes);
    return true;
}
