#include "objects/physics/MyMLCPSolver.h"

#include "objects/physics/ParallelFor.h"

#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <BulletDynamics/ConstraintSolver/btContactSolverInfo.h>
#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>
#include <BulletDynamics/ConstraintSolver/btTypedConstraint.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// Manifolds whose rows one chunk of the row making writes.
constexpr int ManifoldGrain = 32;

// The solver modes the batched iterations follow: the library's defaults for a contact's rows
// (one friction direction, velocity-dependent or cached) without warm starting, in order.
constexpr int UnbatchedModes = SOLVER_USE_WARMSTARTING | SOLVER_USE_2_FRICTION_DIRECTIONS |
                               SOLVER_RANDMIZE_ORDER | SOLVER_INTERLEAVE_CONTACT_AND_FRICTION_CONSTRAINTS;

// How the solver takes a body of a contact (as the library's getOrInitSolverBody does).
enum class ContactBody {
    Moving,     // a solver body of its own, written only by the batch that owns it
    Fixed,      // the one fixed body of the solver, never written
    Unbatchable // a solver body the row functions write but the batching takes for fixed
};

ContactBody contactBody(const btCollisionObject* object) {
    const btRigidBody* body = btRigidBody::upcast(object);
    if (body == nullptr) {
        return ContactBody::Fixed;
    }
    if (body->isKinematicObject()) {
        return ContactBody::Unbatchable;
    }
    if (body->getInvMass() == 0.0f) {
        return ContactBody::Fixed;
    }
    // The batching tells moving bodies by the first component of their solver inverse mass.
    return body->getInvMass() * body->getLinearFactor().x() > 0.0f ? ContactBody::Moving
                                                                   : ContactBody::Unbatchable;
}

} // namespace

MyMLCPSolver::MyMLCPSolver() : btMLCPSolver(nullptr) {
    setMLCPSolver(&dantzig);
}

MyMLCPSolver::~MyMLCPSolver() = default;

int MyMLCPSolver::estimateRows(btPersistentManifold* const* manifolds, int numManifolds,
                               btTypedConstraint* const* constraints, int numConstraints,
                               const btContactSolverInfo& info) {
    const int rowsPerContact = (info.m_solverMode & SOLVER_USE_2_FRICTION_DIRECTIONS) != 0 ? 3 : 2;
    int rows = 0;
    for (int i = 0; i < numManifolds; ++i) {
        rows += manifolds[i]->getNumContacts() * rowsPerContact;
    }
    for (int i = 0; i < numConstraints; ++i) {
        if (constraints[i]->isEnabled()) {
            rows += 6;
        }
    }
    return rows;
}

bool MyMLCPSolver::hasSpringRows(btTypedConstraint* const* constraints, int numConstraints) {
    for (int i = 0; i < numConstraints; ++i) {
        btTypedConstraint* constraint = constraints[i];
        if (!constraint->isEnabled() || constraint->getConstraintType() != D6_SPRING_2_CONSTRAINT_TYPE) {
            continue;
        }
        auto* spring = static_cast<btGeneric6DofSpring2Constraint*>(constraint);
        for (int axis = 0; axis < 3; ++axis) {
            if (spring->getTranslationalLimitMotor()->m_enableSpring[axis] ||
                spring->getRotationalLimitMotor(axis)->m_enableSpring) {
                return true;
            }
        }
    }
    return false;
}

btScalar MyMLCPSolver::solveGroup(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds,
                                  int numManifolds, btTypedConstraint** constraints, int numConstraints,
                                  const btContactSolverInfo& info, btIDebugDraw* debugDrawer,
                                  btDispatcher* dispatcher) {
    const int rows = estimateRows(manifolds, numManifolds, constraints, numConstraints, info);
    sequential = rows > MaxMixedRows;
    batched = sequential && rows > batchedRows && listBatchedManifolds(manifolds, numManifolds, info);
    if (sequential) {
        ++sequentialSolves;
        batchedSolves += batched ? 1 : 0;
    } else {
        sequential = hasSpringRows(constraints, numConstraints);
    }
    return btMLCPSolver::solveGroup(bodies, numBodies, manifolds, numManifolds, constraints, numConstraints,
                                    info, debugDrawer, dispatcher);
}

