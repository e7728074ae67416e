#include "PhysicsTestSupport.h"

#include "objects/physics/ContactBatches.h"
#include "objects/physics/MyCollisionDispatcher.h"
#include "objects/physics/MyConstraintSolverPool.h"
#include "objects/physics/MyDiscreteDynamicsWorld.h"
#include "objects/physics/MyMLCPSolver.h"
#include "objects/physics/ParallelFor.h"

#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <BulletDynamics/ConstraintSolver/btPoint2PointConstraint.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <vector>

using namespace phystest;

namespace {

constexpr float Half = 0.125f;
constexpr float Spacing = 0.3f;

// Loose one-block bodies dropped as a jittered lattice onto a slab whose top is at z = 0, as
// players pile blocks; the lattice's columns stand around the vertical axis through
// (centre, centre).
class Pile {
public:
    Pile(int side, int layers, unsigned int workers) {
        physics = makeAligned<PhysicsBase>();
        physics->initWithWorkers(workers);
        physics->addStaticObject(&slab.body);
        std::mt19937 random(7);
        std::uniform_real_distribution<float> jitter(-0.04f, 0.04f);
        std::uniform_real_distribution<float> angle(-0.3f, 0.3f);
        btBoxShape* block = store.box(btVector3(Half, Half, Half));
        int32_t id = 1;
        for (int z = 0; z < layers; ++z) {
            for (int x = 0; x < side; ++x) {
                for (int y = 0; y < side; ++y) {
                    btTransform transform =
                        at(x * Spacing + jitter(random), y * Spacing + jitter(random), 0.3f + z * Spacing);
                    transform.setRotation(btQuaternion(angle(random), angle(random), 0.0f));
                    auto proxy = makeDynamicBox(id++, transform, block);
                    EXPECT_TRUE(physics->addBody(proxy));
                    blocks.push_back(proxy);
                }
            }
        }
        centre = (side - 1) * Spacing / 2;
    }
    ~Pile() {
        for (const auto& proxy : blocks) {
            physics->removeBody(proxy);
        }
        physics->removeStaticObject(&slab.body);
        physics->shutdown();
    }
    Pile(const Pile&) = delete;
    Pile& operator=(const Pile&) = delete;

    // The island as the world hands it to its solver: the moving bodies and their manifolds.
    std::vector<btCollisionObject*> bodies() const {
        std::vector<btCollisionObject*> result;
        for (const auto& proxy : blocks) {
            result.push_back(proxy->getRigidBody());
        }
        return result;
    }
    std::vector<btPersistentManifold*> manifolds() const {
        std::vector<btPersistentManifold*> result;
        MyCollisionDispatcher* dispatcher = physics->getDispatcher();
        for (int i = 0; i < dispatcher->getNumManifolds(); ++i) {
            btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(i);
            if (manifold->getNumContacts() > 0) {
                result.push_back(manifold);
            }
        }
        return result;
    }

    ShapeStore store;
    Terrain slab{btVector3(30, 30, 1), at(0, 0, -1)};
    std::shared_ptr<PhysicsBase> physics;
    std::vector<std::shared_ptr<BodyPhysicsProxy>> blocks;
    float centre = 0.0f;
};

struct Velocities {
    std::vector<btVector3> linear;
    std::vector<btVector3> angular;
};

Velocities velocitiesOf(const std::vector<btCollisionObject*>& bodies) {
    Velocities result;
    for (btCollisionObject* object : bodies) {
        const btRigidBody* body = btRigidBody::upcast(object);
        result.linear.push_back(body->getLinearVelocity());
        result.angular.push_back(body->getAngularVelocity());
    }
    return result;
}

void restore(const std::vector<btCollisionObject*>& bodies, const Velocities& velocities) {
    for (size_t i = 0; i < bodies.size(); ++i) {
        btRigidBody* body = btRigidBody::upcast(bodies[i]);
        body->setLinearVelocity(velocities.linear[i]);
        body->setAngularVelocity(velocities.angular[i]);
    }
}

// Exactly the same numbers, bit for bit.
void expectSame(const Velocities& a, const Velocities& b) {
    ASSERT_EQ(a.linear.size(), b.linear.size());
    int differing = 0;
    for (size_t i = 0; i < a.linear.size(); ++i) {
        for (int axis = 0; axis < 3; ++axis) {
            differing += a.linear[i][axis] != b.linear[i][axis] || a.angular[i][axis] != b.angular[i][axis];
        }
    }
    EXPECT_EQ(differing, 0);
}

btScalar solve(btConstraintSolver& solver, std::vector<btCollisionObject*>& bodies,
               std::vector<btPersistentManifold*>& manifolds, std::vector<btTypedConstraint*> constraints,
               PhysicsBase& physics) {
    return solver.solveGroup(bodies.data(), static_cast<int>(bodies.size()), manifolds.data(),
                             static_cast<int>(manifolds.size()), constraints.data(),
                             static_cast<int>(constraints.size()),
                             physics.getDynamicsWorld()->getSolverInfo(), nullptr, physics.getDispatcher());
}

} // namespace

