/*
 * Checks how the renderer turns game settings into compositor schemes and a field of view, and how
 * its render queue listeners treat each queue group. The settings tests change a value, call
 * applySettings and read the chosen scheme; updateSchemes then applies what differs and returns
 * how many groups it touched. The listener tests call the queue callbacks by hand in the order of
 * a frame, so nothing is drawn. The stencil table and the group routing are static functions and
 * are checked without a scene.
 */
#include "render/Rendering.h"

#include "app/settings/GameSettings.h"

#include "support/HeadlessOgreScene.h"

#include <gtest/gtest.h>

#include <OgreCamera.h>
#include <OgreSceneNode.h>

#include <map>
#include <string>

namespace {

// The renderer on a headless scene with the player camera and the game's default settings.
class RenderingSetup : public ::testing::Test {
protected:
    // The camera starts at 65 degrees, which differs from the 50 the default settings give, so a
    // test can tell whether applySettings has run.
    void SetUp() override {
        settings.setDefaults(0);
        camera = engine.sceneManager->createCamera("PlayerCam");
        engine.sceneManager->getRootSceneNode()->createChildSceneNode()->attachObject(camera);
        camera->setFOVy(Ogre::Degree(65.0f));
        camera->setAspectRatio(1.0f);
        rendering.init(nullptr, camera);
    }

    float fovDegrees() const { return camera->getFOVy().valueDegrees(); }

