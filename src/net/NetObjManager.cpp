/*
 * Collects changed objects in per-kind pending lists and turns them into framed blocks, either in
 * one stream or cut into messages of limited size. Writing only reads the lists, so the same round
 * can be written once for each client. The closing calls change the state: afterCreatesSent moves
 * objects in and out of the registered lists and clears the pending ones, and
 * afterStateUpdatesSent empties the update list. They must come after the last client's message,
 * or later clients would miss the round. Each list has a set or map of raw pointers beside it,
 * which has to change together with the list.
 */
#include "net/NetObjManager.h"

#include "app/console/GlobalHooks.h"
#include "net/EGameMessage.h"
#include "net/ObjectBlockHeader.h"
#include "objects/model/NetObj.h"
#include "platform/peer/BitStream.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <string>

namespace {

// Shared by the whole process because the block writers are static and may run without a manager.
// Relaxed order is enough: the number stands alone and no other data is published through it.
std::atomic<uint64_t> oversizedBlocks{0};

// Guards the per-kind vectors, which have NetObjKindCount entries and are indexed by kind without
// a further check.
bool isKnownKind(int32_t kind) {
    return kind >= 0 && kind < NetObjKindCount;
}

// Ends a block started at `start`; a block too long for its length field is taken back out.
bool finishBlock(BitStream& stream, uint32_t start, const NetObj& object) {
    // The length can only be filled in now, since the serializers write a variable amount of data
    // after the header.
    if (writeBlockLength(stream, start)) {
        return true;
    }
    // Rewinding to the block's first bit removes header and data together, so the next block
    // starts where this one did and the framing of the stream still holds.
    stream.setWriteOffset(start);
    oversizedBlocks.fetch_add(1, std::memory_order_relaxed);
    const std::string line =
        "Object block too long, not sent: " + std::string(netObjKindName(object.getKind())) + " " +
        std::to_string(object.getId()) + "\n";
    consolePrint(line.c_str());
    return false;
}

} // namespace

NetObjManager::NetObjManager() {
    init();
}

NetObjManager::~NetObjManager() = default;

NetObjManager* NetObjManager::getInstance() {
    // The cast answers null both when there is no instance and when the instance is of another
    // manager class.
    return dynamic_cast<NetObjManager*>(NetObjManagerBase::getInstance());
}

