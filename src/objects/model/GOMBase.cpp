/*
 * Keeps the game's bodies, parts, controllers, joints, characters and lifts in maps keyed by id,
 * and ties them to the physics world and to the network manager. The host creates objects here; a
 * client gets empty pointers from the same calls. In synchronizedUpdate, revisions drive the work:
 * a physics proxy older than its object is rebuilt, and a negative revision leads to removal.
 * finishUpdate then carries simulated poses back into the objects and passes time to the manager.
 * Within a pass the order matters, because constraints refer to physics bodies and bodies refer to
 * the collision shapes of parts.
 */
#include "objects/model/GOMBase.h"

#include "objects/database/JointData.h"
#include "objects/lift/Lift.h"
#include "objects/model/CharacterSeam.h"
#include "objects/model/ChildShape.h"
#include "objects/model/ControllerSeam.h"
#include "objects/model/DefaultUniqueIdProvider.h"
#include "objects/model/DynamicBody.h"
#include "objects/model/GhostBody.h"
#include "objects/model/Joint.h"
#include "objects/model/NetObj.h"
#include "objects/model/NetObjManagerBase.h"
#include "objects/model/PendingCreation.h"
#include "objects/model/RevisionCounter.h"
#include "objects/model/RigidBody.h"
#include "objects/model/RotationalJoint.h"
#include "objects/model/SpringJoint.h"
#include "objects/model/StaticBody.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "objects/physics/CharacterController.h"
#include "objects/physics/FiniteMotion.h"
#include "objects/physics/JointPhysicsProxy.h"
#include "objects/physics/PhysicsBase.h"
#include "objects/shapes/CharacterCapsuleShape.h"
#include "objects/shapes/Shape.h"
#include "platform/SystemTimer.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletDynamics/ConstraintSolver/btTypedConstraint.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

// Points at the registry constructed last. A second registry takes the place over, and the
// destructor clears it only if it still points at the one being destroyed.
GOMBase* registryInstance = nullptr;

// Bullet's activation states of a body that does not move on its own.
bool isResting(const btRigidBody* body) {
    // Bullet's WANTS_DEACTIVATION is not counted as resting: such a body has slowed down, but its
    // island has not been put to sleep yet.
    const int state = body->getActivationState();
    return state == ISLAND_SLEEPING || state == DISABLE_SIMULATION;
}

// Refuses a null object and an id that is already taken. emplace leaves an existing entry as it
// is, so a duplicate never replaces the first object and the caller learns of it from the false
// result.
template <class Map, class Object>
bool insertUnique(Map& map, const std::shared_ptr<Object>& object) {
    if (!object) {
        return false;
    }
    return map.emplace(object->getId(), object).second;
}

// The caller may hand in a reference to the map's own entry; the id is read before the erase.
template <class Map, class Object>
bool eraseById(Map& map, const std::shared_ptr<Object>& object) {
    if (!object) {
        return false;
    }
    // The match is by id alone and not by pointer, so another object carrying the same id takes
    // the entry out as well.
    const int32_t id = object->getId();
    return map.erase(id) > 0;
}

// An unknown id gives an empty pointer, and the lookup adds no entry to the map, as operator[]
// would.
template <class Map>
typename Map::mapped_type findById(const Map& map, int32_t id) {
    auto it = map.find(id);
    return it == map.end() ? typename Map::mapped_type() : it->second;
}

// Null counts as the wrong kind, so the add methods can test kind and presence in one call.
bool hasKind(const std::shared_ptr<NetObj>& object, int32_t kind) {
    return object && object->getKind() == kind;
}

// The joint map holds any object of the joint kind; the joint passes act on the Joint ones.
std::shared_ptr<Joint> asJoint(const std::shared_ptr<NetObj>& object) {
    return std::dynamic_pointer_cast<Joint>(object);
}

// Calls action (seam, controller) for every registered controller in id order. Entries that the
// installed seam does not know as controllers are skipped.
template <class Action>
void forEachController(const std::map<int32_t, std::shared_ptr<NetObj>>& controllers, Action action) {
    ControllerSeam& seam = ControllerSeam::get();
    for (const auto& [id, object] : controllers) {
        if (ControllerBase* controller = object ? seam.asController(*object) : nullptr) {
            // The loop runs over the live map, so an action must not erase the controller it is
            // called for. Passes that remove controllers collect them first.
            action(seam, *controller);
        }
    }
}

// Joints are attached to parts and not to bodies, so a change of the body has to be passed on
// through its child shapes.
void notifyJointsOfParts(const RigidBody& body) {
    for (const auto& child : body.getChildShapes()) {
        child->notifyJoints();
    }
}

} // namespace

// Registers itself in two places: the pointer behind getInstance() and the hooks through which
// body code reaches its registry. The destructor has to undo both.
GOMBase::GOMBase(std::shared_ptr<PhysicsBase> physics_) : physics(std::move(physics_)) {
    registryInstance = this;
    BodyRegistryHooks::setInstance(this);
}

// Each of the two global pointers is cleared only while it still refers to this registry, so
// destroying an older registry does not unhook a newer one. The object maps are emptied before the
// id provider and the physics are let go.
GOMBase::~GOMBase() {
    if (registryInstance == this) {
        registryInstance = nullptr;
    }
    if (BodyRegistryHooks::getInstance() == this) {
        BodyRegistryHooks::setInstance(nullptr);
    }
    lifts.clear();
    characters.clear();
    // Linked interactive parts hold each other (outputs and inputs): let go of the links so
    // that the parts are freed with the registry.
    ControllerSeam& seam = ControllerSeam::get();
    for (const auto& [id, controller] : controllers) {
        if (ControllerBase* typed = controller ? seam.asController(*controller) : nullptr) {
            seam.disconnectAllOutputs(*typed);
        }
    }
    controllers.clear();
    joints.clear();
    childShapes.clear();
    bodies.clear();
    idProvider.reset();
    physics.reset();
}

