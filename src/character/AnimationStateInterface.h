#pragma once

#include <string>
#include <vector>

// One skeletal animation of one entity as the character and hand animations drive it: the
// engine's animation state on the graphics side, a recording stand-in in the tests. Main
// thread only.
class AnimationStateInterface {
public:
    virtual ~AnimationStateInterface() = default;

    virtual const std::string& getName() const = 0;
    // Seconds.
    virtual float getLength() const = 0;
    virtual void setLoop(bool loop) = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual void setTimePosition(float seconds) = 0;
    virtual void setWeight(float weight) = 0;
    virtual float getTimePosition() const = 0;
    // Moves the time position on (wrapping when looping, stopping at the end otherwise).
    virtual void addTime(float seconds) = 0;
    // A non-looping animation at its end.
    virtual bool hasEnded() const = 0;
    // Per-bone weights (by bone handle) applied on top of the state's weight.
    virtual void setBlendMask(const std::vector<float>& mask) = 0;
};

// An entity's animation states by name.
class AnimatedEntityInterface {
public:
    virtual ~AnimatedEntityInterface() = default;

    // The state of that name, or null when the entity has no such animation.
    virtual AnimationStateInterface* findAnimation(const std::string& name) = 0;
    // Blends its animations by adding them (entities with a skeleton); nothing for others.
    virtual void setCumulativeBlending() = 0;
};
