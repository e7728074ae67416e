/*
 * Finds the marker nearest the aim ray, follows a drag from it to another marker and turns the
 * release into requests on the connect queue or into a refusal text. preUse fills the snapshots,
 * use stores the ray and handles the buttons, and prePhysics picks from the shown lists. The aimed
 * ids, and the ray and lists prePhysics works on, come from back, so they date from the last
 * synchronize. A press narrows the shown lists to one connected group and an idle frame widens
 * them again. Sounds, refusal lines and the hint gather until synchronize hands them on and
 * empties them.
 */
#include "tools/ConnectTool.h"

#include "app/console/GlobalHooks.h"
#include "audio/AudioEventInterface.h"
#include "audio/AudioManager.h"
#include "gui/state/HudState.h"
#include "net/ClientRequestQueues.h"
#include "objects/model/ChildShape.h"
#include "objects/model/ControllerSeam.h"
#include "objects/model/GOMBase.h"
#include "objects/model/Joint.h"
#include "objects/model/RigidBody.h"
#include "objects/physics/AimHit.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "objects/physics/PhysicsBase.h"
#include "tools/ConnectLinkText.h"
#include "tools/ConnectLinks.h"
#include "tools/ConnectMarkerSink.h"
#include "tools/ConnectRequest.h"

#include <algorithm>
#include <optional>

namespace {

constexpr int32_t BearingKind = 1;
constexpr int32_t SequenceType = 5;

Vec3f toVec3f(const btVector3& v) {
    return Vec3f(v.x(), v.y(), v.z());
}

btVector3 toBt(const Vec3f& v) {
    return btVector3(v.x, v.y, v.z);
}

GOMBase* registry() {
    return GOMBase::getInstance();
}

// Looks the id up afresh each time, so an object that has left the registry gives null even while
// a snapshot still holds it. Ids of zero or less, such as the -1 used for none, give null without
// a lookup.
std::shared_ptr<ControllerBase> findController(int32_t id) {
    GOMBase* objects = registry();
    if (objects == nullptr || id <= 0) {
        return nullptr;
    }
    const std::shared_ptr<NetObj> object = objects->getController(id);
    if (!object) {
        return nullptr;
    }
    ControllerBase* controller = ControllerSeam::get().asController(*object);
    // The aliasing constructor points at the controller but shares ownership with the NetObj, so
    // holding the result keeps the whole object alive.
    return controller != nullptr ? std::shared_ptr<ControllerBase>(object, controller) : nullptr;
}

std::shared_ptr<Joint> findJoint(int32_t id) {
    GOMBase* objects = registry();
    return objects != nullptr && id > 0 ? objects->findJoint(id) : nullptr;
}

std::shared_ptr<ChildShape> partOf(ControllerBase& controller) {
    return ControllerSeam::get().getShape(controller);
}

std::shared_ptr<RigidBody> bodyOf(ControllerBase& controller) {
    const std::shared_ptr<ChildShape> part = partOf(controller);
    return part ? part->getBody() : nullptr;
}

int32_t typeOf(ControllerBase& controller) {
    return ControllerSeam::get().getType(controller);
}

int32_t idOf(ControllerBase& controller) {
    return ControllerSeam::get().getId(controller);
}

// The body's pose in the world as the physics holds it now (no interpolation).
bool bodyPose(const RigidBody& body, btTransform& out) {
    // When there is no registry or no physics proxy for the body, the result is false and out is
    // left untouched, so callers must test it before they use the pose.
    GOMBase* objects = registry();
    const std::shared_ptr<BodyPhysicsProxy> proxy =
        objects != nullptr ? objects->getBodyPhysics(body.getId()) : nullptr;
    if (!proxy) {
        return false;
    }
    out = proxy->getWorldTransform(false);
    return true;
}

std::string nameOf(ControllerBase& controller) {
    return ConnectLinkText::part(typeOf(controller), idOf(controller));
}

std::string nameOf(const Joint& joint) {
    return ConnectLinkText::joint(joint.getJointKind(), joint.getId());
}

// The point is in the frame of the part's body, so it has to be multiplied by the body's pose to
// get a world position. A controller without a part falls back to the body's origin.
btVector3 controllerMarkerPoint(ControllerBase& controller) {
    const std::shared_ptr<ChildShape> part = partOf(controller);
    return part ? part->getLocalTransform().getOrigin() : btVector3(0, 0, 0);
}

// The nearest point to the ray's line among those within reach ahead of the eye.
struct RayPick {
    btVector3 start;
    btVector3 direction;
    // Kept squared because direction is not normalised; distance2 divides by it once instead of
    // taking a square root.
    float directionLength2 = 0.0f;

