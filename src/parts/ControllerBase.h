#pragma once

#include "objects/model/NetObj.h"
#include "objects/model/RevisionCounter.h"

#include <LinearMath/btVector3.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

class BitStream;
class Character;
class ChildShape;
class Joint;
class RigidBody;

// Controller type ids, read by getType; the connect tool and the capacities speak in these.
enum ControllerType : int32_t {
    ControllerTypeNone = 0,
    ControllerTypeElectricMotor = 1,
    ControllerTypePetrolMotor = 2,
    ControllerTypeSteering = 3,
    ControllerTypeSeat = 4,
    ControllerTypeSequence = 5,
    ControllerTypeButton = 6,
    ControllerTypeLever = 7,
    ControllerTypeSensor = 8,
    ControllerTypeThruster = 9,
    ControllerTypeRadio = 10,
    ControllerTypeHorn = 11,
    ControllerTypeTone = 12,
    ControllerTypeLogic = 13,
    ControllerTypeTimer = 14,
};

// Network class ids (getTypeId): a receiver constructs the class by this number. 17 to 19
// belong to other kinds of object (character, ghost body).
enum ControllerNetType : uint8_t {
    ControllerNetTypeElectricMotor = 5,
    ControllerNetTypePetrolMotor = 6,
    ControllerNetTypeSeat = 7,
    ControllerNetTypeSteering = 8,
    ControllerNetTypeSequence = 9,
    ControllerNetTypeButton = 10,
    ControllerNetTypeLever = 11,
    ControllerNetTypeSensor = 12,
    ControllerNetTypeThruster = 13,
    ControllerNetTypeRadio = 14,
    ControllerNetTypeHorn = 15,
    ControllerNetTypeTone = 16,
    ControllerNetTypeLogic = 20,
    ControllerNetTypeTimer = 21,
};

// Keys of ControllerBase::audioNames.
inline constexpr int32_t ControllerAudioEnter = 1;
inline constexpr int32_t ControllerAudioExit = 2;

// Seconds a refusal of a connection stays on the heads-up display.
inline constexpr float ControllerRefusalSeconds = 4.0f;

// Base of every interactive part (seat, steering, engines, thruster, logic gate, timer, sensor,
// horn, tone, radio, switch, button, sequence controller): a replicated object of kind 3 that
// belongs to exactly one part (ChildShape) and carries that part's id.
//
// Controllers form a directed graph: `inputs` feed a controller, `outputs` are fed by it, and
// `joints` are the bearings and springs it drives. The links are kept symmetric: B is in A's
// outputs exactly when A is in B's inputs, and every joint in `joints` has this controller as
// its controller. A link never runs both ways between two controllers.
//
// The host's copy is authoritative: only it evaluates logic and changes links and settings,
// and only there do `revision` and `changed` move (a replica raises its revision by one per
// applied update so local observers see a change; a removal sets -1 everywhere). Clients send
// change requests (hasPendingRequest / serializeRequest) instead of changing values.
//
// Evaluation runs in two phases per fixed step of 0.025 s so that every controller reads its
// inputs' states of the previous step: step computes, postStep commits. step, postStep and
// update run in the World task, physicsTick in the physics task; synchronize, checkBodyChange,
// every link operation, replication and requests run on the main thread. No locks: values
// crossing the tasks are single floats, integers or bytes, handed over in synchronize.
//
// The object model does not link this library: child shapes and joints hold their controller
// as a shared pointer to this class and reach it through ControllerSeam, whose implementation
// this library installs before the first controller exists (see ControllerBase.cpp).
class ControllerBase : public NetObj {
public:
    ControllerBase();
    // Releases the lists and pointers; it does not unlink the other sides (removal does that).
    ~ControllerBase() override;
    ControllerBase(const ControllerBase&) = delete;
    ControllerBase& operator=(const ControllerBase&) = delete;

