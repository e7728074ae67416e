#pragma once

#include "objects/model/NetObjManagerBase.h"

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class BitStream;
class NetObj;

// The host's authoritative object registry for replication. Its program-wide instance exists
// only in the host process (created when the host starts its server, released at its
// shutdown), and its presence is how the object model knows that it runs on the host.
//
// During a frame the object registry (GOMBase) hands it every object whose sync state is not 0
// (addNetObj, into one pending list per kind) and steps the send timers through it
// (updateNetObj, which queues the objects whose continuous state is due). The server then
// writes, for each remote client:
//   - message 153 (object blocks, reliable): writeObjectBlocksMessage, or the id byte and
//     writeCreates; after every client got its message, afterCreatesSent closes the round
//     (also when there is no remote client);
//   - message 154 (continuous states, unreliable), at the end of the frame:
//     writeObjectStatesMessage, or the id byte, the server's physics step count (u32) and
//     writeStateUpdates; then afterStateUpdatesSent;
//   - for a joining client, message 153 with writeAllObjects.
// The server cuts the blocks of one client into as many messages 153 as the transport's message
// limit needs (writeObjectBlocksMessages, writeAllObjectsMessages), whole blocks in order; the
// client applies each message as it comes, and since every object's create block comes before
// any block that names it, nothing on the client waits for the last message of a series.
// The host's own client gets none of these: it shares the host's objects.
//
// Object block (the unit of message 153 and the framing of the save records, see
// ObjectBlockHeader.h): u16 length, kind, network type id, update kind, u32 id, the object's
// data, zero bits up to the next byte. Update kinds: 1 pre-update, 2 create, 3 remove,
// 4 update. A state block (message 154) has no update kind byte.
//
// Each object is in its kind's pending list at most once per round, and in the update list at
// most once per frame: an object handed over twice gets its blocks once.
//
// Main thread only.
class NetObjManager : public NetObjManagerBase {
public:
    using ObjectList = std::vector<std::shared_ptr<NetObj>>;
    // (kind, update kind) pairs in the order in which an object message carries its blocks.
    using BlockOrder = std::array<std::pair<int32_t, int32_t>, 19>;

    NetObjManager();
    ~NetObjManager() override;

    // The host's instance, or null on a client.
    static NetObjManager* getInstance();

    // Sizes the per-kind lists and fills the block order and the two join orders.
    void init();

    // Appends the object to its kind's pending list when its sync state is not 0 and it is not
    // there yet. An object of a kind outside 0 to 5 is ignored.
    void addNetObj(const std::shared_ptr<NetObj>& object) override;
    // Advances the send timer by dt; when the object wants a state update, appends it to the
    // update list (once per frame).
    void updateNetObj(const std::shared_ptr<NetObj>& object, float dt) override;

    // ---- writers (client: the receiving player's 64-bit peer id) ----
    // The pending blocks for one client, in the block order: for each (kind K, update kind U)
    // and each pending object of kind K with sync state S, a block when S = U, or S = 4
    // (changed) and U = 1 (a joint's pre-update), or S = 2 (created) and U = 4 (the update
    // that follows a creation). Create data for U = 2, update data (not full) for U = 4,
    // nothing for U = 1 and U = 3. A removal goes out only for an object the clients know (one
    // made and removed within one round gets no block). True when it wrote any block.
    bool writeCreates(uint64_t client, BitStream& stream);
    // Everything a joining client must get: a create block for every registered object, kinds
    // in the join create order (lift, body, part, joint, interactive part, character); then a
    // full update block for every registered object visible to the client, kinds in the join
    // update order (lift, part, body, joint, interactive part, character). True when it wrote
    // at least one create block.
    bool writeAllObjects(uint64_t client, BitStream& stream);
    // One state block per object of the update list, in list order. True when the list was
    // not empty.
    bool writeStateUpdates(uint64_t client, BitStream& stream);

    // Whole messages, appended at the stream's write offset. Each writes nothing at all (and
    // answers false) when it would carry no block.
    // 153: the id byte and writeCreates.
    bool writeObjectBlocksMessage(uint64_t client, BitStream& stream);
    // 153 for a joining client: the id byte and writeAllObjects.
    bool writeAllObjectsMessage(uint64_t client, BitStream& stream);
    // 154: the id byte, the server's physics step count (u32) and writeStateUpdates.
    bool writeObjectStatesMessage(uint64_t client, uint32_t serverStep, BitStream& stream);

