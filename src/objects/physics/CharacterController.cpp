/*
 * Moves a character's capsule through the collision world by sweeps instead of letting the engine
 * simulate it. Each step scans the ghost's contacts for ground, then lifts the capsule, moves it
 * sideways and lowers it again, and finally pushes it out of what it overlaps and pushes loose
 * bodies away. The sweeps work on currentPosition, and the ghost receives the result when the
 * three moves are done. Ground found by the scan feeds the speeds of the same step, while the
 * vertical speed left by stepDown() decides whether the next step starts on the ground.
 */
#include "objects/physics/CharacterController.h"

#include "objects/physics/BodyPhysicsProxy.h"
#include "objects/physics/FiniteMotion.h"

#include <BulletCollision/BroadphaseCollision/btBroadphaseProxy.h>
#include <BulletCollision/BroadphaseCollision/btCollisionAlgorithm.h>
#include <BulletCollision/BroadphaseCollision/btOverlappingPairCache.h>
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletCollision/CollisionShapes/btConvexInternalShape.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>
#include <cmath>

namespace {

const btVector3 Up(0.0f, 0.0f, 1.0f);
// Both limits are compared with squared lengths: this one stands for a length of about 0.00035,
// the next for about 0.00000012.
constexpr float SmallLength2 = 1.1920929e-7f;
constexpr float TinyLength2 = 1.4210855e-14f;
// A share of the sweep, not a distance: a hit at fraction 0.5 moves the character to 0.499 of the
// way.
constexpr float SweepBackOff = 0.001f;
constexpr float ForwardWiden = 0.02f;
constexpr float RiseFallSlopeDot = 0.05f;
constexpr float ForwardSlopeDot = 0.0001f;
// Contact distances are negative when shapes overlap, so this means deeper than 0.015.
constexpr float PenetrationThreshold = -0.015f;
constexpr float GroundSpeedLimit = 17.0f;
constexpr float GroundSpeedDamping = 0.025f;
// Proxy id of a lift's platform: a character overlapping only that is not pushed out of it.
constexpr int32_t LiftPlatformProxyId = -3;
// Cylinder half lengths of the standing and the crouching capsule.
constexpr float StandingCylinderHalf = 0.4f;
constexpr float CrouchingCylinderHalf = 0.1f;

// Closest hit of a sweep that ignores the character itself, objects without contact response
// and surfaces whose normal points less than minSlopeDot along `up`.
class btKinematicClosestNotMeConvexResultCallback : public btCollisionWorld::ClosestConvexResultCallback {
public:
    // The base class gets zero end points because only the hit fraction and normal are read from
    // it, and these do not depend on them.
    btKinematicClosestNotMeConvexResultCallback(btCollisionObject* me, const btVector3& up, float minSlopeDot)
        : ClosestConvexResultCallback(btVector3(0.0f, 0.0f, 0.0f), btVector3(0.0f, 0.0f, 0.0f)), me(me),
          up(up), minSlopeDot(minSlopeDot) {}

    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override {
        const btCollisionObject* hit = result.m_hitCollisionObject;
        // Rejecting a hit leaves the closest fraction untouched, so a surface farther along the
        // sweep can still be found.
        if (hit == me || !hit->hasContactResponse()) {
            return 1.0f;
        }
        // Despite its name the field already holds a world normal when the flag says so; otherwise
        // it is turned by the hit object's rotation, without its origin, since it is a direction.
        const btVector3 normal = normalInWorldSpace
                                     ? result.m_hitNormalLocal
                                     : hit->getWorldTransform().getBasis() * result.m_hitNormalLocal;
        // Callers pass a direction against the motion, so surfaces the capsule leaves or merely
        // grazes do not stop it. The direction need not have length 1: for a forward move of 0.1
        // the limit 0.0001 rejects normals whose cosine to it is below 0.001.
        if (up.dot(normal) < minSlopeDot) {
            return 1.0f;
        }
        return ClosestConvexResultCallback::addSingleResult(result, normalInWorldSpace);
    }

private:
    btCollisionObject* me;
    btVector3 up;
    float minSlopeDot;
};

// The capsule's own dimensions, widened horizontally and shortened vertically for the time of a
// forward sweep.
class WidenedCapsule {
public:
    // Z holds the cylinder half length that cylinderHalfLength() reads, so 0.4 becomes 0.38 during
    // the sweep. Any shape other than a capsule is left alone and the object does nothing.
    explicit WidenedCapsule(btConvexShape* shape)
        : shape(shape != nullptr && shape->getShapeType() == CAPSULE_SHAPE_PROXYTYPE
                    ? static_cast<btConvexInternalShape*>(shape)
                    : nullptr) {
        if (this->shape != nullptr) {
            saved = this->shape->getImplicitShapeDimensions();
            this->shape->setImplicitShapeDimensions(saved +
                                                    btVector3(ForwardWiden, ForwardWiden, -ForwardWiden));
        }
    }
    // Restoring here covers each early return of stepForward(), so the downward sweep and the next
    // contact scan get the true dimensions back.
    ~WidenedCapsule() {
        if (shape != nullptr) {
            shape->setImplicitShapeDimensions(saved);
        }
    }
    WidenedCapsule(const WidenedCapsule&) = delete;
    WidenedCapsule& operator=(const WidenedCapsule&) = delete;

private:
    btConvexInternalShape* shape;
    btVector3 saved{0.0f, 0.0f, 0.0f};
};

btVector3 moveToward(const btVector3& from, const btVector3& to, float f) {
    return from + (to - from) * f;
}

btVector3 flat(btVector3 v) {
    v.setZ(0.0f);
    v.setW(0.0f);
    return v;
}

// Hands every contact point of the ghost's overlapping pairs to visit(manifold, point, ghostFirst,
// other): whether the ghost is the manifold's first body, and the other body. With
// skipWithoutResponse, pairs of two objects without contact response are passed over.
template <class Visit>
void forEachGhostContact(const btCollisionObject* ghost, btBroadphasePairArray& pairs,
                         bool skipWithoutResponse, Visit&& visit) {
    btManifoldArray manifolds;
    for (int i = 0; i < pairs.size(); ++i) {
        manifolds.resize(0);
        if (skipWithoutResponse) {
            const auto* object0 = static_cast<const btCollisionObject*>(pairs[i].m_pProxy0->m_clientObject);
            const auto* object1 = static_cast<const btCollisionObject*>(pairs[i].m_pProxy1->m_clientObject);
            if ((object0 != nullptr && !object0->hasContactResponse()) &&
                (object1 != nullptr && !object1->hasContactResponse())) {
                continue;
            }
        }
        // A pair has no algorithm until the dispatcher has handled it, and then it has no contacts
        // to offer.
        if (pairs[i].m_algorithm != nullptr) {
            pairs[i].m_algorithm->getAllContactManifolds(manifolds);
        }
        for (int m = 0; m < manifolds.size(); ++m) {
            const btPersistentManifold& manifold = *manifolds[m];
            // The engine's contact normal points from the second body to the first. The visitors
            // need to know which one the ghost is, to turn the normal so that it points from the
            // character to the other object.
            const bool ghostFirst = manifold.getBody0() == ghost;
            const btCollisionObject* other = ghostFirst ? manifold.getBody1() : manifold.getBody0();
            for (int p = 0; p < manifold.getNumContacts(); ++p) {
                visit(manifold, manifold.getContactPoint(p), ghostFirst, other);
            }
        }
    }
}

} // namespace

