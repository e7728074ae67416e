#include "terrain/surface/Terrain3.h"

#include "app/tasks/TaskManager.h"
#include "plugin/GrassPatchBatch.h"
#include "plugin/StaticMeshBatch.h"
#include "terrain/assets/Terrain3AssetManager.h"
#include "terrain/assets/Terrain3Assets.h"
#include "terrain/clutter/Terrain3Clutter.h"
#include "terrain/clutter/Terrain3ClutterManager.h"
#include "terrain/generation/ITerrainGenerator.h"
#include "terrain/surface/Terrain3Surface.h"

#include <OgreLogManager.h>
#include <OgreRoot.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <thread>

std::atomic<float> Terrain3::rebuildTimer{0.0f};

namespace {

// Odd values only, so that a player standing on a boundary does not flip between two roots:
// 2 and 3 give 3, 1 gives 1, 0 and -1 give -1, -2 and -3 give -3.
// The lowest int, whose odd neighbour below does not exist, gives the odd value above it.
int32_t snapAxis(int32_t value) {
    const int64_t snapped = 2 * int64_t(value / 2) + (value > 0 ? 1 : -1);
    return int32_t(std::max<int64_t>(snapped, INT32_MIN + 1));
}

// Clutter and assets are drawn by the render plug-in's batches: a scene without them (the
// plug-in not loaded) keeps the surface alone.
bool hasBatchFactories() {
    const Ogre::Root* root = Ogre::Root::getSingletonPtr();
    if (root == nullptr) {
        return false;
    }
    for (const Ogre::String& type : {GrassPatchBatch::ms_movableType, StaticMeshBatch::ms_movableType}) {
        if (!root->hasMovableObjectFactory(type)) {
            if (Ogre::LogManager* logs = Ogre::LogManager::getSingletonPtr()) {
                logs->logMessage("Terrain clutter and assets left out: no " + type + " batches");
            }
            return false;
        }
    }
    return true;
}

void addToTimer(std::atomic<float>& timer, float dt) {
    timer.store(timer.load(std::memory_order_relaxed) + dt, std::memory_order_relaxed);
}

} // namespace

Terrain3::Terrain3(int size, Ogre::SceneManager* scene) : viewSize(size), sceneManager(scene) {}

Terrain3::~Terrain3() {
    // A build still running reads the layers and the generator released below.
    waitForBuild();
    generator.reset();
    clutter.reset();
    assets.reset();
    surface.reset();
}

void Terrain3::waitForBuild() {
    try {
        buildTask.wait();
    } catch (...) {
        // What a build threw is no reason to keep its layers: they are released anyway.
    }
    buildTask = {};
    while (busy.load() != 0) {
        std::this_thread::yield();
    }
}

void Terrain3::init(bool surfaceOnly) {
    busy.exchange(0);
    ready.exchange(0);
    surface = std::make_shared<Terrain3Surface>(viewSize, sceneManager);
    surface->init();
    if (surfaceOnly || !hasBatchFactories()) {
        return;
    }
    clutter = std::make_shared<Terrain3Clutter>(sceneManager);
    clutter->init();
    assets = std::make_shared<Terrain3Assets>(sceneManager);
    assets->init();
    assets->setBlueprintSpawner(blueprintSpawner);
}

void Terrain3::setGenerator(std::shared_ptr<ITerrainGenerator> value) {
    generator = std::move(value);
    if (clutter) {
        clutter->setGenerator(generator);
    }
}

void Terrain3::setBlueprintSpawner(
    std::function<void(const std::string&, const Ogre::Vector3&, const Ogre::Quaternion&)> spawner) {
    blueprintSpawner = std::move(spawner);
    if (assets) {
        assets->setBlueprintSpawner(blueprintSpawner);
    }
}

