/*
 * Pins down the exact bit layout and stream rules of BitStream by writing values and comparing the
 * bytes, bit counts and offsets that result. Golden vectors fix the layout: bits fill each byte
 * from the top, and a multi-byte value goes out with its last byte in memory first. The later
 * tests build on that layout, covering patching at an offset, padding, short reads, strings, round
 * trips, borrowed buffers, copies and appending. A stream has separate read and write offsets, so
 * many tests write to a stream and then read the same one back. Where a second stream is a view of
 * the first one's bytes, the first has to stay alive and unchanged while the view is read.
 */
#include "platform/peer/BitStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;

// Written as one 12-byte value rather than three integers, which is why z comes first in the
// stream.
struct IntVec3 {
    int32_t x, y, z;
};
// The golden bytes and the memcmp checks cover the whole object, so padding here would change
// both.
static_assert(sizeof(IntVec3) == 12);

struct Quat {
    float x, y, z, w;
};

struct Uuid {
    uint8_t bytes[16];
};

// Sixteen floats, 512 bits. The fourth float of origin is the last in memory and therefore the
// first in the stream.
struct Transform {
    float rows[3][4];
    float origin[4];
};
static_assert(sizeof(Transform) == 64);

// A request record with padding after its first field, sent as one value.
struct PairRequest {
    uint8_t op;
    // Names the three bytes that alignment would insert before a anyway. As a real member it is
    // set to zero by the initialisers, so the bytes sent for it are predictable.
    uint8_t pad[3];
    uint32_t a;
    uint32_t b;
};
static_assert(sizeof(PairRequest) == 12);

// Copies the used bytes, with a partly filled last byte counted as whole: 33 bits give 5 bytes.
// Comparing the result therefore also checks that the unused low bits of the last byte are zero.
Bytes bytesOf(const BitStream& s) {
    return Bytes(s.getData(), s.getData() + s.getNumberOfBytesUsed());
}

// Goes bit by bit so that the count need not be a multiple of 8; the tests use it to bring a
// stream to an odd bit position.
void writeOnes(BitStream& s, uint32_t numBits) {
    for (uint32_t i = 0; i < numBits; ++i) {
        s.write(true);
    }
}

// ---- golden vectors ---------------------------------------------------------------------

struct GoldenCase {
    const char* name;
    std::function<void(BitStream&)> write;
    Bytes bytes;
    // Exact length in bits. The bytes alone could not tell 33 used bits from 40.
    uint32_t bits;
};

