// The timer: its delay line (d + 1 steps from input to state, pulses keep their length), its
// lamps, the delay requests and their refusals, the compressed line in the creation data, the
// update layout, and a timer feeding a gate through the registry's fixed steps.

#include "DriveTestSupport.h"
#include "objects/JointTestSupport.h"

#include "app/console/AllocationTrace.h"
#include "parts/logic/LogicController.h"
#include "parts/logic/TimerController.h"
#include "platform/peer/BitStream.h"

#include <gtest/gtest.h>

#include <lz4.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace drivetest;
using jointtest::bytesOf;
using jointtest::streamOf;

namespace {

const std::vector<uint8_t> unchangedLinks = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The request a panel copy of `host` writes for the delay, applied by the host as the server
// hands it a player's request.
void requestDelay(TimerController& host, uint8_t seconds, uint8_t ticks) {
    auto panel = makeController<TimerController>(host.getId(), false);
    panel->setSeconds(seconds);
    panel->setTicks(ticks);
    BitStream request;
    panel->serializeRequest(request);
    BitStream in = streamOf(bytesOf(request));
    host.deserializeRequestFrom(-1, in);
}

void applyRequestBytes(TimerController& host, const std::vector<uint8_t>& bytes) {
    BitStream in = streamOf(bytes);
    host.deserializeRequestFrom(-1, in);
}

void applyUpdateBytes(TimerController& timer, const std::vector<uint8_t>& tail) {
    BitStream in = streamOf(concat(unchangedLinks, tail));
    timer.deserializeUpdate(in);
}

void runStep(ControllerBase& controller) {
    controller.step(0.025f);
    controller.postStep();
}

// A timer on the host fed by one stub input.
struct TimerRig {
    explicit TimerRig(bool authoritative = true)
        : timer(makeController<TimerController>(4, authoritative)),
          input(makeInput(5, ControllerTypeButton, 0.0f, false)) {
        EXPECT_TRUE(input->connectOutput(timer));
    }
    ~TimerRig() { unlink(timer); }
    TimerRig(const TimerRig&) = delete;
    TimerRig& operator=(const TimerRig&) = delete;

    std::shared_ptr<TimerController> timer;
    std::shared_ptr<InputStub> input;
};

// The creation data of `timer`.
std::vector<uint8_t> creationOf(TimerController& timer) {
    BitStream stream;
    timer.serializeCreate(0, stream);
    return bytesOf(stream);
}

std::shared_ptr<TimerController> readCreation(const std::vector<uint8_t>& bytes, bool authoritative) {
    auto timer = makeController<TimerController>(-1, authoritative);
    BitStream in = streamOf(bytes);
    timer->deserializeCreate(in, authoritative);
    return timer;
}

// Creation data of timer 12 with `block` as the compressed line.
std::vector<uint8_t> creationWith(const std::vector<uint8_t>& block, uint16_t length) {
    return concat({0x00, 0x00, 0x00, 0x0C, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)},
                  block);
}

// One block holding `raw` as literals only (a token of 15 and the length's extra bytes).
std::vector<uint8_t> literalBlock(const std::vector<uint8_t>& raw) {
    std::vector<uint8_t> block = {0xF0};
    size_t rest = raw.size() - 15;
    while (rest >= 255) {
        block.push_back(255);
        rest -= 255;
    }
    block.push_back(static_cast<uint8_t>(rest));
    return concat(block, raw);
}

// The line's bytes with bits 0, 64 and 2407 set.
std::vector<uint8_t> markedLine() {
    std::vector<uint8_t> raw(TimerController::LineBytes, 0);
    raw[0] = 0x01;
    raw[8] = 0x01;
    raw[300] = 0x80;
    return raw;
}

} // namespace

// ---- the delay line ----------------------------------------------------------------------------

// An input that is on from step k for m steps turns the timer on from step k + d + 1 for m
// steps, at the shortest and the longest delay the panel offers too.
TEST(TimerLine, AnInputPulseComesOutDPlusOneStepsLater) {
    struct Case {
        uint8_t seconds;
        uint8_t ticks;
        int pulse;
    };
    const std::vector<Case> cases = {{0, 0, 1}, {0, 0, 3}, {2, 10, 1}, {0, 5, 4}, {0, 40, 2}, {59, 40, 1}};
    for (const Case& c : cases) {
        const int d = c.ticks + 40 * c.seconds;
        SCOPED_TRACE("d " + std::to_string(d) + ", pulse " + std::to_string(c.pulse));
        TimerRig rig;
        requestDelay(*rig.timer, c.seconds, c.ticks);
        ASSERT_EQ(rig.timer->getDelay(), d);
        const int k = 3;
        std::vector<int> onAt;
        for (int s = 1; s <= k + d + c.pulse + 3; ++s) {
            rig.input->active = s >= k && s < k + c.pulse;
            runStep(*rig.timer);
            if (rig.timer->isActive()) {
                onAt.push_back(s);
            }
        }
        std::vector<int> expected;
        for (int s = k + d + 1; s <= k + d + c.pulse; ++s) {
            expected.push_back(s);
        }
        EXPECT_EQ(onAt, expected);
        EXPECT_TRUE(rig.timer->isLineEmpty());
    }
}

