#include "plugin/LineBatch.h"

#include <OgreHardwareBufferManager.h>

#include <cstring>

const Ogre::String LineBatch::ms_movableType = "LineBatch";

namespace {

// The six vertices of a line: whether the vertex sits on the start, its side, u and v.
struct LineCorner {
    bool atStart;
    float side;
    float u;
    float v;
};

constexpr LineCorner corners[6] = {
    {true, 1, 0, 1},  {false, -1, 1, 1}, {true, -1, 0, 0},
    {true, -1, 0, 0}, {false, -1, 1, 1}, {false, 1, 1, 0},
};

} // namespace

LineBatch::LineBatch(const Ogre::String& name) : BatchRenderable(name) {
    Ogre::AxisAlignedBox box;
    box.setInfinite();
    setBoundingBox(box);
}

void LineBatch::addLine(int32_t group, const Line& line) {
    records.emplace(group, line);
}

int32_t LineBatch::removeLineGroup(int32_t group) {
    return int32_t(records.erase(group));
}

int32_t LineBatch::lineCount() const {
    return int32_t(records.size());
}

int32_t LineBatch::build() {
    return buildVertexBuffer();
}

void LineBatch::clear() {
    records.clear();
    destroyVertexBuffer();
}

size_t LineBatch::createVertexBuffer(size_t vertexCount) {
    return createTriangleListVertexData(vertexCount,
                                        {
                                            {0, Ogre::VET_FLOAT3, Ogre::VES_POSITION, 0},
                                            {12, Ogre::VET_FLOAT3, Ogre::VES_TEXTURE_COORDINATES, 0},
                                            {24, Ogre::VET_FLOAT3, Ogre::VES_TEXTURE_COORDINATES, 1},
                                            {36, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 2},
                                            {44, Ogre::VET_UBYTE4_NORM, Ogre::VES_DIFFUSE, 0},
                                        });
}

void LineBatch::destroyVertexBuffer() {
    destroyVertexData();
}

int32_t LineBatch::buildVertexBuffer() {
    destroyVertexBuffer();
    const size_t vertexCount = 6 * records.size();
    if (vertexCount == 0) {
        return 0;
    }
    const size_t stride = createVertexBuffer(vertexCount);
    Ogre::HardwareVertexBufferSharedPtr buffer = mRenderOp.vertexData->vertexBufferBinding->getBuffer(0);
    auto* out = static_cast<unsigned char*>(buffer->lock(Ogre::HardwareBuffer::HBL_DISCARD));
    for (const auto& [group, line] : records) {
        for (const LineCorner& corner : corners) {
            const Ogre::Vector3& thisEnd = corner.atStart ? line.start : line.end;
            const Ogre::Vector3& otherEnd = corner.atStart ? line.end : line.start;
            const int32_t thisValue = corner.atStart ? line.startValue : line.endValue;
            const int32_t otherValue = corner.atStart ? line.endValue : line.startValue;
            const float values[11] = {thisEnd.x,   thisEnd.y,  thisEnd.z,        otherEnd.x,
                                      otherEnd.y,  otherEnd.z, float(thisValue), float(otherValue),
                                      corner.side, corner.u,   corner.v};
            std::memcpy(out, values, sizeof values);
            std::memcpy(out + sizeof values, &line.colour, sizeof line.colour);
            out += stride;
        }
    }
    buffer->unlock();
    return int32_t(records.size());
}

const Ogre::String& LineBatch::getMovableType() const {
    return ms_movableType;
}

void LineBatch::_updateRenderQueue(Ogre::RenderQueue* queue) {
    if (mRenderOp.vertexData != nullptr) {
        queueSelf(queue);
    }
}
