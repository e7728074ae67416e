#pragma once

#include "app/Vec3f.h"

#include <memory>

class Lift;
class LiftModel;

// The visual of one lift: the lift model standing on the lift's cell whose top follows the
// height shown. The game's object manager makes one per registered lift, gives it the shown
// height each frame (moved toward the lift's level at the lift's speed, independent of the
// physics height) and updates it before rendering.
//
// It keeps where the model stands and where its top is drawn, and poses its engine model (the
// lift mesh, its top bone and its unfolding animation) when it has one; without one (headless)
// it draws nothing.
//
// Main thread only.
class LiftGraphics {
public:
    LiftGraphics() = default;
    virtual ~LiftGraphics() = default;
    LiftGraphics(const LiftGraphics&) = delete;
    LiftGraphics& operator=(const LiftGraphics&) = delete;

    // Keeps a weak reference to its own shared pointer and takes the engine model (may be
    // empty), standing at the origin.
    void create(const std::shared_ptr<LiftGraphics>& self, std::shared_ptr<LiftModel> model = {});
    // Attaches the visual to the lift, or detaches it (empty). With a lift the model stands on
    // the lift's cell (0.25 per cell) and the shown height starts at the lift's level.
    void setLift(const std::shared_ptr<Lift>& lift);
    // Removes the model. The visual draws nothing afterwards.
    void destroy();
    // Once per frame before rendering: the top is placed at the shown height and the unfolding
    // plays on.
    void update(float dt);

    // The platform's height as shown, in levels.
    void setDisplayedHeight(float value) { displayedHeight = value; }
    float getDisplayedHeight() const { return displayedHeight; }

    const std::shared_ptr<Lift>& getLift() const { return lift; }
    std::shared_ptr<LiftGraphics> getSelf() const { return self.lock(); }
    // Whether the model exists (between create and destroy).
    bool isCreated() const { return created; }
    // Where the model stands, in world units.
    const Vec3f& getPosition() const { return position; }
    // The top's height above the foot as drawn by the last update, in world units.
    float getTopHeight() const { return topHeight; }
    const std::shared_ptr<LiftModel>& getModel() const { return model; }

private:
    std::weak_ptr<LiftGraphics> self;
    std::shared_ptr<Lift> lift;
    std::shared_ptr<LiftModel> model;
    float displayedHeight = 0.0f;
    Vec3f position;
    float topHeight = 0.0f;
    bool created = false;
};
