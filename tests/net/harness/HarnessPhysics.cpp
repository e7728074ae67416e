/*
 * Provides a Bullet world with a flat static ground whose top lies at z = 0, and steps a registry
 * through it. After hook, each physics tick inside step also calls the registry's physicsTick.
 */
#include "HarnessPhysics.h"

#include "app/Aligned16Base.h"
#include "objects/model/GOMBase.h"
#include "objects/physics/PhysicsBase.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>
#include <cmath>

namespace {

// Half the width of one tile of a wide ground.
constexpr float TileHalfSize = 64.0f;

} // namespace

HarnessPhysics::HarnessPhysics(float groundHalfSize) {
    physics = makeAligned<PhysicsBase>();
    physics->initWithWorkers(1);
    // Tiles per side, each at most TileHalfSize * 2 wide; a narrow ground is one box.
    const int tiles = std::max(1, static_cast<int>(std::ceil(groundHalfSize / TileHalfSize)));
    // A half size of 100 gives 2 tiles per side with half width 50, centred at -50 and 50.
    const float half = groundHalfSize / static_cast<float>(tiles);
    groundShape = std::make_unique<btBoxShape>(btVector3(half, half, 0.5f));
    for (int x = 0; x < tiles; ++x) {
        for (int y = 0; y < tiles; ++y) {
            const btVector3 centre(-groundHalfSize + half * static_cast<float>(2 * x + 1),
                                   -groundHalfSize + half * static_cast<float>(2 * y + 1), -0.5f);
            // Zero mass makes the tile static. All tiles share one shape, which must outlive them.
            auto tile = std::make_unique<btRigidBody>(
                btRigidBody::btRigidBodyConstructionInfo(0.0f, nullptr, groundShape.get()));
            tile->setWorldTransform(btTransform(btMatrix3x3::getIdentity(), centre));
            physics->addStaticObject(tile.get());
            ground.push_back(std::move(tile));
        }
    }
}

HarnessPhysics::~HarnessPhysics() {
    // Teardown runs in dependency order: the callback goes first because it refers to the
    // registry, tiles leave the world before it is destroyed, and the shape goes last.
    physics->setTickCallback({});
    for (const auto& tile : ground) {
        physics->removeStaticObject(tile.get());
    }
    physics.reset();
    ground.clear();
    groundShape.reset();
}

void HarnessPhysics::hook(GOMBase& registry) {
    // The registry is captured by reference, so it must outlive the ticking.
    physics->setTickCallback([&registry](float stepTime) { registry.physicsTick(stepTime); });
}

void HarnessPhysics::step(GOMBase& registry, float dt) {
    registry.prePhysics(dt);
    physics->step(dt);
}
