// Pose mesh batches drawn by the engine: each instance placed by its transform and shaped by
// its pose weights, all visible instances in one draw call, instances out of view left out.
#include "BatchGlScene.h"

#include "plugin/PoseMeshInstanceBatch.h"

#include <OgrePose.h>

#include <utility>
#include <vector>

namespace {

// Draws one instanced batch of a unit square and reads pixels back to check placement, pose
// weights and culling. The test gives the batch a mesh with two poses, adds three instances,
// renders once, then samples points just inside and just outside the expected outlines. The colour
// helpers use loose limits, so a channel need not be exactly full or empty.
bool redLike(const Ogre::uint8* p) {
    return p[0] > 180 && p[1] < 60 && p[2] < 60;
}
bool greenLike(const Ogre::uint8* p) {
    return p[0] < 60 && p[1] > 180 && p[2] < 60;
}

using PoseMeshInstanceBatchGl = BatchGlScene;
using Points = std::vector<std::pair<float, float>>;

TEST_F(PoseMeshInstanceBatchGl, InstancesArePlacedAndShapedByTheirPoseWeights) {
    auto* batch = create<PoseMeshInstanceBatch>("poses", "Batches/PoseMesh");
    // A unit square; pose 0 moves its right edge 2 units right, pose 1 its top edge 1 up.
    PoseMeshInstanceBatch::SrcMesh square;
    // The bounds cover both poses at full weight: the right edge reaches 1 + 2 = 3, the top 1 + 1
    // = 2.
    square.bounds = Ogre::AxisAlignedBox(Ogre::Vector3(0, 0, 0), Ogre::Vector3(3, 2, 0));
    square.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    square.normals = std::vector<Ogre::Vector3>(4, Ogre::Vector3::UNIT_Z);
    square.uvs = std::vector<Ogre::Vector2>(4, Ogre::Vector2::ZERO);
    square.indices = {0, 1, 2, 0, 2, 3};
    Ogre::Pose wider(0);
    wider.addVertex(1, Ogre::Vector3(2, 0, 0));
    wider.addVertex(2, Ogre::Vector3(2, 0, 0));
    Ogre::Pose taller(0);
    taller.addVertex(2, Ogre::Vector3(0, 1, 0));
    taller.addVertex(3, Ogre::Vector3(0, 1, 0));
    batch->setSrcMesh(square, {&wider, &taller}, 0, 0);

    PoseMeshInstanceBatch::Instance plain;
    plain.transform.makeTrans(-6, -4, 0);
    plain.colour = 0xFF0000FF;
    PoseMeshInstanceBatch::Instance shaped;
    shaped.transform.makeTrans(2, 1, 0);
    // All of pose 0 and half of pose 1: the corner (1, 1) becomes (3, 1.5), which the transform
    // moves to (5, 2.5).
    shaped.weights = {1, 0.5f, 0};
    shaped.colour = 0xFF00FF00;
    PoseMeshInstanceBatch::Instance away = plain;
    away.transform.makeTrans(500, 0, 0);
    batch->addInstance(1, plain);
    batch->addInstance(2, shaped);
    batch->addInstance(3, away);

    size_t batches = 0;
    const OgreTestFrame frame = render("poses", &batches);
    EXPECT_EQ(batches, 1u);
    Ogre::RenderOperation op;
    batch->getRenderOperation(op);
    // Three instances were added; the one at x = 500 is culled.
    EXPECT_EQ(op.numberOfInstances, 2u);
    // Plain: x -6..-5, y -4..-3. Shaped: x 2..5, y 1..2.5.
    for (const auto& [x, y] : Points{{-5.5f, -3.5f}, {-5.95f, -3.95f}, {-5.05f, -3.05f}}) {
        const auto [px, py] = pixelOf(x, y);
        EXPECT_TRUE(redLike(frame.pixel(px, py))) << x << ", " << y << " " << describe(frame.pixel(px, py));
    }
    // The last point lies by the corner that both poses move, so it fails if either weight is
    // ignored.
    for (const auto& [x, y] : Points{{3.5f, 1.75f}, {4.95f, 1.05f}, {2.05f, 2.45f}, {4.95f, 2.45f}}) {
        const auto [px, py] = pixelOf(x, y);
        EXPECT_TRUE(greenLike(frame.pixel(px, py))) << x << ", " << y << " " << describe(frame.pixel(px, py));
    }
    // With pose 1 at full weight the top would be y = 3, and (3.5, 2.55) would be green.
    for (const auto& [x, y] :
         Points{{-4.95f, -3.5f}, {-5.5f, -2.95f}, {5.05f, 1.5f}, {3.5f, 2.55f}, {0, 0}}) {
        const auto [px, py] = pixelOf(x, y);
        EXPECT_TRUE(background(frame.pixel(px, py)))
            << x << ", " << y << " " << describe(frame.pixel(px, py));
    }
}

} // namespace