CharacterController::CharacterController(int32_t characterId, btPairCachingGhostObject* ghost,
                                         btConvexShape* shape)
    : characterId(characterId), ghost(ghost), shape(shape), maxSlopeCosine(std::cos(MaxSlopeRadians)) {}

CharacterController::~CharacterController() = default;

// Touching ground is not enough: a character that has just jumped may still touch it. stepDown()
// sets both vertical values to zero on landing, and playerStep() makes them nonzero again through
// gravity, so the answer is meaningful between steps, not in the middle of one.
bool CharacterController::onGround() const {
    return touchingGround && verticalVelocity == 0.0f && verticalOffset == 0.0f;
}

// Places the ghost without a sweep, so nothing on the way stops it. The last finite position moves
// along, or a later keepFinite() could throw the character back to where it was before. Walking,
// falling and ground speeds are kept.
void CharacterController::warp(const btVector3& p) {
    if (!isFiniteVector(p)) {
        return;
    }
    if (ghost != nullptr) {
        btTransform transform = ghost->getWorldTransform();
        transform.setOrigin(p);
        ghost->setWorldTransform(transform);
    }
    stepStartPosition = p;
    lastFinitePosition = p;
    velocity.setZero();
}

void CharacterController::debugDraw(btIDebugDraw* drawer) {
    (void)drawer;
}

