#pragma once

#include "objects/physics/MyMLCPSolver.h"
#include "objects/physics/SpinLock.h"

#include <BulletDynamics/ConstraintSolver/btConstraintSolver.h>

#include <cstdint>
#include <memory>

// The constraint solver of the physics world: a pool of island solvers, so that several
// islands can be solved at once (one per worker). solveGroup takes the first free solver,
// solves the island with it and gives it back.
//
// Islands that touch a kinematic object (a body on a lift) are solved one at a time: the
// solver writes bookkeeping into every body it touches, and a kinematic object, unlike a
// static one, may sit in several islands.
class MyConstraintSolverPool : public btConstraintSolver {
public:
    // One solver and its lock on a 128-byte block of its own.
    struct alignas(128) Entry {
        MyMLCPSolver* solver = nullptr;
        SpinLock lock;
    };

    // solverCount solvers (at least one).
    explicit MyConstraintSolverPool(int solverCount);
    ~MyConstraintSolverPool() override;
    MyConstraintSolverPool(const MyConstraintSolverPool&) = delete;
    MyConstraintSolverPool& operator=(const MyConstraintSolverPool&) = delete;

    void prepareSolve(int numBodies, int numManifolds) override;
    // getFreeSolver, that solver's solveGroup with the same arguments, releaseSolver; returns 0.
    btScalar solveGroup(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds,
                        int numManifolds, btTypedConstraint** constraints, int numConstraints,
                        const btContactSolverInfo& info, btIDebugDraw* debugDrawer,
                        btDispatcher* dispatcher) override;
    void allSolved(const btContactSolverInfo& info, btIDebugDraw* debugDrawer) override;
    // Resets every solver in turn, each under its lock.
    void reset() override;
    // The type of the first solver.
    btConstraintSolverType getSolverType() const override { return solverType; }

    // Scans the entries in order and returns the first whose lock it takes, scanning again from
    // the first until one is taken. Never gives up: with as many solvers as workers, a solver
    // comes free as soon as another island is done.
    Entry* getFreeSolver();
    void releaseSolver(Entry* entry);

    int getSolverCount() const { return count; }
    Entry& getEntry(int index) { return entries[index]; }
    // Sum over the solvers of MyMLCPSolver::getSequentialSolves. Only while no island is solved.
    int64_t getSequentialSolves() const;
    // Sum over the solvers of MyMLCPSolver::getBatchedSolves. Only while no island is solved.
    int64_t getBatchedSolves() const;
    // MyMLCPSolver::setBatchedRows on every solver. Only while no island is solved.
    void setBatchedRows(int rows);

    // True when a manifold or an enabled constraint of the island involves a kinematic object.
    static bool touchesKinematicObject(btPersistentManifold* const* manifolds, int numManifolds,
                                       btTypedConstraint* const* constraints, int numConstraints);

private:
    std::unique_ptr<Entry[]> entries;
    int count;
    btConstraintSolverType solverType;
    alignas(64) SpinLock kinematicLock;
};
