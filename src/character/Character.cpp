/*
 * Runs one character through a frame: prePhysics settles crouch, jump, landing and seat riding,
 * updateWalkDirection turns the input into a walk velocity, and after the physics steps
 * postPhysics copies the result back and consumes the jump. Input arrives through applyInput or
 * deserializeUpdate, and received states correct the controller and fill a buffer that
 * getInterpolatedPosition samples for drawing. init must run before any of the physics work, since
 * it builds the ghost, proxy, capsules and controller that destroyPhysics releases. The event
 * lists are the state shared between threads, guarded by eventMutex. A registry seam, installed
 * during static initialisation, lets the object registry create and drive characters without
 * knowing the class.
 */
#include "character/Character.h"

#include "character/CharacterSaveData.h"
#include "objects/database/ToolItemUuids.h"
#include "objects/geometry/Float4Record.h"
#include "objects/model/CharacterSeam.h"
#include "objects/model/ChildShape.h"
#include "objects/model/ControllerSeam.h"
#include "objects/model/DynamicBody.h"
#include "objects/model/GOMBase.h"
#include "objects/model/RigidBody.h"
#include "objects/model/ServerTickOffsetSource.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "objects/physics/CharacterController.h"
#include "objects/physics/PhysicsBase.h"
#include "objects/shapes/CharacterCapsuleShape.h"
#include "platform/peer/BitStream.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>
#include <cmath>

namespace {

// Network type ids of the seat and the steering seat.
constexpr uint8_t SeatTypeId = 7;
constexpr uint8_t SteeringSeatTypeId = 8;
// Their controller types.
constexpr int32_t SteeringSeatType = 3;
// The two numberings run in opposite order: by network type the seat comes before the steering
// seat, by controller type after it. isSeated compares the network ids and findSeatPose the
// controller types, so the pairs must not be mixed.
constexpr int32_t SeatType = 4;
// Seconds per physics substep: how far one step of extrapolation reaches.
constexpr float StepTime = 0.025f;
// How far a character stands up above the seat it leaves when there is no room beside it.
constexpr float StandUpHeight = 1.0f;
// The gap between the seat's box (and the ground under it) and a character that stands up
// beside it.
constexpr float StandUpClearance = 0.1f;

btVector3 toBullet(const Vec3f& v) {
    return btVector3(v.x, v.y, v.z);
}

Vec3f toVec3f(const btVector3& v) {
    return Vec3f(v.x(), v.y(), v.z());
}

bool isFinite(const ViewAngles& angles) {
    return std::isfinite(angles.yaw) && std::isfinite(angles.pitch);
}

// Four floats, the fourth 0, as a state vector on the wire.
Float4Record stateVector(const btVector3& v) {
    return Float4Record{v.x(), v.y(), v.z(), 0.0f};
}

// The registry's physics world comes first and the global instance is the fallback. Both can be
// absent, so callers check for null; the pointer is borrowed and is fetched anew for each use.
PhysicsBase* currentPhysics() {
    GOMBase* registry = GOMBase::getInstance();
    if (registry != nullptr && registry->getPhysics()) {
        return registry->getPhysics().get();
    }
    return PhysicsBase::getInstance();
}

// The seat part a character sits on and the physics of that part's body, when the seat is a
// seat or steering seat whose part is in a body that is in the physics world.
struct SeatPose {
    std::shared_ptr<ChildShape> part;
    std::shared_ptr<BodyPhysicsProxy> proxy;
};

// Follows the chain from seat to controller, part, body and physics proxy, and gives up at the
// first broken link. The output is written after the last check, so on false it is left as it was.
bool findSeatPose(const std::shared_ptr<NetObj>& seat, SeatPose& out) {
    GOMBase* registry = GOMBase::getInstance();
    if (!seat || registry == nullptr) {
        return false;
    }
    ControllerSeam& controllers = ControllerSeam::get();
    ControllerBase* controller = controllers.asController(*seat);
    if (controller == nullptr) {
        return false;
    }
    const int32_t type = controllers.getType(*controller);
    if (type != SteeringSeatType && type != SeatType) {
        return false;
    }
    std::shared_ptr<ChildShape> part = controllers.getShape(*controller);
    const std::shared_ptr<RigidBody> body = part ? part->getBody() : nullptr;
    std::shared_ptr<BodyPhysicsProxy> proxy = body ? registry->getBodyPhysics(body->getId()) : nullptr;
    if (!proxy) {
        return false;
    }
    out.part = std::move(part);
    out.proxy = std::move(proxy);
    return true;
}

// How the object registry reaches characters.
class CharacterRegistrySeam : public CharacterSeam {
public:
    // init comes first because it resets the view angles and builds the controller that
    // setPosition then warps. Registration comes last, so the registry receives a finished
    // character.
    std::shared_ptr<NetObj> create(GOMBase& registry, int32_t id, uint64_t owner,
                                   const CharacterCustomization& customization, const btVector3& position,
                                   float yaw, float pitch) override {
        std::shared_ptr<Character> character = makeAligned<Character>(id, owner);
        character->init(character);
        character->setPosition(toVec3f(position));
        character->setOwnViewAngles(yaw, pitch);
        character->setCustomization(customization);
        registry.addCharacter(character);
        return character;
    }

