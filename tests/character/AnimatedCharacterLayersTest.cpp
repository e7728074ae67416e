/*
 * Drives the event, movement and sound layers of an animated character with fake animation states
 * and recorded sounds, and checks weights, bone masks, phases and footsteps frame by frame. The
 * layers meet in AnimatedCharacterShared, which holds the entity, the upper body mask, the target
 * velocity and the ragdoll flag, so a fixture fills it before it initialises its layer. The event
 * and movement layers share the bones by weight: each is given the weight of the other and leaves
 * that part of the body to it. Times are chosen so that the expected weights can be worked out by
 * hand from the animation lengths.
 */
#include "FakeAnimation.h"

#include "app/console/GlobalHooks.h"
#include "audio/AudioEventInterface.h"
#include "character/AnimatedCharacterEvent.h"
#include "character/AnimatedCharacterMovement.h"
#include "character/AnimatedCharacterShared.h"
#include "character/AnimatedCharacterSound.h"
#include "objects/database/ToolItemUuids.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace {

// A character of four bones (two lower, two upper) with every animation the layers play, at the
// lengths of the generated skeleton's figures. `without` leaves one animation out.
std::shared_ptr<FakeAnimatedEntity> characterEntity(const std::string& without = "") {
    // Starts with no states; the loop below adds them, so that one can be left out. The default
    // empty name matches none and gives the full set.
    auto entity =
        std::make_shared<FakeAnimatedEntity>(std::initializer_list<std::pair<const char*, float>>{});
    const std::pair<const char*, float> animations[] = {
        {"char_ani_connecttoolidle01", 2.0f}, {"char_ani_hammerattack01", 1.5f},
        {"char_ani_hammerattack02", 1.5f},    {"char_ani_hammerblock01", 1.0f},
        {"char_ani_smallhammeruse01", 0.8f},  {"char_ani_smallhammeruse02", 0.8f},
        {"char_ani_impactdriveruse01", 0.8f}, {"char_ani_crowbaruse01", 0.8f},
        {"char_ani_weldtooluseidle02", 1.0f}, {"char_ani_tinker01", 1.0f},
        {"char_ani_buttonpush01", 0.6f},      {"char_ani_run01", 0.8f},
        {"char_ani_runbwd01", 0.8f},          {"char_ani_runleft01", 0.8f},
        {"char_ani_runright01", 0.8f},        {"char_ani_runbwdleft01", 0.8f},
        {"char_ani_runbwdright01", 0.8f},     {"char_ani_jump01", 0.6f},
        {"char_ani_jumploop01", 1.0f},        {"char_ani_jumpland01", 1.0f},
    };
    for (const auto& [name, length] : animations) {
        if (name != without) {
            entity->states.emplace(name, std::make_unique<FakeAnimationState>(name, length));
        }
    }
    return entity;
}

class EventLayer : public ::testing::Test {
protected:
    EventLayer() {
        shared->entity = entity;
        // One flag for each bone: the first two are lower body, the last two upper. The masks
        // expected in the tests follow this order.
        shared->setUpperBody({false, false, true, true});
        layer.init();
    }

    // One frame as the animated character runs it, holding `held`.
    float frame(float dt, const ItemUuid& held = {}) {
        // The order matters for what is returned: the weight is worked out before the held item is
        // looked at, so a stop caused by that item cannot show in this frame's return value.
        const float weight = layer.update(dt);
        layer.applyWeight(0.0f, weight);
        layer.updateToolEntity(held);
        layer.endFrame();
        return weight;
    }

    std::shared_ptr<FakeAnimatedEntity> entity = characterEntity();
    std::shared_ptr<AnimatedCharacterShared> shared = std::make_shared<AnimatedCharacterShared>();
    // Declared after shared, which it is built from. The entity is put into shared only in the
    // constructor body, so init() has to wait until then.
    AnimatedCharacterEvent layer{shared};
};

