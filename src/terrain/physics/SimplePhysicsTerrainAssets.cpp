/*
 * Turns the generator's asset instances into static bodies and moves them in and out of the
 * physics world. build looks up each instance's collision shape in the manager, stores body,
 * scaled shape and descriptor under a fresh id, and lists that id; commit then resolves the ids
 * through the map and adds the bodies. The world's pointer is remembered at commit, so that
 * shutdown can tell whether the bodies still have a world to leave. Without a manager from init,
 * build makes nothing.
 */
#include "terrain/physics/SimplePhysicsTerrainAssets.h"

#include "objects/physics/PhysicsBase.h"
#include "terrain/generation/ITerrainGenerator.h"
#include "terrain/physics/Terrain3AssetPhysicsManager.h"
#include "terrain/physics/TerrainAssetShapes.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>

SimplePhysicsTerrainAssets::SimplePhysicsTerrainAssets(int size) : half(std::max(size, 0) / 2) {}

SimplePhysicsTerrainAssets::~SimplePhysicsTerrainAssets() {
    shutdown();
}

void SimplePhysicsTerrainAssets::init() {
    auto loaded = std::make_shared<Terrain3AssetPhysicsManager>();
    loadTerrainAssetPhysics(*loaded);
    init(std::move(loaded));
}

void SimplePhysicsTerrainAssets::init(std::shared_ptr<Terrain3AssetPhysicsManager> value) {
    manager = std::move(value);
}

void SimplePhysicsTerrainAssets::build(int minX, int minY, int maxX, int maxY, ITerrainGenerator& generator) {
    if (!manager) {
        return;
    }
    // Cells are limited to whole ones inside the half size: half 704 gives hc = 11, so cells -11
    // to 10 on each axis.
    const int hc = half / 64;
    for (int cy = std::max(minY / 64, -hc); cy < std::min(maxY / 64, hc); ++cy) {
        for (int cx = std::max(minX / 64, -hc); cx < std::min(maxX / 64, hc); ++cx) {
            for (const TerrainAssetInstance& instance : generator.getAssets(cx, cy, 0)) {
                const Terrain3AssetPhysicsManager::TerrainAssetPhysics* asset = manager->find(instance.name);
                if (asset == nullptr || asset->shape == nullptr) {
                    continue;
                }
                const int id = nextId++;
                // The entry exists before the shape is copied, so a failed copy leaves one without
                // a body in the map; the loops over bodies test for that.
                AssetBody& entry = bodies[id];
                entry.shape = copyScaledCollisionShape(asset->shape, instance.scale);
                if (entry.shape == nullptr) {
                    continue;
                }
                // Mass 0 makes the body static, so it needs neither a motion state nor inertia.
                btRigidBody::btRigidBodyConstructionInfo construction(0, nullptr, entry.shape,
                                                                      btVector3(0, 0, 0));
                entry.body = std::make_unique<btRigidBody>(construction);
                const Ogre::Quaternion& q = instance.rotation;
                // Instance positions count from the cell's corner: cell -2 with position.x 10
                // lands at -118. The quaternion's parts are passed by name because Bullet takes w
                // last.
                btTransform transform(btQuaternion(q.x, q.y, q.z, q.w),
                                      btVector3(64.0f * float(cx) + instance.position.x,
                                                64.0f * float(cy) + instance.position.y,
                                                instance.position.z));
                entry.body->setWorldTransform(transform);
                entry.info = std::make_unique<TerrainAssetCollisionInfo>(
                    TerrainAssetCollisionInfo{instance.name, asset->material, asset->mass * instance.scale});
                // The shape keeps a bare pointer to the descriptor, which is allocated on its own
                // and so keeps its address while the map grows.
                entry.shape->setUserPointer(entry.info.get());
                entry.shape->setUserIndex2(TerrainAssetCollisionInfo::ShapeTag);
                addList.push_back(id);
            }
        }
    }
}

void SimplePhysicsTerrainAssets::commit() {
    PhysicsBase* target = PhysicsBase::getInstance();
    if (target == nullptr || target->getDynamicsWorld() == nullptr) {
        return;
    }
    const auto lock = target->lockWorld();
    if (physics == target) {
        for (const int id : removalList) {
            const auto found = bodies.find(id);
            if (found != bodies.end() && found->second.body &&
                found->second.body->getBroadphaseHandle() != nullptr) {
                target->removeStaticObject(found->second.body.get());
            }
        }
    }
    physics = target;
    for (const int id : addList) {
        const auto found = bodies.find(id);
        if (found != bodies.end() && found->second.body) {
            physics->addStaticObject(found->second.body.get());
        }
    }
}

void SimplePhysicsTerrainAssets::clearLists() {
    addList.clear();
    removalList.clear();
}

void SimplePhysicsTerrainAssets::shutdown() {
    // The remembered pointer is compared with the current instance before it is used, so a physics
    // world that has since been replaced is never touched.
    if (physics != nullptr && physics == PhysicsBase::getInstance()) {
        const auto lock = physics->lockWorld();
        for (auto& [id, entry] : bodies) {
            if (entry.body && entry.body->getBroadphaseHandle() != nullptr) {
                physics->removeStaticObject(entry.body.get());
            }
        }
    }
    physics = nullptr;
    clearLists();
    for (auto& [id, entry] : bodies) {
        // The body goes before the shape it points to; the descriptor, which the shape points to,
        // is freed last, by clearing the map.
        entry.body.reset();
        deleteScaledCollisionShape(entry.shape);
        entry.shape = nullptr;
    }
    bodies.clear();
}
