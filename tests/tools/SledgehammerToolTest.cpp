// The sledgehammer: its swing and block timing, what a strike sends and which effect it asks for.

#include "ToolWorld.h"

#include "tools/HammerHitRequest.h"
#include "tools/SledgehammerTool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace tooltest;

namespace {

constexpr float Frame = 0.05f;

// One frame as the tool box drives it: the World task's use, then the clock.
struct Hammer {
    explicit Hammer(ToolWorld& world) {
        tool.setRequestQueues(&world.queues);
        tool.onAction = [this](ECharacterEvent event) { events.push_back(event); };
        tool.setEffectSink([this](const ToolEffect& effect) { effects.push_back(effect); });
    }
    bool frame(int32_t attack, int32_t create, const AimHit& aim) {
        const bool consumed = tool.use(&attack, &create, &aim, Frame);
        tool.synchronize();
        tool.updateAlways(Frame);
        ++frames;
        return consumed;
    }
    SledgehammerTool tool;
    std::vector<ECharacterEvent> events;
    std::vector<ToolEffect> effects;
    int frames = 0;
};

} // namespace

// A press swings; the strike lands in the first frame at least 0.45 s in, once; a second press
// within the second is ignored, one after it swings again.
TEST(SledgehammerToolTest, OneSwingASecondStrikingFrom045Seconds) {
    ToolWorld world;
    const auto body = world.addBody<DynamicBody>(3, at(0.0f, 0.0f, 0.5f));
    world.addBlock(body, 1, {-2, -2, -2}, {4, 4, 4});
    world.synchronize();
    const AimHit aim = world.aimDown(0.0f, 0.0f, 2.5f);
    ASSERT_EQ(aim.kind, 3);

    Hammer hammer(world);
    EXPECT_TRUE(hammer.frame(0, 1, aim));
    std::vector<int> strikeFrames;
    for (int i = 1; i < 40; ++i) {
        const int32_t create = (i == 5 || i == 20) ? 1 : 0; // 0.25 s: ignored; 1.0 s: swings
        const size_t before = world.queues.hammer.size();
        hammer.frame(0, create, aim);
        if (world.queues.hammer.size() > before) {
            strikeFrames.push_back(i);
        }
    }
    // 0.45 s after the press at frame 0 is frame 9; the second swing starts at frame 20.
    EXPECT_EQ(strikeFrames, (std::vector<int>{9, 29}));
    EXPECT_EQ(hammer.events, (std::vector<ECharacterEvent>{CE_HAMMER_SWING, CE_HAMMER_SWING}));
    EXPECT_FALSE(hammer.frame(0, 0, aim));
}

// Blocking: the raise waits for the cooldown, holds while attack is held, lowers on release,
// and keeps the next swing back for 0.5 s. Putting the hammer away cancels a swing's strike.
TEST(SledgehammerToolTest, BlockingAndUnequipping) {
    ToolWorld world;
    const auto body = world.addBody<DynamicBody>(3, at(0.0f, 0.0f, 0.5f));
    world.addBlock(body, 1, {-2, -2, -2}, {4, 4, 4});
    world.synchronize();
    const AimHit aim = world.aimDown(0.0f, 0.0f, 2.5f);

    Hammer hammer(world);
    hammer.frame(0, 1, aim);
    hammer.frame(1, 0, aim); // during the swing: no block
    EXPECT_FALSE(hammer.tool.isBlocking());
    hammer.tool.onUnequip();
    for (int i = 0; i < 30; ++i) {
        hammer.frame(0, 0, aim);
    }
    EXPECT_TRUE(world.queues.hammer.empty());
    EXPECT_TRUE(hammer.effects.empty());

    hammer.events.clear();
    hammer.frame(1, 0, aim);
    EXPECT_TRUE(hammer.tool.isBlocking());
    hammer.frame(2, 0, aim);
    hammer.frame(0, 0, aim);
    EXPECT_FALSE(hammer.tool.isBlocking());
    hammer.frame(0, 1, aim); // 0.15 s after raising: too soon
    EXPECT_EQ(hammer.events, (std::vector<ECharacterEvent>{CE_HAMMER_RAISED, CE_HAMMER_LOWERED}));
    for (int i = 0; i < 7; ++i) {
        hammer.frame(0, 0, aim);
    }
    hammer.frame(0, 1, aim);
    EXPECT_EQ(hammer.events.back(), CE_HAMMER_SWING);
}

// What each strike sends: a body's id, item, volume and its mass's strength (capped) with the
// part's material effect; a character and the terrain with their fixed values; nothing beyond
// 2.5 units.
TEST(SledgehammerToolTest, WhatAStrikeSends) {
    ToolWorld world;
    const auto light = world.addBody<DynamicBody>(3, at(0.0f, 0.0f, 0.5f));
    world.addBlock(light, 1, {-1, -1, -1}, {2, 2, 2});
    const auto heavy = world.addBody<DynamicBody>(4, at(10.0f, 0.0f, 2.0f));
    world.addBlock(heavy, 2, {-20, -20, -8}, {40, 40, 16});
    world.synchronize();
    ASSERT_LT(SledgehammerTool::strengthForMass(light->getMass()), SledgehammerTool::StrengthLimit);

    struct Case {
        const char* name;
        AimHit aim;
        bool sent;
        int32_t target;
        float size;
        float strength;
    };
    AimHit character = world.aimDown(30.0f, 30.0f, 1.0f);
    character.kind = AimHit::KindCharacter;
    const float lightMass = light->getMass();
    const Case cases[] = {
        {"a loose body", world.aimDown(0.0f, 0.0f, 2.5f), true, 3, 8.0f,
         12.0f * std::sqrt(lightMass) + 10.0f * lightMass},
        {"a heavy body", world.aimDown(10.0f, 0.0f, 6.0f), true, 4, 40.0f * 40.0f * 16.0f,
         SledgehammerTool::StrengthLimit},
        {"the terrain", world.aimDown(30.0f, 30.0f, 2.0f), true, 0, 2000.0f, 1000.0f},
        {"a character", character, true, HammerHitRequest::TargetCharacter, 2000.0f, 1000.0f},
        {"the terrain out of reach", world.aimDown(30.0f, 30.0f, 2.6f), false, 0, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        Hammer hammer(world);
        hammer.frame(0, 1, c.aim);
        for (int i = 0; i < 20; ++i) {
            hammer.frame(0, 0, c.aim);
        }
        const auto sent = drain(world.queues.hammer);
        ASSERT_EQ(sent.size(), c.sent ? 1u : 0u) << c.name;
        EXPECT_EQ(hammer.effects.size(), c.sent ? 1u : 0u) << c.name;
        if (!c.sent) {
            continue;
        }
        EXPECT_EQ(sent[0].target, c.target) << c.name;
        EXPECT_FLOAT_EQ(sent[0].size, c.size) << c.name;
        EXPECT_FLOAT_EQ(sent[0].strength, c.strength) << c.name;
        EXPECT_NEAR(sent[0].direction.z, -1.0f, 1e-5f) << c.name;
        EXPECT_NEAR(sent[0].point.z, float(c.aim.hitPoint.z()), 1e-5f) << c.name;
        EXPECT_EQ(hammer.effects[0].name, c.target > 0 ? "hammer_wood" : "block_removal") << c.name;
        EXPECT_EQ(sent[0].item == woodUuid, c.target > 0) << c.name;
    }
}
