/*
 * Keeps a running game's drawn state in step with its registered objects. Each add or remove runs
 * the registry's version first and touches visuals, graphics keys or pick objects only if that
 * succeeds. Per frame, the finish pass collects the bodies reported moved, advances the lifts'
 * shown heights and sends drawn transforms to the sink, while the graphics pass turns the wheels
 * before the sink updates. Requests from controllers and the own lift are queued by id and read
 * out only when taken. The moved-body set is shared with the physics task and has its own mutex,
 * and changes to pick objects in the query world are made under the physics lock.
 */
#include "objects/client/GameObjectManager.h"

#include "character/Character.h"
#include "character/CharacterGraphics.h"
#include "character/CharacterModel.h"
#include "character/ViewAngles.h"
#include "net/PlayerNameMap.h"
#include "objects/client/BodyGraphicsProxy.h"
#include "objects/client/BodyGraphicsSink.h"
#include "objects/geometry/BlockBox.h"
#include "objects/lift/Lift.h"
#include "objects/model/ChildShape.h"
#include "objects/model/Joint.h"
#include "objects/model/RevisionCounter.h"
#include "objects/model/RigidBody.h"
#include "objects/model/SpringJoint.h"
#include "objects/model/StaticBody.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "objects/physics/Physics.h"
#include "objects/shapes/Shape.h"
#include "parts/ControllerBase.h"
#include "parts/ControllerRequest.h"
#include "parts/driving/SteeringController.h"
#include "platform/peer/BitStream.h"
#include "tools/LiftGraphics.h"

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>

#include <algorithm>
#include <cmath>

namespace {

// Points at the manager constructed last, until that one is destroyed. It does not own the
// manager.
GameObjectManager* instance = nullptr;

// Gives null when the physics is absent or is not the full `Physics` class. Callers then go
// without pick objects.
btCollisionWorld* queryWorldOf(const std::shared_ptr<PhysicsBase>& physics) {
    auto* full = dynamic_cast<Physics*>(physics.get());
    return full != nullptr ? full->getQueryWorld() : nullptr;
}

// The shown height one frame on: toward the level at the lift's speed, never past it.
float stepTowardLevel(float shown, int32_t level, float dt) {
    const auto target = static_cast<float>(level);
    // Written as a negated comparison so that a NaN `dt` is caught along with zero and negative
    // ones; the height then stays put. A shown height that is not finite could never be stepped
    // back to a usable value, so it jumps straight to the level.
    if (!(dt > 0.0f) || !std::isfinite(shown)) {
        return std::isfinite(shown) ? shown : target;
    }
    // With a travel of 0.65, a shown height of 2.0 bound for level 3 goes to 2.65 and then to 3.0,
    // where `min` cuts off the 3.30. The last step returns the target itself, so later calls give
    // back exactly the same value.
    const float travel = Lift::LevelsPerSecond * dt;
    if (shown < target) {
        return std::min(shown + travel, target);
    }
    if (shown > target) {
        return std::max(shown - travel, target);
    }
    return shown;
}

} // namespace

GameObjectManager::GameObjectManager(std::shared_ptr<PhysicsBase> physicsWorld)
    : GOMBase(std::move(physicsWorld)) {
    instance = this;
}

GameObjectManager::~GameObjectManager() {
    // A manager constructed later has taken the pointer over, and destroying this one must not
    // clear it.
    if (instance == this) {
        instance = nullptr;
    }
    // After a `shutdown` these find their maps empty and do nothing. They matter for a manager
    // destroyed without one, whose collision objects would otherwise stay in the query world with
    // their memory gone.
    releaseAllPickObjects();
    releaseAllCharacterGraphics();
    releaseAllLiftGraphics();
}

GameObjectManager* GameObjectManager::getInstance() {
    return instance;
}

void GameObjectManager::setGraphicsSink(std::shared_ptr<BodyGraphicsSink> sink) {
    graphicsSink = std::move(sink);
}