    std::shared_ptr<NetObj> createReplica() override { return makeAligned<Character>(); }

    Character* asCharacter(NetObj& object) override { return dynamic_cast<Character*>(&object); }

    std::shared_ptr<CharacterController> getController(Character& character) override {
        return character.getController();
    }

    // Goes through the controller that the character sits in, not through the character's own seat
    // id. A character whose seat is no longer registered has nothing to release.
    void releaseSeat(Character& character) override {
        const std::shared_ptr<NetObj> seat = character.getSeat();
        if (!seat) {
            return;
        }
        ControllerSeam& controllers = ControllerSeam::get();
        if (ControllerBase* typed = controllers.asController(*seat)) {
            controllers.releaseOccupant(*typed);
        }
    }

    void prePhysics(Character& character, float dt) override { character.prePhysics(dt); }
    void updateWalkDirection(Character& character, float dt) override { character.updateWalkDirection(dt); }
    void postPhysics(Character& character, float) override { character.postPhysics(); }
};

CharacterRegistrySeam& registrySeam() {
    // A function-local static is built at its first use, so the initialiser below can take its
    // address during static initialisation without depending on the order of other globals.
    static CharacterRegistrySeam seam;
    return seam;
}

// Installed whenever the program holds this file, that is whenever anything makes a character:
// before main, so before any world exists.
[[maybe_unused]] const bool seamInstalled = [] {
    CharacterSeam::install(&registrySeam());
    return true;
}();

} // namespace

const std::array<ItemUuid, CharacterInput::QuickbarSlots>& Character::defaultQuickbar() {
    static constexpr std::array<ItemUuid, CharacterInput::QuickbarSlots> quickbar = {
        handbookUuid,
        sledgehammerUuid,
        makeItemUuid("a6c6ce30-dd47-4587-b475-085d55c6a3b4"),
        makeItemUuid("df953d9c-234f-4ac2-af5e-f0490b223e71"),
        makeItemUuid("69e362c3-32aa-4cd1-adc0-dcfc47b92c0d"),
        makeItemUuid("4a1b886b-913e-4aad-b5b6-6e41b0db23a6"),
        makeItemUuid("cf3fdcfc-a7e5-4497-b000-ffda67dd8db7"),
        makeItemUuid("d5e36413-b3c1-4636-8447-3410c352ec7b"),
        liftToolUuid,
        connectToolUuid,
    };
    return quickbar;
}

Character::Character() = default;

Character::Character(int32_t id_, uint64_t owner_) : id(id_), owner(owner_) {}

// Defined here, where the capsule types are complete; the header just declares them, and
// unique_ptr needs the full type to delete them.
Character::~Character() {
    destroyPhysics();
}

// ---- set-up ------------------------------------------------------------------------------------

