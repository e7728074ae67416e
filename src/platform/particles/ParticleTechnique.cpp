#include "platform/particles/ParticleTechnique.h"

#include <OgreParticleAffector.h>
#include <OgreParticleEmitter.h>
#include <OgreParticleSystem.h>

namespace ParticleUniverse {

ParticleTechnique::ParticleTechnique(Ogre::ParticleSystem* system) : system(system) {
    bool colourNamed = false;
    for (unsigned short i = 0; i < system->getNumAffectors(); ++i) {
        Ogre::ParticleAffector* affector = system->getAffector(i);
        std::string name;
        if (!colourNamed && affector->getType() == "ColourInterpolator") {
            name = "ColourAffector";
            colourNamed = true;
        }
        affectors.push_back(std::make_unique<ParticleAffector>(affector, name));
    }
    for (unsigned short i = 0; i < system->getNumEmitters(); ++i) {
        emitters.push_back(std::make_unique<ParticleEmitter>(system->getEmitter(i)));
    }
}

ParticleAffector* ParticleTechnique::getAffector(size_t index) const {
    return index < affectors.size() ? affectors[index].get() : nullptr;
}

ParticleAffector* ParticleTechnique::getAffector(const std::string& name) const {
    for (const auto& affector : affectors) {
        if (!name.empty() && affector->getName() == name) {
            return affector.get();
        }
    }
    return nullptr;
}

ParticleEmitter* ParticleTechnique::getEmitter(size_t index) const {
    return index < emitters.size() ? emitters[index].get() : nullptr;
}

const std::string& ParticleTechnique::getMaterialName() const {
    return system->getMaterialName();
}

} // namespace ParticleUniverse
