#pragma once

#include "app/Vec3f.h"
#include "character/CharacterCustomization.h"
#include "character/CharacterInput.h"
#include "character/ECharacterEvent.h"
#include "character/StateRingBuffer.h"
#include "character/ViewAngles.h"
#include "objects/model/NetObj.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class BodyPhysicsProxy;
class CharacterCapsuleShape;
class CharacterController;
class btPairCachingGhostObject;
struct CharacterSaveData;

// One player's body in the world, replicated to every client: a networked object of kind 4
// (network type 17) held by shared pointers and registered in the object registry.
//
// The server makes one per joined client and is its authority: it applies the input the owner
// sends, runs the controller and sends create, update and state data to every client. Every
// client holds its own copy, made from the create data, runs the same controller on it and puts
// it where each received state says.
//
// The physics: a capsule (standing or crouching) on a ghost collision object, moved by the
// CharacterController, an action of the physics world; the ghost carries a BodyPhysicsProxy of
// id -5 whose connected group is the character's id.
//
// Threads: network reads, applyInput, prePhysics and postPhysics run on the main thread outside
// the frame's tasks; updateWalkDirection in the physics task before its substeps; the
// controller's steps on the physics task's worker. pushEvent may come from the World task and
// takes the character's own event mutex.
//
// While seated the character rides on its seat's part: prePhysics disables the controller and
// puts the capsule there, and postPhysics takes the velocity of the seat's body at that point.
class Character : public NetObj {
public:
    static constexpr float SendIntervalSeconds = 0.25f;
    static constexpr float WalkSpeed = 4.0f;
    static constexpr float CrouchSpeed = 3.0f;
    static constexpr float SprintSpeed = 8.0f;
    // Landing after more than this long in the air raises CE_LANDED.
    static constexpr float LandingEventAirTime = 0.2f;
    // The air time is summed frame by frame in floats, which leaves it a little above the true
    // time (eight frames of 0.025 s come to 0.20000002): it must pass the landing time by more
    // than this to count.
    static constexpr float AirTimeTolerance = 1e-4f;
    // Proxy id of every character's ghost object.
    static constexpr int32_t ProxyId = -5;
    // Events kept in one list at most; older ones are dropped first.
    static constexpr size_t MaxPendingEvents = CharacterInput::MaxEvents;
    // The quickbar a new character starts with.
    static const std::array<ItemUuid, CharacterInput::QuickbarSlots>& defaultQuickbar();

    // For the network receiver: id, owner and the rest come from the create data.
    Character();
    // For the host's factory.
    Character(int32_t id, uint64_t owner);
    ~Character() override;
    Character(const Character&) = delete;
    Character& operator=(const Character&) = delete;

    // ---- replicated object ----
    int32_t getId() const override { return id; }
    int32_t getKind() const override { return NetObjKindCharacter; }
    uint8_t getTypeId() const override { return NetTypeCharacter; }
    int32_t getSyncState() const override { return syncState; }
    void markSynced() override { syncState = SyncStateNone; }
    void markRemoved() { syncState = SyncStateRemoved; }
    bool hasStateUpdates() override { return isDue(); }
    float sendInterval() override { return SendIntervalSeconds; }

    // id 32 bits, owner 64 bits, position (12 bytes reversed as one unit), crouching 1 bit, the
    // input record, the customization record.
    void serializeCreate(uint64_t recipient, BitStream& stream) override;
    // Stores the authoritative flag, then reads the same fields; a non-finite position is
    // refused (the previous one stays), crouching only when a bit is left, events appended.
    void deserializeCreate(BitStream& stream, bool authoritative) override;
    // The input record, then the received view angles.
    void serializeUpdate(uint64_t recipient, BitStream& stream, bool full) override;
    // Reads both; the events that came with the input move to the events to be shown.
    void deserializeUpdate(BitStream& stream) override;
    // The received view angles, the ghost position and the controller velocity, each vector as
    // four floats reversed as one 16-byte unit.
    void serializeState(uint64_t recipient, BitStream& stream) override;
    // Stores the state and puts the character there, at most one step moved toward the present
    // with the received velocity. A state with a non-finite position or velocity is refused.
    void deserializeState(uint32_t tick, BitStream& stream) override;
    // The events of the input have just been sent: they are emptied.
    void onUpdateSent() override;

    // Default look and input, the capsules, the ghost object at the current position, its
    // proxy and the controller; sync state 2 (created).
    void init(const std::shared_ptr<NetObj>& self) override;
    // Releases the physics objects.
    void onRemoved() override;
    // Takes the controller out of the physics world when it is still there, then deletes the
    // ghost object, its proxy and both capsules. Safe to call twice.
    void destroyPhysics();

    // ---- frame ----
    // Main thread, synchronise pass: controller reset for the frame, then standing: jump and
    // landing events, the ground flag and the air time; seated in a seat whose body has
    // physics: the controller disabled and warped onto the seat part where the body is now, and
    // the seat render position taken from where the body is shown.
    void prePhysics(float dt);
    // Physics task: the wanted walk velocity from the input's direction turned by the
    // character's own yaw, at the walking, crouching or sprinting speed.
    void updateWalkDirection(float dt);
    // Main thread, finishing pass: position from the controller, velocity from the controller
    // or, seated, the seat body's velocity at the seat part (zero without its physics); the
    // jump request is consumed.
    void postPhysics();
    // Places the character (and warps the controller); a position with a NaN component is
    // ignored.
    void setPosition(const Vec3f& p);
    // Where to draw the character, s seconds after the last physics step. Seated: the seat
    // render position. Standing: the stored server states sampled at the render tick (half the
    // average round trip and one step behind the server's present), where the controller's
    // step-start position and velocity stand for the present; then moved on by velocity x s.
    Vec3f getInterpolatedPosition(float s) const;

