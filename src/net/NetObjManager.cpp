#include "net/NetObjManager.h"

#include "objects/NetObj.h"

NetObjManager::NetObjManager() {
    init();
}

NetObjManager::~NetObjManager() = default;

NetObjManager* NetObjManager::getInstance() {
    return dynamic_cast<NetObjManager*>(NetObjManagerBase::getInstance());
}

void NetObjManager::init() {
    pending.assign(NetObjKindCount, ObjectList());
    registered.assign(NetObjKindCount, ObjectList());
    // Lifts first (a moved lift is removed and made anew before anything stands on it), joint
    // pre-updates before any body is made or part removed, parts before the bodies' updates,
    // joints after their parts.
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
    if (kind < 0 || kind >= NetObjKindCount) {
        return;
    }
    if (object->getSyncState() != SyncStateNone) {
        pending[static_cast<size_t>(kind)].push_back(object);
    }
}

void NetObjManager::updateNetObj(const std::shared_ptr<NetObj>& object, float dt) {
    if (!object) {
        return;
    }
    object->advanceSendTimer(dt);
    if (object->hasStateUpdates()) {
        updateList.push_back(object);
    }
}

void NetObjManager::afterCreatesSent() {
    for (int32_t kind = 0; kind < NetObjKindCount; ++kind) {
        ObjectList& known = registered[static_cast<size_t>(kind)];
        for (const auto& object : pending[static_cast<size_t>(kind)]) {
            const int32_t state = object->getSyncState();
            if (state == SyncStateCreated) {
                known.push_back(object);
            } else if (state == SyncStateRemoved) {
                std::erase(known, object);
            }
            object->markSynced();
            object->onUpdateSent();
        }
        pending[static_cast<size_t>(kind)].clear();
    }
}

void NetObjManager::afterStateUpdatesSent() {
    for (const auto& object : updateList) {
        object->clearSendTimer();
    }
    updateList.clear();
}

const NetObjManager::ObjectList& NetObjManager::getPending(int32_t kind) const {
    static const ObjectList none;
    return kind >= 0 && kind < NetObjKindCount ? pending[static_cast<size_t>(kind)] : none;
}

const NetObjManager::ObjectList& NetObjManager::getRegistered(int32_t kind) const {
    static const ObjectList none;
    return kind >= 0 && kind < NetObjKindCount ? registered[static_cast<size_t>(kind)] : none;
}
