/*
 * Turns a held attack action into removal requests for the part, joint, lift or box of blocks
 * under the aim. On a body, update offers the action to the drag box first; when that declines, a
 * hold timer runs, and it starts over when the target changes. A finished drag or hold only pushes
 * a request onto the queues. synchronize fetches the selected body's transform, which later drag
 * updates invert to get from world to body space and showRemoveBox uses to place the box.
 */
#include "tools/Destruction.h"

#include "app/console/GlobalHooks.h"
#include "audio/AudioEventInterface.h"
#include "gui/state/HudState.h"
#include "net/ClientRequestQueues.h"
#include "objects/model/ChildShape.h"
#include "objects/model/GOMBase.h"
#include "objects/model/Joint.h"
#include "objects/model/RigidBody.h"
#include "objects/physics/AimHit.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "tools/GridSnap.h"
#include "tools/Visualization.h"

namespace {

// The resize sound's "size" is the box volume over this.
constexpr float ResizeVolumeScale = 225.0f;

// The transpose equals the inverse only for a pure rotation, so the transform must carry no scale.
// The origin is negated and turned by the same basis.
btTransform inverseOf(const btTransform& transform) {
    const btMatrix3x3 basis = transform.getBasis().transpose();
    return btTransform(basis, basis * -transform.getOrigin());
}

} // namespace

Destruction::Destruction() : PlayerMode("Destruction - Resize") {}

Destruction::~Destruction() = default;

void Destruction::clearHold() {
    holdTimer = 0.0f;
    holdKind = HoldNone;
    holdId = HoldNone;
}

// With steps of 0.1 s, the first frame on a target only stores it, the next four bring the timer
// to 0.4, and the sixth finds it above 0.35 and sends the removal. The timer must still be 0 when
// the start event is tested, so the step is added afterwards.
void Destruction::advanceHold(float dt, bool announce) {
    if (announce && holdTimer == 0.0f) {
        raise(CE_REMOVAL_STARTED);
    }
    holdTimer += dt;
    // The heads-up display's removal ring: 1 at the moment the removal goes out. It takes the
    // value once a frame and starts again from 0, so a hold that ends leaves no ring behind.
    HudState::shared().setProgress(holdTimer * ProgressPerSecond);
}

bool Destruction::update(int32_t attackAction, const AimHit& aim, float dt) {
    if (attackAction == 0) {
        selection.clear();
        clearHold();
    } else if (aim.hit) {
        bool handled = false;
        if (aim.kind > 0) {
            if (handleDragBox(attackAction, aim)) {
                clearHold();
                return true;
            }
            // A release (3) never counts toward a hold, so letting go before the time is up sends
            // nothing.
            if (attackAction != 3) {
                handled = holdRemoveShape(aim, dt);
            }
        } else if (aim.kind == AimHit::KindJointPick) {
            if (attackAction != 3) {
                handled = holdRemoveJoint(aim, dt);
            }
        } else if (aim.kind == AimHit::KindLiftPlatform || aim.kind == AimHit::KindLiftBase) {
            if (attackAction != 3) {
                handled = holdRemoveLift(aim, dt);
            }
        }
        // A running hold drops the drag selection, so the two never go on together.
        if (handled) {
            selection.clear();
            return true;
        }
    }
    // Reached when nothing took the action. The timer has to be read before clearHold sets it to
    // 0, or a hold broken off midway would raise no event.
    if (holdTimer > 0.0f) {
        raise(CE_REMOVAL_CANCELLED);
    }
    clearHold();
    return false;
}

// Press begins the selection, hold and release both update it, and release then sends the box.
// Returning false on a press lets update try the timed hold on the same target.
bool Destruction::handleDragBox(int32_t action, const AimHit& aim) {
    if (action == 1) {
        if (selection.begin(aim)) {
            return true;
        }
        selection.clear();
        return false;
    }
    if (action == 2 || action == 3) {
        if (!selection.update(aim, inverseOf(selectionTransform))) {
            selection.clear();
            return false;
        }
        if (action == 2) {
            return true;
        }
        sendRemoveBox();
        raise(CE_REMOVAL_STARTED);
        raise(CE_PART_REMOVED);
        selection.clear();
        return true;
    }
    selection.clear();
    return false;
}

