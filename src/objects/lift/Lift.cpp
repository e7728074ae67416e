/*
 * Moves a platform between whole levels and takes a set of bodies along with it, replicating the
 * cell and the level but not the height. The level is the target and the height is the animated
 * position: a request becomes a pending move, applyLevelRule turns that into a new level, and
 * updateHeight brings the height towards it, placing the two physics bodies and shifting the
 * carried ones. standAtLevel skips the travel. The id has to be set before init, which builds the
 * physics bodies and the sound. Attaching, detaching, dropping and removing alter the bodies
 * themselves just where the lift is authoritative; elsewhere they touch the lift's own set and
 * anchor.
 */
#include "objects/lift/Lift.h"

#include "app/console/GlobalHooks.h"
#include "audio/AudioEventInterface.h"
#include "objects/database/ShapeManager.h"
#include "objects/geometry/AxisBasis.h"
#include "objects/geometry/BlockBox.h"
#include "objects/model/ChildShape.h"
#include "objects/model/ControllerSeam.h"
#include "objects/model/DynamicBody.h"
#include "objects/model/GOMBase.h"
#include "objects/model/RigidBody.h"
#include "objects/model/StaticBody.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "objects/physics/MyDiscreteDynamicsWorld.h"
#include "objects/physics/PhysicsBase.h"
#include "platform/peer/BitStream.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btCylinderShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace {

constexpr int32_t CellLimit = Lift::CellLimit;

int32_t clampLevel(int32_t value) {
    return std::clamp(value, Lift::MinLevel, Lift::MaxLevel);
}

// Nearest whole cell, halves away from zero, within the cell limit; 0 for a value that is not
// a number.
int32_t roundToCell(float value) {
    // Has to come before the clamp: comparisons with NaN are false, so std::clamp would pass it
    // through, and lround has no defined result for it.
    if (std::isnan(value)) {
        return 0;
    }
    // Limiting before rounding keeps infinities and huge values out of lround and the int32_t
    // cast.
    const float limited = std::clamp(value, -static_cast<float>(CellLimit), static_cast<float>(CellLimit));
    return static_cast<int32_t>(std::lround(limited));
}

// Within this limit (2 to the power 24) a float holds each whole number exactly, so the casts of
// cell coordinates to float elsewhere lose nothing.
Vec3i clampCell(const Vec3i& cell) {
    return {std::clamp(cell.x, -CellLimit, CellLimit), std::clamp(cell.y, -CellLimit, CellLimit),
            std::clamp(cell.z, -CellLimit, CellLimit)};
}

btTransform translation(float x, float y, float z) {
    return btTransform(btMatrix3x3::getIdentity(), btVector3(x, y, z));
}

PhysicsBase* physicsBase() {
    return PhysicsBase::getInstance();
}

btDynamicsWorld* dynamicsWorld() {
    PhysicsBase* physics = physicsBase();
    return physics != nullptr ? physics->getDynamicsWorld() : nullptr;
}

// Null for a body that is not static; callers then skip the lift id, which is set through
// StaticBody here.
StaticBody* asStatic(const std::shared_ptr<RigidBody>& body) {
    return dynamic_cast<StaticBody*>(body.get());
}

} // namespace

Lift::Lift(int32_t id_, const uint64_t& owner_) : id(id_), owner(owner_) {}

Lift::Lift() = default;

// The proxies are null when init never ran. This body runs before the members are destroyed, so
// the physics bodies leave the world while their shapes still exist.
Lift::~Lift() {
    // A lift freed while its bodies are still in the world (a registry released without its
    // removal pass) must not leave them behind there.
    btDynamicsWorld* world = dynamicsWorld();
    for (const auto& proxy : {base, platform}) {
        btRigidBody* body = proxy ? proxy->getRigidBody() : nullptr;
        if (body != nullptr && body->isInWorld() && world != nullptr) {
            world->removeRigidBody(body);
        }
    }
    if (usageSound) {
        usageSound->release();
    }
}

// ---- data layouts ------------------------------------------------------------------------------

