#include "objects/physics/ContactBatches.h"

#include "objects/physics/ParallelFor.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace {

// Manifolds per batch: the grid's cells that hold fewer are merged into a neighbour of their
// phase up to the larger count. A batch of a few dozen manifolds is a few microseconds of work,
// enough to outweigh handing it to a worker.
constexpr int MinBatchManifolds = 8;
constexpr int MaxBatchManifolds = 48;
// Phases of the grid: one for each shift of its 2 x 2 x 2 chunks by a cell along some axes.
constexpr int Phases = 8;
// Chunks of a phase at most; a larger island gets wider cells.
constexpr int MaxChunks = 128;
// Reads of a stage's completion count before a waiting share starts yielding its thread.
constexpr int YieldAfterSpins = 1 << 14;

} // namespace

void ContactBatches::build(const btAlignedObjectArray<btSolverBody>& bodies, const std::vector<int>& bodyA,
                           const std::vector<int>& bodyB) {
    const int count = static_cast<int>(bodyA.size());
    const auto moving = [&](int body) { return bodies[body].internalGetInvMass().x() > 0.0f; };
    const auto origin = [&](int body) -> const btVector3& {
        return bodies[body].getWorldTransform().getOrigin();
    };

    // The grid's cells are at least as wide as the farthest reach between two moving bodies of
    // one manifold, so such a pair lies in the same or in neighbouring cells on every axis.
    btVector3 low(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT);
    btVector3 high = -low;
    btVector3 reach(0.001f, 0.001f, 0.001f);
    for (int i = 0; i < count; ++i) {
        const bool movingA = moving(bodyA[i]);
        const bool movingB = moving(bodyB[i]);
        if (movingA) {
            low.setMin(origin(bodyA[i]));
            high.setMax(origin(bodyA[i]));
        }
        if (movingB) {
            low.setMin(origin(bodyB[i]));
            high.setMax(origin(bodyB[i]));
        }
        if (movingA && movingB) {
            reach.setMax((origin(bodyA[i]) - origin(bodyB[i])).absolute());
        }
    }
    const btVector3 extent = count > 0 ? high - low : btVector3(0, 0, 0);
    btVector3 cell = reach;
    int chunkDim[3] = {1, 1, 1};
    for (;;) {
        float chunks = 1.0f;
        for (int a = 0; a < 3; ++a) {
            const float cells = std::min(1.0f + extent[a] / cell[a], 1.0e9f);
            chunkDim[a] = std::max(1, static_cast<int>(cells) / 2);
            chunks *= static_cast<float>(chunkDim[a]);
        }
        if (chunks <= static_cast<float>(MaxChunks)) {
            break;
        }
        cell *= 1.25f;
    }
    const int chunkCount = chunkDim[0] * chunkDim[1] * chunkDim[2];
    const btVector3 perCell = btVector3(1.0f, 1.0f, 1.0f) / cell;
    const auto cellOf = [&](int body, int axis) {
        return static_cast<int>((origin(body)[axis] - low[axis]) * perCell[axis]);
    };

    // A phase takes the grid in chunks of 2 x 2 x 2 cells, shifted by one cell on the axes its
    // number has a bit for; each moving body lies in exactly one chunk of a phase (a function of
    // its cell), and a manifold of two moving bodies goes to the phase whose chunks hold both
    // (on an axis where their cells differ, the shift that puts the lower cell first). So the
    // manifolds of one chunk in one phase (a batch) share no moving body with another batch of
    // the phase. The phase of a free axis follows the manifold's index, to spread them.
    manifoldBatch.resize(count);
    batchSize.assign(static_cast<size_t>(Phases) * chunkCount, 0);
    int leftOver = 0;
    for (int i = 0; i < count; ++i) {
        int phase = i % Phases;
        int coord[3];
        bool fits = true;
        const bool movingA = moving(bodyA[i]);
        const bool movingB = moving(bodyB[i]);
        for (int a = 0; a < 3; ++a) {
            if (movingA && movingB) {
                const int cellA = cellOf(bodyA[i], a);
                const int cellB = cellOf(bodyB[i], a);
                coord[a] = std::min(cellA, cellB);
                if (std::abs(cellA - cellB) > 1) {
                    fits = false; // (only by rounding)
                } else if (cellA != cellB) {
                    phase = (coord[a] & 1) != 0 ? phase | (1 << a) : phase & ~(1 << a);
                }
            } else {
                coord[a] = cellOf(movingA ? bodyA[i] : bodyB[i], a);
            }
        }
        if (!fits) {
            manifoldBatch[i] = -1;
            ++leftOver;
            continue;
        }
        int chunk = 0;
        for (int a = 2; a >= 0; --a) {
            const int shifted = std::clamp((coord[a] - ((phase >> a) & 1)) / 2, 0, chunkDim[a] - 1);
            chunk = chunk * chunkDim[a] + shifted;
        }
        manifoldBatch[i] = phase * chunkCount + chunk;
        ++batchSize[manifoldBatch[i]];
    }

    // Chunks with few manifolds join an earlier chunk of their phase, up to MaxBatchManifolds:
    // the union of two batches of a phase still shares no body with the others.
    mergedInto.resize(batchSize.size());
    for (int b = 0; b < static_cast<int>(batchSize.size()); ++b) {
        mergedInto[b] = b;
    }
    for (int p = 0; p < Phases; ++p) {
        const int first = p * chunkCount;
        int into = -1;
        for (int b = first; b < first + chunkCount; ++b) {
            if (batchSize[b] == 0) {
                continue;
            }
            if (into >= 0 && batchSize[b] < MinBatchManifolds &&
                batchSize[into] + batchSize[b] <= MaxBatchManifolds) {
                batchSize[into] += batchSize[b];
                batchSize[b] = 0;
                mergedInto[b] = into;
            } else if (batchSize[b] < MaxBatchManifolds) {
                into = b;
            }
        }
    }

    // The manifolds by batch, in their island order within a batch; the few a rounding left
    // out of the grid make one last phase of one batch.
    batchStart.resize(batchSize.size() + 1);
    int start = 0;
    for (size_t b = 0; b < batchSize.size(); ++b) {
        batchStart[b] = start;
        start += batchSize[b];
    }
    batchStart[batchSize.size()] = start;
    order.resize(count);
    for (int i = 0; i < count; ++i) {
        const int b = manifoldBatch[i];
        order[b >= 0 ? batchStart[mergedInto[b]]++ : start++] = i;
    }
    manifoldBatches.clear();
    manifoldPhaseBegin.assign(1, 0);
    int next = 0;
    for (int p = 0; p < Phases; ++p) {
        for (int b = p * chunkCount; b < (p + 1) * chunkCount; ++b) {
            if (batchSize[b] > 0) {
                manifoldBatches.push_back(Range(next, next + batchSize[b]));
                next += batchSize[b];
            }
        }
        if (static_cast<int>(manifoldBatches.size()) > manifoldPhaseBegin.back()) {
            manifoldPhaseBegin.push_back(static_cast<int>(manifoldBatches.size()));
        }
    }
    if (leftOver > 0) {
        manifoldBatches.push_back(Range(next, next + leftOver));
        manifoldPhaseBegin.push_back(static_cast<int>(manifoldBatches.size()));
    }

    // Where each manifold lies along the wider horizontal axis of the island (at its first
    // moving body), for handing the workers neighbouring batches (see setRows).
    const int axis = extent.x() >= extent.y() ? 0 : 1;
    place.resize(count);
    for (int k = 0; k < count; ++k) {
        const int i = order[k];
        place[k] = origin(moving(bodyA[i]) ? bodyA[i] : bodyB[i])[axis];
    }
}

