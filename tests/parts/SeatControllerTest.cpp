// The driver's seat: sitting and leaving through the host, the sender check, the quickbar
// slots, the update and request layouts, and letting the occupant go when the seat or the
// character leaves.

#include "SeatTestSupport.h"

#include "objects/database/ItemUuid.h"
#include "objects/model/ChildShape.h"
#include "objects/model/Joint.h"
#include "objects/shapes/BoxShape.h"
#include "parts/driving/SeatController.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace seattest;

namespace {

const ItemUuid seatPartUuid = makeItemUuid("4e5f6071-8293-4a41-b5c6-d7e8f90a1b2c");

// A host seat, a replica of it on a player's machine, Ada and Brin.
class SeatTest : public ::testing::Test {
protected:
    // The hooks go in first, so a sound, panel or message raised while the rest is set up lands in
    // the log too. The seat is the host's because makeSeat defaults to authoritative. The
    // registry's ownId stays 0 here, which is neither player's owner id, so a test that depends on
    // whose machine this is sets it first.
    SeatTest() {
        hooks.install();
        ada = makeCharacter(registry, AdaId, AdaOwner, Vec3f(1.0f, 2.0f, 3.0f));
        brin = makeCharacter(registry, BrinId, BrinOwner, Vec3f(4.0f, 5.0f, 6.0f));
        seat = makeSeat<SeatController>(registry, SeatId);
    }
    // The hooks hold a pointer to the fixture's log. They are reset in the destructor body, which
    // runs before the members are destroyed, so no later call can write into a dead log.
    ~SeatTest() override { resetControllerHooks(); }

    // A request naming `requested`, as the player whose character is `sender` sends it.
    void request(int32_t sender, int32_t requested) {
        BitStream stream;
        // The id travels as an unsigned 32-bit word, so -1 (nobody) is sent as 0xFFFFFFFF.
        stream.write(static_cast<uint32_t>(requested));
        sendRequest(*seat, sender, stream);
    }

    // Declared first and so destroyed last: the log outlives the registry, the characters and the
    // seat, which may still reach it through the hooks.
    HookLog hooks;
    Registry registry;
    std::shared_ptr<Character> ada;
    std::shared_ptr<Character> brin;
    std::shared_ptr<SeatController> seat;
};

// Reduces the log to event names in the order they were played, for tests that don't care where a
// sound was.
std::vector<std::string> eventsOf(const HookLog& log) {
    std::vector<std::string> out;
    for (const auto& sound : log.sounds) {
        out.push_back(sound.event);
    }
    return out;
}

} // namespace

// ---- sitting and leaving -----------------------------------------------------------------------

