#pragma once

#include "plugin/BatchRenderable.h"
#include "plugin/FaceChunkRenderable.h"

#include <OgreColourValue.h>
#include <OgreVector.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

// Up to a fixed number of axis-aligned boxes drawn in one hardware-instanced draw call: one
// shared unit cube and one 36-byte instance record per box that places and scales it.
//
// Instance record (source 1, step rate 1):
//   offset  0  texture coordinates 0: position x, y, z, slot (as float)
//   offset 16  texture coordinates 1: size x, y, z, layer (as float)
//   offset 32  diffuse colour: the packed colour
//
// Override mode, entered for good by the first forceOverwriteVertexBuffer, draws instead the
// caller-made triangle lists (seven floats per vertex: position x, y, z, w and normal), one list
// per caller key, one after the other; the boxes held then only decide whether anything is
// drawn. The triangles lie in vertex buffers of at most getFaceBufferVertices() vertices each:
// the batch's own render operation draws the first buffer, a FaceChunkRenderable each further
// one, so that no buffer made for them is large. A key of many triangles (a quarter of a buffer
// or more) has buffers of its own; the keys of few share buffers, one after the other. A key's
// change rewrites its own buffers, or the shared ones: a small body beside a large one in the
// batch costs what the small ones hold.
//
// Boxes are filed under a caller's group key and removed by group. A group's boxes lie in one
// array of their own, so that filing a large body's boxes and taking them out again cost no
// allocation per box. The batch never holds more boxes than its capacity: a box beyond it is
// refused.
class BoxInstanceBatch : public BatchRenderable {
public:
    struct Box {
        // Edge lengths along x, y and z (positive).
        Ogre::Vector3 size{1, 1, 1};
        // The corner with the smallest x, y and z.
        Ogre::Vector3 position{0, 0, 0};
        // Packed colour, red in the low byte.
        Ogre::RGBA colour = 0xFFFFFFFF;
        // Transform slot and texture-array layer; they reach the shader as floats.
        int32_t slot = 0;
        int32_t layer = 0;
    };

    static const Ogre::String ms_movableType;
    // Bytes of one instance record and of one override vertex.
    static constexpr size_t InstanceRecordSize = 36;
    static constexpr size_t OverrideVertexSize = 28;
    // Vertices of triangles in one buffer: whole triangles in 256 KiB. A new buffer is memory the
    // driver touches page by page, a fault each (0.7-1.2 ms a buffer on a virtual machine).
    static constexpr size_t FaceBufferVertices = (size_t(1) << 18) / OverrideVertexSize / 3 * 3;

    // Throws Ogre::InvalidParametersException for a capacity below 1.
    BoxInstanceBatch(const Ogre::String& name, int32_t maxBoxes);
    ~BoxInstanceBatch() override;

    // Files a copy of the box under the group; false (and nothing filed) when the batch
    // already holds its capacity of boxes.
    bool addBox(int32_t group, const Box& box);
    // Removes the group's boxes and returns how many there were. In override mode it also
    // empties the triangles handed in under the override key (the array is kept for reuse).
    int32_t removeBoxGroup(int32_t group, int32_t overrideKey);
    int32_t getBoxCount() const { return boxCount; }
    int32_t getMaxBoxCount() const { return maxBoxes; }
    bool isFull() const { return boxCount >= maxBoxes; }
    // The boxes held, by group (no group is empty).
    const std::unordered_map<int32_t, std::vector<Box>>& getBoxGroups() const { return groups; }
    // Takes an array made with new[] (the batch frees it) of count floats, seven per vertex,
    // as the triangles of the key, replacing the key's earlier array; switches the batch to
    // override mode for good. A negative count counts as 0.
    void forceOverwriteVertexBuffer(float* data, int32_t key, int32_t count);
    bool isOverrideMode() const { return overrideMode; }
    // Vertices of triangles per buffer from the next build or replacement on (rounded down to
    // whole triangles, at least one).
    void setFaceBufferVertices(size_t vertices);
    size_t getFaceBufferVertices() const { return faceBufferVertices; }
    // What the batch queues when drawn in override mode: itself for the first buffer of
    // triangles, then one renderable per further buffer.
    std::vector<Ogre::Renderable*> getOverrideRenderables();

    // The same replacement of a key's triangles, written into new vertex buffers a slice
    // at a time while the batch keeps drawing its current triangles, then swapped in at once:
    // a large list never costs one frame its whole copy.
    // Begins it, taking the array as forceOverwriteVertexBuffer does (a replacement begun
    // earlier is dropped); the triangles of leftOutKey go at the same swap (a description the
    // new one replaces). Each buffer is a spare with room taken out of `spares`, else new,
    // taken as the writing reaches it.
    void beginStagedOverwrite(float* data, int32_t key, int32_t count, int32_t leftOutKey,
                              std::vector<Ogre::HardwareVertexBufferSharedPtr>& spares);
    bool hasStagedOverwrite() const { return staged != nullptr; }
    // Writes up to maxBytes more of the new list and returns the bytes written (0 when all is
    // in, or when the key's triangles changed meanwhile: the swap then rebuilds). It makes a new
    // buffer only while mayMakeBuffer holds, which it then clears, and stops short of the bytes
    // rather than make another: the caller bounds the buffers a frame makes.
    size_t writeStagedSlice(size_t maxBytes, std::vector<Ogre::HardwareVertexBufferSharedPtr>& spares,
                            bool& mayMakeBuffer);
    // Whether nothing is left to write: every byte is in, or the key's triangles changed
    // meanwhile (the swap then rebuilds).
    bool isStagedWritten() const;
    // Swaps the new list in, as buffers of the key's own; the buffers of its own the key and
    // leftOutKey were drawn from go to `spares`, the other keys' stay. When the list is not all written or
    // the key's triangles changed meanwhile, the key's array is replaced as by forceOverwriteVertexBuffer
    // instead (its buffers rewritten when next drawn).
    void commitStagedOverwrite(std::vector<Ogre::HardwareVertexBufferSharedPtr>& spares);
    // Drops the replacement; its buffers go to `spares`.
    void cancelStagedOverwrite(std::vector<Ogre::HardwareVertexBufferSharedPtr>& spares);
    // Whether any key's array holds triangles.
    bool hasOverrideTriangles() const;
    // Gives up the buffers the triangles are drawn from (none without triangles); for a batch
    // about to be destroyed or left without triangles, so that another batch reuses them.
    std::vector<Ogre::HardwareVertexBufferSharedPtr> releaseOverrideBuffers();
    // Where the arrays of triangles go that the batch lets go of (replaced, emptied, or with the
    // batch): without one they are freed at once. Freeing a large array hands its pages back to
    // the system, a cost (2-5 ms for 20 MiB on a virtual machine) the owner may leave to another
    // thread.
    void setArrayRelease(std::function<void(std::unique_ptr<float[]>)> release);