    // The same blocks as messages of at most maxMessageBytes each (the transport's largest
    // message, id byte included), appended to `out`: as many messages 153 as the blocks need,
    // every block whole and the blocks in the writer's order. A block too long to fit a message
    // beside the id byte goes alone (with the game's transports, whose limits are far above a
    // block's 65,535 bytes, that never happens). Nothing when there is no block (false).
    using Message = std::vector<uint8_t>;
    using MessageList = std::vector<Message>;
    bool writeObjectBlocksMessages(uint64_t client, uint32_t maxMessageBytes, MessageList& out);
    // For a joining client: writeAllObjects cut the same way.
    bool writeAllObjectsMessages(uint64_t client, uint32_t maxMessageBytes, MessageList& out);
    // The state blocks as messages 154 of at most maxMessageBytes each, every one with the id
    // byte and the step count (the client applies the blocks of messages of one step together).
    bool writeObjectStatesMessages(uint64_t client, uint32_t serverStep, uint32_t maxMessageBytes,
                                   MessageList& out);
    // Cuts `size` bytes of whole object blocks (as the writers leave them) into messages 153
    // as above. Framing that does not hold (a length shorter than a block header or reaching
    // past the end) ends the cut there. Returns the number of messages appended.
    static size_t splitObjectBlocks(const uint8_t* blocks, size_t size, uint32_t maxMessageBytes,
                                    MessageList& out);

    // One object block of the object for the client: header, the data of the update kind
    // (full: the complete update of a joining client or a save record), padding, length.
    // An update kind other than 1 to 4 writes nothing. A block longer than a length field
    // holds is taken back out of the stream and counted (getOversizedBlockCount); false then.
    static bool writeObjectBlock(BitStream& stream, NetObj& object, int32_t updateKind, uint64_t client,
                                 bool full);
    // One state block of the object (see writeObjectBlock).
    static bool writeStateBlock(BitStream& stream, NetObj& object, uint64_t client);
    // Blocks of any writer that did not fit a length field, since the process started.
    static uint64_t getOversizedBlockCount();

    // Closes a send round: each pending object that was created joins its kind's registered
    // list, each removed one leaves it; every pending object is marked synced and told that its
    // update went out; the pending lists are emptied (or kept, see keepNextRound).
    void afterCreatesSent();
    // After the state messages went out: clears the send timer of every object of the update
    // list and empties the list.
    void afterStateUpdatesSent();

    // Read by the world save before the lists are emptied each frame.
    const ObjectList& getPending(int32_t kind) const;

    // A round kept for the world save: the pending lists as afterCreatesSent found them, with
    // each object's sync state then, handed over whole in place of being emptied. The save asks
    // for it when a frame's change is too large to look at within the frame.
    struct KeptRound {
        std::vector<ObjectList> objects;         // per kind
        std::vector<std::vector<int8_t>> states; // per kind, one per object
    };
    // Whether the next afterCreatesSent keeps its round (until taken) rather than emptying it.
    void keepNextRound(bool keep) { keepRound = keep; }
    bool hasKeptRound() const { return roundKept; }
    // Hands the kept round over: lists for every kind, empty when no round is kept. A round
    // kept while an earlier one still waits joins it behind.
    KeptRound takeKeptRound();
    // Takes the lists of a round back once their objects were taken out, as room for the next
    // rounds: a large round's lists are neither freed nor grown again.
    void giveBackRound(KeptRound&& round);
    // The objects the clients know, per kind. In registration order, except that a removal
    // moves the kind's last entry into the freed slot.
    const ObjectList& getRegistered(int32_t kind) const;
    const ObjectList& getUpdateList() const { return updateList; }
    const BlockOrder& getBlockOrder() const { return blockOrder; }
    const std::array<int32_t, 6>& getJoinCreateOrder() const { return joinCreateOrder; }
    const std::array<int32_t, 6>& getJoinUpdateOrder() const { return joinUpdateOrder; }

private:
    // Cuts framed blocks (header of headerBytes) into messages that start with `prefix`.
    static size_t splitBlocks(const uint8_t* blocks, size_t size, const Message& prefix, uint32_t headerBytes,
                              uint32_t maxMessageBytes, MessageList& out);
    void registerObject(int32_t kind, const std::shared_ptr<NetObj>& object);
    void unregisterObject(int32_t kind, const std::shared_ptr<NetObj>& object);

    std::vector<ObjectList> pending;
    std::vector<std::unordered_set<const NetObj*>> pendingMembers;
    bool keepRound = false;
    bool roundKept = false;
    KeptRound kept;
    std::vector<ObjectList> registered;
    // Slot of each registered object in its kind's list.
    std::vector<std::unordered_map<const NetObj*, size_t>> registeredSlots;
    ObjectList updateList;
    std::unordered_set<const NetObj*> updateMembers;
    BlockOrder blockOrder{};
    std::array<int32_t, 6> joinCreateOrder{};
    std::array<int32_t, 6> joinUpdateOrder{};
};
