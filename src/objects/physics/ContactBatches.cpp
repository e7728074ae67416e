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
    // Where each manifold lies along the wider horizontal axis of the island (at its first
    // moving body), for handing the workers neighbouring batches (see setRows).
    btVector3 low(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT);
    btVector3 high = -low;
    place.resize(order.size());
    for (size_t k = 0; k < order.size(); ++k) {
        const int i = order[k];
        const int moving = bodies[bodyA[i]].internalGetInvMass().x() > 0.0f ? bodyA[i] : bodyB[i];
        const btVector3& origin = bodies[moving].getWorldTransform().getOrigin();
        low.setMin(origin);
        high.setMax(origin);
        place[k] = origin;
    }
    const int axis = high.x() - low.x() >= high.y() - low.y() ? 0 : 1;
    for (size_t k = 0; k < order.size(); ++k) {
        place[k].setX(place[k][axis]);
    }
}

void ContactBatches::setRows(const std::vector<int>& rowStart) {
    batchRows.clear();
    phaseBegin.clear();
    phaseBegin.push_back(0);
    std::vector<std::pair<btScalar, btBatchedConstraints::Range>> sorted;
    for (int p = 0; p < grid.m_phases.size(); ++p) {
        // A phase's batches in their order along the island, so that the workers, each taking a
        // run of neighbouring batches, keep touching the same bodies from one phase to the next
        // and those stay in their caches.
        sorted.clear();
        const btBatchedConstraints::Range& phase = grid.m_phases[p];
        for (int b = phase.begin; b < phase.end; ++b) {
            const btBatchedConstraints::Range& manifolds = grid.m_batches[b];
            const int begin = rowStart[manifolds.begin];
            const int end = rowStart[manifolds.end];
            if (end > begin) {
                btScalar sum = 0.0f;
                for (int k = manifolds.begin; k < manifolds.end; ++k) {
                    sum += place[k].x();
                }
                sorted.emplace_back(sum / btScalar(manifolds.end - manifolds.begin),
                                    btBatchedConstraints::Range(begin, end));
            }
        }
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& batch : sorted) {
            batchRows.push_back(batch.second);
        }
        if (static_cast<int>(batchRows.size()) > phaseBegin.back()) {
            phaseBegin.push_back(static_cast<int>(batchRows.size()));
        }
    }
}

