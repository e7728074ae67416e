/*
 * Pins the bytes the tool requests put on the wire. Two ways of writing are covered: some records
 * go whole through the stream's write, which sends their memory image in reverse, padding
 * included, while others write field by field through serialize, first field first. The helpers
 * turn streams and records into byte vectors, so a test can compare exact layouts instead of only
 * a round trip. The last tests cover the variable-length blueprint request, whose reader has to
 * check the announced sizes against limits and against the bytes present.
 */
#include "platform/peer/BitStream.h"
#include "tools/BlueprintBuildRequest.h"
#include "tools/BuildRequest.h"
#include "tools/ConnectRequest.h"
#include "tools/HammerHitRequest.h"
#include "tools/LiftRequest.h"
#include "tools/PaintRequest.h"
#include "tools/RemoveRequest.h"
#include "tools/WeldJointRequest.h"
#include "tools/WeldRequest.h"
#include "tools/WeldStaticRequest.h"

#include <gtest/gtest.h>
#include <lz4.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> bytesOf(const BitStream& stream) {
    return {stream.getData(), stream.getData() + stream.getNumberOfBytesUsed()};
}

// Copies the object representation, so padding bytes take part in comparisons that a
// field-by-field check would skip. This needs a trivially copyable record.
template <class Record>
std::vector<uint8_t> memoryImage(const Record& record) {
    std::vector<uint8_t> bytes(sizeof(Record));
    std::memcpy(bytes.data(), &record, sizeof(Record));
    return bytes;
}

template <class Record>
bool allZero(const Record& record) {
    const std::vector<uint8_t> bytes = memoryImage(record);
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

} // namespace

// Padding travels with a record that is sent as its image, so a byte left unset would reach the
// wire. Comparing fields alone would miss it.
TEST(ToolRequestRecordsTest, DefaultRecordsAreZeroToTheLastByte) {
    EXPECT_TRUE(allZero(BuildRequest()));
    EXPECT_TRUE(allZero(RemoveRequest()));
    EXPECT_TRUE(allZero(PaintRequest()));
    EXPECT_TRUE(allZero(LiftRequest()));
    EXPECT_TRUE(allZero(HammerHitRequest()));
    EXPECT_TRUE(allZero(ConnectRequest()));
    // A record with nonzero flags must fail the check, which shows that allZero can tell the
    // difference.
    EXPECT_TRUE(allZero(ConnectRequest(0x11, 0, 0)) == false);
    // The constructor with ids has to clear the three padding bytes as well, not just the default
    // one.
    ConnectRequest withIds(0x42, 7, 9);
    EXPECT_EQ(withIds.padding[0] | withIds.padding[1] | withIds.padding[2], 0);
}

TEST(ToolRequestRecordsTest, ConnectRequestTravelsLastFieldFirst) {
    BitStream stream;
    stream.write(
        ConnectRequest(ConnectRequest::Connect | ConnectRequest::TargetPart, 0x0A0B0C0D, 0x01020304));
    // In memory the flags byte is followed by three padding bytes and the two ids. Reversed, the
    // last id leads, both ids read big-endian, and the flags 0x11 end the message behind the zero
    // padding.
    const std::vector<uint8_t> expected = {0x01, 0x02, 0x03, 0x04, 0x0A, 0x0B, 0x0C, 0x0D, 0, 0, 0, 0x11};
    EXPECT_EQ(bytesOf(stream), expected);
}

TEST(ToolRequestRecordsTest, BuildRequestIsItsImageReversed) {
    BuildRequest request;
    request.target = 0;
    // All bits set here against all clear in target makes the border between the two fields
    // visible in the last eight bytes.
    request.targetSub = -1;
    request.item = makeItemUuid("00112233-4455-6677-8899-aabbccddeeff");
    request.colour = 0xFF00FF00;
    request.position = {1, 2, 3};
    request.xAxis = {1, 0, 0};
    request.zAxis = {0, 0, 1};
    request.attachCell = {1, 2, 2};
    request.blockSize = {4, 4, 4};
    BitStream stream;
    stream.write(request);
    std::vector<uint8_t> expected = memoryImage(request);
    std::reverse(expected.begin(), expected.end());
    // Stops the test on a mismatch, since the checks below index into these bytes.
    ASSERT_EQ(bytesOf(stream), expected);
    // The block size's z comes first, big-endian; the target comes last.
    EXPECT_EQ(bytesOf(stream)[3], 4);
    EXPECT_EQ(std::vector<uint8_t>(expected.end() - 8, expected.end()),
              (std::vector<uint8_t>{0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0}));
    BuildRequest read;
    ASSERT_TRUE(stream.read(read));
    EXPECT_EQ(memoryImage(read), memoryImage(request));
}

