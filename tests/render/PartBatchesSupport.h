#pragma once

// The game's part database and the batch manager, made, initialised and shut down as the world
// does it, for the fixtures that draw parts.
#include "objects/database/ShapeManager.h"
#include "render/batches/BatchManager.h"

#include <OgreSceneManager.h>

#include <filesystem>
#include <memory>

namespace partbatches {

// The part database of a data folder (the run tree's "Data" or the sources' "data"), its shape
// sets loaded.
inline std::unique_ptr<ShapeManager> loadDatabase(const std::filesystem::path& dataFolder) {
    auto database =
        std::make_unique<ShapeManager>(ShapeManager::Paths::inFolder(dataFolder / "Objects" / "Database"));
    database->loadShapeSets();
    return database;
}

// The batch manager of the scene, initialised.
inline std::unique_ptr<BatchManager> startBatches(Ogre::SceneManager* sceneManager) {
    auto batches = std::make_unique<BatchManager>(sceneManager);
    batches->init();
    return batches;
}

// The batch manager shut down, then the part database gone.
inline void stop(std::unique_ptr<BatchManager>& batches, std::unique_ptr<ShapeManager>& database) {
    if (batches) {
        batches->shutdown();
        batches.reset();
    }
    database.reset();
}

} // namespace partbatches