GOMBase* GOMBase::getInstance() {
    return registryInstance;
}

bool GOMBase::isHost() {
    return NetObjManagerBase::isHost();
}

// Until this has run there is no id provider: drawId gives -1 and the create methods return null.
// Running it again starts with a fresh provider and an empty step accumulator.
void GOMBase::initialize() {
    idProvider = std::make_shared<DefaultUniqueIdProvider>();
    stepAccumulator = 0.0f;
}

void GOMBase::shutdown() {}

const uint64_t& GOMBase::getOwnId() const {
    // The method returns a reference, so the zero needs static storage; a local value would be
    // gone by the time the caller reads it.
    static const uint64_t none = 0;
    return none;
}

// Passes an object to the network manager, or does nothing when there is none. The map's static
// type picks the path: controllers, joints, lifts and characters are stored as NetObj and are
// handed over in whatever state they are, while bodies and parts are held back as long as their
// sync state is SyncStateNone.
template <class Object>
void GOMBase::handToHost(const std::shared_ptr<Object>& object) {
    NetObjManagerBase* host = NetObjManagerBase::getInstance();
    if (host == nullptr || !object) {
        return;
    }
    if constexpr (!std::is_same_v<Object, NetObj>) {
        if (object->getSyncState() == SyncStateNone) {
            return;
        }
    }
    host->addNetObj(object);
}

void GOMBase::timerStepOnHost(const std::shared_ptr<NetObj>& object, float dt) {
    if (NetObjManagerBase* host = NetObjManagerBase::getInstance()) {
        host->updateNetObj(object, dt);
    }
}

// -1 stands for "no id" when there is no provider. The create methods test for a negative id
// before they build anything.
int32_t GOMBase::drawId(int32_t space) {
    return idProvider ? idProvider->nextId(space) : -1;
}

// ---- per-frame passes ----------------------------------------------------------------------

void GOMBase::synchronizedUpdate(float dt) {
    discardExpiredCreations();
    // Has to come before the joint loop: it notifies the joints of changed bodies, and the loop
    // below must see their raised revisions to take the old constraints out in this same pass.
    refreshChangedBodies();

    const bool host = isHost();
    ControllerSeam& seam = ControllerSeam::get();
    // Removal erases from the map being walked, which would invalidate the loop's iterator. The
    // removed objects are therefore collected here and erased afterwards; the loops below do the
    // same.
    std::vector<std::shared_ptr<NetObj>> removedControllers;
    for (const auto& [id, controller] : controllers) {
        ControllerBase* typed = controller ? seam.asController(*controller) : nullptr;
        if (host && typed != nullptr) {
            seam.checkBodyChange(*typed);
        }
        // Handed over before the removal test, so the manager is given the object in its removed
        // state before the registry lets go of it.
        handToHost(controller);
        if (typed != nullptr && seam.isRemoved(*typed)) {
            removedControllers.push_back(controller);
        }
    }
    for (const auto& controller : removedControllers) {
        removeController(controller);
    }
    std::vector<std::shared_ptr<NetObj>> removedJoints;
    for (const auto& [id, joint] : joints) {
        std::shared_ptr<Joint> typed = asJoint(joint);
        if (typed) {
            // Outdated constraints go before the body loop replaces the physics bodies they refer
            // to. Their replacements are built further down, once the bodies are up to date.
            removeStaleJointPhysics(typed);
        }
        handToHost(joint);
        if (typed && typed->getRevision() < 0) {
            removedJoints.push_back(joint);
        }
    }
    for (const auto& joint : removedJoints) {
        removeJoint(joint);
    }

    std::vector<std::shared_ptr<RigidBody>> removedBodies;
    for (const auto& [id, body] : bodies) {
        updateBodyPhysics(body);
        updateBodyGraphics(body);
        handToHost(body);
        if (body->getRevision() < 0) {
            removedBodies.push_back(body);
        } else if (body->isDynamic()) {
            // The proxy is looked up after updateBodyPhysics, which may just have replaced it; a
            // pointer taken earlier could refer to the deleted one. Resting bodies are skipped,
            // since their bounds do not change while they lie still.
            const BodyPhysicsProxy* proxy = findBodyPhysics(id);
            if (proxy != nullptr && proxy->getRigidBody() != nullptr && !isResting(proxy->getRigidBody())) {
                body->updateBounds(proxy);
            }
        }
    }
    for (const auto& body : removedBodies) {
        removeBody(body);
    }

    // Parts are erased after the body loop. removeChildShape releases the part's collision shape,
    // and a body's old compound may refer to that shape until the body has been rebuilt or
    // removed.
    std::vector<std::shared_ptr<ChildShape>> removedChildren;
    for (const auto& [id, child] : childShapes) {
        handToHost(child);
        if (child->getRevision() < 0) {
            removedChildren.push_back(child);
        }
    }
    for (const auto& child : removedChildren) {
        removeChildShape(child);
    }

    // Constraints are built last, when both bodies of a joint have their current physics. Joints
    // that already have a proxy are left alone by updateJointPhysics.
    for (const auto& [id, joint] : joints) {
        if (std::shared_ptr<Joint> typed = asJoint(joint)) {
            updateJointPhysics(typed);
        }
    }

    std::vector<std::shared_ptr<NetObj>> removedLifts;
    for (const auto& [id, lift] : lifts) {
        if (auto* typed = dynamic_cast<Lift*>(lift.get())) {
            typed->applyLevelRule();
        }
        handToHost(lift);
        // Lifts are marked for removal by their sync state, not by a negative revision as joints,
        // bodies and parts are.
        if (lift->getSyncState() == SyncStateRemoved) {
            removedLifts.push_back(lift);
        }
    }
    for (const auto& lift : removedLifts) {
        removeLift(lift);
    }

    CharacterSeam& characterSeam = CharacterSeam::get();
    for (const auto& [id, character] : characters) {
        if (Character* typed = character ? characterSeam.asCharacter(*character) : nullptr) {
            characterSeam.prePhysics(*typed, dt);
        }
        handToHost(character);
    }
}

