// Billboard and line batches drawn by the engine: quads face the camera at their centre in
// their size, lines are a few pixels wide between their ends, and each shows what its last
// build holds.
#include "BatchGlScene.h"

#include "plugin/BillboardBatch.h"
#include "plugin/LineBatch.h"

#include <utility>
#include <vector>

namespace {

bool yellowLike(const Ogre::uint8* p) {
    return p[0] > 200 && p[1] > 200 && p[2] < 60;
}
bool cyanLike(const Ogre::uint8* p) {
    return p[0] < 60 && p[1] > 200 && p[2] > 200;
}

using MarkerBatchesGl = BatchGlScene;
using Points = std::vector<std::pair<float, float>>;

TEST_F(MarkerBatchesGl, BillboardsFaceTheCameraAtTheirCentreInTheirSize) {
    auto* batch = create<BillboardBatch>("billboards", "Batches/Billboard");
    BillboardBatch::Billboard wide;
    wide.position = Ogre::Vector3(1, 2, 0);
    wide.width = 2;
    wide.height = 1;
    wide.colour = 0xFF00FFFF;
    batch->addBillboard(1, wide);
    BillboardBatch::Billboard tall;
    tall.position = Ogre::Vector3(-4, -3, -10);
    tall.width = 1;
    tall.height = 3;
    tall.colour = 0xFF00FFFF;
    batch->addBillboard(2, tall);
    // Not built yet: nothing drawn.
    OgreTestFrame frame = render("billboards-unbuilt");
    auto [cx, cy] = pixelOf(1, 2);
    EXPECT_TRUE(background(frame.pixel(cx, cy))) << describe(frame.pixel(cx, cy));

    EXPECT_EQ(batch->build(), 2);
    frame = render("billboards");
    // Wide: x 0..2, y 1.5..2.5; tall: x -4.5..-3.5, y -4.5..-1.5.
    for (const auto& [x, y] :
         Points{{1, 2}, {0.05f, 1.55f}, {1.95f, 2.45f}, {-4, -3}, {-4.45f, -4.45f}, {-3.55f, -1.55f}}) {
        const auto [px, py] = pixelOf(x, y);
        EXPECT_TRUE(yellowLike(frame.pixel(px, py)))
            << x << ", " << y << " " << describe(frame.pixel(px, py));
    }
    for (const auto& [x, y] :
         Points{{2.05f, 2}, {1, 2.55f}, {1, 1.45f}, {-0.05f, 2}, {-4.55f, -3}, {-4, -1.45f}, {0, 0}}) {
        const auto [px, py] = pixelOf(x, y);
        EXPECT_TRUE(background(frame.pixel(px, py)))
            << x << ", " << y << " " << describe(frame.pixel(px, py));
    }

    // Turned a quarter round the x axis, the wide billboard's centre moves to (1, 0, 2) and
    // the quad still faces the camera in its full size.
    sceneNode->setOrientation(Ogre::Quaternion(Ogre::Degree(90), Ogre::Vector3::UNIT_X));
    frame = render("billboards-turned");
    for (const auto& [x, y] : Points{{1, 0}, {0.05f, -0.45f}, {1.95f, 0.45f}}) {
        const auto [px, py] = pixelOf(x, y);
        EXPECT_TRUE(yellowLike(frame.pixel(px, py)))
            << x << ", " << y << " " << describe(frame.pixel(px, py));
    }
    std::tie(cx, cy) = pixelOf(1, 2);
    EXPECT_TRUE(background(frame.pixel(cx, cy))) << describe(frame.pixel(cx, cy));

    // Cleared: still drawn until the next build.
    batch->clear();
    frame = render("billboards-cleared");
    std::tie(cx, cy) = pixelOf(1, 0);
    EXPECT_TRUE(yellowLike(frame.pixel(cx, cy))) << describe(frame.pixel(cx, cy));
    EXPECT_EQ(batch->build(), 0);
    frame = render("billboards-cleared-built");
    EXPECT_TRUE(background(frame.pixel(cx, cy))) << describe(frame.pixel(cx, cy));
}

TEST_F(MarkerBatchesGl, LinesAreSixPixelsWideBetweenTheirEnds) {
    auto* batch = create<LineBatch>("lines", "Batches/Line");
    LineBatch::Line across;
    across.start = Ogre::Vector3(-6, -4, 0);
    across.end = Ogre::Vector3(4, -4, 0);
    across.colour = 0xFFFFFF00;
    batch->addLine(1, across);
    LineBatch::Line upright;
    upright.start = Ogre::Vector3(6, 5, 0);
    upright.end = Ogre::Vector3(6, -5, 0);
    upright.colour = 0xFFFFFF00;
    batch->addLine(2, upright);
    EXPECT_EQ(batch->build(), 2);

    size_t batches = 0;
    OgreTestFrame frame = render("lines", &batches);
    EXPECT_EQ(batches, 1u);
    // Three pixels (0.3 units) to each side of the line.
    for (const auto& [x, y] :
         Points{{0, -4}, {-5.95f, -4}, {3.95f, -4}, {0, -3.8f}, {0, -4.2f}, {6, 0}, {6.2f, 4.9f}}) {
        const auto [px, py] = pixelOf(x, y);
        EXPECT_TRUE(cyanLike(frame.pixel(px, py))) << x << ", " << y << " " << describe(frame.pixel(px, py));
    }
    for (const auto& [x, y] :
         Points{{0, -3.55f}, {0, -4.45f}, {4.15f, -4}, {-6.15f, -4}, {6.45f, 0}, {5.55f, 0}, {6, 5.15f}}) {
        const auto [px, py] = pixelOf(x, y);
        EXPECT_TRUE(background(frame.pixel(px, py)))
            << x << ", " << y << " " << describe(frame.pixel(px, py));
    }

    // A removed group goes with the next build; clear takes the rest at once.
    EXPECT_EQ(batch->removeLineGroup(2), 1);
    EXPECT_EQ(batch->build(), 1);
    frame = render("lines-one");
    auto [ux, uy] = pixelOf(6, 0);
    EXPECT_TRUE(background(frame.pixel(ux, uy))) << describe(frame.pixel(ux, uy));
    auto [ax, ay] = pixelOf(0, -4);
    EXPECT_TRUE(cyanLike(frame.pixel(ax, ay))) << describe(frame.pixel(ax, ay));
    batch->clear();
    frame = render("lines-cleared", &batches);
    EXPECT_EQ(batches, 0u);
    EXPECT_TRUE(background(frame.pixel(ax, ay))) << describe(frame.pixel(ax, ay));
}

} // namespace
