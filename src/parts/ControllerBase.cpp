/*
 * Keeps a controller's links to other controllers and to joints, and carries them through network
 * updates and saves. A link between controllers is held at both ends, in the source's outputs and
 * the target's inputs: connectOutput and disconnectOutput edit the two together, while addInput
 * and removeInput do the target's half alone. Link changes bump the revision, which is compared
 * with the sent one to tell whether the lists must be written. deserializeUpdate turns a received
 * list back into connects and disconnects. connectOutput needs self, so init must run before it.
 */
#include "parts/ControllerBase.h"
#include "parts/ConnectToolLinks.h"

#include "app/console/GlobalHooks.h"
#include "objects/database/ShapeManager.h"
#include "objects/model/ChildShape.h"
#include "objects/model/ControllerSeam.h"
#include "objects/model/GOMBase.h"
#include "objects/model/Joint.h"
#include "objects/model/RigidBody.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "objects/shapes/Shape.h"
#include "parts/ControllerHooks.h"
#include "parts/driving/SeatController.h"
#include "platform/peer/BitStream.h"

#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <vector>

namespace {

// Reads one link list of an update: a 32-bit count (one with the sign bit set leaves the links
// as they are), then each linked id followed by that link's own data. Links already held stay,
// newly named ones are connected when `find` knows them, and the ones the list no longer names
// are dropped. An unknown id is skipped, but its data is still read (with an empty link) so the
// rest of the block stays in step. A count the stream cannot hold, or a short read, is a broken
// block: the result is false and nothing further is applied.
template <class T, class Find, class Connect, class Disconnect, class ReadData>
bool readLinkList(BitStream& stream, const std::list<std::shared_ptr<T>>& current, Find find, Connect connect,
                  Disconnect disconnect, ReadData readData) {
    uint32_t count = 0;
    if (!stream.read(count)) {
        return false;
    }
    if (static_cast<int32_t>(count) < 0) {
        return true;
    }
    // Each link takes at least the 32 bits of its id. The product is taken in 64 bits because a
    // count of 0x08000000 times 32 is 2^32, which would wrap to 0 in 32 bits and pass.
    if (uint64_t(count) * 32u > stream.getNumberOfUnreadBits()) {
        return false;
    }
    // Searches the live list, which connect and disconnect change during the walk, and returns a
    // shared pointer so that the link outlives its own removal.
    auto held = [&](int32_t id) -> std::shared_ptr<T> {
        for (const auto& link : current) {
            if (link->getId() == id) {
                return link;
            }
        }
        return nullptr;
    };
    // With links 4 and 7 held and a list naming 7 and 9, 7 is struck from stale and kept, 9 is
    // looked up and connected, and 4 remains in stale and is disconnected at the end.
    std::set<int32_t> stale;
    for (const auto& link : current) {
        stale.insert(link->getId());
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t raw = 0;
        if (!stream.read(raw)) {
            // Links connected so far stay, and no stale one is dropped, because the rest of the
            // list might still have named it.
            return false;
        }
        const auto id = static_cast<int32_t>(raw);
        std::shared_ptr<T> link;
        if (stale.erase(id) > 0) {
            link = held(id);
        } else {
            // An id named twice comes here the second time, since it has left stale by then.
            // connectOutput and connectJoint refuse a link that exists, so the repeated data is
            // read with an empty link.
            link = find(id);
            if (link && !connect(link)) {
                link = nullptr;
            }
        }
        readData(link);
    }
    for (int32_t staleId : stale) {
        if (std::shared_ptr<T> link = held(staleId)) {
            disconnect(link);
        }
    }
    return true;
}

// Count of an update list that means "links unchanged".
constexpr uint32_t UnchangedCount = 0xFFFFFFFFu;

template <class T>
bool containsPointer(const std::list<std::shared_ptr<T>>& list, const std::shared_ptr<T>& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

template <class T>
bool erasePointer(std::list<std::shared_ptr<T>>& list, const std::shared_ptr<T>& item) {
    const auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end()) {
        return false;
    }
    list.erase(it);
    return true;
}

// Whether a part's body is missing or belongs to another connected group.
bool outsideGroup(const std::shared_ptr<ChildShape>& part, int32_t group) {
    // A null part gives no body and so counts as outside: a link to a controller that has lost its
    // part is dropped too.
    const std::shared_ptr<RigidBody> body = part ? part->getBody() : std::shared_ptr<RigidBody>();
    return !body || body->getConnectedGroup() != group;
}

std::shared_ptr<ControllerBase> findController(int32_t id) {
    GOMBase* registry = GOMBase::getInstance();
    if (registry == nullptr) {
        return {};
    }
    // Null both for an unknown id and for an object of another class, so callers need one test.
    return std::dynamic_pointer_cast<ControllerBase>(registry->getController(id));
}

std::shared_ptr<Joint> findJoint(int32_t id) {
    GOMBase* registry = GOMBase::getInstance();
    if (registry == nullptr) {
        return {};
    }
    return std::dynamic_pointer_cast<Joint>(registry->getJoint(id));
}

// The object model's way to a controller: each operation forwards to the one of the same name.
class BaseControllerSeam final : public ControllerSeam {
public:
    void setShape(ControllerBase& controller, const std::shared_ptr<ChildShape>& part) override {
        controller.setShape(part);
    }
    void releaseOccupant(ControllerBase& controller) override { controller.releaseOccupant(); }
    void disconnectAllOutputs(ControllerBase& controller) override { controller.disconnectAllOutputs(); }
    void disconnectAllJoints(ControllerBase& controller) override { controller.disconnectAllJoints(); }
    std::shared_ptr<ControllerBase> getFirstInput(ControllerBase& controller) override {
        return controller.getFirstInput();
    }
    bool disconnectOutput(ControllerBase& controller,
                          const std::shared_ptr<ControllerBase>& output) override {
        return controller.disconnectOutput(output);
    }
    bool removeInput(ControllerBase& controller, const std::shared_ptr<ControllerBase>& input) override {
        return controller.removeInput(input);
    }
    bool disconnectJoint(ControllerBase& controller, const std::shared_ptr<Joint>& joint) override {
        return controller.disconnectJoint(joint);
    }
    void deactivate(ControllerBase& controller) override { controller.deactivate(); }
    void incrementRevision(ControllerBase& controller) override { controller.incrementRevision(); }
    // A negative revision is the mark of removal that isRemoved tests.
    void markRemoved(ControllerBase& controller) override { controller.setRevision(-1); }

