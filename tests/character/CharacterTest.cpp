/*
 * Tests the character from its network layouts up to its behaviour in a Bullet physics world. The
 * first part needs no world: it compares create, update and state data with hand-built bits, then
 * covers the state history, input filtering, event limits and save records. The world tests share
 * one physics object per suite and drive a registry frame by frame, so input passes through the
 * registry's update, the physics step and the final read-back before anything is checked. Later
 * tests send non-finite values through every listed way of placing a character, and check when a
 * name tag is visible from a camera the test controls.
 */
#include "character/Character.h"
#include "character/CharacterGraphics.h"
#include "character/CharacterSaveData.h"
#include "character/NameTagView.h"
#include "objects/database/ToolItemUuids.h"
#include "objects/geometry/Float4Record.h"
#include "objects/model/GOMBase.h"
#include "objects/model/NetObjManagerBase.h"
#include "objects/model/ServerTickOffsetSource.h"
#include "objects/physics/CharacterController.h"
#include "objects/physics/MyDiscreteDynamicsWorld.h"
#include "objects/physics/PhysicsBase.h"
#include "platform/peer/BitStream.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

namespace {

constexpr float Pi = 3.14159265f;

// Takes in the last byte even when it is only partly used, so comparing whole vectors also
// requires the spare bits to be zero.
std::vector<uint8_t> bytesOf(const BitStream& stream) {
    return {stream.getData(), stream.getData() + stream.getNumberOfBytesUsed()};
}

// Writes a layout bit by bit, most significant bit first, the way the records are documented;
// independent of the bit stream under test.
class ExpectedBits {
public:
    void bytes(std::initializer_list<uint8_t> values) {
        for (uint8_t value : values) {
            byte(value);
        }
    }
    // Pushes bit 7 first: 0x40 becomes 0, 1, 0, 0, 0, 0, 0, 0. The position reached need not be a
    // byte border.
    void byte(uint8_t value) {
        for (int bit = 7; bit >= 0; --bit) {
            bits.push_back(((value >> bit) & 1) != 0);
        }
    }
    void flag(bool value) { bits.push_back(value); }
    // Counts bytes, not bits: zeros(12) adds 96 bits.
    void zeros(size_t count) {
        for (size_t i = 0; i < count; ++i) {
            byte(0);
        }
    }
    // A uuid goes out with its 16 bytes in reverse order.
    void uuid(const ItemUuid& value) {
        for (int i = 15; i >= 0; --i) {
            byte(value.data[i]);
        }
    }
    size_t size() const { return bits.size(); }
    std::vector<uint8_t> packed() const {
        // Rounds up to whole bytes and starts from zeros, so unused trailing bits stay 0. The
        // create data below has 1732 bits and packs into 217 bytes, the last one half used.
        std::vector<uint8_t> out((bits.size() + 7) / 8, 0);
        for (size_t i = 0; i < bits.size(); ++i) {
            if (bits[i]) {
                // Bit i lands in byte i / 8 counted from the top: bit 10 sets mask 0x20 in byte 1.
                out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
            }
        }
        return out;
    }

private:
    std::vector<bool> bits;
};

// While it lives this process is the host.
class FakeHost : public NetObjManagerBase {
public:
    // Records the object and sends nothing. The list holds shared references, so an added object
    // lives at least as long as this host unless the list is cleared.
    void addNetObj(const std::shared_ptr<NetObj>& object) override { added.push_back(object); }
    // Advances the object's send timer and does no more, so no update goes out and no pending
    // event is cleared from here.
    void updateNetObj(const std::shared_ptr<NetObj>& object, float dt) override {
        object->advanceSendTimer(dt);
    }
    std::vector<std::shared_ptr<NetObj>> added;
};

// Makes itself the process-wide tick offset source for as long as it lives. Destruction sets the
// instance to null instead of restoring an earlier one, so two of them must not overlap.
class FixedTickOffset : public ServerTickOffsetSource {
public:
    explicit FixedTickOffset(int32_t offset) : offset(offset) { setInstance(this); }
    ~FixedTickOffset() { setInstance(nullptr); }
    // A copy would clear the instance in its destructor while the original is still in use.
    FixedTickOffset(const FixedTickOffset&) = delete;
    FixedTickOffset& operator=(const FixedTickOffset&) = delete;
    int32_t getServerTickOffset() override { return offset; }
    int32_t offset;
};

// Builds the character in two steps, because init takes the shared pointer to the character itself
// and that exists only after construction. The ghost object and controller are available after
// init, so a test of data arriving before it must construct the character directly.
std::shared_ptr<Character> makeCharacter(int32_t id = 7, uint64_t owner = 0x0102030405060708ull) {
    auto character = makeAligned<Character>(id, owner);
    character->init(character);
    return character;
}

} // namespace

// ---- layouts -----------------------------------------------------------------------------------

TEST(CharacterLayout, CreateDataIsIdOwnerPositionCrouchInputAndLook) {
    // The crouch flag at bit 192 shifts everything after it off the byte borders: the input starts
    // at bit 193, the quickbar at 420 and the character index at 1708. That is why the expected
    // data is built bit by bit.
    auto character = makeCharacter();
    character->setPosition({1.0f, 2.0f, 3.0f});
    CharacterCustomization look;
    look.characterIndex = 2;
    character->setCustomization(look);

    BitStream stream;
    character->serializeCreate(0, stream);

    ExpectedBits expected;
    expected.bytes({0x00, 0x00, 0x00, 0x07});                                                 // id
    expected.bytes({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});                         // owner
    expected.bytes({0x40, 0x40, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x3f, 0x80, 0x00, 0x00}); // z, y, x
    expected.flag(false);                                                                     // crouching
    expected.zeros(12);   // move direction
    expected.zeros(16);   // held item: none
    expected.flag(false); // jump
    expected.flag(false); // crouch
    expected.flag(false); // sprint
    // A new character already carries the default quickbar in its input, so these slots are not
    // empty in the create data.
    for (const ItemUuid& slot : Character::defaultQuickbar()) {
        expected.uuid(slot);
    }
    expected.byte(0);             // no events
    expected.bytes({0x00, 0x02}); // character index
    expected.byte(0);             // no features
    // The sum comes to 1732 bits. Checking it apart from the builder separates a wrong length from
    // a wrong value.
    EXPECT_EQ(stream.getNumberOfBitsUsed(), 32u + 64u + 96u + 1u + CharacterInput::BitsWithoutEvents + 24u);
    EXPECT_EQ(stream.getNumberOfBitsUsed(), expected.size());
    EXPECT_EQ(bytesOf(stream), expected.packed());
}

TEST(CharacterLayout, DefaultQuickbarHoldsTheToolsAtTheEndsAndPartsBetween) {
    const auto& quickbar = Character::defaultQuickbar();
    EXPECT_EQ(quickbar[0], handbookUuid);
    EXPECT_EQ(quickbar[1], sledgehammerUuid);
    EXPECT_EQ(quickbar[2], makeItemUuid("a6c6ce30-dd47-4587-b475-085d55c6a3b4"));
    EXPECT_EQ(quickbar[7], makeItemUuid("d5e36413-b3c1-4636-8447-3410c352ec7b"));
    EXPECT_EQ(quickbar[8], liftToolUuid);
    EXPECT_EQ(quickbar[9], connectToolUuid);
}

