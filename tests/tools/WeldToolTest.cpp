// The weld tool: taking hold of a loose creation, fitting it against a face, the overlap, joint
// and contact tests, and the tool's modes with the requests and events they give.

#include "ToolWorld.h"

#include "tools/GridSnap.h"
#include "tools/WeldTool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace tooltest;

namespace {

btVector3 turned(const btQuaternion& rotation, const Vec3i& v) {
    return quatRotate(rotation, toGridVector(v));
}

// Where the cell lands through the placement (its centre taken along).
Vec3i cellThrough(const btTransform& placement, const Vec3i& cell) {
    const btVector3 half(0.5f, 0.5f, 0.5f);
    const btVector3 p = placement((toGridVector(cell) + half) * 0.25f) * 4.0f - half;
    return Vec3i(int32_t(std::lround(p.x())), int32_t(std::lround(p.y())), int32_t(std::lround(p.z())));
}

// One frame as the game runs it: the World task's use, the synchronise phase, the physics
// task's penetration test, and the next synchronise phase.
struct WeldFrames {
    explicit WeldFrames(ToolWorld& world) {
        tool.setRequestQueues(&world.queues);
        tool.setEffectSink([this](const ToolEffect& effect) { effects.push_back(effect); });
        tool.onAction = [this](ECharacterEvent event) { events.push_back(event); };
        tool.createGraphics();
    }
    bool frame(int32_t create, const AimHit& aim, int32_t attack = 0, float dt = 0.016f) {
        const bool taken = tool.use(&attack, &create, &aim, dt);
        tool.synchronize();
        tool.prePhysics(dt);
        tool.synchronize();
        return taken;
    }
    WeldTool tool;
    std::vector<ToolEffect> effects;
    std::vector<ECharacterEvent> events;
};

// A loose 4-cell cube (body 3) standing on the ground at x = 5, and a static slab (body 7) whose
// top lies at world z = 1 (its grid's z = 0), reaching 2 world units each way from the origin.
void addCubeAndSlab(ToolWorld& world) {
    const auto cube = world.addBody<DynamicBody>(3, at(5.0f, 0.0f, 0.5f));
    world.addBlock(cube, 30, {-2, -2, -2}, {4, 4, 4});
    const auto slab = world.addBody(7, at(0.0f, 0.0f, 1.0f));
    world.addBlock(slab, 70, {-8, -8, -4}, {16, 16, 4});
}

} // namespace

// The hold's turn brings the grabbed face down for each of the six faces, and its anchor is the
// cell of the part at the aimed face (clamped into the part).
TEST(WeldToolTest, BeginPlacementTurnsEachGrabbedFaceDown) {
    struct Case {
        Vec3i normal;
        btVector3 point;
        Vec3i anchor;
    };
    const std::vector<Case> cases = {
        {{1, 0, 0}, btVector3(0.5f, 0.05f, -0.2f), {3, 2, 1}},
        {{-1, 0, 0}, btVector3(-0.5f, 0.3f, 0.05f), {0, 3, 2}},
        {{0, 1, 0}, btVector3(-0.3f, 0.5f, 0.05f), {0, 3, 2}},
        {{0, -1, 0}, btVector3(0.05f, -0.5f, 0.3f), {2, 0, 3}},
        {{0, 0, 1}, btVector3(0.05f, 0.05f, 0.5f), {2, 2, 3}},
        {{0, 0, -1}, btVector3(0.3f, -0.3f, -0.5f), {3, 0, 0}},
    };
    for (const Case& c : cases) {
        ToolWorld world;
        const auto cube = world.addBody<DynamicBody>(3);
        const auto part = world.addBlock(cube, 30, {-2, -2, -2}, {4, 4, 4});
        cube->computeBlockBounds();
        WeldTool tool;
        ASSERT_TRUE(tool.collectCreation(cube));
        tool.computePickedBounds();
        ASSERT_TRUE(tool.beginPlacement(c.point, c.normal, cube, part, nullptr)) << c.normal.toAxisCode();
        const btVector3 down = turned(tool.getGrabRotation(), c.normal);
        EXPECT_NEAR(down.x(), 0.0f, 1e-5f);
        EXPECT_NEAR(down.y(), 0.0f, 1e-5f);
        EXPECT_NEAR(down.z(), -1.0f, 1e-5f) << c.normal.toAxisCode();
        EXPECT_EQ(tool.getGrabAnchor(), c.anchor) << c.normal.toAxisCode();
        EXPECT_EQ(tool.getGrabBoxMin(), Vec3i(-2, -2, -2));
    }
}