    // Declared before the renderer, which is built from its scene manager and must be destroyed
    // first.
    HeadlessOgreScene engine;
    GameSettings settings;
    Ogre::Camera* camera = nullptr;
    Rendering rendering{engine.sceneManager};
};

TEST_F(RenderingSetup, DefaultSettingsGiveFiftyDegreesAndTheMediumChain) {
    rendering.applySettings();
    EXPECT_FLOAT_EQ(fovDegrees(), 50.0f);
    EXPECT_EQ(rendering.getSchemeName(Rendering::Ssao), "Medium");
    EXPECT_EQ(rendering.getSchemeName(Rendering::AntiAliasBlur), "FxaaBlur");
    EXPECT_EQ(rendering.getSchemeName(Rendering::Bloom), "BloomRays");
    EXPECT_EQ(rendering.getSchemeName(Rendering::Shadow), "Medium");
    EXPECT_EQ(rendering.getSchemeName(Rendering::DebugView), "Default");
}

// Settings changed from the defaults, and the scheme (or degrees) each gives; values outside the
// tables are clamped to their ends.
struct SettingCase {
    // Only the values that differ from the defaults; the map is sorted, so a failure message names
    // the alphabetically first one.
    std::map<std::string, int> values;
    Rendering::SchemeGroup group;
    std::string scheme;
};

TEST_F(RenderingSetup, SettingsSelectSchemesAndOutOfRangeValuesAreClamped) {
    // Out-of-range values act like the nearest end of their table: Bloom 7 counts as on and
    // Godrays -3 as off, which leaves "Bloom" without rays; SSAO 1000 gives the same scheme as 6.
    // A ShadowResolution of 0 gives "Default" even with the highest quality.
    const SettingCase cases[] = {
        {{{"FXAA", 0}, {"DOF", 1}}, Rendering::AntiAliasBlur, "Blur"},
        {{{"FXAA", 0}, {"DOF", 0}}, Rendering::AntiAliasBlur, "Default"},
        {{{"FXAA", 1}, {"DOF", 0}}, Rendering::AntiAliasBlur, "Fxaa"},
        {{{"Bloom", 0}, {"Godrays", 1}}, Rendering::Bloom, "Rays"},
        {{{"Bloom", 7}, {"Godrays", -3}}, Rendering::Bloom, "Bloom"},
        {{{"ShadowResolution", 0}, {"ShadowQuality", 3}}, Rendering::Shadow, "Default"},
        {{{"ShadowResolution", 1}, {"ShadowQuality", 3}}, Rendering::Shadow, "High"},
        {{{"ShadowResolution", 1}, {"ShadowQuality", 40}}, Rendering::Shadow, "High"},
        {{{"SSAO", 6}}, Rendering::Ssao, "HighNoBlur"},
        {{{"SSAO", 1000}}, Rendering::Ssao, "HighNoBlur"},
        {{{"SSAO", -5}}, Rendering::Ssao, "Default"},
    };
    for (const SettingCase& c : cases) {
        // Starts each case from the defaults again, so no value is carried over from the case
        // before.
        settings.setDefaults(0);
        for (const auto& [name, value] : c.values) {
            settings.intSetting(name) = value;
        }
        rendering.applySettings();
        EXPECT_EQ(rendering.getSchemeName(c.group), c.scheme) << c.values.begin()->first;
    }
}

TEST_F(RenderingSetup, FovFollowsTheSettingClampedAndTheOverrideWins) {
    // In range the angle is 45 + 5 * value: 5 gives 70 and 9 gives 90. For 1 << 30 the product
    // would not fit a 32-bit int, so the value has to be clamped before it is multiplied.
    const std::pair<int, float> cases[] = {{0, 45.0f},  {9, 90.0f},  {5, 70.0f},
                                           {-1, 45.0f}, {10, 90.0f}, {1 << 30, 90.0f}};
    for (const auto& [value, degrees] : cases) {
        settings.intSetting("FOV") = value;
        rendering.applySettings();
        EXPECT_FLOAT_EQ(fovDegrees(), degrees) << value;
    }
    rendering.setFovOverride(45.0f);
    settings.intSetting("FOV") = 7;
    rendering.applySettings();
    // The setting of 7 would give 80 degrees, but the override holds.
    EXPECT_FLOAT_EQ(fovDegrees(), 45.0f);
    // 0 removes the override, and the stored setting of 7 shows again after the next
    // applySettings.
    rendering.setFovOverride(0.0f);
    rendering.applySettings();
    EXPECT_FLOAT_EQ(fovDegrees(), 80.0f);
}

TEST_F(RenderingSetup, UpdateSchemesAppliesChangesOnlyAndEverythingOnEnable) {
    rendering.applySettings();
    // Nothing has been applied yet, so all five scheme groups count as changed; the second call
    // finds nothing left to do.
    EXPECT_EQ(rendering.updateSchemes(), 5);
    EXPECT_EQ(rendering.getAppliedScheme(Rendering::Ssao), "Medium");
    EXPECT_EQ(rendering.updateSchemes(), 0);

    settings.intSetting("SSAO") = 3;
    rendering.applySettings();
    EXPECT_EQ(rendering.updateSchemes(), 1);
    EXPECT_EQ(rendering.getAppliedScheme(Rendering::Ssao), "High");
    EXPECT_EQ(rendering.updateSchemes(), 0);

    rendering.setCompositorsEnabled(true);
    EXPECT_TRUE(rendering.areCompositorsEnabled());
    // Enabling has already applied all the schemes, so they are no longer dirty and the next
    // update returns 0.
    EXPECT_FALSE(rendering.areSchemesDirty());
    EXPECT_EQ(rendering.updateSchemes(), 0);
    rendering.setCompositorsEnabled(false);
    rendering.markSchemesDirty();
    // Marking them dirty makes all five be applied again although no scheme name has changed.
    EXPECT_EQ(rendering.updateSchemes(), 5);
}

TEST_F(RenderingSetup, ResizeIgnoresEmptySizesAndEnablingTakesTheSizeMissedWhileOff) {
    rendering.setCompositorsEnabled(true);
    rendering.resize(800, 400);
    EXPECT_FLOAT_EQ(camera->getAspectRatio(), 2.0f);
    // A size with a zero or negative side must leave the camera alone; a height of 0 would
    // otherwise be a division by zero in the aspect ratio.
    for (const auto& [width, height] :
         {std::pair{0, 600}, std::pair{600, 0}, std::pair{0, 0}, std::pair{-4, 3}}) {
        rendering.resize(width, height);
        EXPECT_FLOAT_EQ(camera->getAspectRatio(), 2.0f) << width << "x" << height;
    }

    rendering.setCompositorsEnabled(false);
    rendering.resize(300, 400);
    // While the compositors are off, the new size does not reach the camera; it is taken when they
    // are enabled again, and 300 / 400 gives 0.75.
    EXPECT_FLOAT_EQ(camera->getAspectRatio(), 2.0f);
    rendering.setCompositorsEnabled(true);
    EXPECT_FLOAT_EQ(camera->getAspectRatio(), 0.75f);
}

TEST_F(RenderingSetup, FirstPersonGroupNarrowsTheViewUntilAnotherGroupOrTheFrameEnds) {
    StencilOpQueueListener* listener = rendering.getStencilListener();
    ASSERT_NE(listener, nullptr);
    bool skip = false;
    listener->preRenderQueues();
    listener->renderQueueStarted(10, "", skip);
    EXPECT_FLOAT_EQ(fovDegrees(), 65.0f);
    listener->renderQueueStarted(30, "", skip);
    // Group 30 narrows the view to 0.6 of the camera's own angle: 65 * 0.6 = 39.
    EXPECT_FLOAT_EQ(fovDegrees(), 39.0f);
    listener->renderQueueStarted(30, "SHADOWS", skip);
    // The shadow pass over the same group must not narrow the view a second time, which at the
    // same ratio would give 23.4.
    EXPECT_FLOAT_EQ(fovDegrees(), 39.0f);
    listener->renderQueueStarted(50, "", skip);
    EXPECT_FLOAT_EQ(fovDegrees(), 65.0f);

    // A frame whose last group is 30 gives the field of view back before the next culling.
    listener->renderQueueStarted(30, "", skip);
    listener->postRenderQueues();
    EXPECT_FLOAT_EQ(fovDegrees(), 65.0f);
    // A second round shows that the end of the frame resets the state fully: the view narrows from
    // 65 again and is given back again.
    listener->renderQueueStarted(30, "", skip);
    EXPECT_FLOAT_EQ(fovDegrees(), 39.0f);
    listener->postRenderQueues();
    EXPECT_FLOAT_EQ(fovDegrees(), 65.0f);
}

TEST_F(RenderingSetup, OnlyTheWorldGroupsCastShadows) {
    StencilOpQueueListener* listener = rendering.getStencilListener();
    // The list holds both sides of each limit, 30 and 31, 67 and 68, and the two ends of the group
    // range.
    for (int group : {0, 10, 30, 31, 50, 67, 68, 90, 255}) {
        bool skip = false;
        listener->renderQueueStarted(Ogre::uint8(group), "SHADOWS", skip);
        EXPECT_EQ(skip, group < 31 || group > 67) << group;
    }
}

TEST(StencilTable, GroupsMarkTheStencilAsTheDeferredPassesExpect) {
    struct Row {
        int group;
        Ogre::CompareFunction compare;
        Ogre::uint32 reference, compareMask, writeMask;
        Ogre::StencilOperation depthFail, pass;
        bool twoSided;
    };
    using namespace Ogre;
    // Ogre compares (reference & mask) with (stencil & mask). For group 30, 67 & 3 is 3, so the
    // test passes whatever the stencil holds. Group 40 writes 67 through the mask 253, which sets
    // 65 and leaves the bit of value 2 as it was. Group 50 has 65 & 3 = 1 and passes only where
    // the low two bits are 0 or 1. Group 70 has 128 & 127 = 0, so it passes where the low seven
    // bits are clear, and writes 128.
    const Row rows[] = {
        {10, CMPF_GREATER_EQUAL, 1, 255, 255, SOP_KEEP, SOP_REPLACE, false},
        {19, CMPF_GREATER_EQUAL, 3, 255, 255, SOP_KEEP, SOP_REPLACE, false},
        {20, CMPF_GREATER_EQUAL, 2, 255, 255, SOP_KEEP, SOP_REPLACE, false},
        {30, CMPF_GREATER_EQUAL, 67, 3, 255, SOP_KEEP, SOP_REPLACE, false},
        {40, CMPF_GREATER_EQUAL, 67, 3, 253, SOP_KEEP, SOP_REPLACE, false},
        {50, CMPF_GREATER_EQUAL, 65, 3, 255, SOP_KEEP, SOP_REPLACE, false},
        {83, CMPF_GREATER_EQUAL, 65, 3, 255, SOP_KEEP, SOP_REPLACE, false},
        {68, CMPF_LESS_EQUAL, 4, 255, 255, SOP_DECREMENT, SOP_KEEP, true},
        {69, CMPF_LESS, 65, 255, 255, SOP_KEEP, SOP_KEEP, false},
        {70, CMPF_EQUAL, 128, 127, 255, SOP_KEEP, SOP_REPLACE, false},
        {97, CMPF_GREATER_EQUAL, 1, 3, 255, SOP_KEEP, SOP_KEEP, false},
    };
    for (const Row& row : rows) {
        const auto state = StencilOpQueueListener::stencilStateFor(uint8(row.group));
        // Stops here on an empty result, because the checks below read through the optional.
        ASSERT_TRUE(state.has_value()) << row.group;
        EXPECT_TRUE(state->enabled);
        EXPECT_EQ(state->compareOp, row.compare) << row.group;
        EXPECT_EQ(state->referenceValue, row.reference) << row.group;
        EXPECT_EQ(state->compareMask, row.compareMask) << row.group;
        EXPECT_EQ(state->writeMask, row.writeMask) << row.group;
        EXPECT_EQ(state->stencilFailOp, SOP_KEEP);
        EXPECT_EQ(state->depthFailOp, row.depthFail) << row.group;
        EXPECT_EQ(state->depthStencilPassOp, row.pass) << row.group;
        EXPECT_EQ(bool(state->twoSidedOperation), row.twoSided) << row.group;
    }
    // These groups get no state at all, which differs from a state with the stencil switched off.
    for (int group : {0, 28, 61, 86, 95, 100}) {
        EXPECT_FALSE(StencilOpQueueListener::stencilStateFor(uint8(group)).has_value()) << group;
    }
}

TEST(RenderableRouting, GroupsAreCopiedIntoThePassGroups) {
    using Groups = std::vector<Ogre::uint8>;
    EXPECT_EQ(Rendering::RenderableListener::extraGroupsFor(61), Groups{28});
    EXPECT_EQ(Rendering::RenderableListener::extraGroupsFor(69), Groups{68});
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // comma inside the braces.
    EXPECT_EQ(Rendering::RenderableListener::extraGroupsFor(80), (Groups{82, 84}));
    EXPECT_EQ(Rendering::RenderableListener::extraGroupsFor(81), (Groups{83, 85}));
    // Groups that receive copies, such as 28 and 68, give no further groups themselves, so a
    // copied renderable is not copied on.
    for (int group : {10, 28, 68, 82, 85}) {
        EXPECT_TRUE(Rendering::RenderableListener::extraGroupsFor(Ogre::uint8(group)).empty()) << group;
    }
}

} // namespace