    ControllerBase* asController(NetObj& object) override { return dynamic_cast<ControllerBase*>(&object); }
    bool isRemoved(ControllerBase& controller) override { return controller.getRevision() < 0; }
    int32_t getType(ControllerBase& controller) override { return controller.getType(); }
    void step(ControllerBase& controller, float dt) override { controller.step(dt); }
    void postStep(ControllerBase& controller) override { controller.postStep(); }
    void update(ControllerBase& controller, float frameTime) override { controller.update(frameTime); }
    void physicsTick(ControllerBase& controller, float dt) override { controller.physicsTick(dt); }
    void synchronize(ControllerBase& controller) override { controller.synchronize(); }
    void checkBodyChange(ControllerBase& controller) override { controller.checkBodyChange(); }
    void stopAudio(ControllerBase& controller) override { controller.stopAudio(); }
    std::shared_ptr<ChildShape> getShape(ControllerBase& controller) override {
        return controller.getShape();
    }
    bool interact(ControllerBase& controller, const std::shared_ptr<Character>& character) override {
        return controller.interact(character);
    }
    bool release(ControllerBase& controller, const std::shared_ptr<Character>& character) override {
        return controller.release(character);
    }
    bool controlPressed(ControllerBase& controller, int32_t control) override {
        return controller.controlPressed(control);
    }
    bool controlReleased(ControllerBase& controller, int32_t control) override {
        return controller.controlReleased(control);
    }
    int32_t getId(ControllerBase& controller) override { return controller.getId(); }
    std::string getRagdollPose(ControllerBase& controller) override {
        const auto* seat = dynamic_cast<const SeatController*>(&controller);
        return seat != nullptr ? seat->getRagdollPose() : std::string();
    }
    bool getBoneAttachment(ControllerBase& controller, const std::string& bone, Vec3f& offset,
                           bool& freeRotation) override {
        // When the controller is no seat, offset and freeRotation keep the caller's values, so the
        // result must be tested before they are used.
        const auto* seat = dynamic_cast<const SeatController*>(&controller);
        return seat != nullptr && seat->getBoneData(bone, offset, freeRotation);
    }
};

BaseControllerSeam& baseSeam() {
    static BaseControllerSeam seam;
    return seam;
}

// Installed when the program holds this file, that is whenever anything makes a controller:
// before main, so before any world and any controller exists.
[[maybe_unused]] const bool seamInstalled = [] {
    ControllerSeam::install(&baseSeam());
    installConnectToolLinks();
    return true;
}();

} // namespace