void Character::init(const std::shared_ptr<NetObj>& selfPointer) {
    // Makes a repeated init start clean: an earlier controller leaves the physics world before its
    // ghost and shapes are replaced.
    destroyPhysics();
    self = selfPointer;

    input.item = ItemUuid{};
    input.jump = false;
    input.crouch = false;
    input.sprint = false;
    // A replica keeps the quickbar of the host's create data: it is the player's own (the host's
    // record of them), which the owner's inventory takes and sends back.
    if (!quickbarReceived) {
        input.quickbar = defaultQuickbar();
    }
    quickbarReceived = false;
    // Both records start equal, so the quickbar kept or chosen above is also in the input that the
    // owner will send.
    localInput = input;

    yaw = 0.0f;
    pitch = 0.0f;
    viewAngles = ViewAngles{};

    standingShape = std::make_unique<CharacterCapsuleShape>(CharacterCapsuleShape::StandingHeight);
    crouchingShape = std::make_unique<CharacterCapsuleShape>(CharacterCapsuleShape::CrouchingHeight);
    // The crouching flag may already be set by the create data, so the first capsule has to match
    // it; setCrouch does nothing while the wanted and current stance agree.
    CharacterCapsuleShape* shape = crouching ? crouchingShape.get() : standingShape.get();

    // The ghost starts where the create data put the character (the origin for a new one), so
    // a replica does not appear at the origin until its first state arrives.
    if (!position.isFinite()) {
        position = Vec3f();
    }
    const btTransform transform(btMatrix3x3::getIdentity(), toBullet(position));
    ghost = new btPairCachingGhostObject();
    ghost->setWorldTransform(transform);
    ghost->setCollisionShape(shape);
    // The flags let Bullet report overlaps with the ghost without its solver pushing anything in
    // response; the controller does the moving. Deactivation is disabled so that a character
    // standing still does not fall asleep.
    ghost->setCollisionFlags(btCollisionObject::CF_KINEMATIC_OBJECT |
                             btCollisionObject::CF_NO_CONTACT_RESPONSE);
    ghost->setActivationState(DISABLE_DEACTIVATION);

    // Starting as grounded means that a character created in mid-air begins to count its air time
    // on the second prePhysics, after the first has recorded that it is off the ground.
    wasOnGround = true;
    airTime = 0.0f;
    seatId = -1;

    physicsProxy = std::make_shared<BodyPhysicsProxy>(transform);
    physicsProxy->setBodyId(ProxyId);
    physicsProxy->setConnectedGroup(id);
    // A raw pointer: the proxy is owned by this character and has to outlive the ghost, which
    // destroyPhysics ensures by deleting the ghost first.
    ghost->setUserPointer(physicsProxy.get());

    controller = makeAligned<CharacterController>(id, ghost, shape);
    controller->warp(toBullet(position));
    stepStartPosition = position;

    states = StateRingBuffer();
    syncState = SyncStateCreated;
}

void Character::onRemoved() {
    destroyPhysics();
}

void Character::destroyPhysics() {
    if (controller) {
        // The world is asked for the controller under this id and the answer compared, because
        // another character object may be registered there by now and must not be removed in place
        // of this one.
        if (PhysicsBase* physics = currentPhysics();
            physics != nullptr && physics->getCharacter(id) == controller) {
            physics->removeCharacter(controller);
        }
        controller.reset();
    }
    // The order matters: the controller is out of the world and dropped before the ghost goes, and
    // the proxy and capsules that the ghost points to go last. Each pointer ends up null, so a
    // second call finds nothing to do.
    delete ghost;
    ghost = nullptr;
    physicsProxy.reset();
    standingShape.reset();
    crouchingShape.reset();
}

Vec3f Character::ghostPosition() const {
    return ghost != nullptr ? toVec3f(ghost->getWorldTransform().getOrigin()) : position;
}

// ---- network data ------------------------------------------------------------------------------

void Character::serializeCreate(uint64_t, BitStream& stream) {
    // The field order is the wire format and must stay in step with deserializeCreate.
    stream.write(id);
    stream.write(owner);
    stream.write(position);
    stream.write(crouching);
    input.serialize(stream);
    customization.serialize(stream);
}

void Character::deserializeCreate(BitStream& stream, bool authoritativeFlag) {
    setAuthoritative(authoritativeFlag);
    Vec3f received;
    if (!stream.read(id) || !stream.read(owner) || !stream.read(received)) {
        return;
    }
    if (received.isFinite()) {
        position = received;
    }
    if (!stream.read(crouching)) {
        return;
    }
    // The result tells init whether to keep this quickbar or put in the default one, so the create
    // data has to be read before init runs.
    quickbarReceived = input.deserialize(stream);
    while (input.events.size() > MaxPendingEvents) {
        input.events.erase(input.events.begin());
    }
    customization.deserialize(stream);
}

