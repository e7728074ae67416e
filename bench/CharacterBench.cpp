#include "BenchTasks.h"
#include "objects/physics/BodyPhysicsBuilder.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "objects/physics/CharacterController.h"
#include "objects/physics/DynamicMotionState.h"
#include "objects/physics/MyDiscreteDynamicsWorld.h"
#include "objects/physics/PhysicsBase.h"
#include "objects/shapes/CharacterCapsuleShape.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletDynamics/Character/btKinematicCharacterController.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Cost of the characters in a 0.025 s physics substep: walkers among 1,000 resting crates (cubes
// of 0.5, mass 10, higher than the step) on a slab, in a grid 1.5 apart with room to walk between
// them; each walker walks at 4 units/s on a circle of radius 2, so that now and then it walks
// into a crate and pushes it.
//
// Variants, all in the project's physics world (PhysicsBase, one worker, the step run as a
// chore of the scheduler as the physics task runs it):
//   NoCharacters: the same world without anyone in it.
//   Ours/walkers:n: n characters moved by CharacterController, added as the game adds them.
//   LibraryKinematic/walkers:n: n capsules of the same size moved by the physics library's own
//     btKinematicCharacterController (same step height, gravity, slope limit, jump and fall
//     speeds, same collision group and mask). Its ghost carries the library's character flag
//     instead of ours (it takes ground only from a ghost with contact response), so the crates
//     meet it as an immovable object.
// The iteration time is the whole substep. The counter controller_us is the time of one
// character's update in one substep, measured around the update itself (the physics world runs
// its actions one after another). awakeBodies counts the crates awake at the end, movedBodies
// those more than 0.05 from where they were placed; walkerFromStart is a walker's mean distance
// from its start, walkerHighest the highest capsule centre (0.7 standing on the slab).

namespace {

constexpr float FixedStep = PhysicsBase::FixedStep;
constexpr float CrateHalf = 0.25f;
constexpr float CrateMass = 10.0f;
constexpr int GridX = 40;
constexpr int GridY = 25;
constexpr float Spacing = 1.5f;
constexpr int SettleSubsteps = 80;
constexpr float WalkSpeed = 4.0f;
// Turn per substep of a walker's direction: 2 rad/s at 4 units/s is a circle of radius 2.
constexpr float TurnPerSubstep = 0.05f;

enum Kind { NoCharacters = 0, Ours = 1, LibraryKinematic = 2 };

// Time spent in the updates of the timed controllers. The physics world runs its actions one
// after another on the stepping thread.
struct UpdateClock {
    int64_t nanoseconds = 0;
    int64_t updates = 0;
};

template <typename Base>
class Timed : public Base {
public:
    template <typename... Args>
    explicit Timed(UpdateClock& clock, Args&&... args) : Base(std::forward<Args>(args)...), clock(clock) {}

    void updateAction(btCollisionWorld* world, btScalar dt) override {
        const auto start = std::chrono::steady_clock::now();
        Base::updateAction(world, dt);
        clock.nanoseconds +=
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                .count();
        ++clock.updates;
    }

private:
    UpdateClock& clock;
};

btTransform pose(float x, float y, float z) {
    btTransform transform;
    transform.setIdentity();
    transform.setOrigin(btVector3(x, y, z));
    return transform;
}

// The slab and the resting crates, built the way the game builds a dynamic body of one part.
struct Scene {
    btBoxShape crate{btVector3(CrateHalf, CrateHalf, CrateHalf)};
    btBoxShape slabShape{btVector3(80.0f, 80.0f, 1.0f)};
    std::unique_ptr<btRigidBody> slab;
    std::vector<std::shared_ptr<BodyPhysicsProxy>> proxies;

    Scene() {
        slab = std::make_unique<btRigidBody>(
            btRigidBody::btRigidBodyConstructionInfo(0.0f, nullptr, &slabShape));
        slab->setWorldTransform(pose(0.0f, 0.0f, -1.0f));
        slab->setFriction(2.35f);
        int32_t id = 1;
        for (int x = 0; x < GridX; ++x) {
            for (int y = 0; y < GridY; ++y) {
                add(id++, pose(x * Spacing, y * Spacing, CrateHalf + 0.01f));
            }
        }
    }

