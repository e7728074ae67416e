/*
 * Frames object records in a bit stream: a 16-bit length, kind, type id, an operation in object
 * blocks only, then the id. A writer begins a block, keeps the returned start offset, appends the
 * payload and hands that offset to writeBlockLength. The reader chooses the layout by calling the
 * matching read function.
 */
#include "net/ObjectBlockHeader.h"

#include "platform/peer/BitStream.h"

namespace {

uint32_t beginBlock(BitStream& stream, uint8_t kind, uint8_t typeId, const uint8_t* operation, int32_t id) {
    const uint32_t start = stream.getWriteOffset();
    // Placeholder: the length is known only after the payload, when writeBlockLength overwrites
    // it.
    stream.write(uint16_t(0));
    stream.write(kind);
    stream.write(typeId);
    if (operation != nullptr) {
        stream.write(*operation);
    }
    stream.write(static_cast<uint32_t>(id));
    return start;
}

bool readHeader(BitStream& stream, ObjectBlockHeader& header, bool withOperation) {
    const uint32_t start = stream.getReadOffset();
    ObjectBlockHeader read;
    read.startBit = start;
    uint32_t id = 0;
    bool ok = stream.read(read.length) && stream.read(read.kind) && stream.read(read.typeId);
    if (ok && withOperation) {
        ok = stream.read(read.operation);
    }
    ok = ok && stream.read(id);
    const uint32_t headerBytes =
        withOperation ? ObjectBlockHeader::ObjectHeaderBytes : ObjectBlockHeader::StateHeaderBytes;
    if (ok) {
        // Offsets count bits, the length counts bytes from the block's start, header included:
        // start 16 with length 10 ends at bit 96.
        const uint64_t end = uint64_t(start) + uint64_t(read.length) * 8u;
        ok = read.length >= headerBytes && end <= stream.getNumberOfBitsUsed();
    }
    // On failure the read offset returns to the block's start and the caller's header stays
    // untouched.
    if (!ok) {
        stream.setReadOffset(start);
        return false;
    }
    read.id = static_cast<int32_t>(id);
    header = read;
    return true;
}

} // namespace

uint32_t beginObjectBlock(BitStream& stream, uint8_t kind, uint8_t typeId, uint8_t operation, int32_t id) {
    return beginBlock(stream, kind, typeId, &operation, id);
}

uint32_t beginStateBlock(BitStream& stream, uint8_t kind, uint8_t typeId, int32_t id) {
    return beginBlock(stream, kind, typeId, nullptr, id);
}

bool writeBlockLength(BitStream& stream, uint32_t start) {
    stream.alignWriteToByteBoundary();
    const uint32_t end = stream.getWriteOffset();
    const uint32_t bytes = (end - start) / 8u;
    // When too long, the length stays 0 and the block's bytes remain in the stream.
    if (bytes > ObjectBlockHeader::MaxBlockBytes) {
        return false;
    }
    stream.writeAt(start, static_cast<uint16_t>(bytes));
    return true;
}

bool readObjectBlockHeader(BitStream& stream, ObjectBlockHeader& header) {
    return readHeader(stream, header, true);
}

bool readStateBlockHeader(BitStream& stream, ObjectBlockHeader& header) {
    return readHeader(stream, header, false);
}
