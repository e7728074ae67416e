// Static mesh batches drawn by the engine: caller-filled quads in one draw call, shown only to
// viewports whose visibility mask shares a bit with the batch's flags.
#include "BatchGlScene.h"

#include "plugin/StaticMeshBatch.h"

#include <cstring>
#include <utility>
#include <vector>

namespace {

bool redLike(const Ogre::uint8* p) {
    return p[0] > 180 && p[1] < 60 && p[2] < 60;
}
bool greenLike(const Ogre::uint8* p) {
    return p[0] < 60 && p[1] > 180 && p[2] < 60;
}

using StaticMeshBatchGl = BatchGlScene;
using Points = std::vector<std::pair<float, float>>;

// A quad from (x0, y0) to (x1, y1) facing the camera, in the merged mesh layout of the
// "Batches/Mesh" material: position, normal, texture coordinates 0 (4 floats), colour.
void addQuad(StaticMeshBatch* batch, int32_t id, float x0, float y0, float x1, float y1, Ogre::RGBA colour) {
    StaticMesh::MeshData data;
    data.bounds = Ogre::AxisAlignedBox(Ogre::Vector3(x0, y0, 0), Ogre::Vector3(x1, y1, 0));
    data.vertexSize = 44;
    data.vertexCount = 4;
    data.indexCount = 6;
    unsigned char* vertices = nullptr;
    uint32_t* indices = nullptr;
    ASSERT_TRUE(batch->addMesh(id, data, &vertices, &indices));
    const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (int v = 0; v < 4; ++v) {
        const float values[10] = {corners[v][0], corners[v][1], 0, 0, 0, 1, 0, 0, 0, 0};
        std::memcpy(vertices + v * 44, values, sizeof values);
        std::memcpy(vertices + v * 44 + 40, &colour, 4);
    }
    const uint32_t quad[6] = {0, 1, 2, 0, 2, 3};
    std::copy(quad, quad + 6, indices);
}

TEST_F(StaticMeshBatchGl, CallerFilledMeshesAreDrawnInOneCallWhereTheViewportShowsThem) {
    auto* batch = create<StaticMeshBatch>("statics", "Batches/Mesh");
    batch->setVertexElements({Ogre::VertexElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION),
                              Ogre::VertexElement(0, 12, Ogre::VET_FLOAT3, Ogre::VES_NORMAL),
                              Ogre::VertexElement(0, 24, Ogre::VET_FLOAT4, Ogre::VES_TEXTURE_COORDINATES, 0),
                              Ogre::VertexElement(0, 40, Ogre::VET_UBYTE4_NORM, Ogre::VES_DIFFUSE)});
    addQuad(batch, 1, -6, -4, -4, -2, 0xFF0000FF);
    addQuad(batch, 2, 2, 1, 3, 4, 0xFF00FF00);
    batch->build();

    size_t batches = 0;
    OgreTestFrame frame = render("statics", &batches);
    EXPECT_EQ(batches, 1u);
    for (const auto& [x, y] : Points{{-5, -3}, {-5.95f, -3.95f}, {-4.05f, -2.05f}}) {
        const auto [px, py] = pixelOf(x, y);
        EXPECT_TRUE(redLike(frame.pixel(px, py))) << x << ", " << y << " " << describe(frame.pixel(px, py));
    }
    for (const auto& [x, y] : Points{{2.5f, 2.5f}, {2.05f, 1.05f}, {2.95f, 3.95f}}) {
        const auto [px, py] = pixelOf(x, y);
        EXPECT_TRUE(greenLike(frame.pixel(px, py))) << x << ", " << y << " " << describe(frame.pixel(px, py));
    }
    for (const auto& [x, y] : Points{{-3.95f, -3}, {-5, -1.95f}, {3.05f, 2.5f}, {2.5f, 4.05f}, {0, 0}}) {
        const auto [px, py] = pixelOf(x, y);
        EXPECT_TRUE(background(frame.pixel(px, py)))
            << x << ", " << y << " " << describe(frame.pixel(px, py));
    }

    // Flags the viewport does not show: not drawn.
    engine.viewport->setVisibilityMask(0x1);
    batch->setVisibilityFlags(0x2);
    frame = render("statics-hidden", &batches);
    EXPECT_EQ(batches, 0u);
    const auto [rx, ry] = pixelOf(-5, -3);
    EXPECT_TRUE(background(frame.pixel(rx, ry))) << describe(frame.pixel(rx, ry));
}

} // namespace