ControllerBase::ControllerBase() = default;

ControllerBase::~ControllerBase() = default;

// ---- NetObj ------------------------------------------------------------------------------------

int32_t ControllerBase::getSyncState() const {
    // A state reported by the revisions wins; changed counts when they report none. If the two
    // revisions are equal, serializeUpdate then leaves the link lists out unless a full update is
    // asked for.
    const int32_t state = revisionSyncState(revision, sentRevision);
    return state == SyncStateNone && changed != 0 ? SyncStateChanged : state;
}

void ControllerBase::markSynced() {
    // Must come after serializeUpdate, which compares the two revisions to decide whether the
    // lists are written.
    sentRevision = revision;
    changed = 0;
}

void ControllerBase::serializeCreate(uint64_t, BitStream& stream) {
    // The links go in serializeUpdate instead: they name other objects by id, and a reader can
    // connect just those its registry already knows.
    stream.write(static_cast<uint32_t>(id));
}

void ControllerBase::deserializeCreate(BitStream& stream, bool authoritative_) {
    setAuthoritative(authoritative_);
    uint32_t value = 0;
    if (stream.read(value)) {
        id = static_cast<int32_t>(value);
    }
}

void ControllerBase::deserializeRemove(BitStream&) {
    releaseOccupant();
    const std::shared_ptr<ControllerBase> me = self.lock();
    // Copies: each disconnect edits the lists being walked.
    const std::list<std::shared_ptr<ControllerBase>> inputsCopy = inputs;
    // The copies also keep the linked objects alive and give the disconnects a reference that does
    // not die with the list entry they erase.
    const std::list<std::shared_ptr<ControllerBase>> outputsCopy = outputs;
    const std::list<std::shared_ptr<Joint>> jointsCopy = joints;
    for (const auto& input : inputsCopy) {
        if (me) {
            input->disconnectOutput(me);
        }
        removeInput(input); // also when self is gone, so no link is left behind
    }
    for (const auto& output : outputsCopy) {
        disconnectOutput(output);
    }
    for (const auto& joint : jointsCopy) {
        disconnectJoint(joint);
    }
    if (const std::shared_ptr<ChildShape> part = owner.lock()) {
        // While the part still names this controller, the link is cleared from the part's side. If
        // the part has another controller by now, that one stays and just the pointer held here is
        // cleared.
        if (part->getController().get() == this) {
            part->setController(nullptr);
        } else {
            setShape(nullptr);
        }
    }
}

void ControllerBase::serializeUpdate(uint64_t, BitStream& stream, bool full) {
    // The unchanged count is -1 when read as signed, so readLinkList keeps the receiver's links.
    // An empty list is different: it is written as 0 and makes the receiver drop the links it
    // holds. Two counts are written because the reader expects both lists.
    if (sentRevision == revision && !full) {
        stream.write(UnchangedCount);
        stream.write(UnchangedCount);
        return;
    }
    // Each id is followed at once by its own data, the order in which readLinkList takes them.
    // writeOutputData and readOutputData must agree on the length, or the ids after it are read
    // from the wrong place.
    stream.write(static_cast<uint32_t>(outputs.size()));
    for (const auto& output : outputs) {
        stream.write(static_cast<uint32_t>(output->getId()));
        writeOutputData(output, stream);
    }
    stream.write(static_cast<uint32_t>(joints.size()));
    for (const auto& joint : joints) {
        stream.write(static_cast<uint32_t>(joint->getId()));
        writeJointData(joint, stream);
    }
}

