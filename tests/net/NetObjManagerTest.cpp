#include "net/NetObjManager.h"
#include "objects/NetObj.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// An object with a directly set sync state; counts the host's calls.
class Probe : public NetObj {
public:
    Probe(int32_t kind_, int32_t id_) : kind(kind_), id(id_) {}
    int32_t getId() const override { return id; }
    int32_t getKind() const override { return kind; }
    uint8_t getTypeId() const override { return 0; }
    int32_t getSyncState() const override { return state; }
    void markSynced() override {
        state = SyncStateNone;
        ++synced;
    }
    void onUpdateSent() override { ++sent; }
    float sendInterval() override { return interval; }

    int32_t kind;
    int32_t id;
    int32_t state = SyncStateNone;
    float interval = NeverSendInterval;
    int synced = 0;
    int sent = 0;
};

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

TEST(NetObjManagerTest, OrdersAfterInit) {
    NetObjManager manager;
    EXPECT_EQ(manager.getBlockOrder().front(), std::make_pair(5, 3));
    EXPECT_EQ(manager.getBlockOrder()[3], std::make_pair(2, 1));
    EXPECT_EQ(manager.getBlockOrder().back(), std::make_pair(4, 3));
    EXPECT_EQ(manager.getJoinCreateOrder(), (std::array<int32_t, 6>{5, 0, 1, 2, 3, 4}));
    EXPECT_EQ(manager.getJoinUpdateOrder(), (std::array<int32_t, 6>{5, 1, 0, 2, 3, 4}));
}

TEST(NetObjManagerTest, KeepsOnlyObjectsWithSomethingToSend) {
    NetObjManager manager;
    auto quiet = std::make_shared<Probe>(NetObjKindBody, 1);
    auto created = std::make_shared<Probe>(NetObjKindChildShape, 2);
    created->state = SyncStateCreated;
    auto odd = std::make_shared<Probe>(9, 3);
    odd->state = SyncStateChanged;
    manager.addNetObj(quiet);
    manager.addNetObj(created);
    manager.addNetObj(odd);
    manager.addNetObj(nullptr);
    EXPECT_TRUE(manager.getPending(NetObjKindBody).empty());
    ASSERT_EQ(manager.getPending(NetObjKindChildShape).size(), 1u);
    EXPECT_EQ(manager.getPending(NetObjKindChildShape)[0], created);
    EXPECT_TRUE(manager.getPending(9).empty());
}

TEST(NetObjManagerTest, SendRoundRegistersAndUnregisters) {
    NetObjManager manager;
    auto part = std::make_shared<Probe>(NetObjKindChildShape, 2);
    part->state = SyncStateCreated;
    manager.addNetObj(part);
    manager.afterCreatesSent();
    EXPECT_EQ(part->synced, 1);
    EXPECT_EQ(part->sent, 1);
    EXPECT_TRUE(manager.getPending(NetObjKindChildShape).empty());
    ASSERT_EQ(manager.getRegistered(NetObjKindChildShape).size(), 1u);

    part->state = SyncStateRemoved;
    manager.addNetObj(part);
    manager.afterCreatesSent();
    EXPECT_TRUE(manager.getRegistered(NetObjKindChildShape).empty());
    EXPECT_EQ(part->synced, 2);
}

TEST(NetObjManagerTest, TimerStepQueuesDueStates) {
    NetObjManager manager;
    auto body = std::make_shared<Probe>(NetObjKindBody, 1);
    body->interval = 0.5f;
    // hasStateUpdates is false by default, so only the timer moves.
    manager.updateNetObj(body, 0.3f);
    EXPECT_FLOAT_EQ(body->getSendTimer(), 0.3f);
    EXPECT_TRUE(manager.getUpdateList().empty());

    class Due : public Probe {
    public:
        using Probe::Probe;
        bool hasStateUpdates() override { return isDue(); }
    };
    auto moving = std::make_shared<Due>(NetObjKindBody, 2);
    moving->interval = 0.5f;
    manager.updateNetObj(moving, 0.3f);
    EXPECT_TRUE(manager.getUpdateList().empty());
    manager.updateNetObj(moving, 0.3f);
    ASSERT_EQ(manager.getUpdateList().size(), 1u);
    manager.afterStateUpdatesSent();
    EXPECT_TRUE(manager.getUpdateList().empty());
    EXPECT_FLOAT_EQ(moving->getSendTimer(), 0.0f);
}
