#pragma once

#include <OgrePlugin.h>

class BoxInstanceBatchFactory;
class MeshBatchFactory;
class StaticMeshBatchFactory;
class LineBatchFactory;
class BillboardBatchFactory;
class GrassPatchBatchFactory;
class PoseMeshInstanceBatchFactory;

// The engine plug-in of the render-batch library: it makes the batch factories when installed
// and registers them with the engine root once the root is initialised, so that scene managers
// can create the batch types by name. One lives per process, between the two entry points.
class PluginQuorvel : public Ogre::Plugin {
public:
    PluginQuorvel() = default;
    ~PluginQuorvel() override;
    PluginQuorvel(const PluginQuorvel&) = delete;
    PluginQuorvel& operator=(const PluginQuorvel&) = delete;

    const Ogre::String& getName() const override;
    // Makes the factories.
    void install() override;
    // Registers the factories with the root, never in place of a factory already registered
    // under the same type name.
    void initialise() override;
    // Unregisters the factories (those still registered as the root's factory of their type).
    void shutdown() override;
    // Deletes the factories, unregistering any that are still registered.
    void uninstall() override;

private:
    // The factories, in the order they are made and registered; null until installed.
    BoxInstanceBatchFactory* boxFactory = nullptr;
    MeshBatchFactory* meshFactory = nullptr;
    StaticMeshBatchFactory* staticMeshFactory = nullptr;
    LineBatchFactory* lineFactory = nullptr;
    BillboardBatchFactory* billboardFactory = nullptr;
    GrassPatchBatchFactory* grassFactory = nullptr;
    PoseMeshInstanceBatchFactory* poseMeshFactory = nullptr;
};

// The library's entry points, found by name by the engine when it loads the library:
// dllStartPlugin makes the plug-in and installs it into the engine root; dllStopPlugin
// uninstalls and deletes it.
extern "C" {
void dllStartPlugin();
void dllStopPlugin();
}
