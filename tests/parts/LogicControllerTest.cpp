// The logic gate: its six modes, the one-step delay of a chain driven by the registry's fixed
// steps, its capacities, its graphics values, and its update and request layouts.

#include "DriveTestSupport.h"
#include "objects/JointTestSupport.h"

#include "parts/logic/LogicController.h"
#include "platform/peer/BitStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace drivetest;
using jointtest::bytesOf;
using jointtest::streamOf;

namespace {

// A gate of `mode` fed by one stub per entry of `active`, stepped once on the host.
struct GateRig {
    // The mode goes in through the request path before the inputs are linked. Input ids start at
    // 10, clear of the gate's id 1. The checks here are EXPECT because the ASSERT macros work only
    // in functions returning void, not in constructors.
    GateRig(uint8_t mode, const std::vector<bool>& active) : gate(makeController<LogicController>(1)) {
        setMode(*gate, mode);
        for (size_t i = 0; i < active.size(); ++i) {
            inputs.push_back(makeInput(static_cast<int32_t>(10 + i), ControllerTypeButton, 0.0f, active[i]));
            EXPECT_TRUE(inputs.back()->connectOutput(gate));
        }
    }
    // The links are undone in the body of the destructor, while the gate and its stubs are still
    // alive as members.
    ~GateRig() { unlink(gate); }
    // A copy would share the gate, and the first of the two to be destroyed would unlink it under
    // the other.
    GateRig(const GateRig&) = delete;
    GateRig& operator=(const GateRig&) = delete;

    // Plays a client's panel: a twin without authority, under the host's id, records the mode and
    // writes its request, and the host reads those same bytes. The tests thus set a mode only by
    // the way that also checks its range.
    static void setMode(LogicController& host, uint8_t mode) {
        auto panel = makeController<LogicController>(host.getId(), false);
        panel->setMode(mode);
        EXPECT_TRUE(panel->hasPendingRequest());
        BitStream request;
        panel->serializeRequest(request);
        BitStream in = streamOf(bytesOf(request));
        host.deserializeRequestFrom(-1, in);
    }

    // One fixed step of 0.025 s in its two halves: step computes the next state from the inputs,
    // postStep publishes it. Tests that look between the halves call them separately.
    void evaluate() {
        gate->step(0.025f);
        gate->postStep();
    }

    std::shared_ptr<LogicController> gate;
    std::vector<std::shared_ptr<InputStub>> inputs;
};

// The update written by `gate` as a live change (its links were sent before).
std::vector<uint8_t> liveUpdate(LogicController& gate) {
    // The synced mark comes first so that the links are written as unchanged. They then take two
    // words of 0xFFFFFFFF at the front of the expected bytes instead of lists of ids.
    gate.markSynced();
    BitStream stream;
    gate.serializeUpdate(0, stream, false);
    return bytesOf(stream);
}

} // namespace

// ---- evaluation --------------------------------------------------------------------------------