TEST_F(EventLayer, FadesInOverATenthAndOutBeforeItsEnd) {
    layer.onEvent(CE_PAINT_APPLIED); // small hammer, 0.8 s, not looping
    EXPECT_EQ(layer.currentName(), "char_ani_smallhammeruse01");
    EXPECT_TRUE((*entity)["char_ani_smallhammeruse01"].enabled);
    struct Step {
        float dt;
        float weight;
    };
    // The first frame does not advance; then 0.05 s a frame.
    const Step steps[] = {{0.05f, 0.0f}, {0.05f, 0.5f}, {0.05f, 1.0f}};
    for (const Step& step : steps) {
        EXPECT_NEAR(frame(step.dt, paintToolUuid), step.weight, 1e-5f);
    }
    // The fade-out takes the last 0.1 s of the 0.8 s animation: at 0.75 s, 0.05 s remain, which
    // gives 0.5.
    EXPECT_NEAR(frame(0.65f, paintToolUuid), 0.5f, 1e-3f); // t 0.75, end 0.7
    EXPECT_FLOAT_EQ(frame(0.1f, paintToolUuid), 0.0f);     // at its end: done
    EXPECT_EQ(layer.getCurrent(), -1);
    EXPECT_FALSE((*entity)["char_ani_smallhammeruse01"].enabled);
    // The mask of a playing animation: the whole upper body, the lower body by what movement leaves.
    layer.onEvent(CE_PAINT_APPLIED);
    layer.update(0.0f);
    layer.applyWeight(0.25f, 1.0f);
    // Movement holds a weight of 0.25, so the two lower bones get 1 - 0.25 = 0.75 while the upper
    // two stay at 1.
    EXPECT_EQ((*entity)["char_ani_smallhammeruse01"].mask, (std::vector<float>{0.75f, 0.75f, 1.0f, 1.0f}));
}

TEST_F(EventLayer, ASecondSwingChainsAfterASecondWithTheSecondAnimation) {
    layer.onEvent(CE_HAMMER_SWING);
    // Uses up the first frame, which does not advance, so that the 0.5 s below count in full.
    frame(0.0f, sledgehammerUuid);
    frame(0.5f, sledgehammerUuid);
    layer.onEvent(CE_HAMMER_SWING);
    // The queue holds the index of a record, here that of the swing itself, and -1 when nothing
    // waits.
    EXPECT_EQ(layer.getQueued(), 1);
    frame(0.25f, sledgehammerUuid); // elapsed 0.75: still queued
    EXPECT_EQ(layer.currentName(), "char_ani_hammerattack01");
    // The chain cuts in at 1 s, although the first swing is 1.5 s long.
    frame(0.25f, sledgehammerUuid); // elapsed 1.0: the chain starts
    EXPECT_EQ(layer.currentName(), "char_ani_hammerattack02");
    EXPECT_EQ(layer.getQueued(), -1);
    EXPECT_FALSE((*entity)["char_ani_hammerattack01"].enabled);
    EXPECT_TRUE((*entity)["char_ani_hammerattack02"].enabled);
    EXPECT_FLOAT_EQ((*entity)["char_ani_hammerattack02"].time, 0.0f);
}

TEST_F(EventLayer, AStartDuringAnotherWaitsUntilItHasFadedOut) {
    layer.onEvent(CE_HAMMER_SWING);
    frame(0.0f, sledgehammerUuid);
    layer.onEvent(CE_HAMMER_RAISED);
    EXPECT_EQ(layer.getQueued(), 2);
    // Runs until the swing, record 1, is no longer current. Its 1.5 s take 15 frames of 0.1 s, and
    // the bound keeps a layer that never switches from hanging the test.
    for (int i = 0; i < 15 && layer.getCurrent() == 1; ++i) {
        frame(0.1f, sledgehammerUuid);
    }
    EXPECT_EQ(layer.currentName(), "char_ani_hammerblock01");
    // Lowered: stopped now, faded over 0.1 s, then disabled.
    frame(0.3f, sledgehammerUuid);
    layer.onEvent(CE_HAMMER_LOWERED);
    // The stop time is measured on the animation's own clock, and the fade counts from there: 0.05
    // s later the weight is 0.5, and after 0.1 s it is 0.
    EXPECT_FLOAT_EQ(layer.getStopTime(), 0.3f);
    EXPECT_NEAR(frame(0.05f, sledgehammerUuid), 0.5f, 1e-4f);
    EXPECT_FLOAT_EQ(frame(0.05f, sledgehammerUuid), 0.0f);
    EXPECT_EQ(layer.getCurrent(), -1);
    EXPECT_FALSE((*entity)["char_ani_hammerblock01"].enabled);
}