void CharacterController::updateAction(btCollisionWorld* world, btScalar dt) {
    // The negated test also refuses a NaN dt; resolvePenetration() divides by dt.
    if (!enabled || ghost == nullptr || shape == nullptr || world == nullptr || !(dt > 0.0f)) {
        return;
    }
    // Runs before the scan because the ghost or the speeds may have gone bad since the last step,
    // and runs again at the end so that this step's own result is checked before anyone reads it.
    keepFinite();
    scanContacts(world);
    currentPosition = ghost->getWorldTransform().getOrigin();
    stepStartPosition = currentPosition;
    playerStep(dt);
    resolvePenetration(dt);
    keepFinite();
}

void CharacterController::keepFinite() {
    btTransform transform = ghost->getWorldTransform();
    // One bad value is enough to reset them all, since the speeds are added together into the next
    // move. While all are finite, the current position becomes the one to fall back to.
    if (isFiniteVector(transform.getOrigin()) && isFiniteVector(horizontalVelocity) &&
        isFiniteVector(groundVelocity) && isFiniteVector(velocity) && std::isfinite(verticalVelocity) &&
        std::isfinite(verticalOffset)) {
        lastFinitePosition = transform.getOrigin();
        return;
    }
    // Something it stood on or was pressed by blew up in the physics: it stops where it last
    // stood whole, rather than go where no step, save or player could bring it back from.
    transform.setOrigin(lastFinitePosition);
    ghost->setWorldTransform(transform);
    currentPosition = lastFinitePosition;
    stepStartPosition = lastFinitePosition;
    horizontalVelocity.setZero();
    groundVelocity.setZero();
    velocity.setZero();
    verticalVelocity = 0.0f;
    verticalOffset = 0.0f;
}