TEST(LogicGate, ModesCombineTheInputsStates) {
    using L = LogicController;
    // The entries of active stand for one linked input each, and on is the state expected after a
    // single step.
    struct Case {
        uint8_t mode;
        std::vector<bool> active;
        bool on;
    };
    // Xor works on the parity of the active inputs, not on "exactly one": three active inputs are
    // odd and give on, two are even and give off. Xnor is its opposite as soon as there is an
    // input, so zero or two active out of two give on.
    const std::vector<Case> cases = {
        // Without inputs every mode is off, the negated ones included.
        {L::ModeAnd, {}, false},
        {L::ModeOr, {}, false},
        {L::ModeXor, {}, false},
        {L::ModeNand, {}, false},
        {L::ModeNor, {}, false},
        {L::ModeXnor, {}, false},
        {L::ModeAnd, {true, true, true}, true},
        {L::ModeAnd, {true, false, true}, false},
        {L::ModeOr, {false, false, true}, true},
        {L::ModeOr, {false, false}, false},
        {L::ModeXor, {true, true, true}, true},
        {L::ModeXor, {true, true}, false},
        {L::ModeXor, {false, true}, true},
        {L::ModeNand, {true, true}, false},
        {L::ModeNand, {true, false}, true},
        {L::ModeNor, {false, false}, true},
        {L::ModeNor, {false, true}, false},
        {L::ModeXnor, {false, false}, true},
        {L::ModeXnor, {true, false}, false},
        {L::ModeXnor, {true, true}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + ", " + std::to_string(c.active.size()) + " inputs");
        GateRig rig(c.mode, c.active);
        // A refused mode would leave the gate in another one, and the states below would then be
        // judged against the wrong row.
        ASSERT_EQ(rig.gate->getMode(), c.mode);
        // The two halves are called apart so that the computed state can be seen before it is
        // published.
        rig.gate->step(0.025f);
        EXPECT_EQ(rig.gate->getNextState(), c.on);
        EXPECT_FALSE(rig.gate->isActive()); // published only by postStep
        rig.gate->postStep();
        EXPECT_EQ(rig.gate->isActive(), c.on);
        EXPECT_EQ(rig.gate->getValue(), c.on ? 1.0f : 0.0f);
    }
}

// Each gate reads its inputs' states of the step before, whatever order the registry steps
// them in: a change at the chain's input reaches the second gate two steps later.
TEST(LogicGate, AChainDelaysAChangeByOneStepPerGate) {
    // The gates swap the ids 20 and 21 between the runs, while the order in which they are added
    // stays the same. The expected states are identical in both runs.
    for (bool secondFirst : {false, true}) {
        SCOPED_TRACE(secondFirst ? "second gate stepped first" : "first gate stepped first");
        DriveWorld world;
        auto first = makeController<LogicController>(secondFirst ? 21 : 20);
        auto second = makeController<LogicController>(secondFirst ? 20 : 21);
        world.registry->addController(first);
        world.registry->addController(second);
        // The stub is not added to the registry. The test changes its state by hand between
        // updates, so the first gate sees the change in the very next update.
        auto input = makeInput(5, ControllerTypeButton, 0.0f, false);
        ASSERT_TRUE(input->connectOutput(first));
        ASSERT_TRUE(first->connectOutput(second));

        // Each update is one fixed step. The first settles both gates at off; the input turns on
        // before the second, so the first gate is on after update 2 and the second gate after
        // update 3.
        world.registry->update(0.025f);
        EXPECT_FALSE(second->isActive());
        input->active = true;
        // If the second gate read states published within the same update, it would turn on here
        // whenever the first gate is stepped before it.
        world.registry->update(0.025f);
        EXPECT_TRUE(first->isActive());
        EXPECT_FALSE(second->isActive());
        world.registry->update(0.025f);
        EXPECT_TRUE(second->isActive());
        // Turning off travels at the same pace: the first gate is off after update 4, the second
        // still holds the old state and follows in update 5.
        input->active = false;
        world.registry->update(0.025f);
        EXPECT_FALSE(first->isActive());
        EXPECT_TRUE(second->isActive());
        world.registry->update(0.025f);
        EXPECT_FALSE(second->isActive());
        unlink(input);
        unlink(first);
        unlink(second);
    }
}

// A replica takes its state from the host's updates and never evaluates.
TEST(LogicGate, OnlyTheHostEvaluates) {
    auto replica = makeController<LogicController>(1, false);
    auto input = makeInput(5, ControllerTypeButton, 1.0f, true);
    // A replica can hold the link to an active input; having the link does not make it compute a
    // state.
    ASSERT_TRUE(input->connectOutput(replica));
    replica->step(0.025f);
    replica->postStep();
    EXPECT_FALSE(replica->getNextState());
    EXPECT_FALSE(replica->isActive());
    // The changed mark has to stay clear as well, since a replica has no state of its own to send.
    EXPECT_FALSE(replica->isChanged());
    unlink(input);
    unlink(replica);
}

