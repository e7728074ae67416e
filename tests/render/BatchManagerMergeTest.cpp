// A large body's transparent blocks are merged off the main thread: while the merge runs, the
// body's previous faces stay drawn, and each frame draws the faces of exactly one description
// of the body (no block missing, none twice) until the newest is swapped in.
#include "render/BatchManagerTestScene.h"

#include "objects/geometry/BoxTessellator.h"
#include "plugin/BoxInstanceBatch.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace {

using BatchMerges = BatchManagerTestScene;

using Corner = std::array<float, 3>;

// A row of glass blocks of 4 x 4 x 4 cells (64 cells each) on x, one block taller than the
// rest at `tall` (-1: none); 40 blocks are above what is merged at once.
std::vector<BodyGraphicsProxy::BoxEntry> glassRow(int32_t count, int32_t tall = -1) {
    std::vector<BodyGraphicsProxy::BoxEntry> blocks;
    for (int32_t i = 0; i < count; ++i) {
        blocks.push_back(block(GlassBlock, {4, 4, i == tall ? 8 : 4}, {i * 4, 0, 0}));
    }
    // An opaque block too: it is drawn as a box at once, whatever the merge does.
    blocks.push_back(block(WoodBlock, {1, 1, 1}, {0, 8, 0}));
    return blocks;
}

// The sorted corners of the faces the description's transparent blocks merge into.
std::vector<Corner> facesOf(const std::vector<BodyGraphicsProxy::BoxEntry>& blocks) {
    std::vector<float> cells;
    for (const BodyGraphicsProxy::BoxEntry& entry : blocks) {
        if (entry.uuid != GlassBlock) {
            continue;
        }
        for (int32_t x = 0; x < entry.extents.x; ++x) {
            for (int32_t y = 0; y < entry.extents.y; ++y) {
                for (int32_t z = 0; z < entry.extents.z; ++z) {
                    const float cell[6] = {float(entry.cell.x + x) * 0.25f,
                                           float(entry.cell.y + y) * 0.25f,
                                           float(entry.cell.z + z) * 0.25f,
                                           0,
                                           0,
                                           0};
                    cells.insert(cells.end(), cell, cell + 6);
                }
            }
        }
    }
    const std::vector<float> vertices = BoxTessellator::mergeBoxes(cells);
    std::vector<Corner> corners;
    for (size_t v = 0; v + 7 <= vertices.size(); v += 7) {
        corners.push_back({vertices[v], vertices[v + 1], vertices[v + 2]});
    }
    std::sort(corners.begin(), corners.end());
    return corners;
}

// What the frame draws of the transparent batches: the sorted corners of their triangles, and
// the slots the triangles name.
struct Drawn {
    std::vector<Corner> corners;
    std::set<uint32_t> slots;
};

Drawn drawnFaces(const BatchManager& batches) {
    Drawn drawn;
    for (BoxInstanceBatch* batch : batches.getBoxBatches()) {
        if (!batch->isOverrideMode()) {
            continue;
        }
        // As the frame does: a batch in override mode draws its triangles only while it holds
        // a box.
        if (batch->updateVertexBuffer() == 0) {
            continue;
        }
        // Every buffer the batch's triangles lie in.
        for (Ogre::Renderable* renderable : batch->getOverrideRenderables()) {
            Ogre::RenderOperation op;
            renderable->getRenderOperation(op);
            if (op.vertexData->vertexCount == 0) {
                continue;
            }
            Ogre::HardwareVertexBuffer& buffer = *op.vertexData->vertexBufferBinding->getBuffer(0);
            // The drawn vertices (the buffer may hold room for more).
            std::vector<float> values(op.vertexData->vertexCount * 7);
            std::memcpy(values.data(), buffer.lock(Ogre::HardwareBuffer::HBL_READ_ONLY),
                        values.size() * sizeof(float));
            buffer.unlock();
            for (size_t v = 0; v + 7 <= values.size(); v += 7) {
                drawn.corners.push_back({values[v], values[v + 1], values[v + 2]});
                drawn.slots.insert(BoxTessellator::unpackWord(values[v + 3]));
            }
        }
    }
    std::sort(drawn.corners.begin(), drawn.corners.end());
    return drawn;
}