void Lift::serializeCreate(uint64_t, BitStream& stream) {
    // The order and widths here must match deserializeCreate: 4 + 8 + 3 x 4 + 4 = 28 bytes. An id
    // of -1 survives the trip through the unsigned type.
    stream.write(static_cast<uint32_t>(id));
    stream.write(owner);
    stream.write(cell.x);
    stream.write(cell.y);
    stream.write(cell.z);
    stream.write(level);
}

void Lift::deserializeCreate(BitStream& stream, bool authoritative_) {
    setAuthoritative(authoritative_);
    // Reading into locals keeps owner, cell and level untouched when the data is cut short; the
    // authoritative flag has been stored by then.
    uint32_t readId = 0;
    uint64_t readOwner = 0;
    Vec3i readCell;
    int32_t readLevel = 0;
    if (!stream.read(readId) || !stream.read(readOwner) || !stream.read(readCell.x) ||
        !stream.read(readCell.y) || !stream.read(readCell.z) || !stream.read(readLevel)) {
        id = -1;
        return;
    }
    id = static_cast<int32_t>(readId);
    owner = readOwner;
    cell = clampCell(readCell);
    level = clampLevel(readLevel);
    // Starting the height at the level makes a received lift appear at its place instead of
    // climbing there from 0.
    height = static_cast<float>(level);
    displayedHeight = height;
    pendingMove = 0;
    requestedMove = 0;
}

void Lift::serializeUpdate(uint64_t, BitStream& stream, bool full) {
    // A whole update (a joining player's, the save file's) is the plain level: the platform is
    // made standing there in any case.
    stream.write(standing && !full ? level + StandsAtOnce : level);
}

void Lift::deserializeUpdate(BitStream& stream) {
    int32_t readLevel = 0;
    if (!stream.read(readLevel)) {
        return;
    }
    // Levels end at 20, far below StandsAtOnce (1073741824), so the two forms cannot be confused:
    // 1073741831 means stand at 7 at once, while a plain 7 sets the target and leaves the travel
    // to updateHeight. Negative values take the plain branch and are clamped to 0.
    if (readLevel >= StandsAtOnce) {
        standAtLevel(readLevel - StandsAtOnce);
    } else {
        level = clampLevel(readLevel);
    }
}

void Lift::serializeRequest(BitStream& stream) const {
    stream.write(requestedMove);
}

bool Lift::deserializeRequest(BitStream& stream) {
    int32_t move = 0;
    if (!stream.read(move)) {
        return false;
    }
    pendingMove = move > 0 ? 1 : (move < 0 ? -1 : 0);
    return true;
}

void Lift::setRequestedMove(int32_t move) {
    // requestedMove keeps its value after the flag is cleared, so asking for the same move again
    // raises no new request, while going back to 0 does.
    if (move != requestedMove) {
        requestedMove = move;
        requestChanged = true;
    }
}

void Lift::setCell(const Vec3i& value) {
    cell = clampCell(value);
}

// Sets the target alone. The height, the physics bodies and the sync state stay as they are, so a
// caller that wants the change sent or shown has to see to that itself.
void Lift::setLevel(int32_t value) {
    level = clampLevel(value);
}

void Lift::standAtLevel(int32_t value) {
    const int32_t previous = level;
    setLevel(value);
    // Both conditions are needed: a platform still travelling to this same level has an unchanged
    // level but must still be put there.
    if (level == previous && height == static_cast<float>(level)) {
        return;
    }
    if (isAuthoritative()) {
        standing = true;
        // Just a synced lift is moved to changed; a pending created or removed state must not be
        // overwritten by the weaker one.
        if (syncState == SyncStateNone) {
            syncState = SyncStateChanged;
        }
    }
    standAtOnce();
}

void Lift::standAtOnce() {
    const float old = height;
    height = static_cast<float>(level);
    displayedHeight = height;
    // With no previous change on record, the next updateHeight does not take the jump for a travel
    // that has just ended.
    lastDelta = 0.0f;
    updatePhysics();
    // The difference is in levels: from 3 to 7 passes 4, which lifts the carried bodies by 1.0
    // world unit. The height already equals the level, so they get speed 0.
    if (height != old) {
        moveCarriedBodies(height - old);
    }
}