// No hold on a face that is not sticky, nor where the cell in front of it is the creation's own.
TEST(WeldToolTest, BeginPlacementRefusesAFaceThatCannotBeTaken) {
    ToolWorld world;
    const auto body = world.addBody<DynamicBody>(3);
    const auto part = world.addBlock(body, 30, {-2, -2, -2}, {4, 4, 4});
    world.addBlock(body, 31, {2, -2, -2}, {4, 4, 4});
    body->computeBlockBounds();
    WeldTool tool;
    ASSERT_TRUE(tool.collectCreation(body));
    tool.computePickedBounds();
    // +X of the first block lies against the second.
    EXPECT_FALSE(tool.beginPlacement(btVector3(0.5f, 0.05f, 0.05f), {1, 0, 0}, body, part, nullptr));
    EXPECT_TRUE(tool.beginPlacement(btVector3(0.05f, 0.05f, 0.5f), {0, 0, 1}, body, part, nullptr));
    part->getShape()->setFaces(uint8_t(FacesAll & ~FacePosZ));
    EXPECT_FALSE(tool.beginPlacement(btVector3(0.05f, 0.05f, 0.5f), {0, 0, 1}, body, part, nullptr));
    EXPECT_TRUE(tool.beginPlacement(btVector3(0.05f, 0.05f, -0.5f), {0, 0, -1}, body, part, nullptr));
}

// Taken at its bottom and put on a top face unturned, the grabbed cell lands in the cell above
// the aimed face; a part of the target in the way, or a bearing's cell, refuses the fit (the
// aimed bearing's own cell does not); a joint end is never welded to a joint end.
TEST(WeldToolTest, FitCreationPlacesTheGrabbedCellAboveTheAimedFace) {
    ToolWorld world;
    addCubeAndSlab(world);
    const auto cube = world.registry->getBody(3);
    const auto slab = world.registry->getBody(7);
    const auto grabbed = world.registry->getChildShape(30);
    const auto aimed = world.registry->getChildShape(70);
    world.synchronize();
    WeldTool tool;
    ASSERT_TRUE(tool.collectCreation(cube));
    tool.computePickedBounds();
    ASSERT_TRUE(tool.beginPlacement(btVector3(0.05f, 0.05f, -0.5f), {0, 0, -1}, cube, grabbed, nullptr));
    ASSERT_TRUE(tool.collectTargetCreation(slab));
    const Vec3i grabCell = tool.getGrabBoxMin() + tool.getGrabAnchor();

    ASSERT_TRUE(tool.fitCreation({0, 0, 1}, btVector3(0.3f, -0.2f, 0.0f), slab, aimed, nullptr));
    const btTransform& placement = tool.getWorkingState().placement;
    EXPECT_EQ(cellThrough(placement, grabCell), Vec3i(1, -1, 0));
    EXPECT_TRUE(placement.getBasis() == btMatrix3x3::getIdentity());
    // Seams: the border of the 4 x 4 contact, 16 points on the slab's top (world z = 1).
    ASSERT_EQ(tool.getSparkPoints().size(), 16u);
    for (const Vec3f& point : tool.getSparkPoints()) {
        EXPECT_FLOAT_EQ(point.z, 1.0f);
        EXPECT_TRUE(std::fabs(point.x - 0.25f) == 0.5f || std::fabs(point.y + 0.25f) == 0.5f);
    }

    // A post on the slab where the cube would stand.
    const auto post = world.addBlock(slab, 71, {2, -1, 0}, {1, 1, 6});
    EXPECT_FALSE(tool.fitCreation({0, 0, 1}, btVector3(0.3f, -0.2f, 0.0f), slab, aimed, nullptr));
    slab->removeChildShape(post);

    // A bearing on the slab's top under the cube: refused, unless it is the aimed joint.
    const auto bearing = world.addBearing(72, aimed, {0, 0, 0});
    EXPECT_FALSE(tool.fitCreation({0, 0, 1}, btVector3(0.3f, -0.2f, 0.0f), slab, aimed, nullptr));
    EXPECT_TRUE(tool.fitCreation({0, 0, 1}, btVector3(0.05f, 0.05f, 0.011f), slab, aimed, bearing));
    EXPECT_EQ(cellThrough(tool.getWorkingState().placement, grabCell), Vec3i(0, 0, 0));

    // Taken at a joint's free end: onto a face, but not onto another joint's end.
    const auto free = world.addBearing(32, grabbed, {0, 0, -3});
    ASSERT_TRUE(tool.beginPlacement(btVector3(0.05f, 0.05f, -0.5f), {0, 0, -1}, cube, grabbed, free));
    EXPECT_TRUE(tool.fitCreation({0, 0, 1}, btVector3(-0.95f, -0.95f, 0.0f), slab, aimed, nullptr));
    EXPECT_FALSE(tool.fitCreation({0, 0, 1}, btVector3(0.05f, 0.05f, 0.011f), slab, aimed, bearing));
}

