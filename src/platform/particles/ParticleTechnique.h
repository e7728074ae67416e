#pragma once

#include "platform/particles/ParticleAffector.h"
#include "platform/particles/ParticleEmitter.h"

#include <memory>
#include <string>
#include <vector>

namespace Ogre {
class ParticleSystem;
}

namespace ParticleUniverse {

// The one technique of a particle system: the engine system's emitters, affectors and material.
class ParticleTechnique {
public:
    explicit ParticleTechnique(Ogre::ParticleSystem* system);

    size_t getNumAffectors() const { return affectors.size(); }
    ParticleAffector* getAffector(size_t index) const;
    ParticleAffector* getAffector(const std::string& name) const;
    size_t getNumEmitters() const { return emitters.size(); }
    ParticleEmitter* getEmitter(size_t index) const;
    const std::string& getMaterialName() const;

private:
    Ogre::ParticleSystem* system;
    std::vector<std::unique_ptr<ParticleAffector>> affectors;
    std::vector<std::unique_ptr<ParticleEmitter>> emitters;
};

} // namespace ParticleUniverse
