#pragma once

#include "support/OgreTestRoot.h"

#include "BrasswickPaths.h"
#include "objects/database/ShapeManager.h"
#include "render/PartBatchesSupport.h"
#include "render/batches/BatchManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

// A real engine on the run tree with its resource groups initialised, writing its log to the
// named file in the test's folder, and what of the running world the tools' graphics need: the
// game's part database from the run tree and the batch manager, made and initialised as the
// running world does. A test that subclasses it calls SetUp first (and stops when it failed) and
// TearDown last.
class ToolsGlScene : public ::testing::Test {
protected:
    explicit ToolsGlScene(std::string logName, bool withDatabase = true, bool withBatches = true)
        : logName(std::move(logName)), withDatabase(withDatabase), withBatches(withBatches) {}

    void SetUp() override {
        oldCwd = std::filesystem::current_path();
        std::filesystem::current_path(std::filesystem::path(BRASSWICK_RUN_DIR) / "Bin");
        ASSERT_NO_FATAL_FAILURE(engine.start(oldCwd / logName, 64, 64));
        Ogre::ResourceGroupManager::getSingleton().initialiseAllResourceGroups();
        if (withDatabase) {
            database = partbatches::loadDatabase(std::filesystem::path(BRASSWICK_RUN_DIR) / "Data");
        }
        if (withBatches) {
            batches = partbatches::startBatches(engine.sceneManager);
        }
    }
    void TearDown() override {
        partbatches::stop(batches, database);
        engine.shutdown();
        std::filesystem::current_path(oldCwd);
    }

    std::filesystem::path oldCwd;
    OgreTestRoot engine;
    std::unique_ptr<ShapeManager> database;
    std::unique_ptr<BatchManager> batches;

private:
    std::string logName;
    bool withDatabase;
    bool withBatches;
};