    // ---- NetObj ----
    int32_t getId() const override { return id; }
    int32_t getKind() const override { return NetObjKindController; }
    // Each class returns its network class id (ControllerNetType).
    uint8_t getTypeId() const override = 0;
    // 2 when never sent and revision > 0; else 4 when revision is after sent revision
    // (RevisionCounter); else 3 when sent revision > 0 and revision < 0; else 4 when `changed`
    // is set; else 0. A controller removed before it was ever sent reports 0 and is never
    // announced.
    int32_t getSyncState() const override;
    // sent revision := revision; changed := 0.
    void markSynced() override;
    // Creation data: the id (32 bits). Settings travel in the first update.
    void serializeCreate(uint64_t recipient, BitStream& stream) override;
    void deserializeCreate(BitStream& stream, bool authoritative) override;
    // A removal block reached this replica: releases the occupant, unlinks every input, output
    // and joint, and leaves the part. The receiver sets the revision to -1 afterwards.
    void deserializeRemove(BitStream& stream) override;
    // Output ids and joint ids (each with the class's per-link data), or two counts of
    // 0xFFFFFFFF when the links did not change since the last send and `full` is not set.
    // Classes append their own data after calling this.
    void serializeUpdate(uint64_t recipient, BitStream& stream, bool full) override;
    // Reconciles the links with the lists received (ids the registry does not know are
    // skipped), then raises the revision by one. Classes read their own data after calling
    // this.
    void deserializeUpdate(BitStream& stream) override;
    // Both answer for the body of the owning part; without a body the controller is visible
    // and persistent.
    bool isVisibleTo(uint64_t recipient) override;
    bool isPersistent() override;
    // Calls setSelf.
    void init(const std::shared_ptr<NetObj>& self) override;

    // ---- lifecycle ----
    // Stores the weak self pointer; revision and sent revision become 0.
    virtual void setSelf(const std::shared_ptr<ControllerBase>& self);
    // Stops looping sounds; called by the registry before it erases the controller.
    virtual void stopAudio() {}
    // Disconnects every output whose part has no body or a body of another connected group,
    // and every joint whose part A has no body or a body of another group. True when it
    // disconnected anything.
    virtual bool disconnectOtherBodies(int32_t group);
    // Host, every frame: when authoritative and the owning part's body has another group
    // number than at the last check, disconnectOtherBodies with the new number.
    virtual void checkBodyChange();

    // ---- evaluation ----
    virtual void step(float dt) { (void)dt; }
    virtual void update(float frameTime) { (void)frameTime; }
    virtual void physicsTick(float dt) { (void)dt; }
    virtual void synchronize() {}

    // ---- inputs ----
    // Accepts `source` when it is set, not yet an input, not an output of this controller
    // (no link both ways) and the inputs are below maxInputs; raises the revision
    // (authoritative) and answers true.
    virtual bool addInput(const std::shared_ptr<ControllerBase>& source);
    // Removes it; when it was there, raises the revision (authoritative) and answers true.
    virtual bool removeInput(const std::shared_ptr<ControllerBase>& source);
    virtual bool hasInput(const std::shared_ptr<ControllerBase>& source) const;

    // ---- use by players ----
    virtual bool interact(const std::shared_ptr<Character>& character) {
        (void)character;
        return false;
    }
    virtual bool release(const std::shared_ptr<Character>& character) {
        (void)character;
        return false;
    }
    virtual void releaseOccupant() {}
    // Seat-control ids (SeatControl).
    virtual bool controlPressed(int32_t control) {
        (void)control;
        return false;
    }
    virtual bool controlReleased(int32_t control) {
        (void)control;
        return false;
    }

    virtual void postStep() {}
    virtual bool isActive() const { return false; }
    virtual float getValue() const { return 0.0f; }
    // A lift took the controller's body.
    virtual void deactivate() {}

    // ---- capacities (asked by the connect tool before it sends a request) ----
    virtual int32_t jointCapacity(int32_t jointKind) {
        (void)jointKind;
        return 0;
    }
    virtual int32_t outputCapacity(int32_t controllerType) {
        (void)controllerType;
        return 0;
    }
    // The room the capacities answer, without any refusal text: 0 for a kind (type) the class
    // does not take or when it is full. The host checks the players' connect requests against
    // these.
    virtual int32_t jointRoom(int32_t jointKind) const {
        (void)jointKind;
        return 0;
    }
    virtual int32_t outputRoom(int32_t controllerType) const {
        (void)controllerType;
        return 0;
    }
    virtual bool acceptsJointKind(int32_t jointKind) const {
        (void)jointKind;
        return false;
    }
    virtual bool acceptsOutputType(int32_t controllerType) const {
        (void)controllerType;
        return false;
    }

