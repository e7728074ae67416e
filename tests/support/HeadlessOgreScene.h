#pragma once

#include <OgreDefaultHardwareBufferManager.h>
#include <OgreLogManager.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>

#include <filesystem>
#include <memory>

// An engine root without plug-ins, render system or window, for tests of what lives in a
// scene: lights, fog, shadow settings, nodes and mesh entities exist and can be inspected,
// nothing is drawn. It has a silent log, the buffer manager that keeps meshes in system memory,
// and the play state's scene manager "PlayStateSceneManager". Meshes come from folders added
// with addLocation (material scripts are not parsed: there is no shader language without a
// render system). One at a time per process.
class HeadlessOgreScene {
public:
    static constexpr const char* SceneManagerName = "PlayStateSceneManager";

    HeadlessOgreScene() {
        logs = std::make_unique<Ogre::LogManager>();
        logs->createLog("headless-ogre.log", true, false, true);
        root = std::make_unique<Ogre::Root>("", "", "");
        buffers = std::make_unique<Ogre::DefaultHardwareBufferManager>();
        // The default material, which entities fall back to (the root's initialise does this
        // with a render system).
        Ogre::MaterialManager::getSingleton().initialise();
        sceneManager =
            root->createSceneManager(Ogre::DefaultSceneManagerFactory::FACTORY_TYPE_NAME, SceneManagerName);
    }
    ~HeadlessOgreScene() {
        root->destroySceneManager(sceneManager);
        // Meshes free their vertex data through the buffer manager: they go first.
        Ogre::MeshManager::getSingleton().removeAll();
        buffers.reset();
        root.reset();
        logs.reset();
    }
    HeadlessOgreScene(const HeadlessOgreScene&) = delete;
    HeadlessOgreScene& operator=(const HeadlessOgreScene&) = delete;

    // Files of the folder become loadable by name (the group is found automatically).
    void addLocation(const std::filesystem::path& folder, const char* group = Ogre::RGN_DEFAULT) {
        Ogre::ResourceGroupManager::getSingleton().addResourceLocation(folder.string(), "FileSystem", group);
    }

    Ogre::SceneManager* sceneManager = nullptr;

private:
    std::unique_ptr<Ogre::LogManager> logs;
    std::unique_ptr<Ogre::Root> root;
    std::unique_ptr<Ogre::DefaultHardwareBufferManager> buffers;
};