bool Destruction::holdRemoveShape(const AimHit& aim, float dt) {
    // holdKind stores the body id here. Body ids reaching this method are positive, so they cannot
    // be mistaken for the negative joint, lift and none values. A change of body or of part
    // restarts the hold.
    if (aim.kind != holdKind || aim.subId != holdId) {
        holdTimer = 0.0f;
        holdKind = aim.kind;
        holdId = aim.subId;
        return true;
    }
    const GOMBase* registry = GOMBase::getInstance();
    const std::shared_ptr<RigidBody> body = registry != nullptr ? registry->getBody(aim.kind) : nullptr;
    // The negative check comes before the cast, which would otherwise turn -1 into a huge index.
    const std::shared_ptr<ChildShape> part =
        body && aim.subId >= 0 ? body->getChildShape(static_cast<uint32_t>(aim.subId)) : nullptr;
    if (!part) {
        return false;
    }
    if (part->hasShape() && part->getShape()->isBlock()) {
        // Blocks go with the drag box.
        clearHold();
        return false;
    }
    if (holdTimer > HoldTime) {
        if (queues != nullptr) {
            RemoveRequest request;
            request.target = body->getId();
            request.targetSub = part->getId();
            queues->remove.push(request);
        }
        raise(CE_PART_REMOVED);
        // Clearing the target as well as the timer makes a button that stays down begin a whole
        // new hold on whatever is aimed at next.
        clearHold();
    } else {
        advanceHold(dt, true);
    }
    return true;
}

bool Destruction::holdRemoveJoint(const AimHit& aim, float dt) {
    if (holdKind != HoldJoint || holdId != aim.subId) {
        holdTimer = 0.0f;
        holdKind = HoldJoint;
        holdId = aim.subId;
        return true;
    }
    if (holdTimer > HoldTime) {
        const GOMBase* registry = GOMBase::getInstance();
        // The joint may have gone during the hold, so it is looked up again before sending. If it
        // is gone the hold still ends, without a request.
        if (registry != nullptr && registry->findJoint(aim.subId) && queues != nullptr) {
            queues->removeJoint.push(static_cast<uint32_t>(aim.subId));
        }
        clearHold();
    } else {
        advanceHold(dt, true);
    }
    return true;
}

bool Destruction::holdRemoveLift(const AimHit& aim, float dt) {
    // Platform and base share HoldLift, so moving the aim between them keeps the timer running as
    // long as the sub id stays the same.
    if (holdKind != HoldLift || holdId != aim.subId) {
        holdTimer = 0.0f;
        holdKind = HoldLift;
        holdId = aim.subId;
        return true;
    }
    if (holdTimer > HoldTime) {
        if (queues != nullptr) {
            RemoveRequest request;
            request.target = RemoveRequest::TargetLift;
            request.targetSub = aim.subId;
            queues->remove.push(request);
        }
        clearHold();
    } else {
        advanceHold(dt, false);
    }
    return true;
}

void Destruction::sendRemoveBox() {
    const GOMBase* registry = GOMBase::getInstance();
    if (registry != nullptr && registry->getBody(selection.bodyId) && queues != nullptr) {
        const Vec3i min = selection.getMinCorner();
        RemoveRequest request;
        request.target = selection.bodyId;
        request.targetSub = 0;
        request.minCell = min;
        // The end cell is exclusive: a minimum of (2, 0, 1) with size (3, 1, 1) gives (5, 1, 2),
        // covering x cells 2 to 4.
        request.endCell = min + selection.getSize();
        queues->remove.push(request);
    }
    selection.clear();
}

void Destruction::updateVisual(float dt) {
    (void)dt;
    showRemoveBox();
}

void Destruction::showRemoveBox() {
    Visualization* visuals = Visualization::getInstance();
    if (selection.bodyId > 0 && selection.active) {
        const Vec3i size = selection.getSize();
        // The centre is worked out in cells, then scaled to world units in the body's frame:
        // corner (4, 0, 0) with size (2, 1, 1) gives (5, 0.5, 0.5) and so (1.25, 0.125, 0.125).
        const btVector3 centre = (toGridVector(selection.getMinCorner()) + toGridVector(size) * 0.5f) * 0.25f;
        btTransform box(selectionTransform.getBasis(), selectionTransform * centre);
        if (visuals != nullptr) {
            visuals->setRemoveBox(1, size, box);
        }
        if (resizeSound) {
            const btVector3& p = box.getOrigin();
            resizeSound->set3DAttributes({p.x(), p.y(), p.z()}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f},
                                         {0.0f, 0.0f, 1.0f});
            const int32_t volume = size.x * size.y * size.z;
            // The sound restarts only when the volume changes, not on every frame of a drag. A
            // change of shape with equal volume, such as 1x6 to 2x3, stays silent.
            if (volume != lastVolume) {
                lastVolume = volume;
                resizeSound->setParameter("size", static_cast<float>(volume) / ResizeVolumeScale);
                resizeSound->start();
            }
        }
    } else if (visuals != nullptr) {
        visuals->setRemoveBox(0, Vec3i(), btTransform::getIdentity());
    }
}

void Destruction::synchronize() {
    if (selection.bodyId <= 0) {
        selectionTransform = btTransform::getIdentity();
        return;
    }
    const GOMBase* registry = GOMBase::getInstance();
    const std::shared_ptr<BodyPhysicsProxy> proxy =
        registry != nullptr ? registry->getBodyPhysics(selection.bodyId) : nullptr;
    // A body without a physics record falls back to identity, so the transform of an earlier
    // selection is never reused.
    selectionTransform = proxy ? proxy->getWorldTransform(true) : btTransform::getIdentity();
}
