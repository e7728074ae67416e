#pragma once

#include "platform/particles/ParticleTechnique.h"

#include <memory>

namespace Ogre {
class ParticleSystem;
}

namespace ParticleUniverse {

// A particle system (or a template of them) of one technique. A system started with a fade
// stops emitting after that time; it is stopped once it emits nothing and no particle lives.
class ParticleSystem {
public:
    explicit ParticleSystem(Ogre::ParticleSystem* system);

    size_t getNumTechniques() const { return 1; }
    ParticleTechnique* getTechnique(size_t index) const { return index == 0 ? technique.get() : nullptr; }

    void start();
    void startAndStopFade(float seconds);
    void stop();
    bool isStopped() const;
    // Time passes for the fade (the manager calls it every frame).
    void advance(float seconds);

    Ogre::ParticleSystem* getEngineSystem() const { return system; }

private:
    Ogre::ParticleSystem* system;
    std::unique_ptr<ParticleTechnique> technique;
    float fadeLeft = -1.0f;
    bool emitting = true;
};

} // namespace ParticleUniverse