// The sink is let go of last, because the slots and bodies are taken out through it. Once it is
// gone, the body and wheel updates return early, so nothing is handed over again.
void GameObjectManager::shutdown() {
    GOMBase::shutdown();
    while (!characters.empty()) {
        const std::shared_ptr<NetObj> character = characters.begin()->second;
        // A refused removal leaves the same character at the front of the map, so going on would
        // loop for ever.
        if (!removeCharacter(character)) {
            break;
        }
    }
    // Picks up visuals that are still in the map, for instance when the loop above stopped early.
    releaseAllCharacterGraphics();
    // The lifts stay registered until the registry goes, but their visuals must not outlive the
    // game's scene.
    releaseAllLiftGraphics();
    releaseAllPickObjects();
    if (graphicsSink) {
        // The controllers stay registered until the registry goes, but the steering visuals'
        // slots must not outlive the game's batches.
        for (const auto& [id, object] : controllers) {
            const auto* typed = dynamic_cast<const ControllerBase*>(object.get());
            const auto key = controllerKeys.find(id);
            if (typed != nullptr && typed->getType() == ControllerTypeSteering &&
                key != controllerKeys.end()) {
                graphicsSink->removeTransformSlot(key->second);
            }
        }
        for (const auto& [id, body] : bodies) {
            if (graphicsSink->findBody(id)) {
                graphicsSink->removeBody(id);
            }
        }
    }
    graphicsSink.reset();
    localCharacter.reset();
}

void GameObjectManager::synchronizedUpdate(float dt) {
    GOMBase::synchronizedUpdate(dt);
    for (const auto& [id, graphics] : characterGraphics) {
        graphics->updatePose();
    }
    for (const auto& [id, object] : controllers) {
        auto* controller = dynamic_cast<ControllerBase*>(object.get());
        // The id must be known to be non-negative before it is cast to unsigned. The insert stands
        // last in the condition so that an id is marked as queued only when it is really pushed;
        // one marked without being pushed would be held back from then on, since only
        // `takeControllerRequest` clears the mark.
        if (controller != nullptr && controller->hasPendingRequest() && id >= 0 &&
            queuedControllers.insert(static_cast<uint32_t>(id)).second) {
            queues.controllerRequests.push(static_cast<uint32_t>(id));
        }
    }
    if (graphicsSink) {
        // A spring's compression bends its pose mesh.
        for (const auto& [id, object] : joints) {
            if (const auto* spring = dynamic_cast<const SpringJoint*>(object.get())) {
                graphicsSink->setPoseWeight(getJointKey(id), 0, spring->getCompression());
            }
        }
    }
    // An own id of 0 means that no player is set yet, so no lift is looked up.
    if (ownId != 0) {
        if (const auto lift = getLiftOfOwner(ownId);
            lift && lift->hasPendingRequest() && lift->getId() >= 0 &&
            queuedLifts.insert(static_cast<uint32_t>(lift->getId())).second) {
            // The mark set in the condition keeps the lift from being queued again until
            // `takeLiftLevel` clears it. Level changes made in between share the one queue entry,
            // and the level is read only when it is taken.
            queues.liftLevels.push(static_cast<uint32_t>(lift->getId()));
        }
    }
}

void GameObjectManager::finishUpdate(float dt) {
    GOMBase::finishUpdate(dt);
    std::unordered_set<int32_t> moved;
    {
        std::lock_guard<std::mutex> guard(movedBodiesMutex);
        // Swapping keeps the lock short, so the physics task can go on reporting while the bodies
        // are worked through. A body reported after this point waits for the next finish pass.
        moved.swap(movedBodies);
    }
    // Must come before the loop: it adds the bodies of travelling lifts to the set, and
    // `displayedLiftRaise` below reads the heights it stores.
    moveDisplayedHeights(dt, moved);
    for (const int32_t id : moved) {
        // Only ids were remembered, so a body may have been removed since it reported its move, or
        // have no physics proxy. Such an id is dropped.
        const auto body = getBody(id);
        const auto proxy = body ? getBodyPhysics(id) : nullptr;
        if (!proxy) {
            continue;
        }
        proxy->storeTransforms();
        // A body on a lift is drawn where its physics is, at the height the platform is shown
        // at; any other fades out a network correction and is drawn at its smoothed pose.
        const bool onLift = body->isOnLift();
        if (!onLift) {
            proxy->fadeCorrection(dt);
        }
        if (graphicsSink) {
            // True asks for the smoothed pose, which a body on a lift does not use.
            btTransform drawn = proxy->getWorldTransform(!onLift);
            if (onLift) {
                drawn.getOrigin().setZ(drawn.getOrigin().z() + displayedLiftRaise(*body));
            }
            graphicsSink->setBodyTransform(id, drawn);
        }
        body->updateBounds(proxy.get());
    }
    for (const auto& [id, graphics] : characterGraphics) {
        graphics->processEvents(dt);
    }
}

