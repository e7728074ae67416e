/*
 * Pins down the byte layout of a network sound record and the rules for reading one. Some tests
 * serialize a record and compare bytes or read it back; others write the fields by hand, to get
 * input that serialize() does not produce. A refused record has to leave both the target and the
 * stream's read position as they were, so a caller never sees a half-read record.
 */
#include "audio/NetworkSoundRecord.h"
#include "platform/peer/BitStream.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> bytesOf(const BitStream& stream) {
    return {stream.getData(), stream.getData() + stream.getNumberOfBytesUsed()};
}

NetworkSoundRecord sampleRecord() {
    NetworkSoundRecord record;
    record.kind = PlayOneShotAt;
    record.networkId = 7;
    record.position = {1.0f, 2.0f, 3.0f};
    return record;
}

// Writes the fixed fields in the reader's order: 4 bytes of kind, 4 of id, two vectors of 12 and
// the count byte, 33 in all. The count is taken as given, so it can disagree with the parameters
// that follow.
void writeHead(BitStream& stream, int32_t kind, Vec3f position, uint8_t count) {
    stream.write(kind);
    stream.write(int32_t(1));
    stream.write(position);
    stream.write(Vec3f{});
    stream.write(count);
}

} // namespace

TEST(NetworkSoundRecordTest, RecordWithoutParametersIs33Bytes) {
    BitStream stream;
    sampleRecord().serialize(stream);
    // Numbers are big-endian and a vector goes out as z, y, x: 0x40400000 is 3, 0x40000000 is 2
    // and 0x3f800000 is 1. The twelve zero bytes after them are the second vector, and the last
    // byte is the parameter count.
    const std::vector<uint8_t> expected = {0,    0, 0, 2, 0, 0, 0, 7, 0x40, 0x40, 0, 0, 0x40, 0, 0, 0, 0x3f,
                                           0x80, 0, 0, 0, 0, 0, 0, 0, 0,    0,    0, 0, 0,    0, 0, 0};
    EXPECT_EQ(bytesOf(stream), expected);
}

TEST(NetworkSoundRecordTest, ParameterIsLengthNameValue) {
    NetworkSoundRecord record = sampleRecord();
    record.parameters["velocity"] = 1.5f;
    BitStream stream;
    record.serialize(stream);
    const std::vector<uint8_t> bytes = bytesOf(stream);
    // The fixed part, then a two-byte name length, the eight letters of velocity and a four-byte
    // float: 47 bytes.
    ASSERT_EQ(bytes.size(), 33u + 2 + 8 + 4);
    EXPECT_EQ(bytes[32], 1);
    const std::vector<uint8_t> entry = {0x00, 0x08, 'v', 'e', 'l', 'o', 'c', 'i', 't', 'y', 0x3f, 0xc0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 33, bytes.end()), entry);

    NetworkSoundRecord read;
    ASSERT_TRUE(read.deserialize(stream));
    EXPECT_EQ(read, record);
}

TEST(NetworkSoundRecordTest, ParametersGoInNameOrderAndRepeatedNamesKeepTheLast) {
    BitStream stream;
    stream.write(int32_t(PlayOneShotAt));
    stream.write(int32_t(3));
    stream.write(Vec3f{});
    stream.write(Vec3f{});
    stream.write(uint8_t(3));
    // Size comes twice, so three entries on the wire become two in the map, and the 4 replaces the
    // 1.
    for (auto [name, value] :
         {std::pair{"Size", 1.0f}, std::pair{"Material", 2.0f}, std::pair{"Size", 4.0f}}) {
        stream.writeString(name);
        stream.write(value);
    }
    NetworkSoundRecord read;
    ASSERT_TRUE(read.deserialize(stream));
    ASSERT_EQ(read.parameters.size(), 2u);
    EXPECT_EQ(read.parameters.at("Size"), 4.0f);
    EXPECT_EQ(read.parameters.begin()->first, "Material");
}

TEST(NetworkSoundRecordTest, HostileRecordsAreRefusedWithoutChangingTheTarget) {
    // Has to be constexpr: the lambda below reads it without a capture, and only a lambda without
    // captures converts to the function pointer in Case.
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        void (*build)(BitStream&);
    };
    const Case cases[] = {
        {"kind CreateInstance", [](BitStream& s) { writeHead(s, CreateInstance, {}, 0); }},
        {"kind AddAssetPosition", [](BitStream& s) { writeHead(s, AddAssetPosition, {}, 0); }},
        {"NaN position",
         [](BitStream& s) {
             writeHead(s, PlayOneShotAt, {0.0f, nan, 0.0f}, 0);
         }},
        {"infinite parameter",
         [](BitStream& s) {
             writeHead(s, PlayOneShotAt, {}, 1);
             s.writeString("Size");
             s.write(std::numeric_limits<float>::infinity());
         }},
        {"name of 256 bytes",
         [](BitStream& s) {
             writeHead(s, PlayOneShotAt, {}, 1);
             s.writeString(std::string(256, 'a'));
             s.write(1.0f);
         }},
        {"count beyond the parameters",
         [](BitStream& s) {
             // Announces two parameters but one follows, so the reader runs out of data at the
             // second name.
             writeHead(s, PlayOneShotAt, {}, 2);
             s.writeString("Size");
             s.write(1.0f);
         }},
        {"name length beyond the record",
         [](BitStream& s) {
             writeHead(s, PlayOneShotAt, {}, 1);
             // A length of 40 with only four bytes behind it.
             s.write(uint16_t(40));
             s.write(uint32_t(0x41414141));
         }},
    };
    for (const Case& c : cases) {
        BitStream stream;
        c.build(stream);
        NetworkSoundRecord target = sampleRecord();
        EXPECT_FALSE(target.deserialize(stream)) << c.name;
        EXPECT_EQ(target, sampleRecord()) << c.name;
        // The read position is back at the start, although some cases fail only after the whole
        // head has been read.
        EXPECT_EQ(stream.getReadOffset(), 0u) << c.name;
    }
    // A name of exactly 255 bytes is the longest accepted.
    NetworkSoundRecord longest = sampleRecord();
    longest.parameters[std::string(255, 'n')] = 1.0f;
    BitStream stream;
    longest.serialize(stream);
    NetworkSoundRecord read;
    ASSERT_TRUE(read.deserialize(stream));
    EXPECT_EQ(read, longest);
    // Every cut of a valid record is refused.
    for (uint32_t size = 0; size < stream.getNumberOfBytesUsed(); ++size) {
        BitStream cut(stream.getData(), size, true);
        EXPECT_FALSE(NetworkSoundRecord().deserialize(cut)) << size;
    }
}

TEST(NetworkSoundRecordTest, WriterKeepsToWhatTheReaderAccepts) {
    NetworkSoundRecord record = sampleRecord();
    record.parameters[std::string(300, 'x')] = 2.0f;
    BitStream stream;
    record.serialize(stream);
    NetworkSoundRecord read;
    ASSERT_TRUE(read.deserialize(stream));
    ASSERT_EQ(read.parameters.size(), 1u);
    // The 300-byte name is cut to 255 when written; sent whole, it would make the reader refuse
    // the record.
    EXPECT_EQ(read.parameters.begin()->first, std::string(255, 'x'));
}
