#pragma once

#include <cstdint>

// A creation built for a player that waits, unplaced, until the player takes it or it grows
// too old: the registry keeps one per player and throws it away through this interface (the
// blueprint builder, in a library above the registry, makes them).
class PendingCreation {
public:
    virtual ~PendingCreation() = default;
    // Monotonic clock reading (nanoseconds, performanceCounter) when the creation was made.
    virtual int64_t getCreatedAt() const = 0;
    // Marks every object of the creation removed; the registry's next pass drops them and
    // the clients follow.
    virtual void discard() = 0;
};
