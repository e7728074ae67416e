#include "character/NameTagPlacement.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// A camera at `at` looking along +Y with Z up and a 90 degree view: a point (x, y, z) in front of
// it lands on the screen at ((x - at.x) / depth, (z - at.z) / depth), depth = y - at.y.
NameTagPlacement::View lookAlongY(const Vec3f& at = {}) {
    NameTagPlacement::View view;
    view.position = at;
    view.direction = {0.0f, 1.0f, 0.0f};
    view.viewProjection = {1, 0, 0, -at.x, //
                           0, 0, 1, -at.z, //
                           0, 1, 0, -at.y, //
                           0, 1, 0, -at.y};
    view.windowWidth = 800;
    view.windowHeight = 600;
    return view;
}

TEST(NameTagPlacement, FontHeightAndFadeFollowTheDistance) {
    struct Case {
        float distance;
        int32_t fontHeight;
        float alpha;
    };
    const Case cases[] = {
        {5.0f, 30, 1.0f},  {20.0f, 30, 1.0f}, {45.0f, 13, 1.0f}, // 30 / 2.25 truncated
        {50.0f, 12, 1.0f}, {55.0f, 10, 0.5f}, {60.0f, 10, 0.0f}, {80.0f, 7, 0.0f},
    };
    for (const Case& c : cases) {
        const NameTagPlacement tag = NameTagPlacement::place({0.0f, c.distance, 0.0f}, 0.7f, lookAlongY());
        ASSERT_TRUE(tag.shown) << c.distance;
        EXPECT_EQ(tag.fontHeight, c.fontHeight) << c.distance;
        EXPECT_NEAR(tag.alpha, c.alpha, 1e-5f) << c.distance;
        EXPECT_NEAR(tag.distance, c.distance, 1e-4f);
    }
}

TEST(NameTagPlacement, TheTextBoxIsCentredOnTheLoweredAnchor) {
    const NameTagPlacement::View view = lookAlongY({1.0f, -2.0f, 0.5f});
    // Straight ahead, 10 units away: the anchor is lowered by 0.7 / 10 of the half screen.
    NameTagPlacement tag = NameTagPlacement::place({1.0f, 8.0f, 0.5f}, 0.7f, view);
    ASSERT_TRUE(tag.shown);
    EXPECT_NEAR(tag.screenX, 0.0f, 1e-6f);
    EXPECT_NEAR(tag.screenY, -0.07f, 1e-6f);
    EXPECT_EQ(tag.sightRay, Vec3f(0.0f, 10.0f, 0.0f));
    int32_t left = 0;
    int32_t top = 0;
    ASSERT_TRUE(tag.corner(view, 151, 15, left, top));
    EXPECT_EQ(left, 400 - 75);
    EXPECT_NEAR(top, 321 - 7, 1); // (0.5 + 0.035) x 600 = 321
    // Half right and half up, crouching.
    tag = NameTagPlacement::place({6.0f, 8.0f, 5.5f}, 0.4f, view);
    ASSERT_TRUE(tag.shown);
    ASSERT_TRUE(tag.corner(view, 100, 20, left, top));
    EXPECT_EQ(left, 600 - 50);
    EXPECT_NEAR(top, 159 - 10, 1); // distance 12.25: y = 0.5 - 0.0327
}

TEST(NameTagPlacement, HidesBeforeDividingOrConverting) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        Vec3f anchor;
        float crouchOffset;
    };
    const Case cases[] = {
        {"at the camera (overlapping characters)", {0.0f, 0.0f, 0.0f}, 0.7f},
        {"a hair from the camera", {0.0f, 1e-5f, 0.0f}, 0.7f},
        {"behind the camera", {0.0f, -10.0f, 0.0f}, 0.7f},
        {"beside the camera", {10.0f, 0.0f, 0.0f}, 0.7f},
        {"not a number", {nan, 10.0f, 0.0f}, 0.7f},
        {"infinitely far", {0.0f, inf, 0.0f}, 0.7f},
        {"a broken crouch offset", {0.0f, 10.0f, 0.0f}, nan},
    };
    for (const Case& c : cases) {
        const NameTagPlacement tag = NameTagPlacement::place(c.anchor, c.crouchOffset, lookAlongY());
        EXPECT_FALSE(tag.shown) << c.what;
        int32_t left = 17;
        int32_t top = 23;
        EXPECT_FALSE(tag.corner(lookAlongY(), 100, 20, left, top)) << c.what;
        EXPECT_EQ(left, 17);
        EXPECT_EQ(top, 23);
    }
    // In front but nearly level with the camera plane: far off screen, still a defined integer.
    const NameTagPlacement tag = NameTagPlacement::place({1e6f, 1e-2f, 0.0f}, 0.7f, lookAlongY());
    ASSERT_TRUE(tag.shown);
    int32_t left = 0;
    int32_t top = 0;
    ASSERT_TRUE(tag.corner(lookAlongY(), 100, 20, left, top));
    EXPECT_EQ(left, static_cast<int32_t>(NameTagPlacement::ScreenLimit) - 50);
}

TEST(NameTagPlacement, AnchorHeightForSeatedStandingAndCrouching) {
    const Vec3f centre(1.0f, 2.0f, 3.0f);
    EXPECT_NEAR(NameTagPlacement::anchorOf(centre, true, false).z, 4.45f, 1e-5f);
    EXPECT_NEAR(NameTagPlacement::anchorOf(centre, false, false).z, 4.2f, 1e-5f);
    EXPECT_NEAR(NameTagPlacement::anchorOf(centre, false, true).z, 4.5f, 1e-5f);
}

} // namespace