TEST(CharacterLayout, CreateDataRoundTrip) {
    auto sent = makeCharacter(12, 0xfedcba9876543210ull);
    sent->setPosition({-5.5f, 100.25f, 7.0f});
    // Both events are ones applyInput lets through; an event it drops, such as CE_LANDED, would
    // never reach the create data.
    sent->applyInput([] {
        CharacterInput input;
        input.moveDirection = {0.0f, 1.0f, 0.0f};
        input.crouch = true;
        input.sprint = true;
        input.quickbar[3] = liftToolUuid;
        input.events = {CE_PART_PLACED, CE_HAMMER_SWING};
        return input;
    }());
    CharacterCustomization look;
    look.characterIndex = 1;
    look.features = {{3, 0, 0xff00ff00u}, {4, 0, 0x12345678u}};
    sent->setCustomization(look);

    BitStream stream;
    sent->serializeCreate(0, stream);
    // Left without init on purpose of the order under test: a replica reads its create data first
    // and is initialized afterwards.
    auto received = makeAligned<Character>();
    received->deserializeCreate(stream, false);

    EXPECT_FALSE(received->isAuthoritative());
    EXPECT_EQ(received->getId(), 12);
    EXPECT_EQ(received->getOwner(), 0xfedcba9876543210ull);
    EXPECT_EQ(received->getPosition(), Vec3f(-5.5f, 100.25f, 7.0f));
    EXPECT_EQ(received->getCustomization(), look);
    EXPECT_EQ(received->getInput().quickbar[3], liftToolUuid);
    EXPECT_TRUE(received->getInput().crouch);
    EXPECT_EQ(received->getInput().events, (std::vector<ECharacterEvent>{CE_PART_PLACED, CE_HAMMER_SWING}));
    // Two events and two features bring the data to 1732 + 16 + 128 = 1876 bits, and the reader
    // must use up exactly those.
    EXPECT_EQ(stream.getNumberOfUnreadBits(), 0u);

    // init keeps the received place, so a replica does not appear at the origin first, and the
    // received quickbar (the player's own, which the owner's inventory takes).
    received->init(received);
    EXPECT_EQ(received->getPosition(), Vec3f(-5.5f, 100.25f, 7.0f));
    EXPECT_EQ(received->getInput().quickbar[3], liftToolUuid);
    EXPECT_EQ(received->getLocalInput().quickbar[3], liftToolUuid);
    // The applied input had only slot 3 set and replaced the whole quickbar. An empty slot 0 after
    // init shows that defaults are not filled in over received data.
    EXPECT_EQ(received->getInput().quickbar[0], nilItemUuid);
    EXPECT_EQ(received->getGhostObject()->getWorldTransform().getOrigin(), btVector3(-5.5f, 100.25f, 7.0f));
    EXPECT_EQ(received->getSyncState(), SyncStateCreated);
}

TEST(CharacterLayout, CreateDataWithAPositionThatIsNotFiniteKeepsThePreviousOne) {
    for (const float bad :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        // The stream is written by hand and stops after id, owner and position, so the read runs
        // out of data right behind the field under test.
        BitStream stream;
        stream.write(int32_t(3));
        stream.write(uint64_t(9));
        stream.write(Vec3f(1.0f, bad, 2.0f));
        auto received = makeAligned<Character>();
        received->deserializeCreate(stream, false);
        EXPECT_EQ(received->getId(), 3);
        // One bad component refuses the whole vector: the finite x of 1 and z of 2 are not taken
        // either. The id read before it stays.
        EXPECT_EQ(received->getPosition(), Vec3f());
        received->init(received);
        EXPECT_TRUE(received->getPosition().isFinite());
        // Data that ends before the quickbar leaves the one a new character starts with.
        EXPECT_EQ(received->getInput().quickbar, Character::defaultQuickbar());
    }
}

TEST(CharacterLayout, UpdateDataMovesTheInputEventsToTheShownEvents) {
    auto sent = makeCharacter();
    CharacterInput input;
    input.moveDirection = {1.0f, 0.0f, 0.0f};
    input.events = {CE_JUMP_STARTED, CE_PAINT_APPLIED};
    sent->applyInput(input);
    sent->setViewAngles({1.5f, -0.5f});

    BitStream stream;
    sent->serializeUpdate(0, stream, false);
    // The input record with two events, 1515 + 16 bits, is followed by 64 bits of view angles.
    EXPECT_EQ(stream.getNumberOfBitsUsed(), CharacterInput::BitsWithoutEvents + 2 * 8 + 64);

    auto received = makeCharacter();
    received->deserializeUpdate(stream);
    EXPECT_EQ(received->getViewAngles(), (ViewAngles{1.5f, -0.5f}));
    EXPECT_EQ(received->getInput().moveDirection, Vec3f(1.0f, 0.0f, 0.0f));
    // Reading an input record appends to the events it holds. If they stayed in the input, each
    // further update would pile its own on top, so they are moved to the shown list.
    EXPECT_TRUE(received->getInput().events.empty());
    EXPECT_EQ(received->getEvents(), (std::vector<ECharacterEvent>{CE_JUMP_STARTED, CE_PAINT_APPLIED}));

    // Once the update went out, the sent events are gone.
    sent->onUpdateSent();
    EXPECT_TRUE(sent->getInput().events.empty());
}

// State data is 40 bytes: 8 of view angles and two units of 16. A unit is reversed as a whole, so
// its fourth float comes first and x last.
TEST(CharacterLayout, StateDataIsViewAnglesPositionAndVelocityAsFourFloatUnits) {
    auto character = makeCharacter();
    character->setPosition({1.0f, 2.0f, 3.0f});
    character->setViewAngles({0.5f, -0.25f});
    BitStream stream;
    character->serializeState(0, stream);
    const std::vector<uint8_t> expected = {
        0x3f, 0x00, 0x00, 0x00, 0xbe, 0x80, 0x00, 0x00,                                     // yaw, pitch
        0x00, 0x00, 0x00, 0x00, 0x40, 0x40, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00,             // 0, z, y
        0x3f, 0x80, 0x00, 0x00,                                                             // x
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0, 0, // velocity
    };
    EXPECT_EQ(bytesOf(stream), expected);
}