TEST_F(SeatTest, OnePlayerSitsTheSecondIsRefusedAndTheOccupantLeavesWithUseOrJump) {
    // Both keys run against the same seat and characters, so a pass has to end with the seat free.
    // Standing up leaves Ada one unit higher, which is why her position is read again in each
    // pass: z is 3 in the first and 4 in the second.
    for (const int32_t leaveKey : {SeatControl::C_Use, SeatControl::C_Jump}) {
        SCOPED_TRACE(leaveKey);
        registry.ownId = AdaOwner; // the host player is Ada
        hooks.clear();

        // Ada asks from her machine: the request goes out, nothing changes before the host acts.
        const Vec3f at = ada->getPosition();
        // The result is false although the press leaves a request pending; hasPendingRequest is
        // what tells that there is something to send.
        EXPECT_FALSE(seat->interact(ada));
        EXPECT_TRUE(seat->hasPendingRequest());
        EXPECT_EQ(seat->getSeatedCharacter(), nullptr);
        // One seat plays both ends: forward writes its request, clears the pending mark and hands
        // the bytes back to it as the host. The occupant changes in that last step.
        forward(*seat, *seat, AdaId);
        EXPECT_FALSE(seat->hasPendingRequest());
        EXPECT_EQ(seat->getSeatedCharacter(), ada);
        EXPECT_EQ(ada->getSeat(), seat);
        EXPECT_TRUE(ada->isSeated());
        EXPECT_TRUE(seat->isActive());
        EXPECT_TRUE(seat->isChanged());
        ASSERT_EQ(hooks.sounds.size(), 1u);
        EXPECT_EQ(hooks.sounds[0].event, "enter");
        // The enter sound is expected where Ada was before the request, with no velocity, as she
        // was standing still.
        EXPECT_EQ(hooks.sounds[0].position, btVector3(at.x, at.y, at.z));
        EXPECT_EQ(hooks.sounds[0].velocity, btVector3(0.0f, 0.0f, 0.0f));
        ASSERT_EQ(hooks.panels.size(), 1u); // Ada is this machine's player: her panel opens
        EXPECT_EQ(hooks.panels[0], seat);

        // Brin asks for the occupied seat from his own machine: the hint shows there, the
        // request still goes out, and the host refuses it.
        registry.ownId = BrinOwner;
        hooks.clear();
        seat->interact(brin);
        ASSERT_EQ(hooks.messages.size(), 1u);
        EXPECT_EQ(hooks.messages[0].text, "This Seat is occupied");
        EXPECT_FLOAT_EQ(hooks.messages[0].seconds, 4.0f);
        // Ada's sitting down already marked the seat as changed. Clearing the mark here makes the
        // isChanged check below speak for Brin's refused request alone.
        seat->markSynced();
        forward(*seat, *seat, BrinId);
        EXPECT_EQ(seat->getSeatedCharacter(), ada);
        EXPECT_EQ(brin->getSeat(), nullptr);
        EXPECT_TRUE(seat->isChanged()); // an update still goes out
        EXPECT_TRUE(hooks.sounds.empty());
        EXPECT_TRUE(hooks.panels.empty());

        // The occupant leaves with the key: the seat asks for her, the host lets her go.
        registry.ownId = AdaOwner;
        hooks.clear();
        EXPECT_TRUE(seat->controlPressed(leaveKey));
        // The press only records whom to ask for; she is still seated until the request is
        // forwarded. Letting go of the same key is not handled by the seat, unlike a slot key.
        EXPECT_EQ(seat->getRequestedCharacterId(), AdaId);
        EXPECT_FALSE(seat->controlReleased(leaveKey));
        forward(*seat, *seat, AdaId);
        EXPECT_EQ(seat->getSeatedCharacter(), nullptr);
        EXPECT_EQ(ada->getSeat(), nullptr);
        EXPECT_FALSE(seat->isActive());
        EXPECT_EQ(eventsOf(hooks), std::vector<std::string>{"exit"});
        EXPECT_FLOAT_EQ(ada->getPosition().z, at.z + 1.0f); // stood up above the seat
        // The exit sound is placed at the raised position, so it is played with the position she
        // has after standing up, not the one she sat at.
        EXPECT_EQ(hooks.sounds[0].position, btVector3(at.x, at.y, at.z + 1.0f));
        // Opening and closing go through the same hook. The log was cleared after she sat down, so
        // this single entry is the closing.
        ASSERT_EQ(hooks.panels.size(), 1u); // her panel closes
        EXPECT_TRUE(hooks.messages.empty());
    }
}

