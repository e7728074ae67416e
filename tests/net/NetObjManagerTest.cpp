#include "net/NetObjManager.h"
#include "objects/model/NetObj.h"
#include "platform/peer/BitStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

namespace {

// An object with a directly set sync state; counts the host's calls. Its create data is 13
// bits, its update data one byte (0xF0 when full, 0x0F when not), its state two bytes.
class Probe : public NetObj {
public:
    Probe(int32_t kind_, int32_t id_, int32_t state_ = SyncStateNone) : kind(kind_), id(id_), state(state_) {}
    int32_t getId() const override { return id; }
    int32_t getKind() const override { return kind; }
    uint8_t getTypeId() const override { return typeId; }
    int32_t getSyncState() const override { return state; }
    void markSynced() override {
        state = SyncStateNone;
        ++synced;
    }
    void onUpdateSent() override { ++sent; }
    float sendInterval() override { return interval; }
    bool isVisibleTo(uint64_t recipient) override { return visibleTo == 0 || recipient == visibleTo; }
    void serializeCreate(uint64_t, BitStream& stream) override {
        for (int i = 0; i < 13; ++i) {
            stream.write(true);
        }
    }
    void serializeUpdate(uint64_t, BitStream& stream, bool full) override {
        stream.write(static_cast<uint8_t>(full ? 0xF0 : 0x0F));
    }
    void serializeState(uint64_t, BitStream& stream) override { stream.write(static_cast<uint16_t>(0xABCD)); }

