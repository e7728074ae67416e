/*
 * Drives a play state through loading and then frame by frame from the caller's thread. The
 * constructor sets up the databases and audio, load polls the state until it stops asking to
 * continue, and runUntil repeats frame until a condition holds. The frames share one task manager,
 * which is given its task list anew each time.
 */
#include "PlayStateDriver.h"

#include "BrasswickPaths.h"
#include "parts/FunctionalPartData.h"

#include <deque>
#include <filesystem>
#include <thread>

PlayStateDriver::PlayStateDriver() {
    scene = std::make_unique<HeadlessOgreScene>();
    scene->addLocation(std::filesystem::path(BRASSWICK_RUN_DIR) / "Data" / "General");
    const std::filesystem::path data = std::filesystem::path(BRASSWICK_SOURCE_DIR) / "data" / "Objects";
    shapes = std::make_unique<ShapeManager>(ShapeManager::Paths::inFolder(data / "Database"));
    shapes->loadShapeSets();
    FunctionalPartData::install(*shapes);
    materials = std::make_unique<PhysicsMaterialManager>(data / "Database" / "physicsmaterials.json");
    materials->load();
    audio = std::make_unique<AudioManager>();
    audio->initialise();
}

PlayStateDriver::~PlayStateDriver() = default;

int PlayStateDriver::load(PlayState& state, std::vector<float>& progress, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // A step that writes no value is recorded as -1.
        float value = -1.0f;
        const int result = state.loadStep(value);
        progress.push_back(value);
        // Checked after the step, so even a zero limit runs one step; running out of time returns
        // Continue.
        if (result != LoadStepResult::Continue || std::chrono::steady_clock::now() > end) {
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void PlayStateDriver::frame(PlayState& state, float dt) {
    tasks.setDt(dt);
    state.update(dt);
    std::deque<Task*> frameTasks;
    state.collectTasks(frameTasks);
    frameTasks.push_back(audio.get());
    for (Task* task : frameTasks) {
        tasks.addTask(task);
    }
    tasks.dispatchTasks();
    // Runs between dispatch and wait, so it may overlap the tasks; both synchronise steps come
    // after the wait.
    state.preRender(dt);
    tasks.waitForTasks();
    tasks.synchronizeTasks(dt);
    state.synchronize(dt);
}

bool PlayStateDriver::runUntil(PlayState& state, const std::function<bool()>& done,
                               std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Each pass advances 0.025 s of game time whatever the clock says, so 40 passes make one
        // second.
        frame(state);
        // Tested before the time, so a condition met by a late last frame still counts.
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::vector<float> distinctSteps(const std::vector<float>& progress) {
    std::vector<float> steps;
    for (const float value : progress) {
        // Only neighbours are compared: 0, 0, 0.5, 0 gives 0, 0.5, 0.
        if (steps.empty() || steps.back() != value) {
            steps.push_back(value);
        }
    }
    return steps;
}