// Only a change of the published state is sent.
TEST(LogicGate, AChangeOfStateIsMarkedToBeSent) {
    GateRig rig(LogicController::ModeOr, {false});
    // Starts from a synced gate, so that isChanged speaks only of the evaluations that follow and
    // not of the setup.
    rig.gate->markSynced();
    // Or over one inactive input is off, which is what the gate already published, so there is
    // nothing to mark.
    rig.evaluate();
    EXPECT_FALSE(rig.gate->isChanged());
    rig.inputs[0]->active = true;
    rig.evaluate();
    EXPECT_TRUE(rig.gate->isChanged());
    EXPECT_EQ(rig.gate->getSyncState(), SyncStateChanged);
    // The input stays active, so the next evaluation publishes on over on and must leave the gate
    // unmarked.
    rig.gate->markSynced();
    rig.evaluate();
    EXPECT_FALSE(rig.gate->isChanged());
}

// On a lift the gate turns off at once; its inputs turn it on again at the next step.
TEST(LogicGate, DeactivateTurnsAnActiveGateOff) {
    GateRig rig(LogicController::ModeOr, {true});
    rig.evaluate();
    ASSERT_TRUE(rig.gate->isActive());
    rig.gate->markSynced();
    // Only the published state is cleared and marked as changed. The computed next state stays on,
    // which is why the postStep below, without a step before it, turns the gate on again.
    rig.gate->deactivate();
    EXPECT_FALSE(rig.gate->isActive());
    EXPECT_TRUE(rig.gate->getNextState());
    EXPECT_TRUE(rig.gate->isChanged());
    rig.gate->postStep();
    EXPECT_TRUE(rig.gate->isActive());

    // An inactive gate stays as it is.
    rig.inputs[0]->active = false;
    // A whole evaluation is needed here: it brings both the next state and the published state to
    // off, so that deactivate finds nothing to change.
    rig.evaluate();
    rig.gate->markSynced();
    rig.gate->deactivate();
    EXPECT_FALSE(rig.gate->isChanged());
}

// ---- capacities and links ----------------------------------------------------------------------

TEST(LogicGate, DrivesEnginesSequencesThrustersSoundsAndLogicOnly) {
    auto gate = makeController<LogicController>(1);
    const std::vector<int32_t> accepted = {
        ControllerTypeElectricMotor, ControllerTypePetrolMotor, ControllerTypeSequence,
        ControllerTypeThruster,      ControllerTypeRadio,       ControllerTypeHorn,
        ControllerTypeTone,          ControllerTypeLogic,       ControllerTypeTimer};
    // Runs over each number from 0 to one past ControllerTypeTimer, so a kind accepted by mistake
    // fails as surely as one that is missing.
    for (int32_t type = 0; type <= ControllerTypeTimer + 1; ++type) {
        SCOPED_TRACE("type " + std::to_string(type));
        const bool takes = std::find(accepted.begin(), accepted.end(), type) != accepted.end();
        EXPECT_EQ(gate->acceptsOutputType(type), takes);
        // The gate has no outputs yet, so a kind it drives is offered the full 255 places and
        // another kind none.
        EXPECT_EQ(gate->outputCapacity(type), takes ? 255 : 0);
    }
    // Joints are refused at both levels: no capacity is offered, and a direct attempt to connect
    // fails without leaving an entry in the list.
    EXPECT_EQ(gate->jointCapacity(1), 0);
    EXPECT_FALSE(gate->connectJoint(makeBearing(3)));
    EXPECT_TRUE(gate->getJoints().empty());
}

