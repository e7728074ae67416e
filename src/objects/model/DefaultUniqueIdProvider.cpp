/*
 * Hands out ascending ids from one counter per space; an unknown or used-up space gives -1.
 */
#include "objects/model/DefaultUniqueIdProvider.h"

#include <limits>

DefaultUniqueIdProvider::DefaultUniqueIdProvider() {
    for (int32_t space = IdSpaceBodies; space <= IdSpaceGraphicsKeys; ++space) {
        next[space] = 1;
    }
}

int32_t DefaultUniqueIdProvider::nextId(int32_t space) {
    auto it = next.find(space);
    // After 2147483647 went out, the counter holds 2147483648 and fails here.
    if (it == next.end() || it->second > std::numeric_limits<int32_t>::max()) {
        return -1;
    }
    return static_cast<int32_t>(it->second++);
}

void DefaultUniqueIdProvider::setNextId(int32_t space, int32_t value) {
    next[space] = value;
}