// Every copy advances its line from its own view of the input; only the host decides the state.
TEST(TimerLine, AReplicaAdvancesItsLineButKeepsTheHostsState) {
    TimerRig rig(false);
    applyUpdateBytes(*rig.timer, {0x00, 0xC2}); // delay 2, on, complete
    rig.input->active = true;
    runStep(*rig.timer);
    EXPECT_TRUE(rig.timer->isLineBitSet(2));
    rig.input->active = false;
    for (int s = 0; s < 4; ++s) {
        runStep(*rig.timer);
        EXPECT_FALSE(rig.timer->getNextState());
        EXPECT_TRUE(rig.timer->isActive());
    }
    EXPECT_TRUE(rig.timer->isLineEmpty());
    EXPECT_FALSE(rig.timer->isChanged());
}

// Lamp i (bit 9 - i of the mask) shows line bit floor(i x d / 10) below a delay of 10, and any
// of the floor(d / 10) bits from there at longer delays; at delay 0 all ten follow the state.
TEST(TimerLine, LampsShowTheLine) {
    struct Case {
        uint8_t ticks;
        uint8_t seconds;
        std::vector<uint32_t> bits;
        bool on;
        int32_t lamps;
    };
    const std::vector<Case> cases = {
        {0, 0, {}, true, 1023},
        {0, 0, {}, false, 0},
        {5, 0, {0}, false, 0b1100000000},
        {5, 0, {2}, false, 0b0000110000},
        {5, 0, {4}, false, 0b0000000011},
        {5, 0, {0, 4}, false, 0b1100000011},
        {3, 0, {1}, false, 0b0000111000},
        {0, 2, {}, false, 0},
        {20, 2, {29}, false, 0b0010000000},
        {20, 2, {30}, false, 0b0001000000},
        {20, 2, {39}, false, 0b0001000000},
        {20, 2, {40}, false, 0b0000100000},
        {20, 2, {99, 100}, false, 0b0000000001},
        {40, 59, {2399}, false, 0b0000000001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("d " + std::to_string(c.ticks + 40 * c.seconds));
        // A replica: its state stays what the update said.
        auto timer = makeController<TimerController>(4, false);
        applyUpdateBytes(*timer, {c.seconds, static_cast<uint8_t>((c.on ? 0xC0 : 0x40) | c.ticks)});
        for (uint32_t bit : c.bits) {
            timer->setLineBit(bit + 1); // the step moves it to `bit` before it lights the lamps
        }
        timer->step(0.025f);
        EXPECT_EQ(timer->getLamps(), c.lamps);
        EXPECT_EQ(timer->getDisplayState(), c.lamps);
        EXPECT_EQ(timer->getDisplayStateCount(), 1);
    }
}

// A timer feeding a gate, both stepped by the registry: the gate follows the timer one step
// later, whichever is stepped first.
TEST(TimerLine, ATimerFeedsAGateThroughTheRegistrysSteps) {
    for (bool gateFirst : {false, true}) {
        SCOPED_TRACE(gateFirst ? "gate stepped first" : "timer stepped first");
        DriveWorld world;
        auto timer = makeController<TimerController>(gateFirst ? 31 : 30);
        auto gate = makeController<LogicController>(gateFirst ? 30 : 31);
        world.registry->addController(timer);
        world.registry->addController(gate);
        auto input = makeInput(5, ControllerTypeButton, 0.0f, false);
        ASSERT_TRUE(input->connectOutput(timer));
        ASSERT_TRUE(timer->connectOutput(gate));
        requestDelay(*timer, 0, 3);

        std::vector<int> timerOn;
        std::vector<int> gateOn;
        for (int s = 1; s <= 12; ++s) {
            input->active = s == 2;
            world.registry->update(0.025f);
            if (timer->isActive()) {
                timerOn.push_back(s);
            }
            if (gate->isActive()) {
                gateOn.push_back(s);
            }
        }
        EXPECT_EQ(timerOn, std::vector<int>{6});
        EXPECT_EQ(gateOn, std::vector<int>{7});
        unlink(input);
        unlink(timer);
        unlink(gate);
    }
}

// On a lift the timer forgets its pulses and turns off; an idle timer stays as it is.
TEST(TimerLine, DeactivateClearsTheLine) {
    struct Case {
        bool on;
        bool pulses;
        bool changed;
    };
    for (const Case& c : std::vector<Case>{{false, false, false}, {true, false, true}, {false, true, true}}) {
        SCOPED_TRACE(std::string(c.on ? "on" : "off") + (c.pulses ? " with pulses" : ""));
        TimerRig rig;
        requestDelay(*rig.timer, 1, 0);
        rig.timer->setState(c.on);
        if (c.pulses) {
            rig.timer->setLineBit(17);
        }
        rig.timer->markSynced();
        rig.timer->deactivate();
        EXPECT_FALSE(rig.timer->isActive());
        EXPECT_TRUE(rig.timer->isLineEmpty());
        EXPECT_EQ(rig.timer->isChanged(), c.changed);
    }
}

// ---- requests ----------------------------------------------------------------------------------

TEST(TimerRequest, RequestIsSecondsThenTicks) {
    auto panel = makeController<TimerController>(4, false);
    panel->setSeconds(2);
    panel->setTicks(10);
    EXPECT_TRUE(panel->hasPendingRequest());
    BitStream request;
    panel->serializeRequest(request);
    EXPECT_EQ(bytesOf(request), (std::vector<uint8_t>{0x02, 0x0A}));
    panel->clearPendingRequest();
    EXPECT_FALSE(panel->hasPendingRequest());

    // Setting one value asks for the other as it stands.
    applyUpdateBytes(*panel, {0x03, 0x07});
    panel->setTicks(9);
    EXPECT_EQ(panel->getRequestedSeconds(), 3);
    EXPECT_EQ(panel->getRequestedTicks(), 9);
    panel->clearPendingRequest();
    panel->setSeconds(1);
    EXPECT_EQ(panel->getRequestedSeconds(), 1);
    EXPECT_EQ(panel->getRequestedTicks(), 7);
}

// A new delay clears the line and turns the timer off; the same delay keeps both. A delay
// outside the panel's ranges (which could reach past the line's end) is refused whole.
TEST(TimerRequest, ANewDelayClearsTheLineAndOutOfRangeIsRefused) {
    struct Case {
        std::vector<uint8_t> bytes;
        int32_t delay;
        bool cleared;
        bool changed;
    };
    const std::vector<Case> cases = {
        {{0x02, 0x0A}, 90, false, true}, {{0x02, 0x0B}, 91, true, true}, {{0x03, 0x0A}, 130, true, true},
        {{0x00, 0x00}, 0, true, true},   {{59, 40}, 2400, true, true},   {{60, 0}, 90, false, false},
        {{0, 41}, 90, false, false},     {{255, 255}, 90, false, false}, {{59, 63}, 90, false, false},
        {{0x02}, 90, false, false},      {{}, 90, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("request of " + std::to_string(c.bytes.size()) + " bytes" +
                     (c.bytes.size() == 2
                          ? " " + std::to_string(c.bytes[0]) + "/" + std::to_string(c.bytes[1])
                          : std::string()));
        TimerRig rig;
        requestDelay(*rig.timer, 2, 10);
        rig.timer->setState(true);
        rig.timer->setLineBit(50);
        rig.timer->markSynced();
        applyRequestBytes(*rig.timer, c.bytes);
        EXPECT_EQ(rig.timer->getDelay(), c.delay);
        EXPECT_EQ(rig.timer->isLineEmpty(), c.cleared);
        EXPECT_EQ(rig.timer->isActive(), !c.cleared);
        EXPECT_EQ(rig.timer->isChanged(), c.changed);
        // The delay in use always lies inside the line.
        rig.input->active = true;
        runStep(*rig.timer);
        EXPECT_TRUE(rig.timer->isLineBitSet(static_cast<uint32_t>(c.delay)));
    }
}

// ---- capacities and panel ----------------------------------------------------------------------

TEST(TimerLinks, OneInputOutputsLikeTheGateAndNoJoints) {
    MessageHook hooks;
    TimerRig rig;
    auto second = makeInput(6, ControllerTypeButton, 0.0f, true);
    EXPECT_FALSE(second->connectOutput(rig.timer));
    for (int32_t type = 0; type <= ControllerTypeTimer + 1; ++type) {
        SCOPED_TRACE("type " + std::to_string(type));
        EXPECT_EQ(rig.timer->acceptsOutputType(type), ControllerBase::isSignalTarget(type));
    }
    EXPECT_FALSE(rig.timer->connectJoint(makeBearing(3)));

    std::vector<std::shared_ptr<ControllerBase>> targets;
    for (int i = 0; i < 255; ++i) {
        targets.push_back(makeController<TimerController>(1000 + i));
        ASSERT_TRUE(rig.timer->connectOutput(targets.back()));
    }
    EXPECT_EQ(rig.timer->outputCapacity(ControllerTypeTimer), 0);
    ASSERT_EQ(hooks.shown.size(), 1u);
    EXPECT_EQ(hooks.shown[0].first, "This Timer already has the max number of connections");
    EXPECT_EQ(hooks.shown[0].second, 4.0f);

    EXPECT_TRUE(rig.timer->interact(nullptr));
    ASSERT_EQ(hooks.opened.size(), 1u);
    EXPECT_EQ(hooks.opened[0], rig.timer);
}

// ---- creation data -----------------------------------------------------------------------------

// Id, the compressed length and the block; an empty line packs into 12 bytes.
TEST(TimerLayout, CreationCarriesTheCompressedLine) {
    auto timer = makeController<TimerController>(12);
    const std::vector<uint8_t> bytes = creationOf(*timer);
    ASSERT_GE(bytes.size(), 6u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4),
              (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x0C}));
    const size_t length = size_t(bytes[4]) << 8 | bytes[5];
    ASSERT_EQ(bytes.size(), 6 + length);
    std::vector<uint8_t> raw(TimerController::LineBytes + 1, 0xAA);
    EXPECT_EQ(LZ4_decompress_safe(reinterpret_cast<const char*>(bytes.data() + 6),
                                  reinterpret_cast<char*>(raw.data()), static_cast<int>(length),
                                  static_cast<int>(raw.size())),
              static_cast<int>(TimerController::LineBytes));
    raw.pop_back();
    EXPECT_EQ(raw, timer->lineBytes());
    // One literal 0, a match of 298 bytes at distance 1 (4 + 15 + 255 + 24), five literal zeros.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x0C, 0x00, 0x0C, 0x1F, 0x00, 0x01, 0x00, 0xFF,
                                           0x18, 0x50, 0x00, 0x00, 0x00, 0x00, 0x00}));
}