// Finds the bodies whose revision has moved on from their physics, recomputes their bounds and
// gives each connected group of them a new number. On the host it also turns static bodies that no
// lift holds any more into dynamic ones. It only prepares the physics change; the body loop of
// synchronizedUpdate rebuilds the proxies.
void GOMBase::refreshChangedBodies() {
    const bool host = isHost();
    std::map<int32_t, std::shared_ptr<RigidBody>> changed;
    std::vector<std::shared_ptr<RigidBody>> liftless;

    for (const auto& [id, body] : bodies) {
        // Only a static body can have been let go of by a lift: the cast is spent on those alone.
        const auto* staticBody =
            host && body->isStatic() ? dynamic_cast<const StaticBody*>(body.get()) : nullptr;
        if (staticBody != nullptr && staticBody->getLiftId() == 0) {
            // A body that a lift let go of falls; one already marked removed stays as it is.
            if (body->getRevision() >= 0) {
                liftless.push_back(body);
            }
            // Reached for removed bodies too: a static body without a lift is not entered as
            // changed here. If it is converted, its replacement is entered below.
            continue;
        }
        const BodyPhysicsProxy* proxy = findBodyPhysics(id);
        // Without a proxy there is no built revision to compare with, so the body counts as
        // changed from revision 1 on; at revision 0 it does not.
        const bool isChanged = proxy != nullptr
                                   ? RevisionCounter::isAfter(body->getRevision(), proxy->getRevision())
                                   : body->getRevision() > 0;
        if (isChanged) {
            changed.emplace(id, body);
            if (host) {
                notifyJointsOfParts(*body);
            }
        }
    }

    // Runs after the walk over bodies because the conversion changes that map: the old body is
    // erased from it by removeBody.
    for (const auto& body : liftless) {
        std::shared_ptr<RigidBody> replacement = convertToDynamicBody(body, btVector3(0.0f, 0.0f, 0.0f));
        if (!replacement) {
            continue;
        }
        // The negative revision makes updateBodyPhysics below take the old physics out instead of
        // keeping it, so it has to be set first. The manager is also handed the body in this
        // state.
        body->setRevision(-1);
        handToHost(body);
        // The emptied body leaves the physics world (and its graphics go) before it is erased:
        // the body loop below no longer sees it, and its old compound would otherwise stay in
        // the world as an invisible obstacle referring to the parts' collision shapes.
        updateBodyPhysics(body);
        updateBodyGraphics(body);
        removeBody(body);
        // The replacement was not part of the walk above, so it is entered by hand to get its
        // bounds and its group number below.
        changed.emplace(replacement->getId(), replacement);
        notifyJointsOfParts(*replacement);
    }

    for (const auto& [id, body] : changed) {
        body->computeBlockBounds();
        // No proxy is passed, because the one in the physics world, if there is one, still belongs
        // to the old revision.
        body->updateBounds(nullptr);
    }

    const float accumulated = physics ? physics->getAccumulatedTime() : 0.0f;
    // Each round takes one changed body, gathers what it is connected to and gives the whole group
    // the next number. With 3, 5 and 9 changed and 3 connected to 5 and 7, the first round numbers
    // 3, 5 and 7 alike and strikes out 3 and 5; the second gives 9 the following number.
    while (!changed.empty()) {
        std::shared_ptr<RigidBody> first = changed.begin()->second;
        std::set<std::shared_ptr<RigidBody>> group;
        first->collectConnectedBodies(group);
        // The starting body is put in whether or not the search returned it. Without it a round
        // could erase nothing from changed, and the loop would not end.
        group.insert(first);
        const int32_t number = nextConnectedGroup++;
        for (const auto& member : group) {
            // The members of a group get the same send timer, set to what is left of the current
            // step: with a step of 0.025 and 0.010 accumulated, that is 0.015.
            member->resetSendTimer(FixedStep - accumulated);
            member->setConnectedGroup(number);
            if (std::shared_ptr<BodyPhysicsProxy> proxy = getBodyPhysics(member->getId())) {
                proxy->setConnectedGroup(number);
            }
            // Group members that were not changed themselves are not in the map; erasing them has
            // no effect.
            changed.erase(member->getId());
        }
    }
}

void GOMBase::prePhysics(float dt) {
    CharacterSeam& characterSeam = CharacterSeam::get();
    for (const auto& [id, character] : characters) {
        if (Character* typed = character ? characterSeam.asCharacter(*character) : nullptr) {
            characterSeam.updateWalkDirection(*typed, dt);
        }
    }
    for (const auto& [id, joint] : joints) {
        if (std::shared_ptr<Joint> typed = asJoint(joint)) {
            typed->prePhysics(dt);
        }
    }
}

// Lift heights move first, so the controllers and joints ticked afterwards work with the heights
// of this tick.
void GOMBase::physicsTick(float dt) {
    for (const auto& [id, lift] : lifts) {
        if (auto* typed = dynamic_cast<Lift*>(lift.get())) {
            typed->updateHeight(dt);
        }
    }
    forEachController(controllers,
                      [dt](ControllerSeam& seam, ControllerBase& c) { seam.physicsTick(c, dt); });
    for (const auto& [id, joint] : joints) {
        if (std::shared_ptr<Joint> typed = asJoint(joint)) {
            typed->physicsTick(dt);
        }
    }
}

void GOMBase::update(float dt) {
    stepObjects(dt);
}