void GameObjectManager::moveDisplayedHeights(float dt, std::unordered_set<int32_t>& moved) {
    for (const auto& [id, graphics] : liftGraphics) {
        const std::shared_ptr<Lift>& lift = graphics->getLift();
        if (!lift) {
            continue;
        }
        const float before = lift->getDisplayedHeight();
        const float shown = stepTowardLevel(before, lift->getLevel(), dt);
        lift->setDisplayedHeight(shown);
        graphics->setDisplayedHeight(shown);
        // The shown platform may still travel after the physics platform has arrived and its
        // bodies stopped reporting moves: they are drawn with it all the same.
        if (shown != before) {
            // An exact comparison is enough, because a height that has arrived is returned
            // unchanged. A height that was not finite also counts as changed here, so the bodies
            // follow the jump to the level.
            for (const auto& body : lift->getBodies()) {
                moved.insert(body->getId());
            }
        }
    }
}

// The result is negative while the drawn platform lags behind a rising physics platform. At a
// shown height of 2.5 and a physics height of 4 the gap is -1.5 levels, and the body is drawn that
// much lower than its physics pose.
float GameObjectManager::displayedLiftRaise(const RigidBody& body) const {
    const auto* fixed = dynamic_cast<const StaticBody*>(&body);
    // Only a `StaticBody` carries a lift id; any other body is drawn without a raise.
    if (fixed == nullptr) {
        return 0.0f;
    }
    const auto found = liftGraphics.find(fixed->getLiftId());
    if (found == liftGraphics.end() || !found->second->getLift()) {
        return 0.0f;
    }
    const Lift& lift = *found->second->getLift();
    return (lift.getDisplayedHeight() - lift.getHeight()) * Lift::LevelHeight;
}

// The seat pose comes after the registry's pass so that it has the last word in the substep.
// Visuals without a model are skipped.
void GameObjectManager::physicsTick(float dt) {
    GOMBase::physicsTick(dt);
    for (const auto& [id, graphics] : characterGraphics) {
        if (const std::shared_ptr<CharacterModel>& model = graphics->getModel()) {
            model->applySeatPose();
        }
    }
}

void GameObjectManager::updateGraphics(float dt) {
    // The wheels' transforms are written into their slots before the sink's update, so that update
    // already sees this frame's steering.
    updateJointStates(dt);
    if (graphicsSink) {
        graphicsSink->update(dt);
    }
    for (const auto& [id, graphics] : liftGraphics) {
        graphics->update(dt);
    }
    for (const auto& [id, graphics] : characterGraphics) {
        if (const std::shared_ptr<CharacterModel>& model = graphics->getModel()) {
            model->update(dt);
        }
    }
}

void GameObjectManager::forEachCharacterGraphics() {
    for (const auto& [id, graphics] : characterGraphics) {
        if (graphics->isReleased()) {
            continue;
        }
        // Tags are made here and not in `addCharacter`, so a character registered before the
        // factory was installed still gets one on a later frame.
        if (graphics->getNameTag() == nullptr && nameTagFactory) {
            graphics->setNameTag(nameTagFactory());
        }
        if (const std::shared_ptr<Character>& character = graphics->getCharacter()) {
            graphics->setCaption(" " + PlayerNameMap::getName(character->getOwner()) + " ");
        }
        graphics->updateNameTag();
    }
}

// Reporting the same body in several substeps leaves one entry, so it is handled once per finish
// pass.
void GameObjectManager::notifyBodyMoved(int32_t bodyId) {
    std::lock_guard<std::mutex> guard(movedBodiesMutex);
    movedBodies.insert(bodyId);
}

