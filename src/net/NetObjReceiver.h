#pragma once

#include "objects/model/NetObj.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class BitStream;
class GOMBase;
class Joint;
class NetObj;
class RigidBody;

// The replication of the host's objects on a machine that does not host: turns the server's
// object messages into the objects of the program-wide object registry (GOMBase::getInstance)
// and applies the continuous states once per frame. The host's world loader uses its create
// and update operations to rebuild a saved world (from save: authoritative objects).
//
// How the client session drives it:
//   - message 153 (object blocks): readObjectBlocks with a stream standing after the id byte;
//   - message 154 (continuous states): storeObjectStates with the whole message; the newest
//     one waits for the next update;
//   - once per frame, at the end of the character input send: update.
// The game state learns about characters (kind 4) and lifts (kind 5) through the created and
// removed callbacks.
//
// Blocks are framed by their length fields (ObjectBlockHeader.h), and every object reads its
// data from a stream that holds only its own block, so no object can read into the next block.
// A block that cannot be applied (an unknown kind, type id or update kind, an object that is
// missing or already there, a pre-update of anything but a joint, an interactive part whose
// part is missing, create data naming another id than the block, an object already removed)
// is skipped by its length and
// counted; the blocks after it are still applied. A block whose framing is broken (length
// shorter than its header or reaching past the message) ends the message: nothing after it can
// be found. The same holds for state blocks.
//
// Classes are constructed by kind and network type id, with their argument-less
// constructors. Bodies, parts, joints, the character and the lift are built in, and so are the
// interactive parts (FunctionalPartData::createReplica); a registered constructor
// (registerObjectClass) takes the place of an interactive part's class.
//
// Main thread only.
class NetObjReceiver {
public:
    using ObjectCallback = std::function<void(const std::shared_ptr<NetObj>&)>;
    using ObjectFactory = std::function<std::shared_ptr<NetObj>()>;
    // The clock of the per-second statistics: whole seconds.
    using SecondClock = std::function<int64_t()>;

    // Counters since the receiver was made.
    struct Counts {
        uint64_t blocksApplied = 0;
        uint64_t blocksSkipped = 0;    // whole blocks that could not be applied
        uint64_t messagesCutShort = 0; // object or state messages whose framing broke off
        uint64_t statesApplied = 0;
        uint64_t statesSkipped = 0;
        // Bytes of the object blocks and of the state blocks read, headers included, by object
        // kind (blocks of a kind outside the known ones are not counted).
        std::array<uint64_t, NetObjKindCount> blockBytes{};
        std::array<uint64_t, NetObjKindCount> stateBytes{};
    };

    // The most state bytes one frame's parts may add up to.
    static constexpr size_t MaxStatePayloadBytes = size_t(64) << 20;

    NetObjReceiver();
    NetObjReceiver(const NetObjReceiver&) = delete;
    NetObjReceiver& operator=(const NetObjReceiver&) = delete;
    ~NetObjReceiver();

    // The client's 64-bit peer id; also sets the byte counters of kinds 0 to 5 to 0.
    void setOwnId(uint64_t id);
    uint64_t getOwnId() const { return ownId; }

    // Store the callback for the kind, replacing an earlier one. Created: after the object was
    // registered. Removed: before the removal is applied, while the object is still there.
    void addCreatedCallback(int32_t kind, ObjectCallback callback);
    void addRemovedCallback(int32_t kind, ObjectCallback callback);

    // Message 153: object blocks from the read offset (just after the id byte) to the end.
    // Writes one "Updates: ..." line to the game log (none for a message of character blocks
    // only). True when every block was applied.
    bool readObjectBlocks(BitStream& stream);
    // The same over the bytes after the id byte.
    bool readObjectBlocks(const uint8_t* blocks, size_t size);