btScalar MyMLCPSolver::solveGroupCacheFriendlySetup(btCollisionObject** bodies, int numBodies,
                                                    btPersistentManifold** manifolds, int numManifolds,
                                                    btTypedConstraint** constraints, int numConstraints,
                                                    const btContactSolverInfo& info,
                                                    btIDebugDraw* debugDrawer) {
    if (batched) {
        setupBatched(bodies, numBodies, constraints, numConstraints, info);
        return 0.0f;
    }
    if (sequential) {
        return btSequentialImpulseConstraintSolver::solveGroupCacheFriendlySetup(
            bodies, numBodies, manifolds, numManifolds, constraints, numConstraints, info, debugDrawer);
    }
    return btMLCPSolver::solveGroupCacheFriendlySetup(bodies, numBodies, manifolds, numManifolds, constraints,
                                                      numConstraints, info, debugDrawer);
}

btScalar MyMLCPSolver::solveGroupCacheFriendlyIterations(btCollisionObject** bodies, int numBodies,
                                                         btPersistentManifold** manifolds, int numManifolds,
                                                         btTypedConstraint** constraints, int numConstraints,
                                                         const btContactSolverInfo& info,
                                                         btIDebugDraw* debugDrawer) {
    if (batched) {
        iterateBatched(constraints, numConstraints, info);
        return 0.0f;
    }
    if (sequential) {
        return btSequentialImpulseConstraintSolver::solveGroupCacheFriendlyIterations(
            bodies, numBodies, manifolds, numManifolds, constraints, numConstraints, info, debugDrawer);
    }
    return btMLCPSolver::solveGroupCacheFriendlyIterations(bodies, numBodies, manifolds, numManifolds,
                                                           constraints, numConstraints, info, debugDrawer);
}

btScalar MyMLCPSolver::solveGroupCacheFriendlyFinish(btCollisionObject** bodies, int numBodies,
                                                     const btContactSolverInfo& info) {
    if (!batched) {
        return btMLCPSolver::solveGroupCacheFriendlyFinish(bodies, numBodies, info);
    }
    // The library's finish (no contact impulses to keep: the batches do not warm-start), with the
    // solver bodies written back to their rigid bodies in parallel, each by one worker.
    writeBackJoints(0, m_tmpSolverNonContactConstraintPool.size(), info);
    parallelFor(m_tmpSolverBodyPool.size(), BodyGrain,
                [&](int begin, int end) { writeBackBodies(begin, end, info); });
    m_tmpSolverContactConstraintPool.resizeNoInitialize(0);
    m_tmpSolverNonContactConstraintPool.resizeNoInitialize(0);
    m_tmpSolverContactFrictionConstraintPool.resizeNoInitialize(0);
    m_tmpSolverContactRollingFrictionConstraintPool.resizeNoInitialize(0);
    m_tmpSolverBodyPool.resizeNoInitialize(0);
    return 0.0f;
}

void MyMLCPSolver::createMLCPFast(const btContactSolverInfo& info) {
    btContactSolverInfo withoutMixing = info;
    withoutMixing.m_globalCfm = 0.0f;
    btMLCPSolver::createMLCPFast(withoutMixing);
    addRowMixing(info);
}

void MyMLCPSolver::createMLCP(const btContactSolverInfo& info) {
    btContactSolverInfo withoutMixing = info;
    withoutMixing.m_globalCfm = 0.0f;
    btMLCPSolver::createMLCP(withoutMixing);
    addRowMixing(info);
}

