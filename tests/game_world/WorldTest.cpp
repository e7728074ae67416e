#include "../objects/ObjectModelTestSupport.h"

#include "app/tasks/MutexManager.h"
#include "app/tasks/TaskManager.h"
#include "game/world/World.h"
#include "audio/AudioManager.h"
#include "audio/CollisionAudio.h"
#include "objects/client/BodyGraphicsProxy.h"
#include "objects/client/BodyGraphicsSink.h"
#include "objects/client/GameObjectManager.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "objects/physics/CollisionSoundRing.h"
#include "objects/physics/Physics.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace objtest;

namespace {

// Where the part batches were told the bodies are.
class PoseSink : public BodyGraphicsSink {
public:
    std::shared_ptr<const BodyGraphicsProxy> findBody(int32_t bodyId) const override {
        const auto found = bodies.find(bodyId);
        return found != bodies.end() ? found->second : nullptr;
    }
    void addBody(int32_t bodyId, const btTransform& transform,
                 const std::shared_ptr<const BodyGraphicsProxy>& proxy) override {
        bodies[bodyId] = proxy;
        transforms[bodyId] = transform;
    }
    void removeBody(int32_t bodyId) override { bodies.erase(bodyId); }
    void setBodyTransform(int32_t bodyId, const btTransform& transform) override {
        transforms[bodyId] = transform;
        ++moves;
    }
    void addTransformSlot(int32_t) override {}
    void removeTransformSlot(int32_t) override {}
    void setTransform(int32_t, const btTransform&) override {}
    bool findSteeringBones(const ItemUuid&, btVector3&, btVector3&) override { return false; }
    void setPoseWeight(int32_t, int32_t, float) override {}
    void setInstanceParameter(int32_t, float) override {}
    void update(float) override { ++updates; }

    std::map<int32_t, std::shared_ptr<const BodyGraphicsProxy>> bodies;
    std::map<int32_t, btTransform> transforms;
    int moves = 0;
    int updates = 0;
};

constexpr float Dt = PhysicsBase::FixedStep;

class WorldTest : public ::testing::Test {
protected:
    // The player's inventory takes a named lock from the registry.
    MutexManager locks;
    WorldTest() : world(makeAligned<World>()) {
        world->initWithWorkers(1);
        sink = std::make_shared<PoseSink>();
        world->getGameObjects()->setGraphicsSink(sink);
    }
    ~WorldTest() override {
        if (world) {
            for (const auto& [id, proxy] : PhysicsBase::BodyMap(world->getPhysics()->getBodies())) {
                world->getPhysics()->removeBody(proxy);
            }
            world->removeBoundaryWalls();
            world->releaseObjects();
        }
    }

    // A one-block dynamic body as a client receives it, added in the synchronised update.
    void addFallingBody(int32_t id, float x, float y, float z) {
        auto body = makeBody<DynamicBody>(id, btTransform(btQuaternion::getIdentity(), btVector3(x, y, z)));
        auto part = makePart({0, 0, 0}, {1, 1, 1}, FacesAll, id * 10);
        body->setAuthoritative(false);
        part->setAuthoritative(false);
        body->addChildShape(part);
        body->setRevision(1);
        world->getGameObjects()->addBody(body);
        world->getGameObjects()->addChildShape(part);
        world->getGameObjects()->synchronizedUpdate(Dt);
    }

    // One frame as the play state drives it: synchronised update, the physics task and the
    // world task through the task manager, their synchronise, then the render step.
    void frame() {
        world->getGameObjects()->synchronizedUpdate(Dt);
        tasks.setDt(Dt);
        tasks.addTask(world->getPhysics().get());
        tasks.addTask(world.get());
        tasks.dispatchTasks();
        tasks.waitForTasks();
        movesBeforeSynchronize = sink->moves;
        tasks.synchronizeTasks(Dt);
        world->preRender(Dt);
    }

    float drawnZ(int32_t id) const { return sink->transforms.at(id).getOrigin().z(); }

