/*
 * Applies what the host sends to the client's object registry. Object blocks take effect at once:
 * each is framed by its header, given a stream over its own data, and passed on to create, update,
 * pre-update or remove an object. Continuous states are only stored when they arrive; update
 * applies them later in one go, so states replaced in the meantime cost nothing. Both paths look
 * objects up through findNetObj, which hides those already marked as removed. Blocks that cannot
 * be applied are counted and stepped over, while a broken header ends the reading of that message.
 */
#include "net/NetObjReceiver.h"

#include "app/console/GlobalHooks.h"
#include "character/Character.h"
#include "net/ObjectBlockHeader.h"
#include "objects/lift/Lift.h"
#include "objects/model/ChildShape.h"
#include "objects/model/ControllerSeam.h"
#include "objects/model/DynamicBody.h"
#include "objects/model/GOMBase.h"
#include "objects/model/GhostBody.h"
#include "objects/model/Joint.h"
#include "objects/model/NetObj.h"
#include "objects/model/RigidBody.h"
#include "objects/model/RotationalJoint.h"
#include "objects/model/SpringJoint.h"
#include "objects/model/StaticBody.h"
#include "parts/ControllerBase.h"
#include "parts/FunctionalPartData.h"
#include "platform/peer/BitStream.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

namespace {

// Constructors of the classes that live above the networking layer, by kind and type id.
std::map<std::pair<int32_t, uint8_t>, NetObjReceiver::ObjectFactory>& registeredClasses() {
    // Built on first use, so classes can be registered from static initialisers of other source
    // files, whatever order those run in.
    static std::map<std::pair<int32_t, uint8_t>, NetObjReceiver::ObjectFactory> classes;
    return classes;
}

int64_t systemSecond() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The stream of one block's data: the bytes from `firstByte` up to the block's end, read in
// place. Blocks start on byte boundaries, so their data does too.
BitStream blockData(const BitStream& stream, const ObjectBlockHeader& header, uint32_t headerBytes) {
    // The offsets are bits. A block from bit 80 to bit 240 with a 9-byte header has its data in
    // bytes 19 to 29, so the stream returned covers 11 bytes and the source buffer must outlive
    // it.
    const uint32_t firstByte = header.startBit / 8u + headerBytes;
    const uint32_t endByte = header.endBit() / 8u;
    return BitStream(stream.getData() + firstByte, endByte - firstByte, false);
}

// The "Updates: " line of one object message. Blocks are collected in runs of the same update
// kind and kind; character blocks are left out. A block that could not be applied ends the
// run before it and leaves its mark in the line.
class UpdateLog {
public:
    void add(int32_t updateKind, int32_t kind, int32_t id) {
        if (kind == NetObjKindCharacter) {
            return;
        }
        // The kinds of the previous run count only while it has ids; after a flush the next block
        // starts a run whatever came before.
        if (!ids.empty() && (updateKind != runUpdateKind || kind != runKind)) {
            flush();
        }
        runUpdateKind = updateKind;
        runKind = kind;
        ids.push_back(id);
    }
    // Also called for character blocks, so a failed one shows up although applied ones are left
    // out.
    void error() {
        flush();
        separate();
        line += "<- ERROR HERE! ";
        written = true;
    }
    void print() {
        flush();
        // A message that held nothing but applied character blocks prints no line.
        if (written) {
            line = "Updates: " + line + ".\n";
            consolePrint(line.c_str());
        }
    }

private:
    // Ids 5 and 6 of one run come out as the update kind's name, the count 2, the kind's name and
    // then :[5 6]. Clearing the ids afterwards is what starts the next run.
    void flush() {
        if (ids.empty()) {
            return;
        }
        separate();
        line += netObjSyncStateName(runUpdateKind);
        line += " " + std::to_string(ids.size()) + " " + netObjKindName(runKind) + ":[";
        for (size_t i = 0; i < ids.size(); ++i) {
            line += (i == 0 ? "" : " ") + std::to_string(ids[i]);
        }
        line += "]";
        ids.clear();
        written = true;
    }