void MyMLCPSolver::addRowMixing(const btContactSolverInfo& info) {
    if (info.m_timeStep <= 0.0f) {
        return;
    }
    // Rows: the joints', then the contacts' normal rows, then their friction rows.
    const int rows = std::min(m_allConstraintPtrArray.size(), int(m_A.rows()));
    const int jointRows = std::min(m_tmpSolverNonContactConstraintPool.size(), rows);
    const int contactEnd = std::min(jointRows + m_tmpSolverContactConstraintPool.size(), rows);
    const btScalar globalMixing = info.m_globalCfm / info.m_timeStep;
    for (int row = 0; row < rows; ++row) {
        const btSolverConstraint& constraint = *m_allConstraintPtrArray[row];
        const btScalar diagonal = m_A(row, row);
        btScalar mixing = 0.0f;
        if (row < jointRows) {
            // A joint row's own mixing (the joint's, or the global one it left), relative to the
            // row's effective inverse mass as the sequential iterations apply it.
            mixing = constraint.m_cfm * diagonal;
        } else if (row < contactEnd) {
            // A contact row keeps its mixing as (mixing / step) x its inverse diagonal.
            mixing = constraint.m_jacDiagABInv != 0.0f ? constraint.m_cfm / constraint.m_jacDiagABInv : 0.0f;
        } else {
            // Friction: the library's softness for light bodies, relative to the weight of
            // heavier ones.
            mixing = globalMixing * std::min(btScalar(1.0f), diagonal);
        }
        if (mixing > 0.0f && std::isfinite(mixing)) {
            m_A.setElem(row, row, diagonal + mixing);
        }
    }
}

bool MyMLCPSolver::listBatchedManifolds(btPersistentManifold** manifolds, int numManifolds,
                                        const btContactSolverInfo& info) {
    if ((info.m_solverMode & UnbatchedModes) != 0) {
        return false;
    }
    islandRowCount.resize(numManifolds);
    parallelFor(numManifolds, ManifoldGrain, [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
            const btPersistentManifold* manifold = manifolds[i];
            const ContactBody body0 = contactBody(manifold->getBody0());
            const ContactBody body1 = contactBody(manifold->getBody1());
            int rows = 0;
            if (body0 == ContactBody::Unbatchable || body1 == ContactBody::Unbatchable) {
                rows = -1;
            } else if (body0 == ContactBody::Moving || body1 == ContactBody::Moving) {
                // (the library gives two fixed bodies no rows)
                for (int j = 0; j < manifold->getNumContacts() && rows >= 0; ++j) {
                    const btManifoldPoint& point = manifold->getContactPoint(j);
                    if (point.getDistance() <= manifold->getContactProcessingThreshold()) {
                        rows = point.m_combinedRollingFriction > 0.0f ? -1 : rows + 1;
                    }
                }
            }
            islandRowCount[i] = rows;
        }
    });
    rowManifolds.clear();
    manifoldRowCount.clear();
    for (int i = 0; i < numManifolds; ++i) {
        const int rows = islandRowCount[i];
        if (rows < 0) {
            return false;
        }
        if (rows > 0) {
            rowManifolds.push_back(manifolds[i]);
            manifoldRowCount.push_back(rows);
        }
    }
    return true;
}

