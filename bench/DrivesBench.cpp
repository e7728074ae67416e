// Figures for the engines' per-frame work: one fixed step (World task), the hand-over
// (synchronize) and one physics substep writing the bearings' motors, for many engines each
// driving one bearing, with and without an input. No physics world: the cost is the
// controllers' own.
#include "objects/database/ItemUuid.h"
#include "objects/model/RotationalJoint.h"
#include "parts/engines/ElectricMotor.h"
#include "parts/engines/PetrolMotor.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

const ItemUuid uuid{};

// A switch that is on.
class Switch : public ControllerBase {
public:
    Switch() { type = ControllerTypeLever; }
    uint8_t getTypeId() const override { return ControllerNetTypeLever; }
    float getValue() const override { return 1.0f; }
    bool isActive() const override { return true; }
};

template <class Kind>
void BM_EngineFrame(benchmark::State& state) {
    const auto count = static_cast<int32_t>(state.range(0));
    const bool withInput = state.range(1) != 0;
    std::vector<std::shared_ptr<MotorController>> engines;
    std::vector<std::shared_ptr<RotationalJoint>> bearings;
    std::vector<std::shared_ptr<ControllerBase>> inputs;
    for (int32_t i = 0; i < count; ++i) {
        auto engine = makeAligned<Kind>();
        engine->setChildShapeId(i + 1);
        engine->init(engine);
        engine->setGears({3.0f, 6.0f}, {100.0f, 250.0f});
        auto bearing = makeAligned<RotationalJoint>(i + 1, uuid, 0u);
        bearing->init(bearing);
        engine->connectJoint(bearing);
        if (withInput) {
            auto input = makeAligned<Switch>();
            input->init(input);
            input->connectOutput(engine);
            inputs.push_back(input);
        }
        engines.push_back(engine);
        bearings.push_back(bearing);
    }
    for (auto _ : state) {
        for (const auto& engine : engines) {
            engine->step(0.025f);
        }
        for (const auto& engine : engines) {
            engine->synchronize();
        }
        for (const auto& engine : engines) {
            engine->physicsTick(0.025f);
        }
    }
    benchmark::DoNotOptimize(bearings.back()->getMotorTarget());
    state.SetItemsProcessed(state.iterations() * count);
    for (const auto& engine : engines) {
        engine->disconnectAllJoints();
        while (auto input = engine->getFirstInput()) {
            input->disconnectOutput(engine);
        }
    }
}

} // namespace

BENCHMARK_TEMPLATE(BM_EngineFrame, ElectricMotor)->Args({1000, 0})->Args({1000, 1});
BENCHMARK_TEMPLATE(BM_EngineFrame, PetrolMotor)->Args({1000, 0})->Args({1000, 1});
