#pragma once

#include <BulletDynamics/ConstraintSolver/btBatchedConstraints.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>

#include <atomic>
#include <vector>

// The contact rows of one large island in phases of batches, so that the sequential impulse
// iterations can run on several workers: no two batches of a phase touch the same moving body,
// so a phase's batches run side by side and the phases one after another. A sweep over a
// few thousand rows takes a few dozen microseconds on eight workers, too little to start a
// parallel loop for every phase: one loop per iteration starts a share for each worker, and the
// shares claim the batches of a phase one by one from a counter and move on to the next phase
// once the batches' completion count says every batch of this one is done. A share that starts
// late finds the batches taken and only waits, so the loop finishes on however many workers
// join it, the calling thread alone included. A static body is
// shared by every batch, but the library's row functions never write a body that has no
// rigid body behind it (the fixed body of the solver); kinematic bodies, which they do write,
// are kept out of this path by the caller.
//
// The grouping is the library's spatial grid (btBatchedConstraints) over the manifolds, one
// entry per manifold, so the rows of a manifold stay together; the caller then writes each
// manifold's rows where its place in the batched order puts them, and row k of the contact
// pool and row k of the friction pool belong to the same contact point. The result depends
// only on the island, never on the number of workers or their timing.
//
// One thread uses an instance at a time (it belongs to one island solver); the arrays keep
// their capacity from one step to the next.
class ContactBatches {
public:
    // Groups the manifolds whose rows join the bodies bodyA[i] and bodyB[i] (indices into
    // bodies), i = 0 .. count - 1.
    void build(const btAlignedObjectArray<btSolverBody>& bodies, const std::vector<int>& bodyA,
               const std::vector<int>& bodyB);

    // The manifolds (indices given to build) in batched order.
    const std::vector<int>& getOrder() const { return order; }

    // Takes the first row of every manifold in batched order (rowStart[k] for the k-th of
    // getOrder(), and the total after the last) and makes the batches' row ranges from them.
    void setRows(const std::vector<int>& rowStart);

    // One iteration over the contact rows: the normal rows phase after phase, then the friction
    // rows phase after phase, each bounded by its contact's normal impulse of this iteration
    // (and skipped while that impulse is not positive), as the library's iteration takes them.
    // Returns the largest squared residual of the rows.
    btScalar solveIteration(btAlignedObjectArray<btSolverBody>& bodies, const btConstraintArray& contacts,
                            btConstraintArray& frictions, btSingleConstraintRowSolver normalSolver,
                            btSingleConstraintRowSolver frictionSolver);
    // One sweep over the normal rows with the given row function (the split impulse's
    // penetration sweep). Returns the largest squared residual.
    btScalar solveNormalRows(btAlignedObjectArray<btSolverBody>& bodies, const btConstraintArray& contacts,
                             btSingleConstraintRowSolver rowSolver);

    int getPhaseCount() const { return static_cast<int>(phaseBegin.size()) - 1; }
    int getBatchCount() const { return static_cast<int>(batchRows.size()); }
    // The batches of phase p: getPhaseBatches(p) .. getPhaseBatches(p + 1) - 1.
    int getPhaseBatches(int p) const { return phaseBegin[p]; }
    // The rows of batch b (after setRows).
    const btBatchedConstraints::Range& getBatchRows(int b) const { return batchRows[b]; }

private:
    // Claims and completions of the batches of one stage (a phase of one sweep).
    struct alignas(64) Stage {
        std::atomic<int> next{0};
        std::atomic<int> done{0};
    };

    // Runs `sweeps` sweeps over the phases: solveBatch(sweep, batch) for every batch, the
    // batches of a phase on as many workers as take part and the next phase only once every
    // batch of this one is done. Returns the largest residual the batches returned.
    template <typename SolveBatch>
    btScalar runSweeps(int sweeps, const SolveBatch& solveBatch);

    btBatchedConstraints grid;
    btAlignedObjectArray<char> gridScratch;
    // One stand-in row per manifold: the grid reads only the two body indices of a row.
    btConstraintArray manifoldStandIns;
    std::vector<int> order;
    // The rows of each batch, the largest batches of a phase first; phase p holds the batches
    // phaseBegin[p] .. phaseBegin[p + 1] - 1.
    std::vector<btBatchedConstraints::Range> batchRows;
    std::vector<int> phaseBegin;
    // The residual of every batch in every sweep of the last run.
    std::vector<btScalar> batchResidual;
    std::vector<Stage> stages;
};
