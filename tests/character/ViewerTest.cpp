/*
 * Checks how a viewer turns held movement keys into a direction and mouse movement into yaw and
 * pitch. Keys are held from actionPressed until actionReleased or clearActions, and the direction
 * is worked out from those held. Mouse movement adds to the angles, scaled and possibly inverted
 * by the game settings if an instance of them exists. Tests that need settings therefore create
 * them locally, and one test relies on there being none.
 */
#include "character/Viewer.h"
#include "app/settings/GameSettings.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr float Pi = std::numbers::pi_v<float>;

struct MoveCase {
    const char* name;
    std::vector<int32_t> held;
    // In the viewer's own frame: x points right and y forward.
    Vec3f expected;
};

class ViewerMove : public testing::TestWithParam<MoveCase> {};

TEST_P(ViewerMove, HeldKeysGiveTheNormalisedWishInTheOwnFrame) {
    Viewer viewer;
    for (int32_t action : GetParam().held) {
        // True means that the viewer took the action as one of its own.
        EXPECT_TRUE(viewer.actionPressed(action));
    }
    const Vec3f move = viewer.getMoveDirection();
    EXPECT_FLOAT_EQ(move.x, GetParam().expected.x);
    EXPECT_FLOAT_EQ(move.y, GetParam().expected.y);
    EXPECT_FLOAT_EQ(move.z, 0.0f);
    viewer.clearActions();
    EXPECT_EQ(viewer.getMoveDirection(), Vec3f());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ViewerMove,
    testing::Values(MoveCase{"None", {}, {0, 0, 0}}, MoveCase{"Forward", {InputAction::Forward}, {0, 1, 0}},
                    MoveCase{"ForwardRight",
                             {InputAction::Forward, InputAction::StrafeRight},
                             {0.70710677f, 0.70710677f, 0}},
                    MoveCase{"BackLeft",
                             {InputAction::Backward, InputAction::StrafeLeft},
                             {-0.70710677f, -0.70710677f, 0}},
                    MoveCase{"OppositeCancel", {InputAction::Forward, InputAction::Backward}, {0, 0, 0}},
                    MoveCase{"AllFour",
                             {InputAction::Forward, InputAction::Backward, InputAction::StrafeLeft,
                              InputAction::StrafeRight},
                             {0, 0, 0}}),
    [](const testing::TestParamInfo<MoveCase>& info) { return info.param.name; });

TEST(Viewer, OnlyTheFourMovementActionsAreTakenAndReleased) {
    Viewer viewer;
    EXPECT_FALSE(viewer.actionPressed(InputAction::Jump));
    EXPECT_FALSE(viewer.actionPressed(InputAction::Attack));
    EXPECT_EQ(viewer.getMoveDirection(), Vec3f());
    ASSERT_TRUE(viewer.actionPressed(InputAction::StrafeRight));
    EXPECT_FALSE(viewer.actionReleased(InputAction::Jump));
    // Releasing Jump was refused and must leave the held key alone.
    EXPECT_TRUE(viewer.isRight());
    EXPECT_TRUE(viewer.actionReleased(InputAction::StrafeRight));
    EXPECT_FALSE(viewer.isRight());
}

struct LookCase {
    const char* name;
    float speed;
    // 0 or 1, as the setting is stored as an integer.
    int inverted;
    float startYaw;
    MouseMoveEvent move;
    float yaw;
    float pitch;
};

class ViewerLook : public testing::TestWithParam<LookCase> {};

