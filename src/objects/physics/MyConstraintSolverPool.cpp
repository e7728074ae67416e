/*
 * Lets several threads solve islands at once by lending each a solver whose spin lock marks it as
 * taken. solveGroup first takes kinematicLock if the island needs it, then an entry, and gives
 * both back on return. The counters and setBatchedRows reach the solvers without their locks,
 * whereas reset locks each entry in turn and so waits for one in use.
 */
#include "objects/physics/MyConstraintSolverPool.h"

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <BulletDynamics/ConstraintSolver/btTypedConstraint.h>

#include <algorithm>
#include <mutex>

// A count of 0 or less becomes 1, so entries[0] exists for the type read below and getFreeSolver
// has something to find.
MyConstraintSolverPool::MyConstraintSolverPool(int solverCount)
    : entries(new Entry[static_cast<size_t>(std::max(solverCount, 1))]), count(std::max(solverCount, 1)) {
    for (int i = 0; i < count; ++i) {
        entries[i].solver = new MyMLCPSolver();
    }
    solverType = entries[0].solver->getSolverType();
}

MyConstraintSolverPool::~MyConstraintSolverPool() {
    for (int i = 0; i < count; ++i) {
        delete entries[i].solver;
    }
}

void MyConstraintSolverPool::prepareSolve(int, int) {}

void MyConstraintSolverPool::allSolved(const btContactSolverInfo&, btIDebugDraw*) {}

MyConstraintSolverPool::Entry* MyConstraintSolverPool::getFreeSolver() {
    for (;;) {
        for (int i = 0; i < count; ++i) {
            // The plain look skips busy entries without trying for the lock; tryLock still
            // decides, since another thread may take the entry between the two calls.
            if (!entries[i].lock.isLocked() && entries[i].lock.tryLock()) {
                return &entries[i];
            }
        }
    }
}

void MyConstraintSolverPool::releaseSolver(Entry* entry) {
    entry->lock.unlock();
}

bool MyConstraintSolverPool::touchesKinematicObject(btPersistentManifold* const* manifolds, int numManifolds,
                                                    btTypedConstraint* const* constraints,
                                                    int numConstraints) {
    for (int i = 0; i < numManifolds; ++i) {
        if (manifolds[i]->getBody0()->isKinematicObject() || manifolds[i]->getBody1()->isKinematicObject()) {
            return true;
        }
    }
    for (int i = 0; i < numConstraints; ++i) {
        const btTypedConstraint* constraint = constraints[i];
        // A disabled constraint does not count, so it cannot by itself make its island wait.
        if (constraint->isEnabled() && (constraint->getRigidBodyA().isKinematicObject() ||
                                        constraint->getRigidBodyB().isKinematicObject())) {
            return true;
        }
    }
    return false;
}

btScalar MyConstraintSolverPool::solveGroup(btCollisionObject** bodies, int numBodies,
                                            btPersistentManifold** manifolds, int numManifolds,
                                            btTypedConstraint** constraints, int numConstraints,
                                            const btContactSolverInfo& info, btIDebugDraw* debugDrawer,
                                            btDispatcher* dispatcher) {
    std::unique_lock<SpinLock> kinematicGuard(kinematicLock, std::defer_lock);
    if (touchesKinematicObject(manifolds, numManifolds, constraints, numConstraints)) {
        // Taken before a solver, so that waiting islands hold none: with 4 solvers and 3 such
        // islands, one occupies a solver and two wait here, leaving 3 solvers for other islands.
        kinematicGuard.lock();
    }
    Entry* entry = getFreeSolver();
    // getFreeSolver returns with the lock already held, so the guard adopts it instead of locking
    // again. Guards are destroyed in reverse order, so the solver is freed before kinematicLock.
    std::lock_guard<SpinLock> held(entry->lock, std::adopt_lock);
    entry->solver->solveGroup(bodies, numBodies, manifolds, numManifolds, constraints, numConstraints, info,
                              debugDrawer, dispatcher);
    return 0.0f;
}

void MyConstraintSolverPool::reset() {
    for (int i = 0; i < count; ++i) {
        std::lock_guard<SpinLock> guard(entries[i].lock);
        entries[i].solver->reset();
    }
}

int64_t MyConstraintSolverPool::getSequentialSolves() const {
    int64_t total = 0;
    for (int i = 0; i < count; ++i) {
        total += entries[i].solver->getSequentialSolves();
    }
    return total;
}

int64_t MyConstraintSolverPool::getBatchedSolves() const {
    int64_t total = 0;
    for (int i = 0; i < count; ++i) {
        total += entries[i].solver->getBatchedSolves();
    }
    return total;
}

void MyConstraintSolverPool::setBatchedRows(int rows) {
    for (int i = 0; i < count; ++i) {
        entries[i].solver->setBatchedRows(rows);
    }
}
