// The paint tool: part clicks, box drags, erasing, the smoke over painted cells, the colour
// window's events and the highlights it stores.

#include "ToolWorld.h"

#include "tools/PaintRequest.h"
#include "tools/PaintTool.h"
#include "tools/Visualization.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using tooltest::drain;
using namespace tooltest::buttons;
constexpr uint32_t Red = 0xFF0000FFu;

// Body 1 at z 1: a block of 8 x 8 x 1 cells (part 11, compound index 0), a small box on it
// (part 12, index 1) and a second block of 4 x 4 x 1 cells at x 20 (part 13, index 2).
class PaintToolTest : public ::testing::Test {
protected:
    PaintToolTest() {
        body = world.addBody(1, tooltest::at(0, 0, 1));
        world.addBlock(body, 11, {0, 0, 0}, {8, 8, 1});
        world.addPart(body, 12, {0, 0, 1}, world.database.createShape(tooltest::smallBoxUuid, 0));
        world.addBlock(body, 13, {20, 0, 0}, {4, 4, 1});
        world.synchronize();
        tool.setRequestQueues(&world.queues);
        tool.onAction = [this](ECharacterEvent event) { events.push_back(event); };
        tool.setEffectSink([this](const ToolEffect& effect) { effects.push_back(effect); });
        tool.active = true;
        tool.createGraphics();
        PaintTool::setSelectedColour(Red);
    }
    ~PaintToolTest() override {
        tool.destroyGraphics();
        PaintTool::setSelectedColour(0);
    }
    // One frame as the game runs it: the World task's use, the synchronise phase, then the
    // main thread's update of the highlights.
    bool frame(int32_t create, int32_t attack, const AimHit& aim) {
        const bool taken = tool.use(&attack, &create, &aim, 0.016f);
        tool.synchronize();
        tool.updateAlways(0.016f);
        return taken;
    }
    AimHit aimAtCell(int32_t x, int32_t y) {
        return world.aimDown(0.25f * float(x) + 0.1f, 0.25f * float(y) + 0.1f);
    }

    tooltest::ToolWorld world;
    Visualization visuals;
    std::shared_ptr<RigidBody> body;
    PaintTool tool;
    std::vector<ECharacterEvent> events;
    std::vector<ToolEffect> effects;
};

} // namespace

// A click on a part that is no block paints it at once, with the window's colour, and smokes
// over its cells; on a block it starts a drag that sends nothing until the release.
TEST_F(PaintToolTest, APartClickPaintsAtOnceABlockWaitsForTheRelease) {
    const AimHit part = world.aimDown(0.2f, 0.2f);
    ASSERT_EQ(part.subId, 1);
    EXPECT_TRUE(frame(Pressed, Idle, part));
    auto sent = drain(world.queues.paint);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].target, 1);
    EXPECT_EQ(sent[0].targetSub, 12);
    EXPECT_EQ(sent[0].minCell, Vec3i());
    EXPECT_EQ(sent[0].endCell, Vec3i());
    EXPECT_EQ(sent[0].colour, Red);
    EXPECT_EQ(events, std::vector<ECharacterEvent>{CE_PAINT_APPLIED});
    ASSERT_FALSE(effects.empty());
    for (const ToolEffect& effect : effects) {
        EXPECT_EQ(effect.name, "paint_smoke");
        EXPECT_EQ(effect.colour, Red);
        EXPECT_GT(effect.position.z, 1.0f); // over the body, which stands at z 1
    }

    events.clear();
    effects.clear();
    EXPECT_TRUE(frame(Pressed, Idle, aimAtCell(5, 2)));
    EXPECT_TRUE(tool.getPaintSelection().active);
    EXPECT_EQ(visuals.getPaintBox().mode, 1);
    EXPECT_TRUE(frame(Held, Idle, aimAtCell(6, 3)));
    EXPECT_TRUE(drain(world.queues.paint).empty());
    EXPECT_TRUE(frame(Released, Idle, aimAtCell(6, 3)));
    sent = drain(world.queues.paint);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].targetSub, 0);
    EXPECT_EQ(sent[0].minCell, Vec3i(5, 2, 0));
    EXPECT_EQ(sent[0].endCell, Vec3i(7, 4, 1));
    EXPECT_EQ(events, std::vector<ECharacterEvent>{CE_PAINT_APPLIED});
    EXPECT_EQ(effects.size(), 8u);
    EXPECT_FALSE(tool.getPaintSelection().active);
    EXPECT_EQ(visuals.getPaintBox().mode, 0);
}

