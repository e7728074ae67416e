#include "platform/particles/ParticleEmitter.h"

#include <OgreParticleEmitter.h>

namespace ParticleUniverse {

void ParticleEmitter::setEnabled(bool enabled) {
    emitter->setEnabled(enabled);
}

bool ParticleEmitter::isEnabled() const {
    return emitter->getEnabled();
}

} // namespace ParticleUniverse