// Each row starts from a free seat, seats someone if it asks for that, sends one request and
// compares the occupant. A request is a toggle: it seats the sender's character if the seat is
// free and stands it up if it is the occupant.
TEST_F(SeatTest, ARequestActsOnlyForTheSendersOwnCharacter) {
    struct Case {
        const char* name;
        int32_t seated;    // who sits before the request (-1 nobody)
        int32_t sender;    // the sender's character (-1 a sender without one)
        int32_t requested; // the id in the request
        int32_t expected;  // who sits afterwards
    };
    // Character 77 is both sender and requested id, so that row gets past the sender check and
    // fails because the registry has no such character. In the last row the sender is real but the
    // request names -1.
    const Case cases[] = {
        {"own character sits", -1, AdaId, AdaId, AdaId},
        {"another player's character", -1, BrinId, AdaId, -1},
        {"sender without a character", -1, -1, AdaId, -1},
        {"another player asks the occupant out", AdaId, BrinId, AdaId, AdaId},
        {"the occupant leaves", AdaId, AdaId, AdaId, -1},
        {"unknown character", -1, 77, 77, -1},
        {"no character named", -1, AdaId, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.seated > 0) {
            request(c.seated, c.seated);
            ASSERT_EQ(seat->getSeatedCharacter()->getId(), c.seated);
        }
        // Seating the first occupant marks the seat as changed, so the mark is cleared before the
        // request under test. The check further down then shows that a refused request marks the
        // seat too, which sends the asking player the true state.
        seat->markSynced();
        request(c.sender, c.requested);
        const auto occupant = seat->getSeatedCharacter();
        EXPECT_EQ(occupant ? occupant->getId() : -1, c.expected);
        EXPECT_EQ(ada->getSeat() != nullptr, c.expected == AdaId);
        EXPECT_EQ(brin->getSeat(), nullptr);
        EXPECT_TRUE(seat->isChanged());
        // Frees the seat for the next row whatever this one left behind; in the rows that seat
        // nobody it is called on an empty seat.
        seat->releaseOccupant();
    }
}

TEST_F(SeatTest, TheRequestWithoutASenderAppliesNothing) {
    // Only the host's request path says who sent a request; read alone, it seats nobody.
    BitStream stream;
    stream.write(static_cast<uint32_t>(AdaId));
    BitStream in(stream.getData(), stream.getNumberOfBytesUsed(), false);
    // Calls the plain read rather than deserializeRequestFrom, which the helpers use and which
    // takes the sender's character id.
    seat->deserializeRequest(in);
    EXPECT_EQ(seat->getSeatedCharacter(), nullptr);
    EXPECT_TRUE(seat->isChanged());
}

TEST_F(SeatTest, ACharacterSeatedElsewhereStaysThere) {
    auto other = makeSeat<SeatController>(registry, SeatId + 1);
    request(AdaId, AdaId);
    ASSERT_EQ(ada->getSeat(), seat);
    BitStream stream;
    stream.write(static_cast<uint32_t>(AdaId));
    // Ada asks for herself, so the sender check is met and the second seat is free. What stops her
    // is that she already has a seat; she is not moved over, and the first seat keeps her.
    sendRequest(*other, AdaId, stream);
    EXPECT_EQ(other->getSeatedCharacter(), nullptr);
    EXPECT_EQ(ada->getSeat(), seat);
    EXPECT_EQ(seat->getSeatedCharacter(), ada);
}

TEST_F(SeatTest, LeavingReleasesTheSlotsOnlyOnTheDriversMachine) {
    auto button = makeSlotPart(50, ControllerTypeButton);
    auto lever = makeSlotPart(51, ControllerTypeLever);
    registry.addController(button);
    registry.addController(lever);
    ASSERT_TRUE(seat->connectOutput(button));
    ASSERT_TRUE(seat->connectOutput(lever));
    // Ada drives in both passes and only the machine's owner changes. The pass for Brin's machine
    // shows what a host does for a driver who plays elsewhere.
    for (const uint64_t machine : {AdaOwner, BrinOwner}) {
        SCOPED_TRACE(machine);
        registry.ownId = machine;
        button->calls.clear();
        lever->calls.clear();
        request(AdaId, AdaId);
        EXPECT_TRUE(seat->controlPressed(SeatControl::C_Item0)); // holds the button down
        // The same request again stands her up. The slot key is never released in this test, so a
        // release in the calls must come from her leaving.
        request(AdaId, AdaId);
        const bool driversMachine = machine == AdaOwner;
        const std::vector<std::string> expectedButton =
            driversMachine ? std::vector<std::string>{"interact 1", "release 1"}
                           : std::vector<std::string>{"interact 1"};
        EXPECT_EQ(button->calls, expectedButton);
        // The lever was never pressed, yet it is released on the driver's machine: leaving
        // releases the connected slots without asking which were held.
        EXPECT_EQ(lever->calls,
                  driversMachine ? std::vector<std::string>{"release 1"} : std::vector<std::string>{});
    }
}

// ---- letting go without a request ----------------------------------------------------------------