// Built on the first call and then shared by reference. The lambdas capture nothing, so a case can
// be run on any fresh stream.
const std::vector<GoldenCase>& goldenCases() {
    static const std::vector<GoldenCase> cases = {
        {"u32", [](BitStream& s) { s.write(uint32_t(0x01020304)); }, {0x01, 0x02, 0x03, 0x04}, 32},
        {"i16 -2", [](BitStream& s) { s.write(int16_t(-2)); }, {0xFF, 0xFE}, 16},
        {"u16", [](BitStream& s) { s.write(uint16_t(0xBEEF)); }, {0xBE, 0xEF}, 16},
        {"u8 as is", [](BitStream& s) { s.write(uint8_t(0xAB)); }, {0xAB}, 8},
        {"i8 -1", [](BitStream& s) { s.write(int8_t(-1)); }, {0xFF}, 8},
        {"i64",
         [](BitStream& s) { s.write(int64_t(0x0102030405060708)); },
         {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08},
         64},
        {"float 1", [](BitStream& s) { s.write(1.0f); }, {0x3F, 0x80, 0x00, 0x00}, 32},
        {"float -2.5", [](BitStream& s) { s.write(-2.5f); }, {0xC0, 0x20, 0x00, 0x00}, 32},
        {"double 1", [](BitStream& s) { s.write(1.0); }, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}, 64},
        {"vec3 as one unit",
         [](BitStream& s) {
             // In little-endian memory this is 01 00 00 00, 02 00 00 00, 03 00 00 00. Reversing
             // all 12 bytes at once puts z first and each integer in big-endian order.
             s.write(IntVec3{1, 2, 3});
         },
         {0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1},
         96},
        {"quaternion w z y x",
         [](BitStream& s) {
             // Reversal gives w = 4.0 (40 80 00 00), z = 3.0 (40 40 00 00), y = 2.0 (40 00 00 00),
             // then x = 1.0 (3F 80 00 00).
             s.write(Quat{1.0f, 2.0f, 3.0f, 4.0f});
         },
         {0x40, 0x80, 0, 0, 0x40, 0x40, 0, 0, 0x40, 0x00, 0, 0, 0x3F, 0x80, 0, 0},
         128},
        {"uuid struct reversed",
         [](BitStream& s) {
             Uuid id{{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D,
                      0x0E, 0x0F}};
             s.write(id);
         },
         {0x0F, 0x0E, 0x0D, 0x0C, 0x0B, 0x0A, 0x09, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x00},
         128},
        {"uuid array reversed",
         [](BitStream& s) {
             uint8_t id[16] = {0x8D, 0x7E, 0xFC, 0x37, 0, 0, 0, 0, 0, 0, 0, 0, 0x5F, 0x85, 0x27, 0xBF};
             // A plain array goes through the same value write as a struct, so its 16 bytes are
             // reversed too. Bytes that must keep their order go through writeAlignedBytes.
             s.write(id);
         },
         {0xBF, 0x27, 0x85, 0x5F, 0, 0, 0, 0, 0, 0, 0, 0, 0x37, 0xFC, 0x7E, 0x8D},
         128},
        {"transform floats reversed",
         [](BitStream& s) {
             // Read backwards: the unused origin float 0, then 7, 6, 5 (40E0, 40C0, 40A0), then
             // the rows from last to first, each from its last column.
             Transform t{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, {5, 6, 7, 0}};
             s.write(t);
         },
         {0x00, 0x00, 0x00, 0x00, 0x40, 0xE0, 0x00, 0x00, 0x40, 0xC0, 0x00, 0x00, 0x40, 0xA0, 0x00, 0x00,
          0x00, 0x00, 0x00, 0x00, 0x3F, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3F, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3F, 0x80, 0x00, 0x00},
         512},
        {"record: last field first, padding kept",
         [](BitStream& s) {
             // b leads, then a, then the three padding bytes, and op ends up as the very last
             // byte.
             s.write(PairRequest{0x07, {0, 0, 0}, 0x0A0B0C0D, 0x01020304});
         },
         {0x01, 0x02, 0x03, 0x04, 0x0A, 0x0B, 0x0C, 0x0D, 0x00, 0x00, 0x00, 0x07},
         96},
        {"bit then u32 straddles",
         [](BitStream& s) {
             // The single 1 takes the top bit, so the integer is shifted by one: 1 followed by
             // 1000000 makes 0xC0, and its final 1 lands in the top bit of a fifth byte, 0x80.
             s.write(true);
             s.write(uint32_t(0x80000001));
         },
         {0xC0, 0x00, 0x00, 0x00, 0x80},
         33},
        {"three bools then float",
         [](BitStream& s) {
             // The bits 101 are followed by 0x3F800000. 101 and 00111 make 0xA7, then 111 and
             // 10000 make 0xF0; 3 + 32 bits leave the last byte with three used bits.
             s.write(true);
             s.write(false);
             s.write(true);
             s.write(1.0f);
         },
         {0xA7, 0xF0, 0x00, 0x00, 0x00},
         35},
        {"string after a bit is aligned",
         [](BitStream& s) {
             // writeString first pads with zero bits to a byte boundary (0x80), then writes a
             // 16-bit count, 00 03, and the characters in their own order. The padding counts as
             // used, hence 48 bits and not 41.
             s.write(true);
             s.writeString("abc");
         },
         {0x80, 0x00, 0x03, 0x61, 0x62, 0x63},
         48},
        {"empty string", [](BitStream& s) { s.writeString(""); }, {0x00, 0x00}, 16},
        {"index and empty list",
         [](BitStream& s) {
             s.write(uint16_t(2));
             s.write(uint8_t(0));
         },
         {0x00, 0x02, 0x00},
         24},
        {"writeBits right-aligned",
         [](BitStream& s) {
             // Right-aligned means that a partial last byte supplies its low bits. 0x05 gives 101;
             // the eleven bits are all of 0xAB and then 101 from 0x05. Joined, 101 10101 is 0xB5,
             // and 011 101 plus two zero bits is 0x74.
             const uint8_t three = 0x05;
             const uint8_t eleven[2] = {0xAB, 0x05};
             s.writeBits(&three, 3);
             s.writeBits(eleven, 11);
         },
         {0xB5, 0x74},
         14},
        {"writeBits left-aligned",
         [](BitStream& s) {
             // With false as the last argument the partial byte supplies its high bits instead:
             // the top three of 0xA0 are 101.
             const uint8_t three = 0xA0;
             s.writeBits(&three, 3, false);
         },
         {0xA0},
         3},
        {"aligned bytes after a bit",
         [](BitStream& s) {
             const uint8_t data[2] = {0xDE, 0xAD};
             s.write(true);
             s.writeAlignedBytes(data, 2);
         },
         {0x80, 0xDE, 0xAD},
         24},
    };
    return cases;
}

TEST(BitStream, GoldenVectors) {
    for (const GoldenCase& c : goldenCases()) {
        SCOPED_TRACE(c.name);
        BitStream s;
        c.write(s);
        EXPECT_EQ(s.getNumberOfBitsUsed(), c.bits);
        EXPECT_EQ(bytesOf(s), c.bytes);
    }
}

