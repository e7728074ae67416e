#pragma once

#include "app/tasks/Task.h"
#include "objects/physics/PhysicsBase.h"
#include "objects/physics/PhysicsImpact.h"

#include <vector>

class WorldSeam;
class btCollisionDispatcher;
class btCollisionWorld;

// The physics world of a running game as a per-frame task: each frame's run steps the world
// between the World's pre- and post-physics hooks and posts the step's duration ("Physics ms");
// synchronize hands the frame's hard impacts to the main thread. It also keeps a second,
// collision-only world for aiming at joints (their pick volumes, put there by the client
// object manager) and answers the aim ray through both worlds.
//
// One exists at a time: getInstance gives it from construction to destruction. Allocated on
// 16-byte boundaries (makeAligned).
//
// Threads: run on a scheduler worker beside the World task; synchronize, init, shutdown and
// changes to the query world on the main thread while no task runs (or under the world lock).
// The aim ray takes the world lock, which covers the query world too (docs/threads.md).
class Physics : public Task, public PhysicsBase {
public:
    // Info panel value with the duration of the frame's step in milliseconds.
    static constexpr const char* TimingLabel = "Physics ms";
    // Pool sizes of the query world's collision configuration.
    static constexpr int QueryPoolSize = 4096;

    // The PhysicsBase part; room for 64 impacts; becomes the program-wide physics task.
    Physics();
    // Shuts the worlds down when they still exist; clears the program-wide pointer.
    ~Physics() override;

    static Physics* getInstance();

    // The dynamics world for as many workers as there are processors, the contact-processed
    // callback, and the query world.
    void init() override;
    // The same for a given number of workers (PhysicsBase::initWithWorkers).
    void initWithWorkers(unsigned int workers);
    // Deletes the query world, its broadphase, dispatcher and configuration, takes the
    // contact-processed callback back, then shuts the dynamics world down.
    void shutdown() override;

    // Frame task: the World's prePhysics (dt), the step (timed when substeps ran), the World's
    // postPhysics (dt).
    void run(float dt) override;
    // Main thread after the frame's tasks: the impacts recorded since the last call replace
    // getImpacts, and recording starts again from 0.
    void synchronize(float dt) override;

    // First the query world, then the dynamics world, with one closest-hit callback, so the
    // nearer of a joint's pick volume and a solid object wins; then PhysicsBase's fill.
    bool rayTestAim(const btVector3& start, const btVector3& direction, const btCollisionObject* ignore,
                    AimHit& hit) override;

    // The World whose hooks run around the step; null for none.
    void setWorld(WorldSeam* value) { worldSeam = value; }
    // The hard impacts of the last frame (from the last synchronize).
    const std::vector<PhysicsImpact>& getImpacts() const { return impacts; }
    // The collision-only world of the joints' pick volumes (null before init).
    btCollisionWorld* getQueryWorld() const { return queryWorld; }

private:
    void buildQueryWorld();

    std::vector<PhysicsImpact> impacts;
    WorldSeam* worldSeam = nullptr;
    btDefaultCollisionConfiguration* queryConfiguration = nullptr;
    btCollisionDispatcher* queryDispatcher = nullptr;
    btBroadphaseInterface* queryBroadphase = nullptr;
    btCollisionWorld* queryWorld = nullptr;
};
