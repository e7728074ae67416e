#pragma once

#include <memory>

namespace Ogre {
class SceneManager;
class Viewport;
} // namespace Ogre

// The engine's run-time shader generator, which makes the shaders of the few fixed-function
// materials (overlays, plain colours) under the core OpenGL profile: every material that has
// no technique of its own for the generator's scheme gets one made on first use.
//
// Bring it up after the resource locations are added and before the resource groups are
// initialised; take it down before the engine root is deleted.
class ShaderSystemSetup {
public:
    ShaderSystemSetup();
    ~ShaderSystemSetup();
    ShaderSystemSetup(const ShaderSystemSetup&) = delete;
    ShaderSystemSetup& operator=(const ShaderSystemSetup&) = delete;

    // Starts the generator for the scene manager and makes the viewport draw with its scheme.
    // False when the generator cannot start.
    bool initialise(Ogre::SceneManager* sceneManager, Ogre::Viewport* viewport);
    // Stops the generator (nothing when it is not running).
    void shutdown();

    bool isRunning() const { return running; }

private:
    class SchemeResolver;
    std::unique_ptr<SchemeResolver> resolver;
    bool running = false;
};
