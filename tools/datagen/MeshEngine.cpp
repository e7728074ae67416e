/*
 * Sets up Ogre's log, root and system-memory buffers without a render window, and creates output
 * folders.
 */
#include "MeshEngine.h"

#include <OgreDefaultHardwareBufferManager.h>
#include <OgreLogManager.h>
#include <OgreRoot.h>

#include <cstdio>
#include <system_error>

MeshEngine::MeshEngine() {
    // An existing root is left to its owner: the members stay empty and the destructor then
    // releases nothing.
    if (Ogre::Root::getSingletonPtr() != nullptr) {
        return;
    }
    // The log manager must come first, or Root would create its own.
    logs = std::make_unique<Ogre::LogManager>();
    logs->createLog("datagen.log", true, false, true);
    root = std::make_unique<Ogre::Root>("", "", "");
    buffers = std::make_unique<Ogre::DefaultHardwareBufferManager>();
}

MeshEngine::~MeshEngine() {
    // Reverse order of creation, so the root outlives the buffers and the log outlives both.
    buffers.reset();
    root.reset();
    logs.reset();
}

bool MeshEngine::createOutputFolder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "datagen: cannot create %s: %s\n", folder.string().c_str(),
                     error.message().c_str());
        return false;
    }
    return true;
}
