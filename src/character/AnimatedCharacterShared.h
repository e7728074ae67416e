#pragma once

#include "app/Vec3f.h"
#include "character/AnimationStateInterface.h"

#include <cstdint>
#include <memory>
#include <vector>

// What the layers of an animated character share: the skinned entity's animations, the per-bone
// masks of upper body (the "Spine" bone and those below it), lower body and full body, the masks
// the tool-use and movement layers recompute each frame, the ragdoll flag and the input direction.
// Main thread only.
class AnimatedCharacterShared {
public:
    // The skeleton's bones by handle: true for the upper body. Fills the three fixed masks.
    void setUpperBody(const std::vector<bool>& upper);
    // target[i] = lowerBodyMask[i] x a + upperBodyMask[i] x b for every bone.
    void mixMasks(std::vector<float>& target, float a, float b) const;
    // The entity's animation of that name, or null (no entity, or no such animation).
    AnimationStateInterface* findAnimation(const char* name) const;

    std::shared_ptr<AnimatedEntityInterface> entity;
    uint32_t boneCount = 0;
    std::vector<float> upperBodyMask;
    std::vector<float> lowerBodyMask;
    std::vector<float> fullBodyMask;
    std::vector<float> eventMask;
    std::vector<float> movementMask;
    bool ragdollActive = false;
    // The input move direction in the character's frame: x to the right, y forward.
    Vec3f targetVelocity;
};
