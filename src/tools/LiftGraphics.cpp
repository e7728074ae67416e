/*
 * Poses a lift's model from its cell and shown height. Call create before setLift, because create
 * puts the position back to the origin.
 */
#include "tools/LiftGraphics.h"

#include "objects/lift/Lift.h"
#include "tools/LiftModel.h"

namespace {

// World units of one grid cell.
constexpr float CellSize = 0.25f;

} // namespace

void LiftGraphics::create(const std::shared_ptr<LiftGraphics>& selfPointer,
                          std::shared_ptr<LiftModel> engineModel) {
    // Held weakly, so the object does not keep itself alive.
    self = selfPointer;
    model = std::move(engineModel);
    position = Vec3f();
    topHeight = 0.0f;
    created = true;
    if (model) {
        model->place(position);
        model->setTopHeight(topHeight);
    }
}

void LiftGraphics::setLift(const std::shared_ptr<Lift>& value) {
    lift = value;
    // Detaching leaves the model at its last position and height.
    if (!lift) {
        return;
    }
    const Vec3i& cell = lift->getCell();
    // Cell (4, -2, 0) stands at (1.0, -0.5, 0.0).
    position = Vec3f(static_cast<float>(cell.x) * CellSize, static_cast<float>(cell.y) * CellSize,
                     static_cast<float>(cell.z) * CellSize);
    displayedHeight = static_cast<float>(lift->getLevel());
    if (model && created) {
        model->place(position);
    }
}

void LiftGraphics::destroy() {
    if (model) {
        model->destroy();
        model.reset();
    }
    created = false;
}

void LiftGraphics::update(float dt) {
    if (!created) {
        return;
    }
    topHeight = displayedHeight * Lift::LevelHeight;
    if (model) {
        model->setTopHeight(topHeight);
        // The flag is true only while an attached lift carries at least one body.
        model->animate(dt, lift && !lift->getBodies().empty());
    }
}
