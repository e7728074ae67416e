// Figures for the body bookkeeping that runs on the main thread whenever parts come and go:
// linking a new part to its neighbours, labelling the components, and splitting a body.
#include "objects/model/ChildShape.h"
#include "objects/model/StaticBody.h"
#include "objects/shapes/BoxShape.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

const ItemUuid uuid{};

std::shared_ptr<ChildShape> block(const Vec3i& cell) {
    auto shape = makeAligned<BoxShape>(uuid, 0u, Vec3i(1, 1, 1), 1000.0f, true);
    auto part = makeAligned<ChildShape>(cell, Vec3i(0, 0, 1), Vec3i(1, 0, 0), shape, 0);
    part->setSelf(part);
    return part;
}

// A square wall of side n, one block per cell.
std::shared_ptr<RigidBody> wall(int n) {
    std::shared_ptr<RigidBody> body = makeAligned<StaticBody>(btTransform::getIdentity(), 1);
    body->init(body);
    for (int i = 0; i < n * n; ++i) {
        body->addChildShape(block({i % n, 0, i / n}));
    }
    return body;
}

void BM_AddPartToBody(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto body = wall(n);
    auto extra = block({n, 0, 0});
    for (auto _ : state) {
        body->addChildShape(extra);
        body->removeChildShape(extra);
    }
    state.SetLabel(std::to_string(n * n) + " parts");
}
BENCHMARK(BM_AddPartToBody)->Arg(10)->Arg(32)->Arg(100);

void BM_ComputeComponents(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto body = wall(n);
    for (auto _ : state) {
        benchmark::DoNotOptimize(body->computeComponents());
    }
    state.SetItemsProcessed(state.iterations() * n * n);
}
BENCHMARK(BM_ComputeComponents)->Arg(10)->Arg(32)->Arg(100);

// Cutting a wall in two along a middle row and splitting off the upper half.
void BM_SplitWall(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto body = wall(n);
        std::vector<std::shared_ptr<ChildShape>> row;
        for (int x = 0; x < n; ++x) {
            for (const auto& part : body->getChildShapes()) {
                if (part->getPosition() == Vec3i(x, 0, n / 2)) {
                    row.push_back(part);
                    break;
                }
            }
        }
        for (const auto& part : row) {
            body->removeChildShape(part);
        }
        std::vector<std::shared_ptr<ChildShape>> out;
        state.ResumeTiming();
        benchmark::DoNotOptimize(body->splitDisconnectedParts(out));
    }
}
BENCHMARK(BM_SplitWall)->Arg(32)->Arg(100);

} // namespace
