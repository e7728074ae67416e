/*
 * Supplies the fallback behaviour that a replicated object inherits when its kind overrides
 * nothing, plus the shared revision comparison and the short log names. A sync state or a running
 * send timer makes an object due: the timer is advanced by frame time, compared with the send
 * interval, then reset or cleared.
 */
#include "objects/model/NetObj.h"

#include "objects/model/RevisionCounter.h"

const char* netObjKindName(int32_t kind) {
    switch (kind) {
    case NetObjKindBody:
        return "B";
    case NetObjKindChildShape:
        return "CS";
    case NetObjKindJoint:
        return "J";
    case NetObjKindController:
        return "Cont";
    case NetObjKindCharacter:
        return "Char";
    case NetObjKindLift:
        return "Lift";
    default:
        return "NULL";
    }
}

// The test for a first send comes first because isAfter also holds for 5 against 0. Revision 5
// gives created when 0 was sent and changed when 3 was sent; -1 gives removed after 3, but nothing
// after 0.
int32_t revisionSyncState(int32_t revision, int32_t sentRevision) {
    if (sentRevision == 0 && revision > 0) {
        return SyncStateCreated;
    }
    if (RevisionCounter::isAfter(revision, sentRevision)) {
        return SyncStateChanged;
    }
    if (sentRevision > 0 && revision < 0) {
        return SyncStateRemoved;
    }
    return SyncStateNone;
}

const char* netObjSyncStateName(int32_t state) {
    switch (state) {
    case SyncStatePreUpdate:
        return "PU";
    case SyncStateCreated:
        return "C";
    case SyncStateRemoved:
        return "R";
    case SyncStateChanged:
        return "U";
    default:
        return "NULL";
    }
}

NetObj::~NetObj() = default;

void NetObj::advanceSendTimer(float dt) {
    sendTimer += dt;
}

bool NetObj::hasStateUpdates() {
    return false;
}

// The endless interval must be skipped: the largest float minus a small dt rounds back to itself,
// which would make the object due at once.
void NetObj::resetSendTimer(float dt) {
    const float interval = sendInterval();
    if (interval < NeverSendInterval) {
        sendTimer = interval - dt;
    }
}

void NetObj::clearSendTimer() {
    sendTimer = 0.0f;
}

void NetObj::serializeCreate(uint64_t, BitStream&) {}
// The flag is stored even though no data is read.
void NetObj::deserializeCreate(BitStream&, bool authoritative_) {
    setAuthoritative(authoritative_);
}
void NetObj::serializeRemove(uint64_t, BitStream&) {}
void NetObj::deserializeRemove(BitStream&) {}
void NetObj::serializePreUpdate(uint64_t, BitStream&) {}
void NetObj::deserializePreUpdate(BitStream&) {}
void NetObj::serializeUpdate(uint64_t, BitStream&, bool) {}
void NetObj::deserializeUpdate(BitStream&) {}
void NetObj::serializeState(uint64_t, BitStream&) {}
void NetObj::deserializeState(uint32_t, BitStream&) {}
void NetObj::onUpdateSent() {}

bool NetObj::isVisibleTo(uint64_t) {
    return true;
}

bool NetObj::isPersistent() {
    return true;
}

float NetObj::sendInterval() {
    return NeverSendInterval;
}

bool NetObj::isDue() {
    const int32_t state = getSyncState();
    if (state == SyncStateCreated || state == SyncStateChanged) {
        return true;
    }
    // A removed object also lands here, so its removal alone does not make it due.
    return sendTimer >= sendInterval();
}

void NetObj::init(const std::shared_ptr<NetObj>&) {}

void NetObj::onRemoved() {}
