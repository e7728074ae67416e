#pragma once

#include <atomic>
#include <memory>

class ITerrainGenerator;

// The rendered terrain around the player.
//
// This is the start of the class: it keeps what the world tells it (the generator, where the
// player and the viewer are, the texture quality, reload requests) and runs the two-phase
// rebuild hand-over that the drawn terrain will use; the surface, clutter and assets are drawn
// with the terrain's own work.
//
// Threads: setPlayerPosition and update run in the World task on a scheduler worker, at the
// same time as setViewerPos and synchronize on the main thread (the render step); the hand-over
// between update and synchronize is atomic. init, shutdown, setGenerator,
// createInitialTerrain, requestReload and setTextureQuality run on the main thread.
class Terrain3 {
public:
    // Texture quality (the setting "TextureQuality", 0 lowest to 2 highest) when it is unset.
    static constexpr int DefaultTextureQuality = 2;

    // viewSize: side of the square around the player that is drawn, in world units.
    explicit Terrain3(int viewSize);
    ~Terrain3();
    Terrain3(const Terrain3&) = delete;
    Terrain3& operator=(const Terrain3&) = delete;

    // flat: a flat, empty world, drawn without clutter and assets. Reads the texture quality.
    void init(bool flat);
    // Lets go of the generator and everything built; init starts it again.
    void shutdown();
    void setGenerator(std::shared_ptr<ITerrainGenerator> generator);
    // The first build around (x, y), at once (the play state's loading waits for it).
    void createInitialTerrain(int x, int y);

    // World task: where the player stands.
    void setPlayerPosition(int x, int y);
    // Render step: where the camera looks from.
    void setViewerPos(float x, float y);
    // Rebuild everything (a changed foliage setting): started by the next update, applied by
    // the synchronize after it.
    void requestReload();
    // Re-reads the setting "TextureQuality" (0 to 2; missing or out of range: 2). rebuild: also
    // rebuild what is already built with it.
    void setTextureQuality(bool rebuild);
    // World task: starts the rebuilds that are due.
    void update(float dt);
    // Render step: applies a finished rebuild.
    void synchronize(float dt);

    int getViewSize() const { return viewSize; }
    bool isInitialised() const { return initialised; }
    bool isFlat() const { return flat; }
    const std::shared_ptr<ITerrainGenerator>& getGenerator() const { return generator; }
    bool hasInitialTerrain() const { return initialTerrain; }
    // Centre of the initial build.
    int getCentreX() const { return centreX; }
    int getCentreY() const { return centreY; }
    int getPlayerX() const { return playerX.load(); }
    int getPlayerY() const { return playerY.load(); }
    float getViewerX() const { return viewerX; }
    float getViewerY() const { return viewerY; }
    int getTextureQuality() const { return textureQuality; }
    // Rebuilds applied by synchronize since init.
    int getReloadCount() const { return reloadCount.load(); }

private:
    int viewSize;
    bool initialised = false;
    bool flat = false;
    bool initialTerrain = false;
    std::shared_ptr<ITerrainGenerator> generator;
    int centreX = 0;
    int centreY = 0;
    std::atomic<int> playerX{0};
    std::atomic<int> playerY{0};
    float viewerX = 0.0f;
    float viewerY = 0.0f;
    int textureQuality = DefaultTextureQuality;
    std::atomic<bool> reloadRequested{false};
    std::atomic<bool> rebuildFinished{false};
    std::atomic<int> reloadCount{0};
};
