/*
 * Checks the byte layout of replication blocks and which lengths the reader refuses, all in
 * memory. A begin function writes the header and returns the bit offset where the block starts;
 * the test then writes data, and writeBlockLength uses that offset to fill in the length once the
 * end is known. The readers take the header back from the same stream, whose read and write
 * positions are separate.
 */
#include "net/ObjectBlockHeader.h"
#include "platform/peer/BitStream.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uint8_t> bytesOf(const BitStream& stream) {
    return std::vector<uint8_t>(stream.getData(), stream.getData() + stream.getNumberOfBytesUsed());
}

} // namespace

TEST(ObjectBlockHeaderTest, UpdateBlockBytes) {
    BitStream stream;
    const uint32_t start = beginObjectBlock(stream, 1, 0, 4, 0x01020304);
    stream.write(uint32_t(0xAABBCCDD));
    ASSERT_TRUE(writeBlockLength(stream, start));
    // The length is big-endian and counts the whole block: 2 length bytes, kind, type, operation,
    // 4 id bytes and 4 data bytes make 13, or 0x0D.
    const std::vector<uint8_t> expected = {0x00, 0x0D, 0x01, 0x00, 0x04, 0x01, 0x02,
                                           0x03, 0x04, 0xAA, 0xBB, 0xCC, 0xDD};
    EXPECT_EQ(bytesOf(stream), expected);
}

TEST(ObjectBlockHeaderTest, ThirteenBitsOfDataMakeAnElevenByteBlock) {
    BitStream stream;
    stream.write(uint8_t(153)); // a message id before the blocks
    const uint32_t start = beginObjectBlock(stream, 0, 2, 2, 7);
    for (int i = 0; i < 13; ++i) {
        stream.write(true);
    }
    // The block starts at bit 8 and its 9-byte header ends at bit 80, so 13 data bits end at bit
    // 93. Closing it pads to bit 96, and (96 - 8) / 8 gives 11.
    ASSERT_TRUE(writeBlockLength(stream, start));
    ASSERT_EQ(stream.getNumberOfBytesUsed(), 12u);
    EXPECT_EQ(stream.getData()[1], 0x00);
    EXPECT_EQ(stream.getData()[2], 11);
    EXPECT_EQ(stream.getData()[10], 0xFF);
    EXPECT_EQ(stream.getData()[11], 0xF8); // five data bits, then zero padding
    EXPECT_EQ(stream.getWriteOffset(), 96u);

    // A second block follows on the byte boundary.
    const uint32_t second = beginObjectBlock(stream, 5, 0, 3, 9);
    EXPECT_EQ(second, 96u);
    ASSERT_TRUE(writeBlockLength(stream, second));

    uint8_t id = 0;
    ASSERT_TRUE(stream.read(id));
    ObjectBlockHeader header;
    ASSERT_TRUE(readObjectBlockHeader(stream, header));
    EXPECT_EQ(header.length, 11);
    EXPECT_EQ(header.kind, 0);
    EXPECT_EQ(header.typeId, 2);
    EXPECT_EQ(header.operation, 2);
    EXPECT_EQ(header.id, 7);
    EXPECT_EQ(header.startBit, 8u);
    // The data bits were not read, so the reader has to jump to endBit(), 8 + 11 * 8 = 96, to find
    // the next header.
    stream.setReadOffset(header.endBit());
    ASSERT_TRUE(readObjectBlockHeader(stream, header));
    EXPECT_EQ(header.length, 9);
    EXPECT_EQ(header.kind, 5);
    EXPECT_EQ(header.operation, 3);
    EXPECT_EQ(header.id, 9);
    EXPECT_EQ(header.endBit(), stream.getNumberOfBitsUsed());
}

TEST(ObjectBlockHeaderTest, StateBlockHasNoOperationByte) {
    BitStream stream;
    const uint32_t start = beginStateBlock(stream, 0, 2, 0x10);
    stream.write(uint8_t(0x81));
    ASSERT_TRUE(writeBlockLength(stream, start));
    // Without the operation byte the header takes 8 bytes, so one data byte gives length 9 and the
    // reader stops at bit 64.
    const std::vector<uint8_t> expected = {0x00, 0x09, 0x00, 0x02, 0x00, 0x00, 0x00, 0x10, 0x81};
    EXPECT_EQ(bytesOf(stream), expected);
    ObjectBlockHeader header;
    ASSERT_TRUE(readStateBlockHeader(stream, header));
    EXPECT_EQ(header.id, 0x10);
    EXPECT_EQ(header.operation, 0);
    EXPECT_EQ(stream.getReadOffset(), 64u);
}

TEST(ObjectBlockHeaderTest, ReaderRefusesBadLengths) {
    struct Case {
        std::vector<uint8_t> bytes;
        const char* what;
    };
    // A length must cover the 9 header bytes and stay within the stream; 0x0B claims 11 bytes
    // where 10 exist.
    const Case cases[] = {
        {{0x00, 0x09, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00}, "header cut short"},
        {{0x00, 0x08, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x05}, "length shorter than the header"},
        {{0x00, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x05}, "zero length"},
        {{0x00, 0x0B, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x05, 0xEE}, "length past the end"},
        {{0xFF, 0xFF, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x05}, "huge length"},
    };
    for (const Case& c : cases) {
        BitStream stream(c.bytes.data(), c.bytes.size(), true);
        ObjectBlockHeader header;
        // This marker value shows that a refused read leaves the caller's header untouched.
        header.id = -7;
        EXPECT_FALSE(readObjectBlockHeader(stream, header)) << c.what;
        EXPECT_EQ(stream.getReadOffset(), 0u) << c.what;
        EXPECT_EQ(header.id, -7) << c.what;
    }
}

TEST(ObjectBlockHeaderTest, BlockTooLongToFrameIsRefused) {
    BitStream stream;
    const uint32_t start = beginObjectBlock(stream, 1, 0, 4, 1);
    // With the header the block takes 70009 bytes, more than the 65535 that two length bytes can
    // hold.
    std::vector<uint8_t> filler(70000, 0x11);
    stream.writeAlignedBytes(filler.data(), static_cast<uint32_t>(filler.size()));
    EXPECT_FALSE(writeBlockLength(stream, start));
    ObjectBlockHeader header;
    EXPECT_FALSE(readObjectBlockHeader(stream, header));
}
