#pragma once

#include "objects/physics/ContactBatches.h"
#include "objects/physics/MyDantzigSolver.h"

#include <BulletDynamics/MLCPSolvers/btMLCPSolver.h>

#include <cstdint>
#include <vector>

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
//
// An island far larger still (above BatchedRows, a pile of a few hundred loose blocks) runs
// the same iterations batched: its contact rows are grouped into phases of batches that share
// no moving body (ContactBatches). Each iteration runs the joint rows on the calling thread,
// then the phases one after another, each phase's batches on the scheduler's workers: the
// normal rows of every phase first, then the friction rows, as the library's iterations take
// them. The rows are made on the workers too, each manifold's straight into its batch's place.
// The rows' order is the batches' whatever the worker count, so an island comes out the same on
// one worker and on eight. Islands the batches cannot take keep the library's iterations:
// solver modes that warm-start, use two friction directions, randomise or interleave the rows,
// contacts with rolling friction, and contacts with a body that the row functions write though
// it takes no impulse (a kinematic body, a body with a locked axis), which two batches of a
// phase could then write at once.
class MyMLCPSolver : public btMLCPSolver {
public:
    static constexpr int MaxMixedRows = 256;
    // Below some four thousand rows (two hundred-odd blocks) the batches' set-up and phase
    // changes cost more than the iterations they spread (SmallPile in the physics bench).
    static constexpr int BatchedRows = 4096;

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
    // Of those, the islands solved by the batched iterations.
    int64_t getBatchedSolves() const { return batchedSolves; }

    // The estimated row count above which an island is batched (BatchedRows unless set); a
    // count that no island reaches keeps every island on the library's iterations.
    void setBatchedRows(int rows) { batchedRows = rows; }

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
    // The library's finish; for a batched island the bodies' velocities are written back on the
    // workers.
    btScalar solveGroupCacheFriendlyFinish(btCollisionObject** bodies, int numBodies,
                                           const btContactSolverInfo& info) override;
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

    // Whether the batched iterations can take the island; lists its manifolds that give rows and
    // their row counts on the way.
    bool listBatchedManifolds(btPersistentManifold** manifolds, int numManifolds,
                              const btContactSolverInfo& info);
    // The library's set-up of bodies and joints, then the contact rows in batched order.
    void setupBatched(btCollisionObject** bodies, int numBodies, btTypedConstraint** constraints,
                      int numConstraints, const btContactSolverInfo& info);
    // The library's conversion of the island's bodies, on the workers: a body of the island
    // takes the solver body at its own index. False (nothing kept) when a body is not a plain
    // moving rigid body, which the library's conversion then takes.
    bool convertMovingBodies(btCollisionObject** bodies, int numBodies, const btContactSolverInfo& info);
    // The rows of the k-th manifold in batched order, as the library's conversion makes them.
    void convertBatchedManifold(int k, const btContactSolverInfo& info);
    void iterateBatched(btTypedConstraint** constraints, int numConstraints, const btContactSolverInfo& info);

    MyDantzigSolver dantzig;
    bool sequential = false;
    bool batched = false;
    int batchedRows = BatchedRows;
    int64_t sequentialSolves = 0;
    int64_t batchedSolves = 0;
    ContactBatches batches;
    // The island's manifolds that give rows, their row counts and their solver bodies; the row
    // count of every manifold of the island (0 for none, -1 for one the batches cannot take).
    std::vector<int> islandRowCount;
    std::vector<btPersistentManifold*> rowManifolds;
    std::vector<int> manifoldRowCount;
    std::vector<int> manifoldBodyA;
    std::vector<int> manifoldBodyB;
    // The first contact row of every manifold in batched order, then the row count.
    std::vector<int> rowStart;
};