bool MyMLCPSolver::convertMovingBodies(btCollisionObject** bodies, int numBodies,
                                       const btContactSolverInfo& info) {
    m_tmpSolverBodyPool.resizeNoInitialize(0);
    m_tmpSolverBodyPool.reserve(numBodies + 1);
    m_tmpSolverBodyPool.resizeNoInitialize(numBodies);
    std::atomic<bool> plain{true};
    parallelFor(numBodies, BodyGrain, [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
            btRigidBody* body = btRigidBody::upcast(bodies[i]);
            if (body == nullptr || body->getInvMass() == 0.0f || body->isKinematicObject()) {
                plain.store(false, std::memory_order_relaxed);
                continue;
            }
            btSolverBody& solverBody = m_tmpSolverBodyPool[i];
            initSolverBody(&solverBody, body, info.m_timeStep);
            body->setCompanionId(i);
            if ((body->getFlags() & BT_ENABLE_GYROSCOPIC_FORCE_EXPLICIT) != 0) {
                const btVector3 gyroForce = body->computeGyroscopicForceExplicit(info.m_maxGyroscopicForce);
                solverBody.m_externalTorqueImpulse -=
                    gyroForce * body->getInvInertiaTensorWorld() * info.m_timeStep;
            }
            if ((body->getFlags() & BT_ENABLE_GYROSCOPIC_FORCE_IMPLICIT_WORLD) != 0) {
                solverBody.m_externalTorqueImpulse +=
                    body->computeGyroscopicImpulseImplicit_World(info.m_timeStep);
            }
            if ((body->getFlags() & BT_ENABLE_GYROSCOPIC_FORCE_IMPLICIT_BODY) != 0) {
                solverBody.m_externalTorqueImpulse +=
                    body->computeGyroscopicImpulseImplicit_Body(info.m_timeStep);
            }
        }
    });
    if (!plain.load(std::memory_order_relaxed)) {
        m_tmpSolverBodyPool.resizeNoInitialize(0);
        return false;
    }
    return true;
}

void MyMLCPSolver::setupBatched(btCollisionObject** bodies, int numBodies, btTypedConstraint** constraints,
                                int numConstraints, const btContactSolverInfo& info) {
    // The library's set-up up to the contacts.
    m_fixedBodyId = -1;
    if (info.m_solverMode != m_cachedSolverMode) {
        setupSolverFunctions((info.m_solverMode & SOLVER_SIMD) != 0);
        m_cachedSolverMode = info.m_solverMode;
    }
    m_maxOverrideNumSolverIterations = 0;
    if (!convertMovingBodies(bodies, numBodies, info)) {
        convertBodies(bodies, numBodies, info);
    }
    convertJoints(constraints, numConstraints, info);

    // The solver bodies of the contacts: a moving body's own, made above, or the one fixed
    // solver body, made here if the joints did not make it.
    const int count = static_cast<int>(rowManifolds.size());
    manifoldBodyA.resize(count);
    manifoldBodyB.resize(count);
    std::atomic<bool> fixedContacts{false};
    parallelFor(count, ManifoldGrain, [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
            const btCollisionObject* body0 = rowManifolds[i]->getBody0();
            const btCollisionObject* body1 = rowManifolds[i]->getBody1();
            const bool moving0 = contactBody(body0) == ContactBody::Moving;
            const bool moving1 = contactBody(body1) == ContactBody::Moving;
            manifoldBodyA[i] = moving0 ? body0->getCompanionId() : -1;
            manifoldBodyB[i] = moving1 ? body1->getCompanionId() : -1;
            if (!moving0 || !moving1) {
                fixedContacts.store(true, std::memory_order_relaxed);
            }
        }
    });
    if (fixedContacts.load(std::memory_order_relaxed)) {
        if (m_fixedBodyId < 0) {
            m_fixedBodyId = m_tmpSolverBodyPool.size();
            m_tmpSolverBodyPool.resizeNoInitialize(m_fixedBodyId + 1);
            initSolverBody(&m_tmpSolverBodyPool[m_fixedBodyId], nullptr, info.m_timeStep);
        }
        for (int i = 0; i < count; ++i) {
            manifoldBodyA[i] = manifoldBodyA[i] < 0 ? m_fixedBodyId : manifoldBodyA[i];
            manifoldBodyB[i] = manifoldBodyB[i] < 0 ? m_fixedBodyId : manifoldBodyB[i];
        }
    }
    batches.build(m_tmpSolverBodyPool, manifoldBodyA, manifoldBodyB);

    const std::vector<int>& order = batches.getOrder();
    rowStart.resize(order.size() + 1);
    int rows = 0;
    for (size_t k = 0; k < order.size(); ++k) {
        rowStart[k] = rows;
        rows += manifoldRowCount[order[k]];
    }
    rowStart[order.size()] = rows;
    batches.setRows(rowStart);

    // The pools keep their capacity from step to step (the library's finish empties them). The
    // headroom spares a pile whose contacts come and go a new allocation (and its first-touch
    // page faults) whenever its row count passes the last high mark.
    if (m_tmpSolverContactConstraintPool.capacity() < rows) {
        m_tmpSolverContactConstraintPool.reserve(rows + rows / 4);
        m_tmpSolverContactFrictionConstraintPool.reserve(rows + rows / 4);
    }
    m_tmpSolverContactConstraintPool.resizeNoInitialize(rows);
    m_tmpSolverContactFrictionConstraintPool.resizeNoInitialize(rows);
    parallelFor(static_cast<int>(order.size()), ManifoldGrain, [&](int begin, int end) {
        for (int k = begin; k < end; ++k) {
            convertBatchedManifold(k, info);
        }
    });
}