    int32_t kind;
    int32_t id;
    int32_t state;
    uint8_t typeId = 7;
    uint64_t visibleTo = 0; // 0: everyone
    float interval = NeverSendInterval;
    int synced = 0;
    int sent = 0;
};

// A state block per frame while due.
class Moving : public Probe {
public:
    using Probe::Probe;
    bool hasStateUpdates() override { return isDue(); }
};

struct Block {
    int32_t kind;
    int32_t updateKind;
    int32_t id;
    uint32_t length;
    bool operator==(const Block&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Block& b) {
    return out << "(" << b.kind << "," << b.updateKind << " id " << b.id << " len " << b.length << ")";
}

// The blocks of an object message body (no id byte), by their length fields.
std::vector<Block> parseBlocks(const BitStream& stream, uint32_t firstByte = 0) {
    std::vector<Block> blocks;
    const uint8_t* data = stream.getData();
    const uint32_t size = stream.getNumberOfBytesUsed();
    uint32_t at = firstByte;
    while (at + 9 <= size) {
        const uint32_t length = (uint32_t(data[at]) << 8) | data[at + 1];
        const int32_t id =
            static_cast<int32_t>((uint32_t(data[at + 5]) << 24) | (uint32_t(data[at + 6]) << 16) |
                                 (uint32_t(data[at + 7]) << 8) | data[at + 8]);
        blocks.push_back({data[at + 2], data[at + 4], id, length});
        if (length < 9) {
            break;
        }
        at += length;
    }
    EXPECT_EQ(at, size) << "the length fields must cover the message exactly";
    return blocks;
}

std::vector<uint8_t> bytesOf(const BitStream& stream) {
    return std::vector<uint8_t>(stream.getData(), stream.getData() + stream.getNumberOfBytesUsed());
}

} // namespace

TEST(NetObjManagerTest, ItsPresenceMakesTheProcessTheHost) {
    EXPECT_FALSE(NetObjManagerBase::isHost());
    EXPECT_EQ(NetObjManager::getInstance(), nullptr);
    {
        NetObjManager manager;
        EXPECT_TRUE(NetObjManagerBase::isHost());
        EXPECT_EQ(NetObjManager::getInstance(), &manager);
    }
    EXPECT_FALSE(NetObjManagerBase::isHost());
}

TEST(NetObjManagerTest, KeepsOnlyObjectsWithSomethingToSend) {
    NetObjManager manager;
    auto quiet = std::make_shared<Probe>(NetObjKindBody, 1);
    auto created = std::make_shared<Probe>(NetObjKindChildShape, 2, SyncStateCreated);
    auto odd = std::make_shared<Probe>(9, 3, SyncStateChanged);
    manager.addNetObj(quiet);
    manager.addNetObj(created);
    manager.addNetObj(odd);
    manager.addNetObj(nullptr);
    EXPECT_TRUE(manager.getPending(NetObjKindBody).empty());
    ASSERT_EQ(manager.getPending(NetObjKindChildShape).size(), 1u);
    EXPECT_EQ(manager.getPending(NetObjKindChildShape)[0], created);
    EXPECT_TRUE(manager.getPending(9).empty());
}

// Every one of the 19 (kind, update kind) pairs, in the order a message carries them: per kind
// one created (id kind*10+2), one removed (+3) and one changed (+4) object, handed over in
// that order. A created object gets its create block and, at its kind's update pair, an
// update block; a changed joint gets its pre-update before anything is made or removed.
TEST(NetObjManagerTest, GoldenBlockOrderOfAllNineteenPairs) {
    NetObjManager manager;
    std::vector<std::shared_ptr<Probe>> objects;
    // The removed and changed objects are known to the clients from an earlier round.
    for (int32_t kind = 0; kind < NetObjKindCount; ++kind) {
        for (int32_t state : {SyncStateRemoved, SyncStateChanged}) {
            objects.push_back(std::make_shared<Probe>(kind, kind * 10 + state, SyncStateCreated));
            manager.addNetObj(objects.back());
        }
    }
    manager.afterCreatesSent();
    for (auto& object : objects) {
        object->state = object->id % 10;
    }
    for (int32_t kind = 0; kind < NetObjKindCount; ++kind) {
        objects.push_back(std::make_shared<Probe>(kind, kind * 10 + SyncStateCreated, SyncStateCreated));
    }
    for (int32_t kind = 0; kind < NetObjKindCount; ++kind) {
        for (int32_t state : {SyncStateCreated, SyncStateRemoved, SyncStateChanged}) {
            for (auto& object : objects) {
                if (object->id == kind * 10 + state) {
                    manager.addNetObj(object);
                }
            }
        }
    }
    BitStream stream;
    ASSERT_TRUE(manager.writeCreates(42, stream));
    std::vector<std::tuple<int32_t, int32_t, int32_t>> got;
    for (const Block& b : parseBlocks(stream)) {
        got.emplace_back(b.kind, b.updateKind, b.id);
    }
    const std::vector<std::tuple<int32_t, int32_t, int32_t>> expected = {
        {5, 3, 53},             // (5, 3)
        {5, 2, 52},             // (5, 2)
        {5, 4, 52}, {5, 4, 54}, // (5, 4)
        {2, 1, 24},             // (2, 1)
        {0, 2, 2},              // (0, 2)
        {3, 3, 33},             // (3, 3)
        {2, 3, 23},             // (2, 3)
        {1, 3, 13},             // (1, 3)
        {1, 2, 12},             // (1, 2)
        {1, 4, 12}, {1, 4, 14}, // (1, 4)
        {0, 4, 2},  {0, 4, 4},  // (0, 4)
        {2, 2, 22},             // (2, 2)
        {2, 4, 22}, {2, 4, 24}, // (2, 4)
        {3, 2, 32},             // (3, 2)
        {3, 4, 32}, {3, 4, 34}, // (3, 4)
        {0, 3, 3},              // (0, 3)
        {4, 2, 42},             // (4, 2)
        {4, 4, 42}, {4, 4, 44}, // (4, 4)
        {4, 3, 43},             // (4, 3)
    };
    EXPECT_EQ(got, expected);

    const auto& order = manager.getBlockOrder();
    const NetObjManager::BlockOrder pairs = {{{5, 3},
                                              {5, 2},
                                              {5, 4},
                                              {2, 1},
                                              {0, 2},
                                              {3, 3},
                                              {2, 3},
                                              {1, 3},
                                              {1, 2},
                                              {1, 4},
                                              {0, 4},
                                              {2, 2},
                                              {2, 4},
                                              {3, 2},
                                              {3, 4},
                                              {0, 3},
                                              {4, 2},
                                              {4, 4},
                                              {4, 3}}};
    EXPECT_EQ(order, pairs);
}

// The byte layout of a message 153: a created part (13 bits of create data, so 11 bytes) and
// its update block (one byte of data, 10 bytes).
TEST(NetObjManagerTest, GoldenObjectMessageBytes) {
    NetObjManager manager;
    auto part = std::make_shared<Probe>(NetObjKindChildShape, 0x01020304, SyncStateCreated);
    part->typeId = 0;
    manager.addNetObj(part);
    BitStream stream;
    ASSERT_TRUE(manager.writeObjectBlocksMessage(7, stream));
    const std::vector<uint8_t> expected = {
        153,                                                              // message id
        0x00, 0x0B, 0x01, 0x00, 0x02, 0x01, 0x02, 0x03, 0x04, 0xFF, 0xF8, // create, 11 bytes
        0x00, 0x0A, 0x01, 0x00, 0x04, 0x01, 0x02, 0x03, 0x04, 0x0F,       // update, 10 bytes
    };
    EXPECT_EQ(bytesOf(stream), expected);
}

TEST(NetObjManagerTest, AnObjectHandedOverTwiceGetsItsBlocksOnce) {
    NetObjManager manager;
    auto joint = std::make_shared<Probe>(NetObjKindJoint, 5, SyncStateChanged);
    manager.addNetObj(joint);
    manager.addNetObj(joint);
    EXPECT_EQ(manager.getPending(NetObjKindJoint).size(), 1u);
    BitStream stream;
    ASSERT_TRUE(manager.writeCreates(1, stream));
    const std::vector<Block> expected = {{2, 1, 5, 9}, {2, 4, 5, 10}};
    EXPECT_EQ(parseBlocks(stream), expected);

    // Next round it may come again.
    manager.afterCreatesSent();
    EXPECT_EQ(joint->synced, 1);
    joint->state = SyncStateChanged;
    manager.addNetObj(joint);
    EXPECT_EQ(manager.getPending(NetObjKindJoint).size(), 1u);

    // The state list likewise keeps one entry per object and frame.
    auto moving = std::make_shared<Moving>(NetObjKindBody, 1);
    moving->interval = 0.5f;
    manager.updateNetObj(moving, 1.0f);
    manager.updateNetObj(moving, 0.0f);
    EXPECT_EQ(manager.getUpdateList().size(), 1u);
}

TEST(NetObjManagerTest, SendRoundRegistersAndUnregisters) {
    NetObjManager manager;
    auto part = std::make_shared<Probe>(NetObjKindChildShape, 2, SyncStateCreated);
    auto other = std::make_shared<Probe>(NetObjKindChildShape, 3, SyncStateCreated);
    manager.addNetObj(part);
    manager.addNetObj(other);
    manager.afterCreatesSent();
    EXPECT_EQ(part->synced, 1);
    EXPECT_EQ(part->sent, 1);
    EXPECT_TRUE(manager.getPending(NetObjKindChildShape).empty());
    ASSERT_EQ(manager.getRegistered(NetObjKindChildShape).size(), 2u);

    part->state = SyncStateRemoved;
    manager.addNetObj(part);
    manager.afterCreatesSent();
    ASSERT_EQ(manager.getRegistered(NetObjKindChildShape).size(), 1u);
    EXPECT_EQ(manager.getRegistered(NetObjKindChildShape)[0], other);
    EXPECT_EQ(part->synced, 2);

    // A removal of an object the clients never knew is not sent and changes nothing.
    auto stranger = std::make_shared<Probe>(NetObjKindBody, 9, SyncStateRemoved);
    manager.addNetObj(stranger);
    BitStream stream;
    EXPECT_FALSE(manager.writeObjectBlocksMessage(1, stream));
    manager.afterCreatesSent();
    EXPECT_EQ(manager.getRegistered(NetObjKindChildShape).size(), 1u);
}

// A joining client: create blocks of every registered object in the kind order 5, 0, 1, 2,
// 3, 4, then full update blocks in the kind order 5, 1, 0, 2, 3, 4, only of the objects it may
// see (a ghost body of another player gets its create block but no update).
TEST(NetObjManagerTest, GoldenJoinOrders) {
    NetObjManager manager;
    std::vector<std::shared_ptr<Probe>> objects;
    for (int32_t kind : {4, 3, 2, 1, 0, 5}) {
        objects.push_back(std::make_shared<Probe>(kind, kind + 1, SyncStateCreated));
        manager.addNetObj(objects.back());
    }
    auto ghost = std::make_shared<Probe>(NetObjKindBody, 19, SyncStateCreated);
    ghost->visibleTo = 99;
    manager.addNetObj(ghost);
    manager.afterCreatesSent();

    BitStream stream;
    ASSERT_TRUE(manager.writeAllObjectsMessage(42, stream));
    ASSERT_EQ(stream.getData()[0], 153);
    const std::vector<Block> expected = {
        {5, 2, 6, 11}, {0, 2, 1, 11}, {0, 2, 19, 11}, {1, 2, 2, 11}, {2, 2, 3, 11},
        {3, 2, 4, 11}, {4, 2, 5, 11}, {5, 4, 6, 10},  {1, 4, 2, 10}, {0, 4, 1, 10},
        {2, 4, 3, 10}, {3, 4, 4, 10}, {4, 4, 5, 10},
    };
    EXPECT_EQ(parseBlocks(stream, 1), expected);
    // Join updates are full updates.
    EXPECT_EQ(stream.getData()[stream.getNumberOfBytesUsed() - 1], 0xF0);

    // The owner of the ghost body gets its update too.
    BitStream owner;
    manager.writeAllObjects(99, owner);
    EXPECT_EQ(parseBlocks(owner).size(), expected.size() + 1);
}

TEST(NetObjManagerTest, NothingToSendWritesNoMessage) {
    NetObjManager manager;
    BitStream stream;
    stream.write(uint8_t(0x55));
    EXPECT_FALSE(manager.writeObjectBlocksMessage(1, stream));
    EXPECT_FALSE(manager.writeObjectStatesMessage(1, 100, stream));
    EXPECT_FALSE(manager.writeAllObjectsMessage(1, stream));
    // Pending objects whose state went back to 0 before the send give no block either.
    auto quietAgain = std::make_shared<Probe>(NetObjKindBody, 1, SyncStateChanged);
    manager.addNetObj(quietAgain);
    quietAgain->state = SyncStateNone;
    EXPECT_FALSE(manager.writeObjectBlocksMessage(1, stream));
    EXPECT_EQ(bytesOf(stream), std::vector<uint8_t>{0x55});
}

// Message 154: id, the server's step count, then state blocks (8 header bytes, no update
// kind) in update-list order.
TEST(NetObjManagerTest, GoldenStateMessageBytes) {
    NetObjManager manager;
    auto body = std::make_shared<Moving>(NetObjKindBody, 0x10, SyncStateNone);
    body->typeId = 2;
    body->interval = 0.5f;
    manager.updateNetObj(body, 0.3f);
    EXPECT_TRUE(manager.getUpdateList().empty());
    manager.updateNetObj(body, 0.3f);
    ASSERT_EQ(manager.getUpdateList().size(), 1u);

    BitStream stream;
    ASSERT_TRUE(manager.writeObjectStatesMessage(5, 0x00010203, stream));
    const std::vector<uint8_t> expected = {154,  0x00, 0x01, 0x02, 0x03, 0x00, 0x0A, 0x00,
                                           0x02, 0x00, 0x00, 0x00, 0x10, 0xAB, 0xCD};
    EXPECT_EQ(bytesOf(stream), expected);

    manager.afterStateUpdatesSent();
    EXPECT_TRUE(manager.getUpdateList().empty());
    EXPECT_FLOAT_EQ(body->getSendTimer(), 0.0f);
}

// An object whose data does not fit a block's length field is taken back out of the message;
// the blocks around it stay whole.
TEST(NetObjManagerTest, OversizedBlockIsLeftOutWhole) {
    class Huge : public Probe {
    public:
        using Probe::Probe;
        void serializeUpdate(uint64_t, BitStream& stream, bool) override {
            std::vector<uint8_t> filler(70000, 0x11);
            stream.writeAlignedBytes(filler.data(), static_cast<uint32_t>(filler.size()));
        }
    };
    NetObjManager manager;
    auto before = std::make_shared<Probe>(NetObjKindChildShape, 1, SyncStateChanged);
    auto huge = std::make_shared<Huge>(NetObjKindBody, 2, SyncStateChanged);
    auto after = std::make_shared<Probe>(NetObjKindJoint, 3, SyncStateCreated);
    manager.addNetObj(after);
    manager.afterCreatesSent();
    after->state = SyncStateRemoved;
    manager.addNetObj(before);
    manager.addNetObj(huge);
    manager.addNetObj(after);
    const uint64_t oversized = NetObjManager::getOversizedBlockCount();
    BitStream stream;
    ASSERT_TRUE(manager.writeCreates(1, stream));
    const std::vector<Block> expected = {{2, 3, 3, 9}, {1, 4, 1, 10}};
    EXPECT_EQ(parseBlocks(stream), expected);
    EXPECT_EQ(NetObjManager::getOversizedBlockCount(), oversized + 1);
}

// The blocks of a join or a round cut to a transport's limit: every message is a message 153 no
// longer than the limit, the cuts fall between whole blocks only where the next block would
// not fit, and the messages together carry exactly the blocks of the single message, in its
// order. A block longer than the limit (only possible with a limit under a block's 65,535
// bytes) goes alone.
TEST(NetObjManagerTest, ObjectMessagesAreCutToTheTransportsLimitBetweenWholeBlocks) {
    // Update data of 0 to 290 bytes, so that blocks of many lengths meet every cut.
    class Sized : public Probe {
    public:
        using Probe::Probe;
        void serializeUpdate(uint64_t, BitStream& stream, bool) override {
            const std::vector<uint8_t> data(static_cast<size_t>((id * 37) % 291), uint8_t(id));
            stream.writeAlignedBytes(data.data(), static_cast<uint32_t>(data.size()));
        }
    };
    NetObjManager manager;
    std::vector<std::shared_ptr<Sized>> objects;
    for (int32_t id = 1; id <= 300; ++id) {
        objects.push_back(std::make_shared<Sized>(id % NetObjKindCount, id, SyncStateCreated));
        manager.addNetObj(objects.back());
    }
    BitStream round;
    ASSERT_TRUE(manager.writeObjectBlocksMessage(5, round));
    manager.afterCreatesSent();
    BitStream join;
    ASSERT_TRUE(manager.writeAllObjectsMessage(5, join));
    const std::vector<Block> joinBlocks = parseBlocks(join, 1);
    ASSERT_EQ(joinBlocks.size(), 600u);
    uint32_t longest = 0;
    for (const Block& block : joinBlocks) {
        longest = std::max(longest, block.length);
    }

    // The round's blocks again, as they were before the round closed.
    for (const auto& object : objects) {
        object->state = SyncStateCreated;
        manager.addNetObj(object);
    }

    for (const uint32_t limit : {uint32_t(1u << 20), 4096u, 1000u, longest + 1, 200u}) {
        SCOPED_TRACE(limit);
        for (const bool joining : {true, false}) {
            SCOPED_TRACE(joining ? "join" : "round");
            const BitStream& whole = joining ? join : round;
            NetObjManager::MessageList messages;
            ASSERT_TRUE(joining ? manager.writeAllObjectsMessages(5, limit, messages)
                                : manager.writeObjectBlocksMessages(5, limit, messages));
            std::vector<uint8_t> joined{153};
            std::vector<std::vector<Block>> perMessage;
            for (const NetObjManager::Message& message : messages) {
                ASSERT_GT(message.size(), 1u);
                EXPECT_EQ(message[0], 153);
                BitStream stream(message.data(), message.size(), false);
                perMessage.push_back(parseBlocks(stream, 1));
                if (message.size() > limit) {
                    EXPECT_EQ(perMessage.back().size(), 1u) << "only a lone block may pass the limit";
                    EXPECT_GT(perMessage.back()[0].length + 1, limit);
                }
                joined.insert(joined.end(), message.begin() + 1, message.end());
            }
            EXPECT_EQ(joined, bytesOf(whole));
            // A cut only where the next block would not have fitted.
            for (size_t i = 0; i + 1 < messages.size(); ++i) {
                EXPECT_GT(messages[i].size() + perMessage[i + 1].front().length, limit) << "message " << i;
            }
            if (limit >= (1u << 20)) {
                EXPECT_EQ(messages.size(), 1u);
            } else if (limit <= 1000) {
                EXPECT_GT(messages.size(), 10u);
            }
        }
    }
    manager.afterCreatesSent();

    NetObjManager::MessageList none;
    EXPECT_FALSE(manager.writeObjectBlocksMessages(5, 4096, none));
    EXPECT_TRUE(none.empty());
}

// A frame's states cut to a transport's limit: each message 154 carries the id byte and the
// step count, then whole state blocks, no longer than the limit, and together they carry the
// single message's blocks in its order.
TEST(NetObjManagerTest, StateMessagesAreCutToTheTransportsLimitEachWithTheStep) {
    NetObjManager manager;
    std::vector<std::shared_ptr<Moving>> bodies;
    for (int32_t id = 1; id <= 300; ++id) {
        bodies.push_back(std::make_shared<Moving>(NetObjKindBody, id));
        bodies.back()->interval = 0.5f;
        manager.updateNetObj(bodies.back(), 1.0f);
    }
    ASSERT_EQ(manager.getUpdateList().size(), 300u);
    BitStream single;
    ASSERT_TRUE(manager.writeObjectStatesMessage(1, 0x01020304u, single));
    const std::vector<uint8_t> whole = bytesOf(single);
    const std::vector<uint8_t> head(whole.begin(), whole.begin() + 5);
    EXPECT_EQ(head, (std::vector<uint8_t>{154, 1, 2, 3, 4}));

    // Ten-byte state blocks after a five-byte head.
    const std::vector<std::pair<uint32_t, size_t>> cases = {{1u << 20, 1}, {1000, 4}, {100, 34}};
    for (const auto& [limit, count] : cases) {
        SCOPED_TRACE(limit);
        NetObjManager::MessageList messages;
        ASSERT_TRUE(manager.writeObjectStatesMessages(1, 0x01020304u, limit, messages));
        std::vector<uint8_t> joined = head;
        for (const NetObjManager::Message& message : messages) {
            EXPECT_LE(message.size(), limit);
            ASSERT_GT(message.size(), head.size());
            EXPECT_TRUE(std::equal(head.begin(), head.end(), message.begin()));
            joined.insert(joined.end(), message.begin() + 5, message.end());
        }
        EXPECT_EQ(joined, whole);
        EXPECT_EQ(messages.size(), count);
    }
    manager.afterStateUpdatesSent();
    NetObjManager::MessageList none;
    EXPECT_FALSE(manager.writeObjectStatesMessages(1, 7, 100, none));
    EXPECT_TRUE(none.empty());
}
