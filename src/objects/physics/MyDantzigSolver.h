#pragma once

#include <BulletDynamics/MLCPSolvers/btDantzigSolver.h>

#include <cstdint>

// The library's Dantzig solver, safe for islands solved at the same time on different solvers.
//
// The library keeps the flag that says a Dantzig solve failed in one variable for the whole
// process and clears it as every solve goes on. Two solves running at once therefore take each
// other's failure: one stops early and falls back to the sequential iterations for nothing, the
// other carries on from its failed step and may report a broken solution as solved. Taking every
// solve one at a time makes a world of many creations several times slower, so solves run side
// by side and only a solve that may have been disturbed is checked:
// - a solve that ran while no other did is taken as it is;
// - one that overlapped another is taken when it says it solved and its solution holds (every
//   value within its bounds, and each row's residual on the side its bound allows);
// - otherwise it is tried once more, and when that is doubted too it is given up: the island
//   falls back to the sequential iterations, as after a failed solve. A broken solution is
//   never kept.
class MyDantzigSolver : public btDantzigSolver {
public:
    bool solveMLCP(const btMatrixXu& A, const btVectorXu& b, btVectorXu& x, const btVectorXu& lo,
                   const btVectorXu& hi, const btAlignedObjectArray<int>& limitDependency, int numIterations,
                   bool useSparsity = true) override;

    // Since the process started: tries that overlapped another solve and failed or did not hold,
    // and solves given up after two such tries.
    static int64_t getSolvesDoubted();
    static int64_t getSolvesGivenUp();

private:
    // Whether x solves the problem the last solve was given: A x = b + w with each x within the
    // bounds the solve used (friction bounds scaled by their normal force) and w >= 0 where x
    // stands at its lower bound, w <= 0 at its upper bound, w = 0 between them.
    bool holdsSolution(const btMatrixXu& A, const btVectorXu& b, const btVectorXu& x) const;
};
