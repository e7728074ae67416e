/*
 * Drives the removal mode one frame at a time with made-up or ray-cast aims and checks what it
 * sends and reports. Each test passes an action and an aim through the fixture's frame helper,
 * then reads the request queues, the recorded events, the mode's hold state and the progress shown
 * by the shared heads-up display. Two gestures are covered: holding on a part, joint or lift until
 * a timer runs out, and dragging a box of cells over a block, which is sent on release. The queues
 * and the event list keep growing within a test, so tests drain or clear them between stages.
 */
#include "ToolWorld.h"

#include "gui/state/HudState.h"
#include "tools/Destruction.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using tooltest::drain;
using namespace tooltest::buttons;
// Two frames of this make exactly the hold time.
constexpr float HalfHold = Destruction::HoldTime / 2.0f;

// Body 1 at z 1: a block of 8 x 8 x 1 cells (part 11), a small box on it (part 12, compound
// index 1) and a second small box (part 13, index 2) beside the first.
class DestructionTest : public ::testing::Test {
protected:
    DestructionTest() {
        body = world.addBody(1, tooltest::at(0, 0, 1));
        world.addBlock(body, 11, {0, 0, 0}, {8, 8, 1});
        world.addPart(body, 12, {0, 0, 1}, world.database.createShape(tooltest::smallBoxUuid, 0));
        world.addPart(body, 13, {4, 4, 1}, world.database.createShape(tooltest::smallBoxUuid, 0));
        world.synchronize();
        mode.setRequestQueues(&world.queues);
        mode.onAction = [this](ECharacterEvent event) { events.push_back(event); };
    }
    // One frame as the player runs it: the World task's update, then the synchronise phase, in
    // which the heads-up display takes the frame's removal progress (and starts again from 0).
    bool frame(int32_t action, const AimHit& aim, float dt = HalfHold) {
        const bool taken = mode.update(action, aim, dt);
        mode.synchronize();
        HudState::shared().endFrame();
        return taken;
    }
    // Reads the value published by the last endFrame, so it is only meaningful after a call to
    // frame.
    static float shownProgress() { return HudState::shared().getShown().progress; }
    // Cells are 0.25 wide, and the added 0.1 keeps the ray off the border between two cells: cell
    // 6 gives 1.6, inside 1.5 to 1.75. The ray stops at whatever is on top, so cells under the
    // small boxes do not reach the block.
    AimHit aimAtCell(int32_t x, int32_t y) {
        return world.aimDown(0.25f * float(x) + 0.1f, 0.25f * float(y) + 0.1f);
    }
    // Leaves the ray and hit point at their defaults, which is enough for joints and lifts because
    // these tests tell them apart by kind and id alone.
    static AimHit aimAt(int32_t kind, int32_t subId) {
        AimHit aim;
        aim.hit = true;
        aim.kind = kind;
        aim.subId = subId;
        return aim;
    }

    // Declared before the mode, which is given a pointer to this world's queues: members are
    // destroyed in reverse order, so the queues outlive the mode.
    tooltest::ToolWorld world;
    std::shared_ptr<RigidBody> body;
    Destruction mode;
    std::vector<ECharacterEvent> events;
};

TEST_F(DestructionTest, APartGoesOnTheFirstFrameAboveTheHoldTimeAndOnlyOnce) {
    const AimHit box = world.aimDown(0.2f, 0.2f);
    ASSERT_EQ(box.kind, 1);
    ASSERT_EQ(box.subId, 1);
    EXPECT_TRUE(frame(Pressed, box));
    EXPECT_TRUE(events.empty()) << "the first frame only takes the target";
    EXPECT_TRUE(frame(Held, box));
    EXPECT_EQ(events, std::vector<ECharacterEvent>{CE_REMOVAL_STARTED});
    EXPECT_NEAR(shownProgress(), 0.5f, 1e-5f);
    EXPECT_TRUE(frame(Held, box));
    EXPECT_NEAR(shownProgress(), 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(mode.getHoldTimer(), Destruction::HoldTime);
    EXPECT_TRUE(frame(Held, box)) << "held the hold time exactly: still there";
    EXPECT_TRUE(world.queues.remove.empty());

    EXPECT_TRUE(frame(Held, box));
    const std::vector<RemoveRequest> sent = drain(world.queues.remove);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].target, 1);
    // The aim names the part by its compound index, 1, while the request carries the part's id,
    // 12.
    EXPECT_EQ(sent[0].targetSub, 12);
    // A whole part is sent with both cells zero; only a box cut from a block fills them in.
    EXPECT_EQ(sent[0].minCell, Vec3i());
    EXPECT_EQ(sent[0].endCell, Vec3i());
    EXPECT_EQ(events.back(), CE_PART_REMOVED);
    EXPECT_EQ(shownProgress(), 0.0f) << "the ring goes with the part";

    // The part is still in this client's registry until the host's removal arrives: holding on
    // starts a new hold rather than sending again at once.
    EXPECT_TRUE(frame(Held, box));
    EXPECT_TRUE(frame(Held, box));
    EXPECT_TRUE(world.queues.remove.empty());
}