// A pile of a few hundred blocks falls through the real step on several workers, is solved by the
// batched iterations, and settles: no block ever flies off, sinks through the slab or leaves the
// pile's footprint, and after ten seconds nearly all of them are still (the library's iterations
// also leave a few sliding then).
TEST(PileSolverTest, APileSettlesThroughTheStepWithoutExploding) {
    Pile pile(9, 6, 4);
    const float reach = pile.centre * std::sqrt(2.0f) + 2.5f;
    float fastest = 0.0f;
    float lowest = std::numeric_limits<float>::max();
    float widest = 0.0f;
    bool finite = true;
    for (int substep = 0; substep < 400; ++substep) {
        pile.physics->step(PhysicsBase::FixedStep);
        for (const auto& proxy : pile.blocks) {
            const btRigidBody* body = proxy->getRigidBody();
            const btVector3& origin = body->getWorldTransform().getOrigin();
            finite =
                finite && std::isfinite(origin.x()) && std::isfinite(origin.y()) && std::isfinite(origin.z());
            fastest = std::max(fastest, body->getLinearVelocity().length());
            lowest = std::min(lowest, origin.z());
            widest = std::max(widest, std::hypot(origin.x() - pile.centre, origin.y() - pile.centre));
        }
    }
    EXPECT_GT(pile.physics->getSolverPool()->getBatchedSolves(), 0);
    EXPECT_TRUE(finite);
    // The top row falls 1.5 m (about 5.5 m/s); a solve that blows up throws blocks far faster.
    EXPECT_LT(fastest, 8.0f);
    // A block resting on the slab has its centre 0.125 above it (less only while it lands).
    EXPECT_GT(lowest, 0.0f);
    EXPECT_LT(widest, reach);
    int moving = 0;
    for (const auto& proxy : pile.blocks) {
        const btRigidBody* body = proxy->getRigidBody();
        moving += body->isActive() && body->getLinearVelocity().length() > 0.1f;
    }
    EXPECT_LE(moving, static_cast<int>(pile.blocks.size()) / 20);
}

// The batched iterations solve the same island the same way on one worker and on eight, bit for
// bit: the batches of a phase touch different bodies, and the order of the rows is the batches'.
// With a joint in the island its rows run on the calling thread before each iteration's contacts.
TEST(PileSolverTest, ABatchedIslandComesOutTheSameOnOneWorkerAndOnEight) {
    for (const bool joined : {false, true}) {
        SCOPED_TRACE(joined ? "with a joint" : "contacts only");
        Pile pile(9, 6, 1);
        for (int substep = 0; substep < 60; ++substep) {
            pile.physics->step(PhysicsBase::FixedStep);
        }
        std::vector<btCollisionObject*> bodies = pile.bodies();
        std::vector<btPersistentManifold*> manifolds = pile.manifolds();
        btRigidBody& first = *pile.blocks[0]->getRigidBody();
        btRigidBody& second = *pile.blocks[1]->getRigidBody();
        btPoint2PointConstraint joint(first, second, btVector3(0, Spacing / 2, 0),
                                      btVector3(0, -Spacing / 2, 0));
        std::vector<btTypedConstraint*> constraints;
        if (joined) {
            constraints.push_back(&joint);
        }
        const btContactSolverInfo& info = pile.physics->getDynamicsWorld()->getSolverInfo();
        ASSERT_GT(MyMLCPSolver::estimateRows(manifolds.data(), static_cast<int>(manifolds.size()), nullptr, 0,
                                             info),
                  MyMLCPSolver::BatchedRows);
        const Velocities before = velocitiesOf(bodies);

        MyMLCPSolver solver;
        configureScheduler(1);
        solve(solver, bodies, manifolds, constraints, *pile.physics);
        const Velocities oneWorker = velocitiesOf(bodies);
        restore(bodies, before);
        configureScheduler(8);
        solve(solver, bodies, manifolds, constraints, *pile.physics);
        const Velocities eightWorkers = velocitiesOf(bodies);

        EXPECT_EQ(solver.getBatchedSolves(), 2);
        expectSame(oneWorker, eightWorkers);
        // The solve did move the bodies: the pile was still falling in on itself.
        int changed = 0;
        for (size_t i = 0; i < bodies.size(); ++i) {
            changed += oneWorker.linear[i] != before.linear[i];
        }
        EXPECT_GT(changed, static_cast<int>(bodies.size()) / 2);
        if (joined) {
            // The joint pulled its two blocks' points towards each other.
            EXPECT_NE(joint.getAppliedImpulse(), 0.0f);
        }
    }
}