    RayPick(const Vec3f& from, const Vec3f& to) : start(toBt(from)), direction(toBt(to) - toBt(from)) {
        directionLength2 = direction.length2();
    }
    // The squared distance of the point from the ray's line; false when out of reach.
    bool distance2(const btVector3& point, float& out) const {
        // A ray whose ends coincide has no direction. It is also what the state holds if both ends
        // are equal before any aim has arrived, and this test keeps the division below from
        // dividing by zero.
        if (directionLength2 <= 0.0f) {
            return false;
        }
        // As direction keeps its length, t is the distance along the ray times the ray's length.
        // With a ray 7.5 long the limit of 56.25 falls exactly at its end; a point 3 units ahead
        // gives t = 22.5. Writing the test as !(t > 0) also rejects NaN.
        const float t = direction.dot(point - start);
        if (!(t > 0.0f) || t > ConnectTool::PickReach) {
            return false;
        }
        // The cross product's length is the distance from the line times the ray's length. For a
        // ray 7.5 long and a point 0.1 off it, that is 0.75, and 0.5625 / 56.25 = 0.01, which lies
        // inside PickRadiusSquared (0.015625).
        out = direction.cross(start - point).length2() / directionLength2;
        return true;
    }
};

// The physics world's lock, for world poses read on the World task while the physics steps.
std::optional<PhysicsBase::WorldLock> lockPhysics() {
    GOMBase* objects = registry();
    const PhysicsBase* physics = objects != nullptr ? objects->getPhysics().get() : nullptr;
    std::optional<PhysicsBase::WorldLock> lock;
    if (physics != nullptr) {
        lock.emplace(physics->lockWorld());
    }
    return lock;
}

} // namespace

ConnectTool::ConnectTool() = default;

// destroyGraphics resets the pointer after releasing the event, so the event is not released a
// second time here.
ConnectTool::~ConnectTool() {
    if (sound) {
        sound->stop(true);
        sound->release();
    }
}

uint32_t ConnectTool::getTypeColour(int32_t type, bool highlighted) {
    struct Entry {
        uint32_t normal;
        uint32_t highlighted;
    };
    static constexpr Entry table[] = {
        {0xff0080ffu, 0xff3a9fffu}, {0xff0080ffu, 0xff3a9fffu}, {0xff00ff80u, 0xff68ffb4u},
        {0xff80ff00u, 0xffb6ff6au}, {0xffd00068u, 0xffff0986u}, {0xffb04aeeu, 0xffc272f6u},
        {0xff7b2aeeu, 0xff9443ffu}, {0xff400691u, 0xff550eb6u}, {0xffc9c520u, 0xfff3eb2cu},
        {0xff767676u, 0xff979797u}, {0xff8c8c8cu, 0xffa8a8a8u}, {0xffa2a2a2u, 0xffbbbbbbu},
        {0xffbb681eu, 0xffd38138u}, {0xffaa5a6bu, 0xffbd6d7eu},
    };
    // Types count from 1 and the table from 0, so type 5 reads entry 4 (0xffd00068, highlighted
    // 0xffff0986). Zero, negative numbers and types beyond the table's end get white whether
    // highlighted or not.
    if (type < 1 || type > static_cast<int32_t>(std::size(table))) {
        return 0xffffffffu;
    }
    const Entry& entry = table[type - 1];
    return highlighted ? entry.highlighted : entry.normal;
}

btVector3 ConnectTool::jointMarkerPoint(const Joint& joint) {
    return joint.getFrameA().getOrigin();
}

// Reads the pose without locking; playAtJoint holds the physics lock around its call.
btVector3 ConnectTool::getJointPoint(const Joint& joint) {
    const std::shared_ptr<RigidBody> body = joint.getBodyA();
    btTransform pose;
    if (!body || !bodyPose(*body, pose)) {
        return btVector3(0, 0, 0);
    }
    return pose * jointMarkerPoint(joint);
}

// Clears the ids left from an earlier use so that no old drag or press carries on. The snapshots
// stay, and the sound is created only if there is none, which makes repeated calls harmless to a
// live event.
void ConnectTool::createGraphics() {
    front.ready = 0;
    front.selectedJoint = front.selectedController = -1;
    front.aimedJoint = front.aimedController = -1;
    front.pressedJoint = -1;
    if (!sound) {
        sound = createAudioEvent(DragSound);
    }
}

