#pragma once

#include "app/settings/ConnectInfo.h"
#include "app/tasks/MutexManager.h"
#include "app/tasks/TaskManager.h"
#include "game/window/PlayState.h"
#include "audio/AudioManager.h"
#include "objects/database/PhysicsMaterialManager.h"
#include "objects/database/ShapeManager.h"
#include "support/HeadlessOgreScene.h"

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

// Runs a play state without a window as the application does: the services the start-up makes
// (locks, the part and physics-material databases, audio, the task manager), the loading
// state's calls of loadStep once per frame, and then the frame: the state's update, its tasks
// (the physics task and the World) in parallel, their synchronise and the state's, then the
// render step's preRender. The scene is an engine root without a window (HeadlessOgreScene)
// holding the game's sky mesh, so the World builds and removes its real environment. Shared by
// the play state's tests, the host process they start and the benchmark.
class PlayStateDriver {
public:
    static constexpr float FrameSeconds = 0.025f;

    PlayStateDriver();
    ~PlayStateDriver();

    // Calls loadStep once per frame (a millisecond apart) until it is done or fails, or the time
    // is up; every progress value written is appended to `progress`. Returns the last result.
    // The bound is generous: a load builds the whole physics ground, which takes tens of seconds
    // under the thread sanitizer.
    int load(PlayState& state, std::vector<float>& progress,
             std::chrono::milliseconds limit = std::chrono::seconds(240));
    // One frame of the current state.
    void frame(PlayState& state, float dt = FrameSeconds);
    // Frames (a millisecond apart) until `done` holds; false when it did not within `limit`.
    bool runUntil(PlayState& state, const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(30));

    // The scene manager to give the play state.
    Ogre::SceneManager* sceneManager() const { return scene->sceneManager; }

    ConnectInfo connectInfo;

private:
    std::unique_ptr<HeadlessOgreScene> scene;
    MutexManager locks;
    std::unique_ptr<ShapeManager> shapes;
    std::unique_ptr<PhysicsMaterialManager> materials;
    std::unique_ptr<AudioManager> audio;
    TaskManager tasks;
};

// Progress values written, without a value repeated on consecutive frames.
std::vector<float> distinctSteps(const std::vector<float>& progress);