TEST_F(SeatTest, TheOccupantIsLetGoSilentlyWhenTheSeatOrTheCharacterGoes) {
    struct Case {
        const char* name;
        std::function<void(const std::shared_ptr<ChildShape>&)> remove;
    };
    // Three ways for the occupant to be let go, none of them a request. The first acts on the
    // part, the other two ignore it. The removal message is an empty stream, so letting go cannot
    // depend on anything read from it.
    const Case cases[] = {
        {"the seat part loses its controller",
         [](const std::shared_ptr<ChildShape>& part) { part->removeController(); }},
        {"the character leaves the world",
         [this](const std::shared_ptr<ChildShape>&) { registry.removeCharacter(ada); }},
        {"the removal reaches a replica",
         [this](const std::shared_ptr<ChildShape>&) {
             BitStream none;
             seat->deserializeRemove(none);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto shape = makeAligned<BoxShape>(seatPartUuid, 0u, Vec3i(1, 1, 1), 1000.0f, false);
        // The part gets the id the seat was registered under, so part and controller agree when
        // the seat is attached.
        auto part = makeAligned<ChildShape>(Vec3i(0, 0, 0), Vec3i(0, 0, 1), Vec3i(1, 0, 0), shape, SeatId);
        part->setSelf(part);
        part->setController(seat);
        auto button = makeSlotPart(50, ControllerTypeButton);
        ASSERT_TRUE(seat->connectOutput(button));
        registry.ownId = AdaOwner;
        request(AdaId, AdaId);
        ASSERT_EQ(ada->getSeat(), seat);
        // Holds a slot down on the driver's own machine, the case in which leaving by request
        // would release it. The empty call list after the removal therefore shows that the
        // releases are really skipped.
        seat->controlPressed(SeatControl::C_Item0);
        const Vec3f seatedAt = ada->getPosition();
        // Cleared after sitting down and pressing, so whatever is logged from here on comes from
        // the removal.
        hooks.clear();
        button->calls.clear();

        c.remove(part);
        EXPECT_EQ(seat->getSeatedCharacter(), nullptr);
        EXPECT_EQ(ada->getSeatId(), -1);
        EXPECT_TRUE(hooks.sounds.empty());
        EXPECT_TRUE(button->calls.empty()); // no slot releases
        ASSERT_EQ(hooks.panels.size(), 1u); // the local player's panel closes
        EXPECT_FLOAT_EQ(ada->getPosition().z, seatedAt.z + 1.0f);

        // Fresh for the next case.
        seat->disconnectAllOutputs();
        // Only the second row takes Ada out of the registry; in the others she is added again
        // under the same id. The seat is replaced by a new one, as the old one has been through a
        // removal.
        registry.addCharacter(ada);
        registry.removeController(seat);
        seat = makeSeat<SeatController>(registry, SeatId);
    }
}

// ---- quickbar ----------------------------------------------------------------------------------

TEST_F(SeatTest, SlotsFollowTheConnectionOrderAndCloseUpWhenOneGoes) {
    auto lever = makeSlotPart(50, ControllerTypeLever);
    auto button = makeSlotPart(51, ControllerTypeButton);
    auto radio = makeSlotPart(52, ControllerTypeRadio);
    auto engine = makeSlotPart(53, ControllerTypeElectricMotor);
    for (const auto& part : {lever, button, radio, engine}) {
        registry.addController(part);
    }
    ASSERT_TRUE(seat->connectOutput(lever));
    ASSERT_TRUE(seat->connectOutput(button));
    ASSERT_TRUE(seat->connectOutput(radio));
    // The connect tool asks first and gets nothing for a kind the seat does not drive; the
    // host's link itself does not check, and such an output takes no slot.
    EXPECT_EQ(seat->outputCapacity(ControllerTypeElectricMotor), 0);
    ASSERT_TRUE(seat->connectOutput(engine));
    EXPECT_EQ(seat->getSlots(), (std::vector<std::shared_ptr<ControllerBase>>{lever, button, radio}));
    EXPECT_EQ(seat->getOutputSlot(radio), 2);
    EXPECT_EQ(seat->getOutputSlot(engine), -1);

    // Slot 1 goes, so the radio moves from slot 2 to slot 1. That is why the second item key
    // reaches it in the table below.
    ASSERT_TRUE(seat->disconnectOutput(button));
    EXPECT_EQ(seat->getSlots(), (std::vector<std::shared_ptr<ControllerBase>>{lever, radio}));
    EXPECT_FALSE(button->hasInput(seat));

    request(AdaId, AdaId);
    struct Press {
        int32_t control;
        bool handled;
        std::shared_ptr<SlotPart> reached; // null: no slot reached
    };
    // Being handled and reaching a slot are separate things. With two slots in use, item keys 7
    // and 9 are still swallowed, as are attack and create, while left and exit are passed on.
    const Press presses[] = {
        {SeatControl::C_Item0, true, lever},       {SeatControl::C_Item0 + 1, true, radio},
        {SeatControl::C_Item0 + 7, true, nullptr}, {SeatControl::C_Item9, true, nullptr},
        {SeatControl::C_Attack, true, nullptr},    {SeatControl::C_Create, true, nullptr},
        {SeatControl::C_Left, false, nullptr},     {SeatControl::C_Exit, false, nullptr},
    };
    for (const Press& p : presses) {
        SCOPED_TRACE(p.control);
        for (const auto& part : {lever, button, radio, engine}) {
            part->calls.clear();
        }
        EXPECT_EQ(seat->controlPressed(p.control), p.handled);
        // On release just the ten item keys count as handled, empty slots included. Attack and
        // create are taken on the press but not on the release.
        const bool slotKey = p.control >= SeatControl::C_Item0 && p.control <= SeatControl::C_Item9;
        EXPECT_EQ(seat->controlReleased(p.control), slotKey);
        for (const auto& part : {lever, button, radio, engine}) {
            // All four parts are compared, so a key that also reached a wrong part would fail.
            // With a null `reached`, no part matches and each must have an empty list.
            const std::vector<std::string> expected =
                part == p.reached ? std::vector<std::string>{"interact 1", "release 1"}
                                  : std::vector<std::string>{};
            EXPECT_EQ(part->calls, expected);
        }
    }
    EXPECT_EQ(seat->getSeatedCharacter(), ada); // none of these keys asks to leave

    // Three links remain: lever, radio and engine. The engine is counted although it has no slot,
    // because it is still a linked output.
    EXPECT_EQ(seat->disconnectAllOutputs(), 3);
    EXPECT_TRUE(seat->getSlots().empty());
    EXPECT_FALSE(lever->hasInput(seat));
}

TEST_F(SeatTest, TenSlotsThenTheEleventhIsRefusedWithItsMessage) {
    std::vector<std::shared_ptr<SlotPart>> parts;
    const int32_t kinds[] = {ControllerTypeButton, ControllerTypeLever, ControllerTypeRadio};
    for (int32_t i = 0; i < SeatController::SlotCount; ++i) {
        const int32_t kind = kinds[i % 3];
        // The capacity is what is left of ten slots shared by the three kinds: 10 before the first
        // link, 1 before the last, whichever kind is asked about.
        EXPECT_EQ(seat->outputCapacity(kind), SeatController::SlotCount - i);
        parts.push_back(makeSlotPart(100 + i, kind));
        registry.addController(parts.back());
        ASSERT_TRUE(seat->connectOutput(parts.back()));
    }
    EXPECT_TRUE(hooks.messages.empty());
    // Asking is what shows the message, so a caller that merely wants to know the capacity of a
    // full seat triggers it as well.
    EXPECT_EQ(seat->outputCapacity(ControllerTypeRadio), 0);
    ASSERT_EQ(hooks.messages.size(), 1u);
    EXPECT_EQ(hooks.messages[0].text, "This Seat already has the max number of connections");
    EXPECT_FLOAT_EQ(hooks.messages[0].seconds, 4.0f);
    // Other kinds are not taken at all: no message. Nor are joints.
    EXPECT_EQ(seat->outputCapacity(ControllerTypeThruster), 0);
    EXPECT_EQ(seat->jointCapacity(Joint::KindBearing), 0);
    EXPECT_EQ(hooks.messages.size(), 1u);
    // The host's seat refuses an eleventh link itself: no slot would ever reach it.
    const auto eleventh = makeSlotPart(200, ControllerTypeButton);
    registry.addController(eleventh);
    EXPECT_FALSE(seat->connectOutput(eleventh));
    // The refusal must leave neither side linked: the part has no input from the seat, and the
    // seat's slot list stays at ten.
    EXPECT_FALSE(eleventh->hasInput(seat));
    EXPECT_EQ(seat->getSlots().size(), 10u);

    request(AdaId, AdaId);
    // The last item key reaches the tenth part, index 9. The key isn't released, so the press is
    // the only call recorded.
    seat->controlPressed(SeatControl::C_Item9);
    EXPECT_EQ(parts.back()->calls, std::vector<std::string>{"interact 1"});
}

// ---- replication -------------------------------------------------------------------------------

TEST_F(SeatTest, UpdateCarriesTheOccupantAfterTheLinksEvenWhenTheyAreUnchanged) {
    // An id that is easy to spot in the expected bytes, and different from the occupant's 2.
    auto button = makeSlotPart(0x33, ControllerTypeButton);
    registry.addController(button);
    ASSERT_TRUE(seat->connectOutput(button));
    request(BrinId, BrinId);

    BitStream changed;
    seat->serializeUpdate(0, changed, false);
    // Four 32-bit words, highest byte first: the output count, one id per output, the joint count,
    // then the occupant. One output makes 16 bytes.
    EXPECT_EQ(bytesOf(changed), (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x01,    // outputs
                                                      0x00, 0x00, 0x00, 0x33,    //
                                                      0x00, 0x00, 0x00, 0x00,    // joints
                                                      0x00, 0x00, 0x00, 0x02})); // occupant
    seat->markSynced();
    BitStream unchanged;
    seat->serializeUpdate(0, unchanged, false);
    // Once synced, each link list shrinks to a count of 0xFFFFFFFF, meaning unchanged, with no ids
    // after it. The occupant follows regardless, so the update is 12 bytes.
    EXPECT_EQ(bytesOf(unchanged), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, //
                                                        0x00, 0x00, 0x00, 0x02}));
    // Brin's second request stands him up, and the occupant becomes -1, all bits set. The link
    // words stay at unchanged: a change of occupant does not make the links be sent again.
    request(BrinId, BrinId);
    BitStream free;
    seat->serializeUpdate(0, free, false);
    EXPECT_EQ(bytesOf(free), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, //
                                                   0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(SeatTest, AReplicaSitsAndStandsAsTheUpdatesSay) {
    // The replica is Brin's machine's copy of a seat that is this test's host seat.
    registry.ownId = BrinOwner;
    // Not authoritative, so it takes its occupant from updates. It shares the registry with the
    // host seat, so ids 1 and 2 resolve to the same Ada and Brin.
    auto replica = makeSeat<SeatController>(registry, SeatId + 1, false);
    struct Step {
        const char* name;
        std::vector<uint8_t> occupantBytes; // after the unchanged link counts
        int32_t expected;
        std::vector<std::string> sounds;
        size_t panels;
    };
    // The steps build on each other, so their order matters. An occupied replica ignores another
    // id, known or not: Ada can sit only after an update that names nobody. Id 0x63 (99) is not
    // registered. The short step has two of the four occupant bytes and changes nothing. Ada's
    // sitting opens no panel, as this is Brin's machine.
    const Step steps[] = {
        {"Brin sits", {0x00, 0x00, 0x00, 0x02}, BrinId, {"enter"}, 1},
        {"again Brin", {0x00, 0x00, 0x00, 0x02}, BrinId, {}, 0},
        {"Ada named while occupied", {0x00, 0x00, 0x00, 0x01}, BrinId, {}, 0},
        {"unknown while occupied", {0x00, 0x00, 0x00, 0x63}, BrinId, {}, 0},
        {"nobody", {0xFF, 0xFF, 0xFF, 0xFF}, -1, {"exit"}, 1},
        {"nobody again", {0xFF, 0xFF, 0xFF, 0xFF}, -1, {}, 0},
        {"unknown while free", {0x00, 0x00, 0x00, 0x63}, -1, {}, 0},
        {"cut short", {0x00, 0x00}, -1, {}, 0},
        {"Ada sits", {0x00, 0x00, 0x00, 0x01}, AdaId, {"enter"}, 0},
    };
    int32_t revision = replica->getRevision();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        hooks.clear();
        BitStream update;
        // Both link words have to come first, because the occupant is read after them.
        update.write(uint32_t{0xFFFFFFFF}); // links unchanged
        update.write(uint32_t{0xFFFFFFFF});
        for (const uint8_t byte : s.occupantBytes) {
            update.write(byte);
        }
        replica->deserializeUpdate(update);
        const auto occupant = replica->getSeatedCharacter();
        EXPECT_EQ(occupant ? occupant->getId() : -1, s.expected);
        EXPECT_EQ(eventsOf(hooks), s.sounds);
        EXPECT_EQ(hooks.panels.size(), s.panels);
        // Each update raises the revision by one, even one that repeats the occupant or is cut
        // short, so the revision counts updates received and not changes of state.
        EXPECT_EQ(replica->getRevision(), ++revision);
        // What an update applies must not mark the replica as changed, or it would look as if it
        // had something of its own to send.
        EXPECT_FALSE(replica->isChanged());
    }
    EXPECT_EQ(ada->getSeat(), replica);
    EXPECT_EQ(brin->getSeat(), nullptr);
}

