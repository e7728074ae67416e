/*
 * Pins down the byte layout of the game's network messages and the checks made when they are read.
 * Small helpers turn messages into bytes and back, and one table of samples feeds the tests that
 * go over the whole protocol: reading back, wrong direction, cuts and random changes. The other
 * tests write the expected bytes by hand, or spoil one value of a message to probe one rule. A
 * read ends as Read, Ignored or Refused. Refusals raise a counter that outlives a single test, so
 * it is compared with its earlier value and not with zero.
 */
#include "net/GameMessages.h"
#include "net/ObjectBlockHeader.h"
#include "objects/lift/Lift.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const BitStream& stream) {
    // The braces choose the vector's range constructor, because pointers cannot become the uint8_t
    // elements of an initializer list.
    return {stream.getData(), stream.getData() + stream.getNumberOfBytesUsed()};
}

template <class Message>
Bytes encode(const Message& message) {
    // The result starts with the message's id byte, which write() puts in front of the fields.
    // Nothing is checked on this way out, so tests can also encode messages that the reader
    // refuses.
    BitStream stream;
    message.write(stream);
    return bytesOf(stream);
}

MessageReadResult decode(const Bytes& bytes, MessageWay way, GameMessage& out) {
    return readGameMessage(bytes.data(), bytes.size(), way, out);
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

Bytes lengthOf(size_t n) {
    // The 16-bit count that precedes a string, high byte first: 300 becomes 0x01, 0x2C.
    return {uint8_t(n >> 8), uint8_t(n)};
}

// Two object blocks (an update with four data bytes, a removal without data) and the bytes of
// two state blocks, as the replication frames them.
Bytes sampleObjectBlocks() {
    BitStream stream;
    // beginObjectBlock() returns where the length has to go, and writeBlockLength() fills it in
    // once the data is written, so a block must be closed before the next one begins. The length
    // includes the header of 9 bytes: 9 + 4 = 13 for this block and 9 for the removal.
    uint32_t start = beginObjectBlock(stream, 1, 0, 4, 12);
    stream.write(uint32_t(0xAABBCCDD));
    writeBlockLength(stream, start);
    start = beginObjectBlock(stream, 4, 1, 3, 13);
    writeBlockLength(stream, start);
    return bytesOf(stream);
}

Bytes sampleStateBlocks() {
    BitStream stream;
    // A state header is one byte shorter than an object header, 8 bytes, as it has no operation.
    // This block takes 9 bytes, because its one bool fills a whole byte before the next block
    // starts, and the second takes 8 + 4 = 12.
    uint32_t start = beginStateBlock(stream, 1, 0, 12);
    stream.write(true);
    writeBlockLength(stream, start);
    start = beginStateBlock(stream, 1, 0, 14);
    stream.write(1.5f);
    writeBlockLength(stream, start);
    return bytesOf(stream);
}

// One sample of every message the two sides read, with the way it travels and the cuts of
// its bytes that still make a valid message of that id (every other cut must be refused).
struct Sample {
    const char* name;
    MessageWay way;
    GameMessage message;
    // Sizes in bytes counted from the id byte, so 1 means the id alone.
    std::set<size_t> validCuts;
};

std::vector<Sample> allSamples() {
    std::vector<Sample> samples;
    // Without cuts given, every shorter form of the message has to be refused.
    auto add = [&samples](const char* name, MessageWay way, GameMessage message, std::set<size_t> cuts = {}) {
        samples.push_back({name, way, std::move(message), std::move(cuts)});
    };
    const MessageWay up = MessageWay::ToServer;
    const MessageWay down = MessageWay::ToClient;

    add("chat", up, ChatMessage{"12:00", "Ann", "hello"});
    add("chat line", down, ChatLineMessage{"", "#fe8144Ann", "hello"});
    add("join accepted", down, JoinAcceptedMessage{});
    add("player info", up, PlayerInfoMessage{"Ann", PlayerInfoMessage::fallbackCustomization()});
    add("world request", up, WorldRequestMessage{});
    add("world info", down, WorldInfoMessage{1, 0xDEADBEEF});
    // A sample must pass the reader's checks to be read back, so the build gets two perpendicular
    // unit axes and a block without a zero side.
    BuildMessage build;
    build.record.target = 5;
    build.record.xAxis = {1, 0, 0};
    build.record.zAxis = {0, 0, 1};
    build.record.blockSize = {4, 4, 4};
    add("build", up, build);
    RemoveMessage remove;
    remove.record.target = 2;
    remove.record.endCell = {1, 1, 1};
    add("remove", up, remove);
    PaintMessage paint;
    paint.record.target = 2;
    paint.record.targetSub = 3;
    paint.record.colour = 0xFF0000FF;
    add("paint", up, paint);
    add("remove joint", up, RemoveJointMessage{9});
    PlaceLiftMessage lift;
    lift.record.body = -1;
    add("place lift", up, lift);
    add("clear lift", up, ClearLiftMessage{4});
    HammerHitMessage hammer;
    hammer.record.direction = {1.0f, 0.0f, 0.0f};
    hammer.record.strength = 1000.0f;
    add("hammer hit", up, hammer);
    add("connect", up, ConnectMessage{ConnectRequest(0x12, 3, 4)});
    BlueprintOnLiftMessage blueprint;
    blueprint.record.liftId = 2;
    // Text length and compressed size have to agree. LZ4 needs at most 40 + 40/255 + 16 = 56 bytes
    // for 40 bytes of text, and the 12 given here stay below that.
    blueprint.record.textLength = 40;
    blueprint.record.compressed = Bytes(12, 0x11);
    add("blueprint on lift", up, blueprint);
    BlueprintResultMessage result;
    result.record.status = BlueprintBuildResult::UnknownShape;
    result.record.bodyId = 17;
    // Comes down under the same id as the blueprint request that goes up. The player list and its
    // request share an id in the same way, so the direction decides which layout is read.
    add("blueprint result", down, result);
    add("merge bodies", up, MergeBodiesMessage{{7, 8}});
    WeldMessage weld;
    weld.record.target = 1;
    weld.record.moved = 2;
    weld.record.transform = TransformRecord::fromTransform(btTransform::getIdentity());
    add("weld", up, weld);
    JointWeldMessage jointWeld;
    jointWeld.record.aimedPart = 1;
    jointWeld.record.grabbedPart = 2;
    jointWeld.record.joint = 3;
    jointWeld.record.transform = TransformRecord::fromTransform(btTransform::getIdentity());
    add("joint weld", up, jointWeld);
    add("player list request", up, PlayerListRequestMessage{});
    add("player list", down, PlayerListMessage{{{0x0102030405060708ull, "Ann"}, {2, "Bo"}}});
    ObjectBlocksMessage blocks;
    blocks.blocks = sampleObjectBlocks();
    // The count is not sent. The reader finds it by walking the blocks, and the sample sets it to
    // describe the same message.
    blocks.blockCount = 2;
    // The id alone is a list without blocks, and 1 + 13 bytes end exactly after the first block.
    add("object blocks", down, blocks, {1, 1 + 13});
    ObjectStatesMessage states;
    states.serverStep = 99;
    states.blocks = sampleStateBlocks();
    states.blockCount = 2;
    // Five bytes are the id and the server step with no blocks, and 5 + 9 end after the first
    // state block.
    add("object states", down, states, {5, 5 + 9});
    CharacterInputMessage input;
    input.record.moveDirection = {0.0f, 1.0f, 0.0f};
    input.record.events = {CE_HAMMER_SWING};
    add("character input", up, input);
    add("view angles", up, ViewAnglesMessage{{1.0f, 0.5f}});
    // The settings run to the end of the message and have no count of their own. The id alone
    // means no controller, 5 bytes a controller without settings, and 6 or 7 one with fewer of
    // them. Cuts to 2, 3 or 4 split the controller id and are refused.
    add("controller request", up, ControllerRequestMessage{true, 21, {1, 2, 3}}, {1, 5, 6, 7});
    // Unlike controller settings, the level has a fixed size, so between the lone id byte and the
    // full 9 bytes no cut is valid.
    add("lift level", up, LiftLevelMessage{true, 4, 2}, {1});
    NetworkSoundMessage sound;
    sound.record.networkId = 7;
    sound.record.parameters["Size"] = 0.5f;
    add("network sound", down, sound);
    add("audio clock", down, AudioClockMessage{12.5f});
    add("client ready", up, ClientReadyMessage{});
    add("joined", down, JoinedMessage{});
    add("not joined", down, NotJoinedMessage{});
    add("tick sync", up, TickSyncMessage{1234});
    add("tick sync reply", down, TickSyncReplyMessage{1234, 5678});
    add("steam connect", up, SteamConnectMessage{});
    add("steam connect accepted", down, SteamConnectAcceptedMessage{});
    add("steam disconnect", up, SteamDisconnectMessage{});
    return samples;
}

Bytes encodeSample(const Sample& sample) {
    BitStream stream;
    // Writes whichever message the variant holds, where encode() needs the concrete type.
    writeGameMessage(stream, sample.message);
    return bytesOf(stream);
}

} // namespace