// Tells apart the two ways an animation is stopped: an event that belongs to its record, and a
// held item that is not its tool. In the second kind of case the wrong item is held from the first
// frame on, not switched to later.
TEST_F(EventLayer, StopsByEventAndByTheHeldItem) {
    struct Case {
        int32_t start;
        int32_t stop; // 0: stopped by holding another item
        ItemUuid held;
        bool stopped;
    };
    const Case cases[] = {
        {CE_WELD_MERGE_STARTED, CE_WELD_HOLD_DROPPED, weldToolUuid, true},
        {CE_WELD_CARRY_STARTED, CE_WELD_HOLD_DROPPED, weldToolUuid, true},
        {CE_WELD_MERGE_STARTED, CE_WELD_CARRIED_WELDED, weldToolUuid, false}, // the other record's stop
        {CE_WELD_CARRY_STARTED, CE_WELD_CARRIED_WELDED, weldToolUuid, true},
        {CE_WELD_MERGE_STARTED, 0, paintToolUuid, true},
        {CE_TINKER_STARTED, 0, paintToolUuid, false}, // interactions need no tool
        {CE_TINKER_STARTED, CE_TINKER_STOPPED, {}, true},
    };
    for (const Case& c : cases) {
        // All cases share one layer, so each has to begin from rest; otherwise an animation that a
        // case leaves running would make the next start wait in the queue.
        layer.init();
        layer.onEvent(c.start);
        frame(0.0f, c.held);
        frame(0.5f, c.held);
        if (c.stop != 0) {
            layer.onEvent(c.stop);
        }
        frame(0.05f, c.held);
        // Together with the frame before, this makes 0.15 s after the stop, longer than the 0.1 s
        // fade, so a stopped animation is gone by now.
        frame(0.1f, c.held);
        EXPECT_EQ(layer.getCurrent() < 0, c.stopped) << c.start << " " << c.stop;
    }
}

TEST_F(EventLayer, PartsShowTheirOwnToolModelInTheHand) {
    layer.onEvent(CE_PART_PLACED_ON_BEARING);
    // Returns true while the layer shows a model of its own, here with nothing held, and false
    // once disableAll() has taken it away.
    EXPECT_TRUE(layer.updateToolEntity({}));
    EXPECT_EQ(layer.getAttachedModel(), "tool_lp_impactdriver.mesh");
    layer.disableAll();
    EXPECT_FALSE(layer.updateToolEntity({}));
    EXPECT_EQ(layer.getAttachedModel(), "");
    EXPECT_FALSE((*entity)["char_ani_impactdriveruse01"].enabled);
}

// Every id a peer may send, on a skeleton that lacks each played animation in turn: nothing
// throws or dereferences a missing state, and the layer comes back to rest.
TEST(EventLayerIds, AnyIdOnASkeletonLackingAnyAnimation) {
    std::vector<std::string> lacking = AnimatedCharacterEvent::animationNames();
    // Adds a run on the complete skeleton, since no animation has an empty name.
    lacking.push_back("");
    for (const std::string& missing : lacking) {
        auto shared = std::make_shared<AnimatedCharacterShared>();
        shared->entity = characterEntity(missing);
        shared->setUpperBody({false, true});
        AnimatedCharacterEvent layer(shared);
        layer.init();
        // The layer is not reset between ids, so each one meets whatever the earlier ones left
        // playing or queued.
        for (int32_t id = 0; id <= 255; ++id) {
            layer.onEvent(id);
            const float weight = layer.update(0.02f);
            EXPECT_GE(weight, 0.0f);
            EXPECT_LE(weight, 1.0f);
            layer.applyWeight(0.5f, weight);
            layer.updateToolEntity(weldToolUuid);
            layer.endFrame();
        }
        // The stop events are sent in every frame, not once, because a queued animation may start
        // only after the first round and would then miss them. The bound of 400 frames, 40 s,
        // turns a layer that never comes to rest into a failure.
        for (int i = 0; i < 400 && layer.getCurrent() >= 0; ++i) {
            layer.onEvent(CE_WELD_HOLD_DROPPED);
            layer.onEvent(CE_TINKER_STOPPED);
            layer.onEvent(CE_CONNECT_DRAG_ENDED);
            layer.onEvent(CE_HAMMER_LOWERED);
            layer.update(0.1f);
            layer.updateToolEntity({});
            layer.endFrame();
        }
        EXPECT_EQ(layer.getCurrent(), -1) << "without " << missing;
    }
}