TEST_F(SeatTest, TheRequestCarriesTheAskingCharactersId) {
    registry.ownId = AdaOwner;
    EXPECT_FALSE(seat->hasPendingRequest());
    seat->interact(ada);
    BitStream request;
    seat->serializeRequest(request);
    EXPECT_EQ(bytesOf(request), (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x01}));
    // Clearing also sets the requested id back to -1, so the request has to be written before it
    // is cleared, the order that forward keeps.
    seat->clearPendingRequest();
    EXPECT_FALSE(seat->hasPendingRequest());
    EXPECT_EQ(seat->getRequestedCharacterId(), -1);
}

// ---- bones -------------------------------------------------------------------------------------

TEST_F(SeatTest, BonesAreFoundByNameAndReplacedByName) {
    seat->setBone("pelvis", SeatBone{Vec3f(0.0f, 0.25f, 0.5f), 1, 0});
    // Same name with another offset and another rotation flag, so the lookup below can tell which
    // of the two was kept.
    seat->setBone("pelvis", SeatBone{Vec3f(0.0f, 0.5f, 0.75f), 0, 0});
    seat->setBone("hand_l", SeatBone{Vec3f(1.0f, 0.0f, 0.0f), 1, 1});
    seat->setRagdollPose("sitting");
    EXPECT_EQ(seat->getBones().size(), 2u);
    EXPECT_EQ(seat->getRagdollPose(), "sitting");

    // Starts from values that the pelvis bone doesn't have, so both outputs must have been written
    // by the lookup for the checks to pass.
    Vec3f offset(9.0f, 9.0f, 9.0f);
    bool freeRotation = true;
    ASSERT_TRUE(seat->getBoneData("pelvis", offset, freeRotation));
    EXPECT_EQ(offset, Vec3f(0.0f, 0.5f, 0.75f));
    EXPECT_FALSE(freeRotation);
    ASSERT_TRUE(seat->getBoneData("hand_l", offset, freeRotation));
    EXPECT_EQ(offset, Vec3f(1.0f, 0.0f, 0.0f)); // a plain seat has no wheel to follow
    EXPECT_TRUE(freeRotation);
    // An unknown name returns false and leaves the output alone: the offset is still the one from
    // hand_l.
    EXPECT_FALSE(seat->getBoneData("tail", offset, freeRotation));
    EXPECT_EQ(offset, Vec3f(1.0f, 0.0f, 0.0f));
}