bool GameObjectManager::removeBody(const std::shared_ptr<RigidBody>& body) {
    // The argument may refer to the registry's own entry, which the removal erases. The copy keeps
    // the body alive for the id lookups below.
    const std::shared_ptr<RigidBody> kept = body;
    if (!GOMBase::removeBody(kept)) {
        return false;
    }
    // A body can leave without passing through a negative revision (the server's removal of a
    // replica): its description must not stay drawn.
    if (graphicsSink && graphicsSink->findBody(kept->getId())) {
        graphicsSink->removeBody(kept->getId());
    }
    return true;
}

bool GameObjectManager::addController(const std::shared_ptr<NetObj>& controller) {
    if (!GOMBase::addController(controller)) {
        return false;
    }
    // Every controller gets a key, since `createBodyGraphics` writes it into the mesh entry of the
    // controller's part. Only steering seats also get a transform slot under it.
    const int32_t key = drawId(GraphicsKeySpace);
    controllerKeys[controller->getId()] = key;
    const auto* typed = dynamic_cast<const ControllerBase*>(controller.get());
    if (graphicsSink && typed != nullptr && typed->getType() == ControllerTypeSteering) {
        graphicsSink->addTransformSlot(key);
        setUpSteeringVisual(controller);
    }
    return true;
}

// Expects a graphics sink to be set, which `addController` checks before calling. Any early return
// leaves the pivot and axis of the controller as they were.
void GameObjectManager::setUpSteeringVisual(const std::shared_ptr<NetObj>& controller) {
    auto* steering = dynamic_cast<SteeringController*>(controller.get());
    if (steering == nullptr) {
        return;
    }
    const std::shared_ptr<ChildShape> part = steering->getShape();
    const std::shared_ptr<Shape> shape = part ? part->getShape() : nullptr;
    const ItemUuid* item = shape ? shape->getUuid() : nullptr;
    btVector3 root;
    btVector3 turnAxis;
    if (item == nullptr || !graphicsSink->findSteeringBones(*item, root, turnAxis)) {
        return;
    }
    // The model is four times the world's size; an axis of no length turns nothing.
    const btScalar length = turnAxis.length();
    // The negated comparison also turns away a NaN length. Without this check the division below
    // could put infinite or NaN components into the axis.
    if (!std::isfinite(length) || !(length > SIMD_EPSILON) || !std::isfinite(root.length())) {
        return;
    }
    // The pivot is a position and is brought to world scale, while the axis is only a direction
    // and is normalised instead. A root of (0, 4, 0) becomes a pivot of (0, 1, 0), and a turn axis
    // of (0, 0, 2) becomes (0, 0, 1).
    steering->setPivot(root * ModelScale);
    steering->setSteerAxis(turnAxis / length);
}

void GameObjectManager::updateJointStates(float dt) {
    if (!graphicsSink) {
        return;
    }
    for (const auto& [id, object] : controllers) {
        auto* steering = dynamic_cast<SteeringController*>(object.get());
        if (steering == nullptr) {
            continue;
        }
        const auto key = controllerKeys.find(id);
        if (key == controllerKeys.end()) {
            continue;
        }
        btTransform wheel;
        // The steering is advanced and its wheel transform read in one call, so calling this twice
        // in a frame would apply `dt` twice.
        steering->updateSteering(dt, wheel);
        graphicsSink->setTransform(key->second, wheel);
    }
}

bool GameObjectManager::removeController(const std::shared_ptr<NetObj>& controller) {
    if (!GOMBase::removeController(controller)) {
        return false;
    }
    const auto* typed = dynamic_cast<const ControllerBase*>(controller.get());
    if (typed != nullptr && typed->getType() == ControllerTypeSteering) {
        const auto found = controllerKeys.find(controller->getId());
        if (found != controllerKeys.end()) {
            if (graphicsSink) {
                graphicsSink->removeTransformSlot(found->second);
            }
            controllerKeys.erase(found);
        }
    }
    return true;
}