void Character::serializeUpdate(uint64_t, BitStream& stream, bool) {
    input.serialize(stream);
    viewAngles.serialize(stream);
}

void Character::deserializeUpdate(BitStream& stream) {
    input.deserialize(stream);
    // Read into a copy, so that a truncated or non-finite record leaves the current angles
    // untouched.
    ViewAngles received = viewAngles;
    if (received.deserialize(stream) && isFinite(received)) {
        viewAngles = received;
    }
    {
        std::lock_guard<std::mutex> lock(eventMutex);
        for (ECharacterEvent event : input.events) {
            appendBounded(events, event);
        }
    }
    // Reading an input record appends to the events already there, so without this clearing the
    // next update would show the same events again.
    input.events.clear();
}

void Character::serializeState(uint64_t, BitStream& stream) {
    viewAngles.serialize(stream);
    // Taken from the ghost, which moves with the controller's steps, while the stored position is
    // refreshed in postPhysics.
    const btVector3 origin = toBullet(ghostPosition());
    const btVector3 moving = controller ? controller->getVelocity() : toBullet(velocity);
    stream.write(stateVector(origin));
    stream.write(stateVector(moving));
}

void Character::deserializeState(uint32_t tick, BitStream& stream) {
    ViewAngles angles;
    Float4Record p;
    Float4Record v;
    // All three records are read before anything is applied, so a short packet changes nothing.
    if (!angles.deserialize(stream) || !stream.read(p) || !stream.read(v)) {
        return;
    }
    if (isFinite(angles)) {
        viewAngles = angles;
    }
    if (!p.isFiniteVector() || !v.isFiniteVector()) {
        return;
    }
    states.push(tick, Vec3f(p.x, p.y, p.z), Vec3f(v.x, v.y, v.z));

    const PhysicsBase* physics = currentPhysics();
    const int32_t localSteps = physics != nullptr ? physics->getStepCount() : 0;
    const int32_t d =
        DynamicBody::stepDifference(tick, localSteps, ServerTickOffsetSource::currentServerTickOffset());
    // A negative d means that the state lies behind the local present. With d = -1 and a velocity
    // of 4 along x, the character is placed 4 * 0.025 = 0.1 further along x than the state says.
    const btVector3 placed = p.toVector() - v.toVector() * (static_cast<float>(d) * StepTime);
    if (controller) {
        controller->warp(placed);
    } else {
        position = toVec3f(placed);
    }
}

Vec3f Character::getInterpolatedPosition(float s) const {
    // prePhysics disables the controller just while a seat pose is found, so a disabled controller
    // means that the seat render position is current.
    if (controller && !controller->isEnabled()) {
        return seatRenderPosition;
    }
    btVector3 pos = controller ? controller->getStepStartPosition() : toBullet(position);
    btVector3 vel = controller ? controller->getVelocity() : toBullet(velocity);

    // Step counts wrap as 32-bit numbers; so does every difference of them below.
    const PhysicsBase* physics = currentPhysics();
    const uint32_t now = static_cast<uint32_t>(physics != nullptr ? physics->getStepCount() : 0) +
                         static_cast<uint32_t>(ServerTickOffsetSource::currentComputedServerTickOffset());
    // Half the round trip, rounded up: a latency of 5 gives 3. The sum is done in 64 bits so that
    // adding 1 cannot overflow. With now at 100, the render tick is then 100 - 3 - 1 = 96.
    const int64_t halfLatency = (int64_t(ServerTickOffsetSource::currentAverageLatency()) + 1) / 2;
    const uint32_t renderTick = now - static_cast<uint32_t>(halfLatency) - 1u;

    const auto blend = [](const btVector3& a, const btVector3& b, float h) { return a + (b - a) * h; };
    if (!states.empty()) {
        // Walks back from the newest state past those later than the render tick. Afterwards index
        // - 1 is the last state at or before it, and index 0 means that all stored states are
        // later, in which case the oldest is used as it is.
        size_t index = states.size();
        while (index > 0 && states[index - 1].tick > renderTick) {
            --index;
        }
        if (index == 0) {
            pos = toBullet(states[0].position);
            vel = toBullet(states[0].velocity);
        } else {
            const StateRingBuffer::TimedState& e = states[index - 1];
            if (index == states.size()) {
                // No later state is stored, so the controller's present serves as the other end.
                // With a state at 92, now at 100 and a render tick of 96, h is 4 / 8 = 0.5. The
                // check keeps the divisor above zero; a state at or past the present leaves the
                // controller's values in place.
                if (e.tick < now) {
                    const float h =
                        static_cast<float>(renderTick - e.tick) / static_cast<float>(now - e.tick);
                    pos = blend(toBullet(e.position), pos, h);
                    vel = blend(toBullet(e.velocity), vel, h);
                }
            } else {
                const StateRingBuffer::TimedState& next = states[index];
                // The render tick lies at or after e and before next, so the divisor is positive
                // and h stays in the range from 0 up to, but not including, 1. States at 94 and 98
                // with a render tick of 96 give 0.5.
                const float h =
                    static_cast<float>(renderTick - e.tick) / static_cast<float>(next.tick - e.tick);
                pos = blend(toBullet(e.position), toBullet(next.position), h);
                vel = blend(toBullet(e.velocity), toBullet(next.velocity), h);
            }
        }
    }
    return toVec3f(pos + vel * s);
}

