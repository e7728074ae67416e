/*
 * Runs Ogre's shader generator and supplies generated techniques on demand. initialise() starts
 * the generator, registers a material listener and sets the viewport to the generator's scheme;
 * when a material drawn there has no technique for that scheme, the engine asks the listener,
 * which builds one. shutdown() takes the listener out before it destroys the generator.
 */
#include "render/ShaderSystemSetup.h"

#include <OgreMaterialManager.h>
#include <OgreRTShaderSystem.h>
#include <OgreTechnique.h>
#include <OgreViewport.h>

// Gives a material the generator's technique when a viewport asks for the generator's scheme
// and the material has no technique of its own for it.
class ShaderSystemSetup::SchemeResolver : public Ogre::MaterialManager::Listener {
public:
    Ogre::Technique* handleSchemeNotFound(unsigned short, const Ogre::String& schemeName,
                                          Ogre::Material* material, unsigned short,
                                          const Ogre::Renderable*) override {
        // Null leaves other schemes to the engine's own fallback.
        if (schemeName != Ogre::RTShader::ShaderGenerator::DEFAULT_SCHEME_NAME) {
            return nullptr;
        }
        auto& generator = Ogre::RTShader::ShaderGenerator::getSingleton();
        // Builds from the material's default-scheme technique, and fails if that offers nothing to
        // start from.
        if (!generator.createShaderBasedTechnique(*material, Ogre::MaterialManager::DEFAULT_SCHEME_NAME,
                                                  schemeName)) {
            return nullptr;
        }
        // Generates the shaders now, so that the technique can be drawn as soon as it is returned.
        generator.validateMaterial(schemeName, material->getName(), material->getGroup());
        for (Ogre::Technique* technique : material->getTechniques()) {
            if (technique->getSchemeName() == schemeName) {
                return technique;
            }
        }
        return nullptr;
    }
};

ShaderSystemSetup::ShaderSystemSetup() = default;

ShaderSystemSetup::~ShaderSystemSetup() {
    shutdown();
}

bool ShaderSystemSetup::initialise(Ogre::SceneManager* sceneManager, Ogre::Viewport* viewport) {
    if (running) {
        return true;
    }
    if (!Ogre::RTShader::ShaderGenerator::initialize()) {
        return false;
    }
    // Set as soon as the generator exists, so that shutdown() cleans up even if a later step
    // throws.
    running = true;
    auto& generator = Ogre::RTShader::ShaderGenerator::getSingleton();
    if (sceneManager != nullptr) {
        generator.addSceneManager(sceneManager);
    }
    resolver = std::make_unique<SchemeResolver>();
    Ogre::MaterialManager::getSingleton().addListener(resolver.get());
    if (viewport != nullptr) {
        viewport->setMaterialScheme(Ogre::RTShader::ShaderGenerator::DEFAULT_SCHEME_NAME);
    }
    return true;
}

void ShaderSystemSetup::shutdown() {
    if (!running) {
        return;
    }
    if (resolver) {
        // The material manager may already be gone; otherwise it holds a bare pointer to the
        // resolver, which must be removed before the resolver is freed.
        if (Ogre::MaterialManager* materials = Ogre::MaterialManager::getSingletonPtr()) {
            materials->removeListener(resolver.get());
        }
        resolver.reset();
    }
    Ogre::RTShader::ShaderGenerator::destroy();
    running = false;
}
