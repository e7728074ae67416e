#pragma once

#include "character/AnimatedCharacterShared.h"
#include "character/ECharacterEvent.h"
#include "objects/database/ItemUuid.h"

#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The tool-use and interaction layer of an animated character: the character's events start
// and stop one-shot or looping animations of the upper body, fading in and out over 0.1 s; a
// start during another is queued (a second hammer swing chains after 1 s with the second swing
// animation). Events any peer may send and animations the skeleton lacks are both harmless: an
// id without a record is ignored, a missing animation plays as nothing.
//
// Main thread only.
class AnimatedCharacterEvent {
public:
    // One tool-use animation.
    struct Record {
        // The held tool it belongs to; nil for interactions that need none.
        ItemUuid item{};
        // The animation played is names[variant modulo their count].
        std::vector<std::string> names;
        bool loop = false;
        // The tool model shown in the hand while it plays (mesh name); empty: none.
        std::string model;
        float elapsed = 0.0f;
        // When above 0, a new start of the same record is taken once elapsed reaches it.
        float chainTime = 0.0f;
    };

    static constexpr float NotStopped = std::numeric_limits<float>::max();

    explicit AnimatedCharacterEvent(std::shared_ptr<AnimatedCharacterShared> shared);

    // Builds the eleven records and the start and stop events.
    void init();
    void onEvent(int32_t event);
    // Advances the current animation; its weight (0 when none plays).
    float update(float dt);
    // The current animation's weight and its mask: the upper body whole, the lower body by what
    // movement leaves (1 - movementWeight).
    void applyWeight(float movementWeight, float eventWeight);
    // The hand model of the current record (attached in place of the held tool) and the stop
    // of a tool's animation when another item is held. True when the record shows its own model.
    bool updateToolEntity(const ItemUuid& heldItem);
    // Starts a queued record when it may start.
    void endFrame();
    void disableAll();

    // The animation state of the current record's name, or null.
    AnimationStateInterface* currentState() const;
    int32_t getCurrent() const { return current; }
    int32_t getQueued() const { return queued; }
    float getStopTime() const { return stopTime; }
    const std::string& getAttachedModel() const { return attachedModel; }
    // The animation name the current record plays; empty when none.
    std::string currentName() const;
    // Every animation name the records play.
    static std::vector<std::string> animationNames();

private:
    void start(int32_t record);

    std::shared_ptr<AnimatedCharacterShared> shared;
    std::vector<Record> records;
    std::map<int32_t, int32_t> startEvents;
    std::vector<std::vector<int32_t>> stopEvents;
    int32_t current = -1;
    float stopTime = NotStopped;
    int32_t previous = -1;
    int32_t queued = -1;
    int32_t variant = 0;
    std::string attachedModel;
};
