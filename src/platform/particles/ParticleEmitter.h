#pragma once

namespace Ogre {
class ParticleEmitter;
}

namespace ParticleUniverse {

// One emitter of a technique: it can be switched off and on.
class ParticleEmitter {
public:
    explicit ParticleEmitter(Ogre::ParticleEmitter* emitter) : emitter(emitter) {}

    void setEnabled(bool enabled);
    bool isEnabled() const;

private:
    Ogre::ParticleEmitter* emitter;
};

} // namespace ParticleUniverse