// A block written by hand (literals only) with bits 0, 64 and 2407 set: the words come least
// significant byte first.
TEST(TimerLayout, ReadsAHandWrittenBlock) {
    const std::vector<uint8_t> block = literalBlock(markedLine());
    ASSERT_EQ(block.size(), 307u);
    const int32_t before = AllocationTrace::live();
    const int32_t made = AllocationTrace::total();
    auto timer = readCreation(creationWith(block, 307), false);
    EXPECT_EQ(timer->getId(), 12);
    EXPECT_FALSE(timer->isAuthoritative());
    EXPECT_TRUE(timer->isLineBitSet(0));
    EXPECT_TRUE(timer->isLineBitSet(64));
    EXPECT_TRUE(timer->isLineBitSet(2407));
    EXPECT_EQ(timer->lineBytes(), markedLine());
    // The temporary buffer is traced and given back.
    EXPECT_EQ(AllocationTrace::total(), made + 1);
    EXPECT_EQ(AllocationTrace::live(), before);
}

// The length and the block come from a peer or a file: a length of 0, beyond the bound for
// the line or beyond the data, and a block that does not unpack into exactly the line's bytes
// all leave the line empty. Bits past the line's end are never taken.
TEST(TimerLayout, MalformedLinesAreRefused) {
    std::vector<uint8_t> shortLine(TimerController::LineBytes - 1, 0xFF);
    std::vector<uint8_t> longLine(TimerController::LineBytes + 1, 0xFF);
    std::vector<uint8_t> full(TimerController::LineBytes, 0xFF);
    std::vector<uint8_t> big(400, 0x00);
    const std::vector<uint8_t> fullBlock = literalBlock(full);
    const std::vector<uint8_t> cutBlock(fullBlock.begin(), fullBlock.end() - 1);
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
        bool taken;
    };
    const std::vector<Case> cases = {
        {"no length", {0x00, 0x00, 0x00, 0x0C}, false},
        {"length 0", creationWith({}, 0), false},
        {"beyond the bound", creationWith(big, 322), false},
        {"beyond the data", creationWith(literalBlock(full), 310), false},
        {"one byte short", creationWith(literalBlock(shortLine), 306), false},
        {"one byte long", creationWith(literalBlock(longLine), 308), false},
        {"cut block", creationWith(cutBlock, 306), false},
        {"not a block", creationWith(std::vector<uint8_t>(20, 0xFF), 20), false},
        {"every bit set", creationWith(literalBlock(full), 307), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto timer = readCreation(c.bytes, true);
        EXPECT_EQ(timer->getId(), 12);
        EXPECT_EQ(!timer->isLineEmpty(), c.taken);
        if (c.taken) {
            EXPECT_TRUE(timer->isLineBitSet(2407));
            EXPECT_EQ(timer->getLine().back(), (uint64_t(1) << 40) - 1);
        }
        runStep(*timer);
    }
}