class MovementLayer : public ::testing::Test {
protected:
    MovementLayer() {
        shared->entity = entity;
        shared->setUpperBody({false, true});
        // Needs the entity in shared, where the states with their lengths are found.
        movement.initLengths();
    }

    std::shared_ptr<FakeAnimatedEntity> entity = characterEntity();
    std::shared_ptr<AnimatedCharacterShared> shared = std::make_shared<AnimatedCharacterShared>();
    AnimatedCharacterMovement movement{shared};
};

TEST_F(MovementLayer, RunningForwardBlendsTheRunOnTheLowerBodyAndSharesTheUpper) {
    shared->targetVelocity = {0.0f, 1.0f, 0.0f};
    movement.velocity = {0.0f, 4.0f, 0.0f}; // speed 1 after the model scale
    float weight = 0.0f;
    for (int i = 0; i < 60; ++i) {
        weight = movement.update(0.02f, 0.25f);
    }
    EXPECT_NEAR(weight, 1.0f, 0.01f);
    const FakeAnimationState& run = (*entity)["char_ani_run01"];
    EXPECT_TRUE(run.enabled);
    EXPECT_NEAR(run.weight, 1.0f, 0.01f);
    // The event layer holds 0.25, which is taken from the upper bone only: 1 for the lower, 1 -
    // 0.25 = 0.75 for the upper.
    EXPECT_EQ(run.mask, (std::vector<float>{1.0f, 0.75f}));
    EXPECT_FLOAT_EQ(run.time, movement.getPhase());
    // 1.2 s of running wrap once around the 0.8 s animation and leave a phase of 0.4 s.
    EXPECT_NEAR(movement.getPhase(), std::fmod(1.2f, 0.8f), 1e-4f); // 60 x 0.02 s at rate 1
    EXPECT_FALSE((*entity)["char_ani_runbwd01"].enabled);
    EXPECT_FALSE((*entity)["char_ani_runleft01"].enabled);
}

TEST_F(MovementLayer, DirectionsPickTheirAnimations) {
    struct Case {
        Vec3f input;
        const char* animation;
        float weight;
    };
    // After long enough the smoothed input equals the input; weights share |x| + |y| = 1.
    const Case cases[] = {
        {{0.0f, -1.0f, 0.0f}, "char_ani_runbwd01", 1.0f},
        {{-1.0f, 0.0f, 0.0f}, "char_ani_runleft01", 1.0f},
        {{1.0f, 0.0f, 0.0f}, "char_ani_runright01", 1.0f},
        {{0.6f, 0.6f, 0.0f}, "char_ani_run01", 0.5f},
        {{0.6f, -0.6f, 0.0f}, "char_ani_runbwdright01", 0.5f}, // backward strafe: forwardness 0
    };
    for (const Case& c : cases) {
        // A new layer for each case, so no smoothed input is carried over from the direction
        // before.
        AnimatedCharacterMovement layer(shared);
        layer.initLengths();
        shared->targetVelocity = c.input;
        for (int i = 0; i < 100; ++i) {
            layer.update(0.02f, 0.0f);
        }
        EXPECT_TRUE((*entity)[c.animation].enabled) << c.animation;
        // The share is scaled by the length of the input, at most 1. For {0.6, 0.6} the length is
        // about 0.85, so a share of 0.5 gives a weight of about 0.42.
        EXPECT_NEAR((*entity)[c.animation].weight,
                    c.weight * std::min(1.0f, std::hypot(c.input.x, c.input.y)), 0.01f)
            << c.animation;
    }
}

TEST_F(MovementLayer, AtTwoFramesASecondTheSmoothedInputTakesTheInputAsItIs) {
    shared->targetVelocity = {0.0f, 1.0f, 0.0f};
    for (int i = 0; i < 40; ++i) {
        movement.update(0.5f, 0.0f);
        ASSERT_NEAR(movement.getSmoothedVelocity().y, 1.0f, 1e-6f) << "frame " << i;
    }
    shared->targetVelocity = {-1.0f, 0.0f, 0.0f};
    movement.update(0.5f, 0.0f);
    EXPECT_NEAR(movement.getSmoothedVelocity().x, -1.0f, 1e-6f);
    EXPECT_NEAR(movement.getSmoothedVelocity().y, 0.0f, 1e-6f);
    EXPECT_TRUE((*entity)["char_ani_runleft01"].enabled);
}

