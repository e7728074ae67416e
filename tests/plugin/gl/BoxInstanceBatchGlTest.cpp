// Box batches drawn by the engine: boxes land where their corner and size put them, in their
// colour, a removed group goes from the next frame, a thousand boxes are one draw call, and
// override mode draws the caller's triangles only while boxes are held.
#include "BatchGlScene.h"

#include "plugin/BoxInstanceBatch.h"

#include <string>
#include <vector>

namespace {

constexpr Ogre::RGBA red = 0xFF0000FF;
constexpr Ogre::RGBA green = 0xFF00FF00;
constexpr Ogre::RGBA blue = 0xFFFF0000;

bool redLike(const Ogre::uint8* p) {
    return p[0] > 180 && p[1] < 60 && p[2] < 60;
}
bool greenLike(const Ogre::uint8* p) {
    return p[0] < 60 && p[1] > 180 && p[2] < 60;
}
bool blueLike(const Ogre::uint8* p) {
    return p[0] < 60 && p[1] < 60 && p[2] > 180;
}
bool whiteLike(const Ogre::uint8* p) {
    return p[0] > 180 && p[1] > 180 && p[2] > 180;
}

BoxInstanceBatch::Box box(Ogre::Vector3 position, Ogre::Vector3 size, Ogre::RGBA colour) {
    BoxInstanceBatch::Box b;
    b.position = position;
    b.size = size;
    b.colour = colour;
    return b;
}

using BoxInstanceBatchGl = BatchGlScene;

TEST_F(BoxInstanceBatchGl, BoxesLandAtTheirCornerScaledBySizeInTheirColour) {
    const Ogre::NameValuePairList params{{"MaxBoxes", "16"}};
    auto* batch = create<BoxInstanceBatch>("boxes", "Batches/Box", &params);
    // Red covers x -6..-4, y -4..-2; green x 2..5, y 1..3; blue, tall, x -1..0, y 3..4.
    ASSERT_TRUE(batch->addBox(1, box({-6, -4, 0}, {2, 2, 1}, red)));
    ASSERT_TRUE(batch->addBox(2, box({2, 1, 0}, {3, 2, 1}, green)));
    ASSERT_TRUE(batch->addBox(1, box({-1, 3, -2}, {1, 1, 4}, blue)));

    struct Sample {
        float x, y;
        bool (*test)(const Ogre::uint8*);
        const char* what;
    };
    const std::vector<Sample> inside{
        {-5, -3, redLike, "red centre"},
        {-5.95f, -3.95f, redLike, "red's corner"},
        {-4.05f, -2.05f, redLike, "red's far corner"},
        {3.5f, 2, greenLike, "green centre"},
        {4.95f, 1.05f, greenLike, "green's corner"},
        {-0.5f, 3.5f, blueLike, "blue centre"},
    };
    const std::vector<std::pair<float, float>> outside{
        {0.5f, 0},  {-3.95f, -3},  {-5, -1.95f},  {-6.05f, -3},
        {5.05f, 2}, {3.5f, 0.95f}, {0.05f, 3.5f}, {-7.5f, 5.5f},
    };

    OgreTestFrame frame = render("boxes");
    for (const Sample& s : inside) {
        const auto [px, py] = pixelOf(s.x, s.y);
        EXPECT_TRUE(s.test(frame.pixel(px, py))) << s.what << " " << describe(frame.pixel(px, py));
    }
    for (const auto& [x, y] : outside) {
        const auto [px, py] = pixelOf(x, y);
        EXPECT_TRUE(background(frame.pixel(px, py)))
            << x << ", " << y << " " << describe(frame.pixel(px, py));
    }

    // Group 1 (red and blue) goes; green stays.
    EXPECT_EQ(batch->removeBoxGroup(1, 0), 2);
    frame = render("boxes-group-removed");
    for (const auto& [x, y] : {std::pair{-5.0f, -3.0f}, std::pair{-0.5f, 3.5f}}) {
        const auto [px, py] = pixelOf(x, y);
        EXPECT_TRUE(background(frame.pixel(px, py)))
            << x << ", " << y << " " << describe(frame.pixel(px, py));
    }
    const auto [gx, gy] = pixelOf(3.5f, 2);
    EXPECT_TRUE(greenLike(frame.pixel(gx, gy))) << describe(frame.pixel(gx, gy));

    // The batch follows its scene node.
    sceneNode->setPosition(-4, 0, 0);
    frame = render("boxes-moved");
    const auto [mx, my] = pixelOf(-0.5f, 2);
    EXPECT_TRUE(greenLike(frame.pixel(mx, my))) << describe(frame.pixel(mx, my));
    EXPECT_TRUE(background(frame.pixel(gx + 20, gy))) << describe(frame.pixel(gx + 20, gy));
}

TEST_F(BoxInstanceBatchGl, AThousandBoxesAreOneDrawCall) {
    // 40 columns by 25 rows of 0.3-unit boxes, 0.4 apart: three pixels of box, one of gap.
    const Ogre::NameValuePairList params{{"MaxBoxes", "1000"}};
    auto* batch = create<BoxInstanceBatch>("thousand", "Batches/Box", &params);
    for (int j = 0; j < 25; ++j) {
        for (int i = 0; i < 40; ++i) {
            ASSERT_TRUE(batch->addBox(j, box({-8 + 0.4f * i, -5 + 0.4f * j, 0}, {0.3f, 0.3f, 0.3f},
                                             (i + j) % 2 != 0 ? red : green)));
        }
    }
    EXPECT_FALSE(batch->addBox(0, box({0, 0, 0}, {1, 1, 1}, blue)));

    size_t batches = 0;
    const OgreTestFrame frame = render("thousand", &batches);
    EXPECT_EQ(batches, 1u);
    int drawn = 0;
    int gapsEmpty = 0;
    for (int j = 0; j < 25; ++j) {
        for (int i = 0; i < 40; ++i) {
            const unsigned px = 4 * i + 1;
            const unsigned py = 108 - 4 * j;
            drawn += ((i + j) % 2 != 0 ? redLike : greenLike)(frame.pixel(px, py)) ? 1 : 0;
            gapsEmpty += background(frame.pixel(4 * i + 3, 106 - 4 * j)) ? 1 : 0;
        }
    }
    EXPECT_EQ(drawn, 1000);
    EXPECT_EQ(gapsEmpty, 1000);
}

TEST_F(BoxInstanceBatchGl, OverrideModeDrawsTheCallersTrianglesWhileBoxesAreHeld) {
    const Ogre::NameValuePairList params{{"MaxBoxes", "4"}};
    auto* batch = create<BoxInstanceBatch>("merged", "Batches/BoxMerged", &params);
    ASSERT_TRUE(batch->addBox(1, box({-6, -4, 0}, {2, 2, 1}, red)));

    // A square x 2..4, y -4..-2 facing the camera: two triangles, seven floats per vertex.
    const float corners[6][2] = {{2, -4}, {4, -4}, {4, -2}, {2, -4}, {4, -2}, {2, -2}};
    auto* data = new float[6 * 7];
    for (int v = 0; v < 6; ++v) {
        const float vertex[7] = {corners[v][0], corners[v][1], 0, 1, 0, 0, 1};
        std::copy(vertex, vertex + 7, data + v * 7);
    }
    batch->forceOverwriteVertexBuffer(data, 7, 6 * 7);

    size_t batches = 0;
    OgreTestFrame frame = render("merged", &batches);
    EXPECT_EQ(batches, 1u);
    const auto [sx, sy] = pixelOf(3, -3);
    EXPECT_TRUE(whiteLike(frame.pixel(sx, sy))) << describe(frame.pixel(sx, sy));
    // The box itself is no longer drawn as an instance.
    const auto [bx, by] = pixelOf(-5, -3);
    EXPECT_TRUE(background(frame.pixel(bx, by))) << describe(frame.pixel(bx, by));

    // No box left: the triangles go too.
    EXPECT_EQ(batch->removeBoxGroup(1, 0), 1);
    frame = render("merged-no-box", &batches);
    EXPECT_EQ(batches, 0u);
    EXPECT_TRUE(background(frame.pixel(sx, sy))) << describe(frame.pixel(sx, sy));
}

} // namespace
