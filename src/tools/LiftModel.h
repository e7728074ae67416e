#pragma once

#include "app/Vec3f.h"

// The engine side of one lift's visual: the lift model standing at a point, its top bone raised
// to a height and its unfolding animation played once. The lift's visual drives it; the
// rendering side makes it (a recording stands in for it in tests).
//
// Main thread only.
class LiftModel {
public:
    virtual ~LiftModel() = default;
    // Where the model's foot stands, in world units.
    virtual void place(const Vec3f& position) = 0;
    // The top's height above the foot, in world units.
    virtual void setTopHeight(float height) = 0;
    // Plays the unfolding on by dt; a lift that carries bodies when its unfolding starts shows
    // the unfolded pose at once.
    virtual void animate(float dt, bool loaded) = 0;
    // Removes the engine objects; the model draws nothing afterwards.
    virtual void destroy() = 0;
};
