// Grass patch batches drawn by the engine: each instance's mesh around its position in its
// colour, one draw call per patch, and nothing beyond the fade distance from the viewer.
#include "BatchGlScene.h"

#include "plugin/GrassPatchBatch.h"

#include <utility>
#include <vector>

namespace {

bool redLike(const Ogre::uint8* p) {
    return p[0] > 150 && p[1] < 60 && p[2] < 60;
}
bool greenLike(const Ogre::uint8* p) {
    return p[0] < 60 && p[1] > 150 && p[2] < 60;
}

using GrassPatchBatchGl = BatchGlScene;

TEST_F(GrassPatchBatchGl, InstancesAreDrawnAroundTheirPositionNearTheViewerOnly) {
    auto* batch = static_cast<GrassPatchBatch*>(
        engine.sceneManager->createMovableObject("grass", GrassPatchBatch::ms_movableType));
    batch->setMaterial("Batches/Grass");
    sceneNode->attachObject(batch);
    // A flat square of side 1 around the origin, facing up (towards the camera).
    GrassPatchBatch::SrcMesh tuft;
    tuft.bounds = Ogre::AxisAlignedBox(Ogre::Vector3(-0.5f, -0.5f, 0), Ogre::Vector3(0.5f, 0.5f, 0.1f));
    tuft.positions = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}};
    tuft.uvs = std::vector<Ogre::Vector2>(4, Ogre::Vector2::ZERO);
    tuft.normals = std::vector<Ogre::Vector3>(4, Ogre::Vector3::UNIT_Z);
    tuft.indices = {0, 1, 2, 0, 2, 3};
    ASSERT_EQ(batch->addSrcMesh(tuft), 0);
    GrassPatchBatch::Instance red;
    red.position = Ogre::Vector3(-4, -3, 0);
    red.colour = 0xFF0000FF;
    GrassPatchBatch::Instance green;
    green.position = Ogre::Vector3(3, 2, 0);
    green.colour = 0xFF00FF00;
    ASSERT_TRUE(batch->addInstance(1, red));
    ASSERT_TRUE(batch->addInstance(2, green));

    size_t batches = 0;
    OgreTestFrame frame = render("grass", &batches);
    // Two patches: (-1, -1) and (0, 0).
    EXPECT_EQ(batches, 2u);
    const auto [rx, ry] = pixelOf(-4, -3);
    const auto [gx, gy] = pixelOf(3, 2);
    EXPECT_TRUE(redLike(frame.pixel(rx, ry))) << describe(frame.pixel(rx, ry));
    EXPECT_TRUE(greenLike(frame.pixel(gx, gy))) << describe(frame.pixel(gx, gy));
    // However it is turned, the square stays within 0.71 of its position.
    for (const auto& [x, y] :
         std::vector<std::pair<float, float>>{{-4.75f, -3}, {-4, -2.25f}, {3.75f, 2}, {3, 1.25f}}) {
        const auto [px, py] = pixelOf(x, y);
        EXPECT_TRUE(background(frame.pixel(px, py)))
            << x << ", " << y << " " << describe(frame.pixel(px, py));
    }

    // The viewer far away: nothing is drawn.
    batch->setViewerPos(500, 500);
    frame = render("grass-far", &batches);
    EXPECT_EQ(batches, 0u);
    EXPECT_TRUE(background(frame.pixel(gx, gy))) << describe(frame.pixel(gx, gy));
}

} // namespace