int32_t boxesHeld(const BatchManager& batches) {
    int32_t boxes = 0;
    for (BoxInstanceBatch* batch : batches.getBoxBatches()) {
        boxes += batch->getBoxCount();
    }
    return boxes;
}

int32_t slotsHandedOut(const BatchManager& batches) {
    const TransformSlotTable& slots = batches.getSlots();
    return slots.getNextSlot() - TransformSlotTable::FirstFreeSlot - slots.getFreeCount();
}

// As the object manager replaces a body whose description changed.
void replace(BatchManager& batches, int32_t id, const std::vector<BodyGraphicsProxy::BoxEntry>& blocks) {
    batches.removeBody(id);
    batches.addBody(id, at(0, 0, 0), proxyOf(blocks));
}

bool anyUploadOpen(const BatchManager& batches) {
    const auto& held = batches.getBoxBatches();
    return std::any_of(held.begin(), held.end(),
                       [](BoxInstanceBatch* batch) { return batch->hasStagedOverwrite(); });
}

TEST_F(BatchMerges, EveryFrameDrawsOneWholeDescriptionUntilTheNewestIsSwappedIn) {
    // 40 blocks merge into about 400 kB of faces.
    constexpr size_t smallSlice = 16 << 10;
    // Faces in buffers of about 34 kB: a slice ends inside one, or reaches the next.
    constexpr size_t smallBuffers = 1200;
    struct Case {
        const char* name;
        std::vector<BodyGraphicsProxy::BoxEntry> first;
        // Replacements handed over one after the other before the frame's update.
        std::vector<std::vector<BodyGraphicsProxy::BoxEntry>> changes;
        // Bytes uploaded a frame (0: the default, which takes these faces in one frame).
        size_t slice = 0;
        // A change comes only once the one before is being uploaded (else after one frame).
        bool changeDuringUpload = false;
        // Frames at least during which the faces are uploaded.
        int32_t uploadFrames = 0;
        // Vertices of faces per buffer (0: the default, which holds these faces in one).
        size_t bufferVertices = 0;
    };
    const Case cases[] = {
        {"one block added", glassRow(40), {glassRow(41)}},
        {"a block grown", glassRow(40), {glassRow(40, 7)}},
        {"a second change while the first is merged", glassRow(40), {glassRow(41), glassRow(42)}},
        {"a small body grown past the size merged at once", glassRow(2), {glassRow(45)}},
        {"a large body shrunk to a small one", glassRow(40), {glassRow(3)}},
        {"one block added, uploaded in slices", glassRow(40), {glassRow(41)}, smallSlice, false, 10},
        {"a block grown, uploaded in slices", glassRow(40), {glassRow(40, 7)}, smallSlice, false, 10},
        {"a second change while the first is uploaded",
         glassRow(40),
         {glassRow(41), glassRow(42)},
         smallSlice,
         true,
         10},
        {"one block added, uploaded into several buffers",
         glassRow(40),
         {glassRow(41)},
         smallSlice,
         false,
         10,
         smallBuffers},
        {"a small body grown past the size merged at once, into several buffers",
         glassRow(2),
         {glassRow(45)},
         smallSlice,
         false,
         0,
         smallBuffers},
        {"a large body shrunk to a small one, from several buffers",
         glassRow(40),
         {glassRow(3)},
         0,
         false,
         0,
         smallBuffers},
        {"a second change while the first is uploaded into several buffers",
         glassRow(40),
         {glassRow(41), glassRow(42)},
         smallSlice,
         true,
         10,
         smallBuffers},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        batches->setUploadSliceBytes(c.slice > 0 ? c.slice : BatchManager::UploadSliceBytes);
        batches->setFaceBufferVertices(c.bufferVertices > 0 ? c.bufferVertices
                                                            : BoxInstanceBatch::FaceBufferVertices);
        batches->addBody(1, at(0, 0, 0), proxyOf(c.first));
        do {
            batches->update(0.016f);
        } while (batches->isMergingFaces(1));
        std::vector<Corner> before = facesOf(c.first);
        ASSERT_EQ(drawnFaces(*batches).corners, before);

        // A frame between two changes: the second replaces a merge still running. The merge
        // runs beside the frames and may come back within the first one (a free core): that
        // change is then drawn whole, and the body goes back and forth between it and the
        // description before until a frame ends with its merge running.
        for (size_t i = 0; i + 1 < c.changes.size(); ++i) {
            for (int change = 0;; ++change) {
                ASSERT_LT(change, 100) << "no frame ended with the merge running";
                const auto& next = change % 2 == 0 ? c.changes[i] : c.first;
                replace(*batches, 1, next);
                batches->update(0.016f);
                if (batches->isMergingFaces(1)) {
                    break;
                }
                before = facesOf(next);
                ASSERT_EQ(drawnFaces(*batches).corners, before) << "change " << change;
            }
            EXPECT_EQ(drawnFaces(*batches).corners, before);
            while (c.changeDuringUpload && !batches->isUploadingFaces(1)) {
                batches->update(0.016f);
                ASSERT_TRUE(batches->isMergingFaces(1));
                EXPECT_EQ(drawnFaces(*batches).corners, before);
            }
        }
        replace(*batches, 1, c.changes.back());
        const std::vector<Corner> after = facesOf(c.changes.back());
        int32_t framesBefore = 0;
        int32_t framesUploading = 0;
        for (;;) {
            batches->update(0.016f);
            const Drawn drawn = drawnFaces(*batches);
            if (drawn.corners == after) {
                break;
            }
            framesUploading += batches->isUploadingFaces(1) ? 1 : 0;
            // Anything else than the old faces whole would be a frame with blocks missing, twice,
            // or of a description that was already replaced.
            ASSERT_EQ(drawn.corners, before) << "frame " << framesBefore;
            ASSERT_TRUE(batches->isMergingFaces(1)) << "the merge ended without its faces";
            ++framesBefore;
        }
        EXPECT_GE(framesUploading, c.uploadFrames);
        // Swapped in under the body's slot, the old faces' boxes and slot let go.
        EXPECT_FALSE(batches->isMergingFaces(1));
        EXPECT_FALSE(anyUploadOpen(*batches));
        EXPECT_EQ(drawnFaces(*batches).slots, std::set<uint32_t>{uint32_t(batches->getTransformSlot(1))});
        EXPECT_EQ(boxesHeld(*batches), int32_t(c.changes.back().size()));
        EXPECT_EQ(slotsHandedOut(*batches), 1);
        batches->removeBody(1);
        batches->update(0.016f);
        EXPECT_TRUE(batches->getBoxBatches().empty());
    }
}

