#pragma once

#include "app/Vec3f.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>

class Character;

// One character as a harness client holds it, as the control link carries it: where it is, the
// input and view angles it was sent, the newest server state it stored and the events it holds
// to show. Test-only.
struct HarnessCharacter {
    Vec3f position;
    Vec3f moveDirection;
    float yaw = 0.0f;
    float pitch = 0.0f;
    // Stored server states; the newest one's step, position and velocity when there is one.
    uint64_t stateCount = 0;
    uint32_t stateTick = 0;
    Vec3f statePosition;
    Vec3f stateVelocity;
    // The events waiting to be shown: how many, and the lowest and highest id among them (0
    // when there are none).
    uint64_t eventCount = 0;
    uint32_t lowestEvent = 0;
    uint32_t highestEvent = 0;

    // Space-separated, every float to the last bit.
    std::string toText() const {
        std::string out;
        const auto add = [&out](float value) {
            char text[32];
            std::snprintf(text, sizeof(text), "%a ", double(value));
            out += text;
        };
        for (const Vec3f& v : {position, moveDirection}) {
            add(v.x);
            add(v.y);
            add(v.z);
        }
        add(yaw);
        add(pitch);
        out += std::to_string(stateCount) + " " + std::to_string(stateTick) + " ";
        for (const Vec3f& v : {statePosition, stateVelocity}) {
            add(v.x);
            add(v.y);
            add(v.z);
        }
        out += std::to_string(eventCount) + " " + std::to_string(lowestEvent) + " " +
               std::to_string(highestEvent);
        return out;
    }

    static std::optional<HarnessCharacter> fromText(const std::string& text) {
        std::istringstream in(text);
        HarnessCharacter c;
        const auto read = [&in](float& value) {
            std::string word;
            if (!(in >> word)) {
                return false;
            }
            value = std::strtof(word.c_str(), nullptr);
            return true;
        };
        const auto readVector = [&read](Vec3f& v) { return read(v.x) && read(v.y) && read(v.z); };
        if (!readVector(c.position) || !readVector(c.moveDirection) || !read(c.yaw) || !read(c.pitch) ||
            !(in >> c.stateCount >> c.stateTick) || !readVector(c.statePosition) ||
            !readVector(c.stateVelocity) || !(in >> c.eventCount >> c.lowestEvent >> c.highestEvent)) {
            return std::nullopt;
        }
        return c;
    }
};
