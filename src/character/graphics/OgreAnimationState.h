#pragma once

#include "character/AnimationStateInterface.h"

#include <string>
#include <vector>

namespace Ogre {
class AnimationState;
}

// One of an entity's engine animation states as the character and hand animations drive it.
// The state belongs to the entity; this wrapper lives no longer than it. Main thread only.
class OgreAnimationState : public AnimationStateInterface {
public:
    explicit OgreAnimationState(Ogre::AnimationState* state);

    const std::string& getName() const override;
    float getLength() const override;
    void setLoop(bool loop) override;
    void setEnabled(bool enabled) override;
    void setTimePosition(float seconds) override;
    void setWeight(float weight) override;
    float getTimePosition() const override;
    void addTime(float seconds) override;
    bool hasEnded() const override;
    // One weight per bone of the entity's skeleton, by handle; empty: no mask.
    void setBlendMask(const std::vector<float>& mask) override;

    Ogre::AnimationState* getState() const { return state; }

private:
    Ogre::AnimationState* state;
};