bool GameObjectManager::addJoint(const std::shared_ptr<NetObj>& joint) {
    if (!GOMBase::addJoint(joint)) {
        return false;
    }
    // Drawn from the same id space as the controllers' keys, because both kinds end up in the one
    // `graphicsKey` field of a mesh entry and must not collide there.
    jointKeys[joint->getId()] = drawId(GraphicsKeySpace);
    return true;
}

bool GameObjectManager::removeJoint(const std::shared_ptr<NetObj>& joint) {
    if (!GOMBase::removeJoint(joint)) {
        return false;
    }
    jointKeys.erase(joint->getId());
    // A removed joint must not stay pickable even when the stale pass does not see it again.
    const auto found = jointPickObjects.find(joint->getId());
    if (found != jointPickObjects.end()) {
        releasePickObject(found->second);
        jointPickObjects.erase(found);
    }
    return true;
}

// The own id has to be set before the player's character is added. A character added earlier is
// taken for a remote one and gets a visual, and `localCharacter` stays empty. An object that is
// not a `Character` is registered without either.
bool GameObjectManager::addCharacter(const std::shared_ptr<NetObj>& character) {
    if (!GOMBase::addCharacter(character)) {
        return false;
    }
    auto typed = std::dynamic_pointer_cast<Character>(character);
    if (!typed) {
        return true;
    }
    if (ownId != 0 && typed->getOwner() == ownId) {
        localCharacter = typed;
        // Starts the record from the character's present input, so it does not show that of an
        // earlier character until the first `getLocalInput`.
        lastSentInput = typed->getLocalInput();
        return true;
    }
    auto graphics = std::make_shared<CharacterGraphics>();
    graphics->init(graphics);
    graphics->setCharacter(typed);
    graphics->setModel(makeCharacterModel(*typed, false));
    characterGraphics[typed->getId()] = std::move(graphics);
    return true;
}

bool GameObjectManager::removeCharacter(const std::shared_ptr<NetObj>& character) {
    const std::shared_ptr<NetObj> kept = character; // may be the registry's own entry
    if (!GOMBase::removeCharacter(kept)) {
        return false;
    }
    // The local character has no entry among the visuals, so there is nothing further to release.
    if (localCharacter && localCharacter.get() == kept.get()) {
        localCharacter.reset();
        return true;
    }
    const auto found = characterGraphics.find(kept->getId());
    if (found != characterGraphics.end()) {
        // The visual leaves the map before it is detached and released, so that nothing walking
        // the map meets a half-released one.
        const std::shared_ptr<CharacterGraphics> graphics = std::move(found->second);
        characterGraphics.erase(found);
        graphics->setCharacter(nullptr);
        graphics->release();
    }
    return true;
}

bool GameObjectManager::addLift(const std::shared_ptr<NetObj>& lift) {
    if (!GOMBase::addLift(lift)) {
        return false;
    }
    auto typed = std::dynamic_pointer_cast<Lift>(lift);
    if (!typed) {
        return true;
    }
    auto graphics = std::make_shared<LiftGraphics>();
    // Without a factory the visual gets a null model but is still registered. The lift's shown
    // height therefore goes on moving, and the bodies on it are still raised by it.
    graphics->create(graphics, liftModelFactory ? liftModelFactory() : nullptr);
    graphics->setLift(typed);
    liftGraphics[typed->getId()] = std::move(graphics);
    return true;
}

bool GameObjectManager::removeLift(const std::shared_ptr<NetObj>& lift) {
    const std::shared_ptr<NetObj> kept = lift; // may be the registry's own entry
    if (!GOMBase::removeLift(kept)) {
        return false;
    }
    const auto found = liftGraphics.find(kept->getId());
    if (found != liftGraphics.end()) {
        const std::shared_ptr<LiftGraphics> graphics = std::move(found->second);
        liftGraphics.erase(found);
        graphics->setLift(nullptr);
        graphics->destroy();
    }
    return true;
}

// The visuals are moved out first so that the member map is empty while they are being released.
// The explicit `clear` is needed because the standard leaves a moved-from map in an unspecified
// state.
void GameObjectManager::releaseAllCharacterGraphics() {
    const auto all = std::move(characterGraphics);
    characterGraphics.clear();
    for (const auto& [id, graphics] : all) {
        graphics->setCharacter(nullptr);
        graphics->release();
    }
}

