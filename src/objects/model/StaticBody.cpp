#include "objects/model/StaticBody.h"

#include "objects/geometry/TransformRecord.h"
#include "objects/model/BodyCarrier.h"
#include "objects/model/ChildShape.h"
#include "objects/model/GOMBase.h"
#include "objects/physics/BodyPhysicsBuilder.h"
#include "platform/peer/BitStream.h"

#include <cmath>

namespace {

// A world coordinate in cells, rounded half away from zero and cut toward zero.
int32_t toCell(float value) {
    const float cells = value * 4.0f;
    const float rounded = cells >= 0.0f ? cells + 0.5f : cells - 0.5f;
    return static_cast<int32_t>(std::trunc(rounded));
}

} // namespace

void StaticBody::init(const std::shared_ptr<NetObj>& self_) {
    RigidBody::init(self_);
    liftId = -1;
}

// ---- data layouts ------------------------------------------------------------------------------

void StaticBody::serializeCreate(uint64_t recipient, BitStream& stream) {
    RigidBody::serializeCreate(recipient, stream);
    // A receiver makes a lift standing at its level (a joining player, the save file): a body
    // the lift carries goes there as it will stand when the platform has arrived.
    btTransform pose = transform;
    std::shared_ptr<NetObj> holder;
    if (const BodyCarrier* lift = liftId > 0 ? findLift(liftId, holder) : nullptr) {
        pose.getOrigin().setZ(pose.getOrigin().z() + lift->travelToLevel());
    }
    stream.write(TransformRecord::fromTransform(pose));
}

void StaticBody::deserializeCreate(BitStream& stream, bool authoritative_) {
    RigidBody::deserializeCreate(stream, authoritative_);
    TransformRecord record;
    if (!stream.read(record)) {
        return;
    }
    transform = record.isFinite() ? record.toTransform() : unusablePoseFallback();
}

void StaticBody::serializeUpdate(uint64_t, BitStream& stream, bool) {
    stream.write(liftId);
}

BodyCarrier* StaticBody::findLift(int32_t id, std::shared_ptr<NetObj>& holder) {
    GOMBase* registry = GOMBase::getInstance();
    holder = registry != nullptr ? registry->getLift(id) : nullptr;
    return dynamic_cast<BodyCarrier*>(holder.get());
}

void StaticBody::startOnPlatform(const BodyCarrier& lift) {
    GOMBase* registry = GOMBase::getInstance();
    if (registry == nullptr || !registry->getPhysics() || registry->getBodyPhysics(id)) {
        return;
    }
    // The pose is where the body stands once the platform has arrived at its level. The platform
    // may still be under way: the body starts where the platform, carrying it in this process's
    // physics, brings it to that pose.
    transform.getOrigin().setZ(transform.getOrigin().z() - lift.travelToLevel());
}

void StaticBody::deserializeUpdate(BitStream& stream) {
    int32_t newLiftId = 0;
    if (stream.read(newLiftId) && newLiftId != liftId) {
        std::shared_ptr<RigidBody> me = self.lock();
        std::shared_ptr<NetObj> holder;
        if (newLiftId > 0) {
            BodyCarrier* lift = findLift(newLiftId, holder);
            if (lift != nullptr && me) {
                lift->attachBody(me);
                liftId = newLiftId;
                // The pose came as it will stand once the sender's platform has arrived; this
                // platform may be under way behind or ahead of the sender's.
                if (!isAuthoritative()) {
                    startOnPlatform(*lift);
                }
            } else {
                liftId = 0;
            }
        } else {
            if (liftId > 0) {
                if (BodyCarrier* lift = findLift(liftId, holder); lift != nullptr && me) {
                    lift->detachBody(me);
                }
            }
            liftId = newLiftId;
        }
    }
    applyUpdateRevision();
}

void StaticBody::deserializeRemove(BitStream&) {
    if (liftId <= 0) {
        return;
    }
    std::shared_ptr<NetObj> holder;
    BodyCarrier* lift = findLift(liftId, holder);
    std::shared_ptr<RigidBody> me = self.lock();
    if (lift != nullptr && me) {
        lift->detachBody(me);
    }
}

// ---- physics -----------------------------------------------------------------------------------

std::shared_ptr<BodyPhysicsProxy> StaticBody::createPhysics() {
    return BodyPhysicsBuilder::buildFixed(*this, liftId > 0 ? KinematicCollisionFlags : StaticCollisionFlags,
                                          false);
}

void StaticBody::mergeFrom(const std::shared_ptr<StaticBody>& other) {
    std::shared_ptr<RigidBody> me = self.lock();
    if (!other || !me || other.get() == this) {
        return;
    }
    const btVector3& from = other->getTransform().getOrigin();
    const btVector3& to = transform.getOrigin();
    const Vec3i offset(toCell(from.x()) - toCell(to.x()), toCell(from.y()) - toCell(to.y()),
                       toCell(from.z()) - toCell(to.z()));
    GOMBase* registry = GOMBase::getInstance();
    for (uint32_t count = other->getChildShapeCount(); count > 0; count = other->getChildShapeCount()) {
        std::shared_ptr<ChildShape> part = other->getChildShape(count - 1);
        if (registry != nullptr) {
            registry->detachChildShape(other, part);
        } else {
            other->removeChildShape(part);
        }
        if (other->getChildShapeCount() >= count) {
            break; // the part would not leave: stop rather than loop for ever
        }
        part->shiftBy(offset);
        if (registry != nullptr) {
            registry->attachChildShape(me, part);
        } else {
            addChildShape(part);
        }
    }
}

// ---- kind change -------------------------------------------------------------------------------

std::shared_ptr<RigidBody> convertToStaticBody(const std::shared_ptr<RigidBody>& body) {
    GOMBase* registry = GOMBase::getInstance();
    if (!body || body->isStatic() || registry == nullptr) {
        return {};
    }
    std::shared_ptr<RigidBody> result = registry->createStaticBody(body->getTransform());
    if (result) {
        moveAllChildShapes(body, result);
    }
    return result;
}