void ConnectTool::destroyGraphics() {
    hideMarkers();
    if (sound) {
        sound->stop(true);
        sound->release();
        sound.reset();
    }
}

void ConnectTool::setMarkerSink(std::shared_ptr<ConnectMarkerSink> sink) {
    // The old sink is told to hide before it is replaced, since afterwards this tool has no way to
    // reach it. Setting the same sink again leaves its markers showing.
    if (markers && markers != sink) {
        markers->hide();
    }
    markers = std::move(sink);
}

void ConnectTool::raise(ECharacterEvent event) {
    if (onAction) {
        onAction(event);
    }
}

// The order of the ids matters: for joint ops partA is the controller and partB the joint, and for
// controller links partA is the one with the output.
void ConnectTool::push(uint8_t op, int32_t partA, int32_t partB) {
    if (queues != nullptr) {
        queues->connect.push(ConnectRequest(op, partA, partB));
    }
}

// Must be given a joint that is not null. The position is worked out now, under the lock, and
// stored by value, so the joint may disappear before synchronize plays the sound. Its velocity is
// left at zero.
void ConnectTool::playAtJoint(const char* name, const std::shared_ptr<Joint>& joint) {
    const auto lock = lockPhysics();
    sounds.push_back({name, toVec3f(getJointPoint(*joint)), Vec3f()});
}

// Unlike a joint's sound, this one also carries the velocity that getWorldPosition writes through
// its last argument.
void ConnectTool::playAtController(const char* name, ControllerBase& controller) {
    const auto lock = lockPhysics();
    btVector3 position(0, 0, 0);
    btVector3 velocity(0, 0, 0);
    ConnectLinks::get().getWorldPosition(controller, position, velocity);
    sounds.push_back({name, toVec3f(position), toVec3f(velocity)});
}

// The drag sound is ended through its cue at the end of a drag; stop is kept for tearing the tool
// down.
void ConnectTool::endDragSound() {
    if (sound) {
        sound->triggerCue(0, true);
    }
}

void ConnectTool::preUse(float) {
    // Stays 0 while the lists are being filled. It becomes 1 even when the registry is missing or
    // empty, so the markers then simply work from empty lists.
    front.ready = 0;
    if (GOMBase* objects = registry()) {
        // The snapshot is taken only while the list is empty and then reused frame after frame.
        // Objects added later appear once the list has been cleared, by a release without a drag
        // or by onUnequip. An empty result is tried again on the next call.
        if (front.controllers.empty()) {
            for (const auto& [id, object] : objects->getControllers()) {
                if (ControllerBase* controller =
                        object ? ControllerSeam::get().asController(*object) : nullptr) {
                    front.controllers.emplace_back(id, std::shared_ptr<ControllerBase>(object, controller));
                }
            }
        }
        if (front.joints.empty()) {
            for (const auto& [id, object] : objects->getJoints()) {
                if (auto joint = std::dynamic_pointer_cast<Joint>(object)) {
                    front.joints.emplace_back(id, std::move(joint));
                }
            }
        }
    }
    front.ready = 1;
}

