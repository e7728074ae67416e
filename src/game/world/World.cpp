/*
 * Ties the physics, the game objects, the player and the terrain together and passes each phase of
 * a frame on to them. init or initWithWorkers comes first, as createInitialTerrain puts its
 * boundary walls into the physics world made there. After that run advances objects, tools and
 * terrain, synchronize finishes the update, and preRender carries the result into the scene, while
 * the physics calls back into onPhysicsStep. releaseTerrain belongs before releaseObjects, because
 * the walls are taken out through the physics that releaseObjects lets go. Most phases skip a part
 * whose pointer is null, so a partly built world can still be driven.
 */
#include "game/world/World.h"

#include "app/settings/GameSettings.h"
#include "app/console/GlobalHooks.h"
#include "app/tasks/ScopedTimer.h"
#include "audio/AudioManager.h"
#include "audio/CollisionAudio.h"
#include "character/Character.h"
#include "character/Hands2.h"
#include "character/Player2.h"
#include "character/graphics/AnimatedCharacter.h"
#include "character/graphics/OgreHandsScene.h"
#include "objects/client/BodyGraphicsSink.h"
#include "objects/client/GameObjectManager.h"
#include "objects/physics/MyDiscreteDynamicsWorld.h"
#include "objects/physics/Physics.h"
#include "render/SceneEnvironment.h"
#include "render/batches/BatchManager.h"
#include "terrain/assets/Terrain3AssetManager.h"
#include "terrain/assets/Terrain3Assets.h"
#include "terrain/clutter/Terrain3Clutter.h"
#include "terrain/clutter/Terrain3ClutterManager.h"
#include "terrain/generation/ITerrainGenerator.h"
#include "terrain/generation/TerrainDigest.h"
#include "terrain/generation/WorldTerrainGenerators.h"
#include "terrain/physics/SimplePhysicsTerrain.h"
#include "terrain/surface/Terrain3.h"
#include "terrain/surface/Terrain3Surface.h"
#include "terrain/surface/Terrain3TreeGrid.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreMesh.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTextureManager.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

World* instance = nullptr;

// One box of the enclosure around the play area. Its centre is direction * d, raised by z; a zero
// direction keeps the lid centred over the origin.
struct WallPlacement {
    btVector3 halfExtents;
    btVector3 direction; // multiplied by d = halfSize + 64 on the side walls
    float z;
};

} // namespace

// Only registers this world as the current one; physics, objects and player wait for init. The
// scene may be null as far as createObjects goes, which then makes no batches.
World::World(Ogre::SceneManager* scene) : sceneManager(scene), environment(scene) {
    instance = this;
}

World::~World() {
    // A world constructed later has taken the pointer over, and destroying the older one must not
    // clear it.
    if (instance == this) {
        instance = nullptr;
    }
    // The walls are removed while the physics world they stand in still exists; with physics gone,
    // removeBoundaryWalls could only free them.
    removeEnvironment();
    removeBoundaryWalls();
    if (physics) {
        // Whoever else still holds the physics task must not call back into a freed world.
        physics->setWorld(nullptr);
        physics->setTickCallback({});
    }
    player.reset();
    physicsTerrain.reset();
    terrain.reset();
    terrainGenerator.reset();
    gameObjects.reset();
    physics.reset();
}

World* World::getInstance() {
    return instance;
}

void World::init() {
    createObjects(0, true);
}

void World::initWithWorkers(unsigned int workers) {
    createObjects(workers, false);
}

