/*
 * Runs the weld tool's hold as a state machine over three modes: aiming, carrying and merging.
 * Each use call resolves the aim to a body, part and joint, tests what could be done there, and
 * then acts on a press or release. A successful release queues one request, and every hold ends
 * through reset. The calls work on the working state; synchronize copies it to the shown state,
 * which the preview draws, and flushes the collected effects.
 */
#include "tools/WeldTool.h"

#include "app/console/GlobalHooks.h"
#include "audio/AudioEventInterface.h"
#include "audio/AudioManager.h"
#include "net/ClientRequestQueues.h"
#include "objects/model/ChildShape.h"
#include "objects/model/GOMBase.h"
#include "objects/model/Joint.h"
#include "objects/model/RigidBody.h"
#include "objects/physics/AimHit.h"
#include "tools/GridSnap.h"
#include "tools/WeldJointRequest.h"
#include "tools/WeldPreviewSink.h"
#include "tools/WeldRequest.h"
#include "tools/WeldStaticRequest.h"

#include <cmath>

namespace {

constexpr int32_t CueEnd = 0;
constexpr int32_t PlaybackSustaining = 1;
constexpr const char* WeldParameter = "weld=1";

void startWithWeld(const std::shared_ptr<AudioEventInterface>& event, float weld) {
    if (event) {
        event->setParameter(WeldParameter, weld);
        event->start();
    }
}

// The weld parameter goes from 0 at the start to 1 here, before the cue. A dropped hold gets its
// cue from reset without this change, so the event can tell a finished weld from a dropped one.
void endWithCue(const std::shared_ptr<AudioEventInterface>& event) {
    if (event) {
        event->setParameter(WeldParameter, 1.0f);
        event->triggerCue(CueEnd, true);
    }
}

} // namespace

WeldTool::WeldTool() {
    // Both flags start false, so a carried creation cannot be welded until worldFree has been set
    // and synchronize has passed it on.
    worldFreeShown = worldFree;
}

WeldTool::~WeldTool() = default;

void WeldTool::raise(ECharacterEvent event) {
    if (onAction) {
        onAction(event);
    }
}

// Until this has run the four events are null; the code that plays them checks for that, so the
// tool also works without sound.
void WeldTool::createGraphics() {
    soundMerge = createAudioEvent("WeldTool - Case 1");
    soundCarry = createAudioEvent("WeldTool - Case 2");
    soundWeld = createAudioEvent("WeldTool - Weld");
    soundRotate = createAudioEvent("GUI Shape rotate");
}

void WeldTool::destroyGraphics() {
    onUnequipped(0.0f);
    // Pointers to the members are walked, not copies, so that the reset below empties the members
    // themselves.
    for (std::shared_ptr<AudioEventInterface>* event : {&soundMerge, &soundCarry, &soundWeld, &soundRotate}) {
        if (*event) {
            (*event)->stop(true);
            (*event)->release();
            event->reset();
        }
    }
}