bool ConnectTool::use(const int32_t* attackAction, const int32_t* createAction, const AimHit* aim, float) {
    // A missing action counts as 0, which is idle. Otherwise 1 is the press, 2 the hold and 3 the
    // release.
    const int32_t attack = attackAction != nullptr ? *attackAction : 0;
    const int32_t create = createAction != nullptr ? *createAction : 0;
    // Without an aim the previous ray stays in place.
    if (aim != nullptr) {
        front.rayStart = toVec3f(aim->from);
        front.rayEnd = toVec3f(aim->to);
    }
    // Attack goes first: while it is 1, 2 or 3 the method returns before create is looked at, and
    // a drag in progress keeps its selection.
    switch (attack) {
    case 1:
        front.pressedJoint = back.aimedJoint;
        return front.pressedJoint != -1;
    case 2:
        return front.pressedJoint != -1;
    case 3: {
        // The ray must still be on the joint where the press began; moving off it before letting
        // go cancels the reversal. A joint without a controller sends nothing either.
        if (front.pressedJoint != -1 && front.pressedJoint == back.aimedJoint) {
            const std::shared_ptr<Joint> joint = findJoint(front.pressedJoint);
            const std::shared_ptr<ControllerBase> controller = joint ? joint->getController() : nullptr;
            if (controller) {
                push(ReverseJoint, idOf(*controller), joint->getId());
            }
        }
        front.pressedJoint = -1;
        return true;
    }
    default:
        break;
    }
    front.pressedJoint = -1;
    // Taken before the switch, because the cases below change the selection.
    const bool selected = front.selectedJoint > 0 || front.selectedController > 0;
    switch (create) {
    case 1:
        front.selectedJoint = back.aimedJoint;
        front.selectedController = back.aimedController;
        // Has to follow the two assignments, as select reads the selection to choose the group and
        // the sound.
        select();
        if (front.selectedJoint > 0 || front.selectedController > 0) {
            raise(CE_CONNECT_DRAG_STARTED);
            if (sound) {
                sound->start();
            }
            return true;
        }
        refuseMissedStart(aim);
        return false;
    case 2:
        return selected;
    case 3:
        if (!selected) {
            // A release that ends no drag drops the snapshots, and the next preUse then reads the
            // registry anew.
            front.controllers.clear();
            front.joints.clear();
            return false;
        }
        // The selection is cleared only afterwards, because applyRelease and the refusals it calls
        // still read it. The lists stay narrowed to the drag's group until the next idle frame.
        applyRelease();
        front.selectedJoint = front.selectedController = -1;
        raise(CE_CONNECT_DRAG_ENDED);
        endDragSound();
        return true;
    default:
        // The drag can also end without a release being seen, when the action goes straight back
        // to idle. The event and the sound are then ended, but no link is requested.
        if (selected) {
            front.selectedJoint = front.selectedController = -1;
            raise(CE_CONNECT_DRAG_ENDED);
            endDragSound();
        }
        // With no drag running, the markers of all snapshot entries are shown and can be aimed at
        // again.
        front.shownJoints = front.joints;
        front.shownControllers = front.controllers;
        front.ready = 1;
        return false;
    }
}

// Narrows the shown lists to the connected group of the selected marker's body, so that a drag can
// aim only inside that group. The full snapshots stay as they were, which lets refuseOtherCreation
// search them on release.
void ConnectTool::select() {
    int32_t group = -1;
    if (front.selectedJoint >= 1) {
        const std::shared_ptr<Joint> joint = findJoint(front.selectedJoint);
        const std::shared_ptr<RigidBody> body = joint ? joint->getBodyA() : nullptr;
        if (body) {
            group = body->getConnectedGroup();
            playAtJoint(SelectedSound, joint);
        }
    } else if (front.selectedController >= 1) {
        if (const std::shared_ptr<ControllerBase> controller = findController(front.selectedController)) {
            const std::shared_ptr<RigidBody> body = bodyOf(*controller);
            group = body ? body->getConnectedGroup() : -1;
            playAtController(SelectedSound, *controller);
        }
    }
    // Covers an empty selection, a vanished object and a missing body as well as a group of zero
    // or less. None of these gives a group to filter by, so everything stays shown.
    if (group <= 0) {
        front.shownJoints = front.joints;
        front.shownControllers = front.controllers;
        return;
    }
    front.shownJoints.clear();
    for (const auto& entry : front.joints) {
        // The id is looked up again instead of using the stored pointer, so objects removed since
        // the snapshot drop out of the shown list.
        const std::shared_ptr<Joint> joint = findJoint(entry.first);
        const std::shared_ptr<RigidBody> body = joint ? joint->getBodyA() : nullptr;
        if (body && body->getConnectedGroup() == group) {
            front.shownJoints.push_back(entry);
        }
    }
    front.shownControllers.clear();
    for (const auto& entry : front.controllers) {
        const std::shared_ptr<ControllerBase> controller = findController(entry.first);
        const std::shared_ptr<RigidBody> body = controller ? bodyOf(*controller) : nullptr;
        if (body && body->getConnectedGroup() == group) {
            front.shownControllers.push_back(entry);
        }
    }
}

// best goes in as the squared limit and comes out as the winner's squared distance, or unchanged
// when nothing is found, which lets callers weigh a joint against a controller. The comparison is
// strict: a marker exactly at the limit is not taken, and of two equally near ones the first in
// the list wins.
int32_t ConnectTool::pickJoint(const ConnectState::JointList& list, float& best) const {
    const RayPick ray(back.rayStart, back.rayEnd);
    int32_t found = -1;
    for (const auto& entry : list) {
        const std::shared_ptr<Joint> joint = findJoint(entry.first);
        if (!joint || joint->getJointKind() != BearingKind) {
            continue;
        }
        const std::shared_ptr<RigidBody> body = joint->getBodyA();
        btTransform pose;
        if (!body || !bodyPose(*body, pose)) {
            continue;
        }
        float distance = 0.0f;
        if (ray.distance2(pose * jointMarkerPoint(*joint), distance) && distance < best) {
            best = distance;
            found = entry.first;
        }
    }
    return found;
}