// With allWorkers set the physics picks its own worker count and the workers argument is ignored,
// which is why init can pass 0.
void World::createObjects(unsigned int workers, bool allWorkers) {
    physics = makeAligned<Physics>();
    if (allWorkers) {
        physics->init();
    } else {
        physics->initWithWorkers(workers);
    }
    // The callback and setWorld both give the physics a bare pointer to this world, so
    // releaseObjects and the destructor have to clear both.
    physics->setTickCallback([this](float stepTime) { onPhysicsStep(stepTime); });
    physics->setWorld(this);

    gameObjects = std::make_shared<GameObjectManager>(physics);
    gameObjects->initialize();
    // The bodies are drawn where the scene has a render system (it makes textures).
    if (sceneManager != nullptr && Ogre::TextureManager::getSingletonPtr() != nullptr) {
        // From here on a non-null batches also stands for "there is something to draw": the
        // first-person arms below and the tool slot in placePlayerCamera depend on it.
        batches = std::make_shared<BatchManager>(sceneManager);
        batches->init();
        gameObjects->setGraphicsSink(batches);
        // Characters are drawn as their looks' animated models.
        gameObjects->setCharacterModelFactory(
            [scene = sceneManager](const Character& character,
                                   bool local) -> std::shared_ptr<CharacterModel> {
                // The factory captures the scene pointer and not this, so the scene has to exist
                // whenever a character model is made.
                auto model = std::make_shared<AnimatedCharacter>(scene);
                model->init();
                model->load(character.getCustomization(), local);
                return model;
            });
    }
    if (GOMBase::isHost()) {
        physics->createTunnelingSensor();
    }

    player = makeAligned<Player2>();
    player->init(player);
    // The first-person arms go into the scene where there is one to draw them.
    if (batches && player->getHands()) {
        // The scene is swapped between teardown and setup, so the arms are built in the scene that
        // draws them.
        player->getHands()->teardown();
        player->getHands()->setScene(std::make_shared<OgreHandsScene>(sceneManager));
        player->getHands()->setup();
    }
    player->setRequestQueues(gameObjects->getRequestQueues());
}

void World::createInitialTerrain(
    WorldSettings settings, const float* start,
    std::function<void(const std::string&, const Ogre::Vector3&, const Ogre::Quaternion&)> spawner) {
    // The same settings.flags go to the generator and, tested with flatTerrainFlag, to the terrain
    // below. If the two constants differed, a flat generator could be paired with a terrain set up
    // for a generated world.
    static_assert(WorldTerrainGenerators::FlatFlag == WorldSettings::flatTerrainFlag);
    // Initialised, then seeded; host and clients log the same digest of the same ground.
    terrainGenerator = WorldTerrainGenerators::create(settings.flags, settings.seed);
    consolePrint(TerrainDigest::logLine(TerrainDigest::compute(*terrainGenerator)).c_str());

    createBoundaryWalls(PlayAreaHalfSize);

    // A flat world's ground is the surface alone; a generated one has its clutter and assets.
    terrain = std::make_shared<Terrain3>(TerrainViewSize, sceneManager);
    terrain->init((settings.flags & WorldSettings::flatTerrainFlag) != 0);
    terrain->setGenerator(terrainGenerator);
    terrain->setBlueprintSpawner(std::move(spawner));
    {
        // The enclosing braces end the timer right after the first build, so the digest, the walls
        // and the physics ground are not counted in it.
        ScopedTimer timer(InitialTerrainTimingLabel);
        // start must point to at least two floats, x and then y. C++ leaves the conversion of NaN
        // or a far too large float to int undefined, so the value goes through followedCoordinate
        // before the cast.
        terrain->createInitialTerrain(static_cast<int>(Terrain3TreeGrid::followedCoordinate(start[0])),
                                      static_cast<int>(Terrain3TreeGrid::followedCoordinate(start[1])));
    }
    if (terrain->getAssets() && terrain->getClutter()) {
        const auto& manager = terrain->getAssets()->getManager();
        const auto& clutterManager = terrain->getClutter()->getManager();
        char line[128];
        std::snprintf(line, sizeof line, "Terrain: %zu assets, %zu plants\n",
                      manager ? manager->getInstances().size() : size_t(0),
                      clutterManager ? clutterManager->getInstanceCount() : size_t(0));
        consolePrint(line);
    }

    physicsTerrain = std::make_shared<SimplePhysicsTerrain>(PhysicsTerrainSize);
    physicsTerrain->init();
    // The collision ground gets the same generator as the visible terrain, so both describe the
    // same land; it must be set before build.
    physicsTerrain->setGenerator(terrainGenerator);
    physicsTerrain->build();

    createEnvironment();
}