void Character::onUpdateSent() {
    input.events.clear();
}

// ---- frame -------------------------------------------------------------------------------------

void Character::prePhysics(float dt) {
    if (!controller) {
        return;
    }
    controller->setGroundObject(nullptr);
    controller->setGroundIndex(-1);
    // Enabled again each frame and disabled further down while seated, so a character that has
    // stood up moves by itself again without a separate step.
    controller->setEnabled(true);
    setCrouch(input.crouch);

    if (seatId < 1) {
        if (input.jump && controller->onGround()) {
            controller->setVerticalVelocity(controller->getJumpSpeed());
            controller->setWasJumping(true);
            pushEvent(CE_JUMP_STARTED);
        }
        // The frame that leaves the ground just clears the flag, and counting starts with the next
        // one. At 0.025 s, nine airborne calls sum eight frames, about 0.2 s, and raise no landing
        // event; a tenth brings 0.225 s and does. The time is tested before it is reset.
        if (!wasOnGround) {
            if (controller->onGround()) {
                if (airTime > LandingEventAirTime + AirTimeTolerance) {
                    pushEvent(CE_LANDED);
                }
                airTime = 0.0f;
            } else {
                airTime += dt;
            }
        }
        wasOnGround = controller->onGround();
    } else {
        // Seated: the character rides on the seat part, where the body is now; it is drawn
        // where the body is shown.
        SeatPose seat;
        // Without a pose, for instance when the seat's body has no physics proxy, the controller
        // stays enabled and the seat render position keeps its last value.
        if (findSeatPose(getSeat(), seat)) {
            controller->setEnabled(false);
            const btTransform local = seat.part->getLocalTransform();
            controller->warp((seat.proxy->getWorldTransform(false) * local).getOrigin());
            seatRenderPosition = toVec3f((seat.proxy->getWorldTransform(true) * local).getOrigin());
        }
    }
}

void Character::updateWalkDirection(float) {
    if (!controller) {
        return;
    }
    // In double, so that a huge direction does not overflow while it is measured.
    const double x = input.moveDirection.x;
    const double y = input.moveDirection.y;
    const double z = input.moveDirection.z;
    const double length2 = x * x + y * y + z * z;
    btVector3 walk(0.0f, 0.0f, 0.0f);
    if (std::isfinite(length2) && length2 > 0.0) {
        const double turn = getYaw();
        const double c = std::cos(turn);
        const double s = std::sin(turn);
        const double length = std::sqrt(length2);
        // Turns the direction about Z by the yaw and scales it to length 1, so the size of the
        // input does not affect the speed. Forward (0, 1, 0) at a yaw of 90 degrees becomes (-1,
        // 0, 0), and (3, 4, 0) at yaw 0 becomes (0.6, 0.8, 0).
        walk = btVector3(static_cast<float>((x * c - y * s) / length),
                         static_cast<float>((x * s + y * c) / length), static_cast<float>(z / length));
        if (!(std::isfinite(walk.x()) && std::isfinite(walk.y()) && std::isfinite(walk.z()))) {
            walk.setZero();
        }
    }
    // Uses the actual stance and not the requested one: a character held down by a low ceiling
    // keeps the crouching speed even when sprint is set.
    const float speed = crouching ? CrouchSpeed : (input.sprint ? SprintSpeed : WalkSpeed);
    walk *= speed;
    walk.setW(0.0f);
    controller->setWalkVelocity(walk);
}