// The vertex buffers the frame draws the transparent batches' triangles from.
std::set<Ogre::HardwareVertexBuffer*> drawnBuffers(const BatchManager& batches) {
    std::set<Ogre::HardwareVertexBuffer*> buffers;
    for (BoxInstanceBatch* batch : batches.getBoxBatches()) {
        for (Ogre::Renderable* renderable : batch->getOverrideRenderables()) {
            Ogre::RenderOperation op;
            renderable->getRenderOperation(op);
            if (op.vertexData->vertexCount > 0) {
                buffers.insert(op.vertexData->vertexBufferBinding->getBuffer(0).get());
            }
        }
    }
    return buffers;
}

TEST_F(BatchMerges, AnUploadIntoSeveralBuffersTakesTheSparesTheChangeBeforeLetGo) {
    batches->setUploadSliceBytes(16 << 10);
    // Buffers of 67 kB, large enough to be kept as spares.
    batches->setFaceBufferVertices(2400);
    batches->addBody(1, at(0, 0, 0), proxyOf(glassRow(40)));
    do {
        batches->update(0.016f);
    } while (batches->isMergingFaces(1));
    std::set<Ogre::HardwareVertexBuffer*> drawn = drawnBuffers(*batches);
    ASSERT_GT(drawn.size(), 2u);
    std::set<Ogre::HardwareVertexBuffer*> spares;
    // Each change lets go of the buffers drawn before it, and the next draws from them: the row
    // of 40 again fits the buffers its first faces were in.
    for (const auto& next : {glassRow(41), glassRow(40)}) {
        replace(*batches, 1, next);
        do {
            batches->update(0.016f);
        } while (batches->isMergingFaces(1));
        ASSERT_EQ(drawnFaces(*batches).corners, facesOf(next));
        const std::set<Ogre::HardwareVertexBuffer*> now = drawnBuffers(*batches);
        EXPECT_TRUE(std::includes(now.begin(), now.end(), spares.begin(), spares.end()));
        spares.clear();
        for (const auto& buffer : batches->getSpareFaceBuffers()) {
            spares.insert(buffer.get());
        }
        EXPECT_GE(spares.size(), drawn.size() - 1);
        EXPECT_TRUE(std::includes(drawn.begin(), drawn.end(), spares.begin(), spares.end()));
        drawn = now;
    }
}