// Runs controllers at a fixed rate whatever the frame time is. Time is collected until it fills a
// step, and the remainder is carried to the next frame.
void GOMBase::stepObjects(float dt) {
    stepAccumulator += dt;
    int steps = 0;
    // The cap keeps a long frame from causing ever more steps, each of which would lengthen the
    // frame further.
    while (stepAccumulator >= FixedStep && steps < MaxStepsPerFrame) {
        forEachController(controllers,
                          [](ControllerSeam& seam, ControllerBase& c) { seam.step(c, FixedStep); });
        // A second walk and not a call inside the first: postStep begins when step has run for the
        // whole set of controllers, so results do not depend on which controller comes first by
        // id.
        forEachController(controllers, [](ControllerSeam& seam, ControllerBase& c) { seam.postStep(c); });
        stepAccumulator -= FixedStep;
        ++steps;
    }
    // Whole steps left over after the cap are dropped, not caught up later, and only the fraction
    // stays. The factor 40 is the number of steps in a second and has to agree with FixedStep: at
    // 0.025, a rest of 0.06 gives trunc(2.4) = 2 steps, and 0.01 remains.
    const float wholeSteps = std::trunc(stepAccumulator * 40.0f);
    stepAccumulator -= wholeSteps * FixedStep;
    // Called once a frame with the real frame time, even when no fixed step was due.
    forEachController(controllers, [dt](ControllerSeam& seam, ControllerBase& c) { seam.update(c, dt); });
}

// Brings the results of the simulation back into the objects. The host does so for dynamic and
// carried bodies and runs their send timers; a client does it for carried bodies alone. The
// controller, joint and character parts run in both cases.
void GOMBase::finishUpdate(float dt) {
    if (!isHost()) {
        // Every process carries a lift's bodies along in its own physics, and only the level
        // crosses the wire: a player's record of a carried body follows its physics as the
        // host's does, or it would keep the pose the body was created at.
        for (const auto& [id, body] : bodies) {
            if (body->isOnLift()) {
                if (const BodyPhysicsProxy* proxy = findBodyPhysics(id)) {
                    body->setTransform(proxy->getWorldTransform(false));
                }
            }
        }
    } else {
        for (const auto& [id, body] : bodies) {
            const bool dynamic = body->isDynamic();
            // A static body that no lift carries is not moved by the simulation, so it has no pose
            // to fetch.
            if (!dynamic && !body->isOnLift()) {
                continue;
            }
            BodyPhysicsProxy* proxy = findBodyPhysics(id);
            if (proxy == nullptr) {
                continue;
            }
            if (dynamic && proxy->getRigidBody() != nullptr) {
                if (isResting(proxy->getRigidBody())) {
                    // The proxy's flag holds the state of the previous frame, which lets the code
                    // see the change itself: markCameToRest runs once when the body falls asleep,
                    // not on every frame it sleeps.
                    if (!proxy->isSleeping()) {
                        static_cast<DynamicBody&>(*body).markCameToRest();
                    }
                    proxy->setSleepingFlag(true);
                } else if (proxy->isSleeping()) {
                    // A body that starts moving again has its send timer set to zero, so it does
                    // not wait out the interval left from its rest.
                    body->resetSendTimer(0.0f);
                    proxy->setSleepingFlag(false);
                }
            }
            // The pose is stored before the manager's timer step, so that an update sent from
            // there carries this frame's pose.
            body->setTransform(proxy->getWorldTransform(false));
            timerStepOnHost(body, dt);
        }
    }
    ControllerSeam& seam = ControllerSeam::get();
    for (const auto& [id, controller] : controllers) {
        if (ControllerBase* typed = controller ? seam.asController(*controller) : nullptr) {
            seam.synchronize(*typed);
        }
        timerStepOnHost(controller, dt);
    }
    for (const auto& [id, joint] : joints) {
        if (std::shared_ptr<Joint> typed = asJoint(joint)) {
            typed->postPhysics(dt);
        }
        timerStepOnHost(joint, dt);
    }
    CharacterSeam& characterSeam = CharacterSeam::get();
    for (const auto& [id, character] : characters) {
        if (Character* typed = character ? characterSeam.asCharacter(*character) : nullptr) {
            characterSeam.postPhysics(*typed, dt);
        }
        timerStepOnHost(character, dt);
    }
}

// Brings the host's objects into a final state and has them sent without waiting for their timers.
// Clients have nothing to send and return at once.
void GOMBase::flushForShutdown() {
    if (!isHost()) {
        return;
    }
    for (const auto& [id, lift] : lifts) {
        if (auto* typed = dynamic_cast<Lift*>(lift.get())) {
            // Lifts are emptied before the synchronise pass, so that this pass finds the released
            // bodies and makes them dynamic, and takes the marked lifts out.
            typed->dropAllBodies();
            typed->markRemoved();
        }
    }
    synchronizedUpdate(0.0f);
    for (const auto& [id, body] : bodies) {
        // The timers are cleared after the pass and not before, since refreshChangedBodies sets
        // the timers of changed groups to part of a step.
        body->resetSendTimer(0.0f);
    }
    for (const auto& [id, child] : childShapes) {
        child->resetSendTimer(0.0f);
    }
    for (const auto& [id, joint] : joints) {
        joint->resetSendTimer(0.0f);
    }
    for (const auto& [id, controller] : controllers) {
        controller->resetSendTimer(0.0f);
    }
    for (const auto& [id, character] : characters) {
        character->resetSendTimer(0.0f);
    }
    // A time of zero moves nothing forward, but it still gives the manager a timer step for the
    // objects whose timers were just cleared.
    finishUpdate(0.0f);
}

// ---- bodies ----------------------------------------------------------------------------------

std::shared_ptr<RigidBody> GOMBase::createBody(const btTransform& transform, bool dynamic) {
    return dynamic ? createDynamicBody(transform) : createStaticBody(transform);
}

namespace {

// Shared by the three create methods below. The caller has already checked the id. init gives the
// body a pointer to itself, which has to be in place before the registry and its users can reach
// it.
template <class Kind>
std::shared_ptr<RigidBody> makeBody(GOMBase& registry, int32_t id, const btTransform& transform) {
    std::shared_ptr<RigidBody> body = makeAligned<Kind>(transform, id);
    body->init(body);
    registry.addBody(body);
    return body;
}

} // namespace