// Inputs and outputs are tried one after the other on the same gate. The ids do not meet: the gate
// has 1, the stubs 100 to 355 and the targets 1000 to 1254.
TEST(LogicGate, TakesUpTo255InputsAndRefusesThe256thOutput) {
    MessageHook messages;
    auto gate = makeController<LogicController>(1);
    std::vector<std::shared_ptr<ControllerBase>> others;
    for (int i = 0; i < 256; ++i) {
        others.push_back(makeInput(100 + i, ControllerTypeButton, 0.0f, false));
    }
    for (int i = 0; i < 255; ++i) {
        ASSERT_TRUE(others[i]->connectOutput(gate)) << i;
    }
    // Index 255 is the 256th input. The refusal must leave the 255 existing links as they are.
    EXPECT_FALSE(others[255]->connectOutput(gate));
    EXPECT_EQ(gate->getInputs().size(), 255u);
    unlink(gate);

    std::vector<std::shared_ptr<ControllerBase>> targets;
    for (int i = 0; i < 255; ++i) {
        // Each target receives a single input, so only the gate's own output count can stop this
        // loop.
        targets.push_back(makeController<LogicController>(1000 + i));
        ASSERT_TRUE(gate->connectOutput(targets.back()));
    }
    // The places are shared by all the kinds it drives: 255 logic gates leave none for a horn. The
    // query itself shows the message, so asking for the capacity of a full gate has a visible
    // effect.
    EXPECT_EQ(gate->outputCapacity(ControllerTypeHorn), 0);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].first, "This Logic Gate already has the max number of connections");
    EXPECT_EQ(messages.shown[0].second, 4.0f);
    EXPECT_EQ(gate->outputCapacity(ControllerTypeSeat), 0); // not a kind it drives: no text
    EXPECT_EQ(messages.shown.size(), 1u);
    unlink(gate);
}

TEST(LogicGate, UseOpensItsPanel) {
    MessageHook hooks;
    auto gate = makeController<LogicController>(1);
    // The gate is used without a character, so opening the panel must not depend on who uses it.
    EXPECT_TRUE(gate->interact(nullptr));
    ASSERT_EQ(hooks.opened.size(), 1u);
    EXPECT_EQ(hooks.opened[0], gate);
}

// ---- graphics ----------------------------------------------------------------------------------

TEST(LogicGate, DisplayStateIsStateTimesSixPlusMode) {
    struct Case {
        uint8_t mode;
        bool on;
        int32_t display;
    };
    // The modes count from ModeAnd at 0 to ModeXnor at 5. Nor while on is 1 * 6 + 4 = 10, and the
    // table reaches both ends, 0 for And off and 11 for Xnor on.
    const std::vector<Case> cases = {{LogicController::ModeAnd, false, 0},
                                     {LogicController::ModeNor, true, 10},
                                     {LogicController::ModeXnor, false, 5},
                                     {LogicController::ModeAnd, true, 6},
                                     {LogicController::ModeXnor, true, 11}};
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + (c.on ? " on" : " off"));
        auto gate = makeController<LogicController>(1);
        GateRig::setMode(*gate, c.mode);
        // setState publishes at once, without a step, so the display state and the pose can be
        // read straight away.
        gate->setState(c.on);
        EXPECT_EQ(gate->getDisplayStateCount(), 1);
        EXPECT_EQ(gate->getDisplayState(), c.display);
        EXPECT_EQ(gate->getPoseCount(), 1);
        EXPECT_EQ(gate->getPoseValue(0), c.on ? 1.0f : 0.0f);
    }
    EXPECT_EQ(makeController<LogicController>(1)->getMarkerScale(), 0.75f);
}

// ---- layouts -----------------------------------------------------------------------------------

TEST(LogicGateLayout, UpdateIsTheLinksThenStateAndModeInOneByte) {
    auto gate = makeController<LogicController>(7);
    GateRig::setMode(*gate, LogicController::ModeNor);
    gate->setState(true);
    // The top bit of the last byte is the state and the lower seven hold the mode: 0x80 for on
    // plus 4 for Nor gives 0x84.
    EXPECT_EQ(liveUpdate(*gate),
              (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x84}));

    // A complete update lists the outputs.
    auto target = makeController<LogicController>(9);
    ASSERT_TRUE(gate->connectOutput(target));
    gate->setState(false);
    GateRig::setMode(*gate, LogicController::ModeXor);
    BitStream full;
    gate->serializeUpdate(0, full, true);
    // Read in words: one output, its id 9, no joints. The closing 0x02 is state off with mode Xor,
    // which is 2.
    EXPECT_EQ(bytesOf(full), (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00,
                                                   0x00, 0x00, 0x02}));
    unlink(gate);
}