TEST_F(BatchMerges, ABodyTakenOutDuringItsMergeIsGoneInTheNextFrameAndNeverComesBack) {
    batches->addBody(1, at(0, 0, 0), proxyOf(glassRow(40)));
    do {
        batches->update(0.016f);
    } while (batches->isMergingFaces(1));
    // The merge runs beside the frames and may come back within the first one (a free core, a
    // short row): the body is then changed again until a frame ends with its merge running.
    for (int change = 0; change < 100; ++change) {
        replace(*batches, 1, glassRow(change % 2 == 0 ? 41 : 40));
        batches->update(0.016f);
        if (batches->isMergingFaces(1)) {
            break;
        }
    }
    ASSERT_TRUE(batches->isMergingFaces(1));

    batches->removeBody(1);
    // Another body merged afterwards: its faces arrive while the dropped merge may still run
    // or have finished; only they are ever drawn.
    batches->addBody(2, at(0, 0, 0), proxyOf(glassRow(42)));
    batches->update(0.016f);
    EXPECT_EQ(batches->getTransformSlot(1), -1);
    // The taken body's faces are gone at once; the other's merge may have come back within the
    // frame, and then its faces are drawn, whole.
    const Drawn first = drawnFaces(*batches);
    EXPECT_TRUE(first.corners.empty() || first.corners == facesOf(glassRow(42)));
    do {
        batches->update(0.016f);
    } while (batches->isMergingFaces(2));
    const Drawn drawn = drawnFaces(*batches);
    EXPECT_EQ(drawn.corners, facesOf(glassRow(42)));
    EXPECT_EQ(drawn.slots, std::set<uint32_t>{uint32_t(batches->getTransformSlot(2))});
    EXPECT_EQ(boxesHeld(*batches), int32_t(glassRow(42).size()));
    EXPECT_EQ(slotsHandedOut(*batches), 1);
}

TEST_F(BatchMerges, ABodyTakenOutDuringItsUploadIsGoneInTheNextFrameWithItsUpload) {
    batches->setUploadSliceBytes(16 << 10);
    // Several buffers, the upload taken out after it has filled some.
    batches->setFaceBufferVertices(1200);
    batches->addBody(1, at(0, 0, 0), proxyOf(glassRow(40)));
    do {
        batches->update(0.016f);
    } while (batches->isMergingFaces(1));
    replace(*batches, 1, glassRow(41));
    do {
        batches->update(0.016f);
    } while (!batches->isUploadingFaces(1));
    batches->update(0.016f);
    ASSERT_TRUE(batches->isUploadingFaces(1));
    ASSERT_TRUE(anyUploadOpen(*batches));

    batches->removeBody(1);
    batches->update(0.016f);
    EXPECT_FALSE(anyUploadOpen(*batches));
    EXPECT_TRUE(drawnFaces(*batches).corners.empty());
    EXPECT_EQ(boxesHeld(*batches), 0);
    EXPECT_EQ(slotsHandedOut(*batches), 0);
    // The body back: its faces come whole after an upload of their own.
    batches->addBody(1, at(0, 0, 0), proxyOf(glassRow(42)));
    do {
        batches->update(0.016f);
        const Drawn drawn = drawnFaces(*batches);
        ASSERT_TRUE(drawn.corners.empty() || !batches->isMergingFaces(1));
    } while (batches->isMergingFaces(1));
    EXPECT_EQ(drawnFaces(*batches).corners, facesOf(glassRow(42)));
}

} // namespace