void ControllerBase::deserializeUpdate(BitStream& stream) {
    // The counts and ids come from the network or the save file. A count the stream cannot
    // hold is a broken block: nothing of it is applied. Ids the registry does not know (an
    // object this replica has not received, or one already gone) are skipped; their per-link
    // data is still read so that the rest of the block stays in step.
    //
    // On the host the block is a saved record (a replica follows the host as it is): a hand-edited
    // save gets no link that a player's connect request would be refused, the rest of it loads,
    // and the game log names what was left out.
    const std::shared_ptr<ControllerBase> me = self.lock();
    const bool fromSave = isAuthoritative();
    // Logs on the host and returns false in either case, so that readLinkList treats the link as
    // not connected and still reads its data. snprintf cuts the text to fit the buffer.
    const auto leaveOut = [&](const char* what, int32_t linkId) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "World load: interactive part %d cannot take %s %d (its kind, its room or a "
                      "driver it has already); the link is left out\n",
                      id, what, linkId);
        if (fromSave) {
            consolePrint(line);
        }
        return false;
    };
    const bool outputsIntact = readLinkList(
        stream, outputs,
        [&](int32_t linkId) {
            std::shared_ptr<ControllerBase> output = findController(linkId);
            // A link to itself is treated like an unknown id and skipped without a message.
            return output != me ? output : nullptr;
        },
        [&](const std::shared_ptr<ControllerBase>& output) {
            // connectOutput checks the target's room for inputs but not this controller's room for
            // the target's type, so a saved link is tested for that first. A replica skips the
            // test: new links are connected before stale ones are dropped, so a swap at capacity 1
            // holds 2 for a moment.
            if ((!fromSave || outputRoom(output->getType()) > 0) && connectOutput(output)) {
                return true;
            }
            return leaveOut("the interactive part", output->getId());
        },
        [&](const std::shared_ptr<ControllerBase>& output) { disconnectOutput(output); },
        [&](const std::shared_ptr<ControllerBase>& output) { readOutputData(output, stream); });
    // After a broken output list the place where the joints begin is unknown, so the joints are
    // left as they are.
    if (outputsIntact) {
        readLinkList(
            stream, joints, [&](int32_t linkId) { return findJoint(linkId); },
            [&](const std::shared_ptr<Joint>& joint) {
                if ((!fromSave || jointRoom(joint->getJointKind()) > 0) && connectJoint(joint)) {
                    return true;
                }
                return leaveOut("the joint", joint->getId());
            },
            [&](const std::shared_ptr<Joint>& joint) { disconnectJoint(joint); },
            [&](const std::shared_ptr<Joint>& joint) { readJointData(joint, stream); });
    }

    incrementRevision();
}

// Follows the body's answer; a controller without a body counts as visible to everyone, and in
// isPersistent as persistent.
bool ControllerBase::isVisibleTo(uint64_t recipient) {
    const std::shared_ptr<RigidBody> body = getBody();
    return body ? body->isVisibleTo(recipient) : true;
}

bool ControllerBase::isPersistent() {
    const std::shared_ptr<RigidBody> body = getBody();
    return body ? body->isPersistent() : true;
}

void ControllerBase::init(const std::shared_ptr<NetObj>& self_) {
    // The cast is unchecked: the caller must hand in the shared pointer that owns this very
    // controller.
    setSelf(std::static_pointer_cast<ControllerBase>(self_));
}

// ---- lifecycle ---------------------------------------------------------------------------------

void ControllerBase::setSelf(const std::shared_ptr<ControllerBase>& self_) {
    // A weak pointer, so the controller does not keep itself alive. With both revisions at 0,
    // serializeUpdate writes no lists until a revision moves, unless a full update is asked for.
    self = self_;
    revision = 0;
    sentRevision = 0;
}

bool ControllerBase::disconnectOtherBodies(int32_t group) {
    // Lost links are collected first and disconnected afterwards, since a disconnect erases from
    // the list being walked. A joint is judged by its child shape A alone.
    std::vector<std::shared_ptr<ControllerBase>> lostOutputs;
    for (const auto& output : outputs) {
        if (outsideGroup(output->getShape(), group)) {
            lostOutputs.push_back(output);
        }
    }
    std::vector<std::shared_ptr<Joint>> lostJoints;
    for (const auto& joint : joints) {
        if (outsideGroup(joint->getChildShapeA(), group)) {
            lostJoints.push_back(joint);
        }
    }
    for (const auto& output : lostOutputs) {
        disconnectOutput(output);
    }
    for (const auto& joint : lostJoints) {
        disconnectJoint(joint);
    }
    return !lostOutputs.empty() || !lostJoints.empty();
}

void ControllerBase::checkBodyChange() {
    if (!isAuthoritative()) {
        return;
    }
    const std::shared_ptr<RigidBody> body = getBody();
    if (!body) {
        return;
    }
    const int32_t group = body->getConnectedGroup();
    // Links are checked when the group differs from the last one seen: if the body goes from group
    // 3 to 8, outputs still in 3 are disconnected and 8 is remembered. While there is no body the
    // old group is kept, so the comparison is made once there is one again.
    if (group != lastBodyGroup) {
        disconnectOtherBodies(group);
        lastBodyGroup = group;
    }
}

// ---- inputs ------------------------------------------------------------------------------------

