#pragma once

#include "objects/physics/MyDantzigSolver.h"

#include <BulletDynamics/MLCPSolvers/btMLCPSolver.h>

#include <cstdint>

// The constraint solver of one island: a mixed linear complementarity solver on its own
// Dantzig solver (MyDantzigSolver), for stiff joints and contacts.
//
// The mixed solver builds a dense matrix of (rows x rows) and solves it in cubic time, which is
// fine for the islands of a creation (a few hundred rows take a millisecond or two) and hopeless
// for a pile of loose blocks (fifty touching blocks already take a second per step, a thousand
// would want gigabytes). An island whose estimated row count exceeds MaxMixedRows is therefore
// solved by the sequential impulse iterations instead, the method the mixed solver itself falls
// back to when its solution fails. So is an island holding a constraint with a spring: a spring
// row asks for an unbounded velocity and lets its bounds set the force, which the Dantzig
// solver cannot take (it then pushes the bodies through their limits). Each solver is used by
// one thread at a time.
class MyMLCPSolver : public btMLCPSolver {
public:
    static constexpr int MaxMixedRows = 256;

    MyMLCPSolver();
    ~MyMLCPSolver() override;
    MyMLCPSolver(const MyMLCPSolver&) = delete;
    MyMLCPSolver& operator=(const MyMLCPSolver&) = delete;

    btScalar solveGroup(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds,
                        int numManifolds, btTypedConstraint** constraints, int numConstraints,
                        const btContactSolverInfo& info, btIDebugDraw* debugDrawer,
                        btDispatcher* dispatcher) override;

    // Upper estimate of the constraint rows of an island: per contact point one normal row and
    // one or two friction rows (by the solver mode), per enabled constraint six.
    static int estimateRows(btPersistentManifold* const* manifolds, int numManifolds,
                            btTypedConstraint* const* constraints, int numConstraints,
                            const btContactSolverInfo& info);

    // Whether an enabled 6-degree-of-freedom spring constraint among them has a spring on.
    static bool hasSpringRows(btTypedConstraint* const* constraints, int numConstraints);

    // Islands given to the sequential iterations because of their size, since construction.
    int64_t getSequentialSolves() const { return sequentialSolves; }

protected:
    btScalar solveGroupCacheFriendlySetup(btCollisionObject** bodies, int numBodies,
                                          btPersistentManifold** manifolds, int numManifolds,
                                          btTypedConstraint** constraints, int numConstraints,
                                          const btContactSolverInfo& info,
                                          btIDebugDraw* debugDrawer) override;
    btScalar solveGroupCacheFriendlyIterations(btCollisionObject** bodies, int numBodies,
                                               btPersistentManifold** manifolds, int numManifolds,
                                               btTypedConstraint** constraints, int numConstraints,
                                               const btContactSolverInfo& info,
                                               btIDebugDraw* debugDrawer) override;
    // The library's matrix, its constraint force mixing taken row by row as the sequential
    // iterations apply it instead of the global mixing over every row: joints with their own
    // (relative) mixing, contacts with theirs (see setContactMixing), friction softened for
    // light bodies only. One global mixing on every row makes the joints and contacts of
    // heavy bodies give way like rubber.
    void createMLCPFast(const btContactSolverInfo& info) override;
    void createMLCP(const btContactSolverInfo& info) override;

private:
    // Adds each row's constraint force mixing to the diagonal (see createMLCPFast).
    void addRowMixing(const btContactSolverInfo& info);

    MyDantzigSolver dantzig;
    bool sequential = false;
    int64_t sequentialSolves = 0;
};