    TaskManager tasks;
    std::shared_ptr<World> world;
    std::shared_ptr<PoseSink> sink;
    int movesBeforeSynchronize = 0;
};

// Frames of the real task cycle step the physics world; a falling body's new pose reaches the
// part batches in the synchronise phase (never while the tasks run), and the batches get their
// frame update in every render step.
TEST_F(WorldTest, FramesMoveFallingBodiesIntoTheGraphicsInTheSynchronisePhase) {
    addFallingBody(2, 0.0f, 0.0f, 50.0f);
    ASSERT_EQ(sink->bodies.count(2), 1u);
    constexpr int Frames = 20;
    float lastZ = drawnZ(2);
    for (int i = 0; i < Frames; ++i) {
        const int movesBefore = sink->moves;
        frame();
        EXPECT_EQ(movesBeforeSynchronize, movesBefore) << "frame " << i;
        EXPECT_EQ(sink->moves, movesBefore + 1) << "frame " << i;
        EXPECT_LE(drawnZ(2), lastZ) << "frame " << i;
        lastZ = drawnZ(2);
    }
    // About g t^2 / 2 after half a second of falling.
    EXPECT_LT(lastZ, 50.0f - 0.5f);
    EXPECT_EQ(sink->updates, Frames);
    EXPECT_EQ(world->getPhysics()->getStepCount(), Frames);
}

// The world's step hook runs before every fixed step of the physics task: while the audio
// manager has collision audio, it moves that ring on once per step and tells the collision
// audio the new index; without collision audio nothing moves.
TEST_F(WorldTest, TheStepHookMovesTheCollisionSoundRingOncePerStepOnlyWhileItExists) {
    AudioManager audio;
    frame();
    ASSERT_EQ(world->getPhysics()->getStepCount(), 1);

    audio.createCollisionAudio();
    CollisionAudio* collision = audio.getCollisionAudio();
    ASSERT_NE(collision, nullptr);
    CollisionSoundRing& ring = collision->getRing();
    EXPECT_EQ(CollisionSoundRing::getInstance(), &ring);
    for (int i = 0; i < 6; ++i) {
        frame();
    }
    const int steps = world->getPhysics()->getStepCount() - 1;
    EXPECT_EQ(steps, 6);
    EXPECT_EQ(ring.getCurrentIndex(), steps % CollisionSoundRing::BufferCount);
    EXPECT_EQ(collision->getCurrentIndex(), ring.getCurrentIndex());

    audio.destroyCollisionAudio();
    EXPECT_EQ(CollisionSoundRing::getInstance(), nullptr);
    frame();
    EXPECT_EQ(world->getPhysics()->getStepCount(), steps + 2);
}

struct WallCase {
    const char* name;
    btVector3 halfExtents;
    btVector3 position;
};

// The five walls around a playing area of half size 704: inner side faces at plus or minus
// 704, the top slab's lower face at 896.
TEST_F(WorldTest, BoundaryWallsEncloseThePlayingArea) {
    world->createBoundaryWalls(World::PlayAreaHalfSize);
    const WallCase cases[] = {
        {"+x", {64, 1024, 1024}, {768, 0, 256}},  {"+y", {1024, 64, 1024}, {0, 768, 256}},
        {"-x", {64, 1024, 1024}, {-768, 0, 256}}, {"-y", {1024, 64, 1024}, {0, -768, 256}},
        {"top", {1024, 1024, 64}, {0, 0, 960}},
    };
    ASSERT_EQ(world->getWalls().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const btRigidBody& wall = *world->getWalls()[i];
        SCOPED_TRACE(cases[i].name);
        EXPECT_TRUE(wall.isStaticObject());
        EXPECT_EQ(wall.getWorldTransform().getOrigin(), cases[i].position);
        EXPECT_EQ(wall.getWorldTransform().getRotation(), btQuaternion::getIdentity());
        const auto* box = dynamic_cast<const btBoxShape*>(wall.getCollisionShape());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->getHalfExtentsWithoutMargin() +
                      btVector3(box->getMargin(), box->getMargin(), box->getMargin()),
                  cases[i].halfExtents);
        EXPECT_NE(wall.getBroadphaseHandle(), nullptr);
    }
    EXPECT_EQ(world->getWalls()[4]->getWorldTransform().getOrigin().z() - 64.0f, 896.0f);
}

// A body resting on the top slab stays there; taking the walls away wakes it and it falls.
TEST_F(WorldTest, RemovingTheWallsWakesWhatRestedOnThem) {
    world->createBoundaryWalls(World::PlayAreaHalfSize);
    addFallingBody(3, 0.0f, 0.0f, 1026.0f);
    for (int i = 0; i < 200; ++i) {
        frame();
    }
    const float restingZ = drawnZ(3);
    EXPECT_NEAR(restingZ, 1024.0f, 0.5f);
    EXPECT_FALSE(world->getPhysics()->getBody(3)->getRigidBody()->isActive());

    world->removeBoundaryWalls();
    EXPECT_TRUE(world->getWalls().empty());
    for (int i = 0; i < 10; ++i) {
        frame();
    }
    EXPECT_LT(drawnZ(3), restingZ - 0.1f);
}

// A shadow-resolution change is applied in the render step after the next synchronise, once;
// other settings ask for nothing.
TEST_F(WorldTest, AShadowResolutionChangeIsDueAfterTheNextSynchroniseOnly) {
    world->onSettingChanged("Foliage");
    world->onSettingChanged("ShadowResolutionX");
    frame();
    EXPECT_FALSE(world->isShadowRefreshDue());

    world->onSettingChanged("ShadowResolution");
    EXPECT_FALSE(world->isShadowRefreshDue());
    frame();
    EXPECT_TRUE(world->isShadowRefreshDue());
    frame();
    EXPECT_FALSE(world->isShadowRefreshDue());
}

// The world is the program-wide one while it lives. Whoever still holds its physics task after
// the world is gone can step it without calling back into the freed world.
TEST_F(WorldTest, TeardownLeavesNoHooksIntoTheFreedWorld) {
    EXPECT_EQ(World::getInstance(), world.get());
    std::shared_ptr<Physics> physics = world->getPhysics();
    world->createBoundaryWalls(World::PlayAreaHalfSize);
    world->getGameObjects()->shutdown();
    world.reset();
    EXPECT_EQ(World::getInstance(), nullptr);

    physics->run(Dt);
    EXPECT_EQ(physics->getStepCount(), 1);
    physics->shutdown();
}

} // namespace

namespace {

// Only the hosting process (its replication manager exists) watches for bodies that fell
// through the terrain.
TEST(WorldInitTest, TheTunnellingSensorExistsOnlyWhenThisProcessHosts) {
    MutexManager locks;
    for (const bool hosting : {false, true}) {
        SCOPED_TRACE(hosting ? "host" : "client");
        std::unique_ptr<RecordingHost> host;
        if (hosting) {
            host = std::make_unique<RecordingHost>();
        }
        auto world = makeAligned<World>();
        world->initWithWorkers(1);
        EXPECT_EQ(world->getPhysics()->getTunnelingSensor() != nullptr, hosting);
        EXPECT_NE(world->getPlayer(), nullptr);
        world->releaseObjects();
        EXPECT_EQ(world->getPhysics(), nullptr);
        EXPECT_EQ(world->getGameObjects(), nullptr);
        EXPECT_EQ(world->getPlayer(), nullptr);
    }
}

} // namespace
