// The weld tool reads the aimed body's pose on the World task while the physics task steps the
// world beside it (ThreadSanitizer runs this: label "threads").

#include "ToolWorld.h"

#include "tools/WeldTool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace tooltest;

// A cube carried over a falling crate: every frame fits the ghost against the crate's face and
// reads the crate's pose while the physics task moves it.
TEST(WeldToolThreadsTest, TheAimedBodysPoseIsReadBesideTheStep) {
    ToolWorld world;
    const auto cube = world.addBody<DynamicBody>(3, at(5.0f, 0.0f, 0.5f));
    world.addBlock(cube, 30, {-2, -2, -2}, {4, 4, 4});
    const auto crate = world.addBody<DynamicBody>(4, at(0.0f, 0.0f, 4.0f));
    world.addBlock(crate, 40, {-4, -4, -2}, {8, 8, 4});
    world.synchronize();
    WeldTool tool;
    tool.setRequestQueues(&world.queues);
    const int32_t idle = 0;
    const int32_t press = 1;
    const AimHit taken = world.aimDown(5.0f, 0.0f, 3.0f);
    ASSERT_EQ(taken.kind, 3);
    tool.use(&idle, &idle, &taken, 0.02f);
    tool.use(&idle, &press, &taken, 0.02f);
    ASSERT_EQ(tool.getWorkingState().mode, WeldToolState::ModeCarrying);

    AimHit onCrate;
    onCrate.hit = true;
    onCrate.kind = 4;
    onCrate.subId = 0;
    onCrate.hitPointLocal = btVector3(0.05f, 0.05f, 0.5f);
    onCrate.hitNormalLocal = btVector3(0.0f, 0.0f, 1.0f);
    std::atomic<bool> stepped{false};
    std::thread physicsTask([&] {
        for (int i = 0; i < 40; ++i) {
            world.physics->step(0.025f);
        }
        stepped = true;
    });
    while (!stepped) {
        tool.use(&idle, &idle, &onCrate, 0.02f);
    }
    physicsTask.join();
    tool.use(&idle, &idle, &onCrate, 0.02f);
    EXPECT_TRUE(tool.getWorkingState().fitOk);
    EXPECT_LT(tool.getWorkingState().targetTransform.getOrigin().z(), 4.0f) << "the crate fell";
}
