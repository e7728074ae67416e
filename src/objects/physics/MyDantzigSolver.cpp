#include "objects/physics/MyDantzigSolver.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// Solves running now (low 32 bits) and solves started (high 32 bits, wrapping), in one word so
// that a solve's start counts in both at once.
std::atomic<uint64_t> solveCounts{0};
constexpr uint64_t OneRunning = 1;
constexpr uint64_t OneStarted = uint64_t(1) << 32;
std::atomic<int64_t> solvesDoubted{0};
std::atomic<int64_t> solvesGivenUp{0};

// Tries of a solve that others may disturb: a solve stopped by another island's failure mostly
// comes out whole the second time.
constexpr int Attempts = 2;

// A row's residual may miss zero by this share of the magnitudes that make it up (float
// rounding in the factorisation); a disturbed solve misses by the whole row.
constexpr double ResidualTolerance = 1.0e-4;

} // namespace

bool MyDantzigSolver::solveMLCP(const btMatrixXu& A, const btVectorXu& b, btVectorXu& x, const btVectorXu& lo,
                                const btVectorXu& hi, const btAlignedObjectArray<int>& limitDependency,
                                int numIterations, bool useSparsity) {
    // The library starts every solve from zero, so x needs no restoring between tries.
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        const uint64_t atStart = solveCounts.fetch_add(OneRunning + OneStarted);
        const bool solved =
            btDantzigSolver::solveMLCP(A, b, x, lo, hi, limitDependency, numIterations, useSparsity);
        const uint64_t atEnd = solveCounts.fetch_sub(OneRunning);
        // Alone: none ran when this one started, and none started since.
        const bool alone = uint32_t(atStart) == 0 && uint32_t(atEnd >> 32) == uint32_t((atStart >> 32) + 1);
        if (alone || (solved && holdsSolution(A, b, x))) {
            return solved;
        }
        solvesDoubted.fetch_add(1);
    }
    // The island falls back to the sequential iterations, as after a failed solve.
    solvesGivenUp.fetch_add(1);
    return false;
}

int64_t MyDantzigSolver::getSolvesDoubted() {
    return solvesDoubted.load();
}

int64_t MyDantzigSolver::getSolvesGivenUp() {
    return solvesGivenUp.load();
}

bool MyDantzigSolver::holdsSolution(const btMatrixXu& A, const btVectorXu& b, const btVectorXu& x) const {
    const int n = b.rows();
    // The solve leaves its bounds (friction bounds set from the normal forces) in the order it
    // permuted the rows to; p maps that order back to the rows'.
    if (A.rows() != n || A.cols() != n || x.rows() != n || m_lo.size() != n || m_hi.size() != n ||
        m_scratchMemory.p.size() < n) {
        return false;
    }
    const btScalar* matrix = A.getBufferPointer();
    for (int k = 0; k < n; ++k) {
        const int row = m_scratchMemory.p[k];
        if (row < 0 || row >= n) {
            return false;
        }
        const double value = x[row];
        const double low = m_lo[k];
        const double high = m_hi[k];
        if (!std::isfinite(value)) {
            return false;
        }
        double residual = -double(b[row]);
        double magnitude = std::fabs(double(b[row]));
        const btScalar* line = matrix + size_t(row) * size_t(n);
        for (int column = 0; column < n; ++column) {
            const double term = double(line[column]) * double(x[column]);
            residual += term;
            magnitude += std::fabs(term);
        }
        const double tolerance = ResidualTolerance * magnitude + 1.0e-9;
        const double boundSlack = ResidualTolerance * std::max({1.0, std::fabs(low), std::fabs(high)});
        if (value < low - boundSlack || value > high + boundSlack) {
            return false;
        }
        const bool atLow = value <= low + boundSlack;
        const bool atHigh = value >= high - boundSlack;
        const bool holds = std::fabs(residual) <= tolerance || (atLow && residual >= -tolerance) ||
                           (atHigh && residual <= tolerance);
        if (!holds) {
            return false;
        }
    }
    return true;
}