// ---- life ----------------------------------------------------------------------------------------

void Lift::init(const std::shared_ptr<NetObj>& self_) {
    self = std::static_pointer_cast<Lift>(self_);
    requestChanged = false;
    syncState = SyncStateCreated;
    lastDelta = 0.0f;
    buildPhysics();
    usageSound = createAudioEvent(UsageSoundName);
}

void Lift::buildPhysics() {
    // The foot: the cross of two boxes, then the column (child 2).
    baseBoxX = std::make_unique<btBoxShape>(btVector3(0.5f, 0.25f, 0.125f));
    // Bullet takes half extents, so each box of the cross is 1.0 by 0.5 by 0.25. A compound shape
    // does not own its children, which is why the boxes and the column are kept as members.
    baseBoxY = std::make_unique<btBoxShape>(btVector3(0.25f, 0.5f, 0.125f));
    column = std::make_unique<btCylinderShapeZ>(btVector3(0.125f, 0.125f, 0.12f));
    setColumnHalfHeight(0.12f);
    auto* baseCompound = new btCompoundShape(true);
    // The shift by half the box height puts the underside of the foot at the body's origin, so it
    // spans 0 to 0.25 above the lift's cell.
    baseCompound->addChildShape(translation(0.0f, 0.0f, 0.125f), baseBoxX.get());
    baseCompound->addChildShape(translation(0.0f, 0.0f, 0.125f), baseBoxY.get());
    // Must stay the third child added, because updatePhysics addresses the column by index 2.
    baseCompound->addChildShape(translation(0.0f, 0.0f, 0.25f), column.get());
    base = std::make_shared<BodyPhysicsProxy>(btTransform::getIdentity());
    base->setShape(baseCompound);
    btRigidBody::btRigidBodyConstructionInfo baseInfo(0.0f, nullptr, baseCompound,
                                                      btVector3(0.0f, 0.0f, 0.0f));
    base->setRigidBody(new btRigidBody(baseInfo));
    base->getRigidBody()->setWorldTransform(btTransform::getIdentity());
    base->setBodyId(BaseProxyId);
    // Copies the id as it is now; a later change of the lift's id would not reach the proxies.
    base->setConnectedGroup(id);

    platformBoxX = std::make_unique<btBoxShape>(btVector3(0.5f, 0.25f, 0.125f));
    platformBoxY = std::make_unique<btBoxShape>(btVector3(0.25f, 0.5f, 0.125f));
    auto* platformCompound = new btCompoundShape(true);
    platformCompound->addChildShape(btTransform::getIdentity(), platformBoxX.get());
    platformCompound->addChildShape(btTransform::getIdentity(), platformBoxY.get());
    platform = std::make_shared<BodyPhysicsProxy>(translation(0.0f, 0.0f, 0.375f));
    platform->setShape(platformCompound);
    btRigidBody::btRigidBodyConstructionInfo platformInfo(0.0f, nullptr, platformCompound,
                                                          btVector3(0.0f, 0.0f, 0.0f));
    platform->setRigidBody(new btRigidBody(platformInfo));
    // The origin's z of 0 cannot match the wanted z while the height is whole, as that is 0.375
    // plus a multiple of 0.25. The first updatePhysics therefore takes its move branch and sizes
    // the column for the actual height.
    platform->getRigidBody()->setWorldTransform(btTransform::getIdentity());
    // Replaces the static flag that a mass of 0 gives the body.
    platform->getRigidBody()->setCollisionFlags(btCollisionObject::CF_KINEMATIC_OBJECT);
    platform->setBodyId(PlatformProxyId);
    platform->setConnectedGroup(id);
}

// Resizes the shape in place. The compound keeps bounds computed from its children, so once the
// column is a child, updateChildTransform has to follow, as in updatePhysics.
void Lift::setColumnHalfHeight(float halfHeight) {
    // The shape keeps its dimensions without the margin.
    const float margin = column->getMargin();
    column->setImplicitShapeDimensions(btVector3(0.125f - margin, 0.125f - margin, halfHeight - margin));
}