// Written as an image, the second id of the merge request would come first; here 1, 2, 3, 4 of the
// first id lead. Within the weld's transform the floats still run backwards, from values[15] to
// values[0].
TEST(ToolRequestRecordsTest, FieldByFieldRecordsKeepTheirFieldOrder) {
    WeldStaticRequest merge{0x01020304, 0x05060708};
    BitStream mergeStream;
    merge.serialize(mergeStream);
    EXPECT_EQ(bytesOf(mergeStream), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));

    WeldJointRequest weld;
    weld.aimedPart = 1;
    weld.grabbedPart = 2;
    weld.joint = 3;
    weld.transform.values[0] = 1.0f;  // row 0 x: travels last
    weld.transform.values[15] = 2.0f; // origin's fourth float: travels first
    BitStream weldStream;
    weld.serialize(weldStream);
    const std::vector<uint8_t> bytes = bytesOf(weldStream);
    // Three 4-byte ids, then sixteen 4-byte floats.
    ASSERT_EQ(bytes.size(), 12u + 64u);
    // 2.0f is 0x40000000 and follows the ids directly; 1.0f, 0x3f800000, closes the message.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 16),
              (std::vector<uint8_t>{0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0x40, 0, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 4, bytes.end()), (std::vector<uint8_t>{0x3f, 0x80, 0, 0}));

    WeldJointRequest read;
    ASSERT_TRUE(read.deserialize(weldStream));
    EXPECT_EQ(read.joint, 3u);
    EXPECT_EQ(read.transform.values[0], 1.0f);
    EXPECT_EQ(read.transform.values[15], 2.0f);
}

TEST(ToolRequestRecordsTest, HammerHitFinitenessCoversEveryFloat) {
    HammerHitRequest hit;
    EXPECT_TRUE(hit.isFinite());
    float HammerHitRequest::*scalars[] = {&HammerHitRequest::size, &HammerHitRequest::strength};
    for (auto field : scalars) {
        // A fresh record for each field keeps a single bad value in it, so a field left out of the
        // check can't hide behind another.
        HammerHitRequest bad;
        bad.*field = std::numeric_limits<float>::infinity();
        EXPECT_FALSE(bad.isFinite());
    }
    HammerHitRequest badPoint;
    badPoint.point.y = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(badPoint.isFinite());
    HammerHitRequest badDirection;
    badDirection.direction.z = -std::numeric_limits<float>::infinity();
    EXPECT_FALSE(badDirection.isFinite());
}

TEST(BlueprintBuildRequestTest, RoundTripAndWireOrder) {
    BlueprintBuildRequest request;
    request.liftId = 3;
    request.textLength = 10;
    // A literal-only LZ4 block: the high half of 0xA0 announces ten literals, and the ten
    // characters follow. That makes 11 bytes for a text of length 10.
    request.compressed = {0xA0, 'h', 'e', 'l', 'l', 'o', '!', '!', '!', '!', '!'};
    BitStream stream;
    request.serialize(stream);
    const std::vector<uint8_t> bytes = bytesOf(stream);
    ASSERT_EQ(bytes.size(), 12u + 11u);
    // Lift id, text length and block size, each big-endian, then the block's first byte.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 13),
              (std::vector<uint8_t>{0, 0, 0, 3, 0, 0, 0, 10, 0, 0, 0, 11, 0xA0}));
    BlueprintBuildRequest read;
    ASSERT_TRUE(read.deserialize(stream));
    EXPECT_EQ(read.liftId, 3);
    EXPECT_EQ(read.textLength, 10u);
    EXPECT_EQ(read.compressed, request.compressed);
}

