/*
 * Pins down the bit layout of the character's input, view, look and save records. Most tests
 * serialize a record into a BitStream, compare bits or bytes with values worked out by hand, and
 * read the same stream back. Others feed in short streams, over-long lists and pre-filled targets,
 * which shows what a failed or repeated read leaves behind. The input record also has its
 * inequality operator tested, which decides whether an input is sent again.
 */
#include "character/CharacterCustomization.h"
#include "character/CharacterInput.h"
#include "character/CharacterSaveData.h"
#include "character/ViewAngles.h"
#include "platform/peer/BitStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr ItemUuid sampleUuid = makeItemUuid("8d7e2e37-1b7a-4262-976f-39585c8527af");
// The 16 bytes of the text form from last to first: the text ends in 27af, so the wire starts with
// af 27.
const std::vector<uint8_t> sampleUuidOnWire = {0xaf, 0x27, 0x85, 0x5c, 0x58, 0x39, 0x6f, 0x97,
                                               0x62, 0x42, 0x7a, 0x1b, 0x37, 0x2e, 0x7e, 0x8d};

std::vector<uint8_t> bytesOf(const BitStream& stream) {
    return {stream.getData(), stream.getData() + stream.getNumberOfBytesUsed()};
}

// `count` bytes of the stream starting at an arbitrary bit offset.
std::vector<uint8_t> bytesAtBit(const BitStream& written, uint32_t bitOffset, size_t count) {
    // A second stream over the same bytes carries the read offset, so `written` keeps its own read
    // position.
    BitStream stream(written.getData(), written.getNumberOfBytesUsed(), true);
    stream.setReadOffset(bitOffset);
    std::vector<uint8_t> bytes(count);
    EXPECT_TRUE(stream.readBits(bytes.data(), uint32_t(count * 8), false));
    return bytes;
}

CharacterInput sampleInput() {
    CharacterInput input;
    input.moveDirection = {0.0f, 1.0f, 0.0f};
    input.item = sampleUuid;
    input.jump = true;
    input.sprint = true;
    input.quickbar[0] = sampleUuid;
    input.quickbar[9] = makeItemUuid("00112233-4455-6677-8899-aabbccddeeff");
    return input;
}

} // namespace

// The size adds up as 96 bits of direction, 128 of held item, 3 flags, 10 quickbar slots of 128
// and an 8-bit event count: 1515.
TEST(CharacterInputTest, RecordWithoutEventsIs1515BitsInTheWireOrder) {
    BitStream stream;
    sampleInput().serialize(stream);
    ASSERT_EQ(stream.getNumberOfBitsUsed(), CharacterInput::BitsWithoutEvents);

    const std::vector<uint8_t> direction = {0, 0, 0, 0, 0x3f, 0x80, 0, 0, 0, 0, 0, 0}; // z, y, x
    EXPECT_EQ(bytesAtBit(stream, 0, 12), direction);
    EXPECT_EQ(bytesAtBit(stream, 96, 16), sampleUuidOnWire);
    // jump, crouch, sprint: 1 0 1, then the first quickbar uuid starts at once.
    EXPECT_EQ(bytesAtBit(stream, 224, 1)[0] >> 5, 0b101);
    // The three flags end at bit 227 and nothing pads them to a byte, so every quickbar uuid lies
    // across byte borders.
    EXPECT_EQ(bytesAtBit(stream, 227, 16), sampleUuidOnWire);
    EXPECT_EQ(bytesAtBit(stream, 227 + 9 * 128, 1)[0], 0xff); // slot 9, byte 15 first
    // The count starts at 227 + 10 * 128 = 1507.
    EXPECT_EQ(bytesAtBit(stream, 1507, 1)[0], 0);             // event count
}

TEST(CharacterInputTest, EventsFollowTheCountAndRoundTrip) {
    CharacterInput input = sampleInput();
    input.events = {CE_HAMMER_SWING, CE_JUMP_STARTED, CE_WELD_REFUSED};
    BitStream stream;
    input.serialize(stream);
    ASSERT_EQ(stream.getNumberOfBitsUsed(), CharacterInput::BitsWithoutEvents + 3 * 8);
    // The count 3 comes first, then one byte per event in list order. These numbers are the wire
    // values of the enum, so renumbering it breaks the format.
    EXPECT_EQ(bytesAtBit(stream, 1507, 4), (std::vector<uint8_t>{3, 9, 30, 26}));

    CharacterInput read;
    ASSERT_TRUE(read.deserialize(stream));
    EXPECT_EQ(read.moveDirection, input.moveDirection);
    EXPECT_EQ(read.item, input.item);
    EXPECT_EQ(read.events, input.events);
    EXPECT_TRUE(read.jump);
    EXPECT_FALSE(read.crouch);
    EXPECT_EQ(read.quickbar, input.quickbar);
}