// Null actions count as 0. The result is true when an attack ended a hold or a press was handled
// with a body under the aim; releases and idle frames return false.
bool WeldTool::use(const int32_t* attackAction, const int32_t* createAction, const AimHit* aim, float dt) {
    const int32_t attack = attackAction != nullptr ? *attackAction : 0;
    const int32_t create = createAction != nullptr ? *createAction : 0;
    // These flags describe one call only, so they are cleared before any early return can leave
    // old values behind.
    working.targetChanged = false;
    working.previewChanged = false;
    working.fitOk = false;
    working.invalid = false;

    // Attack cancels: it drops a running hold and skips the rest of the call, including any press
    // or release in the same frame.
    if (attack != 0) {
        working.invalid = true;
        const bool wasActive = working.mode != WeldToolState::ModeAiming;
        reset(wasActive);
        return wasActive;
    }

    errorTimer -= dt;
    const AudioEventInterface::Vector at = {actionPoint.x, actionPoint.y, actionPoint.z};
    for (const auto& event : {soundMerge, soundCarry, soundWeld, soundRotate}) {
        if (event) {
            event->set3DAttributes(at, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
        }
    }

    const GOMBase* registry = GOMBase::getInstance();
    std::shared_ptr<RigidBody> target;
    std::shared_ptr<ChildShape> aimedPart;
    std::shared_ptr<Joint> aimedJoint;
    Vec3i normal;
    btVector3 point(0.0f, 0.0f, 0.0f);
    // If any of these checks fails, target stays null, and the code below treats the frame as
    // aiming at nothing.
    if (aim != nullptr && aim->hit && registry != nullptr && isGridPoint(aim->hitPointLocal)) {
        normal = dominantAxisNormal(aim->hitNormalLocal);
        point = aim->hitPointLocal;
        const Vec3i cell = worldToGridCell(point, normal);
        if (aim->kind == AimHit::KindJointPick) {
            const std::shared_ptr<Joint> joint = registry->findJoint(aim->subId);
            // A joint whose both sides hold a part, or aimed at across its own x axis, takes
            // nothing: only its free end does.
            if (joint && !joint->getChildShapeB() && normal != joint->getXAxisA()) {
                aimedPart = joint->getChildShapeA();
                // Part and target are kept or dropped together, and the joint is set only when its
                // part has a body, so later steps never see a joint without a target.
                target = aimedPart ? aimedPart->getBody() : nullptr;
                aimedJoint = target ? joint : nullptr;
                if (!target) {
                    aimedPart.reset();
                }
            }
        } else if (aim->kind > 0) {
            // A positive kind is itself the body's id, and subId then picks the child shape within
            // that body.
            target = registry->getBody(aim->kind);
            if (target && aim->subId >= 0) {
                aimedPart = target->getChildShape(uint32_t(aim->subId));
            }
            if (aimedPart && aimedPart->getJointAt(cell)) {
                // The face under a joint is the joint's: neither action is taken this frame.
                return false;
            }
        }
    }

    // The contact test for merging runs only when the aimed body changes. Its verdict stays in
    // mergeTarget or refusedTarget until the aim moves to another body, and the release relies on
    // it.
    if (target != working.targetBody) {
        working.targetBody = target;
        working.mergeTarget.reset();
        working.refusedTarget.reset();
        if (working.mode == WeldToolState::ModeMerging && working.heldBody && working.heldBody != target &&
            target && working.heldBody->isOnLift() && target->isOnLift()) {
            if (mergeContact(target, working.heldBody)) {
                working.mergeTarget = target;
            } else {
                working.refusedTarget = target;
            }
        }
        working.targetChanged = true;
        working.previewChanged = true;
    }

    // While aiming, the pickup is tried out on each call, so a press finds the picked bodies and
    // grab data ready. The order matters: the bounds are taken over the bodies just collected, and
    // the grab cell adds pickedMin from those bounds.
    if (working.mode == WeldToolState::ModeAiming) {
        if (!aimedPart || !target) {
            working.invalid = true;
        } else if (target->isDynamic()) {
            if (!collectCreation(target)) {
                working.invalid = true;
            } else {
                computePickedBounds();
                if (beginPlacement(point, normal, target, aimedPart, aimedJoint)) {
                    working.placementReady = true;
                    working.grabCell = grabOffset + grabAnchor + pickedMin;
                } else {
                    working.invalid = true;
                }
                working.previewChanged = true;
            }
        } else if (target->isStatic() && !target->isOnLift()) {
            working.invalid = true;
        }
    } else if (working.mode == WeldToolState::ModeCarrying) {
        if (!target) {
            // The walk over the target's creation fails when it reaches a carried body, so a
            // creation cannot be welded onto itself.
            working.invalid = true;
        } else if (!collectTargetCreation(target)) {
            working.invalid = true;
        } else {
            working.fitOk = fitCreation(normal, point, target, aimedPart, aimedJoint);
        }
    }

    if (create == 1) {
        if (!target) {
            showError();
            return false;
        }
        // The first press fixes the held body, and later presses keep it. If the press is refused
        // below, showError resets the tool and lets go of it again.
        if (!working.heldBody) {
            working.heldBody = target;
        }
        // A held body on a lift leads to merging even if it is dynamic; the release then checks
        // that both bodies are static.
        if (working.heldBody->isOnLift()) {
            working.mode = WeldToolState::ModeMerging;
            raise(CE_WELD_MERGE_STARTED);
            startWithWeld(soundMerge, 0.0f);
        } else if (working.mode == WeldToolState::ModeAiming && target->isDynamic() &&
                   !working.pickedBodies.empty() && !working.invalid) {
            raise(CE_WELD_CARRY_STARTED);
            working.mode = WeldToolState::ModeCarrying;
            // Neither this branch nor the next applies to a press while already carrying, which
            // leaves the hold as it is.
            startWithWeld(soundCarry, 0.0f);
        } else if (working.mode != WeldToolState::ModeCarrying) {
            showError();
        }
        return true;
    }

    if (create == 3) {
        if (working.mode == WeldToolState::ModeCarrying) {
            // fitOk comes from this call, worldFreeShown from the last synchronize. If either is
            // false the release does nothing and the creation stays carried, so the player can try
            // another spot.
            if (working.fitOk && worldFreeShown) {
                const std::shared_ptr<RigidBody> grabbedBody = grabShape ? grabShape->getBody() : nullptr;
                if (!grabbedBody) {
                    showError();
                } else {
                    // Must run before reset, which clears the grabbed part, the grab joint and the
                    // placement that the request is built from.
                    sendWeld(target, aimedPart, aimedJoint);
                    raise(CE_WELD_CARRIED_WELDED);
                    endWithCue(soundCarry);
                    showSparks();
                    if (soundWeld) {
                        soundWeld->start();
                    }
                    reset(false);
                }
            }
        } else if (working.mode == WeldToolState::ModeMerging) {
            const std::shared_ptr<RigidBody> held = working.heldBody;
            if (target && held && target != held && target->isStatic() && held->isStatic() &&
                working.mergeTarget) {
                if (queues != nullptr) {
                    // The held body is the target and stays. Holding body 7 and releasing on body
                    // 9 queues target 7, source 9, so the parts of 9 move into 7.
                    queues->merge.push(WeldStaticRequest{uint32_t(held->getId()), uint32_t(target->getId())});
                }
                raise(CE_WELD_MERGED);
                showSparks();
                if (soundWeld) {
                    soundWeld->start();
                }
                endWithCue(soundMerge);
                reset(false);
            } else {
                // A failed merge release ends the hold, unlike a failed carry release.
                reset(true);
            }
        }
        return false;
    }
    return false;
}

void WeldTool::sendWeld(const std::shared_ptr<RigidBody>& aimedBody,
                        const std::shared_ptr<ChildShape>& aimedPart,
                        const std::shared_ptr<Joint>& aimedJoint) {
    if (queues == nullptr || !aimedBody || !aimedPart || !grabShape) {
        return;
    }
    const std::shared_ptr<RigidBody> grabbedBody = grabShape->getBody();
    const TransformRecord transform = TransformRecord::fromTransform(working.placement);
    // A joint on either side makes this a joint weld. If both sides have one, the aimed joint's id
    // is sent.
    if (aimedJoint || grabJoint) {
        WeldJointRequest request;
        request.aimedPart = uint32_t(aimedPart->getId());
        request.grabbedPart = uint32_t(grabShape->getId());
        request.joint = uint32_t(aimedJoint ? aimedJoint->getId() : grabJoint->getId());
        request.transform = transform;
        queues->jointWeld.push(request);
    } else {
        WeldRequest request;
        request.target = uint32_t(aimedBody->getId());
        request.moved = uint32_t(grabbedBody->getId());
        request.transform = transform;
        queues->weld.push(request);
    }
}

bool WeldTool::rotate(int32_t direction) {
    if (working.mode == WeldToolState::ModeCarrying) {
        const float quarter = float(M_PI) * 0.5f;
        // Direction 1 adds a quarter turn, any other value takes one away. The angle is not
        // wrapped: five turns up give 2.5 pi, not 0.5 pi.
        rotationAngle += direction == 1 ? quarter : -quarter;
        if (soundRotate) {
            soundRotate->start();
        }
    }
    return true;
}

// The error timer and the spark points survive a reset, and the preview keeps the old state until
// the next synchronize.
void WeldTool::reset(bool wasActive) {
    if (wasActive) {
        raise(CE_WELD_HOLD_DROPPED);
        for (const auto& event : {soundMerge, soundCarry}) {
            if (event && event->isPlaying()) {
                // An event at its sustain point is let go by the cue and plays its ending; in any
                // other state it is stopped instead.
                if (event->getPlaybackState() == PlaybackSustaining) {
                    event->triggerCue(CueEnd, true);
                } else {
                    event->stop(false);
                }
            }
        }
    }
    working.mode = WeldToolState::ModeAiming;
    working.placementReady = false;
    working.targetChanged = false;
    working.previewChanged = false;
    working.fitOk = false;
    working.targetTransform = btTransform::getIdentity();
    working.placement = btTransform::getIdentity();
    working.pickedBodies.clear();
    working.heldBody.reset();
    working.targetBody.reset();
    working.mergeTarget.reset();
    working.refusedTarget.reset();
    grabShape.reset();
    grabJoint.reset();
    grabRotation = btQuaternion::getIdentity();
    grabBoxMin = Vec3i();
    grabOffset = Vec3i();
    grabAnchor = Vec3i();
    pickedMin = Vec3i();
    pickedMax = Vec3i();
    rotationAngle = 0.0f;
}

// Sound and refusal event come only when nothing is held and the timer has run below zero. After a
// refusal at 0.5, calls with dt 0.2 give 0.3, 0.1 and -0.1, so the third may sound again. With a
// hold running, the hold is dropped instead.
void WeldTool::showError() {
    const bool wasActive = working.mode != WeldToolState::ModeAiming;
    if (!wasActive && errorTimer < 0.0f) {
        if (AudioManager* audio = AudioManager::getInstance()) {
            audio->playSound("WeldTool - Error");
        }
        raise(CE_WELD_REFUSED);
        errorTimer = ErrorInterval;
    }
    reset(wasActive);
}

// Each point gets its own effect, but a single sound plays at their average: points at x 0 and x 2
// sound at x 1. The early return also avoids dividing by zero.
void WeldTool::showSparks() {
    if (sparkPoints.empty()) {
        return;
    }
    btVector3 sum(0.0f, 0.0f, 0.0f);
    for (const Vec3f& point : sparkPoints) {
        effects.add("construct_welding", point, Vec3f(0.0f, 0.0f, 1.0f));
        sum += btVector3(point.x, point.y, point.z);
    }
    sum /= float(sparkPoints.size());
    if (AudioManager* audio = AudioManager::getInstance()) {
        audio->playSoundAt("WeldTool - Sparks", Vec3f(sum.x(), sum.y(), sum.z()), Vec3f(), false);
    }
    // Emptied so that the next weld does not spark at this seam again.
    sparkPoints.clear();
}

void WeldTool::onUnequip() {
    for (const auto& event : {soundMerge, soundCarry}) {
        if (event && event->isPlaying()) {
            event->triggerCue(CueEnd, true);
        }
    }
}

void WeldTool::onEquipBegin() {
    // Passes false, so a leftover hold is cleared without a dropped event or sound cues.
    reset(false);
}

void WeldTool::synchronize() {
    // The copy lets the preview and the physics task read a steady state while use changes the
    // working one.
    shown = working;
    // Taken over here so that use never reads worldFree while the physics task may be writing it.
    worldFreeShown = worldFree;
    effects.flush(effectSink);
}

void WeldTool::updateCurrent(float) {
    if (preview) {
        preview->update(shown, worldFreeShown);
    }
}

void WeldTool::onUnequipped(float) {
    if (preview) {
        preview->hide();
    }
}
