#pragma once

#include <BulletDynamics/MLCPSolvers/btDantzigSolver.h>

#include <cstdint>

// The library's Dantzig solver, safe for islands solved at the same time on different solvers.
//
// The library keeps the flag that says a Dantzig solve failed in one variable for the whole
// process and clears it at every step of every solve. Two solves running at once therefore take
// each other's failure: one stops early and falls back to the sequential iterations for nothing,
// the other carries on from its failed step and may report a broken solution as solved. Taking
// every solve one at a time makes a world of many creations several times slower, so solves run
// side by side and only a solve that may have been disturbed is checked:
// - a solve that ran while no other did is taken as it is;
// - one that overlapped another and says it solved is taken when its solution holds (every
//   value within its bounds, and each row's residual on the side its bound allows);
// - otherwise it is solved again while no other solve runs, and that answer is final.
class MyDantzigSolver : public btDantzigSolver {
public:
    bool solveMLCP(const btMatrixXu& A, const btVectorXu& b, btVectorXu& x, const btVectorXu& lo,
                   const btVectorXu& hi, const btAlignedObjectArray<int>& limitDependency, int numIterations,
                   bool useSparsity = true) override;

    // Solves taken again on their own because another solve may have disturbed them, in this
    // process since it started.
    static int64_t getSolvesRepeated();

private:
    // Whether x solves the problem the last solve was given: A x = b + w with each x within the
    // bounds the solve used (friction bounds scaled by their normal force) and w >= 0 where x
    // stands at its lower bound, w <= 0 at its upper bound, w = 0 between them.
    bool holdsSolution(const btMatrixXu& A, const btVectorXu& b, const btVectorXu& x) const;
};