TEST(BitStream, GoldenVectorsReadBack) {
    BitStream s;
    s.write(true);
    s.write(uint32_t(0x80000001));
    s.write(IntVec3{1, 2, 3});
    s.write(Quat{1.0f, 2.0f, 3.0f, 4.0f});
    s.write(PairRequest{0x07, {0, 0, 0}, 0x0A0B0C0D, 0x01020304});

    // The false makes this a view of the bytes held by s. The 353 written bits are handed over as
    // 45 whole bytes, so the reader also sees 7 padding bits at the end.
    BitStream in(s.getData(), s.getNumberOfBytesUsed(), false);
    bool bit = false;
    uint32_t u = 0;
    IntVec3 v{};
    Quat q{};
    PairRequest r{};
    ASSERT_TRUE(in.read(bit));
    ASSERT_TRUE(in.read(u));
    ASSERT_TRUE(in.read(v));
    ASSERT_TRUE(in.read(q));
    ASSERT_TRUE(in.read(r));
    EXPECT_TRUE(bit);
    EXPECT_EQ(u, 0x80000001u);
    EXPECT_EQ(v.x, 1);
    EXPECT_EQ(v.y, 2);
    EXPECT_EQ(v.z, 3);
    EXPECT_EQ(q.x, 1.0f);
    EXPECT_EQ(q.w, 4.0f);
    EXPECT_EQ(r.op, 0x07);
    EXPECT_EQ(r.a, 0x0A0B0C0Du);
    EXPECT_EQ(r.b, 0x01020304u);
}

TEST(BitStream, ReadBitsAlignment) {
    BitStream s;
    const uint8_t eleven[2] = {0xAB, 0x05};
    s.writeBits(eleven, 11);
    s.writeBits(eleven, 11);

    // Filled with ones so that the checks below also prove that the unused bits of a partial byte
    // are cleared. The three bits 101 come back as 0x05 when right-aligned and as 0xA0 when
    // left-aligned.
    uint8_t right[2] = {0xFF, 0xFF};
    uint8_t left[2] = {0xFF, 0xFF};
    ASSERT_TRUE(s.readBits(right, 11));
    ASSERT_TRUE(s.readBits(left, 11, false));
    EXPECT_EQ(right[0], 0xAB);
    EXPECT_EQ(right[1], 0x05);
    EXPECT_EQ(left[0], 0xAB);
    EXPECT_EQ(left[1], 0xA0); // significant bits high, the rest zero
}

// ---- offsets, patching and padding ------------------------------------------------------

TEST(BitStream, PatchedLengthKeepsLaterData) {
    // Both ways of patching a placeholder have to give the same stream. The field starts at bit 5,
    // so it shares its first and last byte with neighbouring bits that must survive.
    for (bool useWriteAt : {false, true}) {
        SCOPED_TRACE(useWriteAt ? "writeAt" : "setWriteOffset");
        BitStream s;
        writeOnes(s, 5);
        uint32_t start = s.getWriteOffset();
        s.write(uint16_t(0));
        writeOnes(s, 24);
        s.write(uint8_t(0x5A));
        uint32_t end = s.getWriteOffset();
        // 5 + 16 + 24 + 8 bits.
        ASSERT_EQ(end, 53u);

        if (useWriteAt) {
            s.writeAt(start, uint16_t(0x1234));
        } else {
            s.setWriteOffset(start);
            s.write(uint16_t(0x1234));
            EXPECT_EQ(s.getWriteOffset(), start + 16);
            // Moving the write offset back also shortens the stream to that point. The later bits
            // stay in memory but do not count as used until the offset is put back to end.
            EXPECT_EQ(s.getNumberOfBitsUsed(), start + 16);
            s.setWriteOffset(end);
        }

        EXPECT_EQ(s.getWriteOffset(), end);
        // Five ones and then 0x1234 give 11111000, 10010001 and 10100 followed by three ones
        // (0xA7). The last five ones and 010 make 0xFA, and the rest of 0x5A, 11010, makes 0xD0.
        EXPECT_EQ(bytesOf(s), (Bytes{0xF8, 0x91, 0xA7, 0xFF, 0xFF, 0xFA, 0xD0}));

        uint8_t five = 0;
        uint16_t length = 0;
        uint8_t ones[3] = {};
        uint8_t tail = 0;
        ASSERT_TRUE(s.readBits(&five, 5));
        ASSERT_TRUE(s.read(length));
        ASSERT_TRUE(s.readBits(ones, 24));
        ASSERT_TRUE(s.read(tail));
        EXPECT_EQ(five, 0x1F);
        EXPECT_EQ(length, 0x1234);
        EXPECT_EQ(ones[2], 0xFF);
        EXPECT_EQ(tail, 0x5A);
        EXPECT_EQ(s.getNumberOfUnreadBits(), 0u);
    }
}

TEST(BitStream, OverwriteReplacesExactlyItsBits) {
    BitStream s;
    s.write(uint32_t(0xFFFFFFFF));
    // Clearing bits 4 to 11 turns FF FF into F0 0F, and the single false clears bit 12, giving F0
    // 07. Going forward to 32 must bring back the untouched ones behind it.
    s.setWriteOffset(4);
    s.write(uint8_t(0));
    EXPECT_EQ(s.getNumberOfBitsUsed(), 12u);
    s.write(false);
    s.setWriteOffset(32);
    EXPECT_EQ(bytesOf(s), (Bytes{0xF0, 0x07, 0xFF, 0xFF}));
}