    // ---- input and view ----
    // Server: the input the owner sent. A jump request survives until postPhysics consumes it;
    // events not yet sent stay ahead of the new ones; the events also go to those to be shown;
    // a non-finite move direction counts as none. The character becomes changed and due.
    void applyInput(const CharacterInput& received);
    // Owner's client, after sending localInput: the jump request and the events are cleared.
    void clearLocalInputEvents();
    // Server: the view angles the owner sent. Non-finite angles are refused.
    void setViewAngles(const ViewAngles& angles);
    const ViewAngles& getViewAngles() const { return viewAngles; }
    // The owning client's own view angles, written every frame by its player.
    void setOwnViewAngles(float yawValue, float pitchValue);
    // The angles to use for this character: its own on the owner's machine, else the received.
    float getYaw() const;
    float getPitch() const;
    // Under the event mutex: ids up to 30 wait in localInput for sending, higher ids go to the
    // events to be shown.
    void pushEvent(ECharacterEvent event);
    std::vector<ECharacterEvent> getEvents() const;
    // The events to be shown, emptied.
    std::vector<ECharacterEvent> takeEvents();
    // The events to be shown up to the first CE_NONE, which is removed with them; those behind
    // it stay for the next frame.
    std::vector<ECharacterEvent> takeEventsToStop();

    // ---- save ----
    void fillSaveData(CharacterSaveData& data) const;
    // Position, yaw, pitch and the quickbar (into input and localInput); not the velocity.
    void loadSaveData(const CharacterSaveData& data);

    // ---- seat ----
    // The controller object with id seatId from the registry, when seatId is 1 or more.
    std::shared_ptr<NetObj> getSeat() const;
    // Whether the character sits in an existing seat or steering seat.
    bool isSeated() const;
    // With a seat: false when already seated; otherwise sits down (crouch and sprint of
    // localInput cleared). With none (when seated): stands up on its feet beside the seat, level
    // with the seat's lowest point, on the first side (its left, right, front, back) where the
    // standing capsule touches nothing, else 1.0 above where it sat; true.
    bool setSeat(const std::shared_ptr<NetObj>& seat);
    int32_t getSeatId() const { return seatId; }
    // Where a seated character is drawn: the seat part on its body's shown pose, as of the last
    // prePhysics.
    const Vec3f& getSeatRenderPosition() const { return seatRenderPosition; }

    // ---- state ----
    uint64_t getOwner() const { return owner; }
    const Vec3f& getPosition() const { return position; }
    const Vec3f& getVelocity() const { return velocity; }
    const Vec3f& getStepStartPosition() const { return stepStartPosition; }
    bool isCrouching() const { return crouching; }
    bool isOnGround() const { return wasOnGround; }
    float getAirTime() const { return airTime; }
    const CharacterInput& getInput() const { return input; }
    CharacterInput& getLocalInput() { return localInput; }
    // A copy of localInput taken under the event mutex (its events may be pushed meanwhile).
    CharacterInput copyLocalInput() const;
    const CharacterInput& getLocalInput() const { return localInput; }
    const CharacterCustomization& getCustomization() const { return customization; }
    void setCustomization(const CharacterCustomization& value) { customization = value; }
    const StateRingBuffer& getStates() const { return states; }
    std::shared_ptr<CharacterController> getController() const { return controller; }
    btPairCachingGhostObject* getGhostObject() const { return ghost; }

private:
    // Where the capsule's centre goes when the character stands up from its seat.
    Vec3f standUpSpot();
    void setCrouch(bool wanted);
    // The ghost object's position, or the stored position without physics.
    Vec3f ghostPosition() const;
    // The velocity of the seat's body at the seat part; zero when it has no physics.
    Vec3f seatVelocity() const;
    // Appends an event to a bounded list (the oldest goes beyond MaxPendingEvents).
    static void appendBounded(std::vector<ECharacterEvent>& list, ECharacterEvent event);

    std::weak_ptr<NetObj> self;
    int32_t id = 0;
    uint64_t owner = 0;
    int32_t syncState = SyncStateNone;
    Vec3f position;
    Vec3f seatRenderPosition;
    Vec3f stepStartPosition;
    Vec3f velocity;
    CharacterInput localInput;
    CharacterInput input;
    float yaw = 0.0f;
    float pitch = 0.0f;
    ViewAngles viewAngles;
    bool crouching = false;
    int32_t seatId = -1;
    bool wasOnGround = false;
    // Whether the create data brought the quickbar, which init then keeps.
    bool quickbarReceived = false;
    float airTime = 0.0f;
    mutable std::mutex eventMutex;
    std::vector<ECharacterEvent> events;
    StateRingBuffer states;
    std::unique_ptr<CharacterCapsuleShape> standingShape;
    std::unique_ptr<CharacterCapsuleShape> crouchingShape;
    btPairCachingGhostObject* ghost = nullptr;
    std::shared_ptr<CharacterController> controller;
    std::shared_ptr<BodyPhysicsProxy> physicsProxy;
    CharacterCustomization customization;
};