void MyMLCPSolver::convertBatchedManifold(int k, const btContactSolverInfo& info) {
    const int i = batches.getOrder()[k];
    btPersistentManifold* manifold = rowManifolds[i];
    auto* object0 = const_cast<btCollisionObject*>(manifold->getBody0());
    auto* object1 = const_cast<btCollisionObject*>(manifold->getBody1());
    const int bodyA = manifoldBodyA[i];
    const int bodyB = manifoldBodyB[i];
    const btSolverBody& solverBodyA = m_tmpSolverBodyPool[bodyA];
    const btSolverBody& solverBodyB = m_tmpSolverBodyPool[bodyB];
    int row = rowStart[k];
    for (int j = 0; j < manifold->getNumContacts(); ++j) {
        btManifoldPoint& point = manifold->getContactPoint(j);
        if (point.getDistance() > manifold->getContactProcessingThreshold()) {
            continue;
        }
        btSolverConstraint& contact = m_tmpSolverContactConstraintPool[row];
        contact.m_solverBodyIdA = bodyA;
        contact.m_solverBodyIdB = bodyB;
        contact.m_originalContactPoint = &point;
        const btVector3 relPos1 = point.getPositionWorldOnA() - object0->getWorldTransform().getOrigin();
        const btVector3 relPos2 = point.getPositionWorldOnB() - object1->getWorldTransform().getOrigin();
        btVector3 velocity1;
        btVector3 velocity2;
        solverBodyA.getVelocityInLocalPointNoDelta(relPos1, velocity1);
        solverBodyB.getVelocityInLocalPointNoDelta(relPos2, velocity2);
        const btVector3 velocity = velocity1 - velocity2;
        const btScalar normalVelocity = point.m_normalWorldOnB.dot(velocity);
        btScalar relaxation = 1.0f;
        setupContactConstraint(contact, bodyA, bodyB, point, info, relaxation, relPos1, relPos2);

        // The contact's one friction row, at the same place in the friction pool.
        contact.m_frictionIndex = row;
        btSolverConstraint& friction = m_tmpSolverContactFrictionConstraintPool[row];
        friction.m_frictionIndex = row;
        if ((info.m_solverMode & SOLVER_ENABLE_FRICTION_DIRECTION_CACHING) == 0 ||
            (point.m_contactPointFlags & BT_CONTACT_FLAG_LATERAL_FRICTION_INITIALIZED) == 0) {
            point.m_lateralFrictionDir1 = velocity - point.m_normalWorldOnB * normalVelocity;
            const btScalar lateralSpeed2 = point.m_lateralFrictionDir1.length2();
            if ((info.m_solverMode & SOLVER_DISABLE_VELOCITY_DEPENDENT_FRICTION_DIRECTION) == 0 &&
                lateralSpeed2 > SIMD_EPSILON) {
                point.m_lateralFrictionDir1 *= 1.0f / btSqrt(lateralSpeed2);
            } else {
                btPlaneSpace1(point.m_normalWorldOnB, point.m_lateralFrictionDir1,
                              point.m_lateralFrictionDir2);
            }
            applyAnisotropicFriction(object0, point.m_lateralFrictionDir1,
                                     btCollisionObject::CF_ANISOTROPIC_FRICTION);
            applyAnisotropicFriction(object1, point.m_lateralFrictionDir1,
                                     btCollisionObject::CF_ANISOTROPIC_FRICTION);
            setupFrictionConstraint(friction, point.m_lateralFrictionDir1, bodyA, bodyB, point, relPos1,
                                    relPos2, object0, object1, relaxation, info);
        } else {
            setupFrictionConstraint(friction, point.m_lateralFrictionDir1, bodyA, bodyB, point, relPos1,
                                    relPos2, object0, object1, relaxation, info, point.m_contactMotion1,
                                    point.m_frictionCFM);
        }
        setFrictionConstraintImpulse(contact, bodyA, bodyB, point, info);
        ++row;
    }
}

