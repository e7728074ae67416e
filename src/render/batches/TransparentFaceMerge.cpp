/*
 * Turns one body's transparent blocks into merged triangle lists and hands them to the instance
 * batches. Blocks are grouped by material, then the merge expands each group into cells and lets
 * BoxTessellator build its faces, either in place or as a job. The lists reach the batches at once
 * through apply, or through beginUpload, repeated uploadSlice calls and commitUpload. Every
 * addBlock has to come before the merge starts, because the job reads the same groups without a
 * lock. A hand-over gives the face arrays away, so one merge serves one hand-over.
 */
#include "render/batches/TransparentFaceMerge.h"

#include "objects/geometry/BoxTessellator.h"
#include "plugin/BoxInstanceBatch.h"

#include <cstring>

namespace {

constexpr float CellSize = BoxTessellator::CellSize;

// Six values per cell of the blocks: the cell's lower corner, then the layer (as a float), the
// colour bits and the slot bits.
std::vector<float> cellsOf(const std::vector<TransparentFaceMerge::Block>& blocks, int32_t slot) {
    // Counting first lets the array be sized once, so the write pointer below stays valid. A block
    // of 2 x 3 x 4 cells adds 24 cells, or 144 values.
    size_t count = 0;
    for (const TransparentFaceMerge::Block& block : blocks) {
        count += size_t(block.cells[0]) * size_t(block.cells[1]) * size_t(block.cells[2]);
    }
    std::vector<float> values(count * BoxTessellator::ValuesPerCell);
    float* out = values.data();
    for (const TransparentFaceMerge::Block& block : blocks) {
        float words[3] = {float(block.layer), 0.0f, 0.0f};
        // Colour and slot are integers whose bits travel inside floats. A cast would convert the
        // number and change the bits, while memcpy keeps them.
        std::memcpy(&words[1], &block.colour, sizeof(float));
        std::memcpy(&words[2], &slot, sizeof(float));
        for (int32_t x = 0; x < block.cells[0]; ++x) {
            for (int32_t y = 0; y < block.cells[1]; ++y) {
                for (int32_t z = 0; z < block.cells[2]; ++z) {
                    out[0] = float(x) * CellSize + block.corner[0];
                    out[1] = float(y) * CellSize + block.corner[1];
                    out[2] = float(z) * CellSize + block.corner[2];
                    std::memcpy(&out[3], words, sizeof words);
                    out += BoxTessellator::ValuesPerCell;
                }
            }
        }
    }
    return values;
}

} // namespace

TransparentFaceMerge::TransparentFaceMerge(int32_t slot) : work(std::make_shared<Work>()) {
    work->slot = slot;
}

TransparentFaceMerge::~TransparentFaceMerge() = default;

void TransparentFaceMerge::addBlock(const std::string& material, BoxInstanceBatch* batch,
                                    const Block& block) {
    Group* group = nullptr;
    for (Group& candidate : work->groups) {
        if (candidate.material == material) {
            group = &candidate;
            break;
        }
    }
    if (group == nullptr) {
        // This pointer is used only within the call, since a later emplace_back may move the
        // groups.
        group = &work->groups.emplace_back();
        group->material = material;
        group->batch = batch;
    }
    // The set also holds the receiving batch itself, which is why emptyOtherBatches has to skip
    // it.
    group->batches.insert(batch);
    group->blocks.push_back(block);
    cells += size_t(block.cells[0]) * size_t(block.cells[1]) * size_t(block.cells[2]);
}

// Uses nothing but the members of Work, which lets a job run it apart from the merge object. The
// expanded cells live for one group's turn, so those of different groups are not in memory
// together.
void TransparentFaceMerge::Work::merge() {
    for (Group& group : groups) {
        const std::vector<float> values = cellsOf(group.blocks, slot);
        group.faces = BoxTessellator::mergeBoxesToArray(values.data(), values.size(), group.faceValues);
    }
}

