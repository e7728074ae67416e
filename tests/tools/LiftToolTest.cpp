// The lift tool: turning, picking a loose creation up (never one joined to a building), where
// the creation rests on the platform, and the lift request a press sends.

#include "ToolWorld.h"

#include "gui/state/HudState.h"
#include "tools/LiftRequest.h"
#include "tools/LiftTool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tooltest;

namespace {

// One frame as the game runs it: the World task's use, the physics task's placement test,
// then the synchronise phase (each frame ends in it).
struct LiftFrames {
    explicit LiftFrames(ToolWorld& world) {
        tool.setRequestQueues(&world.queues);
        tool.createGraphics();
    }
    bool frame(int32_t create, const AimHit& aim, int32_t attack = 0) {
        tool.preUse(0.016f);
        const bool taken = tool.use(&attack, &create, &aim, 0.016f);
        tool.synchronize();
        tool.prePhysics(0.016f);
        tool.synchronize();
        return taken;
    }
    LiftTool tool;
};

// Two dynamic bodies standing on the ground side by side, joined by a bearing.
void addLoosePair(ToolWorld& world, int32_t firstId) {
    const auto a = world.addBody<DynamicBody>(firstId, at(2.0f, 0.0f, 0.5f));
    const auto partA = world.addBlock(a, firstId * 10, {-2, -2, -2}, {4, 4, 4});
    const auto b = world.addBody<DynamicBody>(firstId + 1, at(3.5f, 0.0f, 0.5f));
    const auto partB = world.addBlock(b, firstId * 10 + 1, {-2, -2, -2}, {4, 4, 4});
    const auto bearing = world.addBearing(firstId * 10 + 2, partA, {2, 0, 0});
    bearing->setAttachmentB({-2, 0, 0}, {1, 0, 0}, {0, 1, 0}, partB);
    partB->addJoint({-2, 0, 0}, bearing);
}

} // namespace

// The rotation keys turn the carried creation in quarter turns, wrapping both ways.
TEST(LiftToolTest, TheRotationWrapsBothWays) {
    ToolWorld world;
    LiftFrames lift(world);
    const std::vector<std::pair<int32_t, int32_t>> steps = {{0, 1}, {0, 2}, {0, 3}, {0, 0},
                                                            {1, 3}, {1, 2}, {0, 3}};
    for (const auto& [direction, expected] : steps) {
        EXPECT_TRUE(lift.tool.rotate(direction));
        EXPECT_EQ(lift.tool.getWorkingState().rotation, expected);
    }
}

// A press on the ground with nothing picked places the bare lift: body -1, no offset, the cell
// under the aim; nothing is sent before the spot was tested.
TEST(LiftToolTest, APressOnTheGroundPlacesTheBareLift) {
    ToolWorld world;
    LiftFrames lift(world);
    const AimHit ground = world.aimDown(3.3f, -1.6f, 2.0f);
    ASSERT_EQ(ground.kind, AimHit::KindTerrain);
    EXPECT_TRUE(lift.frame(1, ground));
    EXPECT_TRUE(drain(world.queues.placeLift).empty());
    EXPECT_EQ(lift.tool.getShownState().mode, LiftToolState::ModePlaceable);
    EXPECT_EQ(lift.tool.getShownState().placement, LiftToolState::PlacementFree);
    EXPECT_FALSE(lift.frame(0, ground));
    EXPECT_TRUE(HudState::shared().isLiftInHand());
    lift.frame(1, ground);
    const auto sent = drain(world.queues.placeLift);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, -1);
    EXPECT_EQ(sent[0].cell, Vec3i(13, -6, 0));
    EXPECT_EQ(sent[0].offset, Vec3i());
    EXPECT_EQ(sent[0].height, 0);
}

