/*
 * Animation doubles that run without a renderer. An entity owns its states by name and hands out
 * raw pointers to them, so code under test drives a state through the interface while the test
 * reads the same public fields. Time moves only through addTime and setTimePosition.
 */
#pragma once

#include "character/AnimationStateInterface.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

// An animation state that keeps what it is told.
class FakeAnimationState : public AnimationStateInterface {
public:
    FakeAnimationState(std::string name_, float length_) : name(std::move(name_)), length(length_) {}

    const std::string& getName() const override { return name; }
    float getLength() const override { return length; }
    void setLoop(bool value) override { loop = value; }
    void setEnabled(bool value) override { enabled = value; }
    void setTimePosition(float seconds) override { time = seconds; }
    void setWeight(float value) override { weight = value; }
    float getTimePosition() const override { return time; }
    void addTime(float seconds) override {
        time += seconds;
        if (loop) {
            // The remainder keeps the overshoot: 0.9 s plus 0.3 s in a one-second loop gives 0.2
            // s. A length of zero would make fmod return NaN, hence the branch.
            time = length > 0.0f ? std::fmod(time, length) : 0.0f;
        } else {
            // Clamping lands exactly on length, which the >= in hasEnded relies on.
            time = std::min(time, length);
        }
    }
    bool hasEnded() const override { return !loop && time >= length; }
    void setBlendMask(const std::vector<float>& value) override { mask = value; }

    std::string name;
    float length = 0.0f;
    bool loop = false;
    bool enabled = false;
    float time = 0.0f;
    float weight = 1.0f;
    std::vector<float> mask;
};

// An entity with animations of given lengths.
class FakeAnimatedEntity : public AnimatedEntityInterface {
public:
    FakeAnimatedEntity(std::initializer_list<std::pair<const char*, float>> animations) {
        for (const auto& [name, length] : animations) {
            states.emplace(name, std::make_unique<FakeAnimationState>(name, length));
        }
    }

    // The entity keeps ownership; an unknown name gives null, whereas operator[] throws.
    AnimationStateInterface* findAnimation(const std::string& name) override {
        const auto found = states.find(name);
        return found == states.end() ? nullptr : found->second.get();
    }
    void setCumulativeBlending() override { cumulative = true; }

    FakeAnimationState& operator[](const std::string& name) { return *states.at(name); }

    std::map<std::string, std::unique_ptr<FakeAnimationState>> states;
    bool cumulative = false;
};
