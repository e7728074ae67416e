/*
 * Stores the positions and settings it is given and passes reload requests on through two atomic
 * flags. requestReload sets the first, update trades it for the second, and synchronize clears
 * that one and counts a reload; several requests before one update count once. init and
 * setGenerator must both come before createInitialTerrain, otherwise update leaves requests
 * waiting.
 */
#include "terrain/Terrain3.h"

#include "app/GameSettings.h"
#include "terrain/generation/ITerrainGenerator.h"

#include <algorithm>

Terrain3::Terrain3(int viewSize) : viewSize(std::max(viewSize, 0)) {}

Terrain3::~Terrain3() {
    shutdown();
}

void Terrain3::init(bool flatWorld) {
    flat = flatWorld;
    initialised = true;
    reloadCount = 0;
    setTextureQuality(false);
}

void Terrain3::shutdown() {
    initialised = false;
    initialTerrain = false;
    generator.reset();
    reloadRequested = false;
    rebuildFinished = false;
}

void Terrain3::setGenerator(std::shared_ptr<ITerrainGenerator> value) {
    generator = std::move(value);
}

void Terrain3::createInitialTerrain(int x, int y) {
    centreX = x;
    centreY = y;
    playerX = x;
    playerY = y;
    viewerX = float(x);
    viewerY = float(y);
    initialTerrain = initialised && generator != nullptr;
}

void Terrain3::setPlayerPosition(int x, int y) {
    playerX = x;
    playerY = y;
}

void Terrain3::setViewerPos(float x, float y) {
    viewerX = x;
    viewerY = y;
}

void Terrain3::requestReload() {
    reloadRequested = true;
}

void Terrain3::setTextureQuality(bool rebuild) {
    (void)rebuild; // nothing drawn yet that could be rebuilt
    int quality = DefaultTextureQuality;
    if (const GameSettings* settings = GameSettings::getInstance()) {
        if (!settings->getInt("TextureQuality", quality) || quality < 0 || quality > 2) {
            quality = DefaultTextureQuality;
        }
    }
    textureQuality = quality;
}

void Terrain3::update(float dt) {
    (void)dt;
    // The order of the tests matters: a request made before the initial terrain exists is not
    // consumed and stays set for a later update.
    if (initialTerrain && reloadRequested.exchange(false)) {
        rebuildFinished = true;
    }
}

void Terrain3::synchronize(float dt) {
    (void)dt;
    if (rebuildFinished.exchange(false)) {
        ++reloadCount;
    }
}