// A received position is moved along its velocity by the gap between the stamped tick and the
// present, limited to one step. The velocity of 4 over a step of 0.025 s gives the 0.1 in the
// table.
TEST(CharacterLayout, ReceivedStatePlacesTheCharacterAtMostOneStepTowardThePresent) {
    struct Case {
        const char* name;
        int32_t offset;  // server tick offset, 0 = none known
        uint32_t tick;   // stamped tick (the local step count is 0 without a world)
        float expectedX; // with position x 10 and velocity x 4
    };
    // The local step count is 0, so with offset 100 the present is server tick 100. Tick 101 is
    // one step early and moves x back to 9.9; tick 99 is one late and moves it on to 10.1. Tick
    // 150 would be 50 steps back but is cut to one.
    const Case cases[] = {
        {"no offset known: exactly the received place", 0, 500, 10.0f},
        {"state one step ahead of the present", 100, 101, 10.0f - 0.1f},
        {"far ahead: one step at most", 100, 150, 10.0f - 0.1f},
        {"state one step behind", 100, 99, 10.0f + 0.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must exist before the state is read, and is destroyed at the end of each pass so that
        // the next case can install its own.
        FixedTickOffset offset(c.offset);
        auto character = makeCharacter();
        BitStream stream;
        ViewAngles{0.25f, 0.125f}.serialize(stream);
        stream.write(Float4Record{10.0f, 20.0f, 30.0f, 0.0f});
        stream.write(Float4Record{4.0f, 0.0f, 0.0f, 0.0f});
        character->deserializeState(c.tick, stream);
        const btVector3 placed = character->getGhostObject()->getWorldTransform().getOrigin();
        EXPECT_NEAR(placed.x(), c.expectedX, 1e-5f);
        EXPECT_FLOAT_EQ(placed.y(), 20.0f);
        EXPECT_FLOAT_EQ(placed.z(), 30.0f);
        // The received velocity serves to work out the place and is not handed to the controller,
        // which stays at rest.
        EXPECT_EQ(character->getController()->getVelocity(), btVector3(0, 0, 0));
        EXPECT_EQ(character->getViewAngles(), (ViewAngles{0.25f, 0.125f}));
        EXPECT_EQ(character->getStates().size(), 1u);
    }
}

TEST(CharacterLayout, ReceivedStateThatIsNotFiniteIsRefused) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Float4Record good{1.0f, 2.0f, 3.0f, 0.0f};
    const Float4Record badPositions[] = {{nan, 0, 0, 0}, {0, inf, 0, 0}};
    for (const Float4Record& bad : badPositions) {
        // Runs each bad unit once as position and once as velocity. A finite position with a bad
        // velocity must be refused as well, since the velocity feeds into the placement.
        for (const bool badIsVelocity : {false, true}) {
            auto character = makeCharacter();
            character->setPosition({5.0f, 5.0f, 5.0f});
            BitStream stream;
            // The yaw is bad too, but the pitch of 0.5 is finite. Default angles afterwards show
            // that no half of the view is taken.
            ViewAngles{nan, 0.5f}.serialize(stream);
            stream.write(badIsVelocity ? good : bad);
            stream.write(badIsVelocity ? bad : good);
            character->deserializeState(1, stream);
            EXPECT_EQ(character->getGhostObject()->getWorldTransform().getOrigin(), btVector3(5, 5, 5));
            EXPECT_TRUE(character->getStates().empty());
            // Place, history and view all keep their old values when a state is refused.
            EXPECT_EQ(character->getViewAngles(), ViewAngles{});
        }
    }
    // A state cut short changes nothing either.
    auto character = makeCharacter();
    BitStream truncated;
    ViewAngles{1.0f, 1.0f}.serialize(truncated);
    // Ends after the position, so the velocity is missing. The angles of 1.0 arrived whole and
    // valid and are still not applied: the state is read to its end before anything changes.
    truncated.write(good);
    character->deserializeState(1, truncated);
    EXPECT_TRUE(character->getStates().empty());
    EXPECT_EQ(character->getViewAngles(), ViewAngles{});
}

// The history refuses a tick equal to the newest one and holds 41 entries, with index 0 the
// oldest.
TEST(CharacterStates, EqualTickIsNotStoredAndTheOldestGoesBeyondFortyOne) {
    StateRingBuffer states;
    EXPECT_TRUE(states.push(10, {}, {}));
    EXPECT_FALSE(states.push(10, {1, 1, 1}, {}));
    EXPECT_EQ(states.size(), 1u);
    // Ticks 11 to 50 are 40 entries, which together with tick 10 fill the buffer exactly. Tick 51
    // is the first to push one out.
    for (uint32_t tick = 11; tick < 51; ++tick) {
        states.push(tick, {}, {});
    }
    EXPECT_EQ(states.size(), 41u);
    EXPECT_EQ(states[0].tick, 10u);
    states.push(51, {}, {});
    EXPECT_EQ(states.size(), 41u);
    EXPECT_EQ(states[0].tick, 11u);
    // An older tick is far ahead as an unsigned difference: stored behind the newest.
    EXPECT_TRUE(states.push(5, {}, {}));
    // 5 - 51 wraps to 4294967250 as an unsigned number, so tick 5 passes as newer. The entries are
    // therefore in order of arrival, and code walking them cannot rely on rising ticks.
    EXPECT_EQ(states.newest().tick, 5u);
}

// ---- input, view, events and save ---------------------------------------------------------------

TEST(CharacterInputHandling, AppliedInputKeepsTheJumpAndTheUnsentEventsAndDropsForeignIds) {
    auto character = makeCharacter();
    // Starts from a synced state with a cleared timer, so the changed state and the due update
    // checked below come from applyInput.
    character->markSynced();
    character->clearSendTimer();

    CharacterInput first;
    first.jump = true;
    first.events = {CE_PART_PLACED};
    character->applyInput(first);
    EXPECT_EQ(character->getSyncState(), SyncStateChanged);
    EXPECT_TRUE(character->isDue());

    CharacterInput second;
    second.moveDirection = {std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.0f};
    // Of these four, only the hammer swing gets through: the empty event, the landing and the
    // number 200 are dropped.
    second.events = {CE_NONE, CE_HAMMER_SWING, CE_LANDED, static_cast<ECharacterEvent>(200)};
    character->applyInput(second);

    // The second input had no jump, yet the request stands. Several inputs may arrive before one
    // simulation step, and a later one must not cancel a jump still waiting for it.
    EXPECT_TRUE(character->getInput().jump);
    // A single NaN component clears the whole direction, including the finite y of 1.
    EXPECT_EQ(character->getInput().moveDirection, Vec3f());
    EXPECT_EQ(character->getInput().events, (std::vector<ECharacterEvent>{CE_PART_PLACED, CE_HAMMER_SWING}));
    // An accepted event goes to two lists: the input's, which is sent on, and the one shown
    // locally. They are emptied separately.
    EXPECT_EQ(character->getEvents(), (std::vector<ECharacterEvent>{CE_PART_PLACED, CE_HAMMER_SWING}));

    // postPhysics consumes the jump request.
    character->postPhysics();
    EXPECT_FALSE(character->getInput().jump);
}

// Nothing empties the lists during these 1000 rounds, so each one must stop at the limit by
// itself. pushEvent feeds the shown and the local input list, applyInput the list of the current
// input.
TEST(CharacterInputHandling, EventListsStayBounded) {
    auto character = makeCharacter();
    for (int i = 0; i < 1000; ++i) {
        character->pushEvent(CE_LANDED);
        character->pushEvent(CE_JUMP_STARTED);
        CharacterInput input;
        input.events = {CE_HAMMER_SWING};
        character->applyInput(input);
    }
    EXPECT_EQ(character->getEvents().size(), Character::MaxPendingEvents);
    EXPECT_EQ(character->getLocalInput().events.size(), Character::MaxPendingEvents);
    EXPECT_EQ(character->getInput().events.size(), Character::MaxPendingEvents);
    character->clearLocalInputEvents();
    EXPECT_TRUE(character->getLocalInput().events.empty());
    // Clearing the local events takes the local jump request with them.
    EXPECT_FALSE(character->getLocalInput().jump);
}