void GameObjectManager::releaseAllLiftGraphics() {
    const auto all = std::move(liftGraphics);
    liftGraphics.clear();
    for (const auto& [id, graphics] : all) {
        graphics->setLift(nullptr);
        graphics->destroy();
    }
}

// Takes the object out of the query world before its memory is freed, since the world holds only a
// raw pointer to it. The entry is left empty in the map, and erasing it is up to the caller.
void GameObjectManager::releasePickObject(JointPickObject& entry) {
    btCollisionWorld* world = queryWorldOf(physics);
    if (world != nullptr && entry.object) {
        const auto lock = physics->lockWorld();
        world->removeCollisionObject(entry.object.get());
    }
    entry = JointPickObject{};
}

void GameObjectManager::releaseAllPickObjects() {
    // Entries are only emptied inside the loop and erased together afterwards, so the iteration is
    // not disturbed.
    for (auto& [id, entry] : jointPickObjects) {
        releasePickObject(entry);
    }
    jointPickObjects.clear();
}

void GameObjectManager::removeStaleJointPhysics(const std::shared_ptr<Joint>& joint) {
    GOMBase::removeStaleJointPhysics(joint);
    if (!joint) {
        return;
    }
    const auto found = jointPickObjects.find(joint->getId());
    if (found == jointPickObjects.end()) {
        return;
    }
    // A pick object lasts only while its joint is open-ended, registered, of non-negative revision
    // and no newer than the object. If the object was built at revision 3 and the joint is now at
    // 4, it is released here and `updateJointPhysics` builds another from the joint's new state.
    const bool keep = joint->isOpenEnded() &&
                      !RevisionCounter::isAfter(joint->getRevision(), found->second.revision) &&
                      joint->getRevision() >= 0 && joints.count(joint->getId()) != 0;
    if (!keep) {
        releasePickObject(found->second);
        jointPickObjects.erase(found);
    }
}

// An existing pick object is only moved along with body A; its shape is not compared with the
// joint again. A changed joint therefore relies on `removeStaleJointPhysics` having dropped the
// old object first.
void GameObjectManager::updateJointPhysics(const std::shared_ptr<Joint>& joint) {
    GOMBase::updateJointPhysics(joint);
    if (!joint || !joint->isOpenEnded() || joint->getRevision() < 0 || joints.count(joint->getId()) == 0) {
        return;
    }
    btCollisionWorld* world = queryWorldOf(physics);
    const auto bodyA = joint->getBodyA();
    const auto proxyA = bodyA ? getBodyPhysics(bodyA->getId()) : nullptr;
    if (world == nullptr || !proxyA) {
        return;
    }
    // The unsmoothed physics pose is used, so aiming rays meet the joint where the physics has it
    // and not where a fading correction draws it.
    const btTransform bodyTransform = proxyA->getWorldTransform(false);
    const auto found = jointPickObjects.find(joint->getId());
    if (found != jointPickObjects.end()) {
        const auto lock = physics->lockWorld();
        found->second.object->setWorldTransform(bodyTransform);
        // Setting the transform does not by itself refresh the bounding box in the broadphase.
        // Rays are sorted out against that box first and would go on looking for the joint at its
        // old place.
        world->updateSingleAabb(found->second.object.get());
        return;
    }
    btTransform shapeTransform = btTransform::getIdentity();
    // Also receives the place of the shape in body A's frame through `shapeTransform`. A joint
    // that yields no shape gets no pick object, and the next call tries again.
    auto pickShape = joint->createPickShape(shapeTransform);
    if (!pickShape) {
        return;
    }
    JointPickObject entry;
    entry.pickShape = std::move(pickShape);
    // Bullet keeps plain pointers to the shapes and to the user data, so the entry holds shared
    // pointers to all of them for as long as the object is in the world.
    entry.proxy = std::make_shared<BodyPhysicsProxy>(bodyTransform);
    entry.proxy->setBodyId(JointPickBodyId);
    entry.proxy->setConnectedGroup(joint->getId());
    entry.compound = std::make_shared<btCompoundShape>(false, 1);
    // The offset within body A sits in the compound's child, so the collision object itself can
    // carry the body's own transform. Following the body then takes no more than setting that
    // transform.
    entry.compound->addChildShape(shapeTransform, entry.pickShape.get());
    entry.object = std::make_shared<btCollisionObject>();
    entry.object->setCollisionShape(entry.compound.get());
    entry.object->setWorldTransform(bodyTransform);
    entry.object->setUserPointer(entry.proxy.get());
    entry.revision = joint->getRevision();
    {
        const auto lock = physics->lockWorld();
        // A mask of -1 has every bit set, so the object itself rules out no filter group.
        world->addCollisionObject(entry.object.get(), 1, -1);
    }
    // Moving the entry is harmless to the world's pointers, because they lead to the heap objects
    // and not to the entry.
    jointPickObjects.emplace(joint->getId(), std::move(entry));
}

