#pragma once

#include "render/ShaderSystemSetup.h"

#include <gtest/gtest.h>

#include <Ogre.h>
#include <OgreConfigFile.h>
#include <OgreOverlaySystem.h>

#include <filesystem>
#include <vector>

// A picture read back from the window, RGBA bytes row by row.
struct OgreTestFrame {
    unsigned width = 0, height = 0;
    std::vector<Ogre::uint8> rgba;

    const Ogre::uint8* pixel(unsigned x, unsigned y) const { return &rgba[(std::size_t(y) * width + x) * 4]; }
};

// An engine root brought up on the run tree as the game does it, for tests that draw into a
// small window: plug-ins from plugins.cfg, the overlay system, a window with the play state's
// scene manager, camera and viewport, the resource locations of resources.cfg and the
// run-time shader generator. The resource groups are left for the test to initialise.
// The working folder must be run/Bin while it lives.
class OgreTestRoot {
public:
    OgreTestRoot() = default;
    ~OgreTestRoot() { shutdown(); }
    OgreTestRoot(const OgreTestRoot&) = delete;
    OgreTestRoot& operator=(const OgreTestRoot&) = delete;

    // Fails the test (fatally) when there is no render system or the shader generator cannot start.
    void start(const std::filesystem::path& logFile, unsigned width, unsigned height) {
        root = new Ogre::Root("plugins.cfg", "", logFile.string());
        overlaySystem = new Ogre::OverlaySystem();
        const Ogre::RenderSystemList& systems = root->getAvailableRenderers();
        ASSERT_FALSE(systems.empty()) << "plugins.cfg loaded no render system";
        root->setRenderSystem(systems.front());
        root->initialise(false);
        Ogre::NameValuePairList params{{"vsync", "false"}, {"FSAA", "0"}};
        window = root->createRenderWindow("Brasswick", width, height, false, &params);
        window->setAutoUpdated(false);

        sceneManager = root->createSceneManager(Ogre::DefaultSceneManagerFactory::FACTORY_TYPE_NAME,
                                                "PlayStateSceneManager");
        sceneManager->addRenderQueueListener(overlaySystem);
        camera = sceneManager->createCamera("PlayerCam");
        viewport = window->addViewport(camera);
        viewport->setBackgroundColour(Ogre::ColourValue(0.1f, 0.15f, 0.3f));

        // Resource locations, one group per section.
        Ogre::ConfigFile config;
        config.load("resources.cfg", "\t:=", true);
        for (const auto& [group, settings] : config.getSettingsBySection()) {
            for (const auto& [type, location] : settings) {
                Ogre::ResourceGroupManager::getSingleton().addResourceLocation(location, type, group);
            }
        }
        // The shader generator comes up before the groups are initialised.
        ASSERT_TRUE(shaders.initialise(sceneManager, viewport));
    }

    // Writes the window's picture to the file and reads it back.
    OgreTestFrame capture(const std::filesystem::path& picture) const {
        window->writeContentsToFile(picture.string());
        OgreTestFrame frame;
        frame.width = window->getWidth();
        frame.height = window->getHeight();
        frame.rgba.resize(std::size_t(frame.width) * frame.height * 4);
        Ogre::PixelBox box(frame.width, frame.height, 1, Ogre::PF_BYTE_RGBA, frame.rgba.data());
        window->copyContentsToMemory(Ogre::Box(0, 0, frame.width, frame.height), box);
        return frame;
    }

    // The shader generator, the overlay system, then the root (nothing that is not up).
    void shutdown() {
        shaders.shutdown();
        delete overlaySystem;
        overlaySystem = nullptr;
        delete root;
        root = nullptr;
        window = nullptr;
        sceneManager = nullptr;
        camera = nullptr;
        viewport = nullptr;
    }

    Ogre::Root* root = nullptr;
    Ogre::OverlaySystem* overlaySystem = nullptr;
    Ogre::RenderWindow* window = nullptr;
    Ogre::SceneManager* sceneManager = nullptr;
    Ogre::Camera* camera = nullptr;
    Ogre::Viewport* viewport = nullptr;
    ShaderSystemSetup shaders;
};