void MyMLCPSolver::iterateBatched(btTypedConstraint** constraints, int numConstraints,
                                  const btContactSolverInfo& info) {
    const btScalar threshold = info.m_leastSquaresResidualThreshold;
    if (info.m_splitImpulse) {
        batches.solveNormalIterations(info.m_numIterations, threshold, m_tmpSolverBodyPool,
                                      m_tmpSolverContactConstraintPool, m_resolveSplitPenetrationImpulse);
    }
    const int iterations = std::max(m_maxOverrideNumSolverIterations, info.m_numIterations);
    if (m_tmpSolverNonContactConstraintPool.size() == 0 && numConstraints == 0) {
        m_leastSquaresResidual = batches.solveContactIterations(
            iterations, threshold, m_tmpSolverBodyPool, m_tmpSolverContactConstraintPool,
            m_tmpSolverContactFrictionConstraintPool, m_resolveSingleConstraintRowLowerLimit,
            m_resolveSingleConstraintRowGeneric);
        return;
    }
    // With joints, each iteration starts with the joint rows on this thread, in the library's
    // order, and the contact rows follow one iteration at a time.
    for (int iteration = 0; iteration < iterations; ++iteration) {
        btScalar residual = 0.0f;
        for (int j = 0; j < m_tmpSolverNonContactConstraintPool.size(); ++j) {
            const btSolverConstraint& row = m_tmpSolverNonContactConstraintPool[j];
            if (iteration < row.m_overrideNumSolverIterations) {
                const btScalar change = m_resolveSingleConstraintRowGeneric(
                    m_tmpSolverBodyPool[row.m_solverBodyIdA], m_tmpSolverBodyPool[row.m_solverBodyIdB], row);
                residual = btMax(residual, change * change);
            }
        }
        if (iteration < info.m_numIterations) {
            for (int j = 0; j < numConstraints; ++j) {
                if (constraints[j]->isEnabled()) {
                    const int bodyA = getOrInitSolverBody(constraints[j]->getRigidBodyA(), info.m_timeStep);
                    const int bodyB = getOrInitSolverBody(constraints[j]->getRigidBodyB(), info.m_timeStep);
                    constraints[j]->solveConstraintObsolete(m_tmpSolverBodyPool[bodyA],
                                                            m_tmpSolverBodyPool[bodyB], info.m_timeStep);
                }
            }
            residual =
                btMax(residual, batches.solveContactIterations(1, threshold, m_tmpSolverBodyPool,
                                                               m_tmpSolverContactConstraintPool,
                                                               m_tmpSolverContactFrictionConstraintPool,
                                                               m_resolveSingleConstraintRowLowerLimit,
                                                               m_resolveSingleConstraintRowGeneric));
        }
        m_leastSquaresResidual = residual;
        if (residual <= threshold || iteration >= iterations - 1) {
            break;
        }
    }
}
