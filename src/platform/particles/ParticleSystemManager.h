#pragma once

#include "platform/particles/ParticleSystem.h"

#include <OgreFrameListener.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace Ogre {
class Root;
class SceneManager;
} // namespace Ogre

namespace ParticleUniverse {

// The program-wide manager of the particle systems: templates are the engine's particle scripts
// by name, instances are engine particle systems made from them. Time passes for the systems'
// fades with the engine's frames. Main thread only.
class ParticleSystemManager : public Ogre::FrameListener {
public:
    static ParticleSystemManager& getSingleton();

    // The template of that name, or null when no script defines it. Changes to it reach the
    // systems made from it afterwards.
    ParticleSystem* getParticleSystemTemplate(const std::string& name);
    // Null when the template does not exist (or the engine refuses the system).
    ParticleSystem* createParticleSystem(const std::string& name, const std::string& templateName,
                                         Ogre::SceneManager* sceneManager);
    void destroyParticleSystem(ParticleSystem* system, Ogre::SceneManager* sceneManager);
    void destroyAllParticleSystems(Ogre::SceneManager* sceneManager);

    // Passes time for every system of the manager (the frame listener does it every frame).
    void advance(float seconds);
    bool frameStarted(const Ogre::FrameEvent& event) override;

private:
    struct Instance {
        std::unique_ptr<ParticleSystem> system;
        Ogre::SceneManager* sceneManager;
    };
    struct Template {
        Ogre::ParticleSystem* engineTemplate;
        // The number the engine template was marked with when it was wrapped: a template made
        // anew at a freed one's address carries no mark, or another one.
        uint64_t serial = 0;
        std::unique_ptr<ParticleSystem> system;
    };

    void listen();

    std::map<std::string, Template> templates;
    std::map<ParticleSystem*, Instance> instances;
    Ogre::Root* listenedRoot = nullptr;
    uint64_t nextSerial = 1;
};

} // namespace ParticleUniverse