void Character::postPhysics() {
    if (controller) {
        position = ghostPosition();
        stepStartPosition = toVec3f(controller->getStepStartPosition());
        velocity = isSeated() ? seatVelocity() : toVec3f(controller->getVelocity());
    }
    // Consumed after the steps, so a request that arrives before prePhysics gets one chance to
    // jump and a held value does not repeat it. This also holds without a controller.
    input.jump = false;
}

void Character::setPosition(const Vec3f& p) {
    // A position that is not finite would poison the physics world's bounds.
    if (!p.isFinite()) {
        return;
    }
    position = p;
    if (controller) {
        controller->warp(toBullet(p));
    }
}

void Character::setCrouch(bool wanted) {
    if (!controller || ghost == nullptr || wanted == crouching) {
        return;
    }
    PhysicsBase* physics = currentPhysics();
    // The distance between the two capsule centres when both stand on the same ground.
    const float shift =
        CharacterCapsuleShape::StandingHalfHeight - CharacterCapsuleShape::CrouchingHalfHeight;
    const auto switchTo = [&](CharacterCapsuleShape* shape, float feetShift) {
        // The controller is taken out of the world while its shape changes and put back
        // afterwards, so the world does not hold collision data made for the old capsule. Ghost
        // and controller must both get the new shape.
        const bool inWorld = physics != nullptr && physics->getCharacter(id) == controller;
        if (inWorld) {
            physics->removeCharacter(controller);
        }
        ghost->setCollisionShape(shape);
        controller->setConvexShape(shape);
        // On the ground the centre moves so that the feet stay where they are; in the air the
        // centre stays and the feet move instead.
        if (controller->onGround()) {
            ghost->getWorldTransform().getOrigin() += btVector3(0.0f, 0.0f, feetShift);
        }
        if (inWorld) {
            physics->addCharacter(controller);
        }
    };
    if (wanted) {
        crouching = true;
        switchTo(crouchingShape.get(), -shift);
        return;
    }
    // Standing up is tried for real and then measured, because the overlap count needs the tall
    // capsule in place. If it touches something, the switch is undone and the crouching flag has
    // stayed true throughout. A seated character stands regardless of overlaps, and without a
    // physics world nothing counts as blocking.
    switchTo(standingShape.get(), shift);
    const int penetrations = physics != nullptr ? physics->countPenetrations(ghost, true, {}) : 0;
    if (penetrations == 0 || getSeat()) {
        crouching = false;
    } else {
        switchTo(crouchingShape.get(), -shift);
    }
}

// ---- input and view ----------------------------------------------------------------------------

void Character::appendBounded(std::vector<ECharacterEvent>& list, ECharacterEvent event) {
    // Takes no lock itself: callers hold eventMutex.
    list.push_back(event);
    if (list.size() > MaxPendingEvents) {
        list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - MaxPendingEvents));
    }
}

void Character::applyInput(const CharacterInput& received) {
    // The jump and the unsent events are saved before the assignment below overwrites them. An
    // input with jump set, followed by one without it before the next physics frame, therefore
    // still jumps.
    const bool rememberedJump = input.jump;
    std::vector<ECharacterEvent> unsent = std::move(input.events);
    input = received;
    input.jump = received.jump || rememberedJump;
    if (!input.moveDirection.isFinite()) {
        input.moveDirection = Vec3f();
    }
    // Only ids that travel between machines are taken from a client; events of an earlier
    // input that has not gone out yet stay ahead of the new ones.
    input.events = std::move(unsent);
    {
        std::lock_guard<std::mutex> lock(eventMutex);
        for (ECharacterEvent event : received.events) {
            // CE_NONE is refused because takeEventsToStop treats it as a separator, so a received
            // one would split the list of events to be shown.
            if (event == CE_NONE || !isReplicatedCharacterEvent(event)) {
                continue;
            }
            appendBounded(input.events, event);
            appendBounded(events, event);
        }
    }
    // Created and removed stay as they are: a character not yet announced still has to go out with
    // its create data, not as a mere change.
    if (syncState == SyncStateNone) {
        syncState = SyncStateChanged;
    }
    resetSendTimer(0.0f);
}

