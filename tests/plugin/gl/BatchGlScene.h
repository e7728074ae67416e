#pragma once

#include "BrasswickPaths.h"
#include "support/OgreTestRoot.h"

#include <gtest/gtest.h>

#include <Ogre.h>

#include <filesystem>
#include <functional>
#include <string>

// A real engine on the run tree (the render-batch plug-in comes from plugins.cfg) drawing into a
// 160 x 120 window through an orthographic camera that looks down the z axis at a 16 x 12 world
// window centred on the origin: world (x, y) lands on pixel ((x + 8) * 10, (6 - y) * 10), so
// the pixel column c covers world x from c / 10 - 8 to (c + 1) / 10 - 8.
class BatchGlScene : public ::testing::Test {
protected:
    static constexpr unsigned width = 160;
    static constexpr unsigned height = 120;

    void SetUp() override {
        outputDir = std::filesystem::current_path() / "gl_output";
        std::filesystem::create_directories(outputDir);
        oldCwd = std::filesystem::current_path();
        std::filesystem::current_path(std::filesystem::path(BRASSWICK_RUN_DIR) / "Bin");
        ASSERT_NO_FATAL_FAILURE(engine.start(outputDir / "ogre.log", width, height));
        Ogre::ResourceGroupManager::getSingleton().initialiseAllResourceGroups();
        cameraNode = engine.sceneManager->getRootSceneNode()->createChildSceneNode(Ogre::Vector3(0, 0, 50));
        cameraNode->attachObject(engine.camera);
        engine.camera->setProjectionType(Ogre::PT_ORTHOGRAPHIC);
        engine.camera->setOrthoWindow(16, 12);
        engine.camera->setNearClipDistance(1);
        engine.camera->setFarClipDistance(100);
        sceneNode = engine.sceneManager->getRootSceneNode()->createChildSceneNode();
    }

    void TearDown() override {
        if (engine.sceneManager != nullptr) {
            engine.sceneManager->destroyAllMovableObjects();
        }
        engine.shutdown();
        std::filesystem::current_path(oldCwd);
    }

    // A batch made by type name through the scene manager, attached to the scene node, drawn
    // with the material.
    template <class Batch>
    Batch* create(const std::string& name, const std::string& material,
                  const Ogre::NameValuePairList* params = nullptr) {
        auto* batch = static_cast<Batch*>(
            engine.sceneManager->createMovableObject(name, Batch::ms_movableType, params));
        batch->setMaterial(Ogre::MaterialManager::getSingleton().getByName(material));
        sceneNode->attachObject(batch);
        return batch;
    }

    // Renders one frame and reads it back; the frame's draw calls go to batches.
    OgreTestFrame render(const std::string& name, size_t* batches = nullptr) {
        engine.root->renderOneFrame(0.016f);
        engine.window->update(false);
        if (batches != nullptr) {
            *batches = engine.window->getStatistics().batchCount;
        }
        return engine.capture(outputDir / (name + ".png"));
    }

    // The pixel that shows world (x, y).
    static std::pair<unsigned, unsigned> pixelOf(float x, float y) {
        return {unsigned((x + 8) * 10), unsigned((6 - y) * 10)};
    }

    static bool background(const Ogre::uint8* p) {
        // The viewport's colour (0.1, 0.15, 0.3).
        return std::abs(p[0] - 25) < 6 && std::abs(p[1] - 38) < 6 && std::abs(p[2] - 76) < 6;
    }

    static std::string describe(const Ogre::uint8* p) {
        return "(" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) + ")";
    }

    std::filesystem::path outputDir;
    std::filesystem::path oldCwd;
    OgreTestRoot engine;
    Ogre::SceneNode* cameraNode = nullptr;
    Ogre::SceneNode* sceneNode = nullptr;
};
