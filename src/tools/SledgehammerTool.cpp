/*
 * Turns the two action values into swings and blocks, timed by one shared cooldown. A swing sets
 * the cooldown and a pending flag; updateAlways runs the cooldown down, and a later use lands the
 * strike with the aim of that moment. The strike is described as a request, which goes straight
 * into the queue, and as an effect, which waits until synchronize flushes it to the sink.
 */
#include "tools/SledgehammerTool.h"

#include "audio/AudioManager.h"
#include "net/ClientRequestQueues.h"
#include "objects/database/ShapeManager.h"
#include "objects/model/ChildShape.h"
#include "objects/model/GOMBase.h"
#include "objects/model/Joint.h"
#include "objects/model/RigidBody.h"
#include "objects/physics/AimHit.h"
#include "objects/shapes/Shape.h"
#include "tools/HammerHitRequest.h"

#include <algorithm>
#include <cmath>

namespace {

// A cooldown at or below this has run out.
constexpr float CooldownEpsilon = 1.1920929e-7f;
// Sound size of a strike on something without a part.
constexpr float UnsizedHit = 2000.0f;
// Strength of such a strike, where no body mass is there to derive it from.
constexpr float UnsizedStrength = 1000.0f;
// Stays in force when there is no shape database to name a better effect.
constexpr const char* DefaultEffect = "block_removal";

Vec3f toVec3f(const btVector3& v) {
    return Vec3f(v.x(), v.y(), v.z());
}

// Each extent becomes a float before multiplying, so a large box cannot overflow an integer; 2 x 3
// x 4 gives 24.
float volumeOf(const Shape& shape) {
    const Vec3i size = shape.getBox().extents();
    return static_cast<float>(size.x) * static_cast<float>(size.y) * static_cast<float>(size.z);
}

} // namespace

SledgehammerTool::SledgehammerTool() = default;

SledgehammerTool::~SledgehammerTool() = default;

void SledgehammerTool::raise(ECharacterEvent event) {
    if (onAction) {
        onAction(event);
    }
}

bool SledgehammerTool::use(const int32_t* attackAction, const int32_t* createAction, const AimHit* aim,
                           float) {
    const int32_t attack = attackAction != nullptr ? *attackAction : 0;
    const int32_t create = createAction != nullptr ? *createAction : 0;
    // The strike is settled before new input. After a long frame the cooldown may go from 1.0
    // straight to 0, and a new swing starting first would push the pending strike back.
    if (hitPending && cooldown <= StrikeCooldown) {
        hitPending = false;
        hit(aim);
    }
    // The block holds only while the attack value is 2; the 1 that raised the hammer must be
    // followed by 2 in the next use.
    if (blocking && attack != 2) {
        blocking = false;
        raise(CE_HAMMER_LOWERED);
    }
    // Create is tested first, so when both actions start in one frame the attack is ignored, even
    // if the cooldown still bars the swing.
    if (create == 1) {
        if (cooldown <= CooldownEpsilon) {
            raise(CE_HAMMER_SWING);
            // The swing is heard by the player alone, from the hands: a 2D one-shot.
            if (AudioManager* audio = AudioManager::getInstance()) {
                audio->playSound(SwingSound);
            }
            hitPending = true;
            cooldown = SwingSeconds;
        }
    } else if (attack == 1 && cooldown <= CooldownEpsilon) {
        raise(CE_HAMMER_RAISED);
        cooldown = BlockSeconds;
        blocking = true;
    }
    return attack != 0 || create != 0;
}

// Cancels a strike that has not landed yet. The cooldown is kept, so switching tools does not
// bring the next swing forward.
void SledgehammerTool::onUnequip() {
    hitPending = false;
    blocking = false;
}

void SledgehammerTool::updateAlways(float dt) {
    // Clamped at zero, so idle time never builds up as credit.
    cooldown = std::max(cooldown - dt, 0.0f);
}

void SledgehammerTool::synchronize() {
    effects.flush(effectSink);
}

// A mass of 4 gives 12 * 2 + 10 * 4 = 64. Negative masses count as 0, which keeps the square root
// defined.
float SledgehammerTool::strengthForMass(float mass) {
    const float m = std::max(mass, 0.0f);
    return std::min(12.0f * std::sqrt(m) + 10.0f * m, StrengthLimit);
}

bool SledgehammerTool::describeHit(const AimHit& aim, HammerHitRequest& out, std::string& effect) {
    // Written as a negated comparison so that a NaN fraction is rejected too.
    if (!aim.hit || !(aim.fraction <= ReachFraction)) {
        return false;
    }
    effect = DefaultEffect;
    // Clears whatever a reused record held, since the branches below fill only some fields. From
    // here on both outputs are overwritten even when false is returned.
    out = HammerHitRequest();
    const GOMBase* registry = GOMBase::getInstance();
    const ShapeManager* database = ShapeManager::getInstance();
    // A positive kind is the id of the body that was hit, and subId is the index of its child
    // shape.
    if (aim.kind > 0) {
        const std::shared_ptr<RigidBody> body = registry != nullptr ? registry->getBody(aim.kind) : nullptr;
        const std::shared_ptr<ChildShape> part =
            body && aim.subId >= 0 ? body->getChildShape(static_cast<uint32_t>(aim.subId)) : nullptr;
        const std::shared_ptr<Shape> shape = part ? part->getShape() : nullptr;
        if (!shape) {
            return false;
        }
        out.target = body->getId();
        if (const ItemUuid* item = shape->getUuid()) {
            out.item = *item;
        }
        out.size = volumeOf(*shape);
        out.strength = strengthForMass(body->getMass());
        if (database != nullptr) {
            effect = database->getHammerEffect(*shape);
        }
    } else if (aim.kind == AimHit::KindJointPick) {
        // A joint has no body of its own, so the hit goes to the body holding its first child
        // shape.
        const std::shared_ptr<Joint> joint = registry != nullptr ? registry->findJoint(aim.subId) : nullptr;
        const std::shared_ptr<ChildShape> first = joint ? joint->getChildShapeA() : nullptr;
        const std::shared_ptr<RigidBody> body = first ? first->getBody() : nullptr;
        if (!body) {
            return false;
        }
        out.target = body->getId();
        out.item = joint->getUuid();
        // Lengths below 1 count as 1: a length of 3 gives 600, a length of 0 gives 200.
        out.size = 200.0f * static_cast<float>(std::max(joint->getLength(), 1));
        out.strength = body->getMass();
        if (database != nullptr) {
            effect = database->getHammerEffect(joint->getUuid());
        }
    } else {
        out.target = aim.kind == AimHit::KindCharacter ? HammerHitRequest::TargetCharacter : 0;
        out.size = UnsizedHit;
        out.strength = UnsizedStrength;
    }
    out.point = toVec3f(aim.hitPoint);
    const btVector3 ray = aim.to - aim.from;
    // A zero-length ray has no direction and normalizing it would divide by zero, so the default
    // vector is sent.
    out.direction = ray.length2() > 0.0f ? toVec3f(ray.normalized()) : Vec3f();
    return true;
}

void SledgehammerTool::hit(const AimHit* aim) {
    if (aim == nullptr) {
        return;
    }
    HammerHitRequest request;
    std::string effect;
    if (!describeHit(*aim, request, effect)) {
        return;
    }
    // The effect is added whether or not there is a queue to send the request to.
    effects.add(effect, request.point, toVec3f(aim->hitNormal));
    if (queues != nullptr) {
        queues->hammer.push(request);
    }
}
