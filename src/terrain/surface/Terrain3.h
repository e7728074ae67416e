#pragma once

#include "app/tasks/Task.h"
#include "platform/Concurrency.h"

#include <OgreQuaternion.h>
#include <OgreVector.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Ogre {
class SceneManager;
}

class ITerrainGenerator;
class Terrain3Assets;
class Terrain3Clutter;
class Terrain3Surface;

// Keeps the drawn terrain around the player up to date. Its layers (the ground surface, the
// clutter and the placed assets; the last two left out for a surface-only terrain) work in two
// halves: a build half, run as one background task at most every quarter of a
// second, compares what is wanted around the player with what exists and prepares lists; an
// apply half, synchronize on the main thread, puts the lists into the scene.
//
// Threads: setPlayerPosition and update run on the owner's update thread (the world's task on
// a scheduler worker, or the main thread); the build runs on a background job; everything else
// runs on the main thread, and synchronize may overlap update of the same frame. Two atomic
// flags keep the sides apart: busy (a build runs) and ready (a build's lists wait to be
// applied). The build's task handle is touched only by update (on the update thread) and by
// shutdown and the destructor (when no update runs); the build itself never touches it.
//
// Use: construct, init, setGenerator, createInitialTerrain, frames, shutdown, destroy.
class Terrain3 : public Task {
public:
    // Seconds between the starts of two builds, at the least.
    static constexpr float RebuildInterval = 0.25f;

    // viewSize: side of the square centred on the world origin in which patches are built.
    // sceneManager: where the ground is shown; null keeps it out of any scene.
    explicit Terrain3(int viewSize, Ogre::SceneManager* sceneManager = nullptr);
    // Waits for a running build, then lets go of everything (the layers are not shut down).
    virtual ~Terrain3();
    Terrain3(const Terrain3&) = delete;
    Terrain3& operator=(const Terrain3&) = delete;

    // The background build: the layers' build halves at the stored player position.
    void run(float dt) override;
    using Task::synchronize;

    // Makes the layers; surfaceOnly leaves out the clutter and the assets.
    virtual void init(bool surfaceOnly);
    // Waits for a running build, then shuts the layers down and releases them. The generator
    // stays.
    virtual void shutdown();
    // The first build around (x, y), at once, on the calling (main) thread.
    virtual void createInitialTerrain(int x, int y);
    // Where the player stands; each axis is snapped to an odd value and kept only when it moved
    // by 4 or more.
    virtual void setPlayerPosition(int x, int y);
    // Where the camera looks from, for the layers that follow it.
    virtual void setViewerPos(float x, float y);
    // A reload (a changed foliage setting), taken by the first idle update.
    virtual void requestReload();
    // Rebuilds the texture arrays at the setting "TextureQuality"; without force an array of
    // the right size is kept.
    virtual void setTextureQuality(bool force);
    // The per-frame scheduler: starts a build when idle and due.
    virtual void update(float dt);
    // Applies a finished build's lists; false (and nothing touched) when none waits.
    virtual bool synchronize();

    void setGenerator(std::shared_ptr<ITerrainGenerator> generator);
    // What turns the terrain's blueprint placements into creations at the first build; without
    // one (the default) they stay placements. Set before createInitialTerrain.
    void setBlueprintSpawner(
        std::function<void(const std::string&, const Ogre::Vector3&, const Ogre::Quaternion&)> spawner);

    const std::shared_ptr<Terrain3Surface>& getSurface() const { return surface; }
    const std::shared_ptr<Terrain3Clutter>& getClutter() const { return clutter; }
    const std::shared_ptr<Terrain3Assets>& getAssets() const { return assets; }
    int getPlayerX() const { return playerX.load(); }
    int getPlayerY() const { return playerY.load(); }
    bool isBusy() const { return busy.load() != 0; }
    bool isReady() const { return ready.load() != 0; }
    // The seconds since the last build start, shared by every terrain of the process.
    static float getRebuildTimer() { return rebuildTimer.load(); }

private:
    // Waits for the build that runs, if any, and forgets its handle.
    void waitForBuild();

    static std::atomic<float> rebuildTimer;

    int viewSize;
    Ogre::SceneManager* sceneManager;
    std::shared_ptr<Terrain3Surface> surface;
    std::shared_ptr<Terrain3Clutter> clutter;
    std::shared_ptr<Terrain3Assets> assets;
    std::function<void(const std::string&, const Ogre::Vector3&, const Ogre::Quaternion&)> blueprintSpawner;
    std::shared_ptr<ITerrainGenerator> generator;
    std::atomic<uint8_t> busy{0};
    std::atomic<uint8_t> ready{0};
    std::atomic<int32_t> playerX{0};
    std::atomic<int32_t> playerY{0};
    Concurrency::task<void> buildTask;
    std::atomic<uint8_t> reloadRequested{0};
};