void Lift::removeFromWorld() {
    btDynamicsWorld* world = dynamicsWorld();
    if (world == nullptr) {
        return;
    }
    for (const auto& proxy : {base, platform}) {
        btRigidBody* body = proxy ? proxy->getRigidBody() : nullptr;
        // Makes repeated calls harmless: onRemoved may take the bodies out first and the
        // destructor then finds nothing left to remove.
        if (body != nullptr && body->isInWorld()) {
            world->removeRigidBody(body);
            // A sleeping body that rested on the lift would otherwise stay asleep in mid-air.
            // physicsBase() cannot be null here, since the world was obtained through it.
            physicsBase()->activateOverlapping(body);
        }
    }
}

void Lift::onRemoved() {
    removeFromWorld();
    if (usageSound) {
        usageSound->release();
        // Dropping the pointer keeps the destructor from releasing the sound a second time.
        usageSound.reset();
    }
}

// ---- height ----------------------------------------------------------------------------------------

btVector3 Lift::getLiftTop() const {
    // Uses the target level, not the current height, so bodies are seated where the platform will
    // end up. With cell z 4 and level 3 the top cell is 9, at 2.25; the platform's centre there is
    // 2.125, and its half height of 0.125 gives the same top.
    return btVector3(static_cast<float>(cell.x) * LevelHeight, static_cast<float>(cell.y) * LevelHeight,
                     static_cast<float>(getTopCell(level)) * LevelHeight);
}