void World::run(float dt) {
    if (gameObjects) {
        gameObjects->update(dt);
    }
    if (player) {
        player->updateTools(dt);
    }
    if (terrain) {
        // Without a player the terrain follows the origin.
        const btVector3 position = player ? player->getPosition() : btVector3(0.0f, 0.0f, 0.0f);
        // A position the physics lost (NaN) or sent far away is followed as the terrain follows any.
        terrain->setPlayerPosition(static_cast<int>(Terrain3TreeGrid::followedCoordinate(position.x())),
                                   static_cast<int>(Terrain3TreeGrid::followedCoordinate(position.y())));
        terrain->update(dt);
    }
}

void World::synchronize(float dt) {
    if (gameObjects) {
        gameObjects->finishUpdate(dt);
    }
    if (player) {
        player->processEvents(dt);
    }
    // The request moves through two flags. A change sets pending, the next synchronize turns it
    // into now, preRender refreshes the shadows, and the synchronize after that clears now unless
    // another change came in. Several changes between two synchronize calls lead to a single
    // request.
    shadowsRefreshNow = shadowsRefreshPending;
    shadowsRefreshPending = false;
}

void World::placePlayerCamera() {
    if (!player || !player->hasCameraPose()) {
        return;
    }
    if (batches) {
        // The tool slot is placed before the camera checks, so it follows the player even when the
        // scene has no camera of that name.
        batches->getSlots().setTransform(PlayerToolSlot, player->getToolSlotTransform());
    }
    if (sceneManager == nullptr || !sceneManager->hasCamera(PlayerCameraName)) {
        return;
    }
    Ogre::Camera* camera = sceneManager->getCamera(PlayerCameraName);
    Ogre::SceneNode* node = camera->getParentSceneNode();
    if (node == nullptr) {
        return;
    }
    const CameraPose& pose = player->getCameraPose();
    const auto axis = [](const Vec3f& v) { return Ogre::Vector3(v.x, v.y, v.z); };
    node->setPosition(axis(pose.position));
    // The three vectors become the node's x, y and z axes. The engine's cameras look along
    // negative z, so the third axis is the pose's back and not its forward direction.
    node->setOrientation(Ogre::Quaternion(axis(pose.right), axis(pose.up), axis(pose.back)));
}

// Finished terrain is applied before the objects update their graphics, and the shadows are
// refreshed last, after everything else in the scene has taken its new state.
void World::preRender(float dt) {
    placePlayerCamera();
    if (terrain) {
        const btVector3 position = player ? player->getPosition() : btVector3(0.0f, 0.0f, 0.0f);
        terrain->setViewerPos(position.x(), position.y());
    }
    if (player) {
        player->updateAnimation(dt);
    }
    if (terrain) {
        applyTerrain();
    }
    if (gameObjects) {
        gameObjects->updateGraphics(dt);
    }
    if (shadowsRefreshNow) {
        refreshShadows();
    }
}

