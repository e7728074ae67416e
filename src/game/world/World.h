#pragma once

#include "app/Aligned16Base.h"
#include "app/tasks/Task.h"
#include "app/settings/WorldSettings.h"
#include "objects/physics/WorldSeam.h"
#include "render/SceneEnvironment.h"

#include <OgreQuaternion.h>
#include <OgreVector.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Ogre {
class Entity;
class Light;
class SceneManager;
class SceneNode;
} // namespace Ogre

class BatchManager;
class GameObjectManager;
class ITerrainGenerator;
class Physics;
class Player2;
class SimplePhysicsTerrain;
class Terrain3;
class btCollisionShape;
class btRigidBody;

// The running game's world on every machine, host or client: it owns the physics task, the
// object registry of this game, the local player, the terrain (generator, rendered terrain and
// physics terrain), builds the scene's light, shadows, fog and sky, encloses the playing area
// in five invisible static walls, and is itself the frame task that the play state schedules
// after the physics task.
//
// Frame order: run (World task, beside the physics task); prePhysics, onPhysicsStep per fixed
// step and postPhysics on the physics task; preRender on the main thread while the tasks run
// (the render step, which first moves the engine camera where the player placed it); synchronize on the main
// thread after every task returned.
//
// The scene's environment lives in the scene manager given at construction (the game's
// "PlayStateSceneManager"); without one the world runs headless and has no environment.
//
// One exists at a time: getInstance gives it from construction to destruction. Allocated on
// 16-byte boundaries (makeAligned).
class World final : public Task, public WorldSeam, public Aligned16Base {
public:
    // Half the side of the playing area the play state encloses.
    static constexpr float PlayAreaHalfSize = 704.0f;
    // Info panel labels of the physics task's two hooks.
    static constexpr const char* PrePhysicsTimingLabel = "World::prePhysics ms";
    static constexpr const char* PostPhysicsTimingLabel = "World::postPhysics ms";

    // Settings and engine names of the terrain and the environment.
    static constexpr int TerrainViewSize = 2176;
    static constexpr int PhysicsTerrainSize = 1408;
    static constexpr const char* InitialTerrainTimingLabel = "createInitialTerrain ms";
    static constexpr const char* MainLightName = SceneEnvironment::MainLightName;
    static constexpr const char* MainLightNodeName = SceneEnvironment::MainLightNodeName;
    static constexpr const char* SkyNodeName = SceneEnvironment::SkyNodeName;
    static constexpr const char* SkyDomeName = SceneEnvironment::SkyDomeName;
    static constexpr const char* SkyDomeMesh = SceneEnvironment::SkyDomeMesh;
    static constexpr const char* SkyDomeMaterial = SceneEnvironment::SkyDomeMaterial;
    static constexpr const char* ShadowCasterMaterial = SceneEnvironment::ShadowCasterMaterial;
    static constexpr int SkyRenderQueue = SceneEnvironment::SkyRenderQueue;
    // The camera the player looks through, and the transform slot of its held tool's ghost.
    static constexpr const char* PlayerCameraName = "PlayerCam";
    static constexpr int32_t PlayerToolSlot = 4;

    // Clears everything and becomes the program-wide world. sceneManager: where the
    // environment goes (may be null: no environment).
    explicit World(Ogre::SceneManager* sceneManager = nullptr);
    // Clears the program-wide pointer, takes the environment out of the scene when it is still
    // there, frees the walls, then releases player, physics terrain, terrain, generator, object
    // registry and physics in that order.
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    static World* getInstance();

    // The physics task (initialised, this world's step hook and seam installed), the object
    // registry on it, the tunnelling sensor when this process hosts, and the player.
    void init();
    // The same with a given number of physics workers.
    void initWithWorkers(unsigned int workers);

    // The terrain around the start: the generator of the world's flags (bit 0: flat, else the
    // generated terrain with the world's seed), the boundary walls, the rendered terrain's
    // first build at the start's x and y (timed as "createInitialTerrain ms"), the physics
    // terrain, and the environment. start: three floats. Main thread, no task running.
    // A generated world's terrain has its clutter and assets (a flat one the surface only).
    // spawner: what makes the terrain's blueprint placements creations; the host passes one for
    // a world it has just created, everyone else none (their creations come from the host or
    // the save).
    void createInitialTerrain(
        WorldSettings settings, const float* start,
        std::function<void(const std::string&, const Ogre::Vector3&, const Ogre::Quaternion&)> spawner = {});