// ---- golden bytes ------------------------------------------------------------------------

TEST(GameMessagesTest, ConnectRequestGoesOutIdBThenIdAThenPaddingThenOp) {
    // The record goes out from its last byte to its first. partB leads with 258 = 0x0102, partA
    // follows with 42 = 0x2A, then come three padding bytes and the op 0x21. Reversing the bytes
    // also turns each little-endian integer into a big-endian one.
    const Bytes expected = {MSG_CONNECT, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x2A, 0, 0, 0, 0x21};
    EXPECT_EQ(encode(ConnectMessage{ConnectRequest(0x21, 42, 258)}), expected);
}

TEST(GameMessagesTest, RecordsTravelAsTheirWholeImageReversed) {
    struct Case {
        const char* name;
        GameMessage message;
        size_t recordBytes;
    };
    // Sizes without the id byte. Since the image of the whole record travels, a field added to one
    // of these structs changes the wire format and shows up here. The messages can stay at their
    // defaults because they are only written, not read.
    const Case cases[] = {
        {"build", BuildMessage{}, 88},
        {"remove", RemoveMessage{}, 32},
        {"paint", PaintMessage{}, 36},
        {"lift", PlaceLiftMessage{}, 36},
        {"hammer", HammerHitMessage{}, 52},
        {"connect", ConnectMessage{}, 12},
        {"blueprint result", BlueprintResultMessage{}, 20},
    };
    for (const Case& c : cases) {
        BitStream stream;
        writeGameMessage(stream, c.message);
        EXPECT_EQ(stream.getNumberOfBytesUsed(), 1 + c.recordBytes) << c.name;
    }
    // The paint colour is the record's last field: it travels first, big-endian.
    PaintMessage paint;
    paint.record.target = 0x01020304;
    paint.record.colour = 0xAABBCCDD;
    const Bytes bytes = encode(paint);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 5), (Bytes{MSG_PAINT, 0xAA, 0xBB, 0xCC, 0xDD}));
    // target is the record's first field, so it ends the message, also with its high byte first.
    EXPECT_EQ(Bytes(bytes.end() - 4, bytes.end()), (Bytes{1, 2, 3, 4}));
}

TEST(GameMessagesTest, StringsAreCountThenBytes) {
    // There is no terminator after the bytes, and the empty last string still takes its two count
    // bytes.
    const Bytes expected =
        concat({{MSG_CHAT}, lengthOf(5), text("12:00"), lengthOf(3), text("Ann"), lengthOf(0)});
    EXPECT_EQ(encode(ChatMessage{"12:00", "Ann", ""}), expected);
}