TEST_F(DestructionTest, MovingToAnotherTargetRestartsTheHold) {
    const AimHit first = world.aimDown(0.2f, 0.2f);
    // 1.2 falls in cell 4 on both axes, where part 13 begins.
    const AimHit second = world.aimDown(1.2f, 1.2f);
    ASSERT_EQ(second.subId, 2);
    frame(Pressed, first);
    frame(Held, first);
    // The timer now stands at the full hold time, so one carried over to the second part would
    // soon remove it.
    frame(Held, first);
    events.clear();
    EXPECT_TRUE(frame(Held, second));
    EXPECT_EQ(mode.getHoldTimer(), 0.0f);
    EXPECT_EQ(mode.getHoldId(), 2);
    // Changing target reports no cancellation, and the new hold is announced only on its next
    // frame.
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(frame(Held, second));
    EXPECT_EQ(events, std::vector<ECharacterEvent>{CE_REMOVAL_STARTED});
    EXPECT_TRUE(world.queues.remove.empty());
}

TEST_F(DestructionTest, AJointAndALiftOfOneIdAreDifferentTargets) {
    frame(Pressed, aimAt(AimHit::KindJointPick, 5));
    frame(Held, aimAt(AimHit::KindJointPick, 5));
    EXPECT_EQ(mode.getHoldKind(), Destruction::HoldJoint);
    EXPECT_GT(mode.getHoldTimer(), 0.0f);
    // The id stays 5 and only the kind changes, so a hold compared by id alone would carry its
    // time over to the lift.
    EXPECT_TRUE(frame(Held, aimAt(AimHit::KindLiftPlatform, 5)));
    EXPECT_EQ(mode.getHoldKind(), Destruction::HoldLift);
    EXPECT_EQ(mode.getHoldId(), 5);
    EXPECT_EQ(mode.getHoldTimer(), 0.0f);
}

// Held past the hold time on a lift's platform or base, or on a joint.
TEST_F(DestructionTest, HeldLiftsAndJointsGoWithoutEvents) {
    struct Case {
        AimHit aim;
        size_t removes;
        size_t jointRemoves;
        std::vector<ECharacterEvent> events;
    };
    auto bearing = world.addBearing(6, world.registry->getChildShape(11), {2, 2, 1});
    // No lift 9 is added to this world, yet its removal is still requested; a joint has to be in
    // the registry, so joint 8 gets a started event but no request.
    const Case cases[] = {
        {aimAt(AimHit::KindLiftPlatform, 9), 1, 0, {}},
        {aimAt(AimHit::KindLiftBase, 9), 1, 0, {}},
        {aimAt(AimHit::KindJointPick, 6), 0, 1, {CE_REMOVAL_STARTED}},
        {aimAt(AimHit::KindJointPick, 8), 0, 0, {CE_REMOVAL_STARTED}}, // no such joint
    };
    for (const Case& c : cases) {
        events.clear();
        frame(Pressed, c.aim);
        for (int i = 0; i < 3; ++i) {
            frame(Held, c.aim);
        }
        frame(Held, c.aim);
        const std::vector<RemoveRequest> removes = drain(world.queues.remove);
        const std::vector<uint32_t> joints = drain(world.queues.removeJoint);
        ASSERT_EQ(removes.size(), c.removes) << c.aim.kind;
        ASSERT_EQ(joints.size(), c.jointRemoves) << c.aim.subId;
        if (c.removes == 1) {
            EXPECT_EQ(removes[0].target, RemoveRequest::TargetLift);
            EXPECT_EQ(removes[0].targetSub, 9);
        }
        if (c.jointRemoves == 1) {
            EXPECT_EQ(joints[0], 6u);
        }
        // An idle frame follows the removal so that a hold left open would show up as an extra
        // cancelled event.
        frame(Idle, c.aim);
        EXPECT_EQ(events, c.events) << c.aim.kind << " " << c.aim.subId;
    }
    (void)bearing;
}

