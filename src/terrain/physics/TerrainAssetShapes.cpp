/*
 * Turns .obj files into Bullet convex hulls, makes scaled copies of them and frees both. A file
 * with one usable object gives a bare hull and one with several gives a compound, and the copy and
 * delete functions branch on that same distinction. Scaled copies only wrap the source's hulls, so
 * the source must outlive each copy.
 */
#include "terrain/physics/TerrainAssetShapes.h"

#include <btBulletCollisionCommon.h>
#include <tiny_obj_loader.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <vector>

Json::Value resolveAssetVar(const Json::Value& vars, const Json::Value& value) {
    if (value.isString() && vars.isObject()) {
        const Json::Value* found =
            vars.find(value.asCString(), value.asCString() + std::strlen(value.asCString()));
        // With vars {"a": "b", "b": "c"}, the value "a" gives "b", not "c".
        if (found != nullptr) {
            return *found;
        }
    }
    return value;
}

btCollisionShape* loadCollisionShape(const std::filesystem::path& path, std::string& error) {
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warning;
    std::string loadError;
    // The shape needs no materials: without a material reader, "mtllib" lines open no other file.
    std::ifstream file(path);
    bool loaded = false;
    if (!file) {
        loadError = "Cannot open file [" + path.string() + "]\n";
    } else {
        // The last argument turns triangulation off: a hull needs only the corner points, not how
        // a face is split.
        loaded = tinyobj::LoadObj(&attrib, &shapes, &materials, &warning, &loadError, &file, nullptr, false);
    }
    // Any error text counts as failure, even when the loader itself reports success.
    if (!loadError.empty() || !loaded) {
        if (loadError.empty()) {
            loadError = "Cannot read " + path.string();
        }
        std::cerr << loadError << '\n';
        error = loadError;
        return nullptr;
    }
    const size_t positionCount = attrib.vertices.size() / 3;
    std::vector<btConvexHullShape*> hulls;
    for (const tinyobj::shape_t& shape : shapes) {
        // The unique_ptr frees the hull of an object that ends up without points; release hands
        // the others to the list.
        auto hull = std::make_unique<btConvexHullShape>();
        int points = 0;
        for (const tinyobj::index_t& index : shape.mesh.indices) {
            // An index outside the file's positions names no point.
            if (index.vertex_index < 0 || size_t(index.vertex_index) >= positionCount) {
                continue;
            }
            const float* p = &attrib.vertices[size_t(index.vertex_index) * 3];
            // Passing true updates the hull's bounds with each point, so no separate recalculation
            // follows. Corners shared by faces are added again: a cube of six quads adds 24 points
            // for its 8 positions.
            hull->addPoint(btVector3(p[0], p[1], p[2]), true);
            ++points;
        }
        if (points > 0) {
            hulls.push_back(hull.release());
        }
    }
    if (hulls.empty()) {
        return nullptr;
    }
    if (hulls.size() == 1) {
        return hulls.front();
    }
    auto* compound = new btCompoundShape(true, 0);
    for (btConvexHullShape* hull : hulls) {
        compound->addChildShape(btTransform::getIdentity(), hull);
    }
    return compound;
}

void deleteCollisionShape(btCollisionShape* shape) {
    if (shape == nullptr) {
        return;
    }
    if (shape->isCompound()) {
        auto* compound = static_cast<btCompoundShape*>(shape);
        // A compound does not delete its children, so each is freed here. Removal moves the last
        // child into the freed slot; going from the last index down (2, 1, 0 for three children)
        // skips none. The child's pointer is fetched first because its slot is gone after the
        // removal.
        for (int i = compound->getNumChildShapes() - 1; i >= 0; --i) {
            btCollisionShape* child = compound->getChildShape(i);
            compound->removeChildShapeByIndex(i);
            delete child;
        }
    }
    delete shape;
}

btCollisionShape* copyScaledCollisionShape(btCollisionShape* shape, float scale) {
    if (shape == nullptr) {
        return nullptr;
    }
    if (shape->getShapeType() == CONVEX_HULL_SHAPE_PROXYTYPE) {
        return new btUniformScalingShape(static_cast<btConvexShape*>(shape), scale);
    }
    // A scaling wrapper is neither a hull nor a compound, so copying an already scaled single hull
    // gives null.
    if (shape->getShapeType() != COMPOUND_SHAPE_PROXYTYPE) {
        return nullptr;
    }
    auto* source = static_cast<btCompoundShape*>(shape);
    auto* copy = new btCompoundShape(true, 0);
    for (int i = 0; i < source->getNumChildShapes(); ++i) {
        btCollisionShape* child = source->getChildShape(i);
        // The scaling wrapper takes convex shapes only, so other children are dropped; if none is
        // convex the result is an empty compound, not null.
        if (!child->isConvex()) {
            continue;
        }
        btTransform transform = source->getChildTransform(i);
        // The wrapper scales a child about its own origin, so the offset must shrink or grow with
        // it: (2, 0, 1) at scale 0.5 becomes (1, 0, 0.5). The rotation is unchanged.
        transform.setOrigin(transform.getOrigin() * scale);
        copy->addChildShape(transform, new btUniformScalingShape(static_cast<btConvexShape*>(child), scale));
    }
    return copy;
}

void deleteScaledCollisionShape(btCollisionShape* shape) {
    // This frees only the wrappers and their compound, since deleting a wrapper leaves the hull
    // inside it alone.
    deleteCollisionShape(shape);
}
