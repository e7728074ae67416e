#include "platform/particles/ParticleAffector.h"

#include <OgreParticleAffector.h>
#include <OgreStringConverter.h>

#include <algorithm>

namespace ParticleUniverse {

ParticleAffector::ParticleAffector(Ogre::ParticleAffector* affector, std::string name)
    : affector(affector), name(std::move(name)) {
    if (isColourAffector()) {
        keys = getTimeAndColour();
    }
}

const std::string& ParticleAffector::getAffectorType() const {
    return affector->getType();
}

Ogre::Vector3 ParticleAffector::getForceVector() const {
    return Ogre::StringConverter::parseVector3(affector->getParameter("force_vector"));
}

void ParticleAffector::setForceVector(const Ogre::Vector3& force) {
    affector->setParameter("force_vector", Ogre::StringConverter::toString(force));
}

std::vector<std::pair<float, Ogre::ColourValue>> ParticleAffector::getTimeAndColour() const {
    std::vector<std::pair<float, Ogre::ColourValue>> result;
    float last = -1.0f;
    for (int i = 0; i < ColourKeyCount; ++i) {
        const std::string index = std::to_string(i);
        const float time = Ogre::StringConverter::parseReal(affector->getParameter("time" + index));
        if (time <= last || time > 1.0f) {
            break;
        }
        last = time;
        result.emplace_back(
            time, Ogre::StringConverter::parseColourValue(affector->getParameter("colour" + index)));
    }
    return result;
}

void ParticleAffector::clearColourMap() {
    keys.clear();
    writeKeys();
}

void ParticleAffector::addColour(float time, const Ogre::ColourValue& colour) {
    if (keys.size() >= size_t(ColourKeyCount)) {
        return;
    }
    keys.emplace_back(time, colour);
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    writeKeys();
}

void ParticleAffector::writeKeys() {
    // Keys past the last hold its colour at a time past the particles' life, so they never show.
    const Ogre::ColourValue tail = keys.empty() ? Ogre::ColourValue::White : keys.back().second;
    for (int i = 0; i < ColourKeyCount; ++i) {
        const std::string index = std::to_string(i);
        const bool used = size_t(i) < keys.size();
        affector->setParameter("time" + index,
                               Ogre::StringConverter::toString(used ? keys[size_t(i)].first : 2.0f));
        affector->setParameter("colour" + index,
                               Ogre::StringConverter::toString(used ? keys[size_t(i)].second : tail));
    }
}

} // namespace ParticleUniverse