// Uses the contacts scanContacts() found at the start of the step; they are not computed again
// after the move. Each one that counts adds a way out, and the average of these shifts the
// character.
void CharacterController::resolvePenetration(float dt) {
    btVector3 sum(0.0f, 0.0f, 0.0f);
    int count = 0;
    bool liftOnly = false;
    forEachGhostContact(
        ghost, ghost->getOverlappingPairCache()->getOverlappingPairArray(), false,
        [&](const btPersistentManifold& manifold, const btManifoldPoint& point, bool ghostFirst,
            const btCollisionObject* other) {
            const BodyPhysicsProxy* first = BodyPhysicsProxy::fromCollisionObject(manifold.getBody0());
            if (first != nullptr && first->getBodyId() == LiftPlatformProxyId) {
                liftOnly = true;
            }
            const float d = point.getDistance();
            if (!(d < 0.0f)) {
                return;
            }
            // Points from the character to the other object, so multiplying it by the negative
            // distance gives a shift away from that object. A floor 0.02 deep has normal (0, 0,
            // -1) and yields (0, 0, 0.02), which is upwards.
            const btVector3 n = point.m_normalWorldOnB * (ghostFirst ? -1.0f : 1.0f);
            // Shallow floor contacts are left alone, otherwise a standing character would be
            // lifted a little on each step. Walls and ceilings count at any depth while it was on
            // the ground.
            if (d < PenetrationThreshold || (wasOnGround && n.dot(Up) > -maxSlopeCosine)) {
                if (!other->isStaticObject() && other != groundObject) {
                    addPush(other, n, ghostFirst ? point.m_positionWorldOnB : point.m_positionWorldOnA, -d);
                }
                ++count;
                sum += n * d;
            }
        });
    if (count > 0) {
        // A lone contact with a lift's platform does not push the character off it.
        if (!(count == 1 && liftOnly)) {
            // With a wall 0.04 deep and a floor 0.02 deep, the character moves 0.02 sideways and
            // 0.01 up; what remains is left to later steps.
            currentPosition += sum / static_cast<float>(count);
            btTransform transform = ghost->getWorldTransform();
            transform.setOrigin(currentPosition);
            ghost->setWorldTransform(transform);
            horizontalVelocity += sum * groundBlend / (static_cast<float>(count) * dt);
        }
        // The correction can bring height into the horizontal velocity. That part is handed to the
        // vertical speed, which keeps the horizontal one flat.
        verticalVelocity += horizontalVelocity.z();
        horizontalVelocity.setZ(0.0f);
    }
    applyPushes();
    // Measured from the way actually covered, so walls, steps and the correction above are
    // included, unlike in the speeds the step set out with.
    velocity = (currentPosition - stepStartPosition) / dt;
}

void CharacterController::addPush(const btCollisionObject* object, const btVector3& n, const btVector3& point,
                                  float depth) {
    btRigidBody* body = btRigidBody::upcast(const_cast<btCollisionObject*>(object));
    if (body == nullptr || body->isKinematicObject()) {
        return;
    }
    // A body touched at several points gets one entry, so applyPushes() gives it a single impulse
    // at the average point instead of one for each contact.
    PushSum& push = pushes[body];
    push.normalSum += n;
    push.pointSum += point;
    push.depthSum += depth;
    ++push.count;
}

void CharacterController::applyPushes() {
    for (auto& [body, push] : pushes) {
        // Normals from opposite sides can cancel out, and a sum of zero length cannot be
        // normalised.
        if (body == groundObject || push.normalSum.length2() < TinyLength2) {
            continue;
        }
        const btVector3 r = push.pointSum / static_cast<float>(push.count) - body->getCenterOfMassPosition();
        // Speed of the body at the contact point, including its spin, so a body already moving
        // along with the character is hardly pushed.
        const btVector3 bodyVelocity = body->getLinearVelocity() + body->getAngularVelocity().cross(r);
        const btVector3 relative =
            btVector3(walkVelocity.x(), walkVelocity.y(), verticalVelocity) - bodyVelocity;
        const float inverseMass = body->getInvMass();
        // Grows with the mass up to a cap: an inverse mass of 0.25 means mass 4 and a factor of 5,
        // or the cap if that is lower.
        const float factor =
            inverseMass > 0.0f ? std::min(1.0f / inverseMass + 1.0f, MaxPushMassFactor) : MaxPushMassFactor;
        const btVector3 impulse = push.normalSum.normalized() * relative.length() * factor;
        if (!isFiniteVector(impulse)) {
            continue;
        }
        body->applyImpulse(impulse, r);
        // A sleeping body would not act on the impulse until something else woke it.
        body->activate();
    }
    // The keys are bare body pointers, so none may stay behind for a later step, when the body
    // could be gone.
    pushes.clear();
}

