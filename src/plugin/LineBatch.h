#pragma once

#include "plugin/GroupedBatch.h"

#include <OgreColourValue.h>
#include <OgreVector.h>

#include <cstdint>

namespace batch {

// One thick line of a line batch.
struct Line {
    Ogre::Vector3 start{0, 0, 0};
    Ogre::Vector3 end{0, 0, 0};
    // Values of the two ends, passed to the shader as floats.
    int32_t startValue = 0;
    int32_t endValue = 0;
    Ogre::RGBA colour = 0xFFFFFFFF;
};

} // namespace batch

// Thick lines that the shader widens sideways on the screen: each line is written as six
// vertices of a non-indexed triangle list, each sitting on one end and knowing the other end
// and its side of the line. Lines are filed under a caller's group key; a change shows after
// the next build.
//
// Vertex (48 bytes): position (this end) at 0; texture coordinates 0 at 12: the other end;
// texture coordinates 1 at 24: this end's value, the other end's value, the side (+1 or -1,
// taken along the direction from this end to the other); texture coordinates 2 at 36: u, v
// (v is 1 on the + side seen from the start); diffuse colour at 44.
class LineBatch : public GroupedBatch<batch::Line> {
public:
    using Line = batch::Line;

    static const Ogre::String ms_movableType;
    static constexpr size_t VertexSize = 48;

    explicit LineBatch(const Ogre::String& name);

    void addLine(int32_t group, const Line& line);
    // Removes the group's lines and returns how many there were; nothing is rebuilt.
    int32_t removeLineGroup(int32_t group);
    int32_t lineCount() const;
    // Removes all lines and the built vertices: nothing is drawn until the next build.
    void clear();

    const Ogre::String& getMovableType() const override;

protected:
    size_t createVertexBuffer(size_t vertexCount) override;
    void writeVertex(unsigned char* out, const Line& line, size_t i) const override;
};