void Character::clearLocalInputEvents() {
    std::lock_guard<std::mutex> lock(eventMutex);
    localInput.jump = false;
    localInput.events.clear();
}

CharacterInput Character::copyLocalInput() const {
    std::lock_guard<std::mutex> lock(eventMutex);
    return localInput;
}

void Character::setViewAngles(const ViewAngles& angles) {
    if (isFinite(angles)) {
        viewAngles = angles;
    }
}

void Character::setOwnViewAngles(float yawValue, float pitchValue) {
    if (std::isfinite(yawValue) && std::isfinite(pitchValue)) {
        yaw = yawValue;
        pitch = pitchValue;
    }
}

namespace {

bool ownedHere(uint64_t owner) {
    const GOMBase* registry = GOMBase::getInstance();
    // An own id of 0 matches no owner, so the received angles are used until this machine has an
    // id.
    return registry != nullptr && registry->getOwnId() != 0 && registry->getOwnId() == owner;
}

} // namespace

float Character::getYaw() const {
    return ownedHere(owner) ? yaw : viewAngles.yaw;
}

float Character::getPitch() const {
    return ownedHere(owner) ? pitch : viewAngles.pitch;
}

void Character::pushEvent(ECharacterEvent event) {
    std::lock_guard<std::mutex> lock(eventMutex);
    appendBounded(isReplicatedCharacterEvent(event) ? localInput.events : events, event);
}

std::vector<ECharacterEvent> Character::getEvents() const {
    std::lock_guard<std::mutex> lock(eventMutex);
    return events;
}

std::vector<ECharacterEvent> Character::takeEvents() {
    std::lock_guard<std::mutex> lock(eventMutex);
    std::vector<ECharacterEvent> taken;
    // Swapping hands over the whole list and leaves an empty one in a single step under the lock,
    // so an event pushed from another thread lands either in this batch or in the next.
    taken.swap(events);
    return taken;
}

std::vector<ECharacterEvent> Character::takeEventsToStop() {
    std::lock_guard<std::mutex> lock(eventMutex);
    const auto stop = std::find(events.begin(), events.end(), CE_NONE);
    std::vector<ECharacterEvent> taken(events.begin(), stop);
    // For the events A, CE_NONE, B this returns A and leaves B. A CE_NONE at the front yields an
    // empty result but is still removed, so the next call gets past it. Without one, everything is
    // taken.
    events.erase(events.begin(), stop == events.end() ? stop : stop + 1);
    return taken;
}

// ---- save --------------------------------------------------------------------------------------

void Character::fillSaveData(CharacterSaveData& data) const {
    data.owner = owner;
    data.position = position;
    data.velocity = velocity;
    // Saved through the getters, so a character owned by another machine is stored with the angles
    // received for it.
    data.yaw = getYaw();
    data.pitch = getPitch();
    data.quickbar = input.quickbar;
}

void Character::loadSaveData(const CharacterSaveData& data) {
    setPosition(data.position);
    setOwnViewAngles(data.yaw, data.pitch);
    input.quickbar = data.quickbar;
    localInput.quickbar = data.quickbar;
}

// ---- seat --------------------------------------------------------------------------------------

Vec3f Character::seatVelocity() const {
    SeatPose seat;
    if (!findSeatPose(getSeat(), seat)) {
        return Vec3f();
    }
    const btRigidBody* simulated = seat.proxy->getRigidBody();
    if (simulated == nullptr) {
        return Vec3f();
    }
    // The velocity of the body at the seat part's point: the spin acts about the centre of
    // mass, which need not be the body's origin.
    const btVector3 point =
        (seat.proxy->getWorldTransform(false) * seat.part->getLocalTransform()).getOrigin();
    // Spin adds its cross product with this offset: turning at 2 rad/s about Z with the seat 3
    // along x from the centre of mass adds (0, 6, 0) to the linear velocity.
    const btVector3 offset = point - simulated->getCenterOfMassPosition();
    return toVec3f(simulated->getLinearVelocity() + simulated->getAngularVelocity().cross(offset));
}