TEST(GameMessagesTest, JoinExchangeOnTheWire) {
    // Client: world request; server: world info; client: ready; server: join accepted; client:
    // player info; server: joined, then the join line to everyone.
    EXPECT_EQ(encode(WorldRequestMessage{}), Bytes{138});
    EXPECT_EQ(encode(WorldInfoMessage{0, 0x12345678}), (Bytes{139, 0, 0, 0, 0, 0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(encode(ClientReadyMessage{}), Bytes{161});
    EXPECT_EQ(encode(JoinAcceptedMessage{}), Bytes{136});

    // The name with its count, three bytes with the number of entries, 6, in the last, then six
    // entries of eight bytes that differ only in their final byte, 0 to 5. With the id that makes
    // 1 + 10 + 3 + 48 = 62 bytes.
    Bytes info = concat({{137}, lengthOf(8), text("Tollivan"), {0x00, 0x00, 0x06}});
    for (uint8_t feature = 0; feature < 6; ++feature) {
        info.insert(info.end(), {0xFF, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0x00, feature});
    }
    EXPECT_EQ(
        encode(PlayerInfoMessage{PlayerInfoMessage::DefaultName, PlayerInfoMessage::fallbackCustomization()}),
        info);

    EXPECT_EQ(encode(JoinedMessage{}), Bytes{162});
    const std::string joinText = "#ffffffAnn has joined the game.";
    EXPECT_EQ(encode(ChatLineMessage{"", "", joinText}),
              concat({{135}, lengthOf(0), lengthOf(0), lengthOf(joinText.size()), text(joinText)}));
}

TEST(GameMessagesTest, LeaveAndRefusalOnTheWire) {
    const std::string leaveText = "#ffffffAnn has left the game.";
    EXPECT_EQ(
        encode(ChatLineMessage{"<INFO>", "", leaveText}),
        concat(
            {{135}, lengthOf(6), text("<INFO>"), lengthOf(0), lengthOf(leaveText.size()), text(leaveText)}));
    EXPECT_EQ(encode(NotJoinedMessage{}), Bytes{163});
    EXPECT_EQ(encode(SteamDisconnectMessage{}), Bytes{168});
}

TEST(GameMessagesTest, TickSyncExchangeOnTheWire) {
    // 1234 is 0x04D2. The reply repeats it in front of the server's step, which lets the client
    // work out the round trip from the reply alone.
    EXPECT_EQ(encode(TickSyncMessage{1234}), (Bytes{164, 0x00, 0x00, 0x04, 0xD2}));
    EXPECT_EQ(encode(TickSyncReplyMessage{1234, 0x01000000}), (Bytes{165, 0, 0, 0x04, 0xD2, 0x01, 0, 0, 0}));
    GameMessage read;
    ASSERT_EQ(decode(Bytes{165, 0, 0, 0x04, 0xD2, 0x01, 0, 0, 0}, MessageWay::ToClient, read),
              MessageReadResult::Read);
    EXPECT_EQ(std::get<TickSyncReplyMessage>(read).clientStep, 1234u);
    // 0x01000000 tells the byte orders apart: read the wrong way round it would come out as 1.
    EXPECT_EQ(std::get<TickSyncReplyMessage>(read).serverStep, 0x01000000u);
}

TEST(GameMessagesTest, CharacterInputAndViewAnglesMessages) {
    BitStream stream;
    CharacterInputMessage{}.write(stream);
    // Measured in bits, because a size rounded up to bytes could hide a field that has grown by a
    // bit or two.
    EXPECT_EQ(stream.getNumberOfBitsUsed(), 8u + CharacterInput::BitsWithoutEvents);
    // The floats travel as their IEEE 754 bits, high byte first: 1.0 is 0x3F800000 and -2.0 is
    // 0xC0000000.
    EXPECT_EQ(encode(ViewAnglesMessage{{1.0f, -2.0f}}), (Bytes{156, 0x3f, 0x80, 0, 0, 0xc0, 0, 0, 0}));
}

TEST(GameMessagesTest, BlueprintRequestAndPlayerListLayouts) {
    BlueprintOnLiftMessage request;
    request.record.liftId = 2;
    request.record.textLength = 300;
    request.record.compressed = {0xAB, 0xCD};
    // Lift 2, then the text length 300 = 0x012C, then the number of compressed bytes, 2, taken
    // from the vector, then those bytes. Lengths are 32 bits wide here, while strings have 16-bit
    // counts.
    EXPECT_EQ(encode(request), (Bytes{148, 0, 0, 0, 2, 0, 0, 0x01, 0x2C, 0, 0, 0, 2, 0xAB, 0xCD}));

    // The number of players is a single byte, so one message can list at most 255 of them. Each
    // entry is a 64-bit id and a counted name.
    const Bytes list = concat({{152, 2},
                               {0, 0, 0, 0, 0, 0, 0, 9},
                               lengthOf(3),
                               text("Ann"),
                               {0, 0, 0, 0, 0, 0, 0, 10},
                               lengthOf(2),
                               text("Bo")});
    EXPECT_EQ(encode(PlayerListMessage{{{9, "Ann"}, {10, "Bo"}}}), list);
}

// ---- every message both ways ---------------------------------------------------------------

TEST(GameMessagesTest, EveryMessageReadsBackToTheSameBytes) {
    std::set<uint8_t> idsSeen;
    for (const Sample& sample : allSamples()) {
        const Bytes bytes = encodeSample(sample);
        GameMessage read;
        ASSERT_EQ(decode(bytes, sample.way, read), MessageReadResult::Read) << sample.name;
        EXPECT_EQ(getGameMessageId(read), bytes[0]) << sample.name;
        BitStream again;
        writeGameMessage(again, read);
        // Comparing bytes needs no equality operator on the messages and still finds a field that
        // was read wrongly or left out, as it would be written back differently.
        EXPECT_EQ(bytesOf(again), bytes) << sample.name;
        idsSeen.insert(bytes[0]);
    }
    // Every id of the protocol but the transport's fragments.
    for (int id = FirstGameMessage; id <= LastGameMessage; ++id) {
        if (id != MSG_STEAM_FRAGMENT) {
            EXPECT_TRUE(idsSeen.count(uint8_t(id))) << id;
        }
    }
}

TEST(GameMessagesTest, EachSideIgnoresWhatItDoesNotRead) {
    // An ignored message is not a fault of the sender, so the count of refusals must be the same
    // at the end of the test.
    const uint64_t before = getRefusedMessageCount();
    for (const Sample& sample : allSamples()) {
        const Bytes bytes = encodeSample(sample);
        const MessageWay other =
            sample.way == MessageWay::ToServer ? MessageWay::ToClient : MessageWay::ToServer;
        if (bytes[0] == MSG_BLUEPRINT_ON_LIFT || bytes[0] == MSG_PLAYER_LIST) {
            continue; // both sides read these ids, each its own layout
        }
        GameMessage read;
        const MessageReadResult result = decode(bytes, other, read);
        EXPECT_EQ(result, MessageReadResult::Ignored) << sample.name;
        // The output still holds no message, so a caller that looks only at the variant cannot
        // take an ignored packet for a valid one.
        EXPECT_TRUE(std::holds_alternative<std::monostate>(read)) << sample.name;
    }
    // Ids that neither side reads. The three bytes behind them make sure that the id and not the
    // length decides.
    for (uint8_t id :
         {uint8_t(0), uint8_t(16), uint8_t(133), uint8_t(MSG_STEAM_FRAGMENT), uint8_t(170), uint8_t(255)}) {
        GameMessage read;
        EXPECT_EQ(decode(Bytes{id, 1, 2, 3}, MessageWay::ToServer, read), MessageReadResult::Ignored)
            << int(id);
        EXPECT_EQ(decode(Bytes{id, 1, 2, 3}, MessageWay::ToClient, read), MessageReadResult::Ignored)
            << int(id);
    }
    EXPECT_EQ(getRefusedMessageCount(), before);
}

TEST(GameMessagesTest, EveryCutOfEveryMessageIsRefusedUnlessItIsValidByItself) {
    LogCapture log;
    for (const Sample& sample : allSamples()) {
        const Bytes bytes = encodeSample(sample);
        // The empty packet and the complete one are left out, as both have tests of their own. A
        // message of one byte has no cuts at all.
        for (size_t size = 1; size < bytes.size(); ++size) {
            const Bytes cut(bytes.begin(), bytes.begin() + size);
            const uint64_t before = getRefusedMessageCount();
            const size_t linesBefore = log.lines.size();
            GameMessage read;
            const MessageReadResult result = decode(cut, sample.way, read);
            // A valid cut reads as a shorter message and adds neither a refusal nor a log line, so
            // the checks below do not apply to it.
            if (sample.validCuts.count(size)) {
                EXPECT_EQ(result, MessageReadResult::Read) << sample.name << " cut to " << size;
                continue;
            }
            ASSERT_EQ(result, MessageReadResult::Refused) << sample.name << " cut to " << size;
            EXPECT_TRUE(std::holds_alternative<std::monostate>(read));
            // Each refusal raises the counter by one and logs exactly one line, which names the id
            // and the size of the packet as received, not the size of the full message.
            EXPECT_EQ(getRefusedMessageCount(), before + 1) << sample.name;
            ASSERT_EQ(log.lines.size(), linesBefore + 1) << sample.name;
            EXPECT_EQ(log.lines.back(), "Refused network message " + std::to_string(bytes[0]) + " of " +
                                            std::to_string(size) + " bytes: it does not fit its layout\n");
        }
    }
}

TEST(GameMessagesTest, EmptyPacketIsRefusedAndBytesAfterTheFieldsAreIgnored) {
    LogCapture log;
    GameMessage read;
    const uint64_t before = getRefusedMessageCount();
    // With no bytes there is no id to read, so the size has to be checked before the pointer is
    // used. The packet counts as refused and not as ignored.
    EXPECT_EQ(readGameMessage(nullptr, 0, MessageWay::ToServer, read), MessageReadResult::Refused);
    EXPECT_EQ(getRefusedMessageCount(), before + 1);

    Bytes tick = encode(TickSyncMessage{7});
    // Three extra bytes after a complete message do no harm here. Object and state blocks are
    // stricter, because their lists run to the end of the packet.
    tick.insert(tick.end(), {1, 2, 3});
    ASSERT_EQ(decode(tick, MessageWay::ToServer, read), MessageReadResult::Read);
    EXPECT_EQ(std::get<TickSyncMessage>(read).value, 7u);
}

// ---- bounds ------------------------------------------------------------------------------

TEST(GameMessagesTest, StringsOverTheirBoundsAreRefused) {
    LogCapture log;
    // The longest accepted strings and the shortest refused ones: 127 and 128 bytes for stamps,
    // tags and names, 2047 and 2048 for texts.
    const std::string s127(127, 's');
    const std::string s128(128, 's');
    const std::string t2047(2047, 't');
    const std::string t2048(2048, 't');
    // Written by hand, as a hostile peer would: our own writers never send these.
    auto chat = [](uint8_t id, const std::string& a, const std::string& b, const std::string& c) {
        // writeString() is called directly because the messages' own write() shortens strings to
        // their bounds, as the next test shows.
        BitStream stream;
        stream.write(id);
        stream.writeString(a);
        stream.writeString(b);
        stream.writeString(c);
        return bytesOf(stream);
    };
    auto info = [](const std::string& name) {
        BitStream stream;
        stream.write(uint8_t(MSG_PLAYER_INFO));
        stream.writeString(name);
        // A complete customization follows the name, so that a refusal can only come from the
        // name's length.
        CharacterCustomization().serialize(stream);
        return bytesOf(stream);
    };
    auto list = [](const std::string& name) {
        BitStream stream;
        stream.write(uint8_t(MSG_PLAYER_LIST));
        stream.write(uint8_t(1));
        stream.write(uint64_t(5));
        stream.writeString(name);
        return bytesOf(stream);
    };
    struct Case {
        const char* name;
        Bytes bytes;
        MessageWay way;
        MessageReadResult expected;
    };
    const MessageWay up = MessageWay::ToServer;
    const MessageWay down = MessageWay::ToClient;
    // Each refused case has a single string one byte over its bound and leaves the others empty or
    // short, which ties the result to that string.
    const Case cases[] = {
        {"chat at the bounds", chat(MSG_CHAT, s127, s127, t2047), up, MessageReadResult::Read},
        {"chat stamp 128", chat(MSG_CHAT, s128, "", ""), up, MessageReadResult::Refused},
        {"chat sender 128", chat(MSG_CHAT, "", s128, ""), up, MessageReadResult::Refused},
        {"chat text 2048", chat(MSG_CHAT, "", "", t2048), up, MessageReadResult::Refused},
        {"chat line at the bounds", chat(MSG_CHAT_LINE, s127, s127, t2047), down, MessageReadResult::Read},
        {"chat line tag 128", chat(MSG_CHAT_LINE, "", s128, ""), down, MessageReadResult::Refused},
        {"chat line text 2048", chat(MSG_CHAT_LINE, "", "", t2048), down, MessageReadResult::Refused},
        {"player name 127", info(s127), up, MessageReadResult::Read},
        {"player name 128", info(s128), up, MessageReadResult::Refused},
        {"listed name 127", list(s127), down, MessageReadResult::Read},
        {"listed name 128", list(s128), down, MessageReadResult::Refused},
    };
    for (const Case& c : cases) {
        GameMessage read;
        EXPECT_EQ(decode(c.bytes, c.way, read), c.expected) << c.name;
    }
}

TEST(GameMessagesTest, WritersCutStringsToTheirBoundsOnACharacterBoundary) {
    // The server's re-broadcast sender: a colour code and a 127-byte name are 134 bytes.
    ChatLineMessage line{"", "#fe8144" + std::string(127, 'n'), std::string(3000, 'x')};
    GameMessage read;
    ASSERT_EQ(decode(encode(line), MessageWay::ToClient, read), MessageReadResult::Read);
    // Of the 7 + 127 = 134 bytes the first 127 remain: the whole colour code and 120 bytes of the
    // name.
    EXPECT_EQ(std::get<ChatLineMessage>(read).tag, ("#fe8144" + std::string(127, 'n')).substr(0, 127));
    EXPECT_EQ(std::get<ChatLineMessage>(read).text.size(), 2047u);

    // A two-byte character straddling byte 127 is left out whole.
    const std::string name = std::string(126, 'a') + "\xC3\xA9" + "b";
    ASSERT_EQ(decode(encode(PlayerInfoMessage{name, {}}), MessageWay::ToServer, read),
              MessageReadResult::Read);
    EXPECT_EQ(std::get<PlayerInfoMessage>(read).name, std::string(126, 'a'));

    // The character after the "a" is three bytes long. A limit of 3 has room for only two of them,
    // so it is dropped whole, while a limit of 4 takes it in.
    EXPECT_EQ(cutUtf8("a\xE2\x82\xAC", 3), "a");
    EXPECT_EQ(cutUtf8("a\xE2\x82\xAC", 4), "a\xE2\x82\xAC");
    EXPECT_EQ(cutUtf8("abc", 0), "");
}

TEST(GameMessagesTest, CountsThatReachPastTheMessageAreRefused) {
    struct Case {
        const char* name;
        Bytes bytes;
        MessageWay way;
    };
    const MessageWay up = MessageWay::ToServer;
    const MessageWay down = MessageWay::ToClient;
    // Most cases announce more than they carry, such as a string of 65535 bytes with three
    // present. Two break a limit although their bytes are there: a text length of 0 allows 0 +
    // 0/255 + 16 = 16 compressed bytes, so 17 are refused, and the text length 0x01000001 is one
    // more than 16 MiB.
    const Case cases[] = {
        {"string count past the end", concat({{MSG_CHAT}, lengthOf(0xFFFF), text("abc")}), up},
        {"player list count past the entries",
         concat({{MSG_PLAYER_LIST, 3}, Bytes(8, 0), lengthOf(1), text("a")}), down},
        {"customization count past the entries",
         concat({{MSG_PLAYER_INFO}, lengthOf(1), text("a"), {0, 0, 200}}), up},
        {"event count past the events",
         [] {
             CharacterInput input;
             // Two real events are written and then the count is raised to 5, so the reader runs
             // out of bytes while looking for the third.
             input.events = {CE_HAMMER_SWING, CE_HAMMER_SWING};
             BitStream stream;
             stream.write(uint8_t(MSG_CHARACTER_INPUT));
             input.serialize(stream);
             // Patch the count to 5: bits 8 + 1507 on.
             stream.writeAt(8 + 1507, uint8_t(5));
             return bytesOf(stream);
         }(),
         up},
        {"compressed size past the end",
         Bytes{MSG_BLUEPRINT_ON_LIFT, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 7, 7}, up},
        {"compressed size above the LZ4 bound",
         concat({{MSG_BLUEPRINT_ON_LIFT, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 17}, Bytes(17, 0)}), up},
        {"text length above 16 MiB", Bytes{MSG_BLUEPRINT_ON_LIFT, 0, 0, 0, 1, 0x01, 0, 0, 1, 0, 0, 0, 1, 9},
         up},
        {"sound parameter count past the end",
         concat({{MSG_NETWORK_SOUND, 0, 0, 0, 2, 0, 0, 0, 1}, Bytes(24, 0), {3}}), down},
    };
    for (const Case& c : cases) {
        GameMessage read;
        EXPECT_EQ(decode(c.bytes, c.way, read), MessageReadResult::Refused) << c.name;
    }
}

TEST(GameMessagesTest, ObjectBlockListsMustFillTheMessageExactly) {
    const Bytes blocks = sampleObjectBlocks();
    struct Case {
        const char* name;
        Bytes payload;
        MessageReadResult expected;
        uint32_t count;
    };
    Bytes longer = blocks;
    // With 14 in place of 13 the walk enters the second block one byte late. It then takes that
    // block's low length byte, 9, for a high one and sees a length of at least 0x0900, far more
    // than is left.
    longer[1] = 14; // the first block claims one byte more than it has before the second
    Bytes tooLong = blocks;
    // The high byte of the length: 0x400D is 16397 bytes in a list of 22.
    tooLong[0] = 0x40; // a length far past the message
    Bytes tooShort = blocks;
    tooShort[1] = 3; // shorter than its own header
    // The last case has the nine bytes of a full header but the length 0. A walk that accepted it
    // would never move on to the next block.
    const Case cases[] = {
        {"two blocks", blocks, MessageReadResult::Read, 2},
        {"no blocks", {}, MessageReadResult::Read, 0},
        {"trailing byte", concat({blocks, {0}}), MessageReadResult::Refused, 0},
        {"length into the next block", longer, MessageReadResult::Refused, 0},
        {"length past the message", tooLong, MessageReadResult::Refused, 0},
        {"length shorter than the header", tooShort, MessageReadResult::Refused, 0},
        {"zero length", concat({{0, 0}, Bytes(7, 1)}), MessageReadResult::Refused, 0},
    };
    for (const Case& c : cases) {
        GameMessage read;
        // An ASSERT, because std::get below would throw if the variant did not hold the expected
        // message.
        ASSERT_EQ(decode(concat({{MSG_OBJECT_BLOCKS}, c.payload}), MessageWay::ToClient, read), c.expected)
            << c.name;
        if (c.expected == MessageReadResult::Read) {
            EXPECT_EQ(std::get<ObjectBlocksMessage>(read).blockCount, c.count) << c.name;
            // The blocks are kept as they came, without the message id, so their framing is still
            // there for whoever applies them.
            EXPECT_EQ(std::get<ObjectBlocksMessage>(read).blocks, c.payload) << c.name;
        }
    }
    // The state list is framed with the state header (no operation byte).
    GameMessage read;
    ASSERT_EQ(
        decode(concat({{MSG_OBJECT_STATES, 0, 0, 0, 1}, sampleStateBlocks()}), MessageWay::ToClient, read),
        MessageReadResult::Read);
    EXPECT_EQ(std::get<ObjectStatesMessage>(read).blockCount, 2u);
    EXPECT_EQ(decode(concat({{MSG_OBJECT_STATES, 0, 0, 0, 1}, sampleStateBlocks(), {0}}),
                     MessageWay::ToClient, read),
              MessageReadResult::Refused);
    // Three bytes cannot hold the four of the server step, so the message is refused before any
    // block is looked at.
    EXPECT_EQ(decode(Bytes{MSG_OBJECT_STATES, 0, 0, 1}, MessageWay::ToClient, read),
              MessageReadResult::Refused);
}

TEST(GameMessagesTest, FloatsThatAreNotFiniteAreRefused) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    HammerHitMessage hammer;
    hammer.record.strength = inf;
    WeldMessage weld;
    // The transform is sixteen floats, three rows of the basis and then the origin, four to each.
    // Index 13 is the origin's y, and index 0 below is the first element of the basis.
    weld.record.transform.values[13] = nan;
    JointWeldMessage jointWeld;
    jointWeld.record.transform.values[0] = -inf;
    CharacterInputMessage input;
    input.record.moveDirection.x = nan;
    struct Case {
        const char* name;
        GameMessage message;
    };
    const Case cases[] = {
        {"hammer strength", hammer},
        {"weld origin", weld},
        {"joint weld basis", jointWeld},
        {"move direction", input},
        {"view yaw", ViewAnglesMessage{{nan, 0.0f}}},
        {"view pitch", ViewAnglesMessage{{0.0f, inf}}},
    };
    for (const Case& c : cases) {
        BitStream stream;
        writeGameMessage(stream, c.message);
        GameMessage read;
        EXPECT_EQ(decode(bytesOf(stream), MessageWay::ToServer, read), MessageReadResult::Refused) << c.name;
    }
    // The fourth floats of the transform are not part of the pose and are not checked.
    WeldMessage fourth;
    // Everything else in this weld is valid, so the NaN at index 3, the unused fourth float of the
    // first row, is the only thing that could get it refused.
    fourth.record.target = 1;
    fourth.record.moved = 2;
    fourth.record.transform = TransformRecord::fromTransform(btTransform::getIdentity());
    fourth.record.transform.values[3] = nan;
    BitStream stream;
    fourth.write(stream);
    GameMessage read;
    EXPECT_EQ(decode(bytesOf(stream), MessageWay::ToServer, read), MessageReadResult::Read);
}

// Requests whose ids, cells, boxes, sizes, axes, operations or transforms no tool could send
// are refused where they are read; each case is a well-formed request with one field spoilt.
TEST(GameMessagesTest, RequestsNoToolCouldSendAreRefused) {
    BuildRequest build;
    build.target = 4;
    build.targetSub = 2;
    build.xAxis = {1, 0, 0};
    build.zAxis = {0, 0, 1};
    build.blockSize = {2, 3, 4};
    BuildRequest longest = build;
    // The limit itself is still accepted. A case further down goes one past it, so both sides of
    // the bound are pinned.
    longest.blockSize = {BuildBlockLimit, BuildBlockLimit, BuildBlockLimit};
    RemoveRequest remove;
    remove.target = 4;
    // endCell lies one past the last cell of the box, so this one covers 4 by 1 by 1 cells, and an
    // end equal to its start means an empty box.
    remove.minCell = {-2, 0, 0};
    remove.endCell = {2, 1, 1};
    PaintRequest paint;
    paint.target = 4;
    paint.minCell = {0, 0, 0};
    paint.endCell = {1, 1, 1};
    WeldRequest weld;
    weld.target = 1;
    weld.moved = 2;
    // A quarter turn about z: its elements are 0, 1 or -1 and its determinant is 1. The spoilt
    // welds below each change this one transform.
    weld.transform = TransformRecord::fromTransform(btTransform(
        btMatrix3x3(0.0f, -1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f), btVector3(3.0f, -2.0f, 1.0f)));
    WeldJointRequest jointWeld;
    jointWeld.aimedPart = 1;
    jointWeld.grabbedPart = 2;
    jointWeld.joint = 3;
    jointWeld.transform = weld.transform;
    ControllerRequestMessage settings{true, 5, {1}};
    LiftRequest lift;
    // Negative cells are ordinary positions, while height and rotation are set to their highest
    // values, so this case checks the upper ends of both ranges.
    lift.cell = {-40, 12, 3};
    lift.height = Lift::MaxLevel;
    lift.rotation = 3;
    lift.body = 6;
    lift.offset = {-2, 1, 0};

    struct Case {
        const char* name;
        GameMessage message;
        bool accepted;
    };
    // The unspoilt requests come first and have to be accepted. Without them a spoilt copy could
    // be refused for some other reason and still pass.
    std::vector<Case> cases = {
        {"build", BuildMessage{build}, true},
        {"build the build mode's longest block", BuildMessage{longest}, true},
        {"remove box", RemoveMessage{remove}, true},
        {"paint box", PaintMessage{paint}, true},
        {"connect", ConnectMessage{ConnectRequest(0x42, 1, 2)}, true},
        {"merge", MergeBodiesMessage{{7, 8}}, true},
        {"weld", WeldMessage{weld}, true},
        {"joint weld", JointWeldMessage{jointWeld}, true},
        {"settings", settings, true},
        {"place a lift at its top level, turned thrice", PlaceLiftMessage{lift}, true},
    };
    // The message is passed by value, so each case changes its own copy and the base request stays
    // valid for the next one. It works for any message that has a record.
    const auto spoil = [&cases](const char* name, auto message, auto change) {
        change(message.record);
        cases.push_back({name, message, false});
    };
    spoil("build on an unknown target kind", BuildMessage{build}, [](BuildRequest& r) { r.target = -4; });
    // A lift as target needs its id in targetSub, and ids start at 1, so 0 is refused. The joint
    // case below does the same with a negative id.
    spoil("build on a lift without its id", BuildMessage{build}, [](BuildRequest& r) {
        r.target = BuildRequest::TargetLift;
        r.targetSub = 0;
    });
    spoil("build on a joint without its id", BuildMessage{build}, [](BuildRequest& r) {
        r.target = BuildRequest::TargetJoint;
        r.targetSub = -1;
    });
    spoil("build with a slanted axis", BuildMessage{build}, [](BuildRequest& r) { r.xAxis = {1, 1, 0}; });
    spoil("build with a long axis", BuildMessage{build}, [](BuildRequest& r) { r.zAxis = {0, 0, 2}; });
    // Both axes are valid unit vectors when looked at alone. They lie on the same line, so
    // together they do not define an orientation.
    spoil("build with parallel axes", BuildMessage{build}, [](BuildRequest& r) { r.zAxis = {-1, 0, 0}; });
    // The sum of the components is 4294967295. Signed 32-bit addition would overflow, which is
    // undefined, so the check must not simply add them up as int32_t.
    spoil("build with axes that overflow a sum", BuildMessage{build}, [](BuildRequest& r) {
        r.xAxis = {INT32_MAX, INT32_MAX, 1};
    });
    // INT32_MIN has no positive counterpart in 32 bits, so a distance check that took its absolute
    // value would overflow.
    spoil("build far away", BuildMessage{build}, [](BuildRequest& r) { r.position = {0, 0, INT32_MIN}; });
    spoil("build attached far away", BuildMessage{build}, [](BuildRequest& r) {
        r.attachCell = {1 << 30, 0, 0};
    });
    spoil("build a block of no depth", BuildMessage{build}, [](BuildRequest& r) { r.blockSize = {2, 0, 4}; });
    spoil("build a block inside out", BuildMessage{build}, [](BuildRequest& r) { r.blockSize = {2, -3, 4}; });
    spoil("build a block too long", BuildMessage{build}, [](BuildRequest& r) { r.blockSize = {1, 1, 5000}; });
    // One past the limit, next to the accepted block with all three sides at the limit.
    spoil("build a block longer than the build mode makes", BuildMessage{build}, [](BuildRequest& r) {
        r.blockSize = {2, BuildBlockLimit + 1, 4};
    });
    spoil("build a block a whole glass floor wide", BuildMessage{build}, [](BuildRequest& r) {
        r.blockSize = {4096, 4096, 127};
    });
    spoil("remove a box inside out", RemoveMessage{remove}, [](RemoveRequest& r) { r.endCell = {-3, 1, 1}; });
    spoil("remove an empty box", RemoveMessage{remove}, [](RemoveRequest& r) { r.endCell.z = 0; });
    spoil("remove a box too large", RemoveMessage{remove}, [](RemoveRequest& r) { r.endCell.x = 5000; });
    // The width is 4294967295 cells. Taken as a 32-bit signed difference it does not fit, so the
    // size has to be worked out in a wider type or the corners checked first.
    spoil("remove a box whose size overflows", RemoveMessage{remove}, [](RemoveRequest& r) {
        r.minCell.x = INT32_MIN;
        r.endCell.x = INT32_MAX;
    });
    spoil("remove from the ground", RemoveMessage{remove}, [](RemoveRequest& r) { r.target = 0; });
    spoil("remove a negative part", RemoveMessage{remove}, [](RemoveRequest& r) { r.targetSub = -2; });
    spoil("remove a lift without its id", RemoveMessage{remove}, [](RemoveRequest& r) {
        r.target = RemoveRequest::TargetLift;
        r.targetSub = 0;
    });
    spoil("paint the ground", PaintMessage{paint}, [](PaintRequest& r) { r.target = 0; });
    spoil("paint a box inside out", PaintMessage{paint}, [](PaintRequest& r) { r.minCell = {2, 0, 0}; });
    // The op combines one bit for the target kind in its low half with one bit for the action in
    // its high half, as in the accepted 0x42. 0x40 lacks the kind, 0x13 sets both kinds and 0x31
    // sets two actions.
    spoil("connect without a target kind", ConnectMessage{ConnectRequest(0x42, 1, 2)},
          [](ConnectRequest& r) { r.op = 0x40; });
    spoil("connect to both kinds", ConnectMessage{ConnectRequest(0x42, 1, 2)},
          [](ConnectRequest& r) { r.op = 0x13; });
    spoil("connect with two actions", ConnectMessage{ConnectRequest(0x42, 1, 2)},
          [](ConnectRequest& r) { r.op = 0x31; });
    // The padding travels with the record, so the reader sees it and insists on zeros.
    spoil("connect with stale padding", ConnectMessage{ConnectRequest(0x42, 1, 2)},
          [](ConnectRequest& r) { r.padding[1] = 9; });
    spoil("connect part 0", ConnectMessage{ConnectRequest(0x42, 1, 2)},
          [](ConnectRequest& r) { r.partA = 0; });
    spoil("connect to a negative id", ConnectMessage{ConnectRequest(0x42, 1, 2)},
          [](ConnectRequest& r) { r.partB = -7; });
    spoil("merge a body with itself", MergeBodiesMessage{{7, 8}}, [](WeldStaticRequest& r) { r.source = 7; });
    spoil("merge body 0", MergeBodiesMessage{{7, 8}}, [](WeldStaticRequest& r) { r.target = 0; });
    // The top bit is set, so the id would turn negative as an int32_t.
    spoil("merge an id beyond the ids", MergeBodiesMessage{{7, 8}},
          [](WeldStaticRequest& r) { r.source = 0x80000000u; });
    spoil("weld a body onto itself", WeldMessage{weld}, [](WeldRequest& r) { r.moved = 1; });
    // Index 1 is -1 in the base transform, so this stretches the first row to a length of 3.
    spoil("weld with a scaled rotation", WeldMessage{weld},
          [](WeldRequest& r) { r.transform.values[1] = -3.0f; });
    // The first row becomes (0.7071, -0.7071, 0). Its length is still about 1, so a check of
    // lengths alone would let it through, but it lies between two axes.
    spoil("weld with a slanted rotation", WeldMessage{weld}, [](WeldRequest& r) {
        r.transform.values[0] = 0.7071f;
        r.transform.values[1] = -0.7071f;
    });
    // The rows stay perpendicular and of length 1, but the determinant becomes -1. That makes it a
    // reflection, which no turning of a body can produce.
    spoil("weld with a mirror", WeldMessage{weld}, [](WeldRequest& r) { r.transform.values[10] = -1.0f; });
    spoil("weld out of reach", WeldMessage{weld}, [](WeldRequest& r) { r.transform.values[14] = 3.0e5f; });
    spoil("joint weld of a part onto itself", JointWeldMessage{jointWeld},
          [](WeldJointRequest& r) { r.grabbedPart = 1; });
    spoil("joint weld of joint 0", JointWeldMessage{jointWeld}, [](WeldJointRequest& r) { r.joint = 0; });
    // Rotations count quarter turns from 0 to 3, and 3 is accepted in the base request.
    spoil("place a lift turned by a fifth entry", PlaceLiftMessage{lift},
          [](LiftRequest& r) { r.rotation = 4; });
    spoil("place a lift turned backwards", PlaceLiftMessage{lift}, [](LiftRequest& r) { r.rotation = -1; });
    spoil("place a lift below its lowest level", PlaceLiftMessage{lift},
          [](LiftRequest& r) { r.height = -1; });
    spoil("place a lift above its top level", PlaceLiftMessage{lift},
          [](LiftRequest& r) { r.height = Lift::MaxLevel + 1; });
    spoil("place a lift far away", PlaceLiftMessage{lift}, [](LiftRequest& r) { r.cell.y = INT32_MIN; });
    // One cell past the limit that requests share. The offset of the lifted body is checked as
    // well as the cell of the lift.
    spoil("lift a creation at a far offset", PlaceLiftMessage{lift},
          [](LiftRequest& r) { r.offset.z = RequestCellLimit + 1; });
    // This message has no record member for spoil() to change, so its refused cases are written
    // out in full.
    cases.push_back({"settings of controller 0", ControllerRequestMessage{true, 0, {1}}, false});
    cases.push_back(
        {"settings of an id beyond the ids", ControllerRequestMessage{true, 0x80000001u, {1}}, false});

    for (const Case& c : cases) {
        BitStream stream;
        writeGameMessage(stream, c.message);
        GameMessage read;
        EXPECT_EQ(decode(bytesOf(stream), MessageWay::ToServer, read),
                  c.accepted ? MessageReadResult::Read : MessageReadResult::Refused)
            << c.name;
    }
}

TEST(GameMessagesTest, GoneControllerOrLiftSendsTheIdByteOnly) {
    // A default message stands for a controller or lift that no longer exists. The missing id says
    // so, because an id of 0 is refused and could not serve as a mark.
    EXPECT_EQ(encode(ControllerRequestMessage{}), Bytes{MSG_CONTROLLER_REQUEST});
    EXPECT_EQ(encode(LiftLevelMessage{}), Bytes{MSG_LIFT_LEVEL});
    GameMessage read;
    ASSERT_EQ(decode(Bytes{MSG_CONTROLLER_REQUEST}, MessageWay::ToServer, read), MessageReadResult::Read);
    EXPECT_FALSE(std::get<ControllerRequestMessage>(read).hasController);
    ASSERT_EQ(decode(Bytes{MSG_LIFT_LEVEL, 0, 0, 0, 3, 0, 0, 0, 1}, MessageWay::ToServer, read),
              MessageReadResult::Read);
    EXPECT_TRUE(std::get<LiftLevelMessage>(read).hasLift);
    EXPECT_EQ(std::get<LiftLevelMessage>(read).level, 1u);
}

// ---- arbitrary bytes ---------------------------------------------------------------------

TEST(GameMessagesTest, ArbitraryBytesNeverBreakTheReader) {
    // Random packets with an id of the protocol, and mutations of valid ones, on both sides.
    std::mt19937 random(12345);
    const std::vector<Sample> samples = allSamples();
    uint64_t read = 0;
    for (int round = 0; round < 20000; ++round) {
        Bytes bytes;
        // Even rounds are random throughout, 1 to 64 bytes long, and odd rounds start from a valid
        // sample. The second kind gets past the first checks more often and so reaches deeper into
        // the layouts.
        if (round % 2 == 0) {
            bytes.resize(1 + random() % 64);
            for (uint8_t& b : bytes) {
                b = uint8_t(random());
            }
            // The id is forced into the protocol's range, as most random ids would be ignored
            // before a single field was read.
            bytes[0] = uint8_t(FirstGameMessage + random() % (LastGameMessage - FirstGameMessage + 1));
        } else {
            bytes = encodeSample(samples[random() % samples.size()]);
            // Flips one to four bits and leaves the id byte alone. The size test ends the loop for
            // messages of one byte, where the remainder below would divide by zero.
            for (int flips = 1 + random() % 4; flips > 0 && bytes.size() > 1; --flips) {
                bytes[1 + random() % (bytes.size() - 1)] ^= uint8_t(1u << (random() % 8));
            }
        }
        // Each packet is read from both sides, whatever direction its sample belongs to, because
        // some ids have a different layout each way.
        for (MessageWay way : {MessageWay::ToServer, MessageWay::ToClient}) {
            GameMessage message;
            if (decode(bytes, way, message) == MessageReadResult::Read) {
                ++read;
                // What was accepted writes out again and reads back the same.
                BitStream again;
                // The accepted message is written out anew and not compared with the packet, which
                // may have carried extra bytes that the reader dropped.
                writeGameMessage(again, message);
                GameMessage second;
                ASSERT_EQ(decode(bytesOf(again), way, second), MessageReadResult::Read);
            }
        }
    }
    // If nothing had been accepted, the check inside the loop would never have run and the test
    // would pass without showing anything.
    EXPECT_GT(read, 0u);
}
