#pragma once

#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

// The contact rows of one large island in phases of batches, so that the sequential impulse
// iterations can run on several workers: no two batches of a phase touch the same moving body,
// so a phase's batches run side by side and the phases one after another. A static body is
// shared by every batch, but the library's plain row functions, which the library as packaged
// uses, never write a body that has no rigid body behind it (the solver's one fixed body; its
// SSE ones would add a zero change to it). Bodies they do write although they take no impulse
// (kinematic ones, ones with a locked axis) are kept out of this path by the caller.
//
// The grouping is a spatial grid over the manifolds (after the library's btBatchedConstraints,
// which does the same for rows, on one thread and at several times the cost), so the rows of a
// manifold stay together: the caller writes each manifold's rows where its place in the batched
// order puts them, and row k of the contact pool and row k of the friction pool belong to the
// same contact point. The result depends only on the island, never on the number of workers or
// their timing.
//
// A phase is a few dozen microseconds of work on eight workers, too little to start a parallel
// loop for each: one loop runs all the iterations of an island without joints (one iteration at
// a time with joints, whose rows the caller runs in between). It starts a share per worker; a
// share solves its own run of neighbouring batches in every phase (so their rows and most of
// their bodies stay in its core's cache), takes over the batches of any share that has not
// reached the phase yet, and waits for the phase's completion count before the next. A share
// that starts late finds its batches done and catches up, so the loop finishes on however many
// workers join it, the calling thread alone included.
//
// One thread uses an instance at a time (it belongs to one island solver); the arrays keep
// their capacity from one step to the next.
class ContactBatches {
public:
    struct Range {
        int begin = 0;
        int end = 0;
        Range() = default;
        Range(int begin, int end) : begin(begin), end(end) {}
    };

    // Groups the manifolds whose rows join the bodies bodyA[i] and bodyB[i] (indices into
    // bodies), i = 0 .. count - 1.
    void build(const btAlignedObjectArray<btSolverBody>& bodies, const std::vector<int>& bodyA,
               const std::vector<int>& bodyB);

    // The manifolds (indices given to build) in batched order.
    const std::vector<int>& getOrder() const { return order; }

    // Takes the first row of every manifold in batched order (rowStart[k] for the k-th of
    // getOrder(), and the total after the last) and makes the batches' row ranges from them.
    void setRows(const std::vector<int>& rowStart);

    // Iterations over the contact rows: each runs the normal rows phase after phase, then the
    // friction rows phase after phase, each bounded by its contact's normal impulse of this
    // iteration (and skipped while that impulse is not positive), as the library's iterations
    // take them. Stops after `iterations`, or earlier after one whose largest squared residual is
    // at most `threshold`, as the library does; returns that iteration's residual.
    btScalar solveContactIterations(int iterations, btScalar threshold,
                                    btAlignedObjectArray<btSolverBody>& bodies,
                                    const btConstraintArray& contacts, btConstraintArray& frictions,
                                    btSingleConstraintRowSolver normalSolver,
                                    btSingleConstraintRowSolver frictionSolver);
    // The same over the normal rows alone with the given row function (the split impulse's
    // penetration iterations).
    btScalar solveNormalIterations(int iterations, btScalar threshold,
                                   btAlignedObjectArray<btSolverBody>& bodies,
                                   const btConstraintArray& contacts, btSingleConstraintRowSolver rowSolver);

    int getPhaseCount() const { return static_cast<int>(phaseBegin.size()) - 1; }
    int getBatchCount() const { return static_cast<int>(batchRows.size()); }
    // The batches of phase p: getPhaseBatches(p) .. getPhaseBatches(p + 1) - 1.
    int getPhaseBatches(int p) const { return phaseBegin[p]; }
    // The rows of batch b (after setRows).
    const Range& getBatchRows(int b) const { return batchRows[b]; }

private:
    // The batches done in one stage (a phase of one sweep of one iteration).
    struct alignas(64) StageCount {
        std::atomic<int> done{0};
    };
    // The last stage in which a batch was taken, or which a share has reached; on a cache line
    // of its own, as each is written by the share that owns it.
    struct alignas(64) Claim {
        std::atomic<int> stage{-1};
    };

    // Runs up to `iterations` iterations of `sweeps` sweeps over the phases: solveBatch(sweep,
    // batch) for every batch, the batches of a phase on as many workers as take part and the
    // next phase only once every batch of this one is done. An iteration whose largest residual
    // is at most `threshold` is the last. Returns the last iteration's largest residual.
    template <typename SolveBatch>
    btScalar runIterations(int iterations, int sweeps, btScalar threshold, const SolveBatch& solveBatch);

    std::vector<int> order;
    // The grid's batch of each manifold (-1: none), the manifolds of each of the grid's batches
    // (by phase and chunk), the batch each was merged into, and the first manifold of each in
    // batched order.
    std::vector<int> manifoldBatch;
    std::vector<int> batchSize;
    std::vector<int> mergedInto;
    std::vector<int> batchStart;
    // The manifolds (in batched order) of each batch, and the first batch of each phase.
    std::vector<Range> manifoldBatches;
    std::vector<int> manifoldPhaseBegin;
    std::vector<std::pair<btScalar, Range>> sortScratch;
    // The rows of each batch, a phase's in their order along the island; phase p holds the
    // batches phaseBegin[p] .. phaseBegin[p + 1] - 1.
    std::vector<Range> batchRows;
    std::vector<int> phaseBegin;
    // The residual of every batch in every sweep of every iteration of the last run.
    std::vector<btScalar> batchResidual;
    std::vector<StageCount> stageDone;
    std::vector<Claim> batchClaim;
    // Where each manifold in batched order lies along the island.
    std::vector<btScalar> place;
    // The first batch of each share in each phase, then the phase's end: phase p's at
    // p * (shares + 1).
    std::vector<int> shareBegin;
    std::vector<Claim> shareStage;
};
