#pragma once

#include <OgreColourValue.h>
#include <OgreVector.h>

#include <string>
#include <utility>
#include <vector>

namespace Ogre {
class ParticleAffector;
}

namespace ParticleUniverse {

// One affector of a technique, by its engine type: "LinearForce" affectors are force affectors
// (their "force_vector"), "ColourInterpolator" ones colour affectors (six keys "time0..5" and
// "colour0..5"; the first of a technique is named "ColourAffector").
class ParticleAffector {
public:
    static constexpr int ColourKeyCount = 6;

    ParticleAffector(Ogre::ParticleAffector* affector, std::string name);

    const std::string& getAffectorType() const;
    const std::string& getName() const { return name; }

    bool isForceAffector() const { return getAffectorType() == "LinearForce"; }
    Ogre::Vector3 getForceVector() const;
    void setForceVector(const Ogre::Vector3& force);

    bool isColourAffector() const { return getAffectorType() == "ColourInterpolator"; }
    // The keys in time order; unused keys (time past 1 after the last) are left out.
    std::vector<std::pair<float, Ogre::ColourValue>> getTimeAndColour() const;
    void clearColourMap();
    // Adds a key (the first six count); the keys are kept in time order.
    void addColour(float time, const Ogre::ColourValue& colour);

private:
    void writeKeys();

    Ogre::ParticleAffector* affector;
    std::string name;
    std::vector<std::pair<float, Ogre::ColourValue>> keys;
};

} // namespace ParticleUniverse
