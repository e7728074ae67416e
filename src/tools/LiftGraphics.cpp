#include "tools/LiftGraphics.h"

#include "objects/lift/Lift.h"

namespace {

// World units of one grid cell.
constexpr float CellSize = 0.25f;

} // namespace

void LiftGraphics::create(const std::shared_ptr<LiftGraphics>& selfPointer) {
    self = selfPointer;
    position = Vec3f();
    topHeight = 0.0f;
    created = true;
}

void LiftGraphics::setLift(const std::shared_ptr<Lift>& value) {
    lift = value;
    if (!lift) {
        return;
    }
    const Vec3i& cell = lift->getCell();
    position = Vec3f(static_cast<float>(cell.x) * CellSize, static_cast<float>(cell.y) * CellSize,
                     static_cast<float>(cell.z) * CellSize);
    displayedHeight = static_cast<float>(lift->getLevel());
}

void LiftGraphics::destroy() {
    created = false;
}

void LiftGraphics::update(float) {
    if (!created) {
        return;
    }
    topHeight = displayedHeight * Lift::LevelHeight;
}