TEST(CharacterInputHandling, ViewAnglesAndPositionsThatAreNotFiniteAreRefused) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    auto character = makeCharacter();
    character->setViewAngles({1.0f, 0.5f});
    // Refused as a pair: the finite half, here a pitch of 0, must not replace the 0.5 already set.
    character->setViewAngles({nan, 0.0f});
    character->setViewAngles({0.0f, inf});
    EXPECT_EQ(character->getViewAngles(), (ViewAngles{1.0f, 0.5f}));

    character->setPosition({1.0f, 2.0f, 3.0f});
    character->setPosition({nan, 0.0f, 0.0f});
    character->setPosition({0.0f, -inf, 0.0f});
    EXPECT_EQ(character->getPosition(), Vec3f(1.0f, 2.0f, 3.0f));
    // The ghost object must agree with the reported position after a refusal too, or the two would
    // drift apart.
    EXPECT_EQ(character->getGhostObject()->getWorldTransform().getOrigin(), btVector3(1, 2, 3));
}

TEST(CharacterInputHandling, WalkDirectionTurnsWithTheYawAndTakesTheSpeedOfTheGait) {
    struct Case {
        const char* name;
        Vec3f direction;
        float yaw;
        bool sprint;
        btVector3 expected;
    };
    // Walking speed is 4 and sprinting 8. At yaw pi/2 forward (0, 1) turns into (-1, 0), hence -4
    // on x. Squaring 3e30 gives 9e60, beyond the range of a float, so the length cannot be taken
    // from a plain float sum of squares. A zero direction has no length to divide by and must give
    // no walk.
    const Case cases[] = {
        {"forward at yaw pi/2 walks toward -x", {0, 1, 0}, Pi / 2, false, {-4, 0, 0}},
        {"sprint doubles the speed", {0, 1, 0}, 0.0f, true, {0, 8, 0}},
        {"a long direction is made unit", {3e30f, 0, 0}, 0.0f, false, {4, 0, 0}},
        {"no direction, no walk", {0, 0, 0}, 1.0f, false, {0, 0, 0}},
        {"an infinite direction walks nowhere",
         {std::numeric_limits<float>::infinity(), 0, 0},
         0.0f,
         false,
         {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto character = makeCharacter();
        CharacterInput input;
        input.moveDirection = c.direction;
        input.sprint = c.sprint;
        character->applyInput(input);
        // A direction that is not finite was already cleared; feed the raw value too.
        character->setViewAngles({c.yaw, 0.0f});
        // This is the speed asked for and it is complete after one call. The actual movement in
        // the world builds up over several steps.
        character->updateWalkDirection(0.025f);
        const btVector3 walk = character->getController()->getWalkVelocity();
        // The tolerance is needed because Pi / 2 as a float is not exact, so the cosine leaves a
        // tiny remainder on the other axis.
        EXPECT_NEAR(walk.x(), c.expected.x(), 1e-4f);
        EXPECT_NEAR(walk.y(), c.expected.y(), 1e-4f);
        EXPECT_NEAR(walk.z(), c.expected.z(), 1e-4f);
    }
}

TEST(CharacterSave, SaveDataRoundTripKeepsPlaceViewAndQuickbarButNotVelocity) {
    auto character = makeCharacter(4, 555);
    character->setPosition({1.0f, 2.0f, 3.0f});
    character->setViewAngles({0.75f, -0.5f});
    CharacterSaveData saved;
    character->fillSaveData(saved);
    EXPECT_EQ(saved.owner, 555u);
    EXPECT_EQ(saved.position, Vec3f(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(saved.yaw, 0.75f);
    EXPECT_EQ(saved.pitch, -0.5f);
    EXPECT_EQ(saved.quickbar, Character::defaultQuickbar());

    saved.position = {10.0f, 20.0f, 30.0f};
    // Given a value other than zero so that the zero velocity after loading shows it was ignored.
    saved.velocity = {9.0f, 9.0f, 9.0f};
    saved.quickbar[5] = weldToolUuid;
    auto loaded = makeCharacter(4, 555);
    loaded->loadSaveData(saved);
    EXPECT_EQ(loaded->getPosition(), Vec3f(10.0f, 20.0f, 30.0f));
    EXPECT_EQ(loaded->getVelocity(), Vec3f());
    EXPECT_EQ(loaded->getInput().quickbar[5], weldToolUuid);
    // The quickbar goes into both the current and the local input; with just one of them set, the
    // two would disagree about what the player holds.
    EXPECT_EQ(loaded->getLocalInput().quickbar[5], weldToolUuid);

    // A save record with a position that is not finite leaves the character where it was.
    saved.position = {std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f};
    saved.yaw = std::numeric_limits<float>::infinity();
    loaded->loadSaveData(saved);
    EXPECT_EQ(loaded->getPosition(), Vec3f(10.0f, 20.0f, 30.0f));
}

// ---- in a physics world ------------------------------------------------------------------------

namespace {

// A host registry on a physics world with a static slab whose top face is at z = 0.
class CharacterWorldTest : public ::testing::Test {
protected:
    // Creates the physics object once for all tests of the suite, with one worker. Its world
    // outlives each test, so whatever a test adds it must also take out.
    static void SetUpTestSuite() {
        physics = makeAligned<PhysicsBase>();
        physics->initWithWorkers(1);
    }
    static void TearDownTestSuite() { physics.reset(); }

    CharacterWorldTest()
        : slabShape(btVector3(20.0f, 20.0f, 0.5f)),
          slab(btRigidBody::btRigidBodyConstructionInfo(0.0f, nullptr, &slabShape)), registry(physics) {
        // The box has a half height of 0.5, so a centre at z = -0.5 puts the top face at 0. Mass 0
        // makes the body static in Bullet.
        slab.setWorldTransform(btTransform(btMatrix3x3::getIdentity(), btVector3(0.0f, 0.0f, -0.5f)));
        physics->addStaticObject(&slab);
        registry.initialize();
    }
    ~CharacterWorldTest() override {
        // Loops over a copy of the map, because removeCharacter changes the registry's own while
        // the loop runs.
        for (const auto& [id, character] : std::map(registry.getCharacters())) {
            registry.removeCharacter(character);
        }
        // This runs before the members are destroyed. A slab left in the shared world would be a
        // dangling pointer for the next test.
        physics->removeStaticObject(&slab);
    }

    // One frame the way the game runs it.
    void frame(float dt = 0.025f) {
        // The order matters: a jump request is turned into vertical speed here, the step then
        // moves the character, and finishUpdate reads the result back and ends the request.
        registry.synchronizedUpdate(dt);
        registry.prePhysics(dt);
        physics->step(dt);
        registry.finishUpdate(dt);
    }

    std::shared_ptr<Character> spawn(const btVector3& at) {
        auto character = std::dynamic_pointer_cast<Character>(
            registry.createCharacter(42, CharacterCustomization{}, at, 0.0f, 0.0f));
        // ASSERT_NE cannot be used in a function that returns a value, so this records the failure
        // and returns null. Callers assert again before using the pointer.
        EXPECT_NE(character, nullptr);
        return character;
    }

    bool ghostInWorld(const btCollisionObject* ghost) const {
        const btCollisionObjectArray& objects = physics->getDynamicsWorld()->getCollisionObjectArray();
        // Bullet's search returns the array size when nothing matches. It compares addresses
        // without reading the object, so the question can also be put about a ghost that has been
        // destroyed.
        return objects.findLinearSearch(const_cast<btCollisionObject*>(ghost)) < objects.size();
    }

    static std::shared_ptr<PhysicsBase> physics;
    // Members are built in this order and destroyed in reverse: the shape must exist before the
    // body that points to it, and the registry goes before the slab and the host.
    FakeHost host;
    btBoxShape slabShape;
    btRigidBody slab;
    GOMBase registry;
};

std::shared_ptr<PhysicsBase> CharacterWorldTest::physics;

} // namespace

TEST_F(CharacterWorldTest, SpawnSweepThenCreatedCharacterStandsOnTheSlab) {
    // Sweeps the capsule from z = 512 down to -512 above a point inside the slab's 20-unit half
    // width. It stops with its centre 0.7 above the surface, half the standing height of 1.4.
    const btVector3 spawnPoint =
        registry.sweepCharacterCapsule(btVector3(16, 16, 512), btVector3(0, 0, -1024));
    EXPECT_NEAR(spawnPoint.z(), 0.7f, 0.05f);
    auto character = spawn(spawnPoint);
    ASSERT_NE(character, nullptr);
    // Each test has a fresh registry, whose first character gets id 1.
    EXPECT_EQ(character->getId(), 1);
    EXPECT_EQ(character->getOwner(), 42u);
    EXPECT_EQ(physics->getCharacter(1), character->getController());
    // Five seconds of standing still, long enough for slow sinking or sideways drift to show.
    for (int i = 0; i < 200; ++i) {
        frame();
    }
    EXPECT_NEAR(character->getPosition().z, 0.7f, 0.05f);
    EXPECT_NEAR(character->getPosition().x, 16.0f, 1e-3f);
    EXPECT_NEAR(character->getPosition().y, 16.0f, 1e-3f);
    EXPECT_TRUE(character->isOnGround());
    EXPECT_NEAR(character->getVelocity().z, 0.0f, 1e-3f);
}

TEST_F(CharacterWorldTest, CharacterFallsOntoTheSlabAndStays) {
    // Starts 0.5 above the standing height, so the character has to fall before it can stand.
    auto character = spawn(btVector3(0.0f, 0.0f, 1.2f));
    ASSERT_NE(character, nullptr);
    float lowest = 10.0f;
    for (int i = 0; i < 300; ++i) {
        frame();
        // Follows the lowest point over all frames, because a dip into the slab that is corrected
        // later would not show in the final position.
        lowest = std::min(lowest, character->getPosition().z);
    }
    EXPECT_NEAR(character->getPosition().z, 0.7f, 0.05f);
    EXPECT_GT(lowest, 0.6f); // never sank into the slab
    EXPECT_TRUE(character->isOnGround());
    EXPECT_FLOAT_EQ(character->getAirTime(), 0.0f);
}

TEST_F(CharacterWorldTest, CharacterWalksByItsInputAndJumps) {
    auto character = spawn(btVector3(0.0f, 0.0f, 0.7f));
    ASSERT_NE(character, nullptr);
    // Half a second to settle, since the walk and the jump below start from the ground.
    for (int i = 0; i < 20; ++i) {
        frame();
    }
    ASSERT_TRUE(character->isOnGround());

    CharacterInput walk;
    walk.moveDirection = {0.0f, 1.0f, 0.0f};
    character->applyInput(walk);
    for (int i = 0; i < 40; ++i) { // one second
        frame();
    }
    // One second at speed 4 would cover 4 units, and the start from rest costs some of it. The
    // lower bound leaves room for that.
    EXPECT_GT(character->getPosition().y, 2.5f);
    EXPECT_LT(character->getPosition().y, 4.1f);
    EXPECT_NEAR(character->getPosition().x, 0.0f, 1e-3f);
    EXPECT_NEAR(character->getVelocity().y, 4.0f, 0.2f);

    CharacterInput jump;
    jump.jump = true;
    // This input has no direction, so it ends the walk as well as asking for the jump.
    character->applyInput(jump);
    float highest = 0.0f;
    for (int i = 0; i < 80; ++i) {
        frame();
        highest = std::max(highest, character->getPosition().z);
    }
    EXPECT_GT(highest, 0.7f + 1.0f);
    EXPECT_NEAR(character->getPosition().z, 0.7f, 0.05f);
    EXPECT_TRUE(character->isOnGround());
    const auto jumped = character->getLocalInput().events;
    // The start of the jump is recorded in the local input's events, the landing is looked up in
    // the shown ones. Exactly one of each also means that settling after the spawn raised no
    // landing event.
    EXPECT_EQ(std::count(jumped.begin(), jumped.end(), CE_JUMP_STARTED), 1);
    const auto shown = character->getEvents();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), CE_LANDED), 1);
}

TEST_F(CharacterWorldTest, RemovalTakesTheControllerOutAndDestroyFreesIt) {
    auto character = spawn(btVector3(0.0f, 0.0f, 0.7f));
    ASSERT_NE(character, nullptr);
    btPairCachingGhostObject* ghost = character->getGhostObject();
    ASSERT_TRUE(ghostInWorld(ghost));
    // A weak pointer, so the test can watch the controller's lifetime without prolonging it.
    std::weak_ptr<CharacterController> controller = character->getController();

    // Removal and destruction are two stages: the registry takes the ghost out of the world, but
    // the character goes on owning its controller until destroyPhysics.
    ASSERT_TRUE(registry.removeCharacter(character));
    EXPECT_EQ(physics->getCharacter(character->getId()), nullptr);
    EXPECT_FALSE(ghostInWorld(ghost));
    EXPECT_FALSE(controller.expired()); // the character still holds it

    character->destroyPhysics();
    EXPECT_TRUE(controller.expired());
    EXPECT_EQ(character->getGhostObject(), nullptr);
    character->destroyPhysics(); // twice is harmless
    // Frames after the removal run without it.
    frame();
}

TEST_F(CharacterWorldTest, CharacterDestroyedWhileRegisteredLeavesNoDanglingGhostInTheWorld) {
    const btCollisionObject* ghost = nullptr;
    {
        // Added to the physics world directly and unknown to the registry, so no removeCharacter
        // call cleans up. Losing the last reference at the end of this block must do it.
        auto character = makeAligned<Character>(9, 1);
        character->init(character);
        character->setPosition({0.0f, 0.0f, 0.7f});
        physics->addCharacter(character->getController());
        ghost = character->getGhostObject();
        ASSERT_TRUE(ghostInWorld(ghost));
    }
    EXPECT_EQ(physics->getCharacter(9), nullptr);
    // `ghost` is now just an old address to look for in the world's list; it must not be
    // dereferenced.
    EXPECT_FALSE(ghostInWorld(ghost));
    frame();
}

TEST_F(CharacterWorldTest, CrouchingKeepsTheFeetDownAndALowCeilingKeepsTheCharacterCrouched) {
    auto character = spawn(btVector3(0.0f, 0.0f, 0.7f));
    ASSERT_NE(character, nullptr);
    for (int i = 0; i < 10; ++i) {
        frame();
    }
    CharacterInput crouch;
    crouch.crouch = true;
    character->applyInput(crouch);
    for (int i = 0; i < 10; ++i) {
        frame();
    }
    EXPECT_TRUE(character->isCrouching());
    // The centre drops from 0.7 to 0.4, the same 0.3 by which half the capsule height shrinks, so
    // the feet stay at z = 0.
    EXPECT_NEAR(character->getPosition().z, 0.4f, 0.05f);

    // A ceiling 1.1 above the ground: room for the crouching capsule, not the standing one.
    btBoxShape ceilingShape(btVector3(5.0f, 5.0f, 0.5f));
    btRigidBody ceiling(btRigidBody::btRigidBodyConstructionInfo(0.0f, nullptr, &ceilingShape));
    // The centre at 1.6 less the half height of 0.5 puts the underside at 1.1, between the
    // crouching height of 0.8 and the standing height of 1.4.
    ceiling.setWorldTransform(btTransform(btMatrix3x3::getIdentity(), btVector3(0.0f, 0.0f, 1.6f)));
    physics->addStaticObject(&ceiling);
    // The empty input asks to stand up. isCrouching reports the actual posture, which can differ
    // from the crouch flag in the input.
    character->applyInput(CharacterInput{});
    for (int i = 0; i < 10; ++i) {
        frame();
    }
    EXPECT_TRUE(character->isCrouching());
    EXPECT_NEAR(character->getPosition().z, 0.4f, 0.05f);

    // No new input follows: the character stands up by itself once there is room, so the check for
    // space is repeated in later frames. The body must also leave the shared world before this
    // scope ends.
    physics->removeStaticObject(&ceiling);
    for (int i = 0; i < 10; ++i) {
        frame();
    }
    EXPECT_FALSE(character->isCrouching());
    EXPECT_NEAR(character->getPosition().z, 0.7f, 0.05f);
}

TEST_F(CharacterWorldTest, AJumpRequestJumpsOnlyFromTheGroundRaisesOneEventAndEndsWithTheFrame) {
    struct Case {
        const char* name;
        float startHeight; // above standing on the slab
        bool jumps;
    };
    const Case cases[] = {
        {"standing", 0.0f, true},
        {"falling", 3.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto character = spawn(btVector3(0.0f, 0.0f, 0.7f));
        ASSERT_NE(character, nullptr);
        frame();
        frame();
        character->setPosition({0.0f, 0.0f, 0.7f + c.startHeight});
        // Two frames let the ground contact catch up with the new height; the assertion below
        // confirms that the case really starts on the ground or in the air.
        frame();
        frame();
        ASSERT_EQ(character->isOnGround(), c.jumps);
        const float before = character->getController()->getVerticalVelocity();
        // Drops the events collected so far, so the count at the end belongs to this one request.
        character->clearLocalInputEvents();

        CharacterInput jump;
        jump.jump = true;
        character->applyInput(jump);
        // The frame is spelled out here so that the vertical speed can be read before the physics
        // step has changed it. A falling character must keep exactly the speed it had.
        registry.synchronizedUpdate(0.025f);
        EXPECT_FLOAT_EQ(character->getController()->getVerticalVelocity(),
                        c.jumps ? CharacterController::JumpSpeed : before);
        registry.prePhysics(0.025f);
        physics->step(0.025f);
        registry.finishUpdate(0.025f);
        // The request ends with the frame even when it was refused in the air. Otherwise the
        // falling character would jump as soon as it landed.
        EXPECT_FALSE(character->getInput().jump);
        // Nothing more comes of the one request in the frames after.
        for (int i = 0; i < 80; ++i) {
            frame();
        }
        const auto raised = character->getLocalInput().events;
        EXPECT_EQ(std::count(raised.begin(), raised.end(), CE_JUMP_STARTED), c.jumps ? 1 : 0);
        EXPECT_TRUE(character->isOnGround());
        // The next case spawns at the same spot, so this character has to be out of the way.
        registry.removeCharacter(character);
    }
}

TEST_F(CharacterWorldTest, LandingRaisesTheLandingEventOnlyAfterMoreThanAFifthOfASecondInTheAir) {
    struct Case {
        const char* name;
        float dropHeight;
        float airTime; // as the character counted it when it landed
        bool landingEvent;
    };
    // With steps of 0.025 s the three drops last 7, 8 and 10 frames. Eight frames make 0.2 s,
    // which is not yet more than the limit, so the middle case pins the comparison as strictly
    // greater.
    const Case cases[] = {
        {"0.175 s in the air", 0.45f, 0.175f, false},
        {"0.2 s in the air: eight frames of 0.025 s", 0.52f, 0.2f, false},
        {"0.25 s in the air", 0.77f, 0.25f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto character = spawn(btVector3(0.0f, 0.0f, 0.7f));
        ASSERT_NE(character, nullptr);
        for (int i = 0; i < 5; ++i) {
            frame();
        }
        ASSERT_TRUE(character->isOnGround());
        // Empties the shown events first, so that nothing left from the spawn is counted as this
        // landing.
        character->takeEvents();
        character->setPosition({0.0f, 0.0f, 0.7f + c.dropHeight});
        float longest = 0.0f;
        for (int i = 0; i < 40; ++i) {
            frame();
            // The air time is back at 0 once the character stands, so the largest value seen
            // stands for the whole fall.
            longest = std::max(longest, character->getAirTime());
        }
        ASSERT_TRUE(character->isOnGround());
        EXPECT_NEAR(longest, c.airTime, 1e-5f);
        const auto shown = character->getEvents();
        EXPECT_EQ(std::count(shown.begin(), shown.end(), CE_LANDED), c.landingEvent ? 1 : 0);
        registry.removeCharacter(character);
    }
}

TEST_F(CharacterWorldTest, AWalkGoesTheWayTheViewIsTurned) {
    struct Case {
        const char* name;
        float yaw;
        float dx;
        float dy;
    };
    // Forward is +y at yaw 0. A second of walking at 4 covers 3.6: the speed-up from rest
    // (blended in by 0.2 a step) costs 4 steps' worth.
    const Case cases[] = {
        {"yaw 0: +y", 0.0f, 0.0f, 1.0f},
        {"yaw pi/2: -x", Pi / 2, -1.0f, 0.0f},
        {"yaw pi: -y", Pi, 0.0f, -1.0f},
        {"yaw -pi/2: +x", -Pi / 2, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto character = spawn(btVector3(0.0f, 0.0f, 0.7f));
        ASSERT_NE(character, nullptr);
        frame();
        CharacterInput forward;
        forward.moveDirection = {0.0f, 1.0f, 0.0f};
        character->applyInput(forward);
        // The direction in the input is relative to the view. The input stays the same in all four
        // cases and the yaw alone decides where the character goes.
        character->setViewAngles({c.yaw, 0.0f});
        // Taken after the first frame, so the distance does not include any settling from the
        // spawn.
        const Vec3f start = character->getPosition();
        for (int i = 0; i < 40; ++i) {
            frame();
        }
        const Vec3f end = character->getPosition();
        // Each step closes a fifth of the gap to full speed, so the shortfall is 0.8, 0.64, 0.51
        // and so on of a step, adding up to about 4 steps. A step covers 0.1, which makes 4.0 -
        // 0.4 = 3.6.
        EXPECT_NEAR(end.x - start.x, c.dx * 3.6f, 0.01f);
        EXPECT_NEAR(end.y - start.y, c.dy * 3.6f, 0.01f);
        EXPECT_NEAR(end.z - start.z, 0.0f, 0.01f);
        registry.removeCharacter(character);
    }
}

namespace {

// The ways a position and a velocity reach a character from outside.
enum class PlacePath { SetPosition, CreateData, ReceivedState, SaveRecord };

// Sends a position, and a velocity where the path carries one, into the character by the chosen
// way. SetPosition and CreateData ignore the velocity argument.
void placeThrough(PlacePath path, Character& character, const Vec3f& position, const Vec3f& velocity) {
    switch (path) {
    case PlacePath::SetPosition:
        character.setPosition(position);
        break;
    case PlacePath::CreateData: {
        // The sender would refuse a non-finite position itself. It therefore writes valid create
        // data from the origin, and the tested position is then written over those bytes.
        auto sender = makeCharacter(character.getId(), character.getOwner());
        sender->setPosition({0.0f, 0.0f, 0.0f});
        BitStream stream;
        sender->serializeCreate(0, stream);
        // The position follows the id (32 bits) and the owner (64 bits).
        stream.writeAt(32 + 64, position);
        character.deserializeCreate(stream, false);
        break;
    }
    case PlacePath::ReceivedState: {
        BitStream stream;
        ViewAngles{}.serialize(stream);
        stream.write(Float4Record{position.x, position.y, position.z, 0.0f});
        stream.write(Float4Record{velocity.x, velocity.y, velocity.z, 0.0f});
        // No tick offset source is installed in this test, so the received place is expected
        // exactly, even with a velocity.
        character.deserializeState(1, stream);
        break;
    }
    case PlacePath::SaveRecord: {
        CharacterSaveData record;
        // Fills the record from the character first, so that owner, view and quickbar are valid
        // and only the two vectors are under test.
        character.fillSaveData(record);
        record.position = position;
        record.velocity = velocity;
        character.loadSaveData(record);
        break;
    }
    }
}

} // namespace

TEST(CharacterPlacement, EveryWayInRefusesAPositionOrVelocityThatIsNotFinite) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Vec3f good(4.0f, 5.0f, 6.0f);
    const Vec3f still(0.0f, 0.0f, 0.0f);
    struct Case {
        const char* name;
        PlacePath path;
        Vec3f position;
        Vec3f velocity;
        bool placed;
    };
    // Bad values appear in different components and with both signs of infinity, so a check of
    // only one component or only for NaN would fail somewhere in the table.
    const Case cases[] = {
        {"set position: finite", PlacePath::SetPosition, good, still, true},
        {"set position: NaN", PlacePath::SetPosition, {nan, 5, 6}, still, false},
        {"set position: infinite", PlacePath::SetPosition, {4, inf, 6}, still, false},
        {"set position: minus infinite", PlacePath::SetPosition, {4, 5, -inf}, still, false},
        {"create data: finite", PlacePath::CreateData, good, still, true},
        {"create data: NaN", PlacePath::CreateData, {4, nan, 6}, still, false},
        {"create data: infinite", PlacePath::CreateData, {inf, 5, 6}, still, false},
        {"received state: finite", PlacePath::ReceivedState, good, {1, 0, 0}, true},
        {"received state: NaN position", PlacePath::ReceivedState, {4, 5, nan}, still, false},
        {"received state: infinite position", PlacePath::ReceivedState, {-inf, 5, 6}, still, false},
        {"received state: NaN velocity", PlacePath::ReceivedState, good, {nan, 0, 0}, false},
        {"received state: infinite velocity", PlacePath::ReceivedState, good, {0, 0, inf}, false},
        {"save record: finite", PlacePath::SaveRecord, good, still, true},
        {"save record: NaN position", PlacePath::SaveRecord, {nan, nan, nan}, still, false},
        {"save record: infinite position", PlacePath::SaveRecord, {4, 5, inf}, still, false},
        // The saved velocity is never applied, finite or not.
        {"save record: NaN velocity", PlacePath::SaveRecord, good, {nan, 0, 0}, true},
    };
    // Differs from both the good position and the origin, so keeping the old place cannot be
    // mistaken for a reset to zero.
    const Vec3f before(1.0f, 2.0f, 3.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto character = makeCharacter();
        character->setPosition(before);
        if (c.path == PlacePath::CreateData) {
            // A replica takes its create data before its physics exists.
            character = makeAligned<Character>(7, 1);
            character->setPosition(before);
        }
        placeThrough(c.path, *character, c.position, c.velocity);
        const Vec3f expected = c.placed ? good : before;
        // Without init there is no ghost to look at. The stored position is checked first, then
        // init has to build the physics at that place.
        if (c.path == PlacePath::CreateData) {
            EXPECT_EQ(character->getPosition(), expected);
            character->init(character);
        }
        const btVector3 ghost = character->getGhostObject()->getWorldTransform().getOrigin();
        EXPECT_EQ(ghost, btVector3(expected.x, expected.y, expected.z));
        // The start of the step must be at the ghost's place as well, after a placement just as
        // after a refusal.
        EXPECT_EQ(character->getController()->getStepStartPosition(), ghost);
        const btVector3 velocity = character->getController()->getVelocity();
        EXPECT_TRUE(std::isfinite(velocity.x()) && std::isfinite(velocity.y()) &&
                    std::isfinite(velocity.z()));
        // Runs the read-back after the step once, to show that it does not bring a non-finite
        // value into the character either.
        character->postPhysics();
        EXPECT_TRUE(character->getPosition().isFinite());
        EXPECT_TRUE(character->getVelocity().isFinite());
        if (c.path == PlacePath::ReceivedState) {
            // A refused state must not enter the history, where later use of the entries would
            // meet the bad numbers.
            EXPECT_EQ(character->getStates().size(), c.placed ? 1u : 0u);
        }
    }
}

// ---- the name tag ------------------------------------------------------------------------------

namespace {

// A name tag box that keeps what it was last told, seen from a camera the test places.
class RecordingNameTag : public NameTagView {
public:
    // The flag is shared with the test because the tag itself is owned elsewhere: it can still be
    // read after the tag has been destroyed.
    explicit RecordingNameTag(std::shared_ptr<bool> gone) : gone(std::move(gone)) {}
    ~RecordingNameTag() override { *gone = true; }
    // Destroying a copy would set the shared flag while the real tag still exists.
    RecordingNameTag(const RecordingNameTag&) = delete;
    RecordingNameTag& operator=(const RecordingNameTag&) = delete;

    // Fills in the view in any case; the return value tells whether there is a camera to use it
    // with.
    bool getView(NameTagPlacement::View& out) const override {
        out = view;
        return hasCamera;
    }
    void setText(const std::string& text, int32_t height, int32_t& width, int32_t& boxHeight) override {
        caption = text;
        fontHeight = height;
        // A fixed width of 120, and a box as high as the font, make the expected corner computable
        // without real text measurement.
        width = 120;
        boxHeight = height;
    }
    void show(int32_t x, int32_t y, float value) override {
        visible = true;
        left = x;
        top = y;
        alpha = value;
    }
    // Clears the flag alone, so corner and alpha keep the values of the last show.
    void hide() override { visible = false; }

    std::shared_ptr<bool> gone;
    NameTagPlacement::View view;
    bool hasCamera = true;
    bool visible = false;
    std::string caption;
    int32_t fontHeight = 0;
    int32_t left = 0;
    int32_t top = 0;
    float alpha = 0.0f;
};

// A camera at `at` looking along +Y with Z up and a 90 degree view in an 800 x 600 window.
NameTagPlacement::View cameraAlongY(const Vec3f& at, float facing = 1.0f) {
    NameTagPlacement::View view;
    view.position = at;
    view.direction = {0.0f, facing, 0.0f};
    // Written row by row: clip x is the sideways offset, clip y the height difference, and both
    // depth and w are the distance ahead, facing * (y - at.y). From (0, 0, 1.2) the point (0, 10,
    // 1.9) gives y 0.7 and w 10, so 0.07 after the division. Points behind the camera get a
    // negative w.
    view.viewProjection = {facing, 0,      0, -facing * at.x, //
                           0,      0,      1, -at.z,          //
                           0,      facing, 0, -facing * at.y, //
                           0,      facing, 0, -facing * at.y};
    view.windowWidth = 800;
    view.windowHeight = 600;
    return view;
}

} // namespace

// Another player's tag in the physics world: shown above the head at the placement's corner
// while nothing but ghosts (the viewer's own capsule, the character's) lies between camera and
// anchor; hidden behind a wall, behind the camera, at the camera, for the local character and
// without a camera; gone with the released visual.
TEST_F(CharacterWorldTest, NameTagIsShownOnlyWhereTheCameraCanSeeTheHead) {
    auto other = spawn(btVector3(0.0f, 10.0f, 0.7f));
    ASSERT_NE(other, nullptr);
    // The viewer's own character, its camera inside its capsule.
    auto viewer = spawn(btVector3(0.0f, 0.0f, 0.7f));
    ASSERT_NE(viewer, nullptr);
    frame();
    const Vec3f at = other->getInterpolatedPosition(physics->getAccumulatedTime());
    // The tag hangs 1.2 above the character's centre, so at about z = 1.9 for a standing one.
    const Vec3f anchor(at.x, at.y, at.z + 1.2f);

    auto gone = std::make_shared<bool>(false);
    auto graphics = std::make_shared<CharacterGraphics>();
    graphics->init(graphics);
    graphics->setCharacter(other);
    graphics->setCaption(" Alice ");
    graphics->setNameTag(std::make_unique<RecordingNameTag>(gone));
    // The graphics object owns the tag. This reference ends with release, after which the test may
    // look only at `gone`.
    auto& tag = *static_cast<RecordingNameTag*>(graphics->getNameTag());

    // In plain sight, 10 units ahead at the anchor's height: centred, lowered by 0.7 / 10.
    tag.view = cameraAlongY({0.0f, anchor.y - 10.0f, anchor.z});
    graphics->updateNameTag();
    ASSERT_TRUE(tag.visible);
    EXPECT_TRUE(graphics->isNameTagShown());
    EXPECT_EQ(tag.caption, " Alice ");
    EXPECT_EQ(tag.fontHeight, 30);
    EXPECT_FLOAT_EQ(tag.alpha, 1.0f);
    // Centred on the 800-wide window: 400 less half of the box width of 120.
    EXPECT_EQ(tag.left, 400 - 60);
    // The offset of 0.07 times the half height of 300 is 21 pixels below the middle, so the box is
    // centred at 321 and starts half its height of 30 above that. One pixel is allowed for
    // rounding.
    EXPECT_NEAR(tag.top, 321 - 15, 1);

    // From inside the viewer's capsule (a ghost): still seen.
    tag.view = cameraAlongY({0.0f, 0.0f, 1.2f});
    graphics->updateNameTag();
    EXPECT_TRUE(tag.visible);

    struct Case {
        const char* what;
        NameTagPlacement::View view;
    };
    // The projection divides by the distance ahead. It is negative in the first case, zero in the
    // second and 1e-5 in the third, and none of them may yield a tag position.
    const Case hidden[] = {
        {"behind the camera", cameraAlongY({0.0f, 0.0f, 1.2f}, -1.0f)},
        {"at the camera (characters overlapping)", cameraAlongY(anchor)},
        {"camera a hair from the anchor", cameraAlongY({anchor.x, anchor.y - 1.0e-5f, anchor.z})},
    };
    for (const Case& c : hidden) {
        SCOPED_TRACE(c.what);
        // Shows the tag first, so that it is this case that hides it and not the one before.
        tag.view = cameraAlongY({0.0f, 0.0f, 1.2f});
        graphics->updateNameTag();
        ASSERT_TRUE(tag.visible);
        tag.view = c.view;
        graphics->updateNameTag();
        EXPECT_FALSE(tag.visible);
    }

    // A wall between the camera and the head.
    btBoxShape wallShape(btVector3(5.0f, 0.25f, 5.0f));
    btRigidBody wall(btRigidBody::btRigidBodyConstructionInfo(0.0f, nullptr, &wallShape));
    // The wall is 0.5 thick around y = 5 and reaches from z = -3 to 7, right across the line from
    // the camera at y = 0 to the head at y = 10.
    wall.setWorldTransform(btTransform(btMatrix3x3::getIdentity(), btVector3(0.0f, 5.0f, 2.0f)));
    physics->addStaticObject(&wall);
    tag.view = cameraAlongY({0.0f, 0.0f, 1.2f});
    graphics->updateNameTag();
    EXPECT_FALSE(tag.visible) << "behind a wall";
    EXPECT_FALSE(graphics->isNameTagShown());
    // Taken out before wall and shape go out of scope. The tag coming back also shows that the
    // line of sight is tested anew on each update.
    physics->removeStaticObject(&wall);
    graphics->updateNameTag();
    EXPECT_TRUE(tag.visible);

    tag.hasCamera = false;
    graphics->updateNameTag();
    EXPECT_FALSE(tag.visible) << "no camera";
    tag.hasCamera = true;

    graphics->setLocal(true);
    graphics->updateNameTag();
    EXPECT_FALSE(tag.visible) << "the local character's own tag";
    // Switching back restores the tag on the next update, so being local hides it without
    // discarding it.
    graphics->setLocal(false);
    graphics->updateNameTag();
    EXPECT_TRUE(tag.visible);

    // Releasing the visual destroys the tag at once, although the test still holds the graphics
    // object.
    graphics->release();
    EXPECT_TRUE(*gone);
    EXPECT_EQ(graphics->getNameTag(), nullptr);
    graphics->updateNameTag(); // nothing left to place
}
