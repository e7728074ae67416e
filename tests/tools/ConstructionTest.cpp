#include "ToolWorld.h"

#include "gui/state/HudState.h"
#include "support/FileText.h"
#include "tools/Construction.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using tooltest::drain;
using namespace tooltest::buttons;

// A hand-made aim ray from `from` toward `to`, hitting nothing.
AimHit ray(const btVector3& from, const btVector3& to) {
    AimHit aim;
    aim.from = from;
    aim.to = to;
    return aim;
}

// A hit on an object that keeps the world grid (terrain, lifts): the ray comes straight down.
AimHit hitFromAbove(int32_t kind, int32_t subId, const btVector3& point,
                    const btVector3& normal = {0, 0, 1}) {
    AimHit aim = ray(point + btVector3(0, 0, 4), point - btVector3(0, 0, 3.5f));
    aim.hit = true;
    aim.kind = kind;
    aim.subId = subId;
    aim.hitPoint = aim.hitPointLocal = point;
    aim.hitNormal = aim.hitNormalLocal = normal;
    aim.fraction = 4.0f / 7.5f;
    return aim;
}

// Body 1 at z 1: a block of 8 x 8 x 1 cells (part 11) with a bearing (joint 6) standing on its
// cell (2, 2, 1), the far side free. Body 2 at x 10: a block of 16 x 16 x 1 cells (part 21).
// The terrain lies under both at z 0.
class ConstructionTest : public ::testing::Test {
protected:
    ConstructionTest() {
        body = world.addBody(1, tooltest::at(0, 0, 1));
        world.addBlock(body, 11, {0, 0, 0}, {8, 8, 1});
        world.addBearing(6, world.registry->getChildShape(11), {2, 2, 1});
        wide = world.addBody(2, tooltest::at(10, 0, 1));
        world.addBlock(wide, 21, {0, 0, 0}, {16, 16, 1});
        world.synchronize();
        mode.setRequestQueues(&world.queues);
        mode.onAction = [this](ECharacterEvent event) { events.push_back(event); };
    }
    // One frame: the World task's update, the physics task's check, the synchronise phase.
    bool frame(int32_t action, const AimHit& aim) {
        const bool built = mode.update(action, aim);
        mode.checkPlacement(0.016f);
        mode.synchronize();
        return built;
    }
    // Aims a few frames (the check runs a frame behind the fit), then presses, holds over the
    // given aims and releases on the last one.
    bool build(const AimHit& aim, const std::vector<AimHit>& drag = {}) {
        frame(Idle, aim);
        frame(Idle, aim);
        frame(Pressed, aim);
        for (const AimHit& step : drag) {
            frame(Held, step);
        }
        return frame(Released, drag.empty() ? aim : drag.back());
    }

    tooltest::ToolWorld world;
    std::shared_ptr<RigidBody> body;
    std::shared_ptr<RigidBody> wide;
    Construction mode;
    std::vector<ECharacterEvent> events;
};

TEST_F(ConstructionTest, ABlockOnTheGround) {
    mode.setSelectedItem(tooltest::woodUuid);
    const AimHit ground = world.aimDown(-2.7f, -2.7f);
    ASSERT_EQ(ground.kind, AimHit::KindTerrain);
    ASSERT_TRUE(build(ground));
    const std::vector<BuildRequest> sent = drain(world.queues.build);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].target, 0);
    EXPECT_EQ(sent[0].targetSub, -1);
    EXPECT_EQ(sent[0].item, tooltest::woodUuid);
    EXPECT_EQ(sent[0].xAxis, Vec3i(1, 0, 0));
    EXPECT_EQ(sent[0].zAxis, Vec3i(0, 0, 1));
    EXPECT_EQ(sent[0].position, Vec3i(-11, -11, 0));
    EXPECT_EQ(sent[0].blockSize, Vec3i(1, 1, 1));
    EXPECT_EQ(events, std::vector<ECharacterEvent>{CE_PART_PLACED});
    EXPECT_EQ(mode.getState(), Construction::StateAiming);
}

