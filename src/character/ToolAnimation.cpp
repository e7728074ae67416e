/*
 * Drives the animations of several entities in step: a group collects every entity's state of one
 * animation name and gives them one time and one weight. Entities must be set before addAnimation,
 * which looks only at those present at that moment. Then update advances the current group and
 * hands over at its end, and updateWeights blends it against the groups in `fading`. `groupIndex`
 * and `fading` hold positions in `groups`, which is only ever appended to.
 */
#include "character/ToolAnimation.h"

#include <algorithm>
#include <cmath>

void ToolAnimation::setEntities(const std::vector<std::shared_ptr<AnimatedEntityInterface>>& added) {
    for (const std::shared_ptr<AnimatedEntityInterface>& entity : added) {
        if (entity) {
            entity->setCumulativeBlending();
            entities.push_back(entity);
        }
    }
}

void ToolAnimation::addAnimation(const std::string& name, bool loop) {
    Group group;
    group.loop = loop;
    for (const std::shared_ptr<AnimatedEntityInterface>& entity : entities) {
        if (AnimationStateInterface* state = entity->findAnimation(name)) {
            state->setLoop(loop);
            group.length = std::max(group.length, state->getLength());
            group.states.push_back(state);
        }
    }
    // Taken before the push, so it is the new group's position. Registering a name again points it
    // at the new group and leaves the old one in the vector.
    groupIndex[name] = groups.size();
    groups.push_back(std::move(group));
}

void ToolAnimation::addState(const State& state) {
    // A state replaced while current would leave a dangling reference: keep pointing at the new.
    const bool wasCurrent = current != nullptr && current->name == state.name;
    // std::map keeps its elements in place, so `current` stays valid while other states are added.
    states[state.name] = state;
    if (wasCurrent) {
        current = &states[state.name];
    }
}

ToolAnimation::Group* ToolAnimation::currentGroup() {
    if (current == nullptr) {
        return nullptr;
    }
    const auto found = groupIndex.find(current->animation);
    // A state may name an unregistered animation: it is current without a group, and update then
    // never moves it on.
    return found == groupIndex.end() ? nullptr : &groups[found->second];
}

const ToolAnimation::Group* ToolAnimation::currentGroup() const {
    return const_cast<ToolAnimation*>(this)->currentGroup();
}

void ToolAnimation::removeFading(size_t group) {
    fading.erase(std::remove(fading.begin(), fading.end(), group), fading.end());
}

void ToolAnimation::setEnabled(Group& group, bool enabled) {
    for (AnimationStateInterface* state : group.states) {
        state->setEnabled(enabled);
    }
}

void ToolAnimation::applyWeight(Group& group) {
    for (AnimationStateInterface* state : group.states) {
        state->setWeight(group.weight);
    }
}

void ToolAnimation::stopFading() {
    for (size_t index : fading) {
        setEnabled(groups[index], false);
    }
    fading.clear();
}

void ToolAnimation::play(const std::string& name, bool blend) {
    if (current != nullptr) {
        const auto found = groupIndex.find(current->animation);
        if (found != groupIndex.end()) {
            if (blend) {
                // Removing first keeps an index in the list once; a second copy would count twice
                // in the weight sum.
                removeFading(found->second);
                fading.push_back(found->second);
            } else {
                setEnabled(groups[found->second], false);
            }
        }
    }
    const auto next = states.find(name);
    if (next == states.end()) {
        current = nullptr;
        return;
    }
    current = &next->second;
    const auto found = groupIndex.find(current->animation);
    if (found != groupIndex.end()) {
        Group& group = groups[found->second];
        setEnabled(group, true);
        group.time = 0.0f;
        group.weight = blend ? 0.0f : 1.0f;
        // The group may have been put on the list above or be fading from earlier. Left there,
        // stopFading would switch off the animation that has just started.
        removeFading(found->second);
    }
}

void ToolAnimation::finishState(const std::string& name) {
    if (current == nullptr || current->name != name) {
        return;
    }
    const std::string next = current->next;
    const bool blend = current->blendNext;
    play(next, blend);
}

void ToolAnimation::update(float dt) {
    // Tests the time reached by the previous call, so the last frame is shown before the handover.
    // A group of length 0 is left at once.
    if (const Group* group = currentGroup(); group != nullptr && group->time >= group->length) {
        finishState(current->name);
    }
    // Looked up again because finishState may have changed `current`.
    Group* group = currentGroup();
    if (group == nullptr) {
        return;
    }
    group->time += dt;
    if (group->loop) {
        // With length 2, a time of 2.2 wraps to 0.2. The guard avoids fmod by zero, which gives
        // NaN.
        group->time = group->length > 0.0f ? std::fmod(group->time, group->length) : 0.0f;
    } else {
        group->time = std::min(group->time, group->length);
    }
    for (AnimationStateInterface* state : group->states) {
        state->setTimePosition(group->time);
    }
}

void ToolAnimation::updateWeights() {
    Group* group = currentGroup();
    if (group == nullptr) {
        return;
    }
    if (fading.empty()) {
        group->weight = 1.0f;
    } else {
        const float w = std::min(5.0f * group->time, 1.0f);
        group->weight = w;
        if (w >= 0.999f) {
            stopFading();
        } else {
            float sum = 0.0f;
            for (size_t index : fading) {
                sum += groups[index].weight;
            }
            // Scales the fading weights to fill 1 - w. With w = 0.6 and weights 0.5 and 0.3, x =
            // 0.8 / 0.4 = 2, which gives 0.25 and 0.15, together 0.4. The branch above keeps the
            // divisor from reaching 0.
            const float x = sum / (1.0f - w);
            if (x > 0.001f) {
                for (size_t index : fading) {
                    groups[index].weight /= x;
                    applyWeight(groups[index]);
                }
            } else {
                // Fading groups with next to no weight cannot be scaled up to fill the rest, so
                // the new one takes it all.
                group->weight = 1.0f;
                stopFading();
            }
        }
    }
    applyWeight(*group);
}

void ToolAnimation::reset() {
    current = nullptr;
}

std::string ToolAnimation::getStateName() const {
    return current != nullptr ? current->name : std::string();
}

std::string ToolAnimation::getAnimationName() const {
    return current != nullptr ? current->animation : std::string();
}

float ToolAnimation::getTime() const {
    const Group* group = currentGroup();
    return group != nullptr ? group->time : 0.0f;
}

float ToolAnimation::getWeight() const {
    const Group* group = currentGroup();
    return group != nullptr ? group->weight : 0.0f;
}