// Two static creations merge only when their parts touch and no joint links them; the seam
// points lie on the border of the contact.
TEST(WeldToolTest, MergeContactNeedsTouchingPartsAndNoJoint) {
    ToolWorld world;
    const auto first = world.addBody(5);
    const auto left = world.addBlock(first, 50, {0, 0, 0}, {4, 2, 2});
    const auto second = world.addBody(6);
    world.addBlock(second, 60, {4, 0, 0}, {4, 2, 2});
    const auto far = world.addBody(8);
    world.addBlock(far, 80, {9, 0, 0}, {2, 2, 2});
    for (const auto& body : {first, second, far}) {
        body->computeBlockBounds();
    }
    WeldTool tool;
    EXPECT_TRUE(tool.mergeContact(second, first));
    // The face x = 4 (world x = 1), 2 x 2 cells: its 3 x 3 lattice without the centre.
    ASSERT_EQ(tool.getSparkPoints().size(), 8u);
    for (const Vec3f& point : tool.getSparkPoints()) {
        EXPECT_FLOAT_EQ(point.x, 1.0f);
    }
    EXPECT_FALSE(tool.mergeContact(far, first));

    const auto bearing = world.addBearing(55, left, {3, 0, 2});
    bearing->setAttachmentB({4, 0, 2}, {0, 0, 1}, {1, 0, 0}, world.registry->getChildShape(60));
    world.registry->getChildShape(60)->addJoint({4, 0, 2}, bearing);
    EXPECT_FALSE(tool.mergeContact(second, first));
}

// The thinnest axis of a contact: z wins ties over x and y, y over x.
TEST(WeldToolTest, TheThinnestAxisBreaksTiesTowardZThenY) {
    EXPECT_EQ(WeldTool::thinnestAxis({0, 0, 0, 0, 2, 2}), 0);
    EXPECT_EQ(WeldTool::thinnestAxis({0, 0, 0, 2, 0, 2}), 1);
    EXPECT_EQ(WeldTool::thinnestAxis({0, 0, 0, 2, 2, 2}), 2);
    EXPECT_EQ(WeldTool::thinnestAxis({0, 0, 0, 0, 0, 2}), 1);
    EXPECT_EQ(WeldTool::thinnestAxis({0, 0, 0, 0, 2, 0}), 2);
}

