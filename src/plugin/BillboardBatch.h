#pragma once

#include "plugin/GroupedBatch.h"

#include <OgreColourValue.h>
#include <OgreVector.h>

#include <cstdint>

namespace batch {

// One camera-facing quad of a billboard batch.
struct Billboard {
    Ogre::Vector3 position{0, 0, 0};
    float width = 1;
    float height = 1;
    // Passed to the shader as floats.
    int32_t param0 = 0;
    int32_t param1 = 0;
    Ogre::RGBA colour = 0xFFFFFFFF;
};

} // namespace batch

// Camera-facing quads: each billboard is written as six vertices of a non-indexed triangle
// list that all carry its centre and their corner's offset; the shader turns the quad towards
// the camera. Billboards are filed under a caller's group key; a change shows after the next
// build.
//
// Vertex (40 bytes): position (the centre) at 0; texture coordinates 0 at 12: u, v, x offset,
// y offset; texture coordinates 1 at 28: the two parameters as floats; diffuse colour at 36.
class BillboardBatch : public GroupedBatch<batch::Billboard> {
public:
    using Billboard = batch::Billboard;

    static const Ogre::String ms_movableType;
    static constexpr size_t VertexSize = 40;

    explicit BillboardBatch(const Ogre::String& name);

    void addBillboard(int32_t group, const Billboard& billboard);
    // Removes the group's billboards and returns how many there were; nothing is rebuilt.
    int32_t removeBillboardGroup(int32_t group);
    int32_t billboardCount() const;
    // Removes all billboards; the last build stays drawn until the next one.
    void clear();

    const Ogre::String& getMovableType() const override;

protected:
    size_t createVertexBuffer(size_t vertexCount) override;
    void writeVertex(unsigned char* out, const Billboard& billboard, size_t i) const override;
};
