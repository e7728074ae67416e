#pragma once

#include "platform/Concurrency.h"

#include <OgreHardwareVertexBuffer.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

class BoxInstanceBatch;

// The merged faces of one body's transparent blocks, one triangle list per material. The merge
// works on its own copy of the blocks, so it can run as a background job while the batches keep
// drawing what they drew; apply then hands the lists to the batches on the main thread.
//
// Threads: everything but the merge itself (run, or the job that start begins) belongs to the
// main thread; the job touches only the copied blocks and the lists it makes.
class TransparentFaceMerge {
public:
    // A block as the merge needs it: its smallest corner in body units, its extent in cells and
    // the two attribute words of its cells.
    struct Block {
        float corner[3] = {0, 0, 0};
        int32_t cells[3] = {0, 0, 0};
        int32_t layer = 0;
        int32_t colour = 0;
    };

    // The cells under the slot whose attribute words carry it.
    explicit TransparentFaceMerge(int32_t slot);
    // A job still running finishes on its own (its lists are then dropped): nothing waits.
    ~TransparentFaceMerge();
    TransparentFaceMerge(const TransparentFaceMerge&) = delete;
    TransparentFaceMerge& operator=(const TransparentFaceMerge&) = delete;

    // Files a block of the material and the batch that holds it; the first batch named for a
    // material receives its faces, the others draw nothing of this body.
    void addBlock(const std::string& material, BoxInstanceBatch* batch, const Block& block);
    bool empty() const { return work->groups.empty(); }
    // Cells of all blocks filed (the size of the merge).
    size_t cellCount() const { return cells; }

    // Merges on the calling thread.
    void run();
    // Merges on a background job of the current scheduler; once only, before run.
    void start();
    // True once merged (the job has ended, or run returned).
    bool isDone() const;
    // Blocks until merged; rethrows what the job threw.
    void wait() const;
    // Hands each material's faces to its batch under the slot, and an empty list to every other
    // batch of the material. Main thread, once, when merged.
    void apply();

    // The same hand-over in slices, so that no frame copies all the faces into the vertex
    // buffers: beginUpload (once merged, instead of apply) opens a replacement in each
    // receiving batch, uploadSlice writes a share of the faces into second buffers (made or
    // taken from spares as the writing reaches them), and once isUploaded,
    // commitUpload swaps them in at once. The faces under replacedSlot (the description these
    // replace, or -1) go at that swap. Main thread; spares lends and takes back vertex buffers.
    //
    // False while one of the receiving batches still writes another merge's faces.
    bool canBeginUpload() const;
    void beginUpload(int32_t replacedSlot, std::vector<Ogre::HardwareVertexBufferSharedPtr>& spares);
    bool isUploading() const { return uploading; }
    // Writes up to maxBytes and returns the bytes written; a new buffer only while
    // mayMakeBuffer holds (see BoxInstanceBatch::writeStagedSlice).
    size_t uploadSlice(size_t maxBytes, std::vector<Ogre::HardwareVertexBufferSharedPtr>& spares,
                       bool& mayMakeBuffer);
    bool isUploaded() const;
    void commitUpload(std::vector<Ogre::HardwareVertexBufferSharedPtr>& spares);
    // Drops an upload begun (a newer description, or the body taken out); its buffers go to
    // spares. Call before the batches go.
    void cancelUpload(std::vector<Ogre::HardwareVertexBufferSharedPtr>& spares);

private:
    struct Group {
        std::string material;
        BoxInstanceBatch* batch = nullptr;
        std::set<BoxInstanceBatch*> batches;
        std::vector<Block> blocks;
        // Made by the merge.
        std::unique_ptr<float[]> faces;
        size_t faceValues = 0;
    };
    // What the job owns a share of: it outlives the merge object when the body is dropped.
    struct Work {
        int32_t slot = 0;
        std::vector<Group> groups;
        void merge();
    };

    void emptyOtherBatches(const Group& group) const;

    std::shared_ptr<Work> work;
    size_t cells = 0;
    bool merged = false;
    bool started = false;
    bool uploading = false;
    Concurrency::task<void> job;
};