// A creation started on the ground is fixed there: the first time in a world the player is told,
// in the game's own words, for longer than a refusal. Built on a body or on the ground again,
// nothing more is said.
TEST_F(ConstructionTest, TheFirstCreationOnTheGroundTellsThePlayerItNeverMoves) {
    HudState& hud = HudState::shared();
    hud.reset();
    mode.setSelectedItem(tooltest::woodUuid);
    ASSERT_TRUE(build(world.aimDown(1.1f, 1.1f)));
    EXPECT_EQ(hud.getAlertText(), "") << "built on a body";
    ASSERT_TRUE(build(world.aimDown(-2.7f, -2.7f)));
    EXPECT_EQ(hud.getAlertText(), Construction::GroundCreationAlert);
    EXPECT_EQ(hud.getAlertSeconds(), Construction::GroundCreationAlertSeconds);
    EXPECT_GT(Construction::GroundCreationAlertSeconds, 4.0f);
    hud.reset();
    ASSERT_TRUE(build(world.aimDown(-3.7f, -3.7f)));
    EXPECT_EQ(hud.getAlertText(), "") << "a second creation on the ground";
    EXPECT_EQ(drain(world.queues.build).size(), 3u);

    // The alert names a tag of the game's language file.
    const std::string alert = Construction::GroundCreationAlert;
    ASSERT_TRUE(alert.starts_with("#{") && alert.ends_with("}"));
    const std::string tag = alert.substr(2, alert.size() - 3);
    const std::string language =
        fileText(std::filesystem::path(BRASSWICK_SOURCE_DIR) / "data" / "Bin" / "en-US.txt");
    EXPECT_NE(language.find("\n" + tag + " "), std::string::npos) << tag;
    hud.reset();
}

TEST_F(ConstructionTest, ADraggedBlockGrowsToSixteenAndFlipsBackPastItsStart) {
    mode.setSelectedItem(tooltest::woodUuid);
    const AimHit ground = world.aimDown(-2.7f, -2.7f);
    // Rays that meet the ground's plane twenty cells along +x, then two cells behind the start.
    const AimHit far = ray({2.3f, -2.7f, 4.0f}, {2.3f, -2.7f, -3.5f});
    const AimHit back = ray({-3.2f, -2.7f, 4.0f}, {-3.2f, -2.7f, -3.5f});
    frame(Idle, ground);
    frame(Pressed, ground);
    frame(Held, far);
    EXPECT_EQ(mode.getState(), Construction::StateDragging);
    EXPECT_EQ(mode.getPreviewBlockSize(), Vec3i(16, 1, 1));
    EXPECT_EQ(mode.getWorking().position, Vec3i(-11, -11, 0));
    frame(Held, back);
    EXPECT_EQ(mode.getPreviewBlockSize(), Vec3i(3, 1, 1));
    EXPECT_EQ(mode.getWorking().position, Vec3i(-13, -11, 0));
    frame(Held, back);
    ASSERT_TRUE(frame(Released, back));
    const std::vector<BuildRequest> sent = drain(world.queues.build);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].position, Vec3i(-13, -11, 0));
    EXPECT_EQ(sent[0].blockSize, Vec3i(3, 1, 1));
}

// A ray along the drag plane meets it nowhere (or absurdly far): the fit fails, no cell is
// made from it, and the mode waits for the release.
TEST_F(ConstructionTest, ADragAlongThePlaneFailsTheFit) {
    mode.setSelectedItem(tooltest::woodUuid);
    const AimHit ground = world.aimDown(-2.7f, -2.7f);
    frame(Idle, ground);
    frame(Pressed, ground);
    frame(Held, ray({-2.7f, -2.7f, 0.0f}, {4.8f, -2.7f, 0.0f}));
    EXPECT_EQ(mode.getState(), Construction::StateFailed);
    EXPECT_FALSE(mode.isFitOk());
    EXPECT_EQ(mode.getPreviewBlockSize(), Vec3i(1, 1, 1));
    EXPECT_FALSE(frame(Released, ground));
    EXPECT_TRUE(world.queues.build.empty());
    EXPECT_EQ(mode.getState(), Construction::StateAiming);
}

TEST_F(ConstructionTest, PressingOnAirOrWithAFailedFitSendsNothing) {
    struct Case {
        const char* name;
        ItemUuid item;
        AimHit aim;
        int32_t stateWhileHeld;
    };
    const Case cases[] = {
        {"air", tooltest::woodUuid, ray({0, 0, 20}, {0, 0, 27.5f}), Construction::StateAiming},
        {"bearing on the ground", tooltest::bearingUuid, world.aimDown(-2.7f, -2.7f),
         Construction::StateFailed},
        {"bearing on a lift", tooltest::bearingUuid, hitFromAbove(AimHit::KindLiftPlatform, 9, {-6, -6, 1}),
         Construction::StateFailed},
    };
    for (const Case& c : cases) {
        mode.setSelectedItem(c.item);
        frame(Idle, c.aim);
        EXPECT_FALSE(frame(Pressed, c.aim)) << c.name;
        EXPECT_EQ(mode.getState(), c.stateWhileHeld) << c.name;
        frame(Held, c.aim);
        EXPECT_EQ(mode.getState(), c.stateWhileHeld) << c.name;
        EXPECT_FALSE(frame(Released, c.aim)) << c.name;
        // Aiming on, the fit fails again.
        EXPECT_EQ(mode.getState(), c.stateWhileHeld) << c.name;
        frame(Idle, c.aim);
    }
    EXPECT_TRUE(world.queues.build.empty());
    EXPECT_TRUE(events.empty());
}