// A loose pair joined by a bearing is picked whole and rides the next placement, turned; the
// same pair joined to a static building is never picked.
TEST(LiftToolTest, ALooseCreationIsPickedWholeOneJoinedToABuildingNever) {
    for (const bool anchored : {false, true}) {
        ToolWorld world;
        addLoosePair(world, 3);
        if (anchored) {
            const auto building = world.addBody(7, at(3.5f, 0.0f, 1.25f));
            const auto wall = world.addBlock(building, 70, {-2, -2, 0}, {4, 4, 4});
            const auto bearing = world.addBearing(72, world.registry->getChildShape(31), {0, 0, 2});
            bearing->setAttachmentB({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, wall);
            wall->addJoint({0, 0, 0}, bearing);
        }
        world.synchronize();
        LiftFrames lift(world);
        const AimHit creation = world.aimDown(2.0f, 0.0f, 3.0f);
        ASSERT_EQ(creation.kind, 3);
        lift.frame(0, creation);
        EXPECT_EQ(lift.tool.getShownState().mode,
                  anchored ? LiftToolState::ModeInvalid : LiftToolState::ModePickable);
        EXPECT_EQ(lift.tool.getShownState().aimedBodies.size(), anchored ? 0u : 2u);
        lift.frame(1, creation);
        EXPECT_EQ(lift.tool.getCarriedBodies().size(), anchored ? 0u : 2u) << anchored;
        if (anchored) {
            continue;
        }
        EXPECT_TRUE(HudState::shared().liftCarriesACreation());
        lift.tool.rotate(0);
        const AimHit ground = world.aimDown(-10.0f, 10.0f, 2.0f);
        lift.frame(0, ground);
        lift.frame(1, ground);
        const auto sent = drain(world.queues.placeLift);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].body, 3);
        EXPECT_EQ(sent[0].rotation, 1);
        EXPECT_EQ(sent[0].offset, lift.tool.getShownState().offset);
    }
}

// Where a picked creation rests: the first column that meets it, and without one (bodies not in
// the physics world yet) the middle of its footprint at its lowest cell.
TEST(LiftToolTest, TheRestingCellIsOnTheCreation) {
    ToolWorld world;
    const auto body = world.addBody<DynamicBody>(5, at(0.0f, 0.0f, 0.5f));
    world.addBlock(body, 50, {-6, -2, -2}, {12, 4, 4});
    body->computeBlockBounds();
    LiftToolState state;
    state.pickedBodies.emplace(5, body);
    LiftTool::pickUpBodies(state);
    EXPECT_EQ(state.boundsMin, Vec3i(-6, -2, -2));
    EXPECT_EQ(state.boundsMax, Vec3i(6, 2, 2));
    EXPECT_EQ(state.offset, Vec3i(0, 0, -2));

    world.synchronize();
    LiftTool::pickUpBodies(state);
    EXPECT_GE(state.offset.x, -6);
    EXPECT_LT(state.offset.x, 6);
    EXPECT_EQ(state.offset.z, -2);
}

namespace {

// What the tool hands its ghosts, frame by frame.
struct RecordingPreview : LiftPreviewSink {
    void hide() override { ++hides; }
    void show(const Look& look) override { shown.push_back(look); }
    void clear() override { ++clears; }
    void rebuild(const LiftToolState::BodyMap& bodies, bool aimed) override {
        rebuilds.emplace_back(std::vector<int32_t>(), aimed);
        for (const auto& [id, body] : bodies) {
            rebuilds.back().first.push_back(id);
        }
    }
    void setCarriedTransform(const btTransform& transform) override { carried = transform; }

    int hides = 0;
    int clears = 0;
    std::vector<Look> shown;
    std::vector<std::pair<std::vector<int32_t>, bool>> rebuilds;
    btTransform carried = btTransform::getIdentity();
};

} // namespace