bool ControllerBase::addInput(const std::shared_ptr<ControllerBase>& source) {
    // Records the target's half of a link; connectOutput adds the source's half after a true
    // result. Calling this alone leaves the link one-sided.
    if (!source || source.get() == this) {
        return false;
    }
    if (containsPointer(inputs, source)) {
        return false;
    }
    // The host refuses when the inputs are full, so with maxInputs 1 a second source is turned
    // away, and when the link would run both ways.
    if (isAuthoritative()) {
        if (static_cast<int64_t>(inputs.size()) >= maxInputs || containsPointer(outputs, source)) {
            return false;
        }
    } else if (containsPointer(outputs, source)) {
        // A replica takes the host's links as they come, and the updates of one frame arrive
        // in id order: a link may be named before the update that lets an old one go. The host
        // never holds a link both ways, so the reverse link is gone there already; an input
        // beyond the capacity goes when its own source's update arrives.
        disconnectOutput(source);
    }
    inputs.push_back(source);
    bumpRevision();
    return true;
}

bool ControllerBase::removeInput(const std::shared_ptr<ControllerBase>& source) {
    if (!erasePointer(inputs, source)) {
        return false;
    }
    bumpRevision();
    return true;
}

bool ControllerBase::hasInput(const std::shared_ptr<ControllerBase>& source) const {
    return containsPointer(inputs, source);
}

// ---- outputs -----------------------------------------------------------------------------------

bool ControllerBase::connectOutput(const std::shared_ptr<ControllerBase>& target) {
    if (!target) {
        return false;
    }
    const std::shared_ptr<ControllerBase> me = self.lock();
    // The target is asked first because it can refuse, for a duplicate, a full input list or a
    // reverse link on the host. Nothing is written here until it agrees, so both ends hold the
    // link or neither does.
    if (!me || !target->addInput(me)) {
        return false;
    }
    outputs.push_back(target);
    bumpRevision();
    return true;
}

bool ControllerBase::disconnectOutput(const std::shared_ptr<ControllerBase>& target) {
    // target must not refer to an entry of outputs itself: the erase would destroy that pointer
    // before it is used below. Copy the pointer first when walking the list.
    if (!erasePointer(outputs, target)) {
        return false;
    }
    if (const std::shared_ptr<ControllerBase> me = self.lock()) {
        target->removeInput(me);
    } else {
        // Without a self pointer there is no shared pointer to hand over; find the entry.
        auto& theirs = target->inputs;
        theirs.remove_if([this](const std::shared_ptr<ControllerBase>& p) { return p.get() == this; });
    }
    bumpRevision();
    return true;
}

bool ControllerBase::hasOutput(const std::shared_ptr<ControllerBase>& target) const {
    return containsPointer(outputs, target);
}

int32_t ControllerBase::disconnectAllOutputs() {
    const auto count = static_cast<int32_t>(outputs.size());
    const std::shared_ptr<ControllerBase> me = self.lock();
    // The list is moved out so that the loop walks one that nobody edits; clear then makes the
    // moved-from list surely empty. removeInput is enough for the other end, as this side is
    // already done.
    const std::list<std::shared_ptr<ControllerBase>> former = std::move(outputs);
    outputs.clear();
    for (const auto& output : former) {
        if (me) {
            output->removeInput(me);
        }
    }
    bumpRevision();
    return count;
}

// ---- joints ------------------------------------------------------------------------------------

bool ControllerBase::connectJoint(const std::shared_ptr<Joint>& joint) {
    // The order matters: a joint already held is turned away before setController is reached, and
    // a joint that refuses never enters the list.
    if (!joint || hasJoint(joint) || !joint->setController(self.lock())) {
        return false;
    }
    joints.push_back(joint);
    bumpRevision();
    return true;
}

bool ControllerBase::disconnectJoint(const std::shared_ptr<Joint>& joint) {
    // As in disconnectOutput, joint must be the caller's own pointer, since the list entry is gone
    // by the time the joint is told.
    if (!erasePointer(joints, joint)) {
        return false;
    }
    joint->setController(nullptr);
    bumpRevision();
    return true;
}

bool ControllerBase::hasJoint(const std::shared_ptr<Joint>& joint) const {
    return containsPointer(joints, joint);
}

int32_t ControllerBase::disconnectAllJoints() {
    const auto count = static_cast<int32_t>(joints.size());
    const std::list<std::shared_ptr<Joint>> former = std::move(joints);
    joints.clear();
    for (const auto& joint : former) {
        joint->setController(nullptr);
        // One bump per joint, so an empty list leaves the revision as it was, unlike in
        // disconnectAllOutputs.
        bumpRevision();
    }
    return count;
}