    void add(int32_t id, const btTransform& transform) {
        auto proxy = std::make_shared<BodyPhysicsProxy>(transform);
        auto* compound = new btCompoundShape(true);
        compound->addChildShape(btTransform::getIdentity(), &crate);
        proxy->setShape(compound);
        auto* motionState = new DynamicMotionState(transform, id);
        proxy->setMotionState(motionState);
        btVector3 inertia(0.0f, 0.0f, 0.0f);
        compound->calculateLocalInertia(CrateMass, inertia);
        const btRigidBody::btRigidBodyConstructionInfo info =
            BodyPhysicsBuilder::movingBodyInfo(CrateMass, motionState, compound, inertia);
        auto* body = new btRigidBody(info);
        body->setContactProcessingThreshold(0.02f);
        proxy->setRigidBody(body);
        proxy->setBodyId(id);
        proxy->setDynamic(true);
        proxies.push_back(proxy);
    }

    // Bodies more than 0.05 away from where they were placed.
    int movedBodies() const {
        int moved = 0;
        for (const auto& proxy : proxies) {
            const btVector3 at = proxy->getRigidBody()->getCenterOfMassPosition();
            const int32_t index = proxy->getBodyId() - 1;
            const btVector3 placed((index / GridY) * Spacing, (index % GridY) * Spacing, at.z());
            moved += (at - placed).length() > 0.05f ? 1 : 0;
        }
        return moved;
    }

    int awakeBodies() const {
        int awake = 0;
        for (const auto& proxy : proxies) {
            awake += proxy->getRigidBody()->isActive() ? 1 : 0;
        }
        return awake;
    }
};

// One walker of either kind: the capsule on its ghost object and the controller that moves it.
struct Walker {
    Walker(Kind kind, int32_t id, const btVector3& at, UpdateClock& clock)
        : kind(kind), start(at), shape(CharacterCapsuleShape::StandingHeight) {
        ghost.setWorldTransform(pose(at.x(), at.y(), at.z()));
        ghost.setCollisionShape(&shape);
        ghost.setActivationState(DISABLE_DEACTIVATION);
        if (kind == Ours) {
            ghost.setCollisionFlags(btCollisionObject::CF_KINEMATIC_OBJECT |
                                    btCollisionObject::CF_NO_CONTACT_RESPONSE);
            ours = makeAligned<Timed<CharacterController>>(clock, id, &ghost, &shape);
            ours->warp(at);
        } else {
            // The library's controller counts ground only for a ghost with contact response;
            // its own character flag is what it is made for.
            ghost.setCollisionFlags(btCollisionObject::CF_CHARACTER_OBJECT);
            library = std::make_unique<Timed<btKinematicCharacterController>>(
                clock, &ghost, &shape, CharacterController::StepHeight, btVector3(0.0f, 0.0f, 1.0f));
            library->setGravity(btVector3(0.0f, 0.0f, -CharacterController::Gravity));
            library->setMaxSlope(CharacterController::MaxSlopeRadians);
            library->setJumpSpeed(CharacterController::JumpSpeed);
            library->setFallSpeed(CharacterController::MaxFallSpeed);
        }
    }

    void addTo(PhysicsBase& physics) {
        if (kind == Ours) {
            physics.addCharacter(ours);
        } else {
            physics.getDynamicsWorld()->addCollisionObject(&ghost, PhysicsBase::GroupCharacter, -1);
            physics.getDynamicsWorld()->addAction(library.get());
        }
    }
    void removeFrom(PhysicsBase& physics) {
        if (kind == Ours) {
            physics.removeCharacter(ours);
        } else {
            physics.getDynamicsWorld()->removeAction(library.get());
            physics.getDynamicsWorld()->removeCollisionObject(&ghost);
        }
    }
    void walk(float angle) {
        const btVector3 velocity(std::cos(angle) * WalkSpeed, std::sin(angle) * WalkSpeed, 0.0f);
        if (kind == Ours) {
            ours->setWalkVelocity(velocity);
        } else {
            // The library's controller takes the distance of one substep.
            library->setWalkDirection(velocity * FixedStep);
        }
    }

