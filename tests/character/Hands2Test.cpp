/*
 * Drives Hands2 against a recording scene and a counting sound, and checks which tool sets show,
 * which state each is in, when the idle sound starts and how the arms sway. The fixture wires the
 * fakes in and runs setup, then each test feeds items, character events or velocities and reads
 * the results back from Hands2 and from the scene. Time passes only by the dt values handed in, so
 * each expected state follows from adding up frame lengths against the animation lengths.
 */
#include "FakeAnimation.h"

#include "app/console/GlobalHooks.h"
#include "audio/AudioEventInterface.h"
#include "character/Hands2.h"
#include "character/HandsScene.h"
#include "objects/database/ToolItemUuids.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace {

// Every entity gets every animation the sets ask for, one second long; the scene keeps what it is
// told.
class RecordingHandsScene : public HandsScene {
public:
    // Lengths are read here, at creation, so an entry added to the lengths map affects only
    // entities created afterwards. Creating a name again replaces the recorded entity, and the map
    // shares ownership with the caller, so a test can still inspect an entity after teardown.
    std::shared_ptr<AnimatedEntityInterface> createEntity(const std::string& name, const std::string& mesh,
                                                          const std::string& material) override {
        auto entity =
            std::make_shared<FakeAnimatedEntity>(std::initializer_list<std::pair<const char*, float>>{});
        for (const char* animation : animations) {
            const auto longer = lengths.find(animation);
            entity->states.emplace(animation,
                                   std::make_unique<FakeAnimationState>(
                                       animation, longer == lengths.end() ? 1.0f : longer->second));
        }
        entities[name] = entity;
        // Joined with a slash so one string checks both parts; an empty material leaves the slash
        // at the end.
        meshes[name] = mesh + "/" + material;
        return entity;
    }
    void setEntityVisible(const std::string& name, bool value) override { visible[name] = value; }
    void showHands(bool value) override { handsShown = value; }
    void setSwayOffset(const Vec3f& value) override { sway = value; }
    // Only counts the call; the recorded entities and flags stay as they were.
    void destroy() override { ++destroyed; }

    static constexpr const char* animations[] = {
        "fp_smallhammer_use",      "fp_crowbar_use",         "fp_crowbar_use02",
        "fp_impactdriver_use",     "fp_connecttool_putaway", "fp_connecttool_idle",
        "fp_connecttool_useidle",  "fp_connecttool_pickup",  "fp_sledgehammer_pickup",
        "fp_sledgehammer_idle",    "fp_sledgehammer_use",    "fp_sledgehammer_putaway",
        "fp_painttool_pickup",     "fp_painttool_idle",      "fp_painttool_putaway",
        "fp_weldtool_pickup",      "fp_weldtool_idle",       "fp_weldtool_putaway",
        "fp_weldtool_useselect02", "fp_weldtool_useidle02",  "fp_handbook_pickup",
        "fp_handbook_idle",        "fp_handbook_putaway",
    };

    std::map<std::string, float> lengths;
    std::map<std::string, std::shared_ptr<FakeAnimatedEntity>> entities;
    std::map<std::string, std::string> meshes;
    std::map<std::string, bool> visible;
    bool handsShown = false;
    Vec3f sway;
    int destroyed = 0;
};

// Counts starts and stops. Once started it plays until stop is called, as it has no length of its
// own, so a second start can't be the result of the sound having run out.
class IdleSound : public AudioEventInterface {
public:
    void start() override {
        ++starts;
        playing = true;
    }
    void stop(bool immediate) override {
        (void)immediate;
        ++stops;
        playing = false;
    }
    bool isPlaying() const override { return playing; }
    int starts = 0;
    int stops = 0;
    bool playing = false;
};

// The hook captures this, so the destructor resets it before the members it uses are destroyed. It
// is also installed before setup, to be in place for any sound asked for from then on. The scene
// and the sound are declared ahead of hands and therefore outlive it.
class Hands2Test : public ::testing::Test {
protected:
    Hands2Test() {
        createAudioEventHook = [this](const char* name) -> std::shared_ptr<AudioEventInterface> {
            return std::string(name) == "ConnectTool - Idle" ? sound : nullptr;
        };
        hands.setScene(scene);
        hands.setup();
        hands.setVisible(true);
    }
    ~Hands2Test() override { resetGlobalHooks(); }