void TransparentFaceMerge::run() {
    work->merge();
    // Set only after the merge returns, so an exception leaves it false.
    merged = true;
}

void TransparentFaceMerge::start() {
    started = true;
    // The lambda holds a share of Work and not this, so the data stays alive if the merge object
    // is destroyed while the job runs.
    job = Concurrency::create_task([shared = work] { shared->merge(); });
}

bool TransparentFaceMerge::isDone() const {
    return merged || (started && job.is_done());
}

// Needs run or start to have been called. After run there is no job to wait for.
void TransparentFaceMerge::wait() const {
    if (!merged) {
        job.wait();
    }
}

void TransparentFaceMerge::apply() {
    wait();
    for (Group& group : work->groups) {
        // release gives up ownership of the array and leaves faces null; the count is then set to
        // 0 to match.
        group.batch->forceOverwriteVertexBuffer(group.faces.release(), work->slot, int32_t(group.faceValues));
        group.faceValues = 0;
        emptyOtherBatches(group);
    }
}

void TransparentFaceMerge::emptyOtherBatches(const Group& group) const {
    // Blocks of the material that spilled into further batches are drawn by the faces of the
    // first: those batches take the merged layout too (empty under this slot) and never draw
    // boxes with a program made for merged faces.
    for (BoxInstanceBatch* other : group.batches) {
        if (other != group.batch) {
            other->forceOverwriteVertexBuffer(new float[0], work->slot, 0);
        }
    }
}

// Asks only the receiving batch of each group, since the others take no part in the staged writing
// and are overwritten at the commit.
bool TransparentFaceMerge::canBeginUpload() const {
    for (const Group& group : work->groups) {
        if (group.batch->hasStagedOverwrite()) {
            return false;
        }
    }
    return true;
}

void TransparentFaceMerge::beginUpload(int32_t replacedSlot,
                                       std::vector<Ogre::HardwareVertexBufferSharedPtr>& spares) {
    // Blocks if the job is still running, so a caller that must not stall checks isDone first.
    wait();
    for (Group& group : work->groups) {
        group.batch->beginStagedOverwrite(group.faces.release(), work->slot, int32_t(group.faceValues),
                                          replacedSlot, spares);
        group.faceValues = 0;
    }
    uploading = true;
}

size_t TransparentFaceMerge::uploadSlice(size_t maxBytes,
                                         std::vector<Ogre::HardwareVertexBufferSharedPtr>& spares,
                                         bool& mayMakeBuffer) {
    size_t written = 0;
    for (Group& group : work->groups) {
        if (written >= maxBytes) {
            break;
        }
        // The groups share one budget in order: of 1000 bytes, a first group that writes 600
        // leaves 400 for the second.
        written += group.batch->writeStagedSlice(maxBytes - written, spares, mayMakeBuffer);
    }
    return written;
}

// One unfinished group makes this false. A merge without groups counts as uploaded.
bool TransparentFaceMerge::isUploaded() const {
    for (const Group& group : work->groups) {
        if (!group.batch->isStagedWritten()) {
            return false;
        }
    }
    return true;
}

void TransparentFaceMerge::commitUpload(std::vector<Ogre::HardwareVertexBufferSharedPtr>& spares) {
    for (Group& group : work->groups) {
        group.batch->commitStagedOverwrite(spares);
        // The other batches are emptied only now, so they keep their contents while the slices are
        // being written.
        emptyOtherBatches(group);
    }
    uploading = false;
}

void TransparentFaceMerge::cancelUpload(std::vector<Ogre::HardwareVertexBufferSharedPtr>& spares) {
    // Before beginUpload, or after a commit or an earlier cancel, there is nothing staged and the
    // call does nothing.
    if (!uploading) {
        return;
    }
    for (Group& group : work->groups) {
        group.batch->cancelStagedOverwrite(spares);
    }
    uploading = false;
}