// Null on a client and also when no id could be drawn, so callers must test the result. The
// dynamic and ghost variants follow the same rule and draw from the same id space.
std::shared_ptr<RigidBody> GOMBase::createStaticBody(const btTransform& transform) {
    if (!isHost()) {
        return {};
    }
    const int32_t id = drawId(IdSpaceBodies);
    return id < 0 ? nullptr : makeBody<StaticBody>(*this, id, transform);
}

std::shared_ptr<RigidBody> GOMBase::createDynamicBody(const btTransform& transform) {
    if (!isHost()) {
        return {};
    }
    const int32_t id = drawId(IdSpaceBodies);
    return id < 0 ? nullptr : makeBody<DynamicBody>(*this, id, transform);
}

std::shared_ptr<RigidBody> GOMBase::createGhostBody(const btTransform& transform) {
    if (!isHost()) {
        return {};
    }
    const int32_t id = drawId(IdSpaceBodies);
    return id < 0 ? nullptr : makeBody<GhostBody>(*this, id, transform);
}

// Enters the record only. The physics for it is built by the next synchronizedUpdate, which finds
// a body without a proxy.
bool GOMBase::addBody(const std::shared_ptr<RigidBody>& body) {
    return insertUnique(bodies, body);
}

// Does not touch the physics world: updateBodyPhysics has to have seen the negative revision
// first, or the proxy would stay behind. The local pointer keeps the body alive for onRemoved
// after the map has let go.
bool GOMBase::removeBody(const std::shared_ptr<RigidBody>& body) {
    const std::shared_ptr<RigidBody> kept = body; // may be the map's own entry
    if (!eraseById(bodies, kept)) {
        return false;
    }
    kept->onRemoved();
    return true;
}

std::shared_ptr<RigidBody> GOMBase::getBody(int32_t id) const {
    return findById(bodies, id);
}

// Brings the physics of one body in line with its revision. A body at 5 with a proxy built at 4 is
// rebuilt, a body at 0 without a proxy gets one, and a negative revision ends with the proxy taken
// out. False means there was nothing to do.
bool GOMBase::updateBodyPhysics(const std::shared_ptr<RigidBody>& body) {
    if (!body) {
        return false;
    }
    // The common case, physics built for the body's revision and the body not removed, ends
    // here without taking a reference to the proxy.
    if (const BodyPhysicsProxy* built = findBodyPhysics(body->getId());
        built != nullptr && body->getRevision() >= 0 &&
        !RevisionCounter::isAfter(body->getRevision(), built->getRevision())) {
        return false;
    }
    std::shared_ptr<BodyPhysicsProxy> proxy = getBodyPhysics(body->getId());
    if (proxy && RevisionCounter::isAfter(body->getRevision(), proxy->getRevision())) {
        // Pose and velocities are read before the old proxy leaves the world. The record's own
        // transform may lag behind the simulation, and a body changed in flight has to go on
        // moving as it did.
        const btTransform pose = proxy->getWorldTransform(false);
        btVector3 linear(0.0f, 0.0f, 0.0f);
        btVector3 angular(0.0f, 0.0f, 0.0f);
        if (const btRigidBody* simulated = proxy->getRigidBody()) {
            linear = simulated->getLinearVelocity();
            angular = simulated->getAngularVelocity();
        }
        removeJointPhysicsOn(proxy->getRigidBody());
        if (physics) {
            physics->removeBody(proxy);
        }
        // Set before createPhysics, so the new physics body is built where the old one was.
        body->setTransform(pose);
        std::shared_ptr<BodyPhysicsProxy> rebuilt = body->createPhysics();
        if (rebuilt) {
            if (btRigidBody* simulated = rebuilt->getRigidBody()) {
                simulated->setLinearVelocity(linear);
                simulated->setAngularVelocity(angular);
            }
            if (physics) {
                physics->addBody(rebuilt);
            }
        }
        return true;
    }
    if (proxy) {
        if (body->getRevision() < 0) {
            removeJointPhysicsOn(proxy->getRigidBody());
            if (physics) {
                physics->removeBody(proxy);
            }
            return true;
        }
        return false;
    }
    // A body marked removed that has no physics gets none; building it now would only leave a
    // proxy to be taken out again.
    if (body->getRevision() >= 0) {
        std::shared_ptr<BodyPhysicsProxy> created = body->createPhysics();
        if (created && physics) {
            physics->addBody(created);
        }
    }
    return true;
}

void GOMBase::removeJointPhysicsOn(const btRigidBody* body) {
    if (body == nullptr || !physics) {
        return;
    }
    // A constraint must leave the world before a physics body it refers to is deleted. On the
    // host the joints of a changed body had their revisions raised, and their constraints are
    // mostly gone by now; the old body of a lift-less conversion, though, leaves before the
    // joint pass. A client rebuilds a body when its update arrives, which need not come with an
    // update of its joints. Either way the constraints are taken out here without a revision
    // step (a client's revisions follow the host's), and the joint pass of the same synchronise
    // pass builds them again against the new physics body before the next step.
    std::vector<std::shared_ptr<JointPhysicsProxy>> stale;
    // Matches are collected first, because removeJoint changes the list being walked. Bullet's
    // constraints hold their two bodies by reference, so comparing addresses finds the body at
    // either end.
    for (const auto& [id, proxy] : physics->getJoints()) {
        const btTypedConstraint* constraint = proxy ? proxy->getConstraint() : nullptr;
        if (constraint != nullptr &&
            (&constraint->getRigidBodyA() == body || &constraint->getRigidBodyB() == body)) {
            stale.push_back(proxy);
        }
    }
    for (const auto& proxy : stale) {
        physics->removeJoint(proxy);
    }
}

void GOMBase::updateBodyGraphics(const std::shared_ptr<RigidBody>&) {}

void GOMBase::notifyBodyMoved(int32_t) {}

