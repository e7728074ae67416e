#include "objects/physics/MyDantzigSolver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

namespace {

// One mixed complementarity problem as the island solver hands it over: A x = b + w.
struct Problem {
    btMatrixXu A;
    btVectorXu b;
    btVectorXu lo;
    btVectorXu hi;
    btAlignedObjectArray<int> dependency;
};

// Contacts of a small stack: a third of the rows are normals (x >= 0), each followed by two
// friction rows bounded by half their normal's force; the matrix is positive definite, so the
// library solves it. With broken, the last row's diagonal is negative, which the library's
// solver cannot take: it reports a failure after doing the rest of the work.
Problem makeProblem(int contacts, unsigned seed, bool broken) {
    const int n = contacts * 3;
    Problem problem;
    problem.A.resize(n, n);
    problem.b.resize(n);
    problem.lo.resize(n);
    problem.hi.resize(n);
    problem.dependency.resize(n);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> jacobian(size_t(n) * size_t(n));
    for (float& entry : jacobian) {
        entry = value(random);
    }
    for (int row = 0; row < n; ++row) {
        for (int column = 0; column < n; ++column) {
            float sum = 0.0f;
            for (int k = 0; k < n; ++k) {
                sum += jacobian[size_t(row) * n + k] * jacobian[size_t(column) * n + k];
            }
            problem.A.setElem(row, column, sum / float(n) + (row == column ? 0.5f : 0.0f));
        }
        const bool normal = row % 3 == 0;
        problem.b[row] = normal ? 1.0f + value(random) : value(random);
        problem.lo[row] = normal ? 0.0f : -0.5f;
        problem.hi[row] = normal ? BT_INFINITY : 0.5f;
        problem.dependency[row] = normal ? -1 : row - row % 3;
    }
    if (broken) {
        problem.A.setElem(n - 1, n - 1, -1.0f);
        problem.b[n - 1] = 1.0f;
        problem.lo[n - 1] = 0.0f;
        problem.hi[n - 1] = BT_INFINITY;
        problem.dependency[n - 1] = -1;
    }
    return problem;
}

bool solve(btMLCPSolverInterface& solver, const Problem& problem, btVectorXu& x) {
    x.resize(problem.b.rows());
    x.setZero();
    return solver.solveMLCP(problem.A, problem.b, x, problem.lo, problem.hi, problem.dependency, 10);
}

} // namespace

// The library keeps the failure flag of its Dantzig solver in one variable for the process. A
// broken problem solved on one thread beside a sound one on another must never come out solved,
// and the sound one either comes out as it does solved alone, bit for bit, or falls back to the
// sequential iterations (reports a failure): never a broken solution.
TEST(DantzigSolverTest, ASolveBesideAFailingOneIsNeverKeptBroken) {
    const Problem sound = makeProblem(16, 7, false);
    const Problem broken = makeProblem(16, 11, true);
    btDantzigSolver library;
    btVectorXu expected;
    ASSERT_TRUE(solve(library, sound, expected));
    btVectorXu unused;
    ASSERT_FALSE(solve(library, broken, unused));

    // Both threads go on until a few broken solves were doubted, which shows that the two
    // really ran at the same time.
    const int64_t doubtedBefore = MyDantzigSolver::getSolvesDoubted();
    std::atomic<bool> stop{false};
    std::atomic<int> wrongSound{0};
    std::atomic<int> wrongBroken{0};
    std::atomic<int> soundSolves{0};
    std::atomic<int> soundSolved{0};
    std::thread brokenThread([&] {
        MyDantzigSolver solver;
        btVectorXu x;
        while (!stop.load()) {
            if (solve(solver, broken, x)) {
                wrongBroken.fetch_add(1);
            }
        }
    });
    std::thread soundThread([&] {
        MyDantzigSolver solver;
        btVectorXu x;
        while (!stop.load()) {
            if (solve(solver, sound, x)) {
                bool same = true;
                for (int i = 0; same && i < x.rows(); ++i) {
                    same = x[i] == expected[i];
                }
                if (!same) {
                    wrongSound.fetch_add(1);
                }
                soundSolved.fetch_add(1);
            }
            soundSolves.fetch_add(1);
        }
    });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((soundSolves.load() < 2000 || MyDantzigSolver::getSolvesDoubted() - doubtedBefore < 50) &&
           std::chrono::steady_clock::now() < limit) {
        std::this_thread::yield();
    }
    stop.store(true);
    brokenThread.join();
    soundThread.join();

    EXPECT_GE(MyDantzigSolver::getSolvesDoubted() - doubtedBefore, 50);
    EXPECT_EQ(wrongSound.load(), 0) << "of " << soundSolved.load() << " sound solves that came out";
    EXPECT_EQ(wrongBroken.load(), 0);
}
