#include "FakeAnimation.h"

#include "character/ToolAnimation.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Arms and tool share "equip" (the tool's is longer) and "idle"; only the arms have "use".
class ToolAnimationTest : public ::testing::Test {
protected:
    ToolAnimationTest() {
        animation.setEntities({arms, tool});
        animation.addAnimation("equip", false);
        animation.addAnimation("idle", true);
        animation.addAnimation("use", false);
        animation.addAnimation("missing", false);
        animation.addState({"Equip", "equip", "Idle", true});
        animation.addState({"Idle", "idle", "", false});
        animation.addState({"Use", "use", "", false});
        animation.addState({"UseThenIdle", "use", "Idle", false});
        animation.addState({"Nothing", "missing", "Idle", false});
    }

    void frame(float dt) {
        animation.update(dt);
        animation.updateWeights();
    }

    std::shared_ptr<FakeAnimatedEntity> arms =
        std::make_shared<FakeAnimatedEntity>(std::initializer_list<std::pair<const char*, float>>{
            {"equip", 0.5f}, {"idle", 2.0f}, {"use", 0.25f}});
    std::shared_ptr<FakeAnimatedEntity> tool = std::make_shared<FakeAnimatedEntity>(
        std::initializer_list<std::pair<const char*, float>>{{"equip", 0.75f}, {"idle", 1.0f}});
    ToolAnimation animation;
};

TEST_F(ToolAnimationTest, GroupsTakeTheLoopFlagAndTheLongestLength) {
    EXPECT_TRUE(arms->cumulative && tool->cumulative);
    EXPECT_TRUE((*arms)["idle"].loop && (*tool)["idle"].loop);
    EXPECT_FALSE((*arms)["equip"].loop);
    animation.play("Equip", false);
    // The group's length is the tool's 0.75: the arms' state is held at its time too.
    for (int i = 0; i < 3; ++i) {
        frame(0.25f);
    }
    EXPECT_EQ(animation.getStateName(), "Equip");
    EXPECT_FLOAT_EQ((*tool)["equip"].time, 0.75f);
    EXPECT_FLOAT_EQ((*arms)["equip"].time, 0.75f);
    frame(0.25f);
    EXPECT_EQ(animation.getStateName(), "Idle");
}

TEST_F(ToolAnimationTest, ChainsCutsAndEnds) {
    struct Step {
        float dt;
        const char* state; // after update
        float time;
    };
    // A non-looping state without a next state ends one frame after reaching its end.
    animation.play("Use", false);
    EXPECT_TRUE((*arms)["use"].enabled);
    const Step use[] = {{0.125f, "Use", 0.125f}, {0.25f, "Use", 0.25f}, {0.125f, "", 0.0f}};
    for (const Step& step : use) {
        frame(step.dt);
        EXPECT_EQ(animation.getStateName(), step.state);
        EXPECT_FLOAT_EQ(animation.getTime(), step.time);
    }
    EXPECT_FALSE(animation.hasState());
    // A cut into the next state: the finished animation is disabled, the next plays at full weight.
    animation.play("UseThenIdle", false);
    const Step chained[] = {{0.25f, "UseThenIdle", 0.25f}, {0.5f, "Idle", 0.5f}, {2.0f, "Idle", 0.5f}};
    for (const Step& step : chained) {
        frame(step.dt);
        EXPECT_EQ(animation.getStateName(), step.state);
        EXPECT_FLOAT_EQ(animation.getTime(), step.time);
    }
    EXPECT_FALSE((*arms)["use"].enabled);
    EXPECT_TRUE((*arms)["idle"].enabled);
    EXPECT_FLOAT_EQ((*arms)["idle"].weight, 1.0f);
    // The looping tool state wraps at the group length (the arms' 2.0), not its own.
    EXPECT_FLOAT_EQ((*tool)["idle"].time, 0.5f);
    // A looping state never ends by itself; finishState names must match.
    animation.finishState("Use");
    EXPECT_EQ(animation.getStateName(), "Idle");
    animation.finishState("Idle");
    EXPECT_FALSE(animation.hasState());
}

TEST_F(ToolAnimationTest, CrossFadeSharesTheWeightAndStopsTheFadingAnimation) {
    animation.play("Idle", false);
    frame(0.5f);
    animation.play("Use", true);
    EXPECT_EQ(animation.getFadingCount(), 1u);
    struct Step {
        float dt;
        float useWeight;
        float idleWeight;
    };
    // w = min(5 x time, 1); the fading animation keeps 1 - w and its own time.
    const Step steps[] = {{0.05f, 0.25f, 0.75f}, {0.05f, 0.5f, 0.5f}, {0.05f, 0.75f, 0.25f}};
    for (const Step& step : steps) {
        frame(step.dt);
        EXPECT_NEAR((*arms)["use"].weight, step.useWeight, 1e-5f);
        EXPECT_NEAR((*arms)["idle"].weight, step.idleWeight, 1e-5f);
        EXPECT_NEAR((*tool)["idle"].weight, step.idleWeight, 1e-5f);
        EXPECT_FLOAT_EQ((*arms)["idle"].time, 0.5f);
    }
    frame(0.05f);
    EXPECT_FLOAT_EQ((*arms)["use"].weight, 1.0f);
    EXPECT_EQ(animation.getFadingCount(), 0u);
    EXPECT_FALSE((*arms)["idle"].enabled);
    EXPECT_FALSE((*tool)["idle"].enabled);
}

TEST_F(ToolAnimationTest, ReplayingTheCurrentStateWithBlendRestartsItAtFullWeight) {
    animation.play("Idle", false);
    frame(0.5f);
    animation.play("Idle", true);
    EXPECT_EQ(animation.getFadingCount(), 0u);
    EXPECT_FLOAT_EQ(animation.getTime(), 0.0f);
    frame(0.01f);
    EXPECT_FLOAT_EQ(animation.getWeight(), 1.0f);
    EXPECT_TRUE((*arms)["idle"].enabled);
}

TEST_F(ToolAnimationTest, ACutDuringAFadeLeavesTheFadeRunning) {
    animation.play("Idle", false);
    frame(0.5f);
    animation.play("Use", true);
    frame(0.05f);
    animation.play("Equip", false); // "use" stops, "idle" keeps fading
    EXPECT_FALSE((*arms)["use"].enabled);
    EXPECT_EQ(animation.getFadingCount(), 1u);
    frame(0.1f);
    EXPECT_NEAR((*arms)["equip"].weight, 0.5f, 1e-5f);
    EXPECT_NEAR((*arms)["idle"].weight, 0.5f, 1e-5f);
}

TEST_F(ToolAnimationTest, StatesWithoutAnimationsAndUnknownNames) {
    // No entity has "missing": a group of length 0 without states, ended by the first update.
    animation.play("Nothing", false);
    EXPECT_EQ(animation.getStateName(), "Nothing");
    frame(0.1f);
    EXPECT_EQ(animation.getStateName(), "Idle");
    EXPECT_FLOAT_EQ(animation.getTime(), 0.1f);
    animation.play("NoSuchState", true);
    EXPECT_FALSE(animation.hasState());
    frame(0.1f); // nothing to advance
    EXPECT_EQ(animation.getAnimationName(), "");
    animation.play("Idle", false);
    animation.reset();
    EXPECT_FALSE(animation.hasState());
    EXPECT_TRUE((*arms)["idle"].enabled); // reset touches no animation state
}

} // namespace