// Rounds to one of the two known postures, with 0.25 as the dividing line, so small changes such
// as the widening for a sweep do not show in the result.
float CharacterController::cylinderHalfLength() const {
    if (shape != nullptr && shape->getShapeType() == CAPSULE_SHAPE_PROXYTYPE) {
        const float half = static_cast<const btConvexInternalShape*>(shape)->getImplicitShapeDimensions().z();
        return half < 0.25f ? CrouchingCylinderHalf : StandingCylinderHalf;
    }
    return StandingCylinderHalf;
}

void CharacterController::scanContacts(btCollisionWorld* world) {
    // Only the flag and the lowest normal start afresh. Without new ground this scan leaves the
    // ground velocity as it was, so a character that jumps off a moving body keeps travelling with
    // it.
    touchingGround = false;
    lowestNormal.setZero();
    btOverlappingPairCache* cache = ghost->getOverlappingPairCache();
    // Brings the contacts of the ghost's own pairs up to date with its present pose; the loop
    // below and resolvePenetration() both read them.
    world->getDispatcher()->dispatchAllCollisionPairs(cache, world->getDispatchInfo(),
                                                      world->getDispatcher());

    // The ground is the closest of the close contacts under the character, whatever else it
    // touches and however deep: the order of the ghost's pairs follows the character's history
    // (which pair the broadphase found first), and a copy of the character on another machine,
    // put where the host's state says, has another history than the host's.
    float groundDistance = ContactDistance;
    forEachGhostContact(ghost, cache->getOverlappingPairArray(), true,
                        [&](const btPersistentManifold&, const btManifoldPoint& point, bool ghostFirst,
                            const btCollisionObject* other) {
                            const float d = point.getDistance();
                            if (!(d < ContactDistance)) {
                                return;
                            }
                            const btVector3 n = point.m_normalWorldOnB * (ghostFirst ? -1.0f : 1.0f);
                            const btRigidBody* body = btRigidBody::upcast(other);
                            // The limit shrinks with each find, so the closest contact wins and
                            // the first one wins a tie. The normal points into the ground, which
                            // is why a flat floor gives -1 here.
                            if (d < groundDistance && n.dot(Up) <= -maxSlopeCosine && body != nullptr) {
                                groundDistance = d;
                                groundObject = body;
                                touchingGround = true;
                                // Centre of the capsule's lower cap, not the sole, since the cap's
                                // radius is not included.
                                const btVector3 feet =
                                    ghost->getWorldTransform().getOrigin() - Up * cylinderHalfLength();
                                const btVector3 r = feet - body->getCenterOfMassPosition();
                                // On a platform turning at 1 radian per second, a character 2 away
                                // from the axis is carried along at speed 2.
                                groundVelocity =
                                    body->getLinearVelocity() + body->getAngularVelocity().cross(r);
                                // Each contact stores one part index for either body, and this
                                // picks the one belonging to the ground.
                                groundIndex = ghostFirst ? point.m_index1 : point.m_index0;
                            }
                            // Starts from the zero vector, so only contacts below the character,
                            // whose normals point down, can replace it.
                            if (lowestNormal.dot(Up) > n.dot(Up)) {
                                lowestNormal = n;
                            }
                        });
}

