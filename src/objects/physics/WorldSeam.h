#pragma once

// What the physics task asks of the running game's World: its hooks around the physics step
// of each frame. The World implements it and hands itself to its physics task
// (Physics::setWorld); without one the task only steps.
//
// Both run on the physics task's thread: prePhysics before the frame's substeps (the object
// registry's pre-physics pass, the current tool's notification), postPhysics after them (the
// build mode's notification). Queries of the physics world made there take the world lock like
// every other query (docs/threads.md).
class WorldSeam {
public:
    virtual void prePhysics(float dt) = 0;
    virtual void postPhysics(float dt) = 0;

protected:
    WorldSeam() = default;
    WorldSeam(const WorldSeam&) = default;
    WorldSeam& operator=(const WorldSeam&) = default;
    ~WorldSeam() = default;
};
