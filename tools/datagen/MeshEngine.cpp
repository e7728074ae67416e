#include "MeshEngine.h"

#include <OgreDefaultHardwareBufferManager.h>
#include <OgreLogManager.h>
#include <OgreRoot.h>

MeshEngine::MeshEngine() {
    if (Ogre::Root::getSingletonPtr() != nullptr) {
        return;
    }
    logs = std::make_unique<Ogre::LogManager>();
    logs->createLog("datagen.log", true, false, true);
    root = std::make_unique<Ogre::Root>("", "", "");
    buffers = std::make_unique<Ogre::DefaultHardwareBufferManager>();
}

MeshEngine::~MeshEngine() {
    buffers.reset();
    root.reset();
    logs.reset();
}