void NetObjManager::init() {
    // Calling this again drops what the per-kind lists held, but leaves the update list and a kept
    // round as they are.
    pending.assign(NetObjKindCount, ObjectList());
    pendingMembers.assign(NetObjKindCount, {});
    registered.assign(NetObjKindCount, ObjectList());
    registeredSlots.assign(NetObjKindCount, {});
    // Lifts first (a moved lift is removed and made anew before anything stands on it), joint
    // pre-updates before any body is made or part removed, parts before the bodies' updates,
    // joints after their parts, interactive parts after their parts and joints.
    blockOrder = {{{5, 3},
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
    joinCreateOrder = {5, 0, 1, 2, 3, 4};
    joinUpdateOrder = {5, 1, 0, 2, 3, 4};
}

void NetObjManager::addNetObj(const std::shared_ptr<NetObj>& object) {
    if (!object) {
        return;
    }
    const int32_t kind = object->getKind();
    // The kind is checked before it becomes an index. An object with nothing to sync is left out
    // here, since afterCreatesSent would otherwise report an update as sent for it.
    if (!isKnownKind(kind) || object->getSyncState() == SyncStateNone) {
        return;
    }
    const auto k = static_cast<size_t>(kind);
    // The set makes the duplicate test cheap for long lists. Its raw pointers stay valid because
    // the pending list holds a shared pointer to the same object until both are cleared.
    if (pendingMembers[k].insert(object.get()).second) {
        pending[k].push_back(object);
    }
}

void NetObjManager::updateNetObj(const std::shared_ptr<NetObj>& object, float dt) {
    if (!object) {
        return;
    }
    // The timer runs on even for an object already queued, and it moves before the question below,
    // so the answer takes this frame's dt into account.
    object->advanceSendTimer(dt);
    if (object->hasStateUpdates() && updateMembers.insert(object.get()).second) {
        updateList.push_back(object);
    }
}

// ---- writers ------------------------------------------------------------------------------------

bool NetObjManager::writeObjectBlock(BitStream& stream, NetObj& object, int32_t updateKind, uint64_t client,
                                     bool full) {
    // Tested before the header is begun, so a refused update kind leaves the stream untouched.
    if (updateKind < SyncStatePreUpdate || updateKind > SyncStateChanged) {
        return false;
    }
    const uint32_t start =
        beginObjectBlock(stream, static_cast<uint8_t>(object.getKind()), object.getTypeId(),
                         static_cast<uint8_t>(updateKind), object.getId());
    switch (updateKind) {
    case SyncStateCreated:
        object.serializeCreate(client, stream);
        break;
    case SyncStatePreUpdate:
        object.serializePreUpdate(client, stream);
        break;
    case SyncStateRemoved:
        object.serializeRemove(client, stream);
        break;
    default:
        object.serializeUpdate(client, stream, full);
        break;
    }
    return finishBlock(stream, start, object);
}

bool NetObjManager::writeStateBlock(BitStream& stream, NetObj& object, uint64_t client) {
    // The update kind is missing from this header, so a reader must know from the message id which
    // of the two framings it is looking at.
    const uint32_t start =
        beginStateBlock(stream, static_cast<uint8_t>(object.getKind()), object.getTypeId(), object.getId());
    object.serializeState(client, stream);
    return finishBlock(stream, start, object);
}

uint64_t NetObjManager::getOversizedBlockCount() {
    return oversizedBlocks.load(std::memory_order_relaxed);
}

bool NetObjManager::writeCreates(uint64_t client, BitStream& stream) {
    bool wrote = false;
    for (const auto& [kind, updateKind] : blockOrder) {
        // For each pair the whole pending list of the kind is walked again, so blocks of one kind
        // keep their pending order within a pair, while the pairs decide the order between kinds.
        for (const auto& object : pending[static_cast<size_t>(kind)]) {
            // The state is read at writing time, not when the object was queued: an object queued
            // as created and removed later in the round is treated as removed.
            const int32_t state = object->getSyncState();
            // A created body (state 2) matches the pair {0, 2} and later {0, 4}, giving a create
            // block and then an update block. A changed joint (state 4) matches {2, 1} and later
            // {2, 4}.
            bool due = state == updateKind ||
                       (state == SyncStateChanged && updateKind == SyncStatePreUpdate) ||
                       (state == SyncStateCreated && updateKind == SyncStateChanged);
            // An object removed before the clients ever got it (a body made and removed within
            // one round) has nothing to remove there.
            if (due && updateKind == SyncStateRemoved) {
                // The registered lists change only in afterCreatesSent, so during writing they
                // still say what the clients knew before this round.
                due = registeredSlots[static_cast<size_t>(kind)].count(object.get()) != 0;
            }
            // As at a join: every client learns that an object exists, but what it holds and
            // where it stands (its update data) reaches only the clients it is visible to, so a
            // ghost creation shows on its owner's machine alone.
            if (due && (updateKind == SyncStateChanged || updateKind == SyncStatePreUpdate)) {
                due = object->isVisibleTo(client);
            }
            if (due && writeObjectBlock(stream, *object, updateKind, client, false)) {
                wrote = true;
            }
        }
    }
    return wrote;
}

bool NetObjManager::writeAllObjects(uint64_t client, BitStream& stream) {
    bool wroteCreate = false;
    for (int32_t kind : joinCreateOrder) {
        for (const auto& object : registered[static_cast<size_t>(kind)]) {
            // The call stands left of the || on purpose: with the operands swapped, the first
            // create written would short-circuit the rest and no further object would be sent.
            wroteCreate = writeObjectBlock(stream, *object, SyncStateCreated, client, false) || wroteCreate;
        }
    }
    for (int32_t kind : joinUpdateOrder) {
        for (const auto& object : registered[static_cast<size_t>(kind)]) {
            if (object->isVisibleTo(client)) {
                writeObjectBlock(stream, *object, SyncStateChanged, client, true);
            }
        }
    }
    return wroteCreate;
}

bool NetObjManager::writeStateUpdates(uint64_t client, BitStream& stream) {
    for (const auto& object : updateList) {
        writeStateBlock(stream, *object, client);
    }
    // Tells whether there was anything to write, not whether a block stayed in the stream: an
    // oversized one may have been taken out again.
    return !updateList.empty();
}

bool NetObjManager::writeObjectBlocksMessage(uint64_t client, BitStream& stream) {
    const uint32_t start = stream.getWriteOffset();
    stream.write(static_cast<uint8_t>(MSG_OBJECT_BLOCKS));
    if (!writeCreates(client, stream)) {
        // Takes the id byte back, so that the caller's stream is as it was before the call.
        stream.setWriteOffset(start);
        return false;
    }
    return true;
}

bool NetObjManager::writeAllObjectsMessage(uint64_t client, BitStream& stream) {
    const uint32_t start = stream.getWriteOffset();
    stream.write(static_cast<uint8_t>(MSG_OBJECT_BLOCKS));
    writeAllObjects(client, stream);
    // Offsets count bits, so start + 8 means that only the id byte was written. The return value
    // of writeAllObjects would not do here, as it speaks of create blocks alone.
    if (stream.getWriteOffset() == start + 8u) {
        stream.setWriteOffset(start);
        return false;
    }
    return true;
}

bool NetObjManager::writeObjectStatesMessage(uint64_t client, uint32_t serverStep, BitStream& stream) {
    if (updateList.empty()) {
        return false;
    }
    stream.write(static_cast<uint8_t>(MSG_OBJECT_STATES));
    stream.write(serverStep);
    writeStateUpdates(client, stream);
    return true;
}

size_t NetObjManager::splitBlocks(const uint8_t* blocks, size_t size, const Message& prefix,
                                  uint32_t headerBytes, uint32_t maxMessageBytes, MessageList& out) {
    const size_t before = out.size();
    size_t offset = 0;
    Message* current = nullptr;
    // Stops when fewer bytes remain than a header needs, which also keeps the two length bytes
    // read below inside the buffer.
    while (offset + headerBytes <= size) {
        // The length is big-endian and counts the header too: bytes 1 and 4 mean 260 bytes from
        // the start of this block to the start of the next.
        const size_t length = (size_t(blocks[offset]) << 8) | blocks[offset + 1];
        // A length below the header size could be 0 and would keep the loop on the same spot
        // forever; one past the end would copy bytes outside the buffer.
        if (length < headerBytes || length > size - offset) {
            break;
        }
        // With a limit of 100, a 1-byte prefix and blocks of 60, 39 and 10 bytes, the first two
        // fill a message exactly (1 + 60 + 39 = 100) and the third opens a new one of 11 bytes.
        if (current == nullptr || current->size() + length > maxMessageBytes) {
            out.emplace_back();
            // Appending to `out` may move its messages, so the pointer is taken anew after each
            // append; nothing else in the loop grows `out`.
            current = &out.back();
            // Reserves no more than the rest of the blocks can fill, so a short last message does
            // not claim the full limit.
            current->reserve(std::min<size_t>(maxMessageBytes, size - offset + prefix.size()));
            current->assign(prefix.begin(), prefix.end());
        }
        current->insert(current->end(), blocks + offset, blocks + offset + length);
        offset += length;
    }
    return out.size() - before;
}

size_t NetObjManager::splitObjectBlocks(const uint8_t* blocks, size_t size, uint32_t maxMessageBytes,
                                        MessageList& out) {
    const Message prefix{static_cast<uint8_t>(MSG_OBJECT_BLOCKS)};
    return splitBlocks(blocks, size, prefix, ObjectBlockHeader::ObjectHeaderBytes, maxMessageBytes, out);
}

bool NetObjManager::writeObjectBlocksMessages(uint64_t client, uint32_t maxMessageBytes, MessageList& out) {
    BitStream stream;
    // The stream carries blocks without an id byte, because splitObjectBlocks puts one at the head
    // of each message. Starting from an empty stream also puts the first block at byte 0, where
    // the cut begins.
    if (!writeCreates(client, stream)) {
        return false;
    }
    return splitObjectBlocks(stream.getData(), stream.getNumberOfBytesUsed(), maxMessageBytes, out) != 0;
}

bool NetObjManager::writeAllObjectsMessages(uint64_t client, uint32_t maxMessageBytes, MessageList& out) {
    BitStream stream;
    writeAllObjects(client, stream);
    return splitObjectBlocks(stream.getData(), stream.getNumberOfBytesUsed(), maxMessageBytes, out) != 0;
}

bool NetObjManager::writeObjectStatesMessages(uint64_t client, uint32_t serverStep, uint32_t maxMessageBytes,
                                              MessageList& out) {
    if (updateList.empty()) {
        return false;
    }
    BitStream head;
    head.write(static_cast<uint8_t>(MSG_OBJECT_STATES));
    head.write(serverStep);
    // Five bytes, the id and the 32-bit step, repeated in front of each message so that each can
    // be applied without the others.
    const Message prefix(head.getData(), head.getData() + head.getNumberOfBytesUsed());
    BitStream stream;
    writeStateUpdates(client, stream);
    const size_t written = splitBlocks(stream.getData(), stream.getNumberOfBytesUsed(), prefix,
                                       ObjectBlockHeader::StateHeaderBytes, maxMessageBytes, out);
    if (written == 0) {
        // Every state block was left out: the step alone still goes, as in one message.
        out.push_back(prefix);
    }
    return true;
}

// ---- send rounds --------------------------------------------------------------------------------

void NetObjManager::registerObject(int32_t kind, const std::shared_ptr<NetObj>& object) {
    const auto k = static_cast<size_t>(kind);
    // The list's size before the append is the new object's slot: with two objects present the
    // third gets slot 2. An object already registered keeps its slot and is not appended again.
    if (registeredSlots[k].emplace(object.get(), registered[k].size()).second) {
        registered[k].push_back(object);
    }
}

void NetObjManager::unregisterObject(int32_t kind, const std::shared_ptr<NetObj>& object) {
    const auto k = static_cast<size_t>(kind);
    auto found = registeredSlots[k].find(object.get());
    if (found == registeredSlots[k].end()) {
        return;
    }
    ObjectList& list = registered[k];
    // Copied out first, because erasing the entry makes `found` invalid.
    const size_t slot = found->second;
    registeredSlots[k].erase(found);
    // In a list A, B, C the removal of A moves C into slot 0 and records that slot for it, leaving
    // C, B. This costs the same for any list length; the last entry needs no move.
    if (slot + 1 != list.size()) {
        list[slot] = std::move(list.back());
        registeredSlots[k][list[slot].get()] = slot;
    }
    list.pop_back();
}

void NetObjManager::afterCreatesSent() {
    // Read once, so that one call treats all kinds alike; the request is cleared at the end and
    // holds for a single round.
    const bool keep = keepRound;
    if (keep) {
        kept.objects.resize(NetObjKindCount);
        kept.states.resize(NetObjKindCount);
    }
    for (int32_t kind = 0; kind < NetObjKindCount; ++kind) {
        const auto k = static_cast<size_t>(kind);
        std::vector<int8_t>* const states = keep ? &kept.states[k] : nullptr;
        if (states != nullptr) {
            states->reserve(states->size() + pending[k].size());
        }
        for (const auto& object : pending[k]) {
            // Taken before markSynced, which would otherwise hide whether the object was created
            // or removed.
            const int32_t state = object->getSyncState();
            if (states != nullptr) {
                states->push_back(static_cast<int8_t>(state));
            }
            if (state == SyncStateCreated) {
                registerObject(kind, object);
            } else if (state == SyncStateRemoved) {
                unregisterObject(kind, object);
            }
            object->markSynced();
            object->onUpdateSent();
        }
        // With no earlier round waiting for this kind the whole vector changes hands and no
        // pointer is copied. Otherwise the objects go behind the earlier ones, in the same order
        // as their states above, so that index i means the same object in both lists.
        if (keep && kept.objects[k].empty()) {
            kept.objects[k] = std::move(pending[k]);
        } else if (keep) {
            kept.objects[k].insert(kept.objects[k].end(), std::make_move_iterator(pending[k].begin()),
                                   std::make_move_iterator(pending[k].end()));
        }
        // Needed after a move as well, since a moved-from vector is only promised to be valid, not
        // empty.
        pending[k].clear();
        pendingMembers[k].clear();
    }
    if (keep) {
        keepRound = false;
        roundKept = true;
    }
}

void NetObjManager::giveBackRound(KeptRound&& round) {
    for (size_t k = 0; k < round.objects.size() && k < pending.size(); ++k) {
        ObjectList& room = round.objects[k];
        // Only a larger vector is worth taking: room for 5,000 objects replaces a pending list
        // with room for 64, but not the other way round.
        if (room.capacity() > pending[k].capacity()) {
            room.clear();
            // Objects queued since the round was taken move over in their order. The member set
            // needs no change, because it holds the same objects.
            room.insert(room.end(), std::make_move_iterator(pending[k].begin()),
                        std::make_move_iterator(pending[k].end()));
            pending[k].swap(room);
        }
    }
}

NetObjManager::KeptRound NetObjManager::takeKeptRound() {
    KeptRound round = std::move(kept);
    // Starts the next kept round from lists known to be empty.
    kept = KeptRound{};
    // Gives the caller one list per kind even when no round was kept, so it can index by kind
    // without a check.
    round.objects.resize(NetObjKindCount);
    round.states.resize(NetObjKindCount);
    roundKept = false;
    return round;
}

void NetObjManager::afterStateUpdatesSent() {
    for (const auto& object : updateList) {
        // The timers are cleared once for all clients, which is why this has to wait until the
        // last state message is written.
        object->clearSendTimer();
    }
    updateList.clear();
    updateMembers.clear();
}

const NetObjManager::ObjectList& NetObjManager::getPending(int32_t kind) const {
    // A static list, because the function returns a reference that must stay valid after the call.
    static const ObjectList none;
    return isKnownKind(kind) ? pending[static_cast<size_t>(kind)] : none;
}

const NetObjManager::ObjectList& NetObjManager::getRegistered(int32_t kind) const {
    static const ObjectList none;
    return isKnownKind(kind) ? registered[static_cast<size_t>(kind)] : none;
}
