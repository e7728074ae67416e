#pragma once

#include <cstdint>
#include <limits>

// The arithmetic of the revision counters of the replicated objects (bodies, parts, joints,
// interactive parts). A revision is 0 for an object not changed since it was made, positive
// once it changed, and negative once it was removed (the removal sets -1).
//
// Nothing bounds how often an object changes (a player may paint one part for as long as he
// likes), so the count runs round a circle: after the highest int32 value it starts again at 1.
// It never becomes negative (a live object never reads as removed) and never overflows. Two
// revisions of one object are ordered along that circle: the later one lies less than half the
// circle ahead of the earlier. Whoever keeps a revision to compare with (the sent revision, the
// revision the physics or the graphics were built for) catches up every frame, far within half
// the circle.
class RevisionCounter {
public:
    static constexpr int32_t Highest = std::numeric_limits<int32_t>::max();

    // The revision after `value`: one more, or 1 after the highest. A removed object's -1
    // becomes 0, as it always did.
    static constexpr int32_t next(int32_t value) { return value < Highest ? value + 1 : 1; }

    // Whether revision `later` comes after revision `earlier`. Two changed revisions are
    // ordered along the circle; 0 (never changed) and the removal marks compare as numbers.
    static constexpr bool isAfter(int32_t later, int32_t earlier) {
        if (later <= 0 || earlier <= 0) {
            return later > earlier;
        }
        int64_t ahead = int64_t(later) - int64_t(earlier);
        if (ahead < 0) {
            ahead += Highest;
        }
        return ahead > 0 && ahead <= Highest / 2;
    }
};
