#pragma once

// The host of the request tests: physics with a ground slab whose top is at z = 0.02 (so parts
// standing on it at cell height 0 reach 0.02 into it, as parts on terrain do), the game's parts,
// the replication manager and the registry, beside the loopback server with Ada (100) and Brin
// (200) joined.
#include "NetworkTestDoubles.h"
#include "ReplicationTestSupport.h"

#include "net/NetObjManager.h"
#include "objects/model/GOMBase.h"
#include "objects/physics/PhysicsBase.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <cstdint>
#include <memory>

class SlabHostFixture : public LoopbackFixture {
protected:
    static constexpr uint64_t Ada = 100;
    static constexpr uint64_t Brin = 200;

    SlabHostFixture()
        : slabShape(btVector3(40.0f, 40.0f, 0.5f)),
          slab(btRigidBody::btRigidBodyConstructionInfo(0.0f, nullptr, &slabShape)) {
        physics = makeAligned<PhysicsBase>();
        physics->initWithWorkers(1);
        slab.setWorldTransform(btTransform(btMatrix3x3::getIdentity(), btVector3(0.0f, 0.0f, -0.48f)));
        physics->addStaticObject(&slab);
        manager = std::make_unique<NetObjManager>();
        manager->init();
        registry = std::make_unique<GOMBase>(physics);
        registry->initialize();
    }
    ~SlabHostFixture() override { endHost(); }

    // Ada and Brin join.
    void SetUp() override {
        LoopbackFixture::SetUp();
        joinClient(Ada, "Ada");
        joinClient(Brin, "Brin");
    }

    // The host's world goes (registry first, then the replication manager, then the physics),
    // so that a client world may be made in this process.
    void endHost() {
        if (!physics) {
            return;
        }
        registry.reset();
        manager.reset();
        physics->removeStaticObject(&slab);
        physics.reset();
    }

    // One host frame: the registry's pass, the server's sends, a physics step, the finishing
    // pass and the states.
    void frame(int count = 1) {
        for (int i = 0; i < count; ++i) {
            registry->synchronizedUpdate(PhysicsBase::FixedStep);
            communication().update(*server.getSendInterface());
            physics->step(PhysicsBase::FixedStep);
            registry->finishUpdate(PhysicsBase::FixedStep);
            communication().sendStateUpdates(*server.getSendInterface());
        }
    }

    repltest::PartDatabase parts;
    std::shared_ptr<PhysicsBase> physics;
    btBoxShape slabShape;
    btRigidBody slab;
    std::unique_ptr<NetObjManager> manager;
    std::unique_ptr<GOMBase> registry;
};
