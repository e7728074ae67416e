#pragma once

#include "app/Aligned16Base.h"
#include "app/Task.h"
#include "app/WorldSettings.h"
#include "objects/physics/WorldSeam.h"

#include <memory>
#include <string>
#include <vector>

class GameObjectManager;
class Physics;
class Player2;
class btCollisionShape;
class btRigidBody;

// The running game's world on every machine, host or client: it owns the physics task, the
// object registry of this game and the local player, encloses the playing area in five
// invisible static walls, and is itself the frame task that the play state schedules after
// the physics task.
//
// Frame order: run (World task, beside the physics task); prePhysics, onPhysicsStep per fixed
// step and postPhysics on the physics task; synchronize after every task returned, then
// preRender, both on the main thread.
//
// One exists at a time: getInstance gives it from construction to destruction. Allocated on
// 16-byte boundaries (makeAligned).
class World : public Task, public WorldSeam, public Aligned16Base {
public:
    // Half the side of the playing area the play state encloses.
    static constexpr float PlayAreaHalfSize = 704.0f;
    // Info panel labels of the physics task's two hooks.
    static constexpr const char* PrePhysicsTimingLabel = "World::prePhysics ms";
    static constexpr const char* PostPhysicsTimingLabel = "World::postPhysics ms";

    // Clears everything and becomes the program-wide world.
    World();
    // Clears the program-wide pointer, frees the walls, then releases player, object registry
    // and physics in that order.
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    static World* getInstance();

    // The physics task (initialised, this world's step hook and seam installed), the object
    // registry on it, the tunnelling sensor when this process hosts, and the player.
    void init();
    // The same with a given number of physics workers.
    void initWithWorkers(unsigned int workers);

    // World task: the registry's fixed-step update, then the player's tools.
    void run(float dt) override;
    // Main thread after the frame's tasks: the registry's finish pass, the player's events,
    // and the pending shadow refresh becomes due for this frame's render.
    void synchronize(float dt) override;
    // Main thread before rendering: the player's animation, then the graphics of the objects.
    void preRender(float dt);

    // Physics task before the step: the registry's pre-physics pass, then the current tool.
    void prePhysics(float dt) override;
    // Physics task after the step: the build mode's notification.
    void postPhysics(float dt) override;
    // Physics task, before every fixed step: the collision-sound ring moves on (when the
    // collision audio installed one), the registry's tick, then the player's rag doll.
    void onPhysicsStep(float stepTime);

    // Main thread: a changed graphics setting. "ShadowResolution" asks for a shadow refresh in
    // the render step after the next synchronize.
    void onSettingChanged(const std::string& name);

    // Five static boxes: four side walls whose inner faces lie at plus or minus halfSize, and a
    // top slab whose lower face is at 896. Main thread, no task running.
    void createBoundaryWalls(float halfSize);
    // Takes each wall out of the physics world, wakes what touched it, and frees it.
    void removeBoundaryWalls();

    // TEMPORARY until the terrain lands: the play state's terrain step and teardown.
    void createInitialTerrain(WorldSettings settings, const float* start) {
        (void)settings;
        (void)start;
        terrainBuilt = true;
    }
    bool getTerrain() const { return terrainBuilt; }
    void releaseTerrain() { terrainBuilt = false; }

    std::shared_ptr<Player2> getPlayer() const { return player; }
    const std::shared_ptr<Physics>& getPhysics() const { return physics; }
    const std::shared_ptr<GameObjectManager>& getGameObjects() const { return gameObjects; }
    // The wall bodies, in the order they were made (+x, +y, -x, -y, top).
    const std::vector<std::unique_ptr<btRigidBody>>& getWalls() const { return walls; }
    // Whether this frame's render refreshes the shadows.
    bool isShadowRefreshDue() const { return shadowsRefreshNow; }

    // Play state's leave: releases the player (after it let go of its character), then shuts
    // down and releases the object registry and the physics task.
    void releaseObjects();

private:
    void createObjects(unsigned int workers, bool allWorkers);

    std::shared_ptr<Physics> physics;
    std::shared_ptr<GameObjectManager> gameObjects;
    std::shared_ptr<Player2> player;
    std::vector<std::unique_ptr<btCollisionShape>> wallShapes;
    std::vector<std::unique_ptr<btRigidBody>> walls;
    bool terrainBuilt = false;
    bool shadowsRefreshPending = false;
    bool shadowsRefreshNow = false;
};