    // Runs are separated by ", "; an error mark ends with its own blank.
    void separate() {
        // A finished run ends with "]" and so gets a comma before whatever follows; an empty line
        // and one that ends with an error mark get none.
        if (!line.empty() && line.back() != ' ') {
            line += ", ";
        }
    }

    std::string line;
    std::vector<int32_t> ids;
    int32_t runUpdateKind = 0;
    int32_t runKind = 0;
    bool written = false;
};

// Bodies, parts, joints and interactive parts are removed by revision -1 and stay registered
// until the registry's next pass.
bool isMarkedRemoved(NetObj& object) {
    // The types are tried in turn because the revision is read through each class and not through
    // NetObj. Characters and lifts fall through to false: removeNetObj takes them out of the
    // registry at once, so they have no marked state.
    if (auto* body = dynamic_cast<RigidBody*>(&object)) {
        return body->getRevision() < 0;
    }
    if (auto* part = dynamic_cast<ChildShape*>(&object)) {
        return part->getRevision() < 0;
    }
    if (auto* joint = dynamic_cast<Joint*>(&object)) {
        return joint->getRevision() < 0;
    }
    if (ControllerBase* controller = ControllerSeam::get().asController(object)) {
        return ControllerSeam::get().isRemoved(*controller);
    }
    return false;
}

void printSkippedState(int32_t kind) {
    const std::string line = "Unimplemented continous update received: " + std::string(netObjKindName(kind)) +
                             " (" + std::to_string(kind) + ")\n";
    consolePrint(line.c_str());
}

} // namespace

NetObjReceiver::NetObjReceiver() : clock(systemSecond) {
    // Both rates start in the current second, so the first report waits until a second has changed
    // instead of showing zeros at once.
    kindRateSecond = clock();
    messageRateSecond = kindRateSecond;
}

NetObjReceiver::~NetObjReceiver() = default;

void NetObjReceiver::setOwnId(uint64_t id) {
    ownId = id;
    // Bytes counted for the current second under the earlier id are dropped and do not enter the
    // next report.
    kindBytes.fill(0);
}

void NetObjReceiver::addCreatedCallback(int32_t kind, ObjectCallback callback) {
    createdCallbacks[kind] = std::move(callback);
}

void NetObjReceiver::addRemovedCallback(int32_t kind, ObjectCallback callback) {
    removedCallbacks[kind] = std::move(callback);
}

void NetObjReceiver::setSecondClock(SecondClock value) {
    // An empty function brings the system clock back. Both seconds are then read from the new
    // clock, since a value of the old one would look like a change of second.
    clock = value ? std::move(value) : SecondClock(systemSecond);
    kindRateSecond = clock();
    messageRateSecond = kindRateSecond;
}

// ---- classes ------------------------------------------------------------------------------------

std::shared_ptr<RigidBody> NetObjReceiver::createBody(uint8_t typeId) {
    switch (typeId) {
    case NetTypeStaticBody:
        return makeAligned<StaticBody>();
    case NetTypeDynamicBody:
        return makeAligned<DynamicBody>();
    case NetTypeGhostBody:
        return makeAligned<GhostBody>();
    default:
        // An unknown type id ends as null, which createNetObj answers with false, so the block is
        // skipped and the rest of the message still applies.
        return nullptr;
    }
}

std::shared_ptr<Joint> NetObjReceiver::createJoint(uint8_t typeId) {
    switch (typeId) {
    case NetTypeRotationalJoint:
        return makeAligned<RotationalJoint>();
    case NetTypeSpringJoint:
        return makeAligned<SpringJoint>();
    default:
        return nullptr;
    }
}

std::shared_ptr<NetObj> NetObjReceiver::createController(uint8_t typeId) {
    return constructObject(NetObjKindController, typeId);
}

