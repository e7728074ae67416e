#include "terrain/physics/SimplePhysicsTerrainSurface.h"

#include "objects/physics/PhysicsBase.h"
#include "terrain/physics/Terrain3TilePhysics.h"

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>

SimplePhysicsTerrainSurface::SimplePhysicsTerrainSurface(int size) : half(std::max(size, 0) / 2) {}

SimplePhysicsTerrainSurface::~SimplePhysicsTerrainSurface() {
    shutdown();
}

void SimplePhysicsTerrainSurface::build(int minX, int minY, int maxX, int maxY,
                                        ITerrainGenerator& generator) {
    const int hb = half / BlockSize;
    const int firstY = std::max(minY / BlockSize, -hb);
    const int endY = std::min(maxY / BlockSize, hb);
    const int firstX = std::max(minX / BlockSize, -hb);
    const int endX = std::min(maxX / BlockSize, hb);
    for (int by = firstY; by < endY; ++by) {
        for (int bx = firstX; bx < endX; ++bx) {
            auto block = std::make_shared<P>();
            block->tile = makeAligned<Terrain3TilePhysics>();
            block->tile->build(BlockSize * bx, BlockSize * by, generator);

            btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, block->tile->getShape().get(),
                                                          btVector3(0.0f, 0.0f, 0.0f));
            info.m_restitution = 0.0f;
            info.m_startWorldTransform.setIdentity();
            info.m_startWorldTransform.setOrigin(
                btVector3(float(BlockSize * bx), float(BlockSize * by), -Sink));
            block->body = std::shared_ptr<btRigidBody>(new btRigidBody(info));
            block->body->setCollisionFlags(block->body->getCollisionFlags() |
                                           btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK |
                                           btCollisionObject::CF_DISABLE_VISUALIZE_OBJECT);

            auto& slot = blocks[{bx, by}];
            if (slot) {
                removalList.push_back(slot);
            }
            slot = block;
            addList.push_back(block);
        }
    }
}

void SimplePhysicsTerrainSurface::commit() {
    PhysicsBase* target = PhysicsBase::getInstance();
    if (target == nullptr || target->getDynamicsWorld() == nullptr) {
        return;
    }
    const auto lock = target->lockWorld();
    if (physics == target) {
        for (const auto& block : removalList) {
            if (block->body->getBroadphaseHandle() != nullptr) {
                target->removeStaticObject(block->body.get());
            }
        }
    }
    physics = target;
    for (const auto& block : addList) {
        physics->addStaticObject(block->body.get());
    }
}

void SimplePhysicsTerrainSurface::clearLists() {
    addList.clear();
    removalList.clear();
}

void SimplePhysicsTerrainSurface::shutdown() {
    if (physics != nullptr && physics == PhysicsBase::getInstance()) {
        const auto lock = physics->lockWorld();
        for (const auto& block : removalList) {
            physics->removeStaticObject(block->body.get());
        }
        for (const auto& [key, block] : blocks) {
            physics->removeStaticObject(block->body.get());
        }
    }
    physics = nullptr;
    clearLists();
    blocks.clear();
}