TEST_F(DestructionTest, ReleasingBeforeTheHoldTimeCancels) {
    const AimHit box = world.aimDown(0.2f, 0.2f);
    frame(Pressed, box);
    frame(Held, box);
    EXPECT_FALSE(frame(Released, box));
    // The extra parentheses keep the preprocessor from splitting the braced list at its comma into
    // two macro arguments.
    EXPECT_EQ(events, (std::vector<ECharacterEvent>{CE_REMOVAL_STARTED, CE_REMOVAL_CANCELLED}));
    EXPECT_EQ(mode.getHoldKind(), Destruction::HoldNone);
    EXPECT_TRUE(world.queues.remove.empty());
}

// The expected box is half open: minCell is inside it and endCell is one past the last cell on
// each axis. Dragging from (7, 3, 0) to (5, 1, 0) therefore gives (5, 1, 0) to (8, 4, 1),
// whichever corner came first.
struct DragCase {
    const char* name;
    Vec3i from;
    // Where the release aims: a cell of the block, or (when `offBody`) the terrain.
    Vec3i to;
    bool offBody;
    bool sends;
    Vec3i minCell;
    Vec3i endCell;
};

class DestructionDragTest : public DestructionTest, public ::testing::WithParamInterface<DragCase> {};

TEST_P(DestructionDragTest, ReleasingTheBoxRemovesItsCells) {
    const DragCase& c = GetParam();
    EXPECT_TRUE(frame(Pressed, aimAtCell(c.from.x, c.from.y)));
    ASSERT_TRUE(mode.getSelection().active);
    AimHit release = aimAtCell(c.to.x, c.to.y);
    if (c.offBody) {
        release = world.aimDown(30.0f, 30.0f);
        ASSERT_EQ(release.kind, AimHit::KindTerrain);
    }
    // Still aims at the start cell, so the far corner can only come from the aim of the release
    // frame.
    frame(Held, aimAtCell(c.from.x, c.from.y));
    frame(Released, release);
    const std::vector<RemoveRequest> sent = drain(world.queues.remove);
    if (!c.sends) {
        EXPECT_TRUE(sent.empty());
        EXPECT_EQ(mode.getHoldKind(), Destruction::HoldNone);
        frame(Idle, release);
        // The selection's body is checked after one more idle frame, not straight after the
        // release.
        EXPECT_EQ(mode.getSelection().bodyId, -1);
        return;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].target, 1);
    EXPECT_EQ(sent[0].targetSub, 0);
    EXPECT_EQ(sent[0].minCell, c.minCell);
    EXPECT_EQ(sent[0].endCell, c.endCell);
    EXPECT_EQ(events, (std::vector<ECharacterEvent>{CE_REMOVAL_STARTED, CE_PART_REMOVED}));
    EXPECT_FALSE(mode.getSelection().active);
}

// The lambda turns each case's name into part of the test name, so names must be unique and free
// of spaces.
INSTANTIATE_TEST_SUITE_P(
    Boxes, DestructionDragTest,
    ::testing::Values(DragCase{"OneCell", {6, 2, 0}, {6, 2, 0}, false, true, {6, 2, 0}, {7, 3, 1}},
                      DragCase{"Backwards", {7, 3, 0}, {5, 1, 0}, false, true, {5, 1, 0}, {8, 4, 1}},
                      DragCase{"OffTheBodies", {6, 2, 0}, {}, true, false, {}, {}}),
    [](const ::testing::TestParamInfo<DragCase>& info) { return std::string(info.param.name); });

TEST_F(DestructionTest, ABoxOfSixteenAtMostOnEachAxis) {
    frame(Pressed, aimAtCell(1, 6));
    AimHit far;
    far.hit = true;
    far.kind = 1;
    far.subId = 0;
    // The block is only 8 cells wide, so a cast ray would miss it at cell 25; the hit is filled in
    // by hand as the block, index 0. From start cell 1 the box is cut to 16 cells, 1 to 16, which
    // makes the end cell 17.
    far.from = btVector3(0.25f * 25.0f + 0.1f, 1.6f, 3.0f);
    far.to = btVector3(0.25f * 25.0f + 0.1f, 1.6f, -3.0f);
    frame(Held, far);
    frame(Released, far);
    const std::vector<RemoveRequest> sent = drain(world.queues.remove);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].minCell, Vec3i(1, 6, 0));
    EXPECT_EQ(sent[0].endCell, Vec3i(17, 7, 1));
}

} // namespace