std::shared_ptr<NetObj> NetObjReceiver::constructObject(int32_t kind, uint8_t typeId) {
    // Bodies, parts, joints and lifts are decided here and never reach the registered
    // constructors. Those serve interactive parts, characters of another type id and kinds not
    // listed.
    switch (kind) {
    case NetObjKindBody:
        return createBody(typeId);
    case NetObjKindChildShape:
        return typeId == NetTypeChildShape ? makeAligned<ChildShape>() : nullptr;
    case NetObjKindJoint:
        return createJoint(typeId);
    case NetObjKindCharacter:
        if (typeId == NetTypeCharacter) {
            return makeAligned<Character>();
        }
        break;
    case NetObjKindLift:
        return typeId == NetTypeLift ? makeAligned<Lift>() : nullptr;
    default:
        break;
    }
    const auto& classes = registeredClasses();
    const auto found = classes.find({kind, typeId});
    // A registered constructor takes precedence over createReplica. When it returns null, that is
    // the answer; the built-in parts are not tried after it.
    if (found == classes.end() || !found->second) {
        // The interactive parts this build has.
        if (kind == NetObjKindController) {
            return FunctionalPartData::createReplica(typeId);
        }
        return nullptr;
    }
    std::shared_ptr<NetObj> object = found->second();
    // A constructor registered under the wrong kind is not trusted with the kind's map.
    return object && object->getKind() == kind ? object : nullptr;
}

void NetObjReceiver::registerObjectClass(int32_t kind, uint8_t typeId, ObjectFactory factory) {
    // A second registration for the same kind and type id replaces the first, and an empty factory
    // removes it. The table is shared by all receivers in the process.
    if (factory) {
        registeredClasses()[{kind, typeId}] = std::move(factory);
    } else {
        registeredClasses().erase({kind, typeId});
    }
}

// ---- objects ------------------------------------------------------------------------------------

std::shared_ptr<NetObj> NetObjReceiver::findNetObj(int32_t kind, int32_t id) const {
    const GOMBase* registry = GOMBase::getInstance();
    // Without a registry no object is found, so updates and removals answer false instead of
    // failing.
    if (registry == nullptr) {
        return nullptr;
    }
    std::shared_ptr<NetObj> object;
    switch (kind) {
    case NetObjKindBody:
        object = registry->getBody(id);
        break;
    case NetObjKindChildShape:
        object = registry->getChildShape(id);
        break;
    case NetObjKindJoint:
        object = registry->getJoint(id);
        break;
    case NetObjKindController:
        object = registry->getController(id);
        break;
    case NetObjKindCharacter:
        object = registry->getCharacter(id);
        break;
    case NetObjKindLift:
        object = registry->getLift(id);
        break;
    default:
        break;
    }
    // An object already removed waits only for the registry's next pass; it takes nothing more.
    return object && !isMarkedRemoved(*object) ? object : nullptr;
}

bool NetObjReceiver::createNetObj(int32_t kind, uint8_t typeId, int32_t id, BitStream& stream,
                                  bool fromSave) {
    GOMBase* registry = GOMBase::getInstance();
    // Refuses an id that is in use, so a repeated create block cannot replace a live object. One
    // marked as removed does not count here; whether its id can be taken again is left to the
    // registry's add.
    if (registry == nullptr || findNetObj(kind, id)) {
        return false;
    }
    std::shared_ptr<NetObj> object = constructObject(kind, typeId);
    if (!object) {
        return false;
    }
    object->deserializeCreate(stream, fromSave);
    // The object was constructed without the header's id, so this compares the id it holds after
    // reading with the one announced. On a mismatch it is dropped before init and before the
    // registry has seen it.
    if (object->getId() != id) {
        return false;
    }
    // The object receives its own shared pointer here, ahead of being added, so it is initialised
    // by the time others can find it.
    object->init(object);

    switch (kind) {
    case NetObjKindBody:
        // The downcast needs no check, because constructObject makes objects of this kind through
        // createBody alone.
        return registry->addBody(std::static_pointer_cast<RigidBody>(object));
    case NetObjKindChildShape:
        return registry->addChildShape(std::static_pointer_cast<ChildShape>(object));
    case NetObjKindJoint:
        return registry->addJoint(object);
    case NetObjKindController: {
        // An interactive part carries the id of its part; without that part it has nowhere to
        // sit and is not kept. A part already removed (waiting for the registry's pass) counts
        // as gone: kept on it, the interactive part would outlive it here alone.
        std::shared_ptr<ChildShape> part =
            std::static_pointer_cast<ChildShape>(findNetObj(NetObjKindChildShape, id));
        ControllerBase* controller = ControllerSeam::get().asController(*object);
        // Three refusals: no live part with this id, an object that is not a controller, or a part
        // that already has one. Checking the last keeps an existing controller from being
        // replaced.
        if (!part || controller == nullptr || part->getController()) {
            return false;
        }
        // The pointer shares ownership with `object` but points at its ControllerBase side, so
        // part and registry keep one and the same object alive.
        part->setController(std::shared_ptr<ControllerBase>(object, controller));
        if (!registry->addController(object)) {
            // Undoes the link, so the part is not left holding a controller that the registry does
            // not know.
            part->setController(nullptr);
            return false;
        }
        return true;
    }
    case NetObjKindCharacter:
        return registry->addCharacter(object);
    case NetObjKindLift:
        return registry->addLift(object);
    default:
        return false;
    }
}