// Reading does not clear the event list: the two events held stay in front and the three received
// follow.
TEST(CharacterInputTest, ReadingAppendsBehindEventsAlreadyHeld) {
    CharacterInput sent;
    sent.events = {CE_PAINT_APPLIED, CE_PAINT_ERASED, CE_PAINT_RELOAD};
    BitStream stream;
    sent.serialize(stream);

    CharacterInput held;
    held.events = {CE_PART_PLACED, CE_PART_REMOVED};
    ASSERT_TRUE(held.deserialize(stream));
    const std::vector<ECharacterEvent> expected = {CE_PART_PLACED, CE_PART_REMOVED, CE_PAINT_APPLIED,
                                                   CE_PAINT_ERASED, CE_PAINT_RELOAD};
    EXPECT_EQ(held.events, expected);
}

// The count is one byte. Written unchecked, 300 would wrap to 44 while 300 events followed it.
TEST(CharacterInputTest, MoreEventsThanTheCountHoldsAreCutNotWrapped) {
    CharacterInput input;
    input.events.assign(300, CE_HAMMER_SWING);
    BitStream stream;
    input.serialize(stream);
    EXPECT_EQ(stream.getNumberOfBitsUsed(), CharacterInput::BitsWithoutEvents + 255u * 8u);
    CharacterInput read;
    ASSERT_TRUE(read.deserialize(stream));
    EXPECT_EQ(read.events.size(), 255u);
    // Surplus events left in the stream would be taken for whatever record is written after this
    // one.
    EXPECT_EQ(stream.getNumberOfUnreadBits(), 0u);
}

TEST(CharacterInputTest, ShortStreamKeepsTheFieldsNotReached) {
    BitStream full;
    sampleInput().serialize(full);
    // Cut inside the quickbar: direction, item and flags arrive, slot 9 does not.
    BitStream cut(full.getData(), 150, true);
    CharacterInput read;
    // The sender's slot 9 holds another uuid, so finding this one afterwards proves the slot was
    // not written.
    read.quickbar[9] = sampleUuid;
    read.events = {CE_LANDED};
    // A failed read is not undone: the fields before the cut are already replaced when it returns
    // false.
    EXPECT_FALSE(read.deserialize(cut));
    EXPECT_EQ(read.item, sampleUuid);
    EXPECT_TRUE(read.jump);
    EXPECT_EQ(read.quickbar[9], sampleUuid);
    EXPECT_EQ(read.events, std::vector<ECharacterEvent>{CE_LANDED});
}

TEST(CharacterInputTest, ComparisonDecidesWhenToSendAgain) {
    const CharacterInput base;
    struct Case {
        const char* name;
        void (*change)(CharacterInput&);
        bool differs;
    };
    // Each entry changes one field of a default record, so a field missing from the comparison
    // fails under its own name.
    const Case cases[] = {
        {"default", [](CharacterInput&) {}, false},
        {"direction", [](CharacterInput& c) { c.moveDirection.x = 1.0f; }, true},
        {"NaN direction",
         [](CharacterInput& c) { c.moveDirection.y = std::numeric_limits<float>::quiet_NaN(); }, true},
        {"item", [](CharacterInput& c) { c.item = sampleUuid; }, true},
        {"crouch", [](CharacterInput& c) { c.crouch = true; }, true},
        {"sprint", [](CharacterInput& c) { c.sprint = true; }, true},
        {"jump", [](CharacterInput& c) { c.jump = true; }, true},
        {"event", [](CharacterInput& c) { c.events.push_back(CE_HAMMER_SWING); }, true},
        {"quickbar slot 7", [](CharacterInput& c) { c.quickbar[7] = sampleUuid; }, true},
    };
    for (const Case& c : cases) {
        CharacterInput current;
        c.change(current);
        EXPECT_EQ(base != current, c.differs) << c.name;
    }
}

// The operator is not symmetric: jump and events count on the right-hand operand, so the record
// about to be sent must stand there.
TEST(CharacterInputTest, JumpAndEventsCountOnTheCurrentRecordAlone) {
    CharacterInput last;
    last.jump = true;
    last.events = {CE_HAMMER_SWING};
    CharacterInput same = last;
    EXPECT_TRUE(last != same) << "a pending jump and events are always resent";
    CharacterInput quiet;
    EXPECT_FALSE(last != quiet) << "the last record's jump and events do not count";

    CharacterInput nan;
    // NaN is unequal even to itself, so an exact copy still counts as changed.
    nan.moveDirection.z = std::numeric_limits<float>::quiet_NaN();
    CharacterInput nanCopy = nan;
    EXPECT_TRUE(nan != nanCopy) << "a NaN input is resent every frame";
}

