/*
 * Builds the ground blocks in three passes: heights are sampled into one shared array, each tile
 * makes its shape from its own window of that array, and bodies are then created and entered in
 * the block map. New blocks go on the add list and the ones they replace on the removal list;
 * commit applies both lists to the physics world, and clearLists must follow it, not precede it.
 * Lists and map share ownership of the blocks, so a replaced block lives on until its list is
 * cleared.
 */
#include "terrain/physics/SimplePhysicsTerrainSurface.h"

#include "objects/physics/PhysicsBase.h"
#include "platform/Concurrency.h"
#include "terrain/generation/ITerrainGenerator.h"
#include "terrain/physics/Terrain3TilePhysics.h"

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>
#include <cstddef>
#include <vector>

SimplePhysicsTerrainSurface::SimplePhysicsTerrainSurface(int size) : half(std::max(size, 0) / 2) {}

SimplePhysicsTerrainSurface::~SimplePhysicsTerrainSurface() {
    shutdown();
}

void SimplePhysicsTerrainSurface::build(int minX, int minY, int maxX, int maxY, ITerrainGenerator& generator,
                                        Threads threads) {
    const int hb = half / BlockSize;
    // Truncation keeps partly covered edge blocks out on both sides: a range from -40 to 40 gives
    // blocks -1 and 0, which span -32 to 32.
    const int firstY = std::max(minY / BlockSize, -hb);
    const int endY = std::min(maxY / BlockSize, hb);
    const int firstX = std::max(minX / BlockSize, -hb);
    const int endX = std::min(maxX / BlockSize, hb);
    // An empty range must leave here, since a negative column or row count would become a huge
    // unsigned size below.
    if (firstX >= endX || firstY >= endY) {
        return;
    }
    const int columns = endX - firstX;
    const int rows = endY - firstY;

    // Every grid height of the blocks and the ring around them, asked once.
    constexpr int Spacing = Terrain3TilePhysics::Spacing;
    constexpr int PointsPerBlock = BlockSize / Spacing;
    // A run of blocks needs one point more than it has steps, plus one ring point at either end,
    // hence the 3.
    const std::size_t wide = std::size_t(columns) * PointsPerBlock + 3;
    const std::size_t high = std::size_t(rows) * PointsPerBlock + 3;
    const int x0 = firstX * BlockSize - Spacing;
    const int y0 = firstY * BlockSize - Spacing;
    std::vector<float> heights(wide * high);
    for (std::size_t r = 0; r < high; ++r) {
        for (std::size_t c = 0; c < wide; ++c) {
            heights[r * wide + c] = generator.getGridHeight(x0 + int(c) * Spacing, y0 + int(r) * Spacing, 0);
        }
    }

    // Blocks are allocated before the shapes are made, so each call of makeShape changes only its
    // own block and merely reads the shared heights.
    std::vector<std::shared_ptr<P>> made(std::size_t(columns) * std::size_t(rows));
    for (auto& block : made) {
        block = std::make_shared<P>();
        block->tile = makeAligned<Terrain3TilePhysics>();
    }
    const auto makeShape = [&](int k) {
        // Block k counts along x first: with 44 columns, k = 45 is row 1, column 1. The pointer
        // passed is that block's ring corner, one step before its own corner on both axes, and the
        // stride is the whole array's width. Neighbouring windows overlap, so both blocks see the
        // same heights along their common edge.
        const std::size_t row = std::size_t(k / columns) * PointsPerBlock;
        const std::size_t column = std::size_t(k % columns) * PointsPerBlock;
        made[std::size_t(k)]->tile->build(&heights[row * wide + column], wide);
    };
    if (threads == Threads::Workers) {
        Concurrency::parallel_for(0, int(made.size()), makeShape);
    } else {
        for (int k = 0; k < int(made.size()); ++k) {
            makeShape(k);
        }
    }

    for (int by = firstY; by < endY; ++by) {
        for (int bx = firstX; bx < endX; ++bx) {
            const std::shared_ptr<P>& block = made[std::size_t((by - firstY) * columns + (bx - firstX))];
            btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, block->tile->getShape().get(),
                                                          btVector3(0.0f, 0.0f, 0.0f));
            info.m_restitution = 0.0f;
            info.m_startWorldTransform.setIdentity();
            info.m_startWorldTransform.setOrigin(
                btVector3(float(BlockSize * bx), float(BlockSize * by), -Sink));
            block->body = std::shared_ptr<btRigidBody>(new btRigidBody(info));
            // The flags are added to the existing ones, because the constructor has already marked
            // the massless body as static.
            block->body->setCollisionFlags(block->body->getCollisionFlags() |
                                           btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK |
                                           btCollisionObject::CF_DISABLE_VISUALIZE_OBJECT);

            auto& slot = blocks[{bx, by}];
            // A new key yields a null slot. An old block has to be listed before the slot is
            // overwritten, or its body could be freed while still in the physics world.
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
            // A body has a broadphase handle only while it is in a world.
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
        // Replaced blocks are no longer in the map, so those still listed need a loop of their
        // own.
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