void CharacterController::playerStep(float dt) {
    // Must be read before gravity is added, because onGround() is false as soon as the vertical
    // speed is not zero.
    wasOnGround = onGround();

    verticalVelocity -= gravity * dt;
    // Also caps upward speed that came from resolvePenetration(), so being pushed out of something
    // cannot throw the character higher than a jump.
    if (verticalVelocity > 0.0f && verticalVelocity > jumpSpeed) {
        verticalVelocity = jumpSpeed;
    }
    if (verticalVelocity < 0.0f && -verticalVelocity > maxFallSpeed) {
        verticalVelocity = -maxFallSpeed;
    }
    verticalOffset = verticalVelocity * dt;
    const float blend = wasOnGround ? groundBlend : airBlend;

    // Walking uphill slows the character (the stored walk velocity itself; the character sets it
    // again before the next batch of steps).
    if (lowestNormal.dot(Up) < -maxSlopeCosine && walkVelocity.length2() > SmallLength2) {
        // The ground normal points into the slope, so walking uphill has a positive share along
        // it. On a 30 degree slope taken straight up that share is 0.5 and the walk velocity is
        // halved; downhill it is negative and nothing changes.
        const float s = lowestNormal.dot(walkVelocity / walkVelocity.length());
        if (s > 0.0f) {
            walkVelocity *= 1.0f - s;
        }
    }

    // The blend is the share of the old speed kept per step: with 0.75, a speed of 4 and a walk
    // velocity of 8 give 5.
    horizontalVelocity = horizontalVelocity * blend + walkVelocity * (1.0f - blend);
    horizontalVelocity.setW(0.0f);

    const float g = groundVelocity.length();
    if (g > GroundSpeedLimit && !wasOnGround) {
        for (int axis = 0; axis < 3; ++axis) {
            const float c = groundVelocity[axis];
            // Takes off a small part of the excess, and more the faster it goes: at speed 34 half
            // of each component is excess, 0.025 * 2 of it is removed, and 33.15 remains. All axes
            // use the speed measured before the loop, so the direction stays the same.
            groundVelocity[axis] =
                c - (c - c / g * GroundSpeedLimit) * GroundSpeedDamping * (g / GroundSpeedLimit);
        }
    }

    // Lifting first lets the forward sweep pass over low edges, and stepDown() then takes the lift
    // back. In another order the character would catch on every small step.
    stepUp();
    const btVector3 move = (horizontalVelocity + groundVelocity) * dt;
    if (move.length2() >= SmallLength2) {
        stepForward(move);
    }
    const btMatrix3x3 basis = ghost->getWorldTransform().getBasis();
    stepDown(dt);
    ghost->setWorldTransform(btTransform(basis, currentPosition));
}

float CharacterController::sweep(const btVector3& target, const btVector3& up, float minSlopeDot,
                                 btVector3& normal) const {
    btKinematicClosestNotMeConvexResultCallback callback(ghost, up, minSlopeDot);
    // Takes over the ghost's own collision filter, so a sweep is stopped by the same kinds of
    // objects the ghost collides with.
    if (const btBroadphaseProxy* proxy = ghost->getBroadphaseHandle()) {
        callback.m_collisionFilterGroup = proxy->m_collisionFilterGroup;
        callback.m_collisionFilterMask = proxy->m_collisionFilterMask;
    }
    // Starts at the working position, because the ghost itself still stands where the step began.
    const btTransform from(btMatrix3x3::getIdentity(), currentPosition);
    const btTransform to(btMatrix3x3::getIdentity(), target);
    // The ghost tests only objects its broadphase box already overlaps, not the whole world.
    ghost->convexSweepTest(shape, from, to, callback, 0.0f);
    if (!callback.hasHit()) {
        return 1.0f;
    }
    normal = callback.m_hitNormalWorld;
    return callback.m_closestHitFraction;
}

void CharacterController::stepUp() {
    // A falling character is lifted by the step height alone; its fall belongs to stepDown().
    const float rise = std::max(verticalOffset, 0.0f) + stepHeight;
    const btVector3 target = currentPosition + Up * rise;
    btVector3 normal(0.0f, 0.0f, 0.0f);
    const float f = sweep(target, -Up, RiseFallSlopeDot, normal);
    if (f < 1.0f) {
        if (normal.dot(Up) > 0.0f) {
            currentStepOffset = f * stepHeight;
            currentPosition = moveToward(currentPosition, target, f);
        }
        // A ceiling ends the rise and the jump.
        verticalVelocity = 0.0f;
        verticalOffset = 0.0f;
    } else {
        // Records the step lift without the jump's part. With a step height of 0.3 and a jump
        // offset of 0.1 the character rises 0.4 and is lowered by 0.3, so the jump's 0.1 remains.
        currentStepOffset = stepHeight;
        currentPosition = target;
    }
}