    // World task: the registry's fixed-step update, the player's tools, then the terrain
    // follows the player.
    void run(float dt) override;
    // Main thread, first in the render step: the engine camera PlayerCameraName (its node) goes
    // where the player's last update placed the camera, and the held tool's ghost transform
    // into its slot of the transform table. Nothing before the player had a character.
    void placePlayerCamera();
    // Main thread after the frame's tasks: the registry's finish pass, the player's events,
    // and the pending shadow refresh becomes due for the next render step.
    void synchronize(float dt) override;
    // Main thread, render step: the terrain's viewer, the player's animation, the terrain's
    // finished rebuilds, the graphics of the objects, then the shadow refresh when it is due.
    void preRender(float dt);
    // Main thread, render step: applies the terrain's finished build; one that changed patches
    // is logged as "Terrain: +A -R patches, applied in T ms".
    void applyTerrain();

    // Physics task before the step: the registry's pre-physics pass, then the current tool.
    void prePhysics(float dt) override;
    // Physics task after the step: the build mode's notification.
    void postPhysics(float dt) override;
    // Physics task, before every fixed step: the collision-sound ring moves on (when the
    // collision audio installed one), the registry's tick, then the player's rag doll.
    void onPhysicsStep(float stepTime);

    // Main thread: a changed graphics setting. "ShadowResolution" asks for a shadow refresh in
    // the render step after the next synchronize; "Foliage" reloads the terrain;
    // "TextureQuality" rebuilds the part textures (while the part batches exist) and the
    // terrain's. Others change nothing.
    void onSettingChanged(const std::string& name);

    // The scene's lighting, shadows, fog and sky in the scene manager. Nothing without one, or
    // when it exists. Throws the engine's error when it cannot be made (the sky's mesh is
    // missing), leaving nothing of it in the scene.
    void createEnvironment();
    // Undoes createEnvironment (shadow camera and shadows off, light and sky gone); nothing
    // unless it ran.
    void removeEnvironment();
    // Shadows from the setting "ShadowResolution" (missing: 0; above 4: 4): off below 1, else
    // four modulative texture shadows of side 512, 1024, 2048 or 4096 for 1 to 4.
    void refreshShadows();

    // Five static boxes: four side walls whose inner faces lie at plus or minus halfSize, and a
    // top slab whose lower face is at 896. Main thread, no task running.
    void createBoundaryWalls(float halfSize);
    // Takes each wall out of the physics world, wakes what touched it, and frees it.
    void removeBoundaryWalls();

    std::shared_ptr<Player2> getPlayer() const { return player; }
    // Empty until the initial terrain exists.
    std::shared_ptr<Terrain3> getTerrain() const { return terrain; }
    const std::shared_ptr<ITerrainGenerator>& getTerrainGenerator() const { return terrainGenerator; }
    const std::shared_ptr<SimplePhysicsTerrain>& getPhysicsTerrain() const { return physicsTerrain; }
    Ogre::SceneManager* getSceneManager() const { return sceneManager; }
    bool isEnvironmentCreated() const { return environment.isCreated(); }
    const std::shared_ptr<Physics>& getPhysics() const { return physics; }
    const std::shared_ptr<GameObjectManager>& getGameObjects() const { return gameObjects; }
    const std::shared_ptr<BatchManager>& getBatches() const { return batches; }
    // The wall bodies, in the order they were made (+x, +y, -x, -y, top).
    const std::vector<std::unique_ptr<btRigidBody>>& getWalls() const { return walls; }
    // Whether this frame's render refreshes the shadows.
    bool isShadowRefreshDue() const { return shadowsRefreshNow; }

    // Play state's leave, first half: takes the environment out of the scene, shuts the
    // rendered terrain down and releases it and the generator, and removes the boundary walls.
    void releaseTerrain();
    // Play state's leave, second half: releases the player (after it let go of its character),
    // takes the physics terrain out of the physics world, then shuts down and releases the
    // object registry and the physics task.
    void releaseObjects();

private:
    void createObjects(unsigned int workers, bool allWorkers);

    Ogre::SceneManager* sceneManager = nullptr;
    std::shared_ptr<Physics> physics;
    std::shared_ptr<GameObjectManager> gameObjects;
    // Draws the bodies of gameObjects; only with a scene that can hold textures.
    std::shared_ptr<BatchManager> batches;
    SceneEnvironment environment;
    std::shared_ptr<ITerrainGenerator> terrainGenerator;
    std::shared_ptr<Terrain3> terrain;
    std::shared_ptr<SimplePhysicsTerrain> physicsTerrain;
    std::shared_ptr<Player2> player;
    std::vector<std::unique_ptr<btCollisionShape>> wallShapes;
    std::vector<std::unique_ptr<btRigidBody>> walls;
    bool shadowsRefreshPending = false;
    bool shadowsRefreshNow = false;
};