// Islands the batches do not take keep the library's sequential iterations exactly: one below the
// batched row count, and a large one in which a block has its motion locked (the row functions
// write such a body although it takes no impulse, so two batches could write it at once).
TEST(PileSolverTest, IslandsTheBatchesDoNotTakeKeepTheLibrarysIterations) {
    for (const bool large : {false, true}) {
        SCOPED_TRACE(large ? "a large island with a locked block" : "a smaller island");
        Pile pile(large ? 9 : 4, large ? 6 : 3, 1);
        for (int substep = 0; substep < 60; ++substep) {
            pile.physics->step(PhysicsBase::FixedStep);
        }
        if (large) {
            pile.blocks[0]->getRigidBody()->setLinearFactor(btVector3(0, 0, 0));
        }
        std::vector<btCollisionObject*> bodies = pile.bodies();
        std::vector<btPersistentManifold*> manifolds = pile.manifolds();
        const btContactSolverInfo& info = pile.physics->getDynamicsWorld()->getSolverInfo();
        const int rows = MyMLCPSolver::estimateRows(manifolds.data(), static_cast<int>(manifolds.size()),
                                                    nullptr, 0, info);
        ASSERT_GT(rows, MyMLCPSolver::MaxMixedRows);
        ASSERT_EQ(rows > MyMLCPSolver::BatchedRows, large);
        const Velocities before = velocitiesOf(bodies);

        configureScheduler(4);
        MyMLCPSolver ours;
        solve(ours, bodies, manifolds, {}, *pile.physics);
        const Velocities ourResult = velocitiesOf(bodies);
        restore(bodies, before);
        btSequentialImpulseConstraintSolver library;
        solve(library, bodies, manifolds, {}, *pile.physics);

        EXPECT_EQ(ours.getSequentialSolves(), 1);
        EXPECT_EQ(ours.getBatchedSolves(), 0);
        expectSame(ourResult, velocitiesOf(bodies));
    }
}

// The batches of a phase never share a moving body, a row that touches only one moving body
// may share its static partner with any batch, and every row is in exactly one batch.
TEST(PileSolverTest, BatchesOfAPhaseShareNoMovingBody) {
    // A heap, and bodies strewn so wide that the grid must widen its cells to stay within its
    // chunk count.
    for (const float spread : {5.0f, 80.0f}) {
        SCOPED_TRACE(spread);
        const int Moving = spread < 10.0f ? 300 : 1500;
        btSolverBody blank;
        std::memset(static_cast<void*>(&blank), 0, sizeof(blank));
        btAlignedObjectArray<btSolverBody> bodies;
        bodies.resize(Moving + 1, blank);
        std::mt19937 random(3);
        std::uniform_real_distribution<float> place(0.0f, spread);
        for (int i = 0; i < Moving; ++i) {
            bodies[i].m_worldTransform = at(place(random), place(random), place(random) / spread);
            bodies[i].internalSetInvMass(btVector3(1.0f, 1.0f, 1.0f));
        }
        bodies[Moving].m_worldTransform = at(0, 0, -1);
        bodies[Moving].internalSetInvMass(btVector3(0.0f, 0.0f, 0.0f));
        // Pairs of near bodies, and bodies on the static one.
        std::vector<int> bodyA;
        std::vector<int> bodyB;
        for (int i = 0; i < Moving; ++i) {
            for (int j = i + 1; j < Moving; ++j) {
                if ((bodies[i].m_worldTransform.getOrigin() - bodies[j].m_worldTransform.getOrigin())
                        .length() < (spread < 10.0f ? 0.6f : 2.5f)) {
                    bodyA.push_back(i);
                    bodyB.push_back(j);
                }
            }
            if (i % 3 == 0) {
                bodyA.push_back(i);
                bodyB.push_back(Moving);
            }
        }
        ContactBatches batches;
        batches.build(bodies, bodyA, bodyB);
        const std::vector<int>& order = batches.getOrder();
        ASSERT_EQ(std::set<int>(order.begin(), order.end()).size(), bodyA.size());
        ASSERT_EQ(order.size(), bodyA.size());
        // Two rows per pair, so a batch's rows are its pairs' rows.
        std::vector<int> rowStart;
        for (size_t k = 0; k <= order.size(); ++k) {
            rowStart.push_back(static_cast<int>(2 * k));
        }
        batches.setRows(rowStart);
        ASSERT_GT(batches.getPhaseCount(), 1);
        std::vector<int> rowBatch(2 * order.size(), -1);
        for (int p = 0; p < batches.getPhaseCount(); ++p) {
            std::vector<int> owner(Moving, -1);
            for (int b = batches.getPhaseBatches(p); b < batches.getPhaseBatches(p + 1); ++b) {
                const ContactBatches::Range& rows = batches.getBatchRows(b);
                for (int row = rows.begin; row < rows.end; ++row) {
                    EXPECT_EQ(rowBatch[row], -1);
                    rowBatch[row] = b;
                    const int pair = order[row / 2];
                    for (int body : {bodyA[pair], bodyB[pair]}) {
                        if (body == Moving) {
                            continue;
                        }
                        EXPECT_TRUE(owner[body] == -1 || owner[body] == b)
                            << "body " << body << " phase " << p;
                        owner[body] = b;
                    }
                }
            }
        }
        EXPECT_EQ(std::count(rowBatch.begin(), rowBatch.end(), -1), 0);
    }
}