// Builds the whole description afresh from the body's parts. The controller and joint keys are
// copied in as they stand, so a controller or joint that has no key yet is entered with 0 until
// the body is built again.
std::shared_ptr<BodyGraphicsProxy> GameObjectManager::createBodyGraphics(const RigidBody& body) const {
    auto proxy = std::make_shared<BodyGraphicsProxy>();
    proxy->revision = body.getRevision();
    proxy->dynamic = body.isDynamic() ? 1 : 0;
    for (const auto& child : body.getChildShapes()) {
        if (!child || !child->hasShape()) {
            continue;
        }
        const Shape& shape = *child->getShape();
        const ItemUuid* uuid = shape.getUuid();
        // Shapes of category 2 become boxes, placed by their cell with the turned extents and
        // without a quaternion. All others become meshes with a full transform.
        if (shape.getCategory() == 2) {
            BodyGraphicsProxy::BoxEntry box;
            if (uuid != nullptr) {
                box.uuid = *uuid;
            }
            box.extents =
                rotateBlockBox(child->getBlockBox(), child->getZAxis(), child->getXAxis()).extents();
            box.cell = child->getPosition();
            box.colour = static_cast<int32_t>(shape.getColour());
            proxy->boxes.push_back(box);
        } else {
            BodyGraphicsProxy::MeshEntry mesh;
            if (uuid != nullptr) {
                mesh.uuid = *uuid;
            }
            const btTransform local = child->getLocalTransform();
            const btQuaternion rotation = local.getRotation();
            mesh.origin[0] = local.getOrigin().x();
            mesh.origin[1] = local.getOrigin().y();
            mesh.origin[2] = local.getOrigin().z();
            mesh.rotation[0] = rotation.x();
            mesh.rotation[1] = rotation.y();
            mesh.rotation[2] = rotation.z();
            mesh.rotation[3] = rotation.w();
            mesh.colour = static_cast<int32_t>(shape.getColour());
            // A part without a controller keeps the key 0, which stands for none.
            if (const auto controller = child->getController()) {
                mesh.graphicsKey = getControllerKey(controller->getId());
            }
            proxy->meshes.push_back(mesh);
        }
        for (const auto& [cell, joint] : child->getJoints()) {
            btTransform frame;
            // A joint is entered only from its part A, so one that links two parts is not added
            // again when part B is visited. One without a centre frame is left out.
            if (!joint || joint->getChildShapeA() != child || !joint->getCentreFrame(frame)) {
                continue;
            }
            BodyGraphicsProxy::MeshEntry mesh;
            mesh.uuid = joint->getUuid();
            const btQuaternion rotation = frame.getRotation();
            mesh.origin[0] = frame.getOrigin().x();
            mesh.origin[1] = frame.getOrigin().y();
            mesh.origin[2] = frame.getOrigin().z();
            mesh.rotation[0] = rotation.x();
            mesh.rotation[1] = rotation.y();
            mesh.rotation[2] = rotation.z();
            mesh.rotation[3] = rotation.w();
            mesh.colour = static_cast<int32_t>(joint->getColour());
            mesh.graphicsKey = getJointKey(joint->getId());
            proxy->meshes.push_back(mesh);
        }
    }
    return proxy;
}