    // ---- outputs ----
    // Asks the target to take this controller as input; only when it accepts, appends it and
    // raises the revision (authoritative).
    virtual bool connectOutput(const std::shared_ptr<ControllerBase>& target);
    // Removes the target (false when absent), takes this controller out of its inputs and
    // raises the revision (authoritative).
    virtual bool disconnectOutput(const std::shared_ptr<ControllerBase>& target);
    virtual bool hasOutput(const std::shared_ptr<ControllerBase>& target) const;
    // Unlinks every output; answers the former count.
    virtual int32_t disconnectAllOutputs();

    // ---- joints ----
    // Appends the joint (false when already there), makes this controller the joint's
    // controller and raises the revision (authoritative). Any kind is accepted here: the
    // asking client checks kind and room through jointCapacity, and the host checks a player's
    // request through jointRoom and the joint's controller before it calls this.
    virtual bool connectJoint(const std::shared_ptr<Joint>& joint);
    // Removes the joint (false when absent) and clears the joint's controller.
    virtual bool disconnectJoint(const std::shared_ptr<Joint>& joint);
    virtual bool hasJoint(const std::shared_ptr<Joint>& joint) const;
    // Unlinks every joint; answers the former count.
    virtual int32_t disconnectAllJoints();

    // ---- link modes ----
    virtual bool toggleOutputMode(const std::shared_ptr<ControllerBase>& target) {
        (void)target;
        return false;
    }
    virtual bool alternateOutputMode(const std::shared_ptr<ControllerBase>& target) {
        (void)target;
        return false;
    }
    virtual int32_t getOutputMode(const std::shared_ptr<ControllerBase>& target) const {
        (void)target;
        return 0;
    }
    virtual bool toggleJointReversed(const std::shared_ptr<Joint>& joint) {
        (void)joint;
        return false;
    }
    virtual bool alternateJointMode(const std::shared_ptr<Joint>& joint) {
        (void)joint;
        return false;
    }
    virtual bool isJointReversed(const std::shared_ptr<Joint>& joint) const {
        (void)joint;
        return false;
    }

    // ---- graphics ----
    // Connect-tool marker size = value x 0.25.
    virtual float getMarkerScale() const { return 1.0f; }
    virtual int32_t getPoseCount() const { return 0; }
    virtual float getPoseValue(int32_t index) const {
        (void)index;
        return 0.0f;
    }
    virtual int32_t getDisplayStateCount() const { return 0; }
    virtual int32_t getDisplayState() const { return 0; }
    // The part's world position and velocity, and each direction that is not zero turned from
    // part-local into world orientation. Without owner, body or the body's physics the
    // arguments stay as they are.
    virtual void getWorldTransform(btVector3& position, btVector3& velocity, btVector3& direction1,
                                   btVector3& direction2) const;

    // ---- per-link replication data ----
    // The readers get an empty pointer for a link whose id this replica does not know: they
    // must read exactly the bits the writer wrote and apply nothing.
    virtual void writeOutputData(const std::shared_ptr<ControllerBase>& output, BitStream& stream) {
        (void)output;
        (void)stream;
    }
    virtual void readOutputData(const std::shared_ptr<ControllerBase>& output, BitStream& stream) {
        (void)output;
        (void)stream;
    }
    virtual void writeJointData(const std::shared_ptr<Joint>& joint, BitStream& stream) {
        (void)joint;
        (void)stream;
    }
    virtual void readJointData(const std::shared_ptr<Joint>& joint, BitStream& stream) {
        (void)joint;
        (void)stream;
    }

    // ---- change requests (client to host) ----
    virtual bool hasPendingRequest() const { return false; }
    virtual void clearPendingRequest() {}
    virtual void serializeRequest(BitStream& stream) { (void)stream; }
    virtual void deserializeRequest(BitStream& stream) { (void)stream; }
    // The host's way in for a request from a player: deserializeRequest with the sender's
    // character id (-1 for a sender without a character) in requestSenderCharacterId, which
    // is -1 again afterwards. Classes that act on behalf of a character check it there.
    void deserializeRequestFrom(int32_t senderCharacterId, BitStream& stream);