// Carry and weld through the aim: a press takes the cube (event 23), its ghost fits on the slab,
// four quarter turns give back the first placement, and the release sends one weld (event 24)
// with sparks; a ghost in the way of a post does not fit and a release keeps carrying.
TEST(WeldToolTest, ACarriedCreationIsWeldedWithOneRequest) {
    ToolWorld world;
    addCubeAndSlab(world);
    world.addBlock(world.registry->getBody(7), 71, {6, 6, 0}, {1, 1, 4});
    world.synchronize();
    WeldFrames weld(world);
    EXPECT_TRUE(weld.tool.rotate(0));
    EXPECT_EQ(weld.tool.getRotationAngle(), 0.0f) << "no turn while aiming";

    const AimHit cube = world.aimDown(5.0f, 0.0f, 3.0f);
    ASSERT_EQ(cube.kind, 3);
    weld.frame(0, cube);
    EXPECT_FALSE(weld.tool.getShownState().invalid);
    EXPECT_TRUE(weld.tool.getShownState().placementReady);
    EXPECT_EQ(weld.tool.getShownState().grabCell, Vec3i(0, 0, 1));
    EXPECT_TRUE(weld.frame(1, cube));
    EXPECT_EQ(weld.tool.getShownState().mode, WeldToolState::ModeCarrying);
    EXPECT_EQ(weld.events, std::vector<ECharacterEvent>{CE_WELD_CARRY_STARTED});

    const AimHit blocked = world.aimDown(1.3f, 1.3f, 3.0f);
    ASSERT_EQ(blocked.kind, 7);
    weld.frame(0, blocked);
    EXPECT_FALSE(weld.tool.getShownState().fitOk);
    weld.frame(3, blocked);
    EXPECT_EQ(weld.tool.getShownState().mode, WeldToolState::ModeCarrying);

    const AimHit slab = world.aimDown(0.05f, 0.05f, 3.0f);
    weld.frame(0, slab);
    ASSERT_TRUE(weld.tool.getShownState().fitOk);
    ASSERT_TRUE(weld.tool.isWorldFree());
    const btTransform start = weld.tool.getShownState().placement;
    // Grabbed at its top, the cube is carried upside down.
    EXPECT_NEAR((start.getBasis() * btVector3(0, 0, 1)).z(), -1.0f, 1e-5f);
    for (int turn = 1; turn <= 4; ++turn) {
        EXPECT_TRUE(weld.tool.rotate(0));
        weld.frame(0, slab);
        const btTransform& now = weld.tool.getShownState().placement;
        EXPECT_EQ(cellThrough(now, {0, 0, 1}), Vec3i(0, 0, 0)) << turn;
        EXPECT_EQ(now.getBasis() == start.getBasis() && now.getOrigin() == start.getOrigin(), turn == 4)
            << turn;
        EXPECT_EQ(weld.tool.getShownState().fitOk, true) << turn;
    }
    EXPECT_TRUE(drain(world.queues.weld).empty());

    EXPECT_FALSE(weld.frame(3, slab));
    const auto sent = drain(world.queues.weld);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].target, 7u);
    EXPECT_EQ(sent[0].moved, 3u);
    EXPECT_EQ(sent[0].transform.toTransform().getOrigin(), start.getOrigin());
    EXPECT_TRUE(drain(world.queues.jointWeld).empty());
    EXPECT_EQ(weld.events.back(), CE_WELD_CARRIED_WELDED);
    EXPECT_EQ(weld.effects.size(), 16u);
    EXPECT_EQ(weld.tool.getShownState().mode, WeldToolState::ModeAiming);
}

