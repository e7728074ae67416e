#pragma once

#include "character/AnimationStateInterface.h"
#include "character/graphics/OgreAnimationState.h"

#include <map>
#include <string>

namespace Ogre {
class Entity;
}

// An engine entity's skeletal animations by name, for the character and hand animations. The
// entity is not owned: whoever destroys it calls release() first. Main thread only.
class OgreAnimatedEntity : public AnimatedEntityInterface {
public:
    explicit OgreAnimatedEntity(Ogre::Entity* entity);

    AnimationStateInterface* findAnimation(const std::string& name) override;
    void setCumulativeBlending() override;

    // Before the entity goes: destroys the blend masks on its animation states (the engine frees
    // a state without its mask) and lets go of the entity; no animation is found after.
    void release();

    // Null once released.
    Ogre::Entity* getEntity() const { return entity; }

private:
    Ogre::Entity* entity;
    std::map<std::string, OgreAnimationState> states;
};