    Kind kind;
    btVector3 start;
    CharacterCapsuleShape shape;
    btPairCachingGhostObject ghost;
    std::shared_ptr<CharacterController> ours;
    std::unique_ptr<btKinematicCharacterController> library;
};

void BM_Characters(benchmark::State& state) {
    const Kind kind = static_cast<Kind>(state.range(0));
    const int count = kind == NoCharacters ? 0 : static_cast<int>(state.range(1));
    auto physics = makeAligned<PhysicsBase>();
    physics->initWithWorkers(1);
    Scene scene;
    physics->addStaticObject(scene.slab.get());
    for (auto& proxy : scene.proxies) {
        physics->addBody(proxy);
    }
    runAsTask([&] {
        for (int i = 0; i < SettleSubsteps; ++i) {
            physics->step(FixedStep);
        }
    });

    // Walkers stand in the gaps between the bodies, on a grid of 8 x 8 places.
    UpdateClock clock;
    std::vector<std::unique_ptr<Walker>> walkers;
    for (int i = 0; i < count; ++i) {
        const float x = (2.5f + static_cast<float>((i % 8) * 5)) * Spacing;
        const float y = (2.5f + static_cast<float>((i / 8) * 3)) * Spacing;
        walkers.push_back(std::make_unique<Walker>(kind, i + 1, btVector3(x, y, 0.75f), clock));
        walkers.back()->addTo(*physics);
    }
    int64_t substep = 0;
    const auto walkAll = [&] {
        for (size_t i = 0; i < walkers.size(); ++i) {
            walkers[i]->walk(static_cast<float>(i) * 0.7f + TurnPerSubstep * static_cast<float>(substep));
        }
        ++substep;
    };
    runAsTask([&] {
        for (int i = 0; i < SettleSubsteps; ++i) {
            walkAll();
            physics->step(FixedStep);
        }
    });
    clock = UpdateClock{};

    for (auto _ : state) {
        double seconds = 0.0;
        walkAll();
        runAsTask([&] {
            const auto start = std::chrono::steady_clock::now();
            physics->step(FixedStep);
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        });
        state.SetIterationTime(seconds);
    }

    state.counters["walkers"] = count;
    state.counters["controller_us"] =
        clock.updates > 0 ? static_cast<double>(clock.nanoseconds) / static_cast<double>(clock.updates) / 1e3
                          : 0.0;
    state.counters["awakeBodies"] = scene.awakeBodies();
    state.counters["movedBodies"] = scene.movedBodies();
    double highest = 0.0;
    double travelled = 0.0;
    for (const auto& walker : walkers) {
        const btVector3 at = walker->ghost.getWorldTransform().getOrigin();
        highest = std::max(highest, static_cast<double>(at.z()));
        travelled += (at - walker->start).length();
    }
    state.counters["walkerHighest"] = highest;
    state.counters["walkerFromStart"] =
        walkers.empty() ? 0.0 : travelled / static_cast<double>(walkers.size());

    for (auto& walker : walkers) {
        walker->removeFrom(*physics);
    }
    for (auto& proxy : scene.proxies) {
        physics->removeBody(proxy);
    }
    physics->removeStaticObject(scene.slab.get());
    physics->shutdown();
}

int registerAll() {
    constexpr int Iterations = 400;
    benchmark::RegisterBenchmark("NoCharacters", BM_Characters)
        ->Args({NoCharacters, 0})
        ->Iterations(Iterations)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    for (Kind kind : {Ours, LibraryKinematic}) {
        for (int count : {1, 16, 64}) {
            const std::string name =
                std::string(kind == Ours ? "Ours" : "LibraryKinematic") + "/walkers:" + std::to_string(count);
            benchmark::RegisterBenchmark(name.c_str(), BM_Characters)
                ->Args({kind, count})
                ->Iterations(Iterations)
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond);
        }
    }
    return 0;
}

const int registered = registerAll();

} // namespace
