/*
 * Looks up an entity's animation states by name and keeps one wrapper per state, made on first
 * request. Release ends this: it drops the wrappers, the masks and the entity pointer.
 */
#include "character/graphics/OgreAnimatedEntity.h"

#include <OgreAnimationState.h>
#include <OgreEntity.h>
#include <OgreSkeletonInstance.h>

OgreAnimatedEntity::OgreAnimatedEntity(Ogre::Entity* value) : entity(value) {}

AnimationStateInterface* OgreAnimatedEntity::findAnimation(const std::string& name) {
    const auto found = states.find(name);
    if (found != states.end()) {
        return &found->second;
    }
    // Asking the engine for a name it lacks throws; ask whether it has it first.
    Ogre::AnimationStateSet* set = entity == nullptr ? nullptr : entity->getAllAnimationStates();
    if (set == nullptr || !set->hasAnimationState(name)) {
        return nullptr;
    }
    // Map entries don't move when others are added, so the returned pointer stays valid until
    // release clears the map.
    return &states.emplace(name, OgreAnimationState(set->getAnimationState(name))).first->second;
}

void OgreAnimatedEntity::setCumulativeBlending() {
    if (entity != nullptr && entity->hasSkeleton()) {
        // Cumulative blending adds the weighted animations together instead of averaging them.
        entity->getSkeleton()->setBlendMode(Ogre::ANIMBLEND_CUMULATIVE);
    }
}

void OgreAnimatedEntity::release() {
    states.clear();
    if (entity == nullptr) {
        return;
    }
    if (Ogre::AnimationStateSet* set = entity->getAllAnimationStates()) {
        // Goes through the engine's whole set, so masks on states never looked up here are
        // destroyed too.
        for (const auto& [name, state] : set->getAnimationStates()) {
            if (state->hasBlendMask()) {
                state->destroyBlendMask();
            }
        }
    }
    entity = nullptr;
}