// Erasing sends colour 0 and smokes nowhere.
TEST_F(PaintToolTest, ErasingSendsColourZeroWithoutSmoke) {
    frame(Idle, Pressed, aimAtCell(4, 5));
    frame(Idle, Released, aimAtCell(7, 5));
    const auto sent = drain(world.queues.paint);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].colour, 0u);
    EXPECT_EQ(sent[0].targetSub, 0);
    EXPECT_EQ(sent[0].minCell, Vec3i(4, 5, 0));
    EXPECT_EQ(sent[0].endCell, Vec3i(8, 6, 1));
    EXPECT_EQ(events, std::vector<ECharacterEvent>{CE_PAINT_ERASED});
    EXPECT_TRUE(effects.empty());
}

// A drag whose cells the body no longer holds (the block it began on went meanwhile) would be
// an inverted box the host refuses: nothing is sent and nothing smokes.
TEST_F(PaintToolTest, ADragOffTheBodySendsNothing) {
    frame(Pressed, Idle, aimAtCell(2, 2));
    frame(Held, Idle, aimAtCell(3, 3));
    const std::vector<std::shared_ptr<ChildShape>> gone = {body->getChildShape(0u), body->getChildShape(1u)};
    for (const auto& part : gone) {
        world.registry->detachChildShape(body, part);
    }
    world.synchronize();
    ASSERT_EQ(body->getBlockBoundsMin().x, 20); // the far block alone stays
    frame(Released, Idle, aimAtCell(3, 3));
    EXPECT_TRUE(drain(world.queues.paint).empty());
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(effects.empty());
}

// The smoke over a box: two points per axis up to three cells, d / 2 + 1 from four; the x
// index runs fastest and each point is the middle of its share.
TEST(PaintToolSmokeTest, PointsPerAxisFollowTheBoxSize) {
    struct Case {
        Vec3i low, high;
        size_t count;
    };
    const Case cases[] = {
        {{0, 0, 0}, {1, 1, 1}, 8},  {{0, 0, 0}, {3, 1, 1}, 8},   {{0, 0, 0}, {4, 1, 1}, 12},
        {{2, 2, 2}, {6, 6, 6}, 27}, {{0, 0, 0}, {16, 1, 1}, 36}, {{-4, 0, 0}, {0, 1, 1}, 12},
    };
    for (const Case& c : cases) {
        const auto points = PaintTool::smokePoints(c.low, c.high);
        EXPECT_EQ(points.size(), c.count) << c.high.x;
        for (const btVector3& p : points) {
            for (int axis = 0; axis < 3; ++axis) {
                EXPECT_GT(p[axis], 0.25f * float(c.low[axis]));
                EXPECT_LT(p[axis], 0.25f * float(c.high[axis]));
            }
        }
    }
    const auto four = PaintTool::smokePoints({0, 0, 0}, {4, 1, 1});
    EXPECT_FLOAT_EQ(four[0].x(), 1.0f / 6.0f);
    EXPECT_FLOAT_EQ(four[1].x(), 0.5f);
    EXPECT_FLOAT_EQ(four[3].y(), 0.1875f);
}

// The rotation keys open the window and close it; closing reports the colour: unchanged (14
// twice) or a new one (14 then 15).
TEST_F(PaintToolTest, TheColourWindowOpensAndClosesWithTheRotationKeys) {
    bool shown = false;
    tool.isColourWindowShown = [&] { return shown; };
    tool.showColourWindow = [&](bool value) { shown = value; };
    PaintTool::setSelectedColour(0);
    struct Step {
        uint32_t colour;
        std::vector<ECharacterEvent> events;
    };
    const Step steps[] = {
        {0, {CE_PAINT_WINDOW_OPENED}},
        {0, {CE_PAINT_WINDOW_CLOSED_UNCHANGED, CE_PAINT_WINDOW_CLOSED_UNCHANGED}},
        {Red, {CE_PAINT_WINDOW_OPENED}},
        {Red, {CE_PAINT_WINDOW_CLOSED_UNCHANGED, CE_PAINT_COLOUR_PICKED}},
    };
    for (const Step& step : steps) {
        events.clear();
        PaintTool::setSelectedColour(step.colour);
        EXPECT_TRUE(tool.rotate(0));
        EXPECT_EQ(events, step.events);
    }
    EXPECT_FALSE(shown);
    EXPECT_EQ(tool.getPickedColour(), Red);
}

// The cell marker follows the aimed block cell while no drag runs, and an idle tool clears all.
TEST_F(PaintToolTest, TheMarkerShowsTheAimedBlockCell) {
    frame(Idle, Idle, aimAtCell(3, 2));
    EXPECT_TRUE(tool.isMarkerShown());
    EXPECT_EQ(tool.getAimedCell(), Vec3i(3, 2, 0));
    frame(Idle, Idle, aimAtCell(3, 2));
    EXPECT_TRUE(visuals.getMarker().enabled);
    frame(Idle, Idle, world.aimDown(0.2f, 0.2f)); // the small box: no block
    EXPECT_FALSE(tool.isMarkerShown());
    frame(Idle, Idle, aimAtCell(3, 2));
    tool.active = false;
    tool.synchronize();
    EXPECT_FALSE(tool.isMarkerShown());
}