// Works like pickJoint, but takes controllers of every type and measures to the part's origin on
// its body. The default skip of -1 passes over no entry with a positive id.
int32_t ConnectTool::pickController(const ConnectState::ControllerList& list, float& best,
                                    int32_t skip) const {
    const RayPick ray(back.rayStart, back.rayEnd);
    int32_t found = -1;
    for (const auto& entry : list) {
        if (entry.first == skip) {
            continue;
        }
        const std::shared_ptr<ControllerBase> controller = findController(entry.first);
        const std::shared_ptr<RigidBody> body = controller ? bodyOf(*controller) : nullptr;
        btTransform pose;
        if (!body || !bodyPose(*body, pose)) {
            continue;
        }
        float distance = 0.0f;
        if (ray.distance2(pose * controllerMarkerPoint(*controller), distance) && distance < best) {
            best = distance;
            found = entry.first;
        }
    }
    return found;
}

// Each search gets its own limit so that neither result hides the other before they are compared.
void ConnectTool::prePhysics(float) {
    float jointBest = PickRadiusSquared;
    float controllerBest = PickRadiusSquared;
    front.aimedJoint = pickJoint(back.shownJoints, jointBest);
    front.aimedController = pickController(back.shownControllers, controllerBest);
    // At most one aimed id survives, which the release code relies on. With 0.004 for the joint
    // and 0.009 for the controller the joint stays; on a tie the controller does. If neither was
    // found, both distances still equal the limit and both ids are -1.
    if (controllerBest > jointBest) {
        front.aimedController = -1;
    } else {
        front.aimedJoint = -1;
    }
}

void ConnectTool::applyRelease() {
    // Comes first because a selected joint that already has a controller means moving or breaking
    // that link, not making a new one.
    if (relinkSelectedJoint()) {
        return;
    }
    const int32_t aimedJoint = back.aimedJoint;
    const int32_t aimedController = back.aimedController;
    // The second refusal runs only when the first found nothing, so one release reports at most
    // one of them.
    if (aimedJoint <= 0 && aimedController <= 0 && !refuseOtherCreation()) {
        refuseNearMiss();
    }
    if (front.selectedJoint > 0 && aimedController > 0) {
        connectJoint(aimedController, front.selectedJoint);
    }
    if (front.selectedController <= 0) {
        return;
    }
    if (aimedController > 0) {
        linkControllers(front.selectedController, aimedController);
    } else if (aimedJoint > 0) {
        const std::shared_ptr<Joint> joint = findJoint(aimedJoint);
        const std::shared_ptr<ControllerBase> driver = joint ? joint->getController() : nullptr;
        // Dragging from a controller to a joint it already drives breaks the link, so the same
        // drag makes and unmakes it. A joint driven by another controller goes on to connectJoint,
        // which refuses it.
        if (driver && idOf(*driver) == front.selectedController) {
            push(DisconnectJoint, front.selectedController, aimedJoint);
            playAtJoint(ReleasedSound, joint);
        } else {
            connectJoint(front.selectedController, aimedJoint);
        }
    }
}

