#pragma once

#include "plugin/BatchRenderable.h"

#include <OgreHardwareBuffer.h>

#include <cstdint>
#include <unordered_map>

// A batch of records filed under a caller's group key, each record drawn as six vertices of a
// non-indexed triangle list. Records change freely; the vertices are written only when the
// batch is built, so a change shows after the next build. The batch is never culled: its
// bounding box is infinite.
template <class Record>
class GroupedBatch : public BatchRenderable {
public:
    explicit GroupedBatch(const Ogre::String& name) : BatchRenderable(name) {
        Ogre::AxisAlignedBox box;
        box.setInfinite();
        setBoundingBox(box);
    }

    // Queued whenever built vertices exist.
    void _updateRenderQueue(Ogre::RenderQueue* queue) override {
        if (mRenderOp.vertexData != nullptr) {
            queueSelf(queue);
        }
    }

    // Rebuilds the vertices from all records held and returns their number.
    int32_t build() { return buildVertexBuffer(); }

protected:
    static constexpr size_t VerticesPerRecord = 6;

    void addRecord(int32_t group, const Record& record) { records.emplace(group, record); }
    // Removes the group's records and returns how many there were.
    int32_t removeGroup(int32_t group) { return int32_t(records.erase(group)); }
    int32_t recordCount() const { return int32_t(records.size()); }
    void clearRecords() { records.clear(); }

    // Makes the vertex data for that many vertices and returns the vertex size.
    virtual size_t createVertexBuffer(size_t vertexCount) = 0;
    // Writes the record's vertex i (0 to 5) at out.
    virtual void writeVertex(unsigned char* out, const Record& record, size_t i) const = 0;

    void destroyVertexBuffer() { destroyVertexData(); }

    // Frees the built vertices and writes new ones for every record held. Returns the number of
    // records.
    int32_t buildVertexBuffer() {
        destroyVertexBuffer();
        const size_t vertexCount = VerticesPerRecord * records.size();
        if (vertexCount == 0) {
            return 0;
        }
        const size_t stride = createVertexBuffer(vertexCount);
        Ogre::HardwareVertexBufferSharedPtr buffer = mRenderOp.vertexData->vertexBufferBinding->getBuffer(0);
        auto* out = static_cast<unsigned char*>(buffer->lock(Ogre::HardwareBuffer::HBL_DISCARD));
        for (const auto& [group, record] : records) {
            for (size_t i = 0; i < VerticesPerRecord; ++i) {
                writeVertex(out, record, i);
                out += stride;
            }
        }
        buffer->unlock();
        return int32_t(records.size());
    }

private:
    std::unordered_multimap<int32_t, Record> records;
};