void Lift::updateHeight(float dt) {
    const float old = height;
    const auto target = static_cast<float>(level);
    // The min and max stop the height exactly on the target, which the exact comparisons of height
    // and level elsewhere depend on. A step of 0.025 s covers 0.1625 levels, so one level takes
    // seven steps, the last one shortened.
    if (target > height) {
        height = std::min(height + LevelsPerSecond * dt, target);
    } else if (height > target) {
        height = std::max(height - LevelsPerSecond * dt, target);
    }
    updatePhysics();
    const float delta = height - old;
    // The second condition gives the carried bodies one more pass in the step after the last
    // movement, with no shift and a speed of 0.
    if (delta != 0.0f || lastDelta != 0.0f) {
        moveCarriedBodies(delta);
    }
    // lastDelta has to be kept up without a sound too, because the condition above reads it.
    if (!usageSound) {
        lastDelta = delta;
        return;
    }
    // The cast cuts towards zero. At height 20 a move up gives 21 and at height 0 a move down
    // gives -1, so no sound starts at either end; at 0.5 a move down gives -0.5, which becomes 0
    // and still counts.
    const auto reached = static_cast<int32_t>(static_cast<float>(pendingMove) + height);
    if (reached >= MinLevel && reached <= MaxLevel && !usageSound->isPlaying() && pendingMove != 0) {
        usageSound->start();
    }
    if (usageSound->isPlaying()) {
        const AudioEventInterface::Vector position = {static_cast<float>(cell.x) * LevelHeight,
                                                      static_cast<float>(cell.y) * LevelHeight,
                                                      static_cast<float>(cell.z) * LevelHeight};
        usageSound->set3DAttributes(position, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
        usageSound->setParameter("direction", delta > 0.0f ? 1.0f : 0.0f);
        // Maps heights 0 to 20 onto 0 to 1.
        usageSound->setParameter("height", height * 0.05f);
    }
    if (usageSound->isPlaying()) {
        // lastDelta still holds the previous step's change here. After a rising step towards 7,
        // 6.9 floors to 6 and has not arrived; after a sinking step towards 6, 6.1 is rounded up
        // to 7 and has not either.
        const float arrived = lastDelta > 0.0f ? std::floor(height) : std::ceil(height);
        if (arrived == target) {
            usageSound->triggerCue(0, true);
        }
    }
    // Stored last, since both the carrying condition and the arrival test need the value of the
    // step before.
    lastDelta = delta;
}

void Lift::updatePhysics() {
    btRigidBody* foot = base ? base->getRigidBody() : nullptr;
    btRigidBody* top = platform ? platform->getRigidBody() : nullptr;
    if (foot == nullptr || top == nullptr) {
        return;
    }
    const btVector3 wantedBase(static_cast<float>(cell.x) * LevelHeight,
                               static_cast<float>(cell.y) * LevelHeight,
                               static_cast<float>(cell.z) * LevelHeight);
    const btVector3 wantedPlatform(
        static_cast<float>(cell.x) * LevelHeight, static_cast<float>(cell.y) * LevelHeight,
        (height + 1.0f) * LevelHeight + 0.125f + static_cast<float>(cell.z) * LevelHeight);
    float dz = 0.0f;
    // Exact comparison is enough because the same formula yields the same floats while cell and
    // height stay put; a resting platform is then not taken out of the world and put back in each
    // step.
    if (foot->getWorldTransform().getOrigin() != wantedBase ||
        top->getWorldTransform().getOrigin() != wantedPlatform) {
        // Has to be read before the platform's origin is overwritten below; its sign later chooses
        // the direction of the speed.
        dz = wantedPlatform.z() - top->getWorldTransform().getOrigin().z();
        // Taking the bodies out before changing pose and shape discards the contact pairs kept for
        // the old place, and wakes what overlapped them.
        removeFromWorld();
        foot->getWorldTransform().setOrigin(wantedBase);
        // Together with the child offset below, the column's lower end stays at 0.13 above the
        // cell and its upper end stays 0.005 below the platform's centre. Height 0 gives half
        // height 0.12 around 0.25, so 0.13 to 0.37; height 4 gives 0.62 around 0.75, so 0.13 to
        // 1.37.
        setColumnHalfHeight((height + 0.96f) * 0.125f);
        top->getWorldTransform().setOrigin(wantedPlatform);
        auto* compound = static_cast<btCompoundShape*>(foot->getCollisionShape());
        // Comes after the resize, so that the bounds it recalculates are those of the new column.
        compound->updateChildTransform(2, translation(0.0f, 0.0f, height * 0.125f + 0.25f), true);
    }
    // Covers the first entry as well as the return after a move. Without a world the poses are
    // still updated and the bodies join in a later call.
    if (btDynamicsWorld* world = dynamicsWorld()) {
        for (btRigidBody* body : {foot, top}) {
            if (!body->isInWorld()) {
                world->addRigidBody(body);
            }
        }
    }
    float speed = 0.0f;
    // The step that reaches the level moves the platform but already sets speed 0.
    // moveCarriedBodies follows the same rule, so that platform and load do not drift apart.
    if (height != static_cast<float>(level)) {
        speed = dz > 0.0f ? PlatformSpeed : (dz < 0.0f ? -PlatformSpeed : 0.0f);
    }
    top->setLinearVelocity(btVector3(0.0f, 0.0f, speed));
}

void Lift::moveCarriedBodies(float delta) {
    PhysicsBase* physics = physicsBase();
    if (physics == nullptr) {
        return;
    }
    float speed = 0.0f;
    if (height != static_cast<float>(level)) {
        speed = delta > 0.0f ? PlatformSpeed : (delta < 0.0f ? -PlatformSpeed : 0.0f);
    }
    GOMBase* registry = GOMBase::getInstance();
    for (const auto& body : bodies) {
        std::shared_ptr<BodyPhysicsProxy> proxy = physics->getBody(body->getId());
        btRigidBody* simulated = proxy ? proxy->getRigidBody() : nullptr;
        // A carried body may have no physics body at the moment; it is passed over and the others
        // still move.
        if (simulated == nullptr) {
            continue;
        }
        btTransform pose = simulated->getWorldTransform();
        // delta counts levels: a full step of 0.1625 raises the body by 0.040625.
        pose.getOrigin().setZ(pose.getOrigin().z() + delta * LevelHeight);
        simulated->setWorldTransform(pose);
        simulated->setLinearVelocity(btVector3(0.0f, 0.0f, speed));
        if (registry != nullptr) {
            registry->notifyBodyMoved(body->getId());
        }
    }
}

// Positive while the platform still has to rise: level 5 at height 3 gives 0.5.
float Lift::travelToLevel() const {
    return (static_cast<float>(level) - height) * LevelHeight;
}

// The pending move is not used up here, so a held request steps the level again as soon as the
// platform nears it, and the travel goes on without a stop.
bool Lift::applyLevelRule() {
    if (pendingMove == 0) {
        return false;
    }
    const auto target = static_cast<float>(level);
    float predicted = height;
    // Predicts the height one physics step ahead. With level 5, height 4.9 is capped to 5 and lets
    // the next step through, while 4.8 gives 4.9625 and waits.
    if (target > height) {
        predicted = std::min(height + StepTravel, target);
    } else if (height > target) {
        predicted = std::max(height - StepTravel, target);
    }
    if (!(std::fabs(predicted - target) < FLT_EPSILON)) {
        return false;
    }
    const int32_t next = clampLevel(level + pendingMove);
    // At level 20 a move up is clamped back to 20; returning here avoids marking the lift changed
    // for nothing.
    if (next == level) {
        return false;
    }
    // Must run before the level changes, as equality means the platform is standing and a new
    // travel begins. From a stand at 5 a move up gives the range 5 to 6; another one on the way
    // widens it to 5 to 7.
    if (height == target) {
        travelLowest = level;
        travelHighest = level;
    }
    level = next;
    travelLowest = std::min(travelLowest, level);
    travelHighest = std::max(travelHighest, level);
    if (syncState == SyncStateNone) {
        syncState = SyncStateChanged;
    }
    return true;
}

bool Lift::passedOnTravel(int32_t value) const {
    return height != static_cast<float>(level) && value >= travelLowest && value <= travelHighest;
}

// ---- carried bodies ------------------------------------------------------------------------------

void Lift::attachBody(const std::shared_ptr<RigidBody>& body) {
    if (!body) {
        return;
    }
    if (bodies.empty()) {
        // Takes the world point into the body's own frame, then multiplies by 4 because a cell is
        // 0.25. A top at (0, 0, 2.25) and an unturned body at the origin give anchor (0, 0, 9).
        // The body's transform must therefore be final before it is attached.
        const btVector3 local = body->getTransform().invXform(getLiftTop()) * 4.0f;
        anchor = Vec3i(roundToCell(local.x()), roundToCell(local.y()), roundToCell(local.z()));
    }
    bodies.insert(body);
    if (!isAuthoritative()) {
        return;
    }
    body->incrementRevision();
    if (StaticBody* fixed = asStatic(body)) {
        fixed->setLiftId(id);
    }
    ControllerSeam& seam = ControllerSeam::get();
    for (const auto& part : body->getChildShapes()) {
        // Parts without a controller are skipped.
        if (const std::shared_ptr<ControllerBase>& controller = part->getController()) {
            seam.deactivate(*controller);
        }
    }
}

// The body keeps its present form and place; unlike dropBody, nothing is converted.
void Lift::detachBody(const std::shared_ptr<RigidBody>& body) {
    if (!body) {
        return;
    }
    const std::shared_ptr<RigidBody> kept = body; // may be the set's own entry
    if (isAuthoritative()) {
        kept->incrementRevision();
        if (StaticBody* fixed = asStatic(kept)) {
            fixed->setLiftId(-1);
        }
    }
    bodies.erase(kept);
}

std::shared_ptr<RigidBody> Lift::dropBody(const btVector3& offset, const std::shared_ptr<RigidBody>& body) {
    if (!body) {
        return {};
    }
    const std::shared_ptr<RigidBody> kept = body; // may be the set's own entry
    std::shared_ptr<RigidBody> dropped;
    if (isAuthoritative()) {
        kept->incrementRevision();
        if (StaticBody* fixed = asStatic(kept)) {
            fixed->setLiftId(-1);
        }
        dropped = convertToDynamicBody(kept, offset);
        // The old body is marked removed just when a new one took its parts; after a failed
        // conversion it stays, standing on no lift.
        if (dropped) {
            kept->setRevision(-1);
        }
    }
    bodies.erase(kept);
    return dropped;
}

void Lift::dropAllBodies() {
    while (!bodies.empty()) {
        // Passes a reference to the set's own entry, which dropBody survives by holding a copy.
        // The loop ends because dropBody erases the entry even when the conversion fails.
        dropBody(btVector3(0.0f, 0.0f, 0.0f), *bodies.begin());
    }
}

void Lift::removeBody(const std::shared_ptr<RigidBody>& body) {
    if (!body) {
        return;
    }
    const std::shared_ptr<RigidBody> kept = body; // may be the set's own entry
    if (isAuthoritative()) {
        // A copy of the list, since removeChildShape takes parts out of the body while the loop
        // runs.
        const std::vector<std::shared_ptr<ChildShape>> parts = kept->getChildShapes();
        for (const auto& part : parts) {
            kept->removeChildShape(part);
            part->removeAllJoints();
            part->removeController();
            part->setRevision(-1);
        }
        kept->setRevision(-1);
    }
    bodies.erase(kept);
}

void Lift::removeAllBodies() {
    while (!bodies.empty()) {
        removeBody(*bodies.begin());
    }
}

void Lift::placeBodies(const BodySet& given, uint32_t rotation, const Vec3i& anchor_) {
    const Vec3i wanted = clampCell(anchor_);
    Vec3i zAxis(0, 0, 1);
    Vec3i xAxis(1, 0, 0);
    // Without a shape manager the default axes above remain and the creation is seated unturned.
    if (const ShapeManager* database = ShapeManager::getInstance()) {
        database->getRotation(database->getRotationSetIndex("PropZ", 0), rotation, Vec3i(0, 0, 1), zAxis,
                              xAxis);
    }
    const btMatrix3x3 turn = makeBasisFromIntAxes(zAxis, xAxis);
    // Moves the turned anchor cell onto the platform's top. For anchor (2, 2, 0), no turn and a
    // top at (0, 0, 0.5), the origin becomes (-0.5, -0.5, 0.5), which puts that cell corner at (0,
    // 0, 0.5). All bodies get this one transform, so their places relative to each other in the
    // grid are kept.
    const btTransform seat(turn, getLiftTop() + turn * (toVector3(wanted) * -LevelHeight));
    // The set may be the lift's own, which attaching changes.
    const BodySet copy = given;
    for (const auto& body : copy) {
        std::shared_ptr<RigidBody> fixed = convertToStaticBody(body);
        if (!fixed) {
            continue;
        }
        // Set before attaching, because attachBody derives the anchor from the transform when the
        // set is empty.
        fixed->setTransform(seat);
        attachBody(fixed);
        body->setRevision(-1);
    }
    // Written last to override an anchor that attachBody worked out by rounding, or one left from
    // bodies already on the lift.
    anchor = wanted;
}

bool Lift::isBodySupported(const std::shared_ptr<RigidBody>& body) const {
    if (!body) {
        return false;
    }
    std::set<std::shared_ptr<RigidBody>> group;
    body->collectConnectedBodies(group);
    // The layer is measured in grid cells: 4 x 4 cells of 0.25 match the platform's width of 1.0.
    // Anchor (2, 2, 0) gives corner (0, 0, 0), so cells 0 to 3 in x and y. The test holds for
    // joined bodies as long as they share the grid frame the anchor belongs to.
    const BlockBox layer(4, 4, 1);
    const Vec3i corner(anchor.x - 2, anchor.y - 2, anchor.z);
    return std::any_of(group.begin(), group.end(), [&](const std::shared_ptr<RigidBody>& member) {
        return member->overlapsBlockBox(layer, corner);
    });
}

void Lift::dropUnsupportedBodies() {
    // dropBody erases from the lift's set, which would invalidate the loop's iterator if it ran
    // over the set itself.
    const BodySet copy = bodies;
    for (const auto& body : copy) {
        if (!isBodySupported(body)) {
            dropBody(btVector3(0.0f, 0.0f, 0.0f), body);
        }
    }
}

// Adds to what the caller has collected so far; before init there are no proxies and nothing is
// added.
void Lift::collectPhysicsObjects(ObjectSet& out) const {
    for (const auto& proxy : {base, platform}) {
        if (proxy && proxy->getRigidBody() != nullptr) {
            out.insert(proxy->getRigidBody());
        }
    }
}