TEST_F(MovementLayer, ZeroInputFadesTheRunAndIdleUsesTheFullBody) {
    shared->targetVelocity = {0.0f, 1.0f, 0.0f};
    for (int i = 0; i < 60; ++i) {
        movement.update(0.02f, 0.0f);
    }
    shared->targetVelocity = {};
    movement.velocity = {0.0f, 4.0f, 0.0f}; // still pushed along
    const float before = movement.getSmoothedVelocity().y;
    movement.update(0.02f, 0.0f);
    // One frame of 0.02 s takes 13 percent off the smoothed input. The velocity of 4 does not hold
    // it up: without input, being pushed is not running.
    EXPECT_NEAR(movement.getSmoothedVelocity().y, before * (1.0f - 0.13f), 1e-5f);
    float weight = 1.0f;
    // At 0.87 a frame the weight falls below one millionth after about 100 frames, so 400 leave
    // ample room.
    for (int i = 0; i < 400 && weight > 0.0f; ++i) {
        weight = movement.update(0.02f, 0.0f);
    }
    EXPECT_LT(weight, 1e-6f);
    EXPECT_FALSE((*entity)["char_ani_run01"].enabled);
    EXPECT_EQ((*entity)["char_ani_run01"].mask, (std::vector<float>{1.0f, 1.0f}));
}

TEST_F(MovementLayer, AirWeights) {
    struct Case {
        const char* what;
        float jumpTimer;
        float landTimer;
        float airTime;
        float jump;
        float loop;
        float land;
    };
    // Jump 0.6 s and landing 1.0 s long; the loop factor starts at 0.
    const Case cases[] = {
        {"jump fading in", 0.05f, -1.0f, 0.1f, 0.5f, 0.0f, 0.0f},
        {"jump held", 0.3f, -1.0f, 0.3f, 1.0f, 0.0f, 0.0f},
        {"jump ending", 0.55f, -1.0f, 0.6f, 0.5f, 0.5f * 1.0f, 0.0f},
        {"landing fading in", -1.0f, 0.025f, 0.0f, 0.0f, 0.0f, 0.5f * (1.0f - 0.025f)},
        {"in the air long", -1.0f, -1.0f, 0.5f, 0.0f, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        AnimatedCharacterMovement layer(shared);
        layer.initLengths();
        layer.jumpTimer = c.jumpTimer;
        layer.landTimer = c.landTimer;
        layer.airTime = c.airTime;
        const AnimatedCharacterMovement::AirWeights weights = layer.computeAirWeights(0.0f, 0.0f);
        EXPECT_NEAR(weights.jump, c.jump, 1e-4f) << c.what;
        EXPECT_NEAR(weights.loop, c.loop, 1e-4f) << c.what;
        EXPECT_NEAR(weights.land, c.land, 1e-4f) << c.what;
    }
    // A landing right after a jump start: the jump gives way to the landing.
    AnimatedCharacterMovement layer(shared);
    layer.initLengths();
    layer.jumpTimer = 0.3f;
    layer.landTimer = 0.2f;
    layer.airTime = 0.1f;
    const AnimatedCharacterMovement::AirWeights weights = layer.computeAirWeights(0.0f, 0.0f);
    // At 0.2 s the landing is fully faded in and has lost a fifth of its 1 s, which leaves 0.8;
    // the jump, by itself at full weight, gets the remaining 0.2.
    EXPECT_NEAR(weights.land, 0.8f, 1e-4f);
    EXPECT_NEAR(weights.jump, 0.2f, 1e-4f);
    // Between 0 and 0.25 s in the air the loop factor keeps its value.
    layer.jumpTimer = -1.0f;
    layer.landTimer = -1.0f;
    layer.airTime = 0.5f;
    // Sets the loop factor to 1 at once, even with a time step of 0.
    layer.computeAirWeights(0.0f, 0.0f);
    layer.airTime = 0.1f;
    EXPECT_NEAR(layer.computeAirWeights(0.5f, 0.0f).loop, 1.0f, 1e-5f);
    layer.airTime = 0.0f;
    // On the ground the factor falls to 0 within 0.1 s, so 0.05 s takes it from 1 to 0.5.
    EXPECT_NEAR(layer.computeAirWeights(0.05f, 0.0f).loop, 0.5f, 1e-5f);
}

} // namespace