// A joining player receives the line with the pulses under way and a complete update (bit 6),
// so its line is not cleared: both copies then run in step.
TEST(TimerLayout, AJoiningPlayerKeepsThePulsesUnderWay) {
    TimerRig host;
    requestDelay(*host.timer, 1, 5);
    for (int s = 0; s < 30; ++s) {
        host.input->active = s % 7 < 3;
        runStep(*host.timer);
    }
    ASSERT_FALSE(host.timer->isLineEmpty());

    auto replica = readCreation(creationOf(*host.timer), false);
    BitStream update;
    host.timer->serializeUpdate(0, update, true);
    BitStream in = streamOf(bytesOf(update));
    replica->deserializeUpdate(in);
    EXPECT_EQ(replica->getDelay(), 45);
    EXPECT_EQ(replica->getLine(), host.timer->getLine());

    auto replicaInput = makeInput(5, ControllerTypeButton, 0.0f, false);
    ASSERT_TRUE(replicaInput->connectOutput(replica));
    for (int s = 30; s < 120; ++s) {
        host.input->active = replicaInput->active = s % 7 < 3;
        runStep(*host.timer);
        runStep(*replica);
        ASSERT_EQ(replica->getLine(), host.timer->getLine()) << "step " << s;
        ASSERT_EQ(replica->getLamps(), host.timer->getLamps()) << "step " << s;
    }
    unlink(replica);
    unlink(replicaInput);
}

