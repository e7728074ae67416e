/*
 * Holds the physics, the game objects and the player, and passes each phase of a frame or physics
 * step on to them. createObjects builds physics first, then the objects that use it, then the
 * player, and teardown goes the other way. The phase methods test their pointers, so a part that
 * is not built yet or already released is skipped.
 */
#include "app/world/World.h"

#include "app/ScopedTimer.h"
#include "character/Player2.h"
#include "objects/client/GameObjectManager.h"
#include "audio/AudioManager.h"
#include "audio/CollisionAudio.h"
#include "objects/physics/MyDiscreteDynamicsWorld.h"
#include "objects/physics/Physics.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

namespace {

World* instance = nullptr;

struct WallPlacement {
    btVector3 halfExtents;
    btVector3 direction; // multiplied by d = halfSize + 64 on the side walls
    float z;
};

} // namespace

World::World() {
    instance = this;
}

World::~World() {
    if (instance == this) {
        instance = nullptr;
    }
    // Comes before the physics is released, because taking the walls out needs its dynamics world.
    removeBoundaryWalls();
    if (physics) {
        // Whoever else still holds the physics task must not call back into a freed world.
        physics->setWorld(nullptr);
        physics->setTickCallback({});
    }
    player.reset();
    gameObjects.reset();
    physics.reset();
}

World* World::getInstance() {
    return instance;
}

void World::init() {
    // The 0 has no effect: with allWorkers true the worker count is not read.
    createObjects(0, true);
}

void World::initWithWorkers(unsigned int workers) {
    createObjects(workers, false);
}

void World::createObjects(unsigned int workers, bool allWorkers) {
    physics = makeAligned<Physics>();
    if (allWorkers) {
        physics->init();
    } else {
        physics->initWithWorkers(workers);
    }
    // The callback captures this, so it has to be cleared before the world is destroyed; the
    // destructor and releaseObjects both do so.
    physics->setTickCallback([this](float stepTime) { onPhysicsStep(stepTime); });
    physics->setWorld(this);

    gameObjects = std::make_shared<GameObjectManager>(physics);
    gameObjects->initialize();
    if (GOMBase::isHost()) {
        physics->createTunnelingSensor();
    }

    player = makeAligned<Player2>();
    player->init(player);
}

void World::run(float dt) {
    if (gameObjects) {
        gameObjects->update(dt);
    }
    if (player) {
        player->updateTools(dt);
    }
}

void World::synchronize(float dt) {
    if (gameObjects) {
        gameObjects->finishUpdate(dt);
    }
    if (player) {
        player->processEvents(dt);
    }
    // A change of the shadow resolution is held as pending until here, then stays raised until the
    // next synchronize, which lowers it unless another change came in.
    shadowsRefreshNow = shadowsRefreshPending;
    shadowsRefreshPending = false;
}

void World::preRender(float dt) {
    if (player) {
        player->updateAnimation(dt);
    }
    if (gameObjects) {
        gameObjects->updateGraphics(dt);
    }
}

void World::prePhysics(float dt) {
    ScopedTimer timer(PrePhysicsTimingLabel);
    if (gameObjects) {
        gameObjects->prePhysics(dt);
    }
    if (player) {
        player->notifyCurrentTool(dt);
    }
}

void World::postPhysics(float dt) {
    ScopedTimer timer(PostPhysicsTimingLabel);
    if (player) {
        player->notifyConstruction(dt);
    }
}

void World::onPhysicsStep(float stepTime) {
    // The collision audio owns the ring while it exists; without it nothing moves on.
    if (AudioManager* audio = AudioManager::getInstance()) {
        if (CollisionAudio* collisionAudio = audio->getCollisionAudio()) {
            collisionAudio->setCurrentIndex(collisionAudio->getRing().advance());
        }
    }
    if (gameObjects) {
        gameObjects->physicsTick(stepTime);
    }
    if (player) {
        player->updateRagDoll(stepTime);
    }
}

void World::onSettingChanged(const std::string& name) {
    if (name == "ShadowResolution") {
        shadowsRefreshPending = true;
    }
}

void World::createBoundaryWalls(float halfSize) {
    if (!physics || !physics->getDynamicsWorld()) {
        return;
    }
    // The side walls are 64 thick on each side of their centre, so their inner faces lie at
    // halfSize: for 512, d is 576 and the face is at 576 - 64 = 512.
    const float d = halfSize + 64.0f;
    // The last box is the ceiling. Its zero direction cancels d, so it is centred on the origin at
    // z 960 and its underside is at 896.
    const WallPlacement placements[] = {
        {{64.0f, 1024.0f, 1024.0f}, {1.0f, 0.0f, 0.0f}, 256.0f},
        {{1024.0f, 64.0f, 1024.0f}, {0.0f, 1.0f, 0.0f}, 256.0f},
        {{64.0f, 1024.0f, 1024.0f}, {-1.0f, 0.0f, 0.0f}, 256.0f},
        {{1024.0f, 64.0f, 1024.0f}, {0.0f, -1.0f, 0.0f}, 256.0f},
        {{1024.0f, 1024.0f, 64.0f}, {0.0f, 0.0f, 0.0f}, 960.0f},
    };
    const auto lock = physics->lockWorld();
    for (const WallPlacement& placement : placements) {
        auto shape = std::make_unique<btBoxShape>(placement.halfExtents);
        // Mass 0 makes the body static in Bullet, so it needs no motion state and no inertia.
        btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, shape.get(), btVector3(0, 0, 0));
        info.m_startWorldTransform.setIdentity();
        info.m_startWorldTransform.setOrigin(placement.direction * d + btVector3(0.0f, 0.0f, placement.z));
        auto wall = std::make_unique<btRigidBody>(info);
        physics->getDynamicsWorld()->addRigidBody(wall.get());
        // The dynamics world keeps the raw pointer; moving the unique_ptr leaves the body at the
        // same address.
        walls.push_back(std::move(wall));
        wallShapes.push_back(std::move(shape));
    }
}

void World::removeBoundaryWalls() {
    if (walls.empty()) {
        return;
    }
    if (physics && physics->getDynamicsWorld()) {
        const auto lock = physics->lockWorld();
        for (const auto& wall : walls) {
            physics->getDynamicsWorld()->removeRigidBody(wall.get());
            physics->activateOverlapping(wall.get());
        }
    }
    // The bodies go before the shapes they point to.
    walls.clear();
    wallShapes.clear();
}

// Takes the parts down while the world object itself lives on. The callbacks are detached before
// the physics shuts down, and a second call finds null pointers and does nothing.
void World::releaseObjects() {
    if (player) {
        player->releaseCharacter();
        player.reset();
    }
    if (gameObjects) {
        gameObjects->shutdown();
        gameObjects.reset();
    }
    if (physics) {
        physics->setWorld(nullptr);
        physics->setTickCallback({});
        physics->shutdown();
        physics.reset();
    }
}
