#pragma once

#include "app/Vec3f.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>

class Character;

// One character as a harness client holds it, as the control link carries it: where it is, the
// input and view angles it was sent, and the newest server state it stored. Test-only.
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
            !readVector(c.stateVelocity)) {
            return std::nullopt;
        }
        return c;
    }
};