// ---- update data -------------------------------------------------------------------------------

TEST(TimerLayout, UpdateIsTheLinksSecondsAndOneByte) {
    TimerRig rig;
    requestDelay(*rig.timer, 2, 10);
    rig.timer->setState(true);
    rig.timer->markSynced();
    BitStream live;
    rig.timer->serializeUpdate(0, live, false);
    EXPECT_EQ(bytesOf(live), concat(unchangedLinks, {0x02, 0x8A}));

    auto target = makeController<LogicController>(9);
    ASSERT_TRUE(rig.timer->connectOutput(target));
    rig.timer->setState(false);
    BitStream full;
    rig.timer->serializeUpdate(0, full, true);
    EXPECT_EQ(bytesOf(full), (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00,
                                                   0x00, 0x00, 0x02, 0x4A}));
}

// A live update with a new delay clears the replica's line; a complete one or the same delay
// keeps it. A delay outside the panel's ranges is not taken (the state still is).
TEST(TimerLayout, AReplicaReadsTheUpdate) {
    struct Case {
        std::vector<uint8_t> tail;
        int32_t delay;
        bool on;
        bool cleared;
    };
    const std::vector<Case> cases = {
        {{0x02, 0x8A}, 90, true, false},  {{0x02, 0x0B}, 91, false, true}, {{0x03, 0x4B}, 131, false, false},
        {{0x00, 0x80}, 0, true, true},    {{60, 0x0A}, 90, false, false},  {{255, 0xFF}, 90, true, false},
        {{0x02, 0x29}, 90, false, false}, {{0x02}, 90, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("update of " + std::to_string(c.tail.size()) + " bytes, " + std::to_string(c.tail[0]));
        auto replica = makeController<TimerController>(4, false);
        applyUpdateBytes(*replica, {0x02, 0x4A}); // delay 90, off, complete
        replica->setLineBit(60);
        applyUpdateBytes(*replica, c.tail);
        EXPECT_EQ(replica->getDelay(), c.delay);
        EXPECT_EQ(replica->isActive(), c.on);
        EXPECT_EQ(replica->isLineEmpty(), c.cleared);
        EXPECT_EQ(replica->getRevision(), 2);
        replica->step(0.025f);
    }
}