// Returns true when the release has been dealt with and applyRelease must stop. A joint let go on
// itself, or one without a controller, returns false and leaves the rest to applyRelease.
bool ConnectTool::relinkSelectedJoint() {
    const int32_t selected = front.selectedJoint;
    if (selected <= 0 || selected == back.aimedJoint) {
        return false;
    }
    const std::shared_ptr<Joint> joint = findJoint(selected);
    const std::shared_ptr<ControllerBase> driver = joint ? joint->getController() : nullptr;
    if (!driver) {
        return false;
    }
    const int32_t driverId = idOf(*driver);
    const int32_t aimedController = back.aimedController;
    const int32_t aimedJoint = back.aimedJoint;
    // Letting go on the controller that already drives the joint means breaking that link.
    if (aimedController > 0 && aimedController == driverId) {
        push(DisconnectJoint, driverId, selected);
        playAtJoint(ReleasedSound, joint);
        return true;
    }
    // On a different controller the drag stands for the joint's driver: the driver is linked with
    // the aimed controller and the joint is let go.
    if (aimedController > 0) {
        linkControllers(driverId, aimedController);
        push(DisconnectJoint, driverId, selected);
        playAtController(ReleasedSound, *driver);
        return true;
    }
    if (aimedJoint > 0) {
        const std::shared_ptr<Joint> target = findJoint(aimedJoint);
        // A target that already has a controller is not taken over. The selected joint keeps its
        // link, and applyRelease finds nothing to send for two joints.
        if (!target || target->getController()) {
            return false;
        }
        // The old link is queued for removal before the new one, so the requests stand in the
        // order in which the driver gives up one joint and takes the other.
        push(DisconnectJoint, driverId, selected);
        push(ConnectJoint, driverId, aimedJoint);
        playAtJoint(ReleasedSound, target);
        return true;
    }
    // Reached when the ray was on no marker: pulling a driven joint into the open breaks its link.
    push(DisconnectJoint, driverId, selected);
    playAtJoint(ReleasedSound, joint);
    return true;
}

void ConnectTool::connectJoint(int32_t controllerId, int32_t jointId) {
    const std::shared_ptr<ControllerBase> controller = findController(controllerId);
    const std::shared_ptr<Joint> joint = findJoint(jointId);
    if (!controller || !joint) {
        return;
    }
    // Named in the order of the drag.
    const bool fromJoint = back.selectedJoint > 0;
    const std::string from = fromJoint ? nameOf(*joint) : nameOf(*controller);
    const std::string to = fromJoint ? nameOf(*controller) : nameOf(*joint);
    // A joint has one controller at a time, so an existing one is named in the refusal. This path
    // returns before the released sound, unlike the refusals below.
    if (const std::shared_ptr<ControllerBase> driver = joint->getController()) {
        refuse(from, to,
               ConnectLinkText::alreadyDriven(ConnectLinkText::jointKind(joint->getJointKind()),
                                              nameOf(*driver)),
               true);
        return;
    }
    ConnectLinks& links = ConnectLinks::get();
    // Any value other than zero counts as room, negative ones included. At zero, acceptsJoint
    // tells a controller that is full from one that cannot drive this kind of joint at all.
    if (links.jointCapacity(*controller, joint->getJointKind()) != 0) {
        push(ConnectJoint, controllerId, jointId);
    } else if (links.acceptsJoint(*controller, joint->getJointKind())) {
        // The part has shown its own text.
        refuse(from, to, ConnectLinkText::noRoom(ConnectLinkText::partKind(typeOf(*controller))), false);
    } else {
        refuse(from, to,
               ConnectLinkText::cannotDrive(ConnectLinkText::partKind(typeOf(*controller)),
                                            ConnectLinkText::jointKind(joint->getJointKind())),
               true);
    }
    if (fromJoint) {
        playAtJoint(ReleasedSound, joint);
    } else {
        playAtController(ReleasedSound, *controller);
    }
}

// Which controller gives the output depends on capacity, not on the direction of the drag: the
// first is tried, then the second. Dragging from an input to its source therefore makes the same
// link as the other way round. Linking a controller with itself is dropped silently.
void ConnectTool::linkControllers(int32_t a, int32_t b) {
    const std::shared_ptr<ControllerBase> first = findController(a);
    const std::shared_ptr<ControllerBase> second = findController(b);
    if (!first || !second || first.get() == second.get()) {
        return;
    }
    ConnectLinks& links = ConnectLinks::get();
    if (links.outputCapacity(*first, typeOf(*second)) != 0) {
        toggleControllerLink(first, second);
    } else if (links.outputCapacity(*second, typeOf(*first)) != 0) {
        toggleControllerLink(second, first);
    } else {
        const char* firstKind = ConnectLinkText::partKind(typeOf(*first));
        const char* secondKind = ConnectLinkText::partKind(typeOf(*second));
        // Full: the part has shown its own text.
        if (links.acceptsOutput(*first, typeOf(*second))) {
            refuse(nameOf(*first), nameOf(*second), ConnectLinkText::noRoom(firstKind), false);
        } else if (links.acceptsOutput(*second, typeOf(*first))) {
            refuse(nameOf(*first), nameOf(*second), ConnectLinkText::noRoom(secondKind), false);
        } else {
            refuse(nameOf(*first), nameOf(*second), ConnectLinkText::cannotDrive(firstKind, secondKind),
                   true);
        }
        return;
    }
    // Reached only when one of the two could give an output; the sound plays where the drag ended.
    playAtController(ReleasedSound, *second);
}