    // One game frame with the player standing still: the item is chosen first so that update
    // already sees it, and the empty velocity keeps sway out of the result.
    void frame(float dt, const ItemUuid& held) {
        hands.setItem(held);
        hands.update(dt);
        hands.updatePose(dt, {});
    }
    std::set<int32_t> shownSets() const {
        std::set<int32_t> keys;
        // Keys run from 1 to 8; 0 is what keyOf gives for an item without a set.
        for (int32_t key = 1; key <= 8; ++key) {
            if (hands.isSetShown(key)) {
                keys.insert(key);
            }
        }
        return keys;
    }

    std::shared_ptr<RecordingHandsScene> scene = std::make_shared<RecordingHandsScene>();
    std::shared_ptr<IdleSound> sound = std::make_shared<IdleSound>();
    Hands2 hands;
};

TEST_F(Hands2Test, BuildsEightSetsOfThreeEntities) {
    // Eight sets times three entities. The map is keyed by name, so two entities sharing a name
    // would also make this count fall short.
    EXPECT_EQ(scene->entities.size(), 24u);
    EXPECT_EQ(scene->meshes.at("fp_arms_sledgehammer"), "char_hp_arms01.mesh/char_male_chest01");
    EXPECT_EQ(scene->meshes.at("fp_hands_weldtool"), "char_hp_hands01.mesh/char_male_hands01");
    EXPECT_EQ(scene->meshes.at("fp_connecttool"), "tool_hp_connecttool.mesh/tool_connecttool");
    EXPECT_EQ(scene->meshes.at("fp_painttool"), "tool_hp_painttool.mesh/"); // the mesh's own material
    for (const auto& [name, entity] : scene->entities) {
        EXPECT_TRUE(entity->cumulative) << name;
    }
    struct Case {
        ItemUuid item;
        int32_t key;
    };
    const Case cases[] = {{connectToolUuid, 4}, {sledgehammerUuid, 5}, {paintToolUuid, 6}, {weldToolUuid, 7},
                          {handbookUuid, 8},    {liftToolUuid, 0},     {nilItemUuid, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(Hands2::keyOf(c.item), c.key);
    }
    hands.teardown();
    EXPECT_EQ(scene->destroyed, 1);
    EXPECT_EQ(hands.getToolSet(4), nullptr);
}

TEST_F(Hands2Test, SwitchingToolsPutsOneAwayHiddenAndTakesTheOtherOut) {
    frame(0.1f, sledgehammerUuid);
    EXPECT_EQ(hands.getToolSet(5)->getStateName(), "equip");
    EXPECT_EQ(shownSets(), (std::set<int32_t>{5}));
    EXPECT_TRUE(scene->visible.at("fp_sledgehammer"));
    EXPECT_TRUE(scene->handsShown);
    // The pickup lasts one second, so this frame carries it to its end, and the short one after it
    // gives the set an update in which to move on to idle.
    frame(1.0f, sledgehammerUuid);
    frame(0.1f, sledgehammerUuid);
    EXPECT_EQ(hands.getToolSet(5)->getStateName(), "idle");

    frame(0.1f, paintToolUuid);
    // Both sets have a state at the same time here: the old one plays its put-away unseen while
    // the new one is already in view.
    EXPECT_EQ(hands.getToolSet(5)->getStateName(), "unequip");
    EXPECT_EQ(hands.getToolSet(6)->getStateName(), "equip");
    EXPECT_EQ(shownSets(), (std::set<int32_t>{6}));
    EXPECT_FALSE(scene->visible.at("fp_sledgehammer"));

    // The lift tool has no set: the paint tool's put-away stays in view until it has ended.
    frame(1.0f, paintToolUuid);
    frame(0.1f, liftToolUuid);
    // The equipped key stays at 6 although the held item maps to 0, because the put-away is still
    // running.
    EXPECT_EQ(hands.getEquippedKey(), 6);
    EXPECT_EQ(shownSets(), (std::set<int32_t>{6}));
    frame(1.0f, liftToolUuid);
    frame(0.1f, liftToolUuid);
    EXPECT_FALSE(hands.getToolSet(6)->hasState());
    EXPECT_TRUE(shownSets().empty());

    hands.setVisible(false);
    frame(0.1f, liftToolUuid);
    EXPECT_FALSE(scene->handsShown);
}

// Placing a part puts set 1 into use while the weld tool, set 7, remains the held item. The
// hammer's animation lasts one second, so after 0.1 s only set 1 shows, and after a further 1.1 s
// set 7 is back without having been selected again.
TEST_F(Hands2Test, ASmallToolInUseHidesTheHeldOneUntilItHasEnded) {
    frame(0.1f, weldToolUuid);
    frame(1.0f, weldToolUuid);
    hands.onCharacterEvent(CE_PART_PLACED);
    frame(0.1f, weldToolUuid);
    EXPECT_EQ(shownSets(), (std::set<int32_t>{1}));
    EXPECT_EQ(hands.getSmallToolKey(), 1);
    frame(1.0f, weldToolUuid);
    frame(0.1f, weldToolUuid);
    EXPECT_EQ(shownSets(), (std::set<int32_t>{7}));
}

// No item is held and no frame runs, so an event must change its set's state at once, whatever is
// in hand. Rows sharing a set overwrite one another, and the later checks build on the last state
// left: "rotate" in set 4, "use" in set 2 and "error" in set 7. Reordering the rows can therefore
// break the checks further down.
TEST_F(Hands2Test, EventsBecomeStates) {
    struct Case {
        ECharacterEvent event;
        int32_t key;
        const char* state;
    };
    const Case cases[] = {
        {CE_PART_PLACED, 1, "use"},           {CE_PART_PLACED_ON_BEARING, 3, "use"},
        {CE_REMOVAL_STARTED, 2, "use"},       {CE_CONNECT_DRAG_STARTED, 4, "useidle"},
        {CE_CONNECT_ROTATE, 4, "rotate"},     {CE_HAMMER_SWING, 5, "use"},
        {CE_HAMMER_RAISED, 5, "blockidle"},   {CE_HAMMER_BLOCK_HIT, 5, "blockhit"},
        {CE_PAINT_WINDOW_OPENED, 6, "open"},  {CE_PAINT_COLOUR_PICKED, 6, "pick"},
        {CE_PAINT_APPLIED, 6, "paint"},       {CE_PAINT_ERASED, 6, "erase"},
        {CE_PAINT_RELOAD, 6, "reload"},       {CE_HANDBOOK_OPENED, 8, "use"},
        {CE_WELD_MERGE_STARTED, 7, "begin1"}, {CE_WELD_MERGED, 7, "end1"},
        {CE_WELD_CARRY_STARTED, 7, "begin2"}, {CE_WELD_CARRIED_WELDED, 7, "end2"},
        {CE_WELD_HOLD_DROPPED, 7, "idle"},    {CE_WELD_REFUSED, 7, "error"},
    };
    for (const Case& c : cases) {
        hands.onCharacterEvent(c.event);
        EXPECT_EQ(hands.getToolSet(c.key)->getStateName(), c.state) << c.event;
    }
    // Finishing events: the named state hands over to its next one.
    const Case finishes[] = {
        {CE_HANDBOOK_CLOSED, 8, "close"},
        {CE_CONNECT_DRAG_ENDED, 4, "rotate"}, // "useidle" is no longer current: nothing changes
    };
    for (const Case& c : finishes) {
        hands.onCharacterEvent(c.event);
        EXPECT_EQ(hands.getToolSet(c.key)->getStateName(), c.state) << c.event;
    }
    // Event 3 twice with event 5 between: "use", then "use2".
    hands.onCharacterEvent(CE_PART_REMOVED);
    // The first of the two removal starts is the row in the table above.
    hands.onCharacterEvent(CE_REMOVAL_STARTED);
    EXPECT_EQ(hands.getToolSet(2)->getStateName(), "use2");
    hands.onCharacterEvent(CE_REMOVAL_CANCELLED);
    // Cancelling leaves the set with no state at all, not with an idle one.
    EXPECT_FALSE(hands.getToolSet(2)->hasState());
    // Ids without a hand animation change nothing.
    for (int32_t id : {0, 28, 29, 30, 32, 200}) {
        hands.onCharacterEvent(static_cast<ECharacterEvent>(id));
    }
    // Still the state from the table's last row, which shows that the ids above left this set
    // alone.
    EXPECT_EQ(hands.getToolSet(7)->getStateName(), "error");
}

TEST_F(Hands2Test, TheIdleSoundStartsOncePerPassAndStopsWithAnotherAnimation) {
    // The idle must be longer than 6.14 s for that point to be reached at all, which the default
    // one second is not. Entities take their length when created, so the sets are torn down and
    // built again after the change.
    scene->lengths["fp_connecttool_idle"] = 8.0f;
    hands.teardown();
    hands.setup();
    frame(0.1f, connectToolUuid);
    frame(1.0f, connectToolUuid);
    frame(0.1f, connectToolUuid); // the pickup has ended: idle from 0.1 s
    ASSERT_EQ(hands.getToolSet(4)->getStateName(), "idle");
    for (int i = 0; i < 32; ++i) { // 16 s: two passes through 6.14 s
        frame(0.5f, connectToolUuid);
    }
    // The idle runs from 0.1 s to 16.1 s in total. Step 13 goes from 6.1 to 6.6 and passes 6.14;
    // after the wrap at 8 s, step 29 goes from 14.1 to 14.6, again 6.1 to 6.6 within the loop.
    // That makes two starts.
    EXPECT_EQ(sound->starts, 2);
    hands.onCharacterEvent(CE_CONNECT_DRAG_STARTED);
    frame(0.1f, connectToolUuid);
    EXPECT_FALSE(sound->playing);
}

TEST_F(Hands2Test, TheArmsSwayWithTheSmoothedSpeed) {
    hands.updatePose(0.1f, {0.0f, 5.0f, 0.0f});
    // From rest, half of the way to a speed of 5 is 2.5; the phase then grows by 2.5 * 0.1 = 0.25.
    EXPECT_NEAR(hands.getSmoothedSpeed(), 2.5f, 1e-5f); // k = 0.5
    EXPECT_NEAR(hands.getSwayPhase(), 0.25f, 1e-5f);
    const float a = 0.5f;
    const float c = std::cos(0.25f);
    EXPECT_NEAR(scene->sway.x, 0.04f * c * a, 1e-6f);
    // The cosine is squared, so the vertical offset is zero or below in both halves of the swing,
    // while x and z change sign with it.
    EXPECT_NEAR(scene->sway.y, -0.025f * c * c * a, 1e-6f);
    EXPECT_NEAR(scene->sway.z, 0.02f * c * a, 1e-6f);
    // A frame longer than 0.2 s takes the speed as it is.
    hands.updatePose(0.3f, {0.0f, 50.0f, 0.0f});
    // The factor grows with the frame time, 0.5 at 0.1 s, and is held at 1. Left to reach 1.5
    // here, it would overshoot from 2.5 to 73.75.
    EXPECT_NEAR(hands.getSmoothedSpeed(), 50.0f, 1e-4f);
}

// With a factor above 1 the speed would swing past zero and change sign on each slow frame,
// shrinking without settling. Held at 1, the first standing frame brings it to exactly zero, which
// is why the checks compare for equality.
TEST_F(Hands2Test, TheArmsComeToRestAfterAWalkAtFewerThanFiveFramesASecond) {
    for (int i = 0; i < 20; ++i) {
        hands.updatePose(0.1f, {0.0f, 5.0f, 0.0f});
    }
    // Makes sure there is a real speed to lose; otherwise the zero checks below would pass without
    // a walk.
    ASSERT_GT(hands.getSmoothedSpeed(), 4.0f);
    // The player stops while the machine draws a frame every quarter second.
    hands.updatePose(0.25f, {0.0f, 0.0f, 0.0f});
    // Taken after the first standing frame, since from then on a speed of zero must add nothing to
    // the phase.
    const float phase = hands.getSwayPhase();
    for (int i = 0; i < 10; ++i) {
        hands.updatePose(0.25f, {0.0f, 0.0f, 0.0f});
    }
    EXPECT_EQ(hands.getSmoothedSpeed(), 0.0f);
    EXPECT_EQ(hands.getSwayPhase(), phase);
    EXPECT_EQ(scene->sway, Vec3f(0.0f, 0.0f, 0.0f));
}

} // namespace
