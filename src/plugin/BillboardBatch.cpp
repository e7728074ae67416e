/*
 * Turns billboards into vertices whose corners a shader can spread around a shared centre. The
 * public methods pass the records to the grouped base class, while createVertexBuffer and
 * writeVertex supply the vertex layout and its bytes. Those two must agree: a change to the
 * declared elements needs the same change in the writing order.
 */
#include "plugin/BillboardBatch.h"

#include <OgreHardwareBufferManager.h>

#include <cstring>

const Ogre::String BillboardBatch::ms_movableType = "BillboardBatch";

namespace {

// The six corners of a quad: u, v and the offset from the centre in halves of width and height.
constexpr float corners[6][4] = {
    {0, 1, -0.5f, -0.5f}, {1, 1, 0.5f, -0.5f}, {0, 0, -0.5f, 0.5f},
    {1, 1, 0.5f, -0.5f},  {1, 0, 0.5f, 0.5f},  {0, 0, -0.5f, 0.5f},
};

} // namespace

BillboardBatch::BillboardBatch(const Ogre::String& name) : GroupedBatch(name) {}

void BillboardBatch::addBillboard(int32_t group, const Billboard& billboard) {
    addRecord(group, billboard);
}

int32_t BillboardBatch::removeBillboardGroup(int32_t group) {
    return removeGroup(group);
}

int32_t BillboardBatch::billboardCount() const {
    return recordCount();
}

void BillboardBatch::clear() {
    clearRecords();
}

size_t BillboardBatch::createVertexBuffer(size_t vertexCount) {
    return createTriangleListVertexData(vertexCount,
                                        {
                                            {0, Ogre::VET_FLOAT3, Ogre::VES_POSITION, 0},
                                            {12, Ogre::VET_FLOAT4, Ogre::VES_TEXTURE_COORDINATES, 0},
                                            {28, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 1},
                                            {36, Ogre::VET_UBYTE4_NORM, Ogre::VES_DIFFUSE, 0},
                                        });
}

void BillboardBatch::writeVertex(unsigned char* out, const Billboard& billboard, size_t i) const {
    // i picks the corner and must be 0 to 5, since the table has six rows.
    const float* corner = corners[i];
    const float values[9] = {billboard.position.x,
                             billboard.position.y,
                             billboard.position.z,
                             corner[0],
                             corner[1],
                             corner[2] * billboard.width,
                             corner[3] * billboard.height,
                             float(billboard.param0),
                             float(billboard.param1)};
    std::memcpy(out, values, sizeof values);
    // The nine floats take 36 bytes, so the colour lands at offset 36 and completes the 40-byte
    // vertex.
    std::memcpy(out + sizeof values, &billboard.colour, sizeof billboard.colour);
}

const Ogre::String& BillboardBatch::getMovableType() const {
    return ms_movableType;
}
