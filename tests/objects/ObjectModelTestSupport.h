#pragma once

#include "objects/database/ItemUuid.h"
#include "objects/model/ChildShape.h"
#include "objects/model/DynamicBody.h"
#include "objects/model/NetObj.h"
#include "objects/model/NetObjManagerBase.h"
#include "objects/model/StaticBody.h"
#include "objects/shapes/BoxShape.h"

#include <memory>
#include <utility>
#include <vector>

namespace objtest {

inline const ItemUuid blockUuid = makeItemUuid("0a0b0c0d-1111-2222-3333-444455556666");

// A block part of the given size at a cell, not yet in any body (id as given, revisions 0).
inline std::shared_ptr<ChildShape> makePart(const Vec3i& cell, const Vec3i& size = {1, 1, 1},
                                            uint8_t faces = FacesAll, int32_t id = 0,
                                            const Vec3i& zAxis = {0, 0, 1}, const Vec3i& xAxis = {1, 0, 0}) {
    auto shape = makeAligned<BoxShape>(blockUuid, 0u, size, 1000.0f, true);
    shape->setFaces(faces);
    auto part = makeAligned<ChildShape>(cell, zAxis, xAxis, shape, id);
    part->setSelf(part);
    return part;
}

template <class Kind = StaticBody>
std::shared_ptr<RigidBody> makeBody(int32_t id = 1,
                                    const btTransform& transform = btTransform::getIdentity()) {
    std::shared_ptr<RigidBody> body = makeAligned<Kind>(transform, id);
    body->init(body);
    return body;
}

// Stands in for the host's replication manager: while it lives this process is the host.
// It records what the registry hands it.
class RecordingHost : public NetObjManagerBase {
public:
    void addNetObj(const std::shared_ptr<NetObj>& object) override {
        added.emplace_back(object, object->getSyncState());
    }
    void updateNetObj(const std::shared_ptr<NetObj>& object, float dt) override {
        object->advanceSendTimer(dt);
        stepped.push_back(object);
    }

    // Object and the sync state it had when it was handed over.
    std::vector<std::pair<std::shared_ptr<NetObj>, int32_t>> added;
    std::vector<std::shared_ptr<NetObj>> stepped;
};

// A replicated object of any kind, with the revision pair of the kinds that have one.
class TestObject : public NetObj {
public:
    TestObject(int32_t kind_, int32_t id_) : kind(kind_), id(id_) {}

    int32_t getId() const override { return id; }
    int32_t getKind() const override { return kind; }
    uint8_t getTypeId() const override { return 99; }
    int32_t getSyncState() const override { return syncState; }
    void markSynced() override { syncState = SyncStateNone; }
    float sendInterval() override { return interval; }
    void onRemoved() override { ++removedCalls; }

    int32_t kind;
    int32_t id;
    int32_t syncState = SyncStateNone;
    float interval = NeverSendInterval;
    int removedCalls = 0;
};

} // namespace objtest