// The ghosts' look for each state: nothing aimed shows nothing; a loose creation under the aim
// is covered in Good without a ghost lift; the ghost lift is Bad on an invalid target, while
// carrying over another creation and where the test failed, Good elsewhere.
TEST(LiftToolTest, TheGhostsLookFollowsTheState) {
    const auto body = std::make_shared<DynamicBody>();
    struct Case {
        int32_t mode;
        int32_t placement;
        bool aimed;
        bool picked;
        bool liftVisible;
        bool creationVisible;
        const char* lift;
        const char* boxes;
    };
    const std::vector<Case> cases = {
        {LiftToolState::ModeNothing, 1, false, false, false, false, nullptr, LiftPreviewSink::BoxGood},
        {LiftToolState::ModePickable, 0, true, false, false, true, nullptr, LiftPreviewSink::BoxGood},
        {LiftToolState::ModePickable, 0, false, false, false, false, nullptr, LiftPreviewSink::BoxGood},
        {LiftToolState::ModePickable, 1, false, true, true, true, LiftPreviewSink::LiftBad,
         LiftPreviewSink::BoxBad},
        {LiftToolState::ModeInvalid, 0, false, false, true, false, LiftPreviewSink::LiftBad,
         LiftPreviewSink::BoxBad},
        {LiftToolState::ModePlaceable, 2, false, true, true, true, LiftPreviewSink::LiftBad,
         LiftPreviewSink::BoxBad},
        {LiftToolState::ModePlaceable, 1, false, true, true, true, LiftPreviewSink::LiftGood,
         LiftPreviewSink::BoxGood},
        {LiftToolState::ModePlaceable, 0, false, false, true, false, LiftPreviewSink::LiftGood,
         LiftPreviewSink::BoxGood},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        LiftToolState state;
        state.mode = c.mode;
        state.placement = c.placement;
        state.cell = Vec3i(4, -8, 2);
        state.height = 6;
        if (c.aimed) {
            state.aimedBodies.emplace(1, body);
        }
        if (c.picked) {
            state.pickedBodies.emplace(1, body);
        }
        const LiftPreviewSink::Look look = LiftTool::lookFor(state);
        EXPECT_EQ(look.liftVisible, c.liftVisible) << i;
        EXPECT_EQ(look.creationVisible, c.creationVisible) << i;
        EXPECT_STREQ(look.liftMaterial, c.lift) << i;
        EXPECT_STREQ(look.boxMaterial, c.boxes) << i;
        EXPECT_STREQ(look.meshMaterial, c.boxes == LiftPreviewSink::BoxBad ? LiftPreviewSink::MeshBad
                                                                           : LiftPreviewSink::MeshGood)
            << i;
        if (c.liftVisible) {
            EXPECT_EQ(look.liftPosition, Vec3f(1.0f, -2.0f, 0.5f)) << i;
            EXPECT_FLOAT_EQ(look.topHeight, 1.5f) << i;
        }
    }
}

// The carried creation's resting cell sits on the platform top: two cells above the lift cell
// raised by the height, turned about it by the rotation.
TEST(LiftToolTest, TheCarriedGhostRestsOnThePlatform) {
    ToolWorld world;
    LiftToolState state;
    state.cell = Vec3i(8, 4, 1);
    state.height = 3;
    state.offset = Vec3i(2, -1, -2);
    for (int32_t rotation = 0; rotation < 4; ++rotation) {
        state.rotation = rotation;
        const btTransform placed = LiftTool::carriedTransform(state);
        const btVector3 rest = placed * btVector3(0.5f, -0.25f, -0.5f);
        EXPECT_NEAR(rest.x(), 2.0f, 1e-5f) << rotation;
        EXPECT_NEAR(rest.y(), 1.0f, 1e-5f) << rotation;
        EXPECT_NEAR(rest.z(), 1.5f, 1e-5f) << rotation;
        // A point one cell along x from the resting cell turns with the rotation.
        const btVector3 beside = placed * btVector3(0.75f, -0.25f, -0.5f) - rest;
        EXPECT_NEAR(beside.length(), 0.25f, 1e-5f) << rotation;
        EXPECT_NEAR(beside.z(), 0.0f, 1e-5f) << rotation;
    }
    state.rotation = 0;
    const btVector3 along = LiftTool::carriedTransform(state) * btVector3(0.75f, -0.25f, -0.5f);
    state.rotation = 1;
    const btVector3 turned = LiftTool::carriedTransform(state) * btVector3(0.75f, -0.25f, -0.5f);
    EXPECT_GT((along - turned).length(), 0.1f);
}

