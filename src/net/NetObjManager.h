#pragma once

#include "objects/NetObjManagerBase.h"

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class NetObj;

// The host's replication manager. Its program-wide instance exists only in the host process
// (created when the host starts its server, released at its shutdown), and its presence is how
// the object model knows that it runs on the host. During a frame the object registry hands it
// every object whose sync state may have changed and steps the send timers through it; the
// server's writers then turn the collected objects into the object and state messages.
//
// Main thread only.
class NetObjManager : public NetObjManagerBase {
public:
    using ObjectList = std::vector<std::shared_ptr<NetObj>>;
    // (kind, operation) pairs in the order in which an object message carries its blocks.
    using BlockOrder = std::array<std::pair<int32_t, int32_t>, 19>;

    NetObjManager();
    ~NetObjManager() override;

    // The host's instance, or null on a client.
    static NetObjManager* getInstance();

    // Sizes the per-kind lists and fills the block order and the two join orders.
    void init();

    // Appends the object to its kind's pending list when its sync state is not 0. An object of
    // a kind outside 0 to 5 is ignored.
    void addNetObj(const std::shared_ptr<NetObj>& object) override;
    // Advances the send timer by dt; when the object wants a state update, appends it to the
    // update list.
    void updateNetObj(const std::shared_ptr<NetObj>& object, float dt) override;

    // Closes a send round: each pending object that was created joins its kind's registered
    // list, each removed one leaves it; every pending object is marked synced and told that its
    // update went out; the pending lists are emptied.
    void afterCreatesSent();
    // After the state stream went out: clears the send timer of every object of the update
    // list and empties the list.
    void afterStateUpdatesSent();

    const ObjectList& getPending(int32_t kind) const;
    const ObjectList& getRegistered(int32_t kind) const;
    const ObjectList& getUpdateList() const { return updateList; }
    const BlockOrder& getBlockOrder() const { return blockOrder; }
    const std::array<int32_t, 6>& getJoinCreateOrder() const { return joinCreateOrder; }
    const std::array<int32_t, 6>& getJoinUpdateOrder() const { return joinUpdateOrder; }

private:
    std::vector<ObjectList> pending;
    std::vector<ObjectList> registered;
    ObjectList updateList;
    BlockOrder blockOrder{};
    std::array<int32_t, 6> joinCreateOrder{};
    std::array<int32_t, 6> joinUpdateOrder{};
};
