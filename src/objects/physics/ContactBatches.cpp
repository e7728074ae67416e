#include "objects/physics/ContactBatches.h"

#include "objects/physics/ParallelFor.h"

#include <LinearMath/btThreads.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

// Manifolds per batch: the grid's cells that hold fewer are merged into a neighbour of their
// phase up to the larger count. A batch of a few dozen manifolds is a few microseconds of work,
// enough to outweigh handing it to a worker.
constexpr int MinBatchManifolds = 8;
constexpr int MaxBatchManifolds = 48;
// Reads of a stage's completion count before a waiting share starts yielding its thread.
constexpr int YieldAfterSpins = 4096;

} // namespace

void ContactBatches::build(const btAlignedObjectArray<btSolverBody>& bodies, const std::vector<int>& bodyA,
                           const std::vector<int>& bodyB) {
    // The grid asks the library's task scheduler for its thread count (only to suggest loop
    // grains, which we do not use); this build of the library has none until one is set. Its
    // sequential one keeps the grouping independent of our workers.
    static std::once_flag schedulerSet;
    std::call_once(schedulerSet, [] { btSetTaskScheduler(btGetSequentialTaskScheduler()); });
    const int count = static_cast<int>(bodyA.size());
    manifoldStandIns.resizeNoInitialize(count);
    for (int i = 0; i < count; ++i) {
        manifoldStandIns[i].m_solverBodyIdA = bodyA[i];
        manifoldStandIns[i].m_solverBodyIdB = bodyB[i];
    }
    grid.setup(&manifoldStandIns, bodies, btBatchedConstraints::BATCHING_METHOD_SPATIAL_GRID_3D,
               MinBatchManifolds, MaxBatchManifolds, &gridScratch);
    order.assign(grid.m_constraintIndices.size(), 0);
    for (int k = 0; k < grid.m_constraintIndices.size(); ++k) {
        order[k] = grid.m_constraintIndices[k];
    }
}

void ContactBatches::setRows(const std::vector<int>& rowStart) {
    batchRows.clear();
    phaseBegin.clear();
    phaseBegin.push_back(0);
    for (int p = 0; p < grid.m_phases.size(); ++p) {
        const btBatchedConstraints::Range& phase = grid.m_phases[p];
        for (int b = phase.begin; b < phase.end; ++b) {
            const btBatchedConstraints::Range& manifolds = grid.m_batches[b];
            const int begin = rowStart[manifolds.begin];
            const int end = rowStart[manifolds.end];
            if (end > begin) {
                batchRows.emplace_back(begin, end);
            }
        }
        if (static_cast<int>(batchRows.size()) > phaseBegin.back()) {
            phaseBegin.push_back(static_cast<int>(batchRows.size()));
        }
    }
    batchResidual.assign(batchRows.size(), 0.0f);
}

template <typename SolveBatch>
btScalar ContactBatches::runSweeps(int sweeps, const SolveBatch& solveBatch) {
    const int phases = getPhaseCount();
    const int stageCount = sweeps * phases;
    if (static_cast<int>(stages.size()) < stageCount) {
        stages = std::vector<Stage>(static_cast<size_t>(stageCount));
    }
    int widestPhase = 0;
    for (int p = 0; p < phases; ++p) {
        widestPhase = std::max(widestPhase, phaseBegin[p + 1] - phaseBegin[p]);
    }
    for (int s = 0; s < stageCount; ++s) {
        stages[s].next.store(0, std::memory_order_relaxed);
        stages[s].done.store(0, std::memory_order_relaxed);
    }
    batchResidual.assign(static_cast<size_t>(sweeps) * batchRows.size(), 0.0f);
    const int batchCount = getBatchCount();
    const int shares = std::min(
        static_cast<int>(Concurrency::CurrentScheduler::GetNumberOfVirtualProcessors()), widestPhase);
    parallelFor(std::max(shares, 1), 1, [&](int, int) {
        for (int s = 0; s < stageCount; ++s) {
            const int sweep = s / phases;
            const int first = phaseBegin[s % phases];
            const int size = phaseBegin[s % phases + 1] - first;
            Stage& stage = stages[s];
            for (int b = stage.next.fetch_add(1, std::memory_order_relaxed); b < size;
                 b = stage.next.fetch_add(1, std::memory_order_relaxed)) {
                batchResidual[static_cast<size_t>(sweep) * batchCount + first + b] =
                    solveBatch(sweep, first + b);
                stage.done.fetch_add(1, std::memory_order_release);
            }
            // The batches still being solved by other shares touch the bodies of the next phase.
            // A batch takes microseconds, so the wait spins; past that a share yields its thread
            // (the machine may be busy with other work).
            for (int spins = 0; stage.done.load(std::memory_order_acquire) < size; ++spins) {
                if (spins >= YieldAfterSpins) {
                    std::this_thread::yield();
                }
            }
        }
    });
    btScalar residual = 0.0f;
    for (btScalar batch : batchResidual) {
        residual = btMax(residual, batch);
    }
    return residual;
}

btScalar ContactBatches::solveIteration(btAlignedObjectArray<btSolverBody>& bodies,
                                        const btConstraintArray& contacts, btConstraintArray& frictions,
                                        btSingleConstraintRowSolver normalSolver,
                                        btSingleConstraintRowSolver frictionSolver) {
    return runSweeps(2, [&](int sweep, int batch) {
        const btBatchedConstraints::Range& rows = batchRows[batch];
        btScalar residual = 0.0f;
        if (sweep == 0) {
            for (int j = rows.begin; j < rows.end; ++j) {
                const btSolverConstraint& row = contacts[j];
                const btScalar change =
                    normalSolver(bodies[row.m_solverBodyIdA], bodies[row.m_solverBodyIdB], row);
                residual = btMax(residual, change * change);
            }
            return residual;
        }
        for (int j = rows.begin; j < rows.end; ++j) {
            btSolverConstraint& row = frictions[j];
            const btScalar normalImpulse = contacts[row.m_frictionIndex].m_appliedImpulse;
            if (normalImpulse > btScalar(0)) {
                row.m_lowerLimit = -(row.m_friction * normalImpulse);
                row.m_upperLimit = row.m_friction * normalImpulse;
                const btScalar change =
                    frictionSolver(bodies[row.m_solverBodyIdA], bodies[row.m_solverBodyIdB], row);
                residual = btMax(residual, change * change);
            }
        }
        return residual;
    });
}

btScalar ContactBatches::solveNormalRows(btAlignedObjectArray<btSolverBody>& bodies,
                                         const btConstraintArray& contacts,
                                         btSingleConstraintRowSolver rowSolver) {
    return runSweeps(1, [&](int, int batch) {
        const btBatchedConstraints::Range& rows = batchRows[batch];
        btScalar residual = 0.0f;
        for (int j = rows.begin; j < rows.end; ++j) {
            const btSolverConstraint& row = contacts[j];
            const btScalar change = rowSolver(bodies[row.m_solverBodyIdA], bodies[row.m_solverBodyIdB], row);
            residual = btMax(residual, change * change);
        }
        return residual;
    });
}
