#pragma once

#include "objects/geometry/Vec3i.h"

#include <cstddef>
#include <cstdint>
#include <map>

class btBoxShape;
class btCollisionShape;

// The process-wide store of physics boxes by size in cells, shared by every box part and
// block of that size: a creation of thousands of unit blocks holds one unit box. Each entry
// counts its users and is deleted with its last one; whatever is still held at exit is freed
// when the store goes. Used on the main thread only, without a lock.
class BoxShapeCache {
public:
    static BoxShapeCache& instance();

    BoxShapeCache() = default;
    BoxShapeCache(const BoxShapeCache&) = delete;
    BoxShapeCache& operator=(const BoxShapeCache&) = delete;
    ~BoxShapeCache();

    // The shared box of that size, with one more user. A new box has half extents
    // size x 0.125 - 0.004 world units per axis and a collision margin of 0.04.
    btBoxShape* acquire(const Vec3i& size);
    // One user fewer for the entry that holds the shape; the last one deletes it. A shape
    // that is not in the store is ignored.
    void release(btCollisionShape* shape);

    std::size_t entryCount() const { return entries.size(); }
    // Users of the entry of that size, 0 when there is none.
    int32_t useCount(const Vec3i& size) const;

private:
    struct Entry {
        int32_t users = 0;
        btBoxShape* shape = nullptr;
    };
    std::map<Vec3i, Entry> entries;
};

btBoxShape* acquireBoxCollisionShape(const Vec3i& size);
void releaseBoxCollisionShape(btCollisionShape* shape);
