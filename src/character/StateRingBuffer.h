#pragma once

#include "app/Vec3f.h"

#include <cstddef>
#include <cstdint>
#include <deque>

// The server states of one character as received, oldest first, each stamped with the server's
// physics step count; read to draw the character smoothly between states.
class StateRingBuffer {
public:
    struct TimedState {
        uint32_t tick = 0;
        Vec3f position;
        Vec3f velocity;
    };

    static constexpr size_t DefaultMaxCount = 41;
    static constexpr uint32_t DefaultMinTickSpacing = 1;

    // Stores the state behind the newest one unless it follows the newest by fewer than
    // minTickSpacing steps (as an unsigned 32-bit difference, so an older tick counts as far
    // ahead and is stored). Beyond maxCount the oldest state is dropped. Returns whether it
    // stored the state.
    bool push(uint32_t tick, const Vec3f& position, const Vec3f& velocity);

    size_t size() const { return states.size(); }
    bool empty() const { return states.empty(); }
    const TimedState& operator[](size_t index) const { return states[index]; }
    const TimedState& newest() const { return states.back(); }

private:
    std::deque<TimedState> states;
    size_t maxCount = DefaultMaxCount;
    uint32_t minTickSpacing = DefaultMinTickSpacing;
};