void CharacterController::stepForward(const btVector3& move) {
    const WidenedCapsule widened(shape);
    const btVector3 target = currentPosition + move;
    btVector3 normal(0.0f, 0.0f, 0.0f);
    float f = sweep(target, currentPosition - target, ForwardSlopeDot, normal);
    if (!(f < 1.0f)) {
        currentPosition = target;
        return;
    }
    // Stops just short of the obstacle, so the next sweep does not begin in contact with it.
    currentPosition = moveToward(currentPosition, target, f > SweepBackOff ? f - SweepBackOff : SweepBackOff);

    // Slide along what was hit.
    const btVector3 n = flat(normal);
    // Removes the part of the remaining way that leads into the wall: with normal (-1, 0, 0) a
    // rest of (0.3, 0.4, 0) becomes (0, 0.4, 0). The flattened normal is not brought back to
    // length 1, so a leaning surface takes away less.
    btVector3 rest = target - currentPosition;
    rest -= n * n.dot(rest);
    if (rest.length2() <= SmallLength2) {
        return;
    }
    const btVector3 slideTarget = currentPosition + rest;
    // A second obstacle ends the move, as in a corner; there is no further slide.
    f = sweep(slideTarget, -rest, ForwardSlopeDot, normal);
    if (f < 1.0f) {
        currentPosition =
            moveToward(currentPosition, slideTarget, f > SweepBackOff ? f - SweepBackOff : SweepBackOff);
    } else {
        currentPosition = slideTarget;
    }
}

void CharacterController::stepDown(float dt) {
    float fall = std::max(-verticalVelocity, 0.0f) * dt;
    if (fall > 0.0f && (wasOnGround || !wasJumping)) {
        // Follow downward slopes.
        fall += walkVelocity.length() * dt * 0.5f;
        // The extra reach is half the walked distance, so speed 4 over 0.025 s adds 0.05, but the
        // total never exceeds one step at the fastest fall.
        fall = std::min(fall, maxFallSpeed * dt);
    }
    const btVector3 drop = Up * (currentStepOffset + fall);
    if (drop.length2() < TinyLength2) {
        return;
    }
    const btVector3 target = currentPosition - drop;
    btVector3 n(0.0f, 0.0f, 0.0f);
    const float f = sweep(target, Up, RiseFallSlopeDot, n);
    if (!(f < 1.0f)) {
        currentPosition = target;
        // Steps without ground count as steep too, so after a long fall a steep surface does not
        // hold the character even at first touch.
        ++steepCount;
        return;
    }
    currentPosition = moveToward(currentPosition, target, f);
    wasJumping = false;
    if (n.dot(Up) < maxSlopeCosine) {
        ++steepCount;
    } else {
        steepCount = 0;
    }
    // A few steep steps in a row still count as standing, so a short edge or a stair's lip does
    // not start a slide.
    if (steepCount < steepTolerance) {
        if (verticalVelocity <= 0.0f) {
            verticalVelocity = 0.0f;
            verticalOffset = 0.0f;
            return;
        }
    } else if (verticalVelocity < 0.0f) {
        // Too steep: slide down along the surface.
        btVector3 v = Up * verticalVelocity;
        // With normal (0.866, 0, 0.5) and vertical speed -2, the part along the surface is (0.866,
        // 0, -1.5). Its flat part pushes the character away from the slope, while the vertical
        // speed is kept and the fall goes on.
        v -= n * n.dot(v);
        v.setZ(0.0f);
        horizontalVelocity += v;
        return;
    }
    // Reached while still moving up, or on steep ground without vertical speed: only the motion
    // into the surface is taken out, and the height this brings in is cleared.
    horizontalVelocity -= n * n.dot(horizontalVelocity);
    horizontalVelocity.setZ(0.0f);
    horizontalVelocity.setW(0.0f);
}
