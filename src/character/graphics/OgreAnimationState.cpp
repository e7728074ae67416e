/*
 * Forwards animation control to one engine state, adding two guards: times and weights that are
 * not finite are dropped, and a bone mask is resized before it is filled.
 */
#include "character/graphics/OgreAnimationState.h"

#include <OgreAnimationState.h>

#include <cmath>

OgreAnimationState::OgreAnimationState(Ogre::AnimationState* value) : state(value) {}

const std::string& OgreAnimationState::getName() const {
    return state->getAnimationName();
}

float OgreAnimationState::getLength() const {
    return state->getLength();
}

void OgreAnimationState::setLoop(bool loop) {
    state->setLoop(loop);
}

void OgreAnimationState::setEnabled(bool enabled) {
    state->setEnabled(enabled);
}

void OgreAnimationState::setTimePosition(float seconds) {
    // A NaN or infinity leaves the previous position in place; passed on, it would spread into the
    // bone transforms.
    if (std::isfinite(seconds)) {
        state->setTimePosition(seconds);
    }
}

void OgreAnimationState::setWeight(float weight) {
    if (std::isfinite(weight)) {
        state->setWeight(weight);
    }
}

float OgreAnimationState::getTimePosition() const {
    return state->getTimePosition();
}

void OgreAnimationState::addTime(float seconds) {
    if (std::isfinite(seconds)) {
        state->addTime(seconds);
    }
}

bool OgreAnimationState::hasEnded() const {
    return state->hasEnded();
}

void OgreAnimationState::setBlendMask(const std::vector<float>& mask) {
    // The engine indexes the mask by bone handle: it must have one weight per bone.
    if (mask.empty()) {
        if (state->hasBlendMask()) {
            state->destroyBlendMask();
        }
        return;
    }
    // The engine copies as many floats as its own mask holds, so a size mismatch would read past
    // the vector. A 60-weight mask given 62 weights is destroyed and made anew.
    if (!state->hasBlendMask() || state->getBlendMask()->size() != mask.size()) {
        if (state->hasBlendMask()) {
            state->destroyBlendMask();
        }
        state->createBlendMask(mask.size(), 1.0f);
    }
    // The weights are copied, so the caller's vector may go afterwards. They overwrite the 1.0
    // fill at once.
    state->_setBlendMaskData(mask.data());
}
