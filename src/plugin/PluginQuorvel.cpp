/*
 * Ties the batch factories to the life of the engine root. The factories are made in install,
 * registered in initialise, taken out of the root in shutdown and deleted in uninstall, with the
 * file's templates doing the same steps for each type. The two entry points create and delete the
 * single plug-in object. Each stage passes over null factories, so a stage may run again or follow
 * one that was skipped.
 */
#include "plugin/PluginQuorvel.h"

#include "plugin/BillboardBatchFactory.h"
#include "plugin/BoxInstanceBatchFactory.h"
#include "plugin/GrassPatchBatchFactory.h"
#include "plugin/LineBatchFactory.h"
#include "plugin/MeshBatchFactory.h"
#include "plugin/PoseMeshInstanceBatchFactory.h"
#include "plugin/StaticMeshBatchFactory.h"

#include <OgreRoot.h>

namespace {

const Ogre::String pluginName = "PluginQuorvel";

// The one plug-in of the process, between dllStartPlugin and dllStopPlugin.
PluginQuorvel* plugin = nullptr;

template <class Factory>
void registerFactory(Factory* factory) {
    if (factory != nullptr) {
        // With false the root refuses a type name that is already taken, and reports it with an
        // exception.
        Ogre::Root::getSingleton().addMovableObjectFactory(factory, false);
    }
}

template <class Factory>
void unregisterFactory(Factory* factory) {
    // The root is fetched before the null test, so it must still exist even when there is no
    // factory left to remove.
    Ogre::Root& root = Ogre::Root::getSingleton();
    // Comparing the pointer as well as the name leaves a different factory registered under the
    // same name in place.
    if (factory != nullptr && root.hasMovableObjectFactory(factory->getType()) &&
        root.getMovableObjectFactory(factory->getType()) == factory) {
        root.removeMovableObjectFactory(factory);
    }
}

// A factory still registered is unregistered first: the root never keeps a deleted one.
template <class Factory>
void deleteFactory(Factory*& factory) {
    unregisterFactory(factory);
    delete factory;
    factory = nullptr;
}

} // namespace

PluginQuorvel::~PluginQuorvel() {
    // After a normal uninstall the factories are already null, so this deletes nothing more.
    uninstall();
}

const Ogre::String& PluginQuorvel::getName() const {
    return pluginName;
}

void PluginQuorvel::install() {
    if (boxFactory == nullptr) {
        boxFactory = new BoxInstanceBatchFactory();
    }
    if (meshFactory == nullptr) {
        meshFactory = new MeshBatchFactory();
    }
    if (staticMeshFactory == nullptr) {
        staticMeshFactory = new StaticMeshBatchFactory();
    }
    if (lineFactory == nullptr) {
        lineFactory = new LineBatchFactory();
    }
    if (billboardFactory == nullptr) {
        billboardFactory = new BillboardBatchFactory();
    }
    if (grassFactory == nullptr) {
        grassFactory = new GrassPatchBatchFactory();
    }
    if (poseMeshFactory == nullptr) {
        poseMeshFactory = new PoseMeshInstanceBatchFactory();
    }
}

void PluginQuorvel::initialise() {
    registerFactory(boxFactory);
    registerFactory(meshFactory);
    registerFactory(staticMeshFactory);
    registerFactory(lineFactory);
    registerFactory(billboardFactory);
    registerFactory(grassFactory);
    registerFactory(poseMeshFactory);
}

void PluginQuorvel::shutdown() {
    unregisterFactory(poseMeshFactory);
    unregisterFactory(grassFactory);
    unregisterFactory(meshFactory);
    unregisterFactory(lineFactory);
    unregisterFactory(staticMeshFactory);
    unregisterFactory(billboardFactory);
    unregisterFactory(boxFactory);
}

void PluginQuorvel::uninstall() {
    deleteFactory(poseMeshFactory);
    deleteFactory(grassFactory);
    deleteFactory(meshFactory);
    deleteFactory(lineFactory);
    deleteFactory(staticMeshFactory);
    deleteFactory(billboardFactory);
    deleteFactory(boxFactory);
}

extern "C" void dllStartPlugin() {
    if (plugin != nullptr) {
        return;
    }
    plugin = new PluginQuorvel();
    Ogre::Root::getSingleton().installPlugin(plugin);
}

extern "C" void dllStopPlugin() {
    if (plugin == nullptr) {
        return;
    }
    // The root calls back into the plug-in while uninstalling it, so the object is deleted only
    // afterwards.
    Ogre::Root::getSingleton().uninstallPlugin(plugin);
    delete plugin;
    plugin = nullptr;
}
