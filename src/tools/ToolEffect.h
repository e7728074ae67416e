#pragma once

#include "app/Vec3f.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A particle effect a tool asks for: the template's name, where, and which way it faces. A tool
// collects them on the World task and hands them to its sink in synchronize (main thread).
struct ToolEffect {
    std::string name;
    Vec3f position;
    Vec3f direction;
    uint32_t colour = 0; // packed 0xAABBGGRR; 0: the template's own
};

using ToolEffectSink = std::function<void(const ToolEffect&)>;

// What a tool keeps of its effects between its World-task call and the synchronise phase.
class ToolEffects {
public:
    void add(std::string name, const Vec3f& position, const Vec3f& direction, uint32_t colour = 0) {
        pending.push_back({std::move(name), position, direction, colour});
    }
    // Synchronise phase: every effect goes to the sink (none: dropped), oldest first.
    void flush(const ToolEffectSink& sink) {
        if (sink) {
            for (const ToolEffect& effect : pending) {
                sink(effect);
            }
        }
        pending.clear();
    }
    const std::vector<ToolEffect>& getPending() const { return pending; }

private:
    std::vector<ToolEffect> pending;
};