template <typename SolveBatch>
btScalar ContactBatches::runIterations(int iterations, int sweeps, btScalar threshold,
                                       const SolveBatch& solveBatch) {
    const int phases = getPhaseCount();
    const int batchCount = getBatchCount();
    const int stagesPerIteration = sweeps * phases;
    const int stageCount = iterations * stagesPerIteration;
    if (stageCount <= 0) {
        return 0.0f;
    }
    if (static_cast<int>(stageDone.size()) < stageCount) {
        stageDone = std::vector<StageCount>(static_cast<size_t>(stageCount));
    }
    for (int s = 0; s < stageCount; ++s) {
        stageDone[s].done.store(0, std::memory_order_relaxed);
    }
    if (static_cast<int>(batchClaim.size()) < batchCount) {
        batchClaim = std::vector<Claim>(static_cast<size_t>(batchCount));
    }
    for (int b = 0; b < batchCount; ++b) {
        batchClaim[b].stage.store(-1, std::memory_order_relaxed);
    }
    // Every iteration keeps its batches' residuals apart: a share reads an iteration's while
    // others may already be solving the next.
    const size_t residualsPerIteration = static_cast<size_t>(sweeps) * batchCount;
    batchResidual.assign(static_cast<size_t>(iterations) * residualsPerIteration, 0.0f);
    const auto iterationResidual = [&](int iteration) {
        btScalar residual = 0.0f;
        const btScalar* first = batchResidual.data() + iteration * residualsPerIteration;
        for (size_t i = 0; i < residualsPerIteration; ++i) {
            residual = btMax(residual, first[i]);
        }
        return residual;
    };
    int widestPhase = 0;
    for (int p = 0; p < phases; ++p) {
        widestPhase = std::max(widestPhase, phaseBegin[p + 1] - phaseBegin[p]);
    }
    const int shares =
        std::max(std::min(static_cast<int>(Concurrency::CurrentScheduler::GetNumberOfVirtualProcessors()),
                          widestPhase),
                 1);
    // Each share's run of batches in every phase: neighbouring batches with about a share's part
    // of the phase's rows.
    shareBegin.resize(static_cast<size_t>(phases) * (shares + 1));
    for (int p = 0; p < phases; ++p) {
        int* begins = &shareBegin[static_cast<size_t>(p) * (shares + 1)];
        int rows = 0;
        for (int b = phaseBegin[p]; b < phaseBegin[p + 1]; ++b) {
            rows += batchRows[b].end - batchRows[b].begin;
        }
        int done = 0;
        int share = 0;
        begins[0] = phaseBegin[p];
        for (int b = phaseBegin[p]; b < phaseBegin[p + 1]; ++b) {
            while (share + 1 < shares &&
                   static_cast<int64_t>(done) * shares >= static_cast<int64_t>(share + 1) * rows) {
                begins[++share] = b;
            }
            done += batchRows[b].end - batchRows[b].begin;
        }
        while (share < shares) {
            begins[++share] = phaseBegin[p + 1];
        }
    }
    if (static_cast<int>(shareStage.size()) < shares) {
        shareStage = std::vector<Claim>(static_cast<size_t>(shares));
    }
    for (int k = 0; k < shares; ++k) {
        shareStage[k].stage.store(-1, std::memory_order_relaxed);
    }
    std::atomic<int> lastIteration{iterations - 1};
    parallelFor(shares, 1, [&](int share, int) {
        for (int s = 0; s < stageCount; ++s) {
            const int iteration = s / stagesPerIteration;
            const int sweep = s % stagesPerIteration / phases;
            const int size = phaseBegin[s % phases + 1] - phaseBegin[s % phases];
            btScalar* residuals =
                batchResidual.data() + iteration * residualsPerIteration + sweep * batchCount;
            const auto solve = [&](int b) {
                int claimed = batchClaim[b].stage.load(std::memory_order_relaxed);
                if (claimed < s &&
                    batchClaim[b].stage.compare_exchange_strong(claimed, s, std::memory_order_relaxed)) {
                    residuals[b] = solveBatch(sweep, b);
                    stageDone[s].done.fetch_add(1, std::memory_order_release);
                }
            };
            // A share takes the same batches in every sweep, so a batch's rows and bodies stay
            // in one core's cache. The batches of a share that has not reached this stage (it
            // has not started yet, or lags) are taken by whichever share gets to them first.
            shareStage[share].stage.store(s, std::memory_order_relaxed);
            const int* begins = &shareBegin[static_cast<size_t>(s % phases) * (shares + 1)];
            for (int b = begins[share]; b < begins[share + 1]; ++b) {
                solve(b);
            }
            for (int k = 0; k < shares; ++k) {
                if (k != share && shareStage[k].stage.load(std::memory_order_relaxed) < s) {
                    for (int b = begins[k]; b < begins[k + 1]; ++b) {
                        solve(b);
                    }
                }
            }
            // The batches still being solved by other shares touch the bodies of the next phase.
            // A batch takes microseconds, so the wait spins; past that a share yields its thread
            // (the machine may be busy with other work).
            for (int spins = 0; stageDone[s].done.load(std::memory_order_acquire) < size; ++spins) {
                if (spins >= YieldAfterSpins) {
                    std::this_thread::yield();
                }
            }
            // At the end of an iteration every share sees the same residuals, so all of them
            // stop after the same one.
            if ((s + 1) % stagesPerIteration == 0 && iteration < iterations - 1 &&
                iterationResidual(iteration) <= threshold) {
                lastIteration.store(iteration, std::memory_order_relaxed);
                break;
            }
        }
    });
    return iterationResidual(lastIteration.load(std::memory_order_relaxed));
}

btScalar ContactBatches::solveContactIterations(int iterations, btScalar threshold,
                                                btAlignedObjectArray<btSolverBody>& bodies,
                                                const btConstraintArray& contacts,
                                                btConstraintArray& frictions,
                                                btSingleConstraintRowSolver normalSolver,
                                                btSingleConstraintRowSolver frictionSolver) {
    return runIterations(iterations, 2, threshold, [&](int sweep, int batch) {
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

btScalar ContactBatches::solveNormalIterations(int iterations, btScalar threshold,
                                               btAlignedObjectArray<btSolverBody>& bodies,
                                               const btConstraintArray& contacts,
                                               btSingleConstraintRowSolver rowSolver) {
    return runIterations(iterations, 1, threshold, [&](int, int batch) {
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
