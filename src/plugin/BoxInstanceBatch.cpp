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

constexpr size_t cubeVertexCount = 24;
constexpr size_t cubeIndexCount = 36;
constexpr size_t cubeVertexSize = 24;
constexpr size_t floatsPerOverrideVertex = 7;

} // namespace

BoxInstanceBatch::BoxInstanceBatch(const Ogre::String& name, int32_t maxBoxes)
    : BatchRenderable(name), maxBoxes(maxBoxes) {
    if (maxBoxes < 1) {
        OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS, "A BoxInstanceBatch holds at least one box.",
                    "BoxInstanceBatch::BoxInstanceBatch");
    }
    initBox();
    initPerInstanceData();
    Ogre::AxisAlignedBox box;
    box.setInfinite();
    setBoundingBox(box);
}

BoxInstanceBatch::~BoxInstanceBatch() = default;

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
    declaration->addElement(1, 0, Ogre::VET_FLOAT4, Ogre::VES_TEXTURE_COORDINATES, 0);
    declaration->addElement(1, 16, Ogre::VET_FLOAT4, Ogre::VES_TEXTURE_COORDINATES, 1);
    declaration->addElement(1, 32, Ogre::VET_UBYTE4_NORM, Ogre::VES_DIFFUSE);

    Ogre::HardwareVertexBufferSharedPtr instanceBuffer =
        Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
            InstanceRecordSize, size_t(maxBoxes), Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
    instanceBuffer->setIsInstanceData(true);
    instanceBuffer->setInstanceDataStepRate(1);
    mRenderOp.vertexData->vertexBufferBinding->setBinding(1, instanceBuffer);
    mRenderOp.numberOfInstances = 0;
}