// Appends to ids without clearing it, so a caller that reuses the vector gets the old entries as
// well. False means that the starting body is not registered.
bool GOMBase::collectConnectedBodyIds(int32_t bodyId, std::vector<int32_t>& ids) {
    std::shared_ptr<RigidBody> start = getBody(bodyId);
    if (!start) {
        return false;
    }
    walkConnectedBodies([&ids](const std::shared_ptr<RigidBody>& body, const std::shared_ptr<Joint>&,
                               void*) { ids.push_back(body->getId()); },
                        nullptr, start);
    return true;
}

std::shared_ptr<BodyPhysicsProxy> GOMBase::getBodyPhysics(int32_t bodyId) const {
    return physics ? physics->getBody(bodyId) : nullptr;
}

// Gives a bare pointer without sharing ownership, for quick looks. It must not be kept across a
// removal or rebuild; code that takes the proxy out of the world uses getBodyPhysics, which holds
// on to it.
BodyPhysicsProxy* GOMBase::findBodyPhysics(int32_t bodyId) const {
    return physics ? physics->findBody(bodyId) : nullptr;
}

std::shared_ptr<JointPhysicsProxy> GOMBase::getJointPhysics(int32_t jointId) const {
    return physics ? physics->getJoint(jointId) : nullptr;
}

// ---- child shapes ----------------------------------------------------------------------------

std::shared_ptr<ChildShape> GOMBase::createChildShape(const Vec3i& position, const Vec3i& xAxis,
                                                      const Vec3i& zAxis, std::shared_ptr<Shape> shape) {
    if (!isHost()) {
        return {};
    }
    const int32_t id = drawId(IdSpaceChildShapes);
    if (id < 0) {
        return {};
    }
    // The z axis goes in before the x axis, the other way round from this method's own parameters.
    // Both are Vec3i, so the compiler would not notice a swap.
    std::shared_ptr<ChildShape> child = makeAligned<ChildShape>(position, zAxis, xAxis, std::move(shape), id);
    // The part gets its pointer to itself before it is registered and can be found by others.
    child->setSelf(child);
    addChildShape(child);
    return child;
}

bool GOMBase::addChildShape(const std::shared_ptr<ChildShape>& child) {
    // A part whose item the part database does not know has no Shape; it is refused here,
    // where parts from the network and the saved world enter, rather than used later.
    if (!child || !child->hasShape()) {
        return false;
    }
    return insertUnique(childShapes, child);
}

bool GOMBase::removeChildShape(const std::shared_ptr<ChildShape>& child) {
    const std::shared_ptr<ChildShape> kept = child; // may be the map's own entry
    if (!eraseById(childShapes, kept)) {
        return false;
    }
    // Releasing the collision shape is tied to the removal of the part, so a body that still uses
    // the part in its compound must have been rebuilt or removed before this call.
    if (std::shared_ptr<Shape> shape = kept->getShape()) {
        shape->releaseCollisionShape();
        shape->onCollisionShapeReleased();
    }
    return true;
}

std::shared_ptr<ChildShape> GOMBase::getChildShape(int32_t id) const {
    return findById(childShapes, id);
}

// On the host the new part may first take in neighbouring blocks of the body. The blocks it
// absorbed are marked with a negative revision, and the next synchronise pass erases them. The
// part is added to the body whether or not anything was merged.
void GOMBase::attachChildShape(const std::shared_ptr<RigidBody>& body,
                               const std::shared_ptr<ChildShape>& child) {
    if (!body || !child) {
        return;
    }
    if (isHost()) {
        std::vector<std::shared_ptr<ChildShape>> absorbed;
        if (body->mergeBlocks(child, absorbed)) {
            for (const auto& part : absorbed) {
                part->setRevision(-1);
            }
        }
    }
    body->addChildShape(child);
}

// Adds the part just as it was read, without merging, even on the host: merging here would change
// parts whose layout is already settled.
void GOMBase::attachReadChildShape(const std::shared_ptr<RigidBody>& body,
                                   const std::shared_ptr<ChildShape>& child) {
    if (body && child) {
        body->addChildShape(child);
    }
}

// Unties the part from the body but leaves it in childShapes. To remove it for good its revision
// has to be made negative, or removeChildShape called.
void GOMBase::detachChildShape(const std::shared_ptr<RigidBody>& body,
                               const std::shared_ptr<ChildShape>& child) {
    if (body && child) {
        body->removeChildShape(child);
    }
}

// ---- controllers, joints, characters, lifts ----------------------------------------------------

bool GOMBase::addController(const std::shared_ptr<NetObj>& controller) {
    return hasKind(controller, NetObjKindController) && insertUnique(controllers, controller);
}

std::shared_ptr<NetObj> GOMBase::getController(int32_t id) const {
    return findById(controllers, id);
}

bool GOMBase::removeController(const std::shared_ptr<NetObj>& controller) {
    const std::shared_ptr<NetObj> kept = controller; // may be the map's own entry
    // Checked before the audio is stopped, so that a controller the registry does not know is left
    // untouched.
    if (!kept || controllers.count(kept->getId()) == 0) {
        return false;
    }
    ControllerSeam& seam = ControllerSeam::get();
    if (ControllerBase* typed = seam.asController(*kept)) {
        seam.stopAudio(*typed);
    }
    if (!eraseById(controllers, kept)) {
        return false;
    }
    // Called after the entry is gone, so a lookup by id made from onRemoved no longer finds the
    // controller.
    kept->onRemoved();
    return true;
}

std::shared_ptr<Joint> GOMBase::createRotationalJoint(const JointData& data) {
    if (!isHost()) {
        return {};
    }
    const int32_t id = drawId(IdSpaceJoints);
    if (id < 0) {
        return {};
    }
    // Takes just the uuid and colour from the data. No constraint is built here;
    // updateJointPhysics does that in a later pass, once both parts are set.
    std::shared_ptr<Joint> joint = makeAligned<RotationalJoint>(id, data.uuid, data.colour);
    joint->init(joint);
    addJoint(joint);
    return joint;
}