std::shared_ptr<NetObj> Character::getSeat() const {
    const GOMBase* registry = GOMBase::getInstance();
    if (seatId < 1 || registry == nullptr) {
        return {};
    }
    // Looked up by id on each call and not held, so a seat that has left the registry simply
    // yields null. seatId keeps its value in that case, and isSeated turns false.
    return registry->getController(seatId);
}

bool Character::isSeated() const {
    const std::shared_ptr<NetObj> seat = getSeat();
    return seat && (seat->getTypeId() == SeatTypeId || seat->getTypeId() == SteeringSeatTypeId);
}

bool Character::setSeat(const std::shared_ptr<NetObj>& seat) {
    if (seat) {
        // The stored id decides, not whether the seat still exists: a character whose seat has
        // gone must first be stood up with a null seat before it can take another.
        if (seatId >= 0) {
            return false;
        }
        localInput.crouch = false;
        localInput.sprint = false;
        seatId = seat->getId();
        return true;
    }
    if (isSeated() && ghost != nullptr) {
        // The spot must be found before seatId is cleared, since standUpSpot looks the seat up
        // through it. Ghost, controller and stored position are then set together. If the seat no
        // longer exists, the character stays where it is and just the id is cleared.
        const btVector3 spot = toBullet(standUpSpot());
        ghost->getWorldTransform().setOrigin(spot);
        if (controller) {
            controller->warp(spot);
        }
        position = toVec3f(spot);
    }
    seatId = -1;
    return true;
}

Vec3f Character::standUpSpot() {
    const btVector3 here = ghost->getWorldTransform().getOrigin();
    const btVector3 above = here + btVector3(0.0f, 0.0f, StandUpHeight);
    SeatPose seat;
    PhysicsBase* physics = currentPhysics();
    const std::shared_ptr<Shape> shape = findSeatPose(getSeat(), seat) ? seat.part->getShape() : nullptr;
    if (!shape || physics == nullptr) {
        return toVec3f(above);
    }
    const btTransform frame = seat.proxy->getWorldTransform(false) * seat.part->getLocalTransform();
    const btMatrix3x3& basis = frame.getBasis();
    const btVector3 half = shape->getHalfExtents();
    // How far the seat's box reaches from its centre along a world direction.
    const auto reach = [&](const btVector3& direction) {
        return std::fabs(basis.getColumn(0).dot(direction)) * half.x() +
               std::fabs(basis.getColumn(1).dot(direction)) * half.y() +
               std::fabs(basis.getColumn(2).dot(direction)) * half.z();
    };
    const btVector3 centre = frame.getOrigin();
    // A seat centred at height 5 that reaches 0.5 downwards puts the feet at 5 - 0.5 + 0.1 = 4.6.
    // The capsule's centre goes half its standing height above that.
    const float feet = centre.z() - reach(btVector3(0.0f, 0.0f, 1.0f)) + StandUpClearance;
    // The sitter's left, right, front and back (the seat faces its -Y, the sitter's left is its
    // +X), level with the ground; the first where the standing capsule touches nothing.
    const btVector3 sides[] = {btVector3(1, 0, 0), btVector3(-1, 0, 0), btVector3(0, -1, 0),
                               btVector3(0, 1, 0)};
    // The ghost itself serves as the probe, so its transform is kept and put back on both ways
    // out; setSeat makes the actual move.
    const btTransform kept = ghost->getWorldTransform();
    for (const btVector3& side : sides) {
        // The side is turned into world space and flattened. What is left of its unit length shows
        // how level it is: below 0.3 it points within about 17 degrees of straight up or down.
        // Normalising afterwards makes the distances below true lengths.
        btVector3 away = basis * side;
        away.setZ(0.0f);
        if (away.length() < 0.3f) {
            continue; // the side faces up or down: nobody steps out that way
        }
        away.normalize();
        // From the seat's centre to the box's edge, then one capsule radius and the gap, so the
        // capsule's side ends up 0.1 clear of the box.
        btVector3 spot = centre + away * (reach(away) + CharacterCapsuleShape::Radius + StandUpClearance);
        spot.setZ(feet + CharacterCapsuleShape::StandingHalfHeight);
        ghost->getWorldTransform().setOrigin(spot);
        if (physics->countPenetrations(ghost, true, {}) == 0) {
            ghost->setWorldTransform(kept);
            return toVec3f(spot);
        }
    }
    ghost->setWorldTransform(kept);
    return toVec3f(above);
}