    // Message 154 (`message` with its id byte, `size` bytes): keeps the bytes after the id as
    // the state payload, replacing one still waiting, and keeps the "Continuous (B/s)" count.
    // A message of the same step as the waiting payload is the next part of one frame's states
    // (the server cuts them to its transport's limit): its blocks are added to the payload, up
    // to MaxStatePayloadBytes.
    void storeObjectStates(const uint8_t* message, size_t size);
    // The frame update: once per second the per-kind byte rates ("Continuous <kind> (B/s)");
    // then the waiting state payload, if any: every state block applied or skipped; then the
    // totals "Continuous updates" and "Continuous updates skipped". The payload is used once.
    void update();

    // ---- the operations behind the blocks (also the world loader's) ----
    // Constructs, reads (authoritative = fromSave) and registers one object; an interactive
    // part is attached to the part with the same id. False, and nothing registered, for an
    // unknown kind or type id, an id already registered, create data naming another id, an
    // interactive part without its part, or an object the registry refuses.
    bool createNetObj(int32_t kind, uint8_t typeId, int32_t id, BitStream& stream, bool fromSave);
    // Applies update data to the registered object; false when there is none.
    bool updateNetObj(int32_t kind, int32_t id, BitStream& stream);
    // A joint's pre-update (it lets go of its parts until the update links it again); false for
    // another kind or a missing joint.
    bool preUpdateNetObj(int32_t kind, int32_t id, BitStream& stream);
    // Unlinks the object and removes it: bodies, parts, joints and interactive parts get
    // revision -1 (the registry drops them in its next pass), characters (which also let go of
    // their physics) and lifts leave the registry at once. False when there is none.
    bool removeNetObj(int32_t kind, int32_t id, BitStream& stream);
    // One continuous state, with the server's physics step count. False for a missing object
    // and for parts (kind 1) and unknown kinds, which have no states.
    bool applyObjectState(int32_t kind, int32_t id, uint32_t serverStep, BitStream& stream);
    // The registered object of that kind and id, or empty (also for one already marked removed
    // that the registry has not dropped yet).
    std::shared_ptr<NetObj> findNetObj(int32_t kind, int32_t id) const;
    // Call the kind's callback with the registered object, when both exist.
    void notifyCreated(int32_t kind, int32_t id);
    void notifyRemoved(int32_t kind, int32_t id);

    // ---- classes ----
    // Empty for a type id that is not a body (1 static, 2 dynamic, 19 ghost).
    static std::shared_ptr<RigidBody> createBody(uint8_t typeId);
    // Empty for a type id that is not a joint (3 bearing, 4 spring).
    static std::shared_ptr<Joint> createJoint(uint8_t typeId);
    // The interactive part class of that network class id (a registered one first), or empty.
    static std::shared_ptr<NetObj> createController(uint8_t typeId);
    // A new object of the kind and type id, or empty.
    static std::shared_ptr<NetObj> constructObject(int32_t kind, uint8_t typeId);
    // Registers (or replaces, or with an empty factory removes) the constructor of a class of
    // the kind with that network type id: interactive parts (kind 3), in place of the built-in
    // class of that id. Bodies, parts, joints, the character and the lift cannot be replaced.
    // Main thread, before any world.
    static void registerObjectClass(int32_t kind, uint8_t typeId, ObjectFactory factory);

    const Counts& getCounts() const { return counts; }
    // Replaces the clock of the statistics (tests).
    void setSecondClock(SecondClock clock);
    // Bytes of state payload waiting for the next update.
    size_t getPendingStateBytes() const { return payload.size(); }

private:
    bool applyObjectBlock(int32_t kind, uint8_t typeId, int32_t updateKind, int32_t id, BitStream& data);
    void applyStatePayload();
    void reportKindRates(int64_t second);

    uint64_t ownId = 0;
    std::map<int32_t, ObjectCallback> createdCallbacks;
    std::map<int32_t, ObjectCallback> removedCallbacks;
    std::vector<uint8_t> payload;
    std::array<uint64_t, 6> kindBytes{};
    SecondClock clock;
    int64_t kindRateSecond = 0;
    int64_t messageRateSecond = 0;
    uint64_t messageBytesThisSecond = 0;
    Counts counts;
};