bool NetObjReceiver::updateNetObj(int32_t kind, int32_t id, BitStream& stream) {
    std::shared_ptr<NetObj> object = findNetObj(kind, id);
    if (!object) {
        return false;
    }
    // True means that the object was found and given the data; how much of it was read is not
    // checked.
    object->deserializeUpdate(stream);
    return true;
}

bool NetObjReceiver::preUpdateNetObj(int32_t kind, int32_t id, BitStream& stream) {
    // Only joints have a pre-update, matching the host's block order, where update kind 1 is
    // paired with kind 2 alone.
    if (kind != NetObjKindJoint) {
        return false;
    }
    std::shared_ptr<NetObj> joint = findNetObj(kind, id);
    if (!joint) {
        return false;
    }
    joint->deserializePreUpdate(stream);
    return true;
}

bool NetObjReceiver::removeNetObj(int32_t kind, int32_t id, BitStream& stream) {
    std::shared_ptr<NetObj> object = findNetObj(kind, id);
    GOMBase* registry = GOMBase::getInstance();
    if (!object || registry == nullptr) {
        return false;
    }
    // The removal data is read while the object is still fully in place, before it is marked or
    // taken out below.
    object->deserializeRemove(stream);
    switch (kind) {
    case NetObjKindBody:
        // Only marks the body. It stays registered until the registry's next pass, but findNetObj
        // hides it from here on, so later blocks for this id in the same message find nothing.
        std::static_pointer_cast<RigidBody>(object)->setRevision(-1);
        return true;
    case NetObjKindChildShape:
        std::static_pointer_cast<ChildShape>(object)->setRevision(-1);
        return true;
    case NetObjKindJoint:
        if (auto* joint = dynamic_cast<Joint*>(object.get())) {
            joint->setRevision(-1);
        }
        return true;
    case NetObjKindController:
        if (ControllerBase* controller = ControllerSeam::get().asController(*object)) {
            ControllerSeam::get().markRemoved(*controller);
        }
        return true;
    case NetObjKindCharacter:
        // The local shared pointer keeps the character alive once the registry has let go of it,
        // so its physics can still be destroyed afterwards.
        registry->removeCharacter(object);
        if (auto* character = dynamic_cast<Character*>(object.get())) {
            character->destroyPhysics();
        }
        return true;
    case NetObjKindLift:
        registry->removeLift(object);
        return true;
    default:
        return false;
    }
}

bool NetObjReceiver::applyObjectState(int32_t kind, int32_t id, uint32_t serverStep, BitStream& stream) {
    // Parts take no continuous state, and a kind out of range has no map to search. Both are named
    // on the console and count as skipped; the caller steps over their data.
    if (kind == NetObjKindChildShape || kind < 0 || kind >= NetObjKindCount) {
        printSkippedState(kind);
        return false;
    }
    std::shared_ptr<NetObj> object = findNetObj(kind, id);
    if (!object) {
        return false;
    }
    object->deserializeState(serverStep, stream);
    return true;
}

