/*
 * Splits a skeleton into upper and lower body and mixes per-bone masks from the two. setUpperBody
 * comes before mixMasks, which reads both fixed masks up to boneCount.
 */
#include "character/AnimatedCharacterShared.h"

void AnimatedCharacterShared::setUpperBody(const std::vector<bool>& upper) {
    boneCount = static_cast<uint32_t>(upper.size());
    upperBodyMask.assign(upper.size(), 0.0f);
    lowerBodyMask.assign(upper.size(), 0.0f);
    fullBodyMask.assign(upper.size(), 1.0f);
    for (size_t i = 0; i < upper.size(); ++i) {
        upperBodyMask[i] = upper[i] ? 1.0f : 0.0f;
        lowerBodyMask[i] = 1.0f - upperBodyMask[i];
    }
    eventMask.assign(upper.size(), 0.0f);
    movementMask.assign(upper.size(), 0.0f);
}

// With a = 1 and b = 0.25 a lower bone gets 1 and an upper bone 0.25. target must not be one of
// the fixed masks, which later mixes read.
void AnimatedCharacterShared::mixMasks(std::vector<float>& target, float a, float b) const {
    target.resize(boneCount);
    for (uint32_t i = 0; i < boneCount; ++i) {
        target[i] = lowerBodyMask[i] * a + upperBodyMask[i] * b;
    }
}

AnimationStateInterface* AnimatedCharacterShared::findAnimation(const char* name) const {
    return entity ? entity->findAnimation(name) : nullptr;
}
