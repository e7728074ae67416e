#pragma once

#include "character/AnimationStateInterface.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// The animations of one first-person tool set (arms, hands and tool) as a small state machine:
// named states, each playing one animation, with a follow-up state that starts when a
// non-looping animation has played to its end, cut or cross-faded. The hands build one per
// tool, register its animations and states once and drive it every frame.
//
// Main thread only.
class ToolAnimation {
public:
    struct State {
        std::string name;
        std::string animation;
        // The state that follows when the animation has ended; empty: none.
        std::string next;
        // Cross-fade into the next state instead of cutting.
        bool blendNext = false;
    };

    ToolAnimation() = default;
    virtual ~ToolAnimation() = default;
    ToolAnimation(const ToolAnimation&) = delete;
    ToolAnimation& operator=(const ToolAnimation&) = delete;

    // Appends the entities whose animations are driven; each is set to cumulative blending.
    void setEntities(const std::vector<std::shared_ptr<AnimatedEntityInterface>>& entities);
    // Groups the entities' animation states of that name (each set to the loop flag); the
    // group's length is the longest of them, 0 when no entity has the animation.
    void addAnimation(const std::string& name, bool loop);
    // Stores a copy under its name, replacing an existing one.
    void addState(const State& state);

    // Switches to the state: the current animation fades out (blend) or stops, the new one
    // starts from 0 at weight 0 (blend) or 1. An unknown name leaves no current state.
    void play(const std::string& name, bool blend);
    // When the current state has this name: plays its next state with its blend flag.
    void finishState(const std::string& name);
    // Advances the current animation (a finished one hands over to its next state first).
    void update(float dt);
    // The cross-fade: the new animation's weight rises to 1 over 0.2 s of its time while the
    // fading ones share the rest; fading ones stop once the new one is at full weight.
    void updateWeights();
    // Forgets the current state; no animation state is touched.
    void reset();

    bool hasState() const { return current != nullptr; }
    // The current state's name and animation; empty without one.
    std::string getStateName() const;
    std::string getAnimationName() const;
    // The current animation's time position; 0 without one.
    float getTime() const;
    const std::vector<std::shared_ptr<AnimatedEntityInterface>>& getEntities() const { return entities; }
    // The current animation's weight and the number of animations fading out (tests, debugging).
    float getWeight() const;
    size_t getFadingCount() const { return fading.size(); }

private:
    struct Group {
        bool loop = false;
        float length = 0.0f;
        float time = 0.0f;
        float weight = 0.0f;
        std::vector<AnimationStateInterface*> states;
    };

    Group* currentGroup();
    const Group* currentGroup() const;
    void removeFading(size_t group);
    void stopFading();
    static void setEnabled(Group& group, bool enabled);
    static void applyWeight(Group& group);

    const State* current = nullptr;
    std::vector<std::shared_ptr<AnimatedEntityInterface>> entities;
    std::map<std::string, State> states;
    std::vector<Group> groups;
    std::map<std::string, size_t> groupIndex;
    std::vector<size_t> fading;
};
