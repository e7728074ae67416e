#include "ProbeGenerator.h"
#include "support/HeadlessOgreScene.h"
#include "support/ThreadTestSupport.h"

#include "terrain/surface/Terrain3.h"
#include "terrain/surface/Terrain3Surface.h"

#include <OgreEntity.h>

#include <gtest/gtest.h>

#include <barrier>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace {

// A terrain of the world's view size on the probe ground, its first build done at the origin.
struct Fixture {
    explicit Fixture(Ogre::SceneManager* scene = nullptr) : terrain(std::make_shared<Terrain3>(2176, scene)) {
        terrain->init(true);
        terrain->setGenerator(ground);
        terrain->createInitialTerrain(0, 0);
    }

    // Updates until a build starts (at most two frames: the first may only fill the timer).
    bool startBuild() {
        for (int i = 0; i < 2 && !terrain->isBusy() && !terrain->isReady(); ++i) {
            terrain->update(1.0f);
        }
        return terrain->isBusy() || terrain->isReady();
    }
    bool waitForReady() {
        return waitUntil([&] { return terrain->isReady() && !terrain->isBusy(); });
    }

    std::shared_ptr<ProbeGenerator> ground = std::make_shared<ProbeGenerator>();
    std::shared_ptr<Terrain3> terrain;
};

} // namespace

// Each axis snaps to an odd value (2 and 3 give 3, 0 and -1 give -1) and is kept only when it
// differs from the stored one by 4 or more; smaller moves never reach the build.
TEST(Terrain3Test, PlayerPositionsSnapToOddValuesAndSmallMovesAreIgnored) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> moves;
        int x, y;
    };
    const Case cases[] = {
        {"the first (0, 0) stays (0, 0)", {{0, 0}}, 0, 0},
        {"10 then 12: 11 kept, 13 too close", {{10, 10}, {12, 12}}, 11, 11},
        {"then 14 gives 15", {{10, 10}, {12, 12}, {14, 14}}, 15, 15},
        {"negative: -2 and -3 give -3, too close to 0", {{-2, -3}}, 0, 0},
        {"-4 gives -5", {{-4, -5}}, -5, -5},
        {"each axis on its own", {{10, 2}}, 11, 0},
        {"back and forth by one", {{100, 100}, {101, 99}, {98, 102}}, 101, 101},
        {"extremes", {{INT32_MAX, INT32_MIN}}, INT32_MAX, INT32_MIN + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Terrain3 terrain(2176);
        for (const auto& [x, y] : c.moves) {
            terrain.setPlayerPosition(x, y);
        }
        EXPECT_EQ(terrain.getPlayerX(), c.x);
        EXPECT_EQ(terrain.getPlayerY(), c.y);
    }
}

// With nothing ready, synchronize returns false and leaves the scene alone; the first build is
// shown at once by createInitialTerrain; texture quality and viewer reach no texture without a
// render system.
TEST(Terrain3Test, SynchronizeWithNothingReadyTouchesNothing) {
    HeadlessOgreScene scene;
    Fixture f(scene.sceneManager);
    const std::size_t entities = scene.sceneManager->getMovableObjects("Entity").size();
    EXPECT_GT(entities, 0u);
    EXPECT_EQ(entities, f.terrain->getSurface()->getPatches().size());
    EXPECT_FALSE(f.terrain->synchronize());
    f.terrain->setViewerPos(500.0f, 500.0f);
    f.terrain->setTextureQuality(true);
    EXPECT_FALSE(f.terrain->synchronize());
    EXPECT_EQ(scene.sceneManager->getMovableObjects("Entity").size(), entities);
    f.terrain->shutdown();
    EXPECT_EQ(f.terrain->getSurface(), nullptr);
    EXPECT_TRUE(scene.sceneManager->getMovableObjects("Entity").empty());
}