// A cube joined by a bearing to a building cannot be taken: the press refuses (event 26 and the
// error at most every 0.5 s) and nothing is carried.
TEST(WeldToolTest, ACreationJoinedToAStaticOneIsRefused) {
    ToolWorld world;
    addCubeAndSlab(world);
    const auto bearing = world.addBearing(35, world.registry->getChildShape(30), {2, 0, 0});
    const auto wall = world.addBody(9, at(6.0f, 0.0f, 0.5f));
    const auto wallPart = world.addBlock(wall, 90, {-2, -2, -2}, {4, 4, 4});
    bearing->setAttachmentB({-2, 0, 0}, {1, 0, 0}, {0, 1, 0}, wallPart);
    wallPart->addJoint({-2, 0, 0}, bearing);
    world.synchronize();
    WeldFrames weld(world);
    const AimHit cube = world.aimDown(4.6f, 0.0f, 3.0f);
    ASSERT_EQ(cube.kind, 3);
    weld.frame(0, cube);
    EXPECT_TRUE(weld.tool.getShownState().invalid);
    weld.frame(1, cube, 0, 0.1f);
    weld.frame(1, cube, 0, 0.1f);
    weld.frame(1, cube, 0, 0.45f);
    EXPECT_EQ(weld.events, (std::vector<ECharacterEvent>{CE_WELD_REFUSED, CE_WELD_REFUSED}));
    EXPECT_EQ(weld.tool.getShownState().mode, WeldToolState::ModeAiming);
}

// Merge mode: a press on a static creation on a lift holds it (event 21); released on one that
// touches it, one merge request (event 22); released on one that does not, the hold drops
// (event 25) and nothing is sent.
TEST(WeldToolTest, MergeModeSendsOnlyForATouchingCreation) {
    for (const bool touching : {true, false}) {
        ToolWorld world;
        const auto held = world.addBody(5, at(0.0f, 0.0f, 0.5f));
        world.addBlock(held, 50, {-2, -2, -2}, {4, 4, 4});
        const auto other = world.addBody(6, at(0.0f, 0.0f, 0.5f));
        world.addBlock(other, 60, {touching ? 2 : 4, -2, -2}, {4, 4, 4});
        for (const auto& body : {held, other}) {
            std::static_pointer_cast<StaticBody>(body)->setLiftId(40);
        }
        world.synchronize();
        WeldFrames weld(world);
        const AimHit first = world.aimDown(0.0f, 0.0f, 3.0f);
        ASSERT_EQ(first.kind, 5);
        weld.frame(0, first);
        EXPECT_TRUE(weld.frame(1, first));
        EXPECT_EQ(weld.tool.getShownState().mode, WeldToolState::ModeMerging);
        const AimHit second = world.aimDown(touching ? 1.0f : 1.5f, 0.0f, 3.0f);
        ASSERT_EQ(second.kind, 6);
        weld.frame(0, second);
        EXPECT_EQ(weld.tool.getShownState().mergeTarget != nullptr, touching);
        EXPECT_EQ(weld.tool.getShownState().refusedTarget != nullptr, !touching);
        EXPECT_FALSE(weld.frame(3, second));
        const auto sent = drain(world.queues.merge);
        EXPECT_EQ(sent.size(), touching ? 1u : 0u);
        if (touching) {
            EXPECT_EQ(sent[0], (WeldStaticRequest{5u, 6u}));
        }
        EXPECT_EQ(weld.events.back(), touching ? CE_WELD_MERGED : CE_WELD_HOLD_DROPPED);
        EXPECT_EQ(weld.tool.getShownState().mode, WeldToolState::ModeAiming);
        EXPECT_TRUE(drain(world.queues.weld).empty());
    }
}

