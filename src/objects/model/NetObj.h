#pragma once

#include "app/Aligned16Base.h"

#include <cstdint>
#include <limits>
#include <memory>

class BitStream;

// Object kinds: the same numbers index the registry's maps, the host's per-kind lists and the
// kind byte of object blocks and save records.
inline constexpr int32_t NetObjKindBody = 0;
inline constexpr int32_t NetObjKindChildShape = 1;
inline constexpr int32_t NetObjKindJoint = 2;
inline constexpr int32_t NetObjKindController = 3;
inline constexpr int32_t NetObjKindCharacter = 4;
inline constexpr int32_t NetObjKindLift = 5;
inline constexpr int32_t NetObjKindCount = 6;

// Sync states (what the clients and the save file still lack). The operation byte of an
// object block uses the same numbers, plus 1 for a joint's pre-update.
inline constexpr int32_t SyncStateNone = 0;
inline constexpr int32_t SyncStatePreUpdate = 1;
inline constexpr int32_t SyncStateCreated = 2;
inline constexpr int32_t SyncStateRemoved = 3;
inline constexpr int32_t SyncStateChanged = 4;

// Network type ids of the objects other than controllers; a type id is read within its object
// kind, so the lift and the child shape both use 0. The controllers' ids (5 to 16, 20 and 21)
// are ControllerNetType (parts/ControllerBase.h).
inline constexpr uint8_t NetTypeChildShape = 0;
inline constexpr uint8_t NetTypeStaticBody = 1;
inline constexpr uint8_t NetTypeDynamicBody = 2;
inline constexpr uint8_t NetTypeRotationalJoint = 3;
inline constexpr uint8_t NetTypeSpringJoint = 4;
inline constexpr uint8_t NetTypeCharacter = 17;
inline constexpr uint8_t NetTypeGhostBody = 19;
inline constexpr uint8_t NetTypeLift = 0;

// Send interval of objects that never send a periodic state: the largest float.
inline constexpr float NeverSendInterval = std::numeric_limits<float>::max();

// Short names for statistics and log lines: "B", "CS", "J", "Cont", "Char", "Lift" for kinds
// 0 to 5, "NULL" for anything else.
const char* netObjKindName(int32_t kind);
// Operation names: 1 "PU", 2 "C", 3 "R", 4 "U", anything else "NULL".
const char* netObjSyncStateName(int32_t state);

// What the clients lack of an object that was sent at sentRevision and stands at revision now:
// the whole object (changed since it was made and never sent), its change, its removal (once it
// had been sent), or nothing.
int32_t revisionSyncState(int32_t revision, int32_t sentRevision);

// Base of every object that the host replicates to its clients and keeps in the saved world:
// bodies, child shapes, joints, controllers, characters and lifts. It holds the replication
// state that all of them share and the interface through which the registry, the host's
// writer, the client's receiver and the save store handle any object without knowing its kind.
//
// Objects live in shared pointers. Right after construction the creator calls init with the
// object's own shared pointer; the registry then registers it. Removal marks the object (each
// kind says how) and the registry erases it in its next synchronise pass, then calls onRemoved.
//
// No lock: the registry's passes and the host's replication run on the main thread, the World
// task's fixed steps never at the same time as those passes.
class NetObj : public Aligned16Base {
public:
    NetObj() = default;
    NetObj(const NetObj&) = default;
    NetObj& operator=(const NetObj&) = default;
    virtual ~NetObj();

    virtual int32_t getId() const = 0;
    virtual int32_t getKind() const = 0;
    virtual uint8_t getTypeId() const = 0;
    virtual int32_t getSyncState() const = 0;
    // The host calls this after the object's block went out.
    virtual void markSynced() = 0;

    // Send timer += dt.
    virtual void advanceSendTimer(float dt);
    // Whether the object wants a state update this frame; false by default.
    virtual bool hasStateUpdates();
    // With a finite send interval, timer = interval - dt: with dt 0 the object is due at once,
    // with dt d after d more seconds of advance. With the endless interval nothing happens.
    virtual void resetSendTimer(float dt);
    virtual void clearSendTimer();

    // Data of the object for the client `recipient` (the save store passes 0). Every kind's
    // reader stores the authoritative flag before it reads. The defaults write and read nothing.
    virtual void serializeCreate(uint64_t recipient, BitStream& stream);
    virtual void deserializeCreate(BitStream& stream, bool authoritative);
    virtual void serializeRemove(uint64_t recipient, BitStream& stream);
    // Run on a removal block before the receiver marks the object removed; kinds unlink here.
    virtual void deserializeRemove(BitStream& stream);
    virtual void serializePreUpdate(uint64_t recipient, BitStream& stream);
    virtual void deserializePreUpdate(BitStream& stream);
    // full: false for the per-frame changes, true for a joining client and for save records.
    virtual void serializeUpdate(uint64_t recipient, BitStream& stream, bool full);
    virtual void deserializeUpdate(BitStream& stream);
    virtual void serializeState(uint64_t recipient, BitStream& stream);
    // tick: the host's physics step count that the state message carries.
    virtual void deserializeState(uint32_t tick, BitStream& stream);
    virtual void onUpdateSent();
    virtual bool isVisibleTo(uint64_t recipient);
    virtual bool isPersistent();
    // Seconds between state updates; the largest float (never) by default.
    virtual float sendInterval();
    // True when the sync state is created or changed, else when the send timer has reached the
    // send interval.
    virtual bool isDue();

    // Gives the object its own shared pointer, right after it was made. Kinds with revisions
    // set both revisions to 0 here.
    virtual void init(const std::shared_ptr<NetObj>& self);
    // Called by the registry after it erased the object; nothing by default.
    virtual void onRemoved();

    bool isAuthoritative() const { return authoritative != 0; }
    void setAuthoritative(bool value) { authoritative = value ? 1 : 0; }
    float getSendTimer() const { return sendTimer; }

protected:
    // 1 where this process decides the object's changes (the host's factories, the saved
    // world); 0 for replicas built from network data.
    uint8_t authoritative = 1;
    float sendTimer = 0.0f;
};
