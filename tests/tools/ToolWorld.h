#pragma once

#include "BrasswickPaths.h"
#include "net/ClientRequestQueues.h"
#include "objects/database/ShapeManager.h"
#include "objects/lift/Lift.h"
#include "objects/model/ChildShape.h"
#include "objects/model/DynamicBody.h"
#include "objects/model/GOMBase.h"
#include "objects/model/RotationalJoint.h"
#include "objects/model/StaticBody.h"
#include "objects/physics/AimHit.h"
#include "objects/physics/Physics.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace tooltest {

// The states of a tool's action button, as a tool's use or update receives them.
namespace buttons {
constexpr int32_t Idle = 0;
constexpr int32_t Pressed = 1;
constexpr int32_t Held = 2;
constexpr int32_t Released = 3;
} // namespace buttons

inline const ItemUuid woodUuid = makeItemUuid("a6c6ce30-dd47-4587-b475-085d55c6a3b4");
inline const ItemUuid bearingUuid = makeItemUuid("69e362c3-32aa-4cd1-adc0-dcfc47b92c0d");
inline const ItemUuid smallBoxUuid = makeItemUuid("1b0dbc5e-ae5d-4f4d-a5b0-65f6e26f7e77");
inline const ItemUuid boxUuid = makeItemUuid("b8842fae-bb87-4e00-b49b-1c71a2c084f3");
inline const ItemUuid smallWheelUuid = makeItemUuid("4a1b886b-913e-4aad-b5b6-6e41b0db23a6");

inline btTransform at(float x, float y, float z) {
    return btTransform(btQuaternion::getIdentity(), btVector3(x, y, z));
}

// What every test shares (building a physics world reserves its large contact pools): the
// game's part database and a physics world whose terrain top lies at z = 0 (a static object
// without a game record).
struct SharedToolWorld {
    SharedToolWorld()
        : database(ShapeManager::Paths::inFolder(std::filesystem::path(BRASSWICK_SOURCE_DIR) / "data" /
                                                 "Objects" / "Database")),
          physics(makeAligned<Physics>()), groundShape(btVector3(50.0f, 50.0f, 1.0f)),
          ground(btRigidBody::btRigidBodyConstructionInfo(0.0f, nullptr, &groundShape)) {
        database.loadShapeSets();
        physics->initWithWorkers(1);
        ground.setWorldTransform(at(0.0f, 0.0f, -1.0f));
        physics->addStaticObject(&ground);
    }
    ~SharedToolWorld() {
        physics->removeStaticObject(&ground);
        physics->shutdown();
    }
    static SharedToolWorld& get() {
        static SharedToolWorld shared;
        return shared;
    }

    ShapeManager database;
    std::shared_ptr<Physics> physics;
    btBoxShape groundShape;
    btRigidBody ground;
};

// The shared world with a registry of this test's own over it, as a client has them. Bodies
// and parts are added as the network would add them; synchronize builds their physics.
class ToolWorld {
public:
    ToolWorld() : database(SharedToolWorld::get().database), physics(SharedToolWorld::get().physics) {
        registry = std::make_unique<GOMBase>(physics);
        registry->initialize();
    }
    ~ToolWorld() {
        // Joint constraints first: none may outlive a physics body it holds.
        for (const auto& [id, proxy] : PhysicsBase::JointMap(physics->getJoints())) {
            physics->removeJoint(proxy);
        }
        for (const auto& [id, proxy] : PhysicsBase::BodyMap(physics->getBodies())) {
            physics->removeBody(proxy);
        }
        registry.reset();
    }
    ToolWorld(const ToolWorld&) = delete;
    ToolWorld& operator=(const ToolWorld&) = delete;

    template <class Kind = StaticBody>
    std::shared_ptr<RigidBody> addBody(int32_t id,
                                       const btTransform& transform = btTransform::getIdentity()) {
        std::shared_ptr<RigidBody> body = makeAligned<Kind>(transform, id);
        body->init(body);
        registry->addBody(body);
        return body;
    }
    std::shared_ptr<ChildShape> addPart(const std::shared_ptr<RigidBody>& body, int32_t id, const Vec3i& cell,
                                        std::shared_ptr<Shape> shape, const Vec3i& zAxis = {0, 0, 1},
                                        const Vec3i& xAxis = {1, 0, 0}) {
        auto part = makeAligned<ChildShape>(cell, zAxis, xAxis, std::move(shape), id);
        part->setSelf(part);
        registry->addChildShape(part);
        body->addChildShape(part);
        return part;
    }
    std::shared_ptr<ChildShape> addBlock(const std::shared_ptr<RigidBody>& body, int32_t id,
                                         const Vec3i& cell, const Vec3i& size = {1, 1, 1}) {
        return addPart(body, id, cell, database.createBoxShape(woodUuid, 0, size));
    }
    // A bearing standing on the part's cell, its axis along `zAxis` (up unless told), its far
    // side free.
    std::shared_ptr<Joint> addBearing(int32_t id, const std::shared_ptr<ChildShape>& part, const Vec3i& cell,
                                      const Vec3i& zAxis = {0, 0, 1}, const Vec3i& xAxis = {1, 0, 0}) {
        auto joint = makeAligned<RotationalJoint>(id, bearingUuid, 0u);
        joint->init(joint);
        joint->setAttachmentA(cell, zAxis, xAxis, part);
        part->addJoint(cell, joint);
        registry->addJoint(joint);
        return joint;
    }
    std::shared_ptr<Lift> addLift(int32_t id) {
        auto lift = makeAligned<Lift>(id, uint64_t(1));
        lift->init(lift);
        registry->addLift(lift);
        return lift;
    }
    // The registry's synchronised pass: new and changed bodies get their physics.
    void synchronize() { registry->synchronizedUpdate(0.016f); }

    // The aim ray from `from` along `direction` (7.5 long), as the player casts it.
    AimHit aim(const btVector3& from, const btVector3& direction) {
        AimHit hit;
        physics->rayTestAim(from, direction.normalized() * 7.5f, nullptr, hit);
        return hit;
    }
    AimHit aimDown(float x, float y, float height = 5.0f) {
        return aim(btVector3(x, y, height), btVector3(0.0f, 0.0f, -1.0f));
    }

    ShapeManager& database;
    std::shared_ptr<Physics> physics;
    std::unique_ptr<GOMBase> registry;
    ClientRequestQueues queues;
};

template <class T>
std::vector<T> drain(RingBuffer<T>& queue) {
    std::vector<T> out;
    while (!queue.empty()) {
        out.push_back(queue.popFront());
    }
    return out;
}

} // namespace tooltest