// x is the side found to have room for an output. An existing link in either direction is removed
// before a new one is considered, so the pair never gets a second link from here.
void ConnectTool::toggleControllerLink(const std::shared_ptr<ControllerBase>& x,
                                       const std::shared_ptr<ControllerBase>& y) {
    ConnectLinks& links = ConnectLinks::get();
    if (links.hasOutput(*x, y)) {
        push(UnlinkControllers, idOf(*x), idOf(*y));
    } else if (links.hasOutput(*y, x)) {
        push(UnlinkControllers, idOf(*y), idOf(*x));
    } else if (links.outputCapacity(*x, typeOf(*y)) != 0) {
        push(LinkControllers, idOf(*x), idOf(*y));
    }
}

void ConnectTool::refuse(const std::string& from, const std::string& to, const std::string& reason,
                         bool tell) {
    refusals.push_back(ConnectLinkText::refused(from, to, reason));
    if (tell) {
        // A later refusal in the same frame replaces the hint, while the log keeps every line.
        hint = ConnectLinkText::alert(reason);
    }
}

bool ConnectTool::refuseOtherCreation() {
    std::string from;
    if (const std::shared_ptr<ControllerBase> controller = findController(front.selectedController)) {
        from = nameOf(*controller);
    } else if (const std::shared_ptr<Joint> joint = findJoint(front.selectedJoint)) {
        if (joint->getController()) {
            return false; // a driven bearing let go on nothing is let go by its part
        }
        from = nameOf(*joint);
    } else {
        return false;
    }
    // Held while both searches read poses, since this runs from use and not on the physics task.
    const auto lock = lockPhysics();
    float jointBest = PickRadiusSquared;
    float controllerBest = PickRadiusSquared;
    // Searches the full snapshots, not the shown lists, because the drag has narrowed those to its
    // own group.
    const int32_t joint = pickJoint(front.joints, jointBest);
    const int32_t controller = pickController(front.controllers, controllerBest);
    std::string to;
    // A tie goes to the controller, as in prePhysics. The joint branch needs a selected
    // controller, because two joints cannot be linked to each other.
    if (controller > 0 && controllerBest <= jointBest && controller != front.selectedController) {
        if (const std::shared_ptr<ControllerBase> aimed = findController(controller)) {
            to = nameOf(*aimed);
        }
    } else if (joint > 0 && front.selectedController > 0) {
        if (const std::shared_ptr<Joint> aimed = findJoint(joint)) {
            to = nameOf(*aimed);
        }
    }
    // Without a named target nothing is reported, and the caller goes on to refuseNearMiss.
    if (to.empty()) {
        return false;
    }
    refuse(from, to, ConnectLinkText::NotOneCreation, true);
    return true;
}

void ConnectTool::refuseNearMiss() {
    std::string from;
    const std::shared_ptr<ControllerBase> selected = findController(front.selectedController);
    if (selected) {
        from = nameOf(*selected);
    } else if (const std::shared_ptr<Joint> joint = findJoint(front.selectedJoint)) {
        if (joint->getController()) {
            return;
        }
        from = nameOf(*joint);
    } else {
        return;
    }
    const auto lock = lockPhysics();
    // The wider radius is measured on the shown lists only, so this speaks about markers in the
    // dragged group.
    float jointBest = NearRadiusSquared;
    float controllerBest = NearRadiusSquared;
    // A bearing is the end of a link from a part only.
    const int32_t joint = selected ? pickJoint(back.shownJoints, jointBest) : -1;
    // The start of the drag is skipped, or a short drag would be reported as ending beside its own
    // marker. If no joint was searched for, jointBest still holds the limit, so a controller that
    // was found wins.
    const int32_t controller =
        pickController(back.shownControllers, controllerBest, front.selectedController);
    if (controller > 0 && controllerBest <= jointBest) {
        if (const std::shared_ptr<ControllerBase> near = findController(controller)) {
            refuse(from, nameOf(*near),
                   ConnectLinkText::endedBeside(ConnectLinkText::partKind(typeOf(*near))), true);
        }
    } else if (joint > 0) {
        if (const std::shared_ptr<Joint> near = findJoint(joint)) {
            refuse(from, nameOf(*near),
                   ConnectLinkText::endedBeside(ConnectLinkText::jointKind(near->getJointKind())), true);
        }
    }
}