TEST(ConstructionRotationTest, RotationWrapsOverTwentyFourEntries) {
    Construction mode;
    mode.rotatePrevious();
    EXPECT_EQ(mode.getRotation(), 23);
    mode.rotateNext();
    EXPECT_EQ(mode.getRotation(), 0);
    for (int i = 0; i < 24; ++i) {
        mode.rotateNext();
    }
    EXPECT_EQ(mode.getRotation(), 0);
}

// Only the top face of an empty lift takes a part.
TEST_F(ConstructionTest, ALiftTakesPartsOnItsTopWhileEmpty) {
    auto lift = world.addLift(9);
    auto carried = world.addBody(3, tooltest::at(-20, -20, 2));
    world.addBlock(carried, 31, {0, 0, 0});
    struct Case {
        const char* name;
        btVector3 normal;
        bool loaded;
        bool fits;
    };
    const Case cases[] = {
        {"top", {0, 0, 1}, false, true},
        {"side", {1, 0, 0}, false, false},
        {"top of a loaded lift", {0, 0, 1}, true, false},
    };
    mode.setSelectedItem(tooltest::smallBoxUuid);
    for (const Case& c : cases) {
        if (c.loaded) {
            lift->attachBody(carried);
        }
        const AimHit aim = hitFromAbove(AimHit::KindLiftPlatform, 9, {-6.1f, -6.1f, 1.0f}, c.normal);
        frame(Idle, aim);
        EXPECT_EQ(mode.isFitOk(), c.fits) << c.name;
        EXPECT_EQ(mode.getWorking().target, PlacementState::TargetLift) << c.name;
        EXPECT_EQ(mode.getWorking().liftId, 9) << c.name;
    }
    lift->detachBody(carried);
    ASSERT_TRUE(build(hitFromAbove(AimHit::KindLiftPlatform, 9, {-6.1f, -6.1f, 1.0f})));
    const std::vector<BuildRequest> sent = drain(world.queues.build);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].target, BuildRequest::TargetLift);
    EXPECT_EQ(sent[0].targetSub, 9);
    EXPECT_EQ(sent[0].blockSize, Vec3i());
}

// A part aimed where another part is in the way moves along the face to the nearest place
// that still covers the aimed cell.
TEST_F(ConstructionTest, ABlockedPartMovesToTheNearestFreePlace) {
    mode.setSelectedItem(tooltest::boxUuid);
    const AimHit top = world.aimDown(12.01f, 2.01f);
    ASSERT_EQ(top.kind, 2);
    frame(Idle, top);
    ASSERT_TRUE(mode.isFitOk());
    EXPECT_EQ(mode.getWorking().position, Vec3i(6, 6, 1));
    EXPECT_EQ(mode.getAttachCell(), Vec3i(8, 8, 1));

    world.addBlock(wide, 22, {9, 8, 1});
    frame(Idle, top);
    ASSERT_TRUE(mode.isFitOk());
    EXPECT_EQ(mode.getWorking().position, Vec3i(5, 6, 1));

    // Boxed in on both sides along x: nothing within reach covers the aimed cell.
    world.addBlock(wide, 23, {6, 8, 1});
    frame(Idle, top);
    EXPECT_FALSE(mode.isFitOk());
}

TEST_F(ConstructionTest, APartOnABearingsFreeEndGoesOntoTheJoint) {
    mode.setSelectedItem(tooltest::smallBoxUuid);
    AimHit aim = hitFromAbove(AimHit::KindJointPick, 6, {0.6f, 0.6f, 1.25f});
    aim.bodyTransform = aim.interpolatedBodyTransform = tooltest::at(0, 0, 1);
    aim.hitPointLocal = btVector3(0.6f, 0.6f, 0.25f);
    ASSERT_TRUE(build(aim));
    const std::vector<BuildRequest> sent = drain(world.queues.build);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].target, BuildRequest::TargetJoint);
    EXPECT_EQ(sent[0].targetSub, 6);
    EXPECT_EQ(sent[0].position, Vec3i(1, 1, 1));
    EXPECT_EQ(sent[0].attachCell, Vec3i(2, 2, 1));
    EXPECT_EQ(events, std::vector<ECharacterEvent>{CE_PART_PLACED_ON_BEARING});

    // The joint's side face is no free end.
    aim.hitNormal = aim.hitNormalLocal = btVector3(1, 0, 0);
    frame(Idle, aim);
    EXPECT_EQ(mode.getWorking().target, PlacementState::TargetNothing);
}

