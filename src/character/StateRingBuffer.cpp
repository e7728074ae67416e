/*
 * Keeps a short history of received states by appending at the back and trimming at the front.
 */
#include "character/StateRingBuffer.h"

bool StateRingBuffer::push(uint32_t tick, const Vec3f& position, const Vec3f& velocity) {
    if (!states.empty() && tick - states.back().tick < minTickSpacing) {
        return false;
    }
    states.push_back(TimedState{tick, position, velocity});
    while (states.size() > maxCount) {
        states.pop_front();
    }
    return true;
}