// Tries the cheaper explanation of a near marker first, and only then what the ray actually hit.
// At most one text is produced.
void ConnectTool::refuseMissedStart(const AimHit* aim) {
    const auto shown = [](const auto& list, int32_t id) {
        return std::any_of(list.begin(), list.end(), [id](const auto& entry) { return entry.first == id; });
    };
    const auto tell = [this](const std::string& from, const std::string& reason) {
        refusals.push_back(ConnectLinkText::notStarted(from, reason));
        hint = ConnectLinkText::alert(reason);
    };
    const auto lock = lockPhysics();
    float jointBest = NearRadiusSquared;
    float controllerBest = NearRadiusSquared;
    const int32_t joint = pickJoint(back.shownJoints, jointBest);
    const int32_t controller = pickController(back.shownControllers, controllerBest);
    if (controller > 0 && controllerBest <= jointBest) {
        if (const std::shared_ptr<ControllerBase> near = findController(controller)) {
            tell(nameOf(*near), ConnectLinkText::beganBeside(ConnectLinkText::partKind(typeOf(*near))));
        }
        return;
    }
    if (joint > 0) {
        if (const std::shared_ptr<Joint> near = findJoint(joint)) {
            tell(nameOf(*near),
                 ConnectLinkText::beganBeside(ConnectLinkText::jointKind(near->getJointKind())));
        }
        return;
    }
    if (aim == nullptr || !aim->hit) {
        return;
    }
    GOMBase* objects = registry();
    if (objects == nullptr) {
        return;
    }
    // In this case kind holds the id of the body that was hit and subId the index of its child
    // shape. Other hits are told apart by fixed kind values, so the order of the tests matters.
    if (aim->kind > 0 && aim->subId >= 0) {
        const std::shared_ptr<RigidBody> body = objects->getBody(aim->kind);
        const std::shared_ptr<ChildShape> part =
            body ? body->getChildShape(static_cast<uint32_t>(aim->subId)) : nullptr;
        const std::shared_ptr<ControllerBase> controller = part ? part->getController() : nullptr;
        // Only parts whose marker is shown are mentioned; a hit on anything else says nothing.
        if (controller && shown(back.shownControllers, idOf(*controller))) {
            tell(nameOf(*controller),
                 ConnectLinkText::beganOn(ConnectLinkText::partKind(typeOf(*controller))));
        }
    } else if (aim->kind == AimHit::KindJointPick) {
        const std::shared_ptr<Joint> bearing = findJoint(aim->subId);
        if (bearing && bearing->getJointKind() == BearingKind && shown(back.shownJoints, bearing->getId())) {
            tell(nameOf(*bearing), ConnectLinkText::beganOn(ConnectLinkText::jointKind(BearingKind)));
        }
    }
}

void ConnectTool::onUnequip() {
    // Releases these snapshots' hold on the objects and makes the next preUse read the registry
    // again.
    front.controllers.clear();
    front.joints.clear();
    if (sound && sound->isPlaying()) {
        sound->triggerCue(0, false);
    }
}

void ConnectTool::updateCurrent(float) {
    if (back.ready == 1) {
        updateMarkers();
    }
}

void ConnectTool::onUnequipped(float) {
    hideMarkers();
}

void ConnectTool::hideMarkers() {
    if (markers) {
        markers->hide();
    }
}

void ConnectTool::synchronize() {
    // Comes first, so that the hint below and the next frame's tasks see the same aimed id.
    back = front;
    const std::shared_ptr<Joint> aimed = findJoint(back.aimedJoint);
    const std::shared_ptr<ControllerBase> driver = aimed ? aimed->getController() : nullptr;
    HudState::shared().setReverseHint(driver && typeOf(*driver) != SequenceType);
    // The drag sound follows the player's hands.
    if (sound) {
        sound->set3DAttributes({actionPoint.x, actionPoint.y, actionPoint.z}, {0.0f, 0.0f, 0.0f},
                               {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    }
    if (AudioManager* audio = AudioManager::getInstance()) {
        for (const Sound& entry : sounds) {
            audio->playSoundAt(entry.name, entry.position, entry.velocity, false);
        }
    }
    // Emptied even without an audio manager, so old sounds do not pile up and play late.
    sounds.clear();
    for (const std::string& line : refusals) {
        consolePrint((line + "\n").c_str());
    }
    refusals.clear();
    if (!hint.empty()) {
        HudState::shared().showMessage(hint, RefusalSeconds);
        hint.clear();
    }
}