void NetObjReceiver::notifyCreated(int32_t kind, int32_t id) {
    const auto found = createdCallbacks.find(kind);
    if (found == createdCallbacks.end() || !found->second) {
        return;
    }
    // Looked up again instead of handed in, so the callback gets the object as the registry holds
    // it, and is not called if the object cannot be found.
    if (std::shared_ptr<NetObj> object = findNetObj(kind, id)) {
        found->second(object);
    }
}

void NetObjReceiver::notifyRemoved(int32_t kind, int32_t id) {
    const auto found = removedCallbacks.find(kind);
    if (found == removedCallbacks.end() || !found->second) {
        return;
    }
    if (std::shared_ptr<NetObj> object = findNetObj(kind, id)) {
        found->second(object);
    }
}

// ---- object blocks ------------------------------------------------------------------------------

bool NetObjReceiver::applyObjectBlock(int32_t kind, uint8_t typeId, int32_t updateKind, int32_t id,
                                      BitStream& data) {
    switch (updateKind) {
    case SyncStateCreated: {
        const bool created = createNetObj(kind, typeId, id, data, false);
        // The callback runs only once the object is registered, so it can look the object up by
        // its id.
        if (created) {
            notifyCreated(kind, id);
        }
        return created;
    }
    case SyncStatePreUpdate:
        return preUpdateNetObj(kind, id, data);
    case SyncStateChanged:
        return updateNetObj(kind, id, data);
    case SyncStateRemoved:
        // The order matters: after removeNetObj the lookup would no longer return the object and
        // the callback would never run. The callback therefore sees it before its removal data is
        // read.
        notifyRemoved(kind, id);
        return removeNetObj(kind, id, data);
    default:
        return false;
    }
}

bool NetObjReceiver::readObjectBlocks(const uint8_t* blocks, size_t size) {
    // Reads the caller's bytes in place, so they must stay valid during the call.
    BitStream stream(blocks, size, false);
    return readObjectBlocks(stream);
}

bool NetObjReceiver::readObjectBlocks(BitStream& stream) {
    UpdateLog log;
    bool allApplied = true;
    for (;;) {
        // Blocks begin on byte boundaries. Aligning before the test for the end also keeps
        // leftover padding bits from being taken for another block.
        stream.alignReadToByteBoundary();
        if (stream.getNumberOfUnreadBits() == 0) {
            break;
        }
        ObjectBlockHeader header;
        if (!readObjectBlockHeader(stream, header)) {
            // Nothing after a broken length can be found again.
            ++counts.messagesCutShort;
            allApplied = false;
            log.error();
            // Moves to the end, so that the caller finds the stream used up and does not read on
            // in the middle of a broken block.
            stream.setReadOffset(stream.getNumberOfBitsUsed());
            break;
        }
        // The kind comes from the message and is checked before it is used as an index. The bytes
        // are counted whether or not the block can be applied.
        if (header.kind < NetObjKindCount) {
            counts.blockBytes[static_cast<size_t>(header.kind)] += header.length;
        }
        BitStream data = blockData(stream, header, ObjectBlockHeader::ObjectHeaderBytes);
        const bool applied = applyObjectBlock(header.kind, header.typeId, header.operation, header.id, data);
        if (applied) {
            ++counts.blocksApplied;
            log.add(header.operation, header.kind, header.id);
        } else {
            // One block that fails does not stop the others: the message goes on with the next
            // one, and only the result and the log tell of it.
            ++counts.blocksSkipped;
            allApplied = false;
            log.error();
        }
        // Continues from the length in the header and not from where the object stopped reading,
        // so an object that reads too little cannot shift the blocks after it.
        stream.setReadOffset(header.endBit());
    }
    log.print();
    return allApplied;
}

// ---- continuous states --------------------------------------------------------------------------