// A wheel on the free side of a bearing at the side of a floor: the wheel turns on a body of its
// own, so the ground keeps it out even where the floor is a static body lying on the ground. On
// a floor on the ground, the wheel (five cells across) would stand half inside it: blocked. On
// the floor a unit higher it is free.
TEST_F(ConstructionTest, AWheelOnABearingAtAFloorsSideIsKeptOutOfTheGround) {
    struct Case {
        const char* name;
        float floorHeight;
        int32_t check;
    };
    const Case cases[] = {{"a floor on the ground", 0.0f, PlacementState::CheckBlocked},
                          {"a floor a unit up", 1.0f, PlacementState::CheckFree}};
    int32_t id = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const btTransform pose = tooltest::at(0.0f, -20.0f - float(id), c.floorHeight);
        auto floor = world.addBody<StaticBody>(id, pose);
        auto block = world.addBlock(floor, id * 10, {0, 0, 0}, {8, 2, 1});
        // On the floor's -y side, the middle of its second cell along x.
        world.addBearing(id, block, {2, -1, 0}, {0, -1, 0});
        world.synchronize();

        // Aimed along +y at the bearing's free end.
        const btVector3 local(0.625f, 0.0f, 0.125f);
        AimHit aim = ray(pose * (local - btVector3(0, 4, 0)), pose * (local + btVector3(0, 3.5f, 0)));
        aim.hit = true;
        aim.kind = AimHit::KindJointPick;
        aim.subId = id;
        aim.hitPoint = pose * local;
        aim.hitPointLocal = local;
        aim.hitNormal = aim.hitNormalLocal = btVector3(0, -1, 0);
        aim.fraction = 4.0f / 7.5f;
        aim.bodyTransform = aim.interpolatedBodyTransform = pose;
        mode.setSelectedItem(tooltest::smallWheelUuid);
        frame(Idle, aim);
        frame(Idle, aim);
        ASSERT_TRUE(mode.isFitOk());
        EXPECT_TRUE(mode.getShown().onFreeSide);
        EXPECT_EQ(mode.getShown().checkResult, c.check);
        ++id;
    }
}

// The placement check in the physics world: another body in the way blocks; the terrain
// blocks only a part for a body that moves.
TEST_F(ConstructionTest, ThePlacementCheckAsksThePhysicsWorld) {
    auto floating = world.addBody(3, tooltest::at(-5.5f, -5.5f, 0.0f));
    world.addBlock(floating, 31, {0, 0, 0}, {4, 4, 1});
    auto sunkStatic = world.addBody<StaticBody>(4, tooltest::at(-10.0f, -10.0f, -0.1f));
    world.addBlock(sunkStatic, 41, {0, 0, 0});
    auto sunkDynamic = world.addBody<DynamicBody>(5, tooltest::at(-10.0f, 10.0f, -0.1f));
    world.addBlock(sunkDynamic, 51, {0, 0, 0});
    world.synchronize();

    struct Case {
        const char* name;
        AimHit aim;
        int32_t check;
    };
    const btVector3 side(-1, 0, 0);
    const Case cases[] = {
        {"free on a body", world.aimDown(1.1f, 1.1f), PlacementState::CheckFree},
        {"another body in the way", hitFromAbove(AimHit::KindTerrain, 0, {-5.1f, -5.1f, 0.0f}),
         PlacementState::CheckBlocked},
        {"into the terrain beside a static body", world.aim({-7.0f, -9.875f, 0.0f}, side),
         PlacementState::CheckFree},
        {"into the terrain beside a dynamic body", world.aim({-7.0f, 10.125f, 0.0f}, side),
         PlacementState::CheckBlocked},
    };
    mode.setSelectedItem(tooltest::woodUuid);
    for (const Case& c : cases) {
        ASSERT_TRUE(c.aim.hit) << c.name;
        frame(Idle, c.aim);
        frame(Idle, c.aim);
        ASSERT_TRUE(mode.isFitOk()) << c.name;
        EXPECT_EQ(mode.getShown().checkResult, c.check) << c.name;
    }
}

} // namespace
