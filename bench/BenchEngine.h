#pragma once

// An engine root on the run tree for the benchmarks that draw under Xvfb: a 320 x 240 window
// (or the size a benchmark asks for),
// a camera looking at the area x, y 0..100 from the south, the game's resource groups.
#include "BrasswickPaths.h"
#include "render/ShaderSystemSetup.h"

#include <Ogre.h>
#include <OgreConfigFile.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

// An engine root on the run tree, as the game brings it up, with a scene of its own per run.
struct Engine {
    bool start(const std::string& logFile, unsigned width = 320, unsigned height = 240) {
        std::filesystem::current_path(std::filesystem::path(BRASSWICK_RUN_DIR) / "Bin");
        root = new Ogre::Root("plugins.cfg", "", logFile);
        Ogre::LogManager::getSingleton().getDefaultLog()->setDebugOutputEnabled(false);
        const Ogre::RenderSystemList& systems = root->getAvailableRenderers();
        if (systems.empty()) {
            return false;
        }
        root->setRenderSystem(systems.front());
        root->initialise(false);
        Ogre::NameValuePairList params{{"vsync", "false"}, {"FSAA", "0"}};
        window = root->createRenderWindow("Brasswick bench", width, height, false, &params);
        window->setAutoUpdated(false);
        sceneManager = root->createSceneManager(Ogre::DefaultSceneManagerFactory::FACTORY_TYPE_NAME, "Bench");
        camera = sceneManager->createCamera("BenchCam");
        camera->setNearClipDistance(1);
        camera->setFarClipDistance(1000);
        Ogre::SceneNode* cameraNode = sceneManager->getRootSceneNode()->createChildSceneNode();
        cameraNode->setPosition(50, -60, 90);
        cameraNode->lookAt(Ogre::Vector3(50, 50, 0), Ogre::Node::TS_WORLD);
        cameraNode->attachObject(camera);
        Ogre::Viewport* viewport = window->addViewport(camera);
        viewport->setBackgroundColour(Ogre::ColourValue(0.1f, 0.15f, 0.3f));
        Ogre::ConfigFile config;
        config.load("resources.cfg", "\t:=", true);
        for (const auto& [group, settings] : config.getSettingsBySection()) {
            for (const auto& [type, location] : settings) {
                Ogre::ResourceGroupManager::getSingleton().addResourceLocation(location, type, group);
            }
        }
        if (!shaders.initialise(sceneManager, viewport)) {
            return false;
        }
        Ogre::ResourceGroupManager::getSingleton().initialiseAllResourceGroups();
        return true;
    }

    void stop() {
        if (sceneManager != nullptr) {
            sceneManager->destroyAllMovableObjects();
            sceneManager->destroyAllEntities();
        }
        shaders.shutdown();
        delete root;
        root = nullptr;
    }

    // One frame, shown; the batch count of the frame.
    size_t frame() {
        root->renderOneFrame(0.016f);
        window->update(true);
        return window->getStatistics().batchCount;
    }

    Ogre::Root* root = nullptr;
    Ogre::RenderWindow* window = nullptr;
    Ogre::SceneManager* sceneManager = nullptr;
    Ogre::Camera* camera = nullptr;
    ShaderSystemSetup shaders;
};

// The main of a benchmark that draws: the benchmark flags, an engine (its log in /tmp), then the
// benchmarks between `setUp` and `tearDown`. 1 when the flags are wrong or no engine comes up.
inline int runEngineBenchmarks(int argc, char** argv, Engine& engine, const std::string& name,
                               const std::function<void()>& setUp = {},
                               const std::function<void()>& tearDown = {}) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    std::string logName = name;
    std::replace(logName.begin(), logName.end(), '_', '-');
    if (!engine.start("/tmp/brasswick-bench-" + logName + "-ogre.log")) {
        std::fprintf(stderr, "bench_%s: no engine (run it under xvfb-run)\n", name.c_str());
        engine.stop();
        return 1;
    }
    if (setUp) {
        setUp();
    }
    benchmark::RunSpecifiedBenchmarks();
    if (tearDown) {
        tearDown();
    }
    engine.stop();
    benchmark::Shutdown();
    return 0;
}