    // Refreshes the buffers and returns the number of instances to draw.
    uint32_t updateVertexBuffer();

    const Ogre::String& getMovableType() const override;
    void _updateRenderQueue(Ogre::RenderQueue* queue) override;
    // The batch, then its further buffers of triangles.
    void visitRenderables(Ogre::Renderable::Visitor* visitor, bool debugRenderables = false) override;

protected:
    // The shared unit cube (source 0, 24 vertices, 36 indices).
    void initBox();
    // The instance stream (source 1) of maxBoxes records.
    void initPerInstanceData();
    // Replaces the cube and instance stream by the caller-made triangles, writing the buffers of
    // the keys whose arrays changed.
    void buildOverridenVertexBuffer();

private:
    // Vertex buffers drawing a list of triangles: bufferVertices in each but the last.
    struct FaceBuffers {
        std::vector<Ogre::HardwareVertexBufferSharedPtr> buffers;
        size_t bufferVertices = 0;
        size_t vertexCount = 0;
    };
    struct OverrideArray {
        std::unique_ptr<float[]> data;
        int32_t count = 0;
        int32_t key = 0;
        // Stale until the next build while `written` is false. A key of many triangles has
        // buffers of its own (`faces`), so that a change of another key never rewrites them;
        // the keys of few lie one after the other in the batch's shared buffers (`shared`),
        // drawn with as few calls as they fill.
        FaceBuffers faces;
        bool written = false;
        bool shared = false;
        // Taken from overrideGeneration at each new array or emptying of the key.
        uint64_t generation = 0;
    };
    // A replacement of one key's triangles being written into buffers of its own.
    struct StagedOverwrite {
        std::unique_ptr<float[]> data;
        int32_t key = 0;
        int32_t count = 0;
        int32_t leftOutKey = 0;
        // One per buffer of bufferVertices vertices the writing has reached.
        std::vector<Ogre::HardwareVertexBufferSharedPtr> buffers;
        size_t bufferVertices = 0;
        size_t totalBytes = 0;
        size_t writtenBytes = 0;
        // The key's generation when it began (0: no entry yet).
        uint64_t generation = 0;
    };

    // Hands the array to arrayRelease (or frees it); null does nothing.
    void releaseArray(std::unique_ptr<float[]> array) const;
    OverrideArray* findOverride(int32_t key);
    uint64_t generationOf(int32_t key) const;
    // Marks the key's triangles changed: rewritten at the next build.
    void markOverrideChanged(OverrideArray& entry);
    // Vertices from which a key's triangles get buffers of their own.
    size_t ownBufferVertices() const { return std::max<size_t>(faceBufferVertices / 4, 1); }
    // Writes the vertices into buffers of faceBufferVertices each, reusing the ones `faces`
    // held where they fit.
    void writeFaces(FaceBuffers& faces, const float* values, size_t vertexCount) const;
    // Draws the written triangles: the shared buffers, then each key's own in entry order;
    // the render operation the first buffer, further chunks the others (nothing without
    // triangles).
    void bindOverrideBuffers();

    const int32_t maxBoxes;
    std::unordered_map<int32_t, std::vector<Box>> groups;
    // The group the last box went to: a body's boxes arrive one after the other, and each
    // would otherwise look its group up again (null after a removal).
    int32_t lastGroup = 0;
    std::vector<Box>* lastGroupBoxes = nullptr;
    // The array of the group removed last, emptied, for the next new group: a body replaced
    // by its next description refills the room it left rather than growing a new array.
    std::vector<Box> spareBoxes;
    int32_t boxCount = 0;
    bool dirty = true;
    bool overrideMode = false;
    bool overrideDirty = false;
    std::vector<OverrideArray> overrideArrays;
    // Counts changes of the entries of overrideArrays.
    uint64_t overrideGeneration = 0;
    // The triangles of the keys of few, and whether they are to be written again.
    FaceBuffers sharedFaces;
    bool sharedDirty = false;
    std::unique_ptr<StagedOverwrite> staged;
    std::function<void(std::unique_ptr<float[]>)> arrayRelease;
    size_t faceBufferVertices = FaceBufferVertices;
    // The triangles' buffers after the first.
    std::vector<std::unique_ptr<FaceChunkRenderable>> furtherChunks;
};