namespace {

// A sound event that writes down its starts and stops, made through the audio hook as the
// audio system makes its own.
class RecordingSound : public AudioEventInterface {
public:
    explicit RecordingSound(std::string name_) : name(std::move(name_)) {}
    void start() override { ++starts; }
    void stop(bool immediate) override {
        (void)immediate;
        ++stops;
    }
    void setParameter(const std::string& parameter, float value) override { parameters[parameter] = value; }
    void set3DAttributes(const Vector& position, const Vector&, const Vector&, const Vector&) override {
        at = position;
    }

    std::string name;
    int starts = 0;
    int stops = 0;
    std::map<std::string, float> parameters;
    Vector at{};
};

class SoundLayer : public ::testing::Test {
protected:
    SoundLayer() {
        // The hook has to be in place before init(), which creates the events. Each is filed under
        // its name, so a test can reach the very object the layer plays.
        createAudioEventHook = [this](const char* name) {
            auto event = std::make_shared<RecordingSound>(name);
            events[name] = event;
            return event;
        };
        sound.init();
        // The hook is global and its lambda holds this fixture, so it must not outlive it. The
        // events already made stay in the layer.
        resetGlobalHooks();
    }
    ~SoundLayer() override { resetGlobalHooks(); }

    std::map<std::string, std::shared_ptr<RecordingSound>> events;
    std::shared_ptr<AnimatedCharacterShared> shared = std::make_shared<AnimatedCharacterShared>();
    AnimatedCharacterSound sound{shared};
};

TEST_F(SoundLayer, OneFootstepPerWindowEntered) {
    // Three different names were asked for; a repeated name would have replaced its entry and
    // lowered the count.
    ASSERT_EQ(events.size(), 3u);
    RecordingSound& steps = *events.at("Character movement");
    shared->targetVelocity = {0.0f, 1.0f, 0.0f};
    // Forward: windows [0.018, 0.15] and [0.318, 0.45] of the run phase.
    const float phases[] = {0.0f, 0.018f, 0.1f, 0.15f, 0.2f, 0.318f, 0.4f, 0.5f, 0.02f, 0.05f};
    std::vector<int> startsAfter;
    for (float phase : phases) {
        sound.phase = phase;
        sound.update(3.0f, true, {1.0f, 2.0f, 3.0f}, {});
        startsAfter.push_back(steps.starts);
    }
    EXPECT_EQ(startsAfter, (std::vector<int>{0, 1, 1, 1, 1, 2, 2, 2, 3, 3}));
    EXPECT_FLOAT_EQ(steps.parameters.at("surface"), 3.0f);
    // The landing sound is given the surface as well, although nothing has landed yet.
    EXPECT_FLOAT_EQ(events.at("Character land")->parameters.at("surface"), 3.0f);
    EXPECT_EQ(steps.at, (AudioEventInterface::Vector{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(steps.stops, 0);
}

TEST_F(SoundLayer, SilentInTheAirWithoutInputAndInARagdoll) {
    RecordingSound& steps = *events.at("Character movement");
    struct Case {
        const char* what;
        Vec3f input;
        bool audible;
        bool ragdoll;
    };
    // Each case breaks just one condition for footsteps: on the ground, with input, not in a
    // ragdoll.
    const Case cases[] = {
        {"airborne", {0.0f, 1.0f, 0.0f}, false, false},
        {"no input", {0.0f, 0.0f, 0.0f}, true, false},
        {"seated", {0.0f, 1.0f, 0.0f}, true, true},
    };
    for (const Case& c : cases) {
        // The counts run on through all cases, so each is compared with its own starting values.
        const int starts = steps.starts;
        const int stops = steps.stops;
        shared->targetVelocity = c.input;
        shared->ragdollActive = c.ragdoll;
        // Inside the first window, where a step would start if the case did not forbid it.
        sound.phase = 0.1f;
        sound.update(0.0f, c.audible, {}, {});
        EXPECT_EQ(steps.starts, starts) << c.what;
        // The stop is asked for even though no step has been started.
        EXPECT_EQ(steps.stops, stops + 1) << c.what;
        sound.phase = 0.3f; // outside every window: the next entry counts again
        shared->ragdollActive = false;
        sound.update(0.0f, c.audible, {}, {});
    }
}

} // namespace