TEST(ViewAnglesTest, YawThenPitchBigEndian) {
    BitStream stream;
    ViewAngles{1.0f, -2.0f}.serialize(stream);
    EXPECT_EQ(bytesOf(stream), (std::vector<uint8_t>{0x3f, 0x80, 0, 0, 0xc0, 0, 0, 0}));
    ViewAngles read;
    ASSERT_TRUE(read.deserialize(stream));
    EXPECT_EQ(read, (ViewAngles{1.0f, -2.0f}));

    // Six bytes hold the whole yaw and half the pitch. Yaw is taken, pitch keeps its 6.0.
    BitStream shortStream(stream.getData(), 6, true);
    ViewAngles partial{5.0f, 6.0f};
    EXPECT_FALSE(partial.deserialize(shortStream));
    EXPECT_EQ(partial, (ViewAngles{1.0f, 6.0f}));
}

TEST(CharacterCustomizationTest, IndexAndNoFeaturesIs24Bits) {
    CharacterCustomization customization;
    customization.characterIndex = 2;
    BitStream stream;
    customization.serialize(stream);
    // 16 bits of index and 8 bits of feature count.
    EXPECT_EQ(stream.getNumberOfBitsUsed(), 24u);
    EXPECT_EQ(bytesOf(stream), (std::vector<uint8_t>{0x00, 0x02, 0x00}));
}

TEST(CharacterCustomizationTest, FeatureEntryIsReversedAsOneUnit) {
    CharacterCustomization customization;
    customization.characterIndex = 0x0102;
    // An entry takes 8 bytes with its last field first: the 32-bit value, the 16 unused bits, then
    // the 16-bit id. The first one goes out as ff ff 00 ff, 00 00, 03 04.
    customization.features = {{0x0304, 0, 0xFFFF00FF}, {5, 0, 0x11223344}};
    BitStream stream;
    customization.serialize(stream);
    const std::vector<uint8_t> expected = {0x01, 0x02, 0x02, 0xff, 0xff, 0x00, 0xff, 0x00, 0x00, 0x03,
                                           0x04, 0x11, 0x22, 0x33, 0x44, 0x00, 0x00, 0x00, 0x05};
    EXPECT_EQ(bytesOf(stream), expected);

    CharacterCustomization read;
    // A stale entry that must vanish, unlike the events of an input record, which are kept on
    // reading.
    read.features = {{9, 0, 9}};
    ASSERT_TRUE(read.deserialize(stream));
    EXPECT_EQ(read, customization) << "the list is emptied before reading";
}

TEST(CharacterCustomizationTest, UnusedBitsAreIgnoredAndCountIsCut) {
    // An entry whose unused bits are set reads back with them cleared.
    const std::vector<uint8_t> wire = {0x00, 0x00, 0x01, 0, 0, 0, 7, 0xab, 0xcd, 0x00, 0x09};
    BitStream stream(wire.data(), wire.size(), false);
    CharacterCustomization read;
    ASSERT_TRUE(read.deserialize(stream));
    ASSERT_EQ(read.features.size(), 1u);
    EXPECT_EQ(read.features[0], (CharacterCustomization::Feature{9, 0, 7}));

    CharacterCustomization many;
    many.features.assign(300, {1, 0, 2});
    BitStream out;
    many.serialize(out);
    // The one-byte count caps the list at 255 entries of 64 bits.
    EXPECT_EQ(out.getNumberOfBitsUsed(), 24u + 255u * 64u);
}

// Owner 8, position 12, velocity 12, yaw and pitch 4 each make 40 bytes; ten uuids of 16 add 160.
TEST(CharacterSaveDataTest, TwoHundredBytesInTheStoredOrder) {
    CharacterSaveData data;
    data.owner = 0x0102030405060708ull;
    data.position = {1.0f, 2.0f, 3.0f};
    data.velocity = {0.0f, 0.0f, -1.0f};
    data.yaw = 0.5f;
    data.pitch = -0.5f;
    data.quickbar[0] = sampleUuid;
    BitStream stream;
    data.serialize(stream);
    ASSERT_EQ(stream.getNumberOfBytesUsed(), CharacterSaveData::Bytes);
    const std::vector<uint8_t> bytes = bytesOf(stream);
    // Numbers are big-endian and vectors go z, y, x: position starts with 3.0 (40 40 00 00),
    // velocity with -1.0 (bf 80 00 00).
    const std::vector<uint8_t> head = {1, 2, 3,    4,    5,    6, 7,    8,    0x40, 0x40, 0, 0, 0x40, 0,
                                       0, 0, 0x3f, 0x80, 0,    0, 0xbf, 0x80, 0,    0,    0, 0, 0,    0,
                                       0, 0, 0,    0,    0x3f, 0, 0,    0,    0xbf, 0,    0, 0};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 40), head);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 40, bytes.begin() + 56), sampleUuidOnWire);

    CharacterSaveData read;
    ASSERT_TRUE(read.deserialize(stream));
    EXPECT_EQ(read, data);
    // One byte short, so the last quickbar uuid is incomplete and the read must report failure.
    BitStream cut(stream.getData(), 199, true);
    EXPECT_FALSE(CharacterSaveData().deserialize(cut));
}