// A joint is a target only by its free end: one with both sides held, or aimed at across its
// x axis, gives no target; aiming at a face under a joint takes neither action.
TEST(WeldToolTest, AJointIsATargetOnlyByItsFreeEnd) {
    ToolWorld world;
    addCubeAndSlab(world);
    const auto slab = world.registry->getChildShape(70);
    const auto bearing = world.addBearing(72, slab, {0, 0, 0});
    world.synchronize();
    WeldFrames weld(world);
    const AimHit cube = world.aimDown(5.0f, 0.0f, 3.0f);
    weld.frame(0, cube);
    weld.frame(1, cube);
    ASSERT_EQ(weld.tool.getShownState().mode, WeldToolState::ModeCarrying);

    AimHit end;
    end.hit = true;
    end.kind = AimHit::KindJointPick;
    end.subId = 72;
    end.hitPointLocal = btVector3(0.05f, 0.05f, 0.011f);
    end.hitNormalLocal = btVector3(0.0f, 0.0f, 1.0f);
    weld.frame(0, end);
    EXPECT_EQ(weld.tool.getShownState().targetBody, world.registry->getBody(7));
    EXPECT_TRUE(weld.tool.getShownState().fitOk);

    AimHit across = end;
    across.hitPointLocal = btVector3(0.121f, 0.05f, 0.005f);
    across.hitNormalLocal = btVector3(1.0f, 0.0f, 0.0f);
    weld.frame(0, across);
    EXPECT_EQ(weld.tool.getShownState().targetBody, nullptr);
    EXPECT_TRUE(weld.tool.getShownState().invalid);

    // The slab's face under the joint: the release there is not taken.
    AimHit under = end;
    under.kind = 7;
    under.subId = 0;
    under.hitPointLocal = btVector3(0.05f, 0.05f, 0.0f);
    weld.frame(0, end);
    weld.frame(3, under);
    EXPECT_EQ(weld.tool.getShownState().mode, WeldToolState::ModeCarrying);
    EXPECT_TRUE(drain(world.queues.jointWeld).empty());
    EXPECT_TRUE(drain(world.queues.weld).empty());

    weld.frame(3, end);
    const auto sent = drain(world.queues.jointWeld);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].joint, 72u);
    EXPECT_EQ(sent[0].aimedPart, 70u);
    EXPECT_EQ(sent[0].grabbedPart, 30u);
    EXPECT_TRUE(drain(world.queues.weld).empty());

    // Both sides held: no target.
    bearing->setChildShapeB(world.registry->getChildShape(30));
    weld.frame(0, end);
    EXPECT_EQ(weld.tool.getShownState().targetBody, nullptr);
}

// An attack while carrying drops the hold (event 25) and is taken; while aiming it passes on.
TEST(WeldToolTest, AnAttackEndsTheHold) {
    ToolWorld world;
    addCubeAndSlab(world);
    world.synchronize();
    WeldFrames weld(world);
    const AimHit cube = world.aimDown(5.0f, 0.0f, 3.0f);
    EXPECT_FALSE(weld.frame(0, cube, 1));
    weld.frame(1, cube);
    EXPECT_TRUE(weld.frame(0, cube, 1));
    EXPECT_EQ(weld.events.back(), CE_WELD_HOLD_DROPPED);
    EXPECT_TRUE(weld.tool.getShownState().invalid);
    EXPECT_EQ(weld.tool.getShownState().mode, WeldToolState::ModeAiming);
    EXPECT_TRUE(weld.tool.rotate(1));
    EXPECT_EQ(weld.tool.getRotationAngle(), 0.0f);
}

// A ghost that fits the slab but runs into another building (not part of the target creation)
// is not free in the physics world: the release there welds nothing.
TEST(WeldToolTest, AGhostInsideAnotherBuildingIsNotWelded) {
    ToolWorld world;
    addCubeAndSlab(world);
    const auto shed = world.addBody(11, at(0.0f, 0.0f, 1.0f));
    world.addBlock(shed, 110, {-8, -8, 1}, {3, 3, 2});
    world.synchronize();
    WeldFrames weld(world);
    const AimHit cube = world.aimDown(5.0f, 0.0f, 3.0f);
    weld.frame(0, cube);
    weld.frame(1, cube);
    const AimHit open = world.aimDown(0.05f, 0.05f, 3.0f);
    weld.frame(0, open);
    EXPECT_TRUE(weld.tool.getShownState().fitOk);
    EXPECT_TRUE(weld.tool.isWorldFree());
    const AimHit besideTheShed = world.aimDown(-1.1f, -1.1f, 3.0f);
    ASSERT_EQ(besideTheShed.kind, 7);
    weld.frame(0, besideTheShed);
    EXPECT_TRUE(weld.tool.getShownState().fitOk);
    EXPECT_FALSE(weld.tool.isWorldFree());
    weld.frame(3, besideTheShed);
    EXPECT_TRUE(drain(world.queues.weld).empty());
    EXPECT_EQ(weld.tool.getShownState().mode, WeldToolState::ModeCarrying);
}
