/*
 * Finds a box by its size to hand it out and by its address to take it back, so a holder need not
 * remember the size it asked for. Each acquire must be matched by one release, since the count
 * decides when the shape is deleted. The two free functions at the end work on the process-wide
 * store.
 */
#include "objects/shapes/BoxShapeCache.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>

BoxShapeCache& BoxShapeCache::instance() {
    static BoxShapeCache cache;
    return cache;
}

BoxShapeCache::~BoxShapeCache() {
    for (auto& [size, entry] : entries) {
        delete entry.shape;
    }
    entries.clear();
}

btBoxShape* BoxShapeCache::acquire(const Vec3i& size) {
    auto found = entries.find(size);
    if (found != entries.end()) {
        ++found->second.users;
        return found->second.shape;
    }
    // One cell gives 0.25 / 2 - 0.004 = 0.121 per axis, so two neighbouring boxes leave a gap of
    // 0.008.
    const btVector3 halfExtents(static_cast<float>(size.x) * 0.25f * 0.5f - 0.004f,
                                static_cast<float>(size.y) * 0.25f * 0.5f - 0.004f,
                                static_cast<float>(size.z) * 0.25f * 0.5f - 0.004f);
    auto* shape = new btBoxShape(halfExtents);
    shape->setMargin(0.04f);
    entries.emplace(size, Entry{1, shape});
    return shape;
}

void BoxShapeCache::release(btCollisionShape* shape) {
    if (shape == nullptr) {
        return;
    }
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->second.shape != shape) {
            continue;
        }
        if (--it->second.users <= 0) {
            delete it->second.shape;
            entries.erase(it);
        }
        // The iterator is dead after the erase, so the loop must end here.
        return;
    }
}

int32_t BoxShapeCache::useCount(const Vec3i& size) const {
    auto found = entries.find(size);
    return found == entries.end() ? 0 : found->second.users;
}

btBoxShape* acquireBoxCollisionShape(const Vec3i& size) {
    return BoxShapeCache::instance().acquire(size);
}

void releaseBoxCollisionShape(btCollisionShape* shape) {
    BoxShapeCache::instance().release(shape);
}
