// Figures for the sequence controller's panel and the host's side of its request: a player's
// opening (ten rows filled from ten bearings), a drag in each row and the edit sent; and the
// host taking that request (read, checked and applied to the ten tracks). No widgets: the cost
// is the edit's own and the request's.
#include "objects/database/ItemUuid.h"
#include "objects/model/RotationalJoint.h"
#include "parts/logic/SequenceController.h"
#include "parts/logic/SequenceEditor.h"
#include "platform/peer/BitStream.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

const ItemUuid uuid{};

// Ten bearings, each at its own row (rows are given out on the host's side).
struct Rig {
    Rig() : controller(makeAligned<SequenceController>()) {
        controller->setChildShapeId(1);
        controller->setAuthoritative(true);
        controller->init(controller);
        for (int32_t i = 0; i < SequenceController::MaxBearings; ++i) {
            auto bearing = makeAligned<RotationalJoint>(100 + i, uuid, 0u);
            bearing->init(bearing);
            controller->connectJoint(bearing);
            bearings.push_back(bearing);
        }
    }
    ~Rig() {
        for (const auto& bearing : bearings) {
            controller->disconnectJoint(bearing);
        }
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    std::shared_ptr<SequenceController> controller;
    std::vector<std::shared_ptr<RotationalJoint>> bearings;
};

// The edit of a full panel: every row's cell 1 dragged 100 pixels (+45 degrees).
std::vector<uint8_t> editedRequest(Rig& rig, SequenceEditor& editor) {
    editor.load(*rig.controller);
    for (int32_t row = 0; row < SequenceEditor::RowCount; ++row) {
        editor.press(row, 1, 0, false);
        editor.release(100);
    }
    rig.controller->setSequence(editor.data());
    BitStream stream;
    rig.controller->serializeRequest(stream);
    rig.controller->clearPendingRequest();
    return {stream.getData(), stream.getData() + stream.getNumberOfBytesUsed()};
}

void BM_SequencePanelOpenEditSend(benchmark::State& state) {
    Rig rig;
    SequenceEditor editor;
    size_t bytes = 0;
    for (auto _ : state) {
        const std::vector<uint8_t> request = editedRequest(rig, editor);
        bytes = request.size();
        benchmark::DoNotOptimize(request.data());
    }
    state.counters["request bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SequencePanelOpenEditSend);

void BM_SequenceRequestOnHost(benchmark::State& state) {
    Rig player;
    SequenceEditor editor;
    const std::vector<uint8_t> request = editedRequest(player, editor);
    Rig host;
    for (auto _ : state) {
        BitStream stream(request.data(), request.size(), false);
        host.controller->deserializeRequestFrom(-1, stream);
        benchmark::DoNotOptimize(host.controller->getFrameCount());
    }
}
BENCHMARK(BM_SequenceRequestOnHost);

} // namespace