TEST(BitStream, BlockLengthPatchedAfterPadding) {
    // Message id, then a block: u16 length placeholder, kind, type, op, id, 13 data bits,
    // padding; the length counts the whole block.
    BitStream s;
    s.write(uint8_t(153));
    uint32_t start = s.getWriteOffset();
    s.write(uint16_t(0));
    s.write(uint8_t(1));
    s.write(uint8_t(0));
    s.write(uint8_t(4));
    s.write(uint32_t(7));
    writeOnes(s, 13);
    s.alignWriteToByteBoundary();
    // The padding has to be written first, because the length is counted in whole bytes. The block
    // runs from bit 8 to bit 96, so (96 - 8) / 8 = 11. Without padding it would end at bit 93 and
    // the division would give 10.
    s.writeAt(start, uint16_t((s.getWriteOffset() - start) / 8));
    EXPECT_EQ(bytesOf(s), (Bytes{153, 0x00, 0x0B, 1, 0, 4, 0, 0, 0, 7, 0xFF, 0xF8}));
}

TEST(BitStream, AlignWritePadsWithZeroBits) {
    struct Case {
        const char* name;
        std::function<void(BitStream&)> before;
        Bytes bytes;
        uint32_t bits;
    };
    const std::vector<Case> cases = {
        {"after one bit", [](BitStream& s) { s.write(true); }, {0x80}, 8},
        {"after seven bits", [](BitStream& s) { writeOnes(s, 7); }, {0xFE}, 8},
        {"already aligned", [](BitStream& s) { s.write(uint8_t(0xFF)); }, {0xFF}, 8},
        {"empty", [](BitStream&) {}, {}, 0},
        {"over old ones",
         [](BitStream& s) {
             // After going back to bit 3, bits 3 to 7 still hold ones in memory. Alignment must
             // overwrite them with zeros and not merely move the offset, giving 0xE0.
             s.write(uint16_t(0xFFFF));
             s.setWriteOffset(3);
         },
         {0xE0},
         8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitStream s;
        c.before(s);
        s.alignWriteToByteBoundary();
        EXPECT_EQ(s.getNumberOfBitsUsed(), c.bits);
        EXPECT_EQ(bytesOf(s), c.bytes);
    }
}

TEST(BitStream, ResetAndForwardOffsetShowZeroBits) {
    BitStream s;
    // All ones, so that any old bit that shows through after reset is visible.
    s.write(uint64_t(~0ull));
    s.reset();
    EXPECT_EQ(s.getNumberOfBitsUsed(), 0u);
    EXPECT_EQ(s.getReadOffset(), 0u);
    s.write(true);
    EXPECT_EQ(bytesOf(s), (Bytes{0x80}));
    // Skips from bit 1 to bit 24 without writing. The skipped bytes held ones before the reset and
    // must now read as zero.
    s.setWriteOffset(24);
    EXPECT_EQ(bytesOf(s), (Bytes{0x80, 0x00, 0x00}));

    // The same beyond the inline bytes.
    BitStream big;
    for (int i = 0; i < 100; ++i) {
        big.write(uint64_t(~0ull));
    }
    big.reset();
    big.setWriteOffset(800 * 8);
    Bytes all = bytesOf(big);
    EXPECT_EQ(all.size(), 800u);
    EXPECT_EQ(std::count(all.begin(), all.end(), 0), 800);
}

TEST(BitStream, AlignReadAndIgnore) {
    BitStream s;
    s.write(true);
    s.write(uint8_t(0x11));
    s.write(uint8_t(0x22));
    // At offset 0 the stream is already aligned, so nothing moves. After one ignored bit the same
    // call goes to 8, and ignoring a byte then leaves 1 of the 17 bits.
    s.alignReadToByteBoundary();
    EXPECT_EQ(s.getReadOffset(), 0u);
    ASSERT_TRUE(s.ignoreBits(1));
    s.alignReadToByteBoundary();
    EXPECT_EQ(s.getReadOffset(), 8u);
    ASSERT_TRUE(s.ignoreBytes(1));
    EXPECT_EQ(s.getNumberOfUnreadBits(), 1u);
    s.setReadOffset(1);
    uint8_t v = 0;
    ASSERT_TRUE(s.read(v));
    EXPECT_EQ(v, 0x11);
    // An offset beyond the end is accepted. The unread count must then be 0 and not wrap round as
    // an unsigned difference, and reads fail.
    s.setReadOffset(1000);
    EXPECT_EQ(s.getNumberOfUnreadBits(), 0u);
    EXPECT_FALSE(s.read(v));
}

// ---- short reads ------------------------------------------------------------------------

struct ShortCase {
    const char* name;
    std::function<void(BitStream&)> fill;
    uint32_t skip;                           // bits consumed before the attempt
    std::function<bool(BitStream&)> attempt; // checks its own target
};

// Builds an attempt that reads a T over a known value and requires every byte of it to be
// unchanged, so it suits calls expected to fail. memcmp lets it work for structs without
// operator==, provided that T has no padding.
template <class T>
std::function<bool(BitStream&)> readInto(T sentinel) {
    return [sentinel](BitStream& s) {
        T value = sentinel;
        bool ok = s.read(value);
        EXPECT_EQ(std::memcmp(&value, &sentinel, sizeof(T)), 0) << "target changed";
        return ok;
    };
}

// A failed read must leave both its target and the read offset alone, so the caller can try
// something else from the same place. Most cases are exactly one bit short: 10 ones minus 3
// skipped leave 7 for a uint8_t.
TEST(BitStream, ShortReadsFailWithoutSideEffects) {
    const std::vector<ShortCase> cases = {
        {"bool at end", [](BitStream& s) { writeOnes(s, 3); }, 3, readInto(false)},
        {"u8 with 7 bits", [](BitStream& s) { writeOnes(s, 10); }, 3, readInto(uint8_t(0x5A))},
        {"u32 with 31 bits", [](BitStream& s) { writeOnes(s, 34); }, 3, readInto(uint32_t(0xDEADBEEF))},
        {"double with 63 bits", [](BitStream& s) { writeOnes(s, 68); }, 5, readInto(0.5)},
        {"vec3 with 95 bits", [](BitStream& s) { writeOnes(s, 98); }, 3, readInto(IntVec3{7, 8, 9})},
        {"bits", [](BitStream& s) { writeOnes(s, 15); }, 3,
         [](BitStream& s) {
             uint8_t out[2] = {0x11, 0x22};
             bool ok = s.readBits(out, 13);
             EXPECT_EQ(out[0], 0x11);
             EXPECT_EQ(out[1], 0x22);
             return ok;
         }},
        {"aligned bytes", [](BitStream& s) { writeOnes(s, 24); }, 3,
         [](BitStream& s) {
             // From bit 3 there are 21 bits left, but aligning uses up five, leaving 16 of the 24
             // needed. The failure must also undo the alignment and return to bit 3.
             uint8_t out[3] = {1, 2, 3};
             bool ok = s.readAlignedBytes(out, 3);
             EXPECT_EQ(out[0], 1);
             EXPECT_EQ(out[2], 3);
             return ok;
         }},
        {"string bytes missing",
         [](BitStream& s) {
             // The reader starts at bit 1, aligns, reads a count of 5 and finds four characters.
             // All three steps must be undone, so the offset goes back to 1 and not to the start
             // of the characters.
             s.write(true);
             s.alignWriteToByteBoundary();
             s.write(uint16_t(5));
             s.writeAlignedBytes(reinterpret_cast<const uint8_t*>("abcd"), 4);
         },
         1,
         [](BitStream& s) {
             std::string out = "keep";
             bool ok = s.readString(out);
             EXPECT_EQ(out, "keep");
             return ok;
         }},
        {"string count missing", [](BitStream& s) { s.write(uint8_t(0)); }, 0,
         [](BitStream& s) {
             std::string out = "keep";
             bool ok = s.readString(out);
             EXPECT_EQ(out, "keep");
             return ok;
         }},
        {"ignore bits", [](BitStream& s) { writeOnes(s, 20); }, 3,
         [](BitStream& s) { return s.ignoreBits(18); }},
        {"ignore bytes", [](BitStream& s) { writeOnes(s, 20); }, 5,
         [](BitStream& s) { return s.ignoreBytes(2); }},
        {"append from a short stream", [](BitStream& s) { writeOnes(s, 20); }, 3,
         [](BitStream& s) {
             // Appending is all or nothing: with 17 unread bits a request for 18 adds nothing to
             // the target and consumes nothing from the source.
             BitStream target;
             target.write(true);
             bool ok = target.write(s, 18);
             EXPECT_EQ(target.getNumberOfBitsUsed(), 1u);
             return ok;
         }},
    };
    for (const ShortCase& c : cases) {
        SCOPED_TRACE(c.name);
        BitStream s;
        c.fill(s);
        ASSERT_TRUE(s.ignoreBits(c.skip));
        // Taken after the skip, since this is the position that a failed attempt has to leave in
        // place.
        uint32_t offset = s.getReadOffset();
        uint32_t unread = s.getNumberOfUnreadBits();
        EXPECT_FALSE(c.attempt(s));
        EXPECT_EQ(s.getReadOffset(), offset);
        EXPECT_EQ(s.getNumberOfUnreadBits(), unread);
    }
}

TEST(BitStream, HugeStreamSizeIsRefused) {
    // One real byte stands behind a claimed size of MaxBytes + 1, so the size must be refused
    // before the data is used.
    const uint8_t byte = 0;
    EXPECT_THROW(BitStream(&byte, BitStream::MaxBytes + 1, false), std::length_error);
    BitStream s;
    EXPECT_THROW(s.setWriteOffset(0xFFFFFFFFu), std::length_error);
}

// ---- strings ----------------------------------------------------------------------------

TEST(BitStream, ReadStringTruncatesButConsumesAll) {
    BitStream s;
    s.writeString("hello world");
    s.write(true);
    s.writeString("second");
    s.write(uint32_t(0xCAFEF00D));

    std::string out = "previous content";
    // The limit cuts what is stored, not what is consumed. All 11 characters are passed over;
    // otherwise the next read would start inside " world".
    ASSERT_TRUE(s.readString(out, 5));
    EXPECT_EQ(out, "hello");
    bool bit = false;
    ASSERT_TRUE(s.read(bit));
    EXPECT_TRUE(bit);
    // A limit of 0 empties the target but still skips the whole of "second", so the integer after
    // it is found.
    ASSERT_TRUE(s.readString(out, 0));
    EXPECT_EQ(out, "");
    uint32_t tail = 0;
    ASSERT_TRUE(s.read(tail));
    EXPECT_EQ(tail, 0xCAFEF00Du);
}

TEST(BitStream, WriteStringRefusesOverLongText) {
    BitStream s;
    s.write(true);
    EXPECT_FALSE(s.writeString(std::string(BitStream::MaxStringBytes + 1, 'x')));
    // The refusal comes before any alignment or count is written, so the stream still holds just
    // its one bit.
    EXPECT_EQ(s.getNumberOfBitsUsed(), 1u);

    std::string longest(BitStream::MaxStringBytes, 'y');
    // A different last character shows whether the final byte of a string of the greatest length
    // survives.
    longest.back() = 'z';
    EXPECT_TRUE(s.writeString(longest));
    // One byte for the first bit and its padding, two for the count, then the text.
    EXPECT_EQ(s.getNumberOfBytesUsed(), 1u + 2u + BitStream::MaxStringBytes);
    std::string out;
    ASSERT_TRUE(s.ignoreBits(1));
    ASSERT_TRUE(s.readString(out));
    EXPECT_EQ(out, longest);
}

// ---- round trips ------------------------------------------------------------------------

struct Mix {
    bool flag;
    uint8_t byte;
    int16_t i16;
    uint32_t u32;
    int64_t i64;
    float f;
    double d;
    IntVec3 vec;
    Uuid id;
    Transform transform;
    uint16_t bits13;
    std::string text;
    uint8_t raw[3];
};

// Depends on nothing but the seed, so writer and checker can each build the same record without
// sharing it. Starting from zero keeps the fields that are not set below, such as origin[1] to
// origin[3], equal as well.
Mix makeMix(int seed) {
    Mix m{};
    m.flag = seed % 2 == 1;
    m.byte = uint8_t(0xA5 ^ seed);
    m.i16 = int16_t(-1234 - seed);
    m.u32 = 0x89ABCDEFu + uint32_t(seed);
    m.i64 = -0x0123456789ABCDEFll + seed;
    m.f = 3.25f * float(seed + 1);
    m.d = -1.0e300 / double(seed + 1);
    m.vec = {seed, -seed, 0x7FFFFFFF};
    for (int i = 0; i < 16; ++i) {
        m.id.bytes[i] = uint8_t(i * 17 + seed);
    }
    for (int i = 0; i < 12; ++i) {
        m.transform.rows[i / 4][i % 4] = float(i) - 0.5f * float(seed);
    }
    m.transform.origin[0] = 100.0f + float(seed);
    // The mask keeps the value within 13 bits, the number that writeMix sends.
    m.bits13 = uint16_t((0x1ABC + seed) & 0x1FFF);
    m.text = std::string("text ") + std::to_string(seed);
    m.raw[0] = 0xDE;
    m.raw[1] = uint8_t(seed);
    m.raw[2] = 0xAD;
    return m;
}

// The order of these calls is the record layout, and expectMix must follow it step by step. The
// extra flag bits push the values between them off byte boundaries, so the wide fields are written
// across bytes.
void writeMix(BitStream& s, const Mix& m) {
    s.write(m.flag);
    s.write(m.byte);
    s.write(m.i16);
    s.write(m.flag);
    s.write(m.u32);
    s.write(m.i64);
    s.write(m.f);
    s.write(m.d);
    s.write(m.vec);
    s.write(m.id);
    s.write(m.transform);
    // 13 bits: a whole byte, then 5 bits right-aligned in the last byte.
    uint8_t bits[2] = {uint8_t(m.bits13 >> 5), uint8_t(m.bits13 & 0x1F)};
    // For 0x1ABC the bytes are 0xD5 (the upper eight bits) and 0x1C (the lower five).
    s.writeBits(bits, 13);
    s.writeString(m.text);
    // writeString leaves the stream aligned; this bit moves it off again, so that
    // writeAlignedBytes really has to pad.
    s.write(!m.flag);
    s.writeAlignedBytes(m.raw, 3);
    // Follows aligned bytes, so the next record starts one bit into a byte whatever the phase of
    // the first.
    s.write(true);
}

// An ASSERT leaves only this function, not the calling test, so after a failed read the loop goes
// on to the next record and may report further errors.
void expectMix(BitStream& s, const Mix& m) {
    Mix r{};
    bool flag2 = false;
    // Starts as the opposite of the expected value, so a read that reports success without storing
    // anything is caught.
    bool notFlag = m.flag;
    bool last = false;
    uint8_t bits[2] = {};
    ASSERT_TRUE(s.read(r.flag));
    ASSERT_TRUE(s.read(r.byte));
    ASSERT_TRUE(s.read(r.i16));
    ASSERT_TRUE(s.read(flag2));
    ASSERT_TRUE(s.read(r.u32));
    ASSERT_TRUE(s.read(r.i64));
    ASSERT_TRUE(s.read(r.f));
    ASSERT_TRUE(s.read(r.d));
    ASSERT_TRUE(s.read(r.vec));
    ASSERT_TRUE(s.read(r.id));
    ASSERT_TRUE(s.read(r.transform));
    ASSERT_TRUE(s.readBits(bits, 13));
    ASSERT_TRUE(s.readString(r.text));
    ASSERT_TRUE(s.read(notFlag));
    ASSERT_TRUE(s.readAlignedBytes(r.raw, 3));
    ASSERT_TRUE(s.read(last));

    EXPECT_EQ(r.flag, m.flag);
    EXPECT_EQ(flag2, m.flag);
    EXPECT_EQ(r.byte, m.byte);
    EXPECT_EQ(r.i16, m.i16);
    EXPECT_EQ(r.u32, m.u32);
    EXPECT_EQ(r.i64, m.i64);
    EXPECT_EQ(r.f, m.f);
    EXPECT_EQ(r.d, m.d);
    EXPECT_EQ(std::memcmp(&r.vec, &m.vec, sizeof(IntVec3)), 0);
    EXPECT_EQ(std::memcmp(&r.id, &m.id, sizeof(Uuid)), 0);
    EXPECT_EQ(std::memcmp(&r.transform, &m.transform, sizeof(Transform)), 0);
    // Reverses the split in writeMix: 0xD5 << 5 is 0x1AA0, and adding 0x1C gives 0x1ABC.
    EXPECT_EQ(uint16_t((bits[0] << 5) | bits[1]), m.bits13);
    EXPECT_EQ(r.text, m.text);
    EXPECT_EQ(notFlag, !m.flag);
    EXPECT_EQ(std::memcmp(r.raw, m.raw, 3), 0);
    EXPECT_TRUE(last);
}

TEST(BitStream, MixedValuesRoundTripAtEveryBitPhase) {
    for (uint32_t phase = 0; phase < 8; ++phase) {
        SCOPED_TRACE(phase);
        BitStream out;
        for (uint32_t i = 0; i < phase; ++i) {
            out.write(i % 2 == 0);
        }
        // Enough records to move past the inline bytes.
        for (int seed = 0; seed < 6; ++seed) {
            writeMix(out, makeMix(seed));
        }
        // Guards the test itself: if the records fitted into the inline bytes, the larger storage
        // would not be exercised.
        ASSERT_GT(out.getNumberOfBytesUsed(), BitStream::InlineBytes);

        BitStream in(out.getData(), out.getNumberOfBytesUsed(), false);
        for (uint32_t i = 0; i < phase; ++i) {
            bool b = false;
            ASSERT_TRUE(in.read(b));
            EXPECT_EQ(b, i % 2 == 0);
        }
        for (int seed = 0; seed < 6; ++seed) {
            expectMix(in, makeMix(seed));
        }
        // The view counts whole bytes, so at most the padding of the last byte may be left over.
        EXPECT_LT(in.getNumberOfUnreadBits(), 8u);
    }
}

// ---- received bytes, copies and appending -----------------------------------------------

TEST(BitStream, ReceivedBytesAreReadInPlaceUntilWritten) {
    for (size_t size : {size_t(5), size_t(300)}) {
        SCOPED_TRACE(size);
        Bytes received(size, 0x00);
        received[0] = 0x01;
        received[1] = 0x02;
        received[2] = 0x03;
        received[3] = 0x04;
        received[4] = 0x80;
        const Bytes original = received;

        BitStream view(received.data(), received.size(), false);
        // The same address proves that nothing was copied, so the buffer must outlive the view for
        // as long as it is only read.
        EXPECT_EQ(view.getData(), received.data());
        EXPECT_EQ(view.getNumberOfBitsUsed(), size * 8);
        uint32_t u = 0;
        bool bit = false;
        ASSERT_TRUE(view.read(u));
        ASSERT_TRUE(view.read(bit));
        EXPECT_EQ(u, 0x01020304u);
        EXPECT_TRUE(bit);

        // The first write gives the stream its own copy and appends after the received bytes,
        // leaving the caller's buffer as it was. The read position, 32 + 1 bits, carries over to
        // the copy.
        view.write(uint8_t(0xAA));
        EXPECT_NE(view.getData(), received.data());
        EXPECT_EQ(received, original);
        EXPECT_EQ(view.getReadOffset(), 33u);
        Bytes expected = original;
        expected.push_back(0xAA);
        EXPECT_EQ(bytesOf(view), expected);

        // The patch path copies as well.
        BitStream patched(received.data(), received.size(), false);
        patched.writeAt(0, uint8_t(0xFF));
        EXPECT_EQ(received, original);
        EXPECT_EQ(patched.getData()[0], 0xFF);
        EXPECT_EQ(patched.getNumberOfBitsUsed(), size * 8);

        // With true the bytes are copied at once, so a later change to the buffer does not reach
        // the stream.
        BitStream copy(received.data(), received.size(), true);
        EXPECT_NE(copy.getData(), received.data());
        received[0] = 0x77;
        EXPECT_EQ(copy.getData()[0], 0x01);
        received = original;
    }
}

TEST(BitStream, CopiesAndMovesAreIndependent) {
    // Declared outside the cases because the view refers to it. The check after the loop shows
    // that no write through a copy or a moved stream reached it.
    Bytes external(40, 0x3C);
    struct Case {
        const char* name;
        std::function<BitStream()> make;
    };
    const std::vector<Case> cases = {
        {"inline",
         [] {
             BitStream s;
             s.write(true);
             s.write(uint32_t(0x11223344));
             return s;
         }},
        {"heap",
         [] {
             BitStream s;
             s.write(true);
             for (int i = 0; i < 200; ++i) {
                 s.write(uint32_t(0x11223344 + i));
             }
             return s;
         }},
        {"view", [&external] { return BitStream(external.data(), external.size(), false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitStream original = c.make();
        // Moves the read offset off zero, so that the checks below can tell whether copying and
        // moving carry it along.
        ASSERT_TRUE(original.ignoreBits(1));
        const Bytes image = bytesOf(original);

        BitStream copy(original);
        EXPECT_EQ(bytesOf(copy), image);
        EXPECT_EQ(copy.getReadOffset(), 1u);
        // Patches and then appends, since either kind of write could reach storage shared with the
        // original.
        copy.writeAt(0, uint8_t(0x00));
        copy.write(uint8_t(0x99));
        EXPECT_EQ(bytesOf(original), image);

        BitStream assigned;
        // Gives the target old content, which the assignment must replace rather than extend.
        assigned.write(uint64_t(1));
        assigned = original;
        EXPECT_EQ(bytesOf(assigned), image);

        BitStream moved(std::move(original));
        EXPECT_EQ(bytesOf(moved), image);
        EXPECT_EQ(moved.getReadOffset(), 1u);
        // A stream that was moved from is empty and can be written again from bit 0, even if it
        // was a view.
        EXPECT_EQ(original.getNumberOfBitsUsed(), 0u); // NOLINT(bugprone-use-after-move)
        original.write(uint16_t(0x0102));
        EXPECT_EQ(bytesOf(original), (Bytes{0x01, 0x02}));

        BitStream target;
        // The target already holds 400 bytes of its own when the move replaces them.
        for (int i = 0; i < 100; ++i) {
            target.write(uint32_t(i));
        }
        target = std::move(moved);
        EXPECT_EQ(bytesOf(target), image);
        EXPECT_EQ(target.getReadOffset(), 1u);
        uint32_t bitsUsed = target.getNumberOfBitsUsed();
        target.write(true);
        EXPECT_EQ(target.getNumberOfBitsUsed(), bitsUsed + 1);
    }
    EXPECT_EQ(external, Bytes(40, 0x3C));
}

TEST(BitStream, AppendsUnreadBitsOfAnotherStream) {
    BitStream src;
    writeOnes(src, 3);
    src.write(uint32_t(0x12345678));
    const uint8_t bits[2] = {0x1F, 0x0A};
    src.writeBits(bits, 13);
    // Leaves 32 + 13 = 45 unread bits, starting off a byte boundary.
    ASSERT_TRUE(src.ignoreBits(3));

    BitStream dst;
    dst.writeBits(bits, 5);
    // One bit too many is refused without consuming any, which is why the next call can still take
    // all 45.
    EXPECT_FALSE(dst.write(src, 46));
    ASSERT_TRUE(dst.write(src, 45));
    EXPECT_EQ(src.getNumberOfUnreadBits(), 0u);
    EXPECT_EQ(dst.getNumberOfBitsUsed(), 50u);

    uint8_t head = 0;
    uint32_t u = 0;
    uint8_t tail[2] = {};
    ASSERT_TRUE(dst.readBits(&head, 5));
    ASSERT_TRUE(dst.read(u));
    ASSERT_TRUE(dst.readBits(tail, 13));
    EXPECT_EQ(head, 0x1F);
    EXPECT_EQ(u, 0x12345678u);
    EXPECT_EQ(tail[0], 0x1F);
    EXPECT_EQ(tail[1], 0x0A);

    // Concatenating whole streams, a large one included, and a stream appending to itself.
    BitStream large;
    for (int i = 0; i < 300; ++i) {
        large.write(uint16_t(i));
    }
    BitStream joined;
    joined.write(true);
    // Without a count, every unread bit of the source is appended and consumed.
    joined.write(large);
    EXPECT_EQ(large.getNumberOfUnreadBits(), 0u);
    ASSERT_TRUE(joined.ignoreBits(1));
    for (int i = 0; i < 300; ++i) {
        uint16_t v = 0;
        ASSERT_TRUE(joined.read(v));
        ASSERT_EQ(v, i);
    }

    BitStream self;
    writeOnes(self, 3);
    self.write(uint32_t(0xA1B2C3D4));
    ASSERT_TRUE(self.ignoreBits(3));
    // Source and target are the same storage, which may have to grow during the call. The 32 bits
    // from offset 3 are added at 35, so the two copies lie end to end and can be read one after
    // the other from bit 3.
    ASSERT_TRUE(self.write(self, 32));
    EXPECT_EQ(self.getReadOffset(), 35u); // the copied bits were consumed
    self.setReadOffset(3);
    uint32_t first = 0;
    uint32_t second = 0;
    ASSERT_TRUE(self.read(first));
    ASSERT_TRUE(self.read(second));
    EXPECT_EQ(first, 0xA1B2C3D4u);
    EXPECT_EQ(second, 0xA1B2C3D4u);
}

} // namespace