std::shared_ptr<Joint> GOMBase::createSpringJoint(const JointData& data) {
    if (!isHost()) {
        return {};
    }
    const int32_t id = drawId(IdSpaceJoints);
    if (id < 0) {
        return {};
    }
    std::shared_ptr<Joint> joint = makeAligned<SpringJoint>(id, data);
    joint->init(joint);
    addJoint(joint);
    return joint;
}

// Joints that are marked removed but not yet erased are still counted, unlike in countControllers.
int32_t GOMBase::countJoints(int32_t jointKind) const {
    int32_t count = 0;
    for (const auto& [id, joint] : joints) {
        const auto* typed = dynamic_cast<const Joint*>(joint.get());
        if (typed != nullptr && typed->getJointKind() == jointKind) {
            ++count;
        }
    }
    return count;
}

int32_t GOMBase::countControllers(int32_t controllerType) const {
    ControllerSeam& seam = ControllerSeam::get();
    int32_t count = 0;
    for (const auto& [id, controller] : controllers) {
        ControllerBase* typed = controller ? seam.asController(*controller) : nullptr;
        // A controller marked removed stays in the map until the next synchronise pass, so it has
        // to be left out of the count here.
        if (typed != nullptr && !seam.isRemoved(*typed) && seam.getType(*typed) == controllerType) {
            ++count;
        }
    }
    return count;
}

std::shared_ptr<Joint> GOMBase::findJoint(int32_t id) const {
    return asJoint(getJoint(id));
}

// Takes the constraint out when the joint has moved past the revision it was built for, or is
// marked removed. It builds nothing new: the bodies may be about to change too, and
// updateJointPhysics follows once they have.
void GOMBase::removeStaleJointPhysics(const std::shared_ptr<Joint>& joint) {
    if (!joint) {
        return;
    }
    std::shared_ptr<JointPhysicsProxy> proxy = getJointPhysics(joint->getId());
    if (proxy &&
        (RevisionCounter::isAfter(joint->getRevision(), proxy->getRevision()) || joint->getRevision() < 0) &&
        physics) {
        physics->removeJoint(proxy);
    }
}

// An existing proxy is kept without a look at its revision, so removeStaleJointPhysics must have
// run before for a change to take effect.
void GOMBase::updateJointPhysics(const std::shared_ptr<Joint>& joint) {
    if (!joint || !physics || getJointPhysics(joint->getId())) {
        return;
    }
    // The joint may still be waiting for one of its parts. Nothing is stored about that; the next
    // pass simply tries again.
    if (!joint->getChildShapeA() || !joint->getChildShapeB()) {
        return;
    }
    if (std::shared_ptr<JointPhysicsProxy> proxy = joint->createConstraint()) {
        physics->addJoint(true, proxy);
    }
}

bool GOMBase::addJoint(const std::shared_ptr<NetObj>& joint) {
    return hasKind(joint, NetObjKindJoint) && insertUnique(joints, joint);
}

std::shared_ptr<NetObj> GOMBase::getJoint(int32_t id) const {
    return findById(joints, id);
}

// Leaves the constraint in the physics world alone. In the synchronise pass
// removeStaleJointPhysics has already taken it out for a joint with a negative revision.
bool GOMBase::removeJoint(const std::shared_ptr<NetObj>& joint) {
    const std::shared_ptr<NetObj> kept = joint; // may be the map's own entry
    if (!eraseById(joints, kept)) {
        return false;
    }
    kept->onRemoved();
    return true;
}

std::shared_ptr<NetObj> GOMBase::createCharacter(uint64_t owner, const CharacterCustomization& customization,
                                                 const btVector3& position, float yaw, float pitch) {
    if (!isHost()) {
        return {};
    }
    const int32_t id = drawId(IdSpaceCharacters);
    if (id < 0) {
        return {};
    }
    return CharacterSeam::get().create(*this, id, owner, customization, position, yaw, pitch);
}

bool GOMBase::addCharacter(const std::shared_ptr<NetObj>& character) {
    // A character with an id already in use is turned away here, before its controller could be
    // entered into the physics world.
    if (!hasKind(character, NetObjKindCharacter) || !insertUnique(characters, character)) {
        return false;
    }
    CharacterSeam& seam = CharacterSeam::get();
    if (Character* typed = seam.asCharacter(*character)) {
        if (std::shared_ptr<CharacterController> controller = seam.getController(*typed);
            controller && physics) {
            physics->addCharacter(controller);
        }
    }
    return true;
}

std::shared_ptr<NetObj> GOMBase::getCharacter(int32_t id) const {
    return findById(characters, id);
}

bool GOMBase::removeCharacter(const std::shared_ptr<NetObj>& character) {
    const std::shared_ptr<NetObj> kept = character; // may be the map's own entry
    if (!kept) {
        return false;
    }
    CharacterSeam& seam = CharacterSeam::get();
    Character* typed = seam.asCharacter(*kept);
    if (typed != nullptr) {
        // The seat is given up first, while the character is still registered and can be found by
        // its id.
        seam.releaseSeat(*typed);
    }
    if (!eraseById(characters, kept)) {
        return false;
    }
    if (typed != nullptr && physics) {
        // typed is still valid here although the map entry is gone, because kept holds the
        // character.
        physics->removeCharacter(seam.getController(*typed));
    }
    return true;
}

