#pragma once

// The running game's short visual effects beside the particles (flashes, trails). Made and
// initialised by the play state once the game has loaded, updated every frame before
// rendering. The effects arrive with the visual effects work; until then it keeps its state
// only. Main thread only.
class VfxManager {
public:
    VfxManager() = default;
    VfxManager(const VfxManager&) = delete;
    VfxManager& operator=(const VfxManager&) = delete;

    void init() { initialised = true; }
    void update() {}
    bool isInitialised() const { return initialised; }

private:
    bool initialised = false;
};