// A replica takes state and mode from the byte; a mode outside 0..5 is not taken, so the
// display state stays within 0..11.
TEST(LogicGateLayout, AReplicaReadsTheUpdate) {
    struct Case {
        uint8_t byte;
        bool on;
        uint8_t mode;
    };
    // State and mode are judged separately. 0x86 carries on and mode 6: the state is taken while
    // the mode stays Or. 0x7F carries off and mode 127, with the same outcome for the mode.
    const std::vector<Case> cases = {{0x84, true, LogicController::ModeNor},
                                     {0x05, false, LogicController::ModeXnor},
                                     {0x80, true, LogicController::ModeAnd},
                                     {0x86, true, LogicController::ModeOr},
                                     {0x7F, false, LogicController::ModeOr}};
    for (const Case& c : cases) {
        SCOPED_TRACE("byte " + std::to_string(c.byte));
        auto replica = makeController<LogicController>(7, false);
        // This first update puts the replica in Or, mode 1. A refused mode can then be told from a
        // mode reset to 0.
        BitStream first = streamOf({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01});
        replica->deserializeUpdate(first);
        ASSERT_EQ(replica->getMode(), LogicController::ModeOr);
        BitStream in = streamOf({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, c.byte});
        replica->deserializeUpdate(in);
        EXPECT_EQ(replica->isActive(), c.on);
        EXPECT_EQ(replica->getMode(), c.mode);
        EXPECT_LE(replica->getDisplayState(), 11);
        // Each update raises the revision by one, also when its mode was refused.
        EXPECT_EQ(replica->getRevision(), 2);
    }
}

TEST(LogicGateLayout, RequestIsTheModeAndTheHostRefusesModesAbove5) {
    auto panel = makeController<LogicController>(7, false);
    panel->setMode(LogicController::ModeXnor);
    BitStream request;
    panel->serializeRequest(request);
    EXPECT_EQ(bytesOf(request), (std::vector<uint8_t>{0x05}));
    // The pending mark is dropped by this separate call after the request has been written.
    panel->clearPendingRequest();
    EXPECT_FALSE(panel->hasPendingRequest());

    struct Case {
        std::vector<uint8_t> bytes;
        uint8_t mode;
        bool changed;
    };
    // Each gate starts in Or, so even mode 0 shows as a change. A refused mode and an empty
    // request both leave the mode and the changed mark untouched.
    const std::vector<Case> cases = {
        {{0x05}, LogicController::ModeXnor, true}, {{0x00}, LogicController::ModeAnd, true},
        {{0x06}, LogicController::ModeOr, false},  {{0x7F}, LogicController::ModeOr, false},
        {{0xFF}, LogicController::ModeOr, false},  {{}, LogicController::ModeOr, false}};
    for (const Case& c : cases) {
        // An empty request has no first byte, so it must not be indexed for the trace text.
        SCOPED_TRACE(c.bytes.empty() ? std::string("empty") : "mode " + std::to_string(c.bytes[0]));
        GateRig rig(LogicController::ModeOr, {true});
        // Clears what the setup marked, so that the changed flag below belongs to the request
        // alone.
        rig.gate->markSynced();
        BitStream in = streamOf(c.bytes);
        rig.gate->deserializeRequestFrom(3, in);
        EXPECT_EQ(rig.gate->getMode(), c.mode);
        EXPECT_EQ(rig.gate->isChanged(), c.changed);
        // The gate must still evaluate after a refused request. With its one active input, Xnor
        // gives off and display 5, And gives on and 6, Or gives on and 7.
        rig.evaluate();
        EXPECT_LE(rig.gate->getDisplayState(), 11);
    }
}