// A reload asked for while a build runs waits: the build finishes and is applied first, the
// next idle update takes the reload (ready, no build in that frame), and only the update after
// its synchronize starts the next build, at the player's new position.
TEST(Terrain3ThreadsTest, AReloadDuringABuildIsTakenAfterThatBuildIsApplied) {
    ScopedScheduler scheduler(2);
    Fixture f;
    Gate gate;
    f.ground->holdAt(&gate);
    // A build where the first one stood asks the ground nothing; a step aside makes it query.
    f.terrain->setPlayerPosition(64, 0);
    ASSERT_TRUE(f.startBuild());
    ASSERT_TRUE(f.terrain->isBusy()) << "held at the gate";

    f.terrain->requestReload();
    f.terrain->update(0.1f);
    EXPECT_TRUE(f.terrain->isBusy());
    EXPECT_FALSE(f.terrain->synchronize()) << "nothing to apply while the build runs";
    gate.open();
    ASSERT_TRUE(f.waitForReady());
    f.terrain->update(0.1f);
    EXPECT_TRUE(f.terrain->isReady()) << "the finished build waits to be applied";
    EXPECT_TRUE(f.terrain->synchronize());

    f.terrain->setPlayerPosition(700, -300);
    f.terrain->update(0.1f);
    EXPECT_TRUE(f.terrain->isReady()) << "the reload";
    EXPECT_FALSE(f.terrain->isBusy()) << "no build in the reload's frame";
    EXPECT_TRUE(f.terrain->synchronize());
    EXPECT_FALSE(f.terrain->getSurface()->getPatches().count({0, -320, 672}));

    f.terrain->update(0.1f);
    EXPECT_TRUE(f.terrain->isBusy() || f.terrain->isReady()) << "the timer is due";
    EXPECT_FLOAT_EQ(Terrain3::getRebuildTimer(), 0.1f) << "a start leaves the frame's dt in the timer";
    ASSERT_TRUE(f.waitForReady());
    EXPECT_TRUE(f.terrain->synchronize());
    EXPECT_TRUE(f.terrain->getSurface()->getPatches().count({0, -320, 672}));
    f.terrain->shutdown();
}

// Terrains alive at once share one rebuild timer: a start by one restarts the wait of the other.
TEST(Terrain3ThreadsTest, TwoTerrainsShareOneRebuildTimer) {
    ScopedScheduler scheduler(2);
    Fixture a;
    Fixture b;
    ASSERT_TRUE(b.startBuild());
    ASSERT_TRUE(b.waitForReady());
    EXPECT_TRUE(b.terrain->synchronize());
    EXPECT_FLOAT_EQ(Terrain3::getRebuildTimer(), 1.0f);

    a.terrain->update(0.1f);
    EXPECT_TRUE(a.terrain->isBusy() || a.terrain->isReady()) << "due after b's second";
    b.terrain->update(0.1f);
    EXPECT_FALSE(b.terrain->isBusy() || b.terrain->isReady()) << "a's start restarted b's wait";
    EXPECT_FLOAT_EQ(Terrain3::getRebuildTimer(), 0.2f);
    ASSERT_TRUE(a.waitForReady());
    a.terrain->shutdown();
    b.terrain->shutdown();
}

// Destroying a terrain while its build runs waits for the build: afterwards nothing of the
// terrain holds the generator and no query is under way.
TEST(Terrain3ThreadsTest, DestroyingATerrainWaitsForItsRunningBuild) {
    ScopedScheduler scheduler(2);
    auto f = std::make_unique<Fixture>();
    Gate gate;
    std::shared_ptr<ProbeGenerator> ground = f->ground;
    ground->holdAt(&gate);
    f->terrain->setPlayerPosition(64, 0);
    ASSERT_TRUE(f->startBuild());
    ASSERT_TRUE(f->terrain->isBusy());

    std::atomic<bool> destroying{false};
    std::thread opener([&] {
        waitUntil([&] { return destroying.load(); });
        gate.open();
    });
    destroying = true;
    f.reset();
    EXPECT_EQ(ground.use_count(), 1) << "the build still held the generator";
    opener.join();
}

// The world's threads: update (and the player's position) on one thread, synchronize on
// another, 500 frames side by side in a scene; every build is applied whole. The update thread
// lets each build it starts finish within its frame, so that builds follow each other as fast
// as the timer allows however slowly they run.
TEST(Terrain3ThreadsTest, UpdateAndSynchronizeRunSideBySideFor500Frames) {
    ScopedScheduler scheduler(2);
    HeadlessOgreScene scene;
    Fixture f(scene.sceneManager);
    constexpr int Frames = 500;
    std::barrier frameEnd(2);
    std::thread updater([&] {
        for (int i = 0; i < Frames; ++i) {
            f.terrain->setPlayerPosition(i * 2, -i);
            f.terrain->update(0.1f);
            waitUntil([&] { return !f.terrain->isBusy(); });
            frameEnd.arrive_and_wait();
        }
    });
    int applied = 0;
    for (int i = 0; i < Frames; ++i) {
        applied += f.terrain->synchronize() ? 1 : 0;
        frameEnd.arrive_and_wait();
    }
    updater.join();
    // A build starts at most every third frame (0.1 s each) and is applied within the next.
    EXPECT_GE(applied, Frames / 3 - 2);
    ASSERT_TRUE(waitUntil([&] { return !f.terrain->isBusy(); }));
    f.terrain->synchronize();
    for (const auto& [key, patch] : f.terrain->getSurface()->getPatches()) {
        EXPECT_NE(patch->entity, nullptr);
    }
    f.terrain->shutdown();
}