// A request made from a blueprint's text carries the text's length and one LZ4 block that gives
// the text back, within the bound a reader accepts; an empty text still makes a readable block.
TEST(BlueprintBuildRequestTest, MadeFromTextItsBlockGivesTheTextBack) {
    const std::string texts[] = {"", "{\"bodies\":[]}\n", std::string(5000, 'a') + "{\"version\":1}"};
    for (const std::string& text : texts) {
        const BlueprintBuildRequest request = BlueprintBuildRequest::ofText(7, text);
        EXPECT_EQ(request.liftId, 7);
        ASSERT_EQ(request.textLength, text.size());
        ASSERT_FALSE(request.compressed.empty()) << text.size();
        // The reader refuses a block above this same bound, so a larger one could be sent but not
        // read.
        EXPECT_LE(request.compressed.size(), BlueprintBuildRequest::compressBound(text.size()));
        std::string back(text.size(), '\0');
        const int size =
            LZ4_decompress_safe(reinterpret_cast<const char*>(request.compressed.data()), back.data(),
                                static_cast<int>(request.compressed.size()), static_cast<int>(back.size()));
        // LZ4 returns a negative value for a malformed block or one that overruns the buffer, so
        // this also catches failed decoding.
        ASSERT_EQ(size, static_cast<int>(text.size()));
        EXPECT_EQ(back, text);
    }
}

TEST(BlueprintBuildRequestTest, AnnouncedSizesAreBoundedBeforeAnythingIsAllocated) {
    struct Case {
        const char* name;
        uint32_t textLength;
        uint32_t count;
        size_t bytesPresent;
        bool accepted;
    };
    const uint32_t cap = BlueprintBuildRequest::MaxTextBytes;
    // The bound is n + n / 255 + 16: for 1000 bytes of text 1000 + 3 + 16 = 1019 is accepted and
    // 1020 refused. A count of 20 with 19 bytes present is well under the bound for 100 and fails
    // only because the message is too short.
    const Case cases[] = {
        {"exact", 100, 20, 20, true},
        {"extra bytes after the block are left unread", 100, 20, 25, true},
        {"empty block", 0, 0, 0, true},
        {"count past the message", 100, 20, 19, false},
        {"count far past the message", 100, 0xFFFFFFFFu, 4, false},
        {"count at the LZ4 bound", 1000, 1000 + 1000 / 255 + 16, 1000 + 1000 / 255 + 16, true},
        {"count above the LZ4 bound", 1000, 1000 + 1000 / 255 + 17, 1000 + 1000 / 255 + 17, false},
        {"text at the cap", cap, 8, 8, true},
        {"text above the cap", cap + 1, 8, 8, false},
        {"text length of a negative int", 0xFFFFFFF0u, 8, 8, false},
    };
    for (const Case& c : cases) {
        BitStream stream;
        stream.write(uint32_t(5));
        stream.write(c.textLength);
        stream.write(c.count);
        // The filler is not a decodable LZ4 block, so acceptance here rests on the sizes alone;
        // decoding is not part of deserialize.
        std::vector<uint8_t> payload(c.bytesPresent, 0x5A);
        if (!payload.empty()) {
            stream.writeAlignedBytes(payload.data(), uint32_t(payload.size()));
        }
        BlueprintBuildRequest read;
        // Differs from the 5 in the stream, so a reader that stored the lift id before refusing
        // would be noticed.
        read.liftId = 77;
        EXPECT_EQ(read.deserialize(stream), c.accepted) << c.name;
        if (!c.accepted) {
            EXPECT_EQ(read.liftId, 77) << c.name << ": a refused read leaves the record as it was";
            EXPECT_EQ(stream.getReadOffset(), 0u) << c.name;
        }
    }
    // Every cut of a valid request is refused.
    BlueprintBuildRequest request;
    request.textLength = 4;
    request.compressed = {1, 2, 3, 4};
    BitStream full;
    request.serialize(full);
    // The whole message is 12 + 4 = 16 bytes. Cuts below 12 break the three numbers; cuts from 12
    // to 15 leave fewer block bytes than the announced 4.
    for (uint32_t size = 0; size < full.getNumberOfBytesUsed(); ++size) {
        BitStream cut(full.getData(), size, true);
        EXPECT_FALSE(BlueprintBuildRequest().deserialize(cut)) << size;
    }
}
