/*
 * Checks the geometry of integer boxes on the block grid: turning them, telling how two of them
 * meet, intersecting them and computing block volumes. A box has signed extents measured from a
 * separate anchor, so a negative extent reaches back from the anchor, and a bit mask of sticky
 * faces. Contact is answered as 0 for none, 1 for sticky faces glued together and 2 for
 * overlapping volumes. The table tests run their rows through one loop under SCOPED_TRACE, so a
 * failure names its row.
 */
#include "objects/geometry/BlockBox.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// The box comes in by value, so variants can be derived from one const box without altering it.
BlockBox withFaces(BlockBox box, uint8_t faces) {
    box.faces = faces;
    return box;
}

} // namespace

TEST(BlockBoxTest, ExtentsAloneMakeAllFacesSticky) {
    const BlockBox box(2, -3, 4);
    EXPECT_EQ(box.faces, FacesAll);
    EXPECT_EQ(box.extents(), Vec3i(2, -3, 4));
}

// z and x are the directions the box's own axes turn to, and Y is Z x X. With z to +X and x to +Y,
// Y is +Z, so extents (2, 3, 4) put 2 on y, 3 on z and 4 on x, giving (4, 2, 3). Face bits travel
// with their axes.
TEST(BlockBoxTest, RotationTable) {
    struct Case {
        const char* label;
        BlockBox box;
        Vec3i z;
        Vec3i x;
        BlockBox expected;
    };
    const Case cases[] = {
        {"identity keeps extents and faces",
         withFaces({2, 3, 4}, FacePosX | FaceNegZ),
         {0, 0, 1},
         {1, 0, 0},
         withFaces({2, 3, 4}, FacePosX | FaceNegZ)},
        {"x to +Y: unit box gets a negative x extent", {1, 1, 1}, {0, 0, 1}, {0, 1, 0}, {-1, 1, 1}},
        {"x to +Y moves the +X face to +Y",
         withFaces({1, 1, 1}, FacePosX),
         {0, 0, 1},
         {0, 1, 0},
         withFaces({-1, 1, 1}, FacePosY)},
        // Y = Z x X = (-1, 0, 0): the old +Y face looks along -X.
        {"x to +Y moves the +Y face to -X",
         withFaces({2, 3, 4}, FacePosY),
         {0, 0, 1},
         {0, 1, 0},
         withFaces({-3, 2, 4}, FaceNegX)},
        {"upside down about x",
         withFaces({2, 3, 4}, FacePosZ | FaceNegY),
         {0, 0, -1},
         {1, 0, 0},
         withFaces({2, -3, -4}, FaceNegZ | FacePosY)},
        {"z to +X, x to +Y",
         withFaces({2, 3, 4}, FacePosZ | FaceNegX),
         {1, 0, 0},
         {0, 1, 0},
         withFaces({4, 2, 3}, FacePosX | FaceNegY)},
        {"a box without sticky faces stays without",
         withFaces({1, 2, 3}, 0),
         {0, 1, 0},
         {0, 0, 1},
         withFaces({2, 3, 1}, 0)},
        {"negative extents turn as they are",
         withFaces({-2, 1, 1}, FaceNegX),
         {0, 0, 1},
         {0, -1, 0},
         withFaces({1, 2, 1}, FacePosY)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const BlockBox before = c.box;
        const BlockBox turned = rotateBlockBox(c.box, c.z, c.x);
        EXPECT_EQ(turned.extents(), c.expected.extents());
        // Without the casts gtest would print the uint8_t masks as characters.
        EXPECT_EQ(int(turned.faces), int(c.expected.faces));
        EXPECT_EQ(c.box, before);
    }
}

TEST(BlockBoxTest, EveryOrientationMovesEachFaceToExactlyOneFace) {
    const Vec3i axes[] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    int orientations = 0;
    for (const Vec3i& z : axes) {
        for (const Vec3i& x : axes) {
            // Skips x parallel or opposite to z, which leaves 4 choices of x for each of the 6 of
            // z: the 24 orientations counted below.
            if (dot(z, x) != 0) {
                continue;
            }
            ++orientations;
            for (int bit = 0; bit < 6; ++bit) {
                const BlockBox turned = rotateBlockBox(withFaces({1, 2, 3}, uint8_t(1u << bit)), z, x);
                EXPECT_EQ(__builtin_popcount(turned.faces), 1);
            }
            // Faces tested singly could still collide on one target; a full mask coming back full
            // shows that none is lost.
            EXPECT_EQ(rotateBlockBox({1, 2, 3}, z, x).faces, FacesAll);
        }
    }
    EXPECT_EQ(orientations, 24);
}

// A 1 needs a shared plane on one axis, overlap on the other two and stickiness on both touching
// faces. The box of extent -2 at x = 2 spans 0 to 2, so a unit box at 2 touches it and one at 1
// overlaps it.
TEST(BlockBoxTest, ContactTable) {
    struct Case {
        const char* label;
        BlockBox a;
        Vec3i anchorA;
        BlockBox b;
        Vec3i anchorB;
        int expected;
    };
    const BlockBox unit(1, 1, 1);
    const Case cases[] = {
        {"faces glued along x", unit, {0, 0, 0}, unit, {1, 0, 0}, 1},
        {"glued, b on the negative side", unit, {1, 0, 0}, unit, {0, 0, 0}, 1},
        {"a's +X not sticky", withFaces(unit, FacesAll & ~FacePosX), {0, 0, 0}, unit, {1, 0, 0}, 0},
        {"b's -X not sticky", unit, {0, 0, 0}, withFaces(unit, FacesAll & ~FaceNegX), {1, 0, 0}, 0},
        {"other faces do not matter",
         withFaces(unit, FacePosX),
         {0, 0, 0},
         withFaces(unit, FaceNegX),
         {1, 0, 0},
         1},
        {"edge only", unit, {0, 0, 0}, unit, {1, 1, 0}, 0},
        {"corner only", unit, {0, 0, 0}, unit, {1, 1, 1}, 0},
        {"apart", unit, {0, 0, 0}, unit, {2, 0, 0}, 0},
        {"interpenetrating", {2, 2, 2}, {0, 0, 0}, unit, {1, 1, 1}, 2},
        {"same cell", unit, {0, 0, 0}, unit, {0, 0, 0}, 2},
        {"negative extents like positive", {-2, 1, 1}, {2, 0, 0}, unit, {2, 0, 0}, 1},
        {"negative extents overlapping", {-2, 1, 1}, {2, 0, 0}, unit, {1, 0, 0}, 2},
        // x touches through an unsticky face: 0 even though y and z overlap.
        {"unsticky touch stops the walk", withFaces({1, 3, 3}, 0), {0, 0, 0}, {1, 3, 3}, {1, 0, 0}, 0},
        {"glued along z", {3, 3, 1}, {0, 0, 0}, {1, 1, 2}, {1, 1, 1}, 1},
        {"flat box on a face", {2, 2, 0}, {0, 0, 1}, unit, {0, 0, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(testBlockBoxContact(c.a, c.anchorA, c.b, c.anchorB), c.expected);
        // The test is symmetric in its two boxes.
        EXPECT_EQ(testBlockBoxContact(c.b, c.anchorB, c.a, c.anchorA), c.expected);
    }
}

TEST(BlockBoxTest, ContactOnAxisAcceptsOnlyTheGivenAxis) {
    const BlockBox unit(1, 1, 1);
    EXPECT_EQ(testBlockBoxContactOnAxis(unit, {0, 0, 0}, unit, {1, 0, 0}, 0), 1);
    EXPECT_EQ(testBlockBoxContactOnAxis(unit, {0, 0, 0}, unit, {1, 0, 0}, 1), 0);
    EXPECT_EQ(testBlockBoxContactOnAxis(unit, {0, 0, 0}, unit, {0, 0, 1}, 2), 1);
    EXPECT_EQ(testBlockBoxContactOnAxis(unit, {0, 0, 0}, unit, {0, 0, 1}, 0), 0);
    // Overlapping boxes give 2 although they are not glued on the given axis.
    EXPECT_EQ(testBlockBoxContactOnAxis({2, 2, 2}, {0, 0, 0}, unit, {1, 1, 1}, 0), 2);
    EXPECT_EQ(testBlockBoxContactOnAxis(unit, {0, 0, 0}, unit, {1, 1, 0}, 0), 0);
    EXPECT_EQ(testBlockBoxContactOnAxis(withFaces(unit, 0), {0, 0, 0}, unit, {1, 0, 0}, 0), 0);
}

TEST(BlockBoxTest, ContactWithExtremeAnchorsDoesNotWrap) {
    // Intervals are formed in 64 bits: a box reaching past the 32-bit range is not mistaken
    // for one on the other side of the grid.
    const BlockBox big(INT_MAX, 1, 1);
    EXPECT_EQ(testBlockBoxContact(big, {INT_MAX, 0, 0}, BlockBox(1, 1, 1), {INT_MIN, 0, 0}), 0);
    // The first box spans -2147483649 to -2147483648 on x. In 32 bits its low end would wrap to
    // 2147483647, just where the second box starts.
    EXPECT_EQ(testBlockBoxContact(BlockBox(-1, 1, 1), {INT_MIN, 0, 0}, BlockBox(1, 1, 1), {INT_MAX, 0, 0}),
              0);
}

TEST(BlockBoxTest, IntersectionInCells) {
    const auto overlap = blockBoxIntersection({2, 2, 2}, {0, 0, 0}, {2, 2, 2}, {1, 1, 1});
    // The low corner comes first, then the high corner. The extra parentheses keep the commas in
    // the braces from splitting the macro's arguments.
    EXPECT_EQ(overlap, (std::array<float, 6>{1, 1, 1, 2, 2, 2}));

    const auto negative = blockBoxIntersection({-2, 2, 2}, {2, 0, 0}, {2, 2, 2}, {1, 1, 1});
    EXPECT_EQ(negative, (std::array<float, 6>{1, 1, 1, 2, 2, 2}));

    const auto apart = blockBoxIntersection({1, 1, 1}, {0, 0, 0}, {1, 1, 1}, {5, 0, 0});
    // Separation shows as a low bound above its high bound on x, while y stays ordered, so one
    // ordered axis does not prove an overlap.
    EXPECT_GT(apart[0], apart[3]);
    EXPECT_LE(apart[1], apart[4]);
}

TEST(BlockBoxTest, BlockVolumeRejectsNonPositiveAndOverflowingSizes) {
    struct Case {
        Vec3i size;
        bool valid;
        int32_t volume;
    };
    // 1290 cubed still fits a signed 32-bit value; 1291 cubed, 2151685171, does not. 65536 * 65536
    // would wrap to 0 and -1 * -1 * 1 is a plausible 1, so the sign of the product alone cannot
    // decide.
    const Case cases[] = {
        {{1, 1, 1}, true, 1},           {{4, 8, 2}, true, 64},         {{1290, 1290, 1290}, true, 2146689000},
        {{1291, 1291, 1291}, false, 0}, {{65536, 65536, 1}, false, 0}, {{INT_MAX, 1, 1}, true, INT_MAX},
        {{INT_MAX, 2, 1}, false, 0},    {{0, 4, 4}, false, 0},         {{4, -4, 4}, false, 0},
        {{-1, -1, 1}, false, 0},        {{INT_MIN, -1, 1}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.x << "," << c.size.y << "," << c.size.z);
        int32_t volume = 0;
        EXPECT_EQ(blockVolume(c.size, volume), c.valid);
        EXPECT_EQ(isValidBlockSize(c.size), c.valid);
        if (c.valid) {
            EXPECT_EQ(volume, c.volume);
        }
    }
}