void World::applyTerrain() {
    // The lists of a finished build hold still until it is applied: ready first, then count.
    if (!terrain->isReady()) {
        return;
    }
    const std::shared_ptr<Terrain3Surface>& surface = terrain->getSurface();
    // The counts are taken before synchronize applies the build, because they describe the patches
    // it is about to add and remove.
    const std::size_t added = surface ? surface->getAddedPatches().size() : 0;
    const std::size_t removed = surface ? surface->getRemovedPatches().size() : 0;
    const auto start = std::chrono::steady_clock::now();
    // synchronize stands first in the condition so that it runs even when both counts are 0; in
    // that case, or when it returns false, no line is printed.
    if (!terrain->synchronize() || added + removed == 0) {
        return;
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    char line[96];
    std::snprintf(line, sizeof line, "Terrain: +%zu -%zu patches, applied in %.2f ms\n", added, removed, ms);
    consolePrint(line);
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
            // advance supplies the ring's next index, which becomes the current one before the
            // objects and the rag doll handle this step.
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

// Foliage and TextureQuality act at once, whereas ShadowResolution is only noted here and carried
// out by preRender after the next synchronize. Other names are ignored.
void World::onSettingChanged(const std::string& name) {
    if (name == "ShadowResolution") {
        shadowsRefreshPending = true;
    } else if (name == "Foliage") {
        if (terrain) {
            terrain->requestReload();
        }
    } else if (name == "TextureQuality") {
        if (gameObjects) {
            // The sink is set only when createObjects made batches, so it can be null here.
            if (const std::shared_ptr<BodyGraphicsSink>& sink = gameObjects->getGraphicsSink()) {
                sink->applyTextureQuality(false);
            }
        }
        if (terrain) {
            terrain->setTextureQuality(false);
        }
    }
}

void World::createEnvironment() {
    environment.create();
}

void World::removeEnvironment() {
    environment.remove();
}

void World::refreshShadows() {
    environment.refreshShadows();
}

void World::createBoundaryWalls(float halfSize) {
    if (!physics || !physics->getDynamicsWorld()) {
        return;
    }
    // The offset of 64 is the wall's half thickness, so its inner face lies exactly at halfSize:
    // for 1000 the centre is at 1064 and the box spans 1000 to 1128. The side walls reach from z
    // -768 to 1280, and the lid's underside is at 896. Walls and lid extend 1024 to each side of
    // the centre, so the corners close only while halfSize is at most 1024.
    const float d = halfSize + 64.0f;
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
        // A mass of 0 makes the body static in Bullet. There is no motion state, so its place
        // comes from m_startWorldTransform.
        btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, shape.get(), btVector3(0, 0, 0));
        info.m_startWorldTransform.setIdentity();
        info.m_startWorldTransform.setOrigin(placement.direction * d + btVector3(0.0f, 0.0f, placement.z));
        auto wall = std::make_unique<btRigidBody>(info);
        // Bullet does not own the body or its shape. The two vectors keep them alive until
        // removeBoundaryWalls, which must take the body out of the world before freeing it.
        physics->getDynamicsWorld()->addRigidBody(wall.get());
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
            // Bullet does not wake sleeping bodies when something they rest against is removed,
            // hence the explicit call for each wall.
            physics->activateOverlapping(wall.get());
        }
    }
    // The bodies go before the shapes, since each body points to its shape.
    walls.clear();
    wallShapes.clear();
}

// Needs the physics still in place for the walls. The collision ground stays until releaseObjects,
// so only the visible terrain, its generator and the enclosure go here.
void World::releaseTerrain() {
    removeEnvironment();
    if (terrain) {
        terrain->shutdown();
        terrain.reset();
    }
    terrainGenerator.reset();
    removeBoundaryWalls();
}

// Takes things down from the dependents to the physics they use, which goes last. Each pointer is
// reset after its shutdown, so a second call finds nothing to do.
void World::releaseObjects() {
    if (player) {
        player->releaseCharacter();
        player.reset();
    }
    // The ground leaves the physics world while that still exists.
    physicsTerrain.reset();
    if (gameObjects) {
        gameObjects->shutdown();
        gameObjects.reset();
    }
    // The batches leave the scene before it goes.
    if (batches) {
        batches->shutdown();
        batches.reset();
    }
    if (physics) {
        // The links back to this world are cut before the shutdown, and the physics object may
        // live on if someone else shares it.
        physics->setWorld(nullptr);
        physics->setTickCallback({});
        physics->shutdown();
        physics.reset();
    }
}