void NetObjReceiver::storeObjectStates(const uint8_t* message, size_t size) {
    // The step count: the four bytes after the id.
    constexpr size_t StepBytes = 4;
    // A message with nothing after its id byte leaves the stored payload alone, though its size
    // still enters the rate below.
    if (message != nullptr && size > 1) {
        // The payload starts with the step, so its first four bytes are compared with the four
        // after the message's id. Equal bytes mean both messages belong to one step of the host.
        const bool sameStep = payload.size() >= StepBytes && size > 1 + StepBytes &&
                              std::equal(payload.begin(), payload.begin() + StepBytes, message + 1);
        if (sameStep && payload.size() + (size - 1 - StepBytes) <= MaxStatePayloadBytes) {
            // Leaves out id and step, so the payload keeps a single step in front. A payload of
            // 104 bytes and a message of 55 bytes for the same step make 104 + 50 = 154 bytes.
            payload.insert(payload.end(), message + 1 + StepBytes, message + size);
        } else {
            // Otherwise the message takes the place of what was stored, so the payload holds
            // blocks of one step only and cannot pile up while update is not called.
            payload.assign(message + 1, message + size);
        }
    }
    const int64_t second = clock();
    // Messages of 300 and 200 bytes in one second and 120 in a later one show 500 when the third
    // arrives, and the count goes on from 120. Without a further message the panel keeps its
    // value.
    if (second != messageRateSecond) {
        infoPanelIntHook("Continuous (B/s)", static_cast<int>(messageBytesThisSecond));
        messageRateSecond = second;
        messageBytesThisSecond = size;
    } else {
        messageBytesThisSecond += size;
    }
}

void NetObjReceiver::reportKindRates(int64_t second) {
    // Called from each update, so a second without states is reported as 0 for each kind, unlike
    // the message rate, which waits for the next message.
    if (second == kindRateSecond) {
        return;
    }
    kindRateSecond = second;
    for (int32_t kind = 0; kind < NetObjKindCount; ++kind) {
        const std::string name = std::string("Continuous ") + netObjKindName(kind) + " (B/s)";
        infoPanelIntHook(name.c_str(), static_cast<int>(kindBytes[static_cast<size_t>(kind)]));
        kindBytes[static_cast<size_t>(kind)] = 0;
    }
}

void NetObjReceiver::applyStatePayload() {
    // Reads the payload in place, so it must not be changed until the last block is applied;
    // update clears it afterwards.
    BitStream stream(payload.data(), payload.size(), false);
    uint32_t serverStep = 0;
    // A payload shorter than the step holds no block that could be applied, so it is only counted
    // as cut short.
    if (!stream.read(serverStep)) {
        ++counts.messagesCutShort;
        return;
    }
    while (stream.getNumberOfUnreadBits() > 0) {
        ObjectBlockHeader header;
        if (!readStateBlockHeader(stream, header)) {
            ++counts.messagesCutShort;
            // Blocks before the broken header stay applied. Without a usable length the start of
            // the next block is unknown, so the rest is dropped.
            return;
        }
        BitStream data = blockData(stream, header, ObjectBlockHeader::StateHeaderBytes);
        if (applyObjectState(header.kind, header.id, serverStep, data)) {
            ++counts.statesApplied;
        } else {
            ++counts.statesSkipped;
        }
        // Skipped states count as well, since these figures measure what was received and not what
        // was used.
        if (header.kind < NetObjKindCount) {
            kindBytes[header.kind] += header.length;
            counts.stateBytes[static_cast<size_t>(header.kind)] += header.length;
        }
        stream.setReadOffset(header.endBit());
    }
}

void NetObjReceiver::update() {
    // Comes before the payload is applied, so the bytes of this call count towards the second now
    // beginning and not the one being reported.
    reportKindRates(clock());
    if (!payload.empty()) {
        applyStatePayload();
        // An empty payload marks that nothing is waiting, so the same states are not applied again
        // by the next call.
        payload.clear();
    }
    // The panel entries appear only once a state block has been handled. They show running counts,
    // unlike the per-second figures above.
    if (counts.statesApplied != 0 || counts.statesSkipped != 0) {
        infoPanelIntHook("Continuous updates", static_cast<int>(counts.statesApplied));
        infoPanelIntHook("Continuous updates skipped", static_cast<int>(counts.statesSkipped));
    }
}
