// Mesh batches drawn by the engine: copies of the engine's cube, each scaled, turned and moved
// on its own, in one draw call; removed groups go with the next build, clear at once.
#include "BatchGlScene.h"

#include "plugin/MeshBatch.h"

#include <OgreMeshManager.h>
#include <OgreSubMesh.h>

#include <utility>
#include <vector>

namespace {

bool redLike(const Ogre::uint8* p) {
    return p[0] > 180 && p[1] < 60 && p[2] < 60;
}
bool greenLike(const Ogre::uint8* p) {
    return p[0] < 60 && p[1] > 180 && p[2] < 60;
}

using MeshBatchGl = BatchGlScene;
using Points = std::vector<std::pair<float, float>>;

TEST_F(MeshBatchGl, CopiesLandScaledTurnedAndMovedInOneDrawCall) {
    auto* batch = create<MeshBatch>("meshes", "Batches/Mesh");
    // The engine's cube is 100 units wide, centred on its origin.
    Ogre::MeshPtr cube = Ogre::MeshManager::getSingleton().load("Prefab_Cube", Ogre::RGN_INTERNAL);
    MeshBatch::Mesh square;
    square.subMesh = cube->getSubMesh(0);
    square.scale = Ogre::Vector3(0.02f, 0.02f, 0.02f);
    square.position = Ogre::Vector3(-4, 0, 0);
    square.colour = 0xFF0000FF;
    MeshBatch::Mesh turned = square;
    turned.scale = Ogre::Vector3(0.03f, 0.01f, 0.01f);
    turned.orientation = Ogre::Quaternion(Ogre::Degree(90), Ogre::Vector3::UNIT_Z);
    turned.position = Ogre::Vector3(3, 2, 0);
    turned.colour = 0xFF00FF00;
    batch->addMesh(1, square);
    batch->addMesh(2, turned);
    EXPECT_EQ(batch->build(), 2);

    size_t batches = 0;
    OgreTestFrame frame = render("meshes", &batches);
    EXPECT_EQ(batches, 1u);
    // Square: x -5..-3, y -1..1. Turned: 3 by 1 turned upright, x 2.5..3.5, y 0.5..3.5.
    for (const auto& [x, y] : Points{{-4, 0}, {-4.95f, -0.95f}, {-3.05f, 0.95f}}) {
        const auto [px, py] = pixelOf(x, y);
        EXPECT_TRUE(redLike(frame.pixel(px, py))) << x << ", " << y << " " << describe(frame.pixel(px, py));
    }
    for (const auto& [x, y] : Points{{3, 2}, {2.55f, 0.55f}, {3.45f, 3.45f}}) {
        const auto [px, py] = pixelOf(x, y);
        EXPECT_TRUE(greenLike(frame.pixel(px, py))) << x << ", " << y << " " << describe(frame.pixel(px, py));
    }
    for (const auto& [x, y] :
         Points{{-2.95f, 0}, {-4, 1.05f}, {2.45f, 2}, {3.55f, 2}, {3, 0.45f}, {3, 3.55f}, {4, 1}}) {
        const auto [px, py] = pixelOf(x, y);
        EXPECT_TRUE(background(frame.pixel(px, py)))
            << x << ", " << y << " " << describe(frame.pixel(px, py));
    }

    // Removed, still drawn until built.
    EXPECT_EQ(batch->removeMeshGroup(2), 1);
    const auto [gx, gy] = pixelOf(3, 2);
    frame = render("meshes-removed");
    EXPECT_TRUE(greenLike(frame.pixel(gx, gy))) << describe(frame.pixel(gx, gy));
    EXPECT_EQ(batch->build(), 1);
    frame = render("meshes-rebuilt");
    EXPECT_TRUE(background(frame.pixel(gx, gy))) << describe(frame.pixel(gx, gy));
    const auto [rx, ry] = pixelOf(-4, 0);
    EXPECT_TRUE(redLike(frame.pixel(rx, ry))) << describe(frame.pixel(rx, ry));

    batch->clear();
    frame = render("meshes-cleared", &batches);
    EXPECT_EQ(batches, 0u);
    EXPECT_TRUE(background(frame.pixel(rx, ry))) << describe(frame.pixel(rx, ry));
}

} // namespace