// Tells how far a standing character can move along vector before it hits something. A hit
// fraction of 0.25 on a vector of (0, 0, -4) from the origin gives (0, 0, -1); with no hit, or
// without a physics world, it is the full way.
btVector3 GOMBase::sweepCharacterCapsule(const btVector3& start, const btVector3& vector) const {
    // A NaN or infinite input would spread through the sweep and into the result, so the character
    // stays where it is. The start itself is returned unchanged even if it is the bad value.
    if (!isFiniteVector(start) || !isFiniteVector(vector)) {
        return start;
    }
    if (!physics) {
        return start + vector;
    }
    const CharacterCapsuleShape capsule(CharacterCapsuleShape::StandingHeight);
    PhysicsBase::ObjectSet ignore;
    // The tunnelling sensor under the world is nothing to stand on.
    if (const btPairCachingGhostObject* sensor = physics->getTunnelingSensor()) {
        ignore.insert(sensor);
    }
    SweepHit hit;
    if (physics->sweepNotMe(&capsule, btTransform(btMatrix3x3::getIdentity(), start), vector, hit, ignore)) {
        return start + vector * hit.fraction;
    }
    return start + vector;
}

std::shared_ptr<Lift> GOMBase::createLift(uint64_t owner, const btVector3& position, int32_t level) {
    if (!isHost()) {
        return {};
    }
    const int32_t id = drawId(IdSpaceLifts);
    if (id < 0) {
        return {};
    }
    // A cell from a request: cut toward zero; a value that is no number is 0 and one beyond
    // the lift's cell range is kept within it.
    const auto toCell = [](float value) {
        // Has to come before the clamp: comparisons with NaN are false, so std::clamp would pass
        // it through, and converting it to an integer is undefined. Ordinary values lose their
        // fraction toward zero, 3.9 becoming 3 and -3.9 becoming -3.
        if (std::isnan(value)) {
            return int32_t(0);
        }
        constexpr auto limit = static_cast<float>(Lift::CellLimit);
        return static_cast<int32_t>(std::clamp(value, -limit, limit));
    };
    std::shared_ptr<Lift> lift = makeAligned<Lift>(id, owner);
    lift->init(lift);
    lift->setCell(Vec3i(toCell(position.x()), toCell(position.y()), toCell(position.z())));
    lift->setLevel(level);
    // Read back from the lift and not taken from the argument, so the height agrees with whatever
    // level the lift accepted. The displayed height gets the same value, so a new lift does not
    // appear to be moving.
    lift->setHeight(static_cast<float>(lift->getLevel()));
    lift->setDisplayedHeight(lift->getHeight());
    lift->setPendingMove(0);
    addLift(lift);
    return lift;
}

std::shared_ptr<Lift> GOMBase::getLiftOfOwner(uint64_t owner) const {
    for (const auto& [id, lift] : lifts) {
        std::shared_ptr<Lift> typed = std::dynamic_pointer_cast<Lift>(lift);
        // A lift marked removed stays in the map until the next synchronise pass. Skipping it lets
        // the owner count as having none in the meantime.
        if (typed && typed->getOwner() == owner && typed->getSyncState() != SyncStateRemoved) {
            return typed;
        }
    }
    return {};
}

bool GOMBase::addLift(const std::shared_ptr<NetObj>& lift) {
    return hasKind(lift, NetObjKindLift) && insertUnique(lifts, lift);
}

std::shared_ptr<NetObj> GOMBase::getLift(int32_t id) const {
    return findById(lifts, id);
}

bool GOMBase::removeLift(const std::shared_ptr<NetObj>& lift) {
    const std::shared_ptr<NetObj> kept = lift; // may be the map's own entry
    if (!eraseById(lifts, kept)) {
        return false;
    }
    kept->onRemoved();
    return true;
}

// Has no effect before initialize has created the provider, and a later initialize starts over
// with a new one, so it must be called after that.
void GOMBase::setNextObjectId(int32_t space, int32_t value) {
    if (idProvider) {
        idProvider->setNextId(space, value);
    }
}

// ---- pending creations ---------------------------------------------------------------------

void GOMBase::addPendingCreation(uint64_t player, std::shared_ptr<PendingCreation> creation) {
    if (!creation) {
        return;
    }
    // A player has at most one pending creation. The earlier one is discarded properly before the
    // new one takes its place; a plain assignment would drop it without calling discard().
    discardPendingCreation(player);
    pendingCreations[player] = std::move(creation);
}

std::shared_ptr<PendingCreation> GOMBase::getPendingCreation(uint64_t player) const {
    const auto found = pendingCreations.find(player);
    return found == pendingCreations.end() ? nullptr : found->second;
}

bool GOMBase::discardPendingCreation(uint64_t player) {
    const auto found = pendingCreations.find(player);
    if (found == pendingCreations.end()) {
        return false;
    }
    // Moved out and erased before discard() runs, so the creation stays alive for the call while a
    // lookup made during it no longer finds the entry.
    const std::shared_ptr<PendingCreation> creation = std::move(found->second);
    pendingCreations.erase(found);
    creation->discard();
    return true;
}

void GOMBase::discardExpiredCreations() {
    if (pendingCreations.empty()) {
        return;
    }
    const int64_t now = pendingClockNow();
    for (auto it = pendingCreations.begin(); it != pendingCreations.end();) {
        // The difference is taken in whole nanoseconds and only then turned into seconds: large
        // clock values would lose precision as doubles. A difference of 2,500,000,000 gives 2.5.
        const double age = static_cast<double>(now - it->second->getCreatedAt()) * 1e-9;
        if (age >= PendingCreationSeconds) {
            const std::shared_ptr<PendingCreation> creation = std::move(it->second);
            // erase hands back the next entry, which keeps the walk going. That iterator is held
            // while discard() runs, so discard() must not remove other pending creations.
            it = pendingCreations.erase(it);
            creation->discard();
        } else {
            ++it;
        }
    }
}

// Replaces the clock used for the age of pending creations; an empty one brings back the
// performance counter. It must count nanoseconds on the same scale as getCreatedAt(), or the ages
// come out wrong.
void GOMBase::setPendingClock(PendingClock clock) {
    pendingClock = std::move(clock);
}

int64_t GOMBase::pendingClockNow() const {
    return pendingClock ? pendingClock() : performanceCounter();
}
