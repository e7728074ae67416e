/*
 * Draws coloured boxes as instances of one cube or, in override mode, ready-made triangles
 * instead. Changes to boxes and arrays only mark the batch dirty; _updateRenderQueue writes the
 * buffers and queues what is to be drawn. In override mode the box count merely decides whether
 * the triangles show, and keys with few vertices share buffers. An array can also be staged:
 * begin, write slices until isStagedWritten is true, then commit. Generation numbers show whether
 * the staged key changed in between.
 */
#include "plugin/BoxInstanceBatch.h"

#include "plugin/DebugTrace.h"

#include <OgreException.h>
#include <OgreHardwareBufferManager.h>
#include <OgreRenderQueue.h>

#include <algorithm>
#include <array>
#include <cstring>

const Ogre::String BoxInstanceBatch::ms_movableType = "BoxInstanceBatch";

namespace {

// The unit cube: four vertices per face (position, normal), faces in drawing order.
struct CubeFace {
    std::array<float, 3> normal;
    // Corners run counter-clockwise seen from outside, so that the triangles 0, 1, 2 and 0, 2, 3
    // face along the normal. Reordering them would turn a face inside out.
    std::array<std::array<float, 3>, 4> corners;
};

constexpr std::array<CubeFace, 6> cubeFaces{{
    {{0, 0, 1}, {{{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}}},
    {{0, 0, -1}, {{{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 1, 0}}}},
    {{-1, 0, 0}, {{{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}}},
    {{1, 0, 0}, {{{1, 0, 1}, {1, 0, 0}, {1, 1, 0}, {1, 1, 1}}}},
    {{0, 1, 0}, {{{0, 1, 1}, {1, 1, 1}, {1, 1, 0}, {0, 1, 0}}}},
    {{0, -1, 0}, {{{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}}},
}};

// Corners are not shared between faces because each face needs its own normal: 6 faces of 4
// vertices, drawn with 6 indices each. A vertex is six floats, 24 bytes.
constexpr size_t cubeVertexCount = 24;
constexpr size_t cubeIndexCount = 36;
constexpr size_t cubeVertexSize = 24;
// Four floats of position and three of normal, as bindOverrideBuffers declares them: 28 bytes.
constexpr size_t floatsPerOverrideVertex = 7;

} // namespace

BoxInstanceBatch::BoxInstanceBatch(const Ogre::String& name, int32_t maxBoxes)
    : BatchRenderable(name), maxBoxes(maxBoxes) {
    // The count sizes the instance buffer through a cast to size_t, where a negative number would
    // become huge.
    if (maxBoxes < 1) {
        OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS, "A BoxInstanceBatch holds at least one box.",
                    "BoxInstanceBatch::BoxInstanceBatch");
    }
    // initBox comes first, because initPerInstanceData extends the vertex declaration that it
    // creates.
    initBox();
    initPerInstanceData();
    Ogre::AxisAlignedBox box;
    // An infinite box keeps the batch from being culled, so boxes can be added anywhere without
    // updating the bounds.
    box.setInfinite();
    setBoundingBox(box);
}

BoxInstanceBatch::~BoxInstanceBatch() {
    // Arrays still held go through the release callback here too, so whatever it uses must outlive
    // the batch.
    for (OverrideArray& entry : overrideArrays) {
        releaseArray(std::move(entry.data));
    }
    if (staged) {
        releaseArray(std::move(staged->data));
    }
}

void BoxInstanceBatch::setArrayRelease(std::function<void(std::unique_ptr<float[]>)> release) {
    arrayRelease = std::move(release);
}

void BoxInstanceBatch::releaseArray(std::unique_ptr<float[]> array) const {
    // The array is taken by value: with no callback set, it is freed when this call returns. The
    // callback never receives a null array.
    if (array && arrayRelease) {
        arrayRelease(std::move(array));
    }
}

void BoxInstanceBatch::initBox() {
    mRenderOp.operationType = Ogre::RenderOperation::OT_TRIANGLE_LIST;
    mRenderOp.useIndexes = true;
    mRenderOp.vertexData = new Ogre::VertexData();
    QUORVEL_TRACE("single allocation made", "BoxInstanceBatch::initBox");
    mRenderOp.indexData = new Ogre::IndexData();
    QUORVEL_TRACE("single allocation made", "BoxInstanceBatch::initBox");

    Ogre::VertexData* vertexData = mRenderOp.vertexData;
    vertexData->vertexStart = 0;
    vertexData->vertexCount = cubeVertexCount;
    Ogre::VertexDeclaration* declaration = vertexData->vertexDeclaration;
    declaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
    declaration->addElement(0, 12, Ogre::VET_FLOAT3, Ogre::VES_NORMAL);

    Ogre::HardwareBufferManager& buffers = Ogre::HardwareBufferManager::getSingleton();
    Ogre::HardwareVertexBufferSharedPtr vertexBuffer = buffers.createVertexBuffer(
        cubeVertexSize, cubeVertexCount, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
    // Six floats per vertex, position then normal, in the order of the declaration above.
    std::array<float, cubeVertexCount * 6> vertices{};
    size_t v = 0;
    for (const CubeFace& face : cubeFaces) {
        for (const auto& corner : face.corners) {
            for (float value : corner) {
                vertices[v++] = value;
            }
            for (float value : face.normal) {
                vertices[v++] = value;
            }
        }
    }
    vertexBuffer->writeData(0, sizeof vertices, vertices.data(), true);
    vertexData->vertexBufferBinding->setBinding(0, vertexBuffer);

    Ogre::HardwareIndexBufferSharedPtr indexBuffer = buffers.createIndexBuffer(
        Ogre::HardwareIndexBuffer::IT_16BIT, cubeIndexCount, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
    std::array<uint16_t, cubeIndexCount> indices{};
    size_t i = 0;
    for (uint16_t base = 0; base < cubeVertexCount; base += 4) {
        // Two triangles per face: base 4 gives the indices 4, 5, 6 and 4, 6, 7.
        for (uint16_t corner : {0, 1, 2, 0, 2, 3}) {
            indices[i++] = uint16_t(base + corner);
        }
    }
    indexBuffer->writeData(0, sizeof indices, indices.data(), true);
    mRenderOp.indexData->indexBuffer = indexBuffer;
    mRenderOp.indexData->indexStart = 0;
    mRenderOp.indexData->indexCount = cubeIndexCount;
}

void BoxInstanceBatch::initPerInstanceData() {
    Ogre::VertexDeclaration* declaration = mRenderOp.vertexData->vertexDeclaration;
    // Source 1 is the instance record: 16 + 16 + 4 = 36 bytes, in the order in which
    // updateVertexBuffer writes it.
    declaration->addElement(1, 0, Ogre::VET_FLOAT4, Ogre::VES_TEXTURE_COORDINATES, 0);
    declaration->addElement(1, 16, Ogre::VET_FLOAT4, Ogre::VES_TEXTURE_COORDINATES, 1);
    declaration->addElement(1, 32, Ogre::VET_UBYTE4_NORM, Ogre::VES_DIFFUSE);

    Ogre::HardwareVertexBufferSharedPtr instanceBuffer =
        Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
            InstanceRecordSize, size_t(maxBoxes), Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
    instanceBuffer->setIsInstanceData(true);
    // The record advances once per instance, so all 36 indices of a cube read the same one.
    instanceBuffer->setInstanceDataStepRate(1);
    mRenderOp.vertexData->vertexBufferBinding->setBinding(1, instanceBuffer);
    // With no instances, _updateRenderQueue queues nothing until boxes have been written.
    mRenderOp.numberOfInstances = 0;
}

bool BoxInstanceBatch::addBox(int32_t group, const Box& box) {
    // The instance buffer has room for exactly maxBoxes records, so the box after the last is
    // refused here and not written past its end.
    if (getBoxCount() >= maxBoxes) {
        return false;
    }
    // Consecutive boxes of one group skip the map lookup through the remembered pointer.
    if (lastGroupBoxes == nullptr || lastGroup != group) {
        // Elements of the map stay where they are when it grows.
        const auto [found, added] = groups.try_emplace(group);
        if (added) {
            // A new group takes over the storage kept from a removed group, which spares
            // allocations when groups are removed and added again.
            found->second = std::move(spareBoxes);
            spareBoxes = {};
        }
        lastGroupBoxes = &found->second;
        lastGroup = group;
    }
    lastGroupBoxes->push_back(box);
    ++boxCount;
    dirty = true;
    return true;
}

int32_t BoxInstanceBatch::removeBoxGroup(int32_t group, int32_t overrideKey) {
    int32_t removed = 0;
    if (const auto found = groups.find(group); found != groups.end()) {
        removed = int32_t(found->second.size());
        boxCount -= removed;
        // Only the larger of the two storages is kept for the next new group; clear empties it but
        // leaves its capacity.
        if (found->second.capacity() > spareBoxes.capacity()) {
            spareBoxes = std::move(found->second);
            spareBoxes.clear();
        }
        groups.erase(found);
    }
    // The remembered pointer may refer to the vector just erased. Without this reset, the next
    // addBox for that group would write through a dangling pointer.
    lastGroupBoxes = nullptr;
    dirty = true;
    if (overrideMode) {
        // An array already empty leaves the drawn triangles as they are.
        if (OverrideArray* entry = findOverride(overrideKey); entry != nullptr && entry->count != 0) {
            // The entry stays under its key with no floats, so its next build writes no vertices
            // and drops its buffers.
            entry->count = 0;
            releaseArray(std::move(entry->data));
            markOverrideChanged(*entry);
        }
    }
    return removed;
}

BoxInstanceBatch::OverrideArray* BoxInstanceBatch::findOverride(int32_t key) {
    for (OverrideArray& entry : overrideArrays) {
        if (entry.key == key) {
            return &entry;
        }
    }
    return nullptr;
}

// A key without an entry counts as generation 0. A staged overwrite notes this number at its start
// and compares it later to see whether the key was changed directly.
uint64_t BoxInstanceBatch::generationOf(int32_t key) const {
    for (const OverrideArray& entry : overrideArrays) {
        if (entry.key == key) {
            return entry.generation;
        }
    }
    return 0;
}

void BoxInstanceBatch::markOverrideChanged(OverrideArray& entry) {
    entry.written = false;
    // The new generation also makes a staged overwrite of this key stale, so its remaining slices
    // are not written.
    entry.generation = ++overrideGeneration;
    overrideDirty = true;
    // The new triangles show in the next frame even when no box changed.
    dirty = true;
}

// Takes ownership of data, which must come from new[]. count is a number of floats, not of
// vertices, and a negative count is taken as 0. The buffers are written at the next build, not
// here.
void BoxInstanceBatch::forceOverwriteVertexBuffer(float* data, int32_t key, int32_t count) {
    const int32_t floats = count > 0 ? count : 0;
    OverrideArray* entry = findOverride(key);
    if (entry != nullptr) {
        if (entry->count == 0 && floats == 0) {
            // Still nothing under the key: nothing to rebuild.
            delete[] data;
            return;
        }
        if (entry->data) {
            QUORVEL_TRACE("deallocated linear", "BoxInstanceBatch::forceOverwriteVertexBuffer");
        }
        // The old array is handed back before the entry takes the new one.
        releaseArray(std::move(entry->data));
        entry->data.reset(data);
        entry->count = floats;
    } else {
        entry = &overrideArrays.emplace_back();
        entry->data.reset(data);
        entry->count = floats;
        entry->key = key;
    }
    // From here on the batch draws override triangles, even if this first array is empty.
    overrideMode = true;
    markOverrideChanged(*entry);
}

// Returns the number of instances to draw. In override mode that is 1 or 0, as the triangles are
// not instanced.
uint32_t BoxInstanceBatch::updateVertexBuffer() {
    if (overrideMode) {
        if (overrideDirty) {
            buildOverridenVertexBuffer();
        }
        const bool hasTriangles = mRenderOp.vertexData != nullptr && mRenderOp.vertexData->vertexCount > 0;
        // Without boxes the triangles are hidden but kept: removing the last box gives 0, and
        // adding one shows them again.
        return hasTriangles && boxCount != 0 ? 1 : 0;
    }

    Ogre::HardwareVertexBufferSharedPtr instanceBuffer =
        mRenderOp.vertexData->vertexBufferBinding->getBuffer(1);
    // Discarding drops the old contents, so every record is written again, packed from the start
    // in the order of the groups.
    auto* out = static_cast<unsigned char*>(instanceBuffer->lock(Ogre::HardwareBuffer::HBL_DISCARD));
    for (const auto& [group, groupBoxes] : groups) {
        for (const Box& box : groupBoxes) {
            // The slot and the layer travel as the fourth components of position and size; the
            // colour follows at byte 32.
            const float record[8] = {box.position.x, box.position.y, box.position.z, float(box.slot),
                                     box.size.x,     box.size.y,     box.size.z,     float(box.layer)};
            std::memcpy(out, record, sizeof record);
            std::memcpy(out + sizeof record, &box.colour, sizeof box.colour);
            out += InstanceRecordSize;
        }
    }
    instanceBuffer->unlock();
    return uint32_t(boxCount);
}

void BoxInstanceBatch::buildOverridenVertexBuffer() {
    // Only what changed is written: the keys of their own buffers whose arrays changed, and the
    // shared buffers when a key in them (or one that leaves or joins them) changed.
    for (OverrideArray& entry : overrideArrays) {
        if (entry.written) {
            continue;
        }
        // Surplus floats are dropped: 703 floats give 100 whole vertices and leave 3 over.
        const size_t vertices = entry.data ? size_t(entry.count) / floatsPerOverrideVertex : 0;
        const bool shared = vertices > 0 && vertices < ownBufferVertices();
        // entry.shared still holds the previous placement here, so a key that grows out of the
        // shared buffers also forces them to be rewritten without it.
        sharedDirty = sharedDirty || shared || entry.shared;
        entry.shared = shared;
    }
    // The shared keys' whole vertices one after the other (surplus floats of one would shift
    // the next).
    size_t total = 0;
    for (const OverrideArray& entry : overrideArrays) {
        // When the shared buffers are up to date, the total stays 0 and nothing is collected.
        if (sharedDirty && entry.shared) {
            total += size_t(entry.count) / floatsPerOverrideVertex * floatsPerOverrideVertex;
        }
    }
    std::vector<float> shared;
    shared.reserve(total);
    QUORVEL_TRACE("linear allocation made", "BoxInstanceBatch::buildOverridenVertexBuffer");
    for (const OverrideArray& entry : overrideArrays) {
        if (sharedDirty && entry.shared) {
            const size_t floats = size_t(entry.count) / floatsPerOverrideVertex * floatsPerOverrideVertex;
            shared.insert(shared.end(), entry.data.get(), entry.data.get() + floats);
        }
    }
    if (sharedDirty) {
        writeFaces(sharedFaces, shared.data(), shared.size() / floatsPerOverrideVertex);
        sharedDirty = false;
    }
    for (OverrideArray& entry : overrideArrays) {
        if (entry.written) {
            continue;
        }
        entry.written = true;
        if (entry.shared) {
            // A key now drawn from the shared buffers gives up its own, or its triangles would be
            // held twice.
            entry.faces = FaceBuffers{};
        } else {
            writeFaces(entry.faces, entry.data.get(),
                       entry.data ? size_t(entry.count) / floatsPerOverrideVertex : 0);
        }
    }
    // Binding comes after all writing, because it leaves out keys not yet marked written and
    // shared buffers still marked dirty.
    bindOverrideBuffers();
    shared = {};
    QUORVEL_TRACE("deallocated linear", "BoxInstanceBatch::buildOverridenVertexBuffer");
    overrideDirty = false;
}

void BoxInstanceBatch::writeFaces(FaceBuffers& faces, const float* values, size_t vertexCount) const {
    // The previous buffers are reused: a body that grows by a block fits the room left in them,
    // and writing into them spares the driver new buffers (cleared, then filled).
    const std::vector<Ogre::HardwareVertexBufferSharedPtr> previous = std::move(faces.buffers);
    // The vertices are cut into runs of faceBufferVertices: with 300 per buffer, 700 vertices
    // become 300, 300 and 100.
    faces = FaceBuffers{{}, faceBufferVertices, vertexCount};
    // No triangles: no buffer at all (an empty one cannot be made), and nothing drawn.
    for (size_t start = 0; start < vertexCount; start += faceBufferVertices) {
        const size_t vertices = std::min(faceBufferVertices, vertexCount - start);
        const size_t index = faces.buffers.size();
        Ogre::HardwareVertexBufferSharedPtr buffer = index < previous.size() ? previous[index] : nullptr;
        // Reused while the triangles fill at least half of it; a buffer that grows gets an
        // eighth more room than it needs (up to a whole buffer's worth), so that the next
        // blocks fit.
        if (!buffer || buffer->getNumVertices() < vertices || buffer->getNumVertices() / 2 > vertices) {
            const size_t room =
                previous.empty() ? vertices : std::min(faceBufferVertices, vertices + vertices / 8);
            buffer = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
                OverrideVertexSize, room, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
        }
        const size_t bytes = vertices * OverrideVertexSize;
        buffer->writeData(0, bytes, values + start * floatsPerOverrideVertex,
                          bytes == buffer->getSizeInBytes());
        faces.buffers.push_back(std::move(buffer));
    }
}

// Rebuilds the render operation from buffers already filled; it writes no vertices itself. The
// first call also drops the cube and its instance buffer, so override mode must be on by then: the
// box path of updateVertexBuffer needs that buffer.
void BoxInstanceBatch::bindOverrideBuffers() {
    destroyVertexData();
    QUORVEL_TRACE("deallocated single", "BoxInstanceBatch::buildOverridenVertexBuffer");
    destroyIndexData();
    QUORVEL_TRACE("deallocated single", "BoxInstanceBatch::buildOverridenVertexBuffer");
    mRenderOp.operationType = Ogre::RenderOperation::OT_TRIANGLE_LIST;
    mRenderOp.useIndexes = false;
    mRenderOp.vertexData = new Ogre::VertexData();
    QUORVEL_TRACE("single allocation made", "BoxInstanceBatch::buildOverridenVertexBuffer");
    Ogre::VertexData* vertexData = mRenderOp.vertexData;
    vertexData->vertexStart = 0;
    vertexData->vertexCount = 0;
    vertexData->vertexDeclaration->addElement(0, 0, Ogre::VET_FLOAT4, Ogre::VES_POSITION);
    vertexData->vertexDeclaration->addElement(0, 16, Ogre::VET_FLOAT3, Ogre::VES_NORMAL);
    size_t chunks = 0;
    // The first buffer is drawn by the batch itself and each further one by a helper renderable:
    // three buffers use the batch and two helpers. The counter runs on across the shared buffers
    // and all keys.
    const auto bind = [&](const FaceBuffers& faces) {
        for (size_t i = 0; i < faces.buffers.size(); ++i) {
            const size_t start = i * faces.bufferVertices;
            if (start >= faces.vertexCount) {
                break;
            }
            const size_t vertices = std::min(faces.bufferVertices, faces.vertexCount - start);
            if (chunks == 0) {
                vertexData->vertexCount = vertices;
                vertexData->vertexBufferBinding->setBinding(0, faces.buffers[i]);
            } else {
                // Helpers from an earlier binding are used again, and one is made only when they
                // run out.
                if (furtherChunks.size() < chunks) {
                    furtherChunks.push_back(std::make_unique<FaceChunkRenderable>(*this));
                }
                furtherChunks[chunks - 1]->bind(faces.buffers[i], vertices);
            }
            ++chunks;
        }
    };
    // Stale shared buffers are left out: the next draw writes them first.
    if (!sharedDirty) {
        bind(sharedFaces);
    }
    for (const OverrideArray& entry : overrideArrays) {
        if (entry.written && !entry.shared) {
            bind(entry.faces);
        }
    }
    // Surplus helpers are destroyed, so pointers from getOverrideRenderables must not be kept
    // across a rebinding.
    furtherChunks.resize(chunks > 0 ? chunks - 1 : 0);
}

void BoxInstanceBatch::setFaceBufferVertices(size_t vertices) {
    // Rounded down to whole triangles so that none is split between buffers: 100 becomes 99, and
    // anything below 3 becomes 3. Buffers already filled keep the size stored with them.
    faceBufferVertices = std::max<size_t>(vertices / 3 * 3, 3);
}

std::vector<Ogre::Renderable*> BoxInstanceBatch::getOverrideRenderables() {
    std::vector<Ogre::Renderable*> renderables;
    if (!overrideMode) {
        return renderables;
    }
    renderables.push_back(this);
    for (const auto& chunk : furtherChunks) {
        renderables.push_back(chunk.get());
    }
    return renderables;
}

namespace {

// The smallest spare that holds the vertices without leaving more than half of it empty, taken
// out of `spares` (null when none fits).
Ogre::HardwareVertexBufferSharedPtr takeSpare(std::vector<Ogre::HardwareVertexBufferSharedPtr>& spares,
                                              size_t vertices) {
    auto best = spares.end();
    for (auto it = spares.begin(); it != spares.end(); ++it) {
        const size_t room = (*it)->getNumVertices();
        // For 100 vertices, spares with room for 90 and 250 are refused, 120 and 200 both qualify,
        // and 120 is taken.
        if (room >= vertices && room / 2 <= vertices &&
            (best == spares.end() || room < (*best)->getNumVertices())) {
            best = it;
        }
    }
    if (best == spares.end()) {
        return {};
    }
    Ogre::HardwareVertexBufferSharedPtr buffer = std::move(*best);
    spares.erase(best);
    return buffer;
}

} // namespace

// Starts filling new buffers for a key while the current triangles stay drawn. The batch owns data
// from here on. An earlier staged overwrite is cancelled first and its buffers go to the spares,
// where this one can pick them up.
void BoxInstanceBatch::beginStagedOverwrite(float* data, int32_t key, int32_t count, int32_t leftOutKey,
                                            std::vector<Ogre::HardwareVertexBufferSharedPtr>& spares) {
    cancelStagedOverwrite(spares);
    auto next = std::make_unique<StagedOverwrite>();
    next->data.reset(data);
    next->key = key;
    next->count = data != nullptr && count > 0 ? count : 0;
    next->leftOutKey = leftOutKey;
    next->generation = generationOf(key);
    // The buffer size is fixed for the whole overwrite, because every slice computes its buffer
    // and offset from it. A later setFaceBufferVertices does not disturb it.
    next->bufferVertices = faceBufferVertices;
    next->totalBytes = size_t(next->count) * sizeof(float);
    staged = std::move(next);
}

// Writes at most maxBytes more and returns how many were written. With 8400-byte buffers and a
// limit of 10000, the first call fills buffer 0 and puts 1600 bytes into buffer 1, provided that
// buffer can be had.
size_t BoxInstanceBatch::writeStagedSlice(size_t maxBytes,
                                          std::vector<Ogre::HardwareVertexBufferSharedPtr>& spares,
                                          bool& mayMakeBuffer) {
    // Once the key has changed directly, further slices would be wasted, so none are written.
    if (!staged || staged->generation != generationOf(staged->key)) {
        return 0;
    }
    const size_t bufferBytes = staged->bufferVertices * OverrideVertexSize;
    const auto* bytes = reinterpret_cast<const unsigned char*>(staged->data.get());
    size_t written = 0;
    while (written < maxBytes && staged->writtenBytes < staged->totalBytes) {
        const size_t index = staged->writtenBytes / bufferBytes;
        const size_t bufferStart = index * bufferBytes;
        const size_t bufferEnd = std::min(bufferStart + bufferBytes, staged->totalBytes);
        // True only when the write position enters a buffer not yet obtained; a half-filled one is
        // continued.
        if (index == staged->buffers.size()) {
            // Whole vertices, a partial one at the end rounded up.
            const size_t vertices = (bufferEnd - bufferStart + OverrideVertexSize - 1) / OverrideVertexSize;
            Ogre::HardwareVertexBufferSharedPtr buffer = takeSpare(spares, vertices);
            if (!buffer) {
                // Ends the slice early when a new buffer is needed and none may be made. The
                // position is kept, so a later call goes on from there.
                if (!mayMakeBuffer) {
                    break;
                }
                // An eighth more room than needed (up to a whole buffer's worth), so that the
                // next blocks fit when it is reused.
                buffer = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
                    OverrideVertexSize,
                    std::max(vertices, std::min(staged->bufferVertices, vertices + vertices / 8)),
                    Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
                // Clearing the caller's flag limits the creation to one buffer until the caller
                // sets it again.
                mayMakeBuffer = false;
            }
            staged->buffers.push_back(std::move(buffer));
        }
        const size_t end =
            staged->writtenBytes + std::min(bufferEnd - staged->writtenBytes, maxBytes - written);
        // The contents are not discarded, since earlier slices may already lie in the same buffer.
        staged->buffers[index]->writeData(staged->writtenBytes - bufferStart, end - staged->writtenBytes,
                                          bytes + staged->writtenBytes, false);
        written += end - staged->writtenBytes;
        staged->writtenBytes = end;
    }
    return written;
}

bool BoxInstanceBatch::isStagedWritten() const {
    // Also true when the staged copy is stale, so that a waiting caller goes on to commit, which
    // handles that case.
    return staged &&
           (staged->generation != generationOf(staged->key) || staged->writtenBytes == staged->totalBytes);
}

// Swaps the staged array in, together with its filled buffers, so no vertices are written here.
// Does nothing when nothing is staged.
void BoxInstanceBatch::commitStagedOverwrite(std::vector<Ogre::HardwareVertexBufferSharedPtr>& spares) {
    if (!staged) {
        return;
    }
    std::unique_ptr<StagedOverwrite> done = std::move(staged);
    // A stale or unfinished overwrite falls back to the direct route: its buffers become spares
    // and the array, still the newest data, is written whole at the next build.
    if (done->generation != generationOf(done->key) || done->writtenBytes != done->totalBytes) {
        for (Ogre::HardwareVertexBufferSharedPtr& buffer : done->buffers) {
            spares.push_back(std::move(buffer));
        }
        forceOverwriteVertexBuffer(done->data.release(), done->key, done->count);
        return;
    }
    OverrideArray* entry = findOverride(done->key);
    if (entry == nullptr) {
        entry = &overrideArrays.emplace_back();
        entry->key = done->key;
    }
    // The replaced buffers go to the caller's spares, ready for the next staged overwrite.
    for (Ogre::HardwareVertexBufferSharedPtr& previous : entry->faces.buffers) {
        spares.push_back(std::move(previous));
    }
    // If the key was drawn from the shared buffers, they still contain its old triangles and must
    // be rewritten without them.
    sharedDirty = sharedDirty || entry->shared;
    releaseArray(std::move(entry->data));
    entry->data = std::move(done->data);
    entry->count = done->count;
    entry->faces =
        FaceBuffers{std::move(done->buffers), done->bufferVertices, done->totalBytes / OverrideVertexSize};
    entry->written = true;
    // A committed array keeps its own buffers even when it is small enough to be shared; the next
    // direct change decides again.
    entry->shared = false;
    entry->generation = ++overrideGeneration;
    // The left-out key is emptied in the same step, so its triangles and the new ones are never
    // bound together. The test against entry keeps the new array when both keys are the same.
    if (OverrideArray* leftOut = findOverride(done->leftOutKey); leftOut != nullptr && leftOut != entry) {
        for (Ogre::HardwareVertexBufferSharedPtr& previous : leftOut->faces.buffers) {
            spares.push_back(std::move(previous));
        }
        sharedDirty = sharedDirty || leftOut->shared;
        leftOut->faces = FaceBuffers{};
        releaseArray(std::move(leftOut->data));
        leftOut->count = 0;
        // An empty key has nothing to write, so it counts as written and does not force a build.
        leftOut->written = true;
        leftOut->shared = false;
        leftOut->generation = ++overrideGeneration;
    }
    overrideMode = true;
    // What changed meanwhile (and the shared buffers a key left) is left out until the next draw
    // writes it.
    bindOverrideBuffers();
    // A build is still owed if the shared buffers are stale or another key was changed but not yet
    // written.
    overrideDirty = sharedDirty || std::any_of(overrideArrays.begin(), overrideArrays.end(),
                                               [](const OverrideArray& other) { return !other.written; });
    dirty = true;
}

// Drops the staged overwrite without touching what is drawn: the buffers go to the spares and the
// array through the release callback.
void BoxInstanceBatch::cancelStagedOverwrite(std::vector<Ogre::HardwareVertexBufferSharedPtr>& spares) {
    if (staged) {
        for (Ogre::HardwareVertexBufferSharedPtr& buffer : staged->buffers) {
            spares.push_back(std::move(buffer));
        }
        releaseArray(std::move(staged->data));
    }
    staged.reset();
}

bool BoxInstanceBatch::hasOverrideTriangles() const {
    // Looks at the arrays, not the buffers, so it is already true before the first build and stays
    // true after releaseOverrideBuffers.
    return std::any_of(overrideArrays.begin(), overrideArrays.end(),
                       [](const OverrideArray& entry) { return entry.data && entry.count > 0; });
}

// Hands all filled buffers to the caller and keeps the arrays, from which a later draw can fill
// new ones.
std::vector<Ogre::HardwareVertexBufferSharedPtr> BoxInstanceBatch::releaseOverrideBuffers() {
    if (!overrideMode) {
        return {};
    }
    // Written again from the arrays should the batch be drawn again.
    std::vector<Ogre::HardwareVertexBufferSharedPtr> buffers = std::move(sharedFaces.buffers);
    sharedFaces = FaceBuffers{};
    sharedDirty = sharedDirty || !buffers.empty();
    for (OverrideArray& entry : overrideArrays) {
        if (entry.faces.buffers.empty()) {
            continue;
        }
        for (Ogre::HardwareVertexBufferSharedPtr& buffer : entry.faces.buffers) {
            buffers.push_back(std::move(buffer));
        }
        entry.faces = FaceBuffers{};
        // Marks the key for rewriting; otherwise the next build would skip it and it would have no
        // triangles.
        entry.written = false;
    }
    if (!buffers.empty()) {
        // Rebinding makes the render operation and the helpers let go of the buffers, which the
        // caller may now fill with other data.
        bindOverrideBuffers();
        overrideDirty = true;
        dirty = true;
    }
    return buffers;
}

void BoxInstanceBatch::visitRenderables(Ogre::Renderable::Visitor* visitor, bool) {
    visitor->visit(this, 0, false);
    // Helpers are visited as well, so a visitor reaches the same renderables that are queued.
    for (const auto& chunk : furtherChunks) {
        visitor->visit(chunk.get(), 0, false);
    }
}

const Ogre::String& BoxInstanceBatch::getMovableType() const {
    return ms_movableType;
}

void BoxInstanceBatch::_updateRenderQueue(Ogre::RenderQueue* queue) {
    // Buffers are brought up to date only when the batch is about to be queued, so many changes
    // between two draws cost one rewrite.
    if (dirty) {
        mRenderOp.numberOfInstances = updateVertexBuffer();
        dirty = false;
    }
    if (mRenderOp.numberOfInstances != 0) {
        queueSelf(queue);
        if (overrideMode) {
            // The helpers go into the batch's own queue group, so that all parts of the triangles
            // are drawn in the same group.
            for (const auto& chunk : furtherChunks) {
                queue->addRenderable(chunk.get(), getRenderQueueGroup());
            }
        }
    }
}
