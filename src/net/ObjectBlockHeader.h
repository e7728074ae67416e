#pragma once

#include <cstdint>

class BitStream;

// The framing of one game object's data in an object message and in a save record:
//
//   offset 0  u16 length of the whole block in bytes (these two bytes and the final padding
//             included), big-endian
//   offset 2  u8  kind
//   offset 3  u8  network type id
//   offset 4  u8  operation: 2 create, 1 pre-update, 4 update, 3 remove
//   offset 5  u32 object id, big-endian
//   offset 9  the object's data, then zero bits up to the next byte boundary
//
// A state block (the continuous-state stream) has no operation byte, so its id sits at offset
// 4 and its data at offset 8.
struct ObjectBlockHeader {
    static constexpr uint32_t ObjectHeaderBytes = 9;
    static constexpr uint32_t StateHeaderBytes = 8;
    static constexpr uint32_t MaxBlockBytes = 0xFFFF;

    uint16_t length = 0;
    uint8_t kind = 0;
    uint8_t typeId = 0;
    uint8_t operation = 0; // 0 in a state block
    int32_t id = 0;
    // Bit offset of the length field; the block ends length bytes after it.
    uint32_t startBit = 0;

    uint32_t endBit() const { return startBit + uint32_t(length) * 8u; }
};

// Starts an object block at the write offset: a zero length placeholder, kind, type id,
// operation and id. Returns the bit offset of the length field for writeBlockLength.
uint32_t beginObjectBlock(BitStream& stream, uint8_t kind, uint8_t typeId, uint8_t operation, int32_t id);
// The same for a state block (no operation byte).
uint32_t beginStateBlock(BitStream& stream, uint8_t kind, uint8_t typeId, int32_t id);

// Ends the block that starts at bit `start`: pads with zero bits to a byte boundary, writes
// the block's byte length into its length field and leaves the write offset at the end.
// A block longer than 65535 bytes cannot be framed: its length field stays 0, which every
// reader refuses, and the result is false.
bool writeBlockLength(BitStream& stream, uint32_t start);

// Reads the header of the block at the read offset. False, with the read offset unchanged,
// when the header is cut short, or when its length is shorter than the header or reaches past
// the end of the stream: data from the network is not trusted. On success the read offset is
// at the block's data; the data ends at header.endBit().
bool readObjectBlockHeader(BitStream& stream, ObjectBlockHeader& header);
bool readStateBlockHeader(BitStream& stream, ObjectBlockHeader& header);