    // ---- non-virtual ----
    // Whether a signal source (switch, button, sensor, logic gate, timer) may drive a part of
    // that type: engines, sequence controllers, thrusters, radios, horns, tones, logic gates and
    // timers.
    static bool isSignalTarget(int32_t controllerType);
    int32_t getType() const { return type; }
    std::shared_ptr<ControllerBase> getSelf() const { return self.lock(); }
    std::shared_ptr<ControllerBase> getFirstInput() const {
        return inputs.empty() ? std::shared_ptr<ControllerBase>() : inputs.front();
    }
    // The blueprint reader gives a controller the id of the part it will sit on.
    void setChildShapeId(int32_t value) { id = value; }
    // Stores the owning part (may be empty). With a part, the part database applies the item's
    // data of the part's uuid to this controller and, when authoritative, the revision rises.
    // Called by ChildShape::setController.
    void setShape(const std::shared_ptr<ChildShape>& part);
    std::shared_ptr<ChildShape> getShape() const { return owner.lock(); }
    // Forces an update to be sent (authoritative copy only).
    void markChanged() {
        if (isAuthoritative()) {
            changed = 1;
        }
    }
    // The body of the owning part, or empty.
    std::shared_ptr<RigidBody> getBody() const;
    // Whether the part's body is a static body standing on a lift.
    bool isOnLift() const;

    int32_t getRevision() const { return revision; }
    void setRevision(int32_t value) { revision = value; }
    // Raises the revision by one, on the host and on a replica alike. A removed interactive part
    // stays removed: a link let go of after the removal must not turn its -1 back into a live
    // revision, or the removal would never be sent while the registry drops it all the same.
    void incrementRevision() {
        if (revision >= 0) {
            revision = RevisionCounter::next(revision);
        }
    }
    int32_t getSentRevision() const { return sentRevision; }
    bool isChanged() const { return changed != 0; }
    int32_t getMaxInputs() const { return maxInputs; }
    int32_t getLastBodyGroup() const { return lastBodyGroup; }
    const std::list<std::shared_ptr<ControllerBase>>& getOutputs() const { return outputs; }
    const std::list<std::shared_ptr<Joint>>& getJoints() const { return joints; }
    const std::list<std::shared_ptr<ControllerBase>>& getInputs() const { return inputs; }
    const std::map<int32_t, std::string>& getAudioNames() const { return audioNames; }
    void setAudioName(int32_t key, const std::string& name) { audioNames[key] = name; }

protected:
    // Publishes a state computed in step (postStep of the parts with an on/off state): a change
    // is marked to be sent.
    void publishState(std::atomic<bool>& state, bool next) {
        if (next != state.load(std::memory_order_relaxed)) {
            markChanged();
        }
        state.store(next, std::memory_order_relaxed);
    }
    // Raises the revision when authoritative (a replica's revision follows the host's updates).
    void bumpRevision() {
        if (isAuthoritative()) {
            incrementRevision();
        }
    }
    // The answer pattern of the rooms: 0 for a kind the class does not take; else the room
    // left (capacity - used), never below 0.
    static int32_t roomLeft(bool accepted, int32_t capacity, int32_t used);
    // The answer pattern of the capacities: 0 for a kind the class does not take; else the
    // room, and when none is left the refusal text goes to the heads-up display for 4 seconds
    // and the answer is 0.
    int32_t capacityLeft(bool accepted, int32_t room, const char* refusal) const;

    std::weak_ptr<ControllerBase> self;
    int32_t type = ControllerTypeNone;
    int32_t id = -1;
    // Held weakly: the part holds its controller, and a strong link back would keep both
    // alive for ever once the registry let them go.
    std::weak_ptr<ChildShape> owner;
    uint8_t changed = 0;
    int32_t maxInputs = 1;
    std::map<int32_t, std::string> audioNames;
    std::list<std::shared_ptr<ControllerBase>> outputs;
    std::list<std::shared_ptr<Joint>> joints;
    std::list<std::shared_ptr<ControllerBase>> inputs;
    int32_t revision = 0;
    int32_t sentRevision = 0;
    int32_t lastBodyGroup = 0;
    // While deserializeRequestFrom runs: the id of the sending player's character; -1 otherwise
    // and for a sender without a character.
    int32_t requestSenderCharacterId = -1;
};