void ContactBatches::setRows(const std::vector<int>& rowStart) {
    batchRows.clear();
    phaseBegin.clear();
    phaseBegin.push_back(0);
    std::vector<std::pair<btScalar, Range>>& sorted = sortScratch;
    for (size_t p = 0; p + 1 < manifoldPhaseBegin.size(); ++p) {
        // A phase's batches in their order along the island, so that the workers, each taking a
        // run of neighbouring batches, keep touching the same bodies from one phase to the next
        // and those stay in their caches.
        sorted.clear();
        for (int b = manifoldPhaseBegin[p]; b < manifoldPhaseBegin[p + 1]; ++b) {
            const Range& manifolds = manifoldBatches[b];
            const int begin = rowStart[manifolds.begin];
            const int end = rowStart[manifolds.end];
            if (end > begin) {
                btScalar sum = 0.0f;
                for (int k = manifolds.begin; k < manifolds.end; ++k) {
                    sum += place[k];
                }
                sorted.emplace_back(sum / btScalar(manifolds.end - manifolds.begin), Range(begin, end));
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
        const Range& rows = batchRows[batch];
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
        const Range& rows = batchRows[batch];
        btScalar residual = 0.0f;
        for (int j = rows.begin; j < rows.end; ++j) {
            const btSolverConstraint& row = contacts[j];
            const btScalar change = rowSolver(bodies[row.m_solverBodyIdA], bodies[row.m_solverBodyIdB], row);
            residual = btMax(residual, change * change);
        }
        return residual;
    });
}