void Terrain3::createInitialTerrain(int x, int y) {
    setPlayerPosition(x, y);
    if (surface) {
        surface->update(generator, float(x), float(y));
        surface->synchronize();
        surface->clearLists();
    }
    if (clutter) {
        clutter->update(float(x), float(y));
        clutter->synchronize();
        clutter->clearLists();
    }
    if (assets) {
        assets->update(float(x), float(y), generator);
        assets->synchronize();
        // The only moment the terrain's placements become creations (when a spawner is set).
        assets->spawnBlueprints();
        assets->clearPending();
    }
}

void Terrain3::setPlayerPosition(int x, int y) {
    const int32_t sx = snapAxis(x);
    const int32_t sy = snapAxis(y);
    if (std::abs(int64_t(sx) - playerX.load()) >= 4) {
        playerX.exchange(sx);
    }
    if (std::abs(int64_t(sy) - playerY.load()) >= 4) {
        playerY.exchange(sy);
    }
}

void Terrain3::setViewerPos(float x, float y) {
    // Only the clutter follows the viewer; the surface follows the player.
    if (clutter && clutter->getManager()) {
        for (GrassPatchBatch* batch : clutter->getManager()->getBatches()) {
            batch->setViewerPos(x, y);
        }
    }
}

void Terrain3::requestReload() {
    reloadRequested.store(1);
}

void Terrain3::setTextureQuality(bool force) {
    if (surface) {
        surface->setTextureQuality(force);
    }
    if (clutter && clutter->getManager()) {
        clutter->getManager()->setTextureQuality(force);
    }
    if (assets && assets->getManager()) {
        assets->getManager()->buildTextureArrays(force);
    }
}

void Terrain3::update(float dt) {
    if (busy.load() != 0 || ready.load() != 0) {
        addToTimer(rebuildTimer, dt);
        return;
    }
    // Idle: the last build has been applied, so its handle and its lists can go.
    buildTask = {};
    if (surface) {
        surface->clearLists();
    }
    if (clutter) {
        clutter->clearLists();
    }
    if (assets) {
        assets->clearPending();
    }
    if (reloadRequested.exchange(0) != 0) {
        // The clutter's new density; the next synchronize removes every plant. No build this
        // frame.
        if (clutter) {
            clutter->reset();
        }
        ready.exchange(1);
        addToTimer(rebuildTimer, dt);
        return;
    }
    if (rebuildTimer.load(std::memory_order_relaxed) > RebuildInterval && surface) {
        busy.exchange(1);
        buildTask = runTaskInBackground(*this);
        rebuildTimer.store(dt, std::memory_order_relaxed);
        return;
    }
    addToTimer(rebuildTimer, dt);
}

void Terrain3::run(float dt) {
    (void)dt;
    // The flags change hands even when a layer throws: a build that never ends would stop
    // every later one and hang shutdown.
    struct Finish {
        Terrain3& terrain;
        ~Finish() {
            terrain.ready.exchange(1);
            terrain.busy.exchange(0);
        }
    } finish{*this};
    const int32_t x = playerX.load();
    const int32_t y = playerY.load();
    std::shared_ptr<ITerrainGenerator> shared = generator;
    surface->update(shared, float(x), float(y));
    if (clutter) {
        clutter->update(float(x), float(y));
    }
    if (assets) {
        assets->update(float(x), float(y), shared);
    }
}

bool Terrain3::synchronize() {
    if (ready.load() == 0) {
        return false;
    }
    if (surface) {
        surface->synchronize();
    }
    if (clutter) {
        clutter->synchronize();
    }
    if (assets) {
        assets->synchronize();
    }
    return ready.exchange(0) != 0;
}

void Terrain3::shutdown() {
    waitForBuild();
    if (surface) {
        surface->shutdown();
        surface.reset();
    }
    if (clutter) {
        clutter->shutdown();
        clutter.reset();
    }
    if (assets) {
        assets->shutdown();
        if (assets->getManager()) {
            assets->getManager()->clear();
        }
        assets.reset();
    }
}