// ---- graphics ----------------------------------------------------------------------------------

bool ControllerBase::isOnLift() const {
    const std::shared_ptr<RigidBody> body = getBody();
    return body && body->isStatic() && body->isOnLift();
}

void ControllerBase::getWorldTransform(btVector3& position, btVector3& velocity, btVector3& direction1,
                                       btVector3& direction2) const {
    // Without a body, registry or proxy the four arguments keep the caller's values, so the caller
    // must fill them beforehand. The directions go in relative to the part and come out in world
    // space.
    const std::shared_ptr<ChildShape> part = owner.lock();
    const std::shared_ptr<RigidBody> body = part ? part->getBody() : std::shared_ptr<RigidBody>();
    GOMBase* registry = GOMBase::getInstance();
    if (!body || registry == nullptr) {
        return;
    }
    const std::shared_ptr<BodyPhysicsProxy> proxy = registry->getBodyPhysics(body->getId());
    if (!proxy) {
        return;
    }
    const btTransform world = proxy->getWorldTransform(false) * part->getLocalTransform();
    position = world.getOrigin();
    if (const btRigidBody* simulated = proxy->getRigidBody()) {
        // A point off the centre of mass also moves with the spin: at angular velocity (0, 0, 2)
        // and offset (3, 0, 0) the cross product adds (0, 6, 0).
        const btVector3 offset = position - simulated->getCenterOfMassPosition();
        velocity = simulated->getLinearVelocity() + simulated->getAngularVelocity().cross(offset);
    }
    if (!direction1.isZero()) {
        direction1 = world.getBasis() * direction1;
    }
    if (!direction2.isZero()) {
        direction2 = world.getBasis() * direction2;
    }
}

// ---- change requests ---------------------------------------------------------------------------

void ControllerBase::deserializeRequestFrom(int32_t senderCharacterId, BitStream& stream) {
    // Holds the sender while deserializeRequest runs, so that the handling of the request can tell
    // who sent it; -1 stands for no sender.
    requestSenderCharacterId = senderCharacterId;
    deserializeRequest(stream);
    requestSenderCharacterId = -1;
}

bool ControllerBase::isSignalTarget(int32_t controllerType) {
    // A type that is not listed counts as no target, so a new controller type has to be added here
    // to become one.
    switch (controllerType) {
    case ControllerTypeElectricMotor:
    case ControllerTypePetrolMotor:
    case ControllerTypeSequence:
    case ControllerTypeThruster:
    case ControllerTypeRadio:
    case ControllerTypeHorn:
    case ControllerTypeTone:
    case ControllerTypeLogic:
    case ControllerTypeTimer:
        return true;
    default:
        return false;
    }
}

// ---- owner -------------------------------------------------------------------------------------

void ControllerBase::setShape(const std::shared_ptr<ChildShape>& part) {
    // The owner is set before the database configures the controller. Clearing it ends here,
    // without configuration or a revision bump; a missing uuid or database skips the configuration
    // alone.
    owner = part;
    if (!part) {
        return;
    }
    const std::shared_ptr<Shape> shape = part->getShape();
    const ItemUuid* uuid = shape ? shape->getUuid() : nullptr;
    ShapeManager* database = ShapeManager::getInstance();
    if (uuid != nullptr && database != nullptr) {
        database->configureController(*uuid, *this);
    }
    bumpRevision();
}

std::shared_ptr<RigidBody> ControllerBase::getBody() const {
    const std::shared_ptr<ChildShape> part = owner.lock();
    return part ? part->getBody() : std::shared_ptr<RigidBody>();
}

// ---- helpers -----------------------------------------------------------------------------------

int32_t ControllerBase::roomLeft(bool accepted, int32_t capacity, int32_t used) {
    // Never negative: a capacity of 2 with 3 in use gives 0, and a kind that is not accepted gives
    // 0 whatever is free.
    return accepted ? std::max(capacity - used, 0) : 0;
}

int32_t ControllerBase::capacityLeft(bool accepted, int32_t room, const char* refusal) const {
    // A wrong kind is refused in silence; the message is shown when the kind is right but no room
    // is left, so the player learns that the controller is full.
    if (!accepted) {
        return 0;
    }
    if (room > 0) {
        return room;
    }
    showMessage(refusal, ControllerRefusalSeconds);
    return 0;
}
