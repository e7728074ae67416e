#include "platform/particles/ParticleSystem.h"

#include <OgreParticleSystem.h>

namespace ParticleUniverse {

ParticleSystem::ParticleSystem(Ogre::ParticleSystem* system)
    : system(system), technique(std::make_unique<ParticleTechnique>(system)) {}

void ParticleSystem::start() {
    fadeLeft = -1.0f;
    emitting = true;
    system->setEmitting(true);
}

void ParticleSystem::startAndStopFade(float seconds) {
    start();
    fadeLeft = seconds;
}

void ParticleSystem::stop() {
    fadeLeft = -1.0f;
    emitting = false;
    system->setEmitting(false);
}

bool ParticleSystem::isStopped() const {
    return !emitting && system->getNumParticles() == 0;
}

void ParticleSystem::advance(float seconds) {
    if (fadeLeft < 0.0f) {
        return;
    }
    fadeLeft -= seconds;
    if (fadeLeft <= 0.0f) {
        stop();
    }
}

} // namespace ParticleUniverse
