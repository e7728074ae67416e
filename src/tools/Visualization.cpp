/*
 * Holds the desired state of the building highlights. The setters split each world transform into
 * an orientation and a position and store them without touching the scene, so they need no engine
 * objects. The constructor also registers the object as the shared instance.
 */
#include "tools/Visualization.h"

namespace {

Visualization* instance = nullptr;

} // namespace

Visualization::Visualization() {
    removeBox.material = RemoveMaterial;
    paintBox.material = PaintDragMaterial;
    paintDragBox.material = PaintDragMaterial;
    instance = this;
}

Visualization::~Visualization() {
    // Cleared only if still registered, so destroying an older object leaves a newer one
    // reachable.
    if (instance == this) {
        instance = nullptr;
    }
}

Visualization* Visualization::getInstance() {
    return instance;
}

// Leaves the visible flag alone; setPlacementVisible switches it separately.
void Visualization::setPlacement(const ItemUuid& item, const btTransform& transform, bool bad) {
    placement.orientation = transform.getRotation();
    placement.position = transform.getOrigin();
    placement.bad = bad;
    placement.item = item;
    // A zero size marks an item placed without a block size.
    placement.size = Vec3i();
}

void Visualization::setBlockPlacement(const ItemUuid& item, const Vec3i& size, const btTransform& transform,
                                      const btMatrix3x3& rotation, bool bad) {
    // Must come before the size is stored, because setPlacement zeroes it.
    setPlacement(item, transform, bad);
    placement.size = size;
    btQuaternion turn;
    rotation.getRotation(turn);
    placement.arrowsOrientation = turn;
}

void Visualization::setBox(HighlightBox& box, int32_t mode, const Vec3i& size, const btTransform& transform) {
    box.mode = mode;
    box.size = size;
    box.orientation = transform.getRotation();
    box.position = transform.getOrigin();
}

void Visualization::setRemoveBox(int32_t mode, const Vec3i& size, const btTransform& transform) {
    setBox(removeBox, mode, size, transform);
}

void Visualization::setPaintBox(int32_t mode, const Vec3i& size, const btTransform& transform) {
    setBox(paintBox, mode, size, transform);
}

void Visualization::setPaintDragBox(int32_t mode, const Vec3i& size, const btTransform& transform) {
    setBox(paintDragBox, mode, size, transform);
}

void Visualization::setMarker(bool enabled, const btTransform& transform) {
    marker.enabled = enabled;
    marker.orientation = transform.getRotation();
    marker.position = transform.getOrigin();
}