// A movement of d units turns by -d x speed x pi / 1000, so 100 units at speed 0.5 give -0.05 pi.
// Yaw wraps around, whereas pitch stops at MaxPitch either way: -600 units would give 0.6 pi.
// Inversion flips the sign of the pitch.
TEST_P(ViewerLook, MouseTurnsYawWrappedAndPitchClamped) {
    GameSettings settings;
    settings.floatSetting("MouseSpeed") = GetParam().speed;
    settings.intSetting("InvYAxisState") = GetParam().inverted;
    Viewer viewer;
    viewer.setYaw(GetParam().startYaw);
    EXPECT_TRUE(viewer.mouseMoved(GetParam().move));
    EXPECT_NEAR(viewer.getYaw(), GetParam().yaw, 1e-5f);
    EXPECT_NEAR(viewer.getPitch(), GetParam().pitch, 1e-6f);
    EXPECT_GE(viewer.getYaw(), 0.0f);
    // The upper end is included, since exactly 2 pi is left as it is.
    EXPECT_LE(viewer.getYaw(), 2.0f * Pi);
}

INSTANTIATE_TEST_SUITE_P(
    Mouse, ViewerLook,
    testing::Values(
        // +1000 units at speed 1 turn by -pi, wrapped into [0, 2 pi].
        LookCase{"HalfTurnWraps", 1.0f, 0, 0.0f, {1000, 0, 0}, Pi, 0.0f},
        // Exactly 2 pi stays: only values above it wrap.
        LookCase{"TwoPiStays", 1.0f, 0, 0.0f, {-2000, 0, 0}, 2.0f * Pi, 0.0f},
        LookCase{"AboveTwoPiWraps", 1.0f, 0, 6.0f, {-200, 0, 0}, 6.0f + 0.2f * Pi - 2.0f * Pi, 0.0f},
        LookCase{"SpeedScales", 0.5f, 0, 1.0f, {100, 0, 0}, 1.0f - 0.05f * Pi, 0.0f},
        LookCase{"PitchUpClamped", 1.0f, 0, 0.0f, {0, -600, 0}, 0.0f, Viewer::MaxPitch},
        LookCase{"InvertedClampedDown", 1.0f, 1, 0.0f, {0, -600, 0}, 0.0f, -Viewer::MaxPitch},
        LookCase{"SmallPitch", 1.0f, 0, 0.0f, {0, 100, 0}, 0.0f, -0.1f * Pi}),
    [](const testing::TestParamInfo<LookCase>& info) { return info.param.name; });

TEST(Viewer, WithoutSettingsTheSpeedIsOneAndTheAxisNotInverted) {
    // The settings of earlier tests must be gone, or their values would be used here.
    ASSERT_EQ(GameSettings::getInstance(), nullptr);
    Viewer viewer;
    viewer.mouseMoved({0, 100, 0});
    EXPECT_NEAR(viewer.getPitch(), -0.1f * Pi, 1e-6f);
    viewer.mouseMoved({500, 0, 0});
    // 500 units turn by -0.5 pi, which wraps to 1.5 pi.
    EXPECT_NEAR(viewer.getYaw(), 1.5f * Pi, 1e-5f);
}

TEST(Viewer, HugeMovementsLandInRangeAtOnce) {
    Viewer viewer;
    // Two billion units are a million full turns, so adding or subtracting 2 pi once cannot bring
    // the yaw into range. INT32_MIN is included because its negation does not fit an int32_t. The
    // viewer is kept across the steps, so each starts from the previous angles.
    for (const int32_t dx : {-2000000000, 2000000000, INT32_MIN, INT32_MAX}) {
        viewer.mouseMoved({dx, dx, 0});
        EXPECT_GE(viewer.getYaw(), 0.0f);
        EXPECT_LE(viewer.getYaw(), 2.0f * Pi);
        EXPECT_LE(std::abs(viewer.getPitch()), Viewer::MaxPitch);
    }
}

TEST(Viewer, ASettingChangeTakesEffectAtTheNextMovement) {
    GameSettings settings;
    settings.floatSetting("MouseSpeed") = 1.0f;
    Viewer viewer;
    viewer.mouseMoved({0, 100, 0});
    settings.intSetting("InvYAxisState") = 1;
    viewer.mouseMoved({0, 100, 0});
    // The first movement gives -0.1 pi and the same one inverted gives +0.1 pi, so they cancel
    // only if the setting is read anew for the second.
    EXPECT_NEAR(viewer.getPitch(), 0.0f, 1e-6f);
}

} // namespace