bool BoxInstanceBatch::addBox(int32_t group, const Box& box) {
    if (getBoxCount() >= maxBoxes) {
        return false;
    }
    if (lastGroupBoxes == nullptr || lastGroup != group) {
        // Elements of the map stay where they are when it grows.
        const auto [found, added] = groups.try_emplace(group);
        if (added) {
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
        if (found->second.capacity() > spareBoxes.capacity()) {
            spareBoxes = std::move(found->second);
            spareBoxes.clear();
        }
        groups.erase(found);
    }
    lastGroupBoxes = nullptr;
    dirty = true;
    if (overrideMode) {
        for (OverrideArray& entry : overrideArrays) {
            if (entry.key == overrideKey) {
                // An array already empty leaves the drawn triangles as they are.
                if (entry.count != 0) {
                    entry.count = 0;
                    overrideDirty = true;
                    ++overrideGeneration;
                }
                break;
            }
        }
    }
    return removed;
}

void BoxInstanceBatch::forceOverwriteVertexBuffer(float* data, int32_t key, int32_t count) {
    const int32_t floats = count > 0 ? count : 0;
    OverrideArray* entry = nullptr;
    for (OverrideArray& candidate : overrideArrays) {
        if (candidate.key == key) {
            entry = &candidate;
            break;
        }
    }
    if (entry != nullptr) {
        if (entry->count == 0 && floats == 0) {
            // Still nothing under the key: nothing to rebuild.
            delete[] data;
            return;
        }
        if (entry->data) {
            QUORVEL_TRACE("deallocated linear", "BoxInstanceBatch::forceOverwriteVertexBuffer");
        }
        entry->data.reset(data);
        entry->count = floats;
    } else {
        overrideArrays.push_back(OverrideArray{std::unique_ptr<float[]>(data), floats, key});
    }
    overrideMode = true;
    overrideDirty = true;
    ++overrideGeneration;
    // The new triangles show in the next frame even when no box changed.
    dirty = true;
}

uint32_t BoxInstanceBatch::updateVertexBuffer() {
    if (overrideMode) {
        if (overrideDirty) {
            buildOverridenVertexBuffer();
        }
        const bool hasTriangles = mRenderOp.vertexData != nullptr && mRenderOp.vertexData->vertexCount > 0;
        return hasTriangles && boxCount != 0 ? 1 : 0;
    }

    Ogre::HardwareVertexBufferSharedPtr instanceBuffer =
        mRenderOp.vertexData->vertexBufferBinding->getBuffer(1);
    auto* out = static_cast<unsigned char*>(instanceBuffer->lock(Ogre::HardwareBuffer::HBL_DISCARD));
    for (const auto& [group, groupBoxes] : groups) {
        for (const Box& box : groupBoxes) {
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
    size_t total = 0;
    for (const OverrideArray& entry : overrideArrays) {
        if (entry.data) {
            total += size_t(entry.count);
        }
    }
    std::vector<float> merged;
    merged.reserve(total);
    QUORVEL_TRACE("linear allocation made", "BoxInstanceBatch::buildOverridenVertexBuffer");
    for (const OverrideArray& entry : overrideArrays) {
        if (entry.data) {
            merged.insert(merged.end(), entry.data.get(), entry.data.get() + entry.count);
        }
    }

    // The previous triangles' buffer is kept for reuse: a body that grows by a block fits the room
    // left in it, and writing into it spares the driver a new buffer (cleared, then filled) of
    // the whole batch.
    const Ogre::HardwareVertexBufferSharedPtr previous = boundOverrideBuffer();
    const size_t vertexCount = total / floatsPerOverrideVertex;
    Ogre::HardwareVertexBufferSharedPtr buffer;
    // No triangles left: no buffer at all (an empty one cannot be made), and nothing drawn.
    if (vertexCount > 0) {
        buffer = previous;
        // Reused while the triangles fill at least half of it; a buffer that grows gets an
        // eighth more room than it needs, so that the next blocks fit.
        if (!buffer || buffer->getNumVertices() < vertexCount || buffer->getNumVertices() / 2 > vertexCount) {
            const size_t room = previous ? vertexCount + vertexCount / 8 : vertexCount;
            buffer = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
                OverrideVertexSize, room, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
        }
        const size_t bytes = vertexCount * OverrideVertexSize;
        buffer->writeData(0, bytes, merged.data(), bytes == buffer->getSizeInBytes());
    }
    bindOverrideBuffer(buffer, vertexCount);
    merged = {};
    QUORVEL_TRACE("deallocated linear", "BoxInstanceBatch::buildOverridenVertexBuffer");
    overrideDirty = false;
}

Ogre::HardwareVertexBufferSharedPtr BoxInstanceBatch::boundOverrideBuffer() const {
    if (mRenderOp.vertexData == nullptr || !mRenderOp.vertexData->vertexBufferBinding->isBufferBound(0)) {
        return {};
    }
    Ogre::HardwareVertexBufferSharedPtr buffer = mRenderOp.vertexData->vertexBufferBinding->getBuffer(0);
    return buffer->getVertexSize() == OverrideVertexSize ? buffer : nullptr;
}

void BoxInstanceBatch::bindOverrideBuffer(const Ogre::HardwareVertexBufferSharedPtr& buffer,
                                          size_t vertexCount) {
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
    vertexData->vertexCount = buffer ? vertexCount : 0;
    vertexData->vertexDeclaration->addElement(0, 0, Ogre::VET_FLOAT4, Ogre::VES_POSITION);
    vertexData->vertexDeclaration->addElement(0, 16, Ogre::VET_FLOAT3, Ogre::VES_NORMAL);
    if (buffer && vertexCount > 0) {
        vertexData->vertexBufferBinding->setBinding(0, buffer);
    }
}

void BoxInstanceBatch::beginStagedOverwrite(float* data, int32_t key, int32_t count, int32_t leftOutKey,
                                            std::vector<Ogre::HardwareVertexBufferSharedPtr>& spares) {
    cancelStagedOverwrite(spares);
    auto next = std::make_unique<StagedOverwrite>();
    next->data.reset(data);
    next->key = key;
    next->count = data != nullptr && count > 0 ? count : 0;
    next->leftOutKey = leftOutKey;
    next->generation = overrideGeneration;
    bool placed = false;
    for (const OverrideArray& entry : overrideArrays) {
        if (entry.key == key) {
            placed = true;
            if (next->count > 0) {
                next->runs.emplace_back(next->data.get(), size_t(next->count));
            }
        } else if (entry.key != leftOutKey && entry.data && entry.count > 0) {
            next->runs.emplace_back(entry.data.get(), size_t(entry.count));
        }
    }
    if (!placed && next->count > 0) {
        next->runs.emplace_back(next->data.get(), size_t(next->count));
    }
    for (const auto& [values, floats] : next->runs) {
        next->totalBytes += floats * sizeof(float);
    }
    const size_t vertexCount = next->totalBytes / OverrideVertexSize;
    if (vertexCount > 0) {
        // The smallest spare that holds the list without leaving more than half of it empty.
        auto best = spares.end();
        for (auto it = spares.begin(); it != spares.end(); ++it) {
            const size_t room = (*it)->getNumVertices();
            if (room >= vertexCount && room / 2 <= vertexCount &&
                (best == spares.end() || room < (*best)->getNumVertices())) {
                best = it;
            }
        }
        if (best != spares.end()) {
            next->buffer = *best;
            spares.erase(best);
        } else {
            // An eighth more room than needed, so that the next blocks fit when it is reused.
            next->buffer = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
                OverrideVertexSize, vertexCount + vertexCount / 8,
                Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
        }
    }
    staged = std::move(next);
}

size_t BoxInstanceBatch::writeStagedSlice(size_t maxBytes) {
    if (!staged || staged->generation != overrideGeneration) {
        return 0;
    }
    size_t written = 0;
    size_t runStart = 0;
    for (const auto& [values, floats] : staged->runs) {
        const size_t runBytes = floats * sizeof(float);
        const size_t runEnd = runStart + runBytes;
        if (staged->writtenBytes < runEnd && written < maxBytes) {
            const size_t from = staged->writtenBytes - runStart;
            const size_t length = std::min(runEnd - staged->writtenBytes, maxBytes - written);
            staged->buffer->writeData(staged->writtenBytes, length,
                                      reinterpret_cast<const unsigned char*>(values) + from, false);
            staged->writtenBytes += length;
            written += length;
        }
        runStart = runEnd;
    }
    return written;
}

bool BoxInstanceBatch::isStagedWritten() const {
    return staged && (staged->generation != overrideGeneration || staged->writtenBytes == staged->totalBytes);
}

void BoxInstanceBatch::commitStagedOverwrite(std::vector<Ogre::HardwareVertexBufferSharedPtr>& spares) {
    if (!staged) {
        return;
    }
    std::unique_ptr<StagedOverwrite> done = std::move(staged);
    if (done->generation != overrideGeneration || done->writtenBytes != done->totalBytes) {
        if (done->buffer) {
            spares.push_back(std::move(done->buffer));
        }
        forceOverwriteVertexBuffer(done->data.release(), done->key, done->count);
        return;
    }
    bool placed = false;
    for (OverrideArray& entry : overrideArrays) {
        if (entry.key == done->key) {
            entry.data = std::move(done->data);
            entry.count = done->count;
            placed = true;
        } else if (entry.key == done->leftOutKey) {
            entry.count = 0;
        }
    }
    if (!placed) {
        overrideArrays.push_back(OverrideArray{std::move(done->data), done->count, done->key});
    }
    if (Ogre::HardwareVertexBufferSharedPtr previous = boundOverrideBuffer()) {
        spares.push_back(std::move(previous));
    }
    bindOverrideBuffer(done->buffer, done->totalBytes / OverrideVertexSize);
    overrideMode = true;
    overrideDirty = false;
    ++overrideGeneration;
    dirty = true;
}

void BoxInstanceBatch::cancelStagedOverwrite(std::vector<Ogre::HardwareVertexBufferSharedPtr>& spares) {
    if (staged && staged->buffer) {
        spares.push_back(std::move(staged->buffer));
    }
    staged.reset();
}

bool BoxInstanceBatch::hasOverrideTriangles() const {
    return std::any_of(overrideArrays.begin(), overrideArrays.end(),
                       [](const OverrideArray& entry) { return entry.data && entry.count > 0; });
}

Ogre::HardwareVertexBufferSharedPtr BoxInstanceBatch::releaseOverrideBuffer() {
    if (!overrideMode) {
        return {};
    }
    Ogre::HardwareVertexBufferSharedPtr buffer = boundOverrideBuffer();
    if (buffer) {
        bindOverrideBuffer(nullptr, 0);
        // Rebuilt from the arrays should the batch be drawn again.
        overrideDirty = true;
        dirty = true;
    }
    return buffer;
}

const Ogre::String& BoxInstanceBatch::getMovableType() const {
    return ms_movableType;
}

void BoxInstanceBatch::_updateRenderQueue(Ogre::RenderQueue* queue) {
    if (dirty) {
        mRenderOp.numberOfInstances = updateVertexBuffer();
        dirty = false;
    }
    if (mRenderOp.numberOfInstances != 0) {
        queueSelf(queue);
    }
}
