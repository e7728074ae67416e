/*
 * Declares the layout of a line's vertices and fills them in for the records kept by the
 * GroupedBatch base. The public methods hand their work to the base; its build calls
 * createVertexBuffer once and then writeVertex six times per line, with the corner table choosing
 * the end, the side and u, v. The declared offsets and the bytes written by writeVertex have to
 * change together.
 */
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

// The side is taken looking from a vertex's own end to the other, so its sign flips between the
// ends: {true, 1} and {false, -1} lie on the same edge, both with v 1. The two triangles share the
// diagonal from the start at v 0 to the end at v 1.
constexpr LineCorner corners[6] = {
    {true, 1, 0, 1},  {false, -1, 1, 1}, {true, -1, 0, 0},
    {true, -1, 0, 0}, {false, -1, 1, 1}, {false, 1, 1, 0},
};

} // namespace

LineBatch::LineBatch(const Ogre::String& name) : GroupedBatch(name) {}

void LineBatch::addLine(int32_t group, const Line& line) {
    addRecord(group, line);
}

int32_t LineBatch::removeLineGroup(int32_t group) {
    return removeGroup(group);
}

int32_t LineBatch::lineCount() const {
    return recordCount();
}

void LineBatch::clear() {
    clearRecords();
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

void LineBatch::writeVertex(unsigned char* out, const Line& line, size_t i) const {
    const LineCorner& corner = corners[i];
    const Ogre::Vector3& thisEnd = corner.atStart ? line.start : line.end;
    const Ogre::Vector3& otherEnd = corner.atStart ? line.end : line.start;
    const int32_t thisValue = corner.atStart ? line.startValue : line.endValue;
    const int32_t otherValue = corner.atStart ? line.endValue : line.startValue;
    const float values[11] = {thisEnd.x,   thisEnd.y,  thisEnd.z,        otherEnd.x,
                              otherEnd.y,  otherEnd.z, float(thisValue), float(otherValue),
                              corner.side, corner.u,   corner.v};
    // The eleven floats fill bytes 0 to 43, which puts the colour at 44, where the declaration
    // expects it.
    std::memcpy(out, values, sizeof values);
    std::memcpy(out + sizeof values, &line.colour, sizeof line.colour);
}

const Ogre::String& LineBatch::getMovableType() const {
    return ms_movableType;
}
