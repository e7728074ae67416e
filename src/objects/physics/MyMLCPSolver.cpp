#include "objects/physics/MyMLCPSolver.h"

#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <BulletDynamics/ConstraintSolver/btContactSolverInfo.h>
#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>
#include <BulletDynamics/ConstraintSolver/btTypedConstraint.h>

#include <algorithm>
#include <cmath>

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
    sequential = estimateRows(manifolds, numManifolds, constraints, numConstraints, info) > MaxMixedRows;
    if (sequential) {
        ++sequentialSolves;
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
    if (sequential) {
        return btSequentialImpulseConstraintSolver::solveGroupCacheFriendlyIterations(
            bodies, numBodies, manifolds, numManifolds, constraints, numConstraints, info, debugDrawer);
    }
    return btMLCPSolver::solveGroupCacheFriendlyIterations(bodies, numBodies, manifolds, numManifolds,
                                                           constraints, numConstraints, info, debugDrawer);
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