// Brings the sink in line with the body's revision. A held body is rebuilt when its revision is
// newer and removed when the revision is negative; a body not held is added only if its revision
// is not negative. An unchanged body costs one lookup.
void GameObjectManager::updateBodyGraphics(const std::shared_ptr<RigidBody>& body) {
    if (!graphicsSink || !body || body->isGhost()) {
        return;
    }
    const int32_t id = body->getId();
    const auto held = graphicsSink->findBody(id);
    if (held) {
        if (RevisionCounter::isAfter(body->getRevision(), held->revision)) {
            // There is no update in place: the old description is taken out and a new one added
            // under the same id.
            graphicsSink->removeBody(id);
            btTransform transform = body->getTransform();
            if (body->isDynamic()) {
                if (const auto proxy = getBodyPhysics(id)) {
                    // A dynamic body goes back in at its smoothed physics pose, the one
                    // `finishUpdate` draws it at, so that a rebuild in the middle of a fading
                    // correction does not make it jump.
                    transform = proxy->getWorldTransform(true);
                }
            }
            graphicsSink->addBody(id, transform, createBodyGraphics(*body));
        } else if (body->getRevision() < 0) {
            graphicsSink->removeBody(id);
        }
    } else if (body->getRevision() >= 0) {
        graphicsSink->addBody(id, body->getTransform(), createBodyGraphics(*body));
    }
}

// Appends without clearing, so ids already in `out` stay in front.
void GameObjectManager::listJointIds(std::vector<int32_t>& out) const {
    for (const auto& [id, joint] : joints) {
        out.push_back(id);
    }
}

void GameObjectManager::listControllerIds(std::vector<int32_t>& out) const {
    for (const auto& [id, controller] : controllers) {
        out.push_back(id);
    }
}

int32_t GameObjectManager::getControllerKey(int32_t controllerId) const {
    const auto found = controllerKeys.find(controllerId);
    return found != controllerKeys.end() ? found->second : 0;
}

int32_t GameObjectManager::getJointKey(int32_t jointId) const {
    const auto found = jointKeys.find(jointId);
    return found != jointKeys.end() ? found->second : 0;
}

// Leaves `input` untouched when there is no local character. Otherwise the copy is also kept as
// the last sent input.
bool GameObjectManager::getLocalInput(CharacterInput& input) {
    if (!localCharacter) {
        return false;
    }
    // A copy under the event mutex: the events in it may be pushed from the World task.
    input = localCharacter->copyLocalInput();
    lastSentInput = input;
    return true;
}

void GameObjectManager::clearLocalInputEvents() {
    // Under the character's event mutex: a tool on the World task may push an event meanwhile.
    if (localCharacter) {
        localCharacter->clearLocalInputEvents();
    }
}

bool GameObjectManager::getLocalViewAngles(ViewAngles& angles) {
    if (!localCharacter) {
        return false;
    }
    // The player's own view (written every frame), not the angles the host last sent back.
    angles = ViewAngles{localCharacter->getYaw(), localCharacter->getPitch()};
    return true;
}

bool GameObjectManager::takeControllerRequest(uint32_t controllerId, std::vector<uint8_t>& settings) {
    // The mark is cleared before the request is read, so a change made afterwards can be queued
    // again even if this one yields nothing.
    queuedControllers.erase(controllerId);
    // The leading `::` picks the free function; without it the name would mean this member.
    return ::takeControllerRequest(*this, controllerId, settings);
}

bool GameObjectManager::takeLiftLevel(uint32_t liftId, uint32_t& level) {
    queuedLifts.erase(liftId);
    // An id beyond the signed range would turn negative in the cast below and cannot belong to a
    // queued lift.
    if (liftId > static_cast<uint32_t>(INT32_MAX)) {
        return false;
    }
    const auto lift = std::dynamic_pointer_cast<Lift>(getLift(static_cast<int32_t>(liftId)));
    if (!lift) {
        return false;
    }
    BitStream stream;
    // The level is obtained by letting the lift write its request into a stream and reading the
    // first value back. The request must be written before it is cleared. If the read fails,
    // `level` is not touched, but the request has been cleared all the same.
    lift->serializeRequest(stream);
    lift->clearPendingRequest();
    uint32_t value = 0;
    if (!stream.read(value)) {
        return false;
    }
    level = value;
    return true;
}