// Through the frames: the aimed loose creation's ghost is filed over its own bodies, a press
// files it again as carried, a hidden interface hides both ghosts, and unequipping empties them.
TEST(LiftToolTest, TheGhostIsRebuiltWhenTheAimedOrCarriedCreationChanges) {
    ToolWorld world;
    addLoosePair(world, 3);
    world.synchronize();
    LiftFrames lift(world);
    auto preview = std::make_shared<RecordingPreview>();
    lift.tool.setPreviewSink(preview);
    const AimHit creation = world.aimDown(2.0f, 0.0f, 3.0f);
    lift.frame(0, creation);
    lift.tool.updateCurrent(0.016f);
    ASSERT_EQ(preview->rebuilds.size(), 1u);
    EXPECT_EQ(preview->rebuilds[0].first, (std::vector<int32_t>{3, 4}));
    EXPECT_TRUE(preview->rebuilds[0].second);
    ASSERT_FALSE(preview->shown.empty());
    EXPECT_FALSE(preview->shown.back().liftVisible);
    EXPECT_TRUE(preview->shown.back().creationVisible);

    // Aiming on at the same creation files nothing new.
    lift.frame(0, creation);
    lift.tool.updateCurrent(0.016f);
    EXPECT_EQ(preview->rebuilds.size(), 1u);

    lift.frame(1, creation);
    lift.tool.updateCurrent(0.016f);
    const AimHit ground = world.aimDown(-10.0f, 10.0f, 2.0f);
    lift.frame(0, ground);
    lift.tool.updateCurrent(0.016f);
    ASSERT_EQ(preview->rebuilds.size(), 2u);
    EXPECT_EQ(preview->rebuilds[1].first, (std::vector<int32_t>{3, 4}));
    EXPECT_FALSE(preview->rebuilds[1].second);
    EXPECT_TRUE(preview->shown.back().liftVisible);
    EXPECT_TRUE(preview->shown.back().creationVisible);
    EXPECT_TRUE(preview->carried == LiftTool::carriedTransform(lift.tool.getShownState()));

    const int hidesBefore = preview->hides;
    const size_t shownBefore = preview->shown.size();
    lift.tool.previewsHidden = true;
    lift.tool.updateCurrent(0.016f);
    EXPECT_EQ(preview->hides, hidesBefore + 1);
    EXPECT_EQ(preview->shown.size(), shownBefore);

    const int clearsBefore = preview->clears;
    lift.tool.onUnequipped(0.016f);
    EXPECT_EQ(preview->clears, clearsBefore + 1);
    EXPECT_EQ(preview->hides, hidesBefore + 2);
}

// What lets go of what, told in the synchronise phase: the attack action lets go of the forced
// hold and of the blueprint on its way to the lift; a placement sent lets go of the forced hold
// only; a creation of the world picked up replaces the blueprint's only. Put away, the tool
// carries and aims at nothing.
TEST(LiftToolTest, CancelPlacementAndPickUpLetGoOfTheirOwn) {
    struct Case {
        const char* what;
        int released;
        int reset;
    };
    const Case cases[] = {{"cancel", 1, 1}, {"placement", 1, 0}, {"pick up", 0, 1}};
    for (const Case& c : cases) {
        ToolWorld world;
        addLoosePair(world, 3);
        world.synchronize();
        LiftFrames lift(world);
        int released = 0;
        int reset = 0;
        lift.tool.setForcedToolRelease([&] { ++released; });
        LiftTool::setSelectionResetHook([&] { ++reset; });
        const AimHit ground = world.aimDown(-10.0f, 10.0f, 2.0f);
        const AimHit creation = world.aimDown(2.0f, 0.0f, 3.0f);
        const std::string what = c.what;
        if (what == "cancel") {
            lift.frame(0, ground, 1);
        } else if (what == "placement") {
            lift.frame(0, ground);
            lift.frame(1, ground);
            ASSERT_EQ(drain(world.queues.placeLift).size(), 1u);
        } else {
            lift.frame(0, creation);
            lift.frame(1, creation);
            ASSERT_EQ(lift.tool.getCarriedBodies().size(), 2u);
        }
        EXPECT_EQ(released, c.released) << c.what;
        EXPECT_EQ(reset, c.reset) << c.what;
        lift.tool.onUnequip();
        EXPECT_TRUE(lift.tool.getWorkingState().pickedBodies.empty()) << c.what;
        EXPECT_TRUE(lift.tool.getWorkingState().aimedBodies.empty()) << c.what;
        EXPECT_TRUE(lift.tool.getWorkingState().pickedChanged) << c.what;
        LiftTool::setSelectionResetHook({});
    }
}

// A creation the host built is carried as if picked up: the tool shows the loose creation
// mode, and the heads-up display's place hint follows the last placement test.
TEST(LiftToolTest, ABuiltCreationIsCarriedAsIfPickedUp) {
    ToolWorld world;
    addLoosePair(world, 3);
    world.synchronize();
    LiftFrames lift(world);
    const auto first = world.registry->getBody(3);
    const auto second = world.registry->getBody(4);
    ASSERT_TRUE(first && second);
    HudState::shared().setLiftInHand(true);
    lift.tool.onCreationBuilt({first, second}, first);
    EXPECT_EQ(lift.tool.getShownState().mode, LiftToolState::ModePickable);
    EXPECT_EQ(lift.tool.getCarriedBodies().size(), 2u);
    EXPECT_TRUE(lift.tool.getShownState().pickedChanged);
    EXPECT_FALSE(HudState::shared().isLiftInHand()) << "no spot was tested yet";
}
