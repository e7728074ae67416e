/*
 * Checks the light camera that ShadowCamSetup prepares for a shadow texture, without drawing
 * anything. The fixture builds the scene, and query() lets a setup write its result into
 * textureCamera, where the test reads it back. A setup remembers split sizes between queries, so
 * the tests of growth and of small moves keep one setup for all their steps.
 */
#include "render/ShadowCamSetup.h"

#include "support/HeadlessOgreScene.h"

#include <gtest/gtest.h>

#include <OgreCamera.h>
#include <OgreLight.h>
#include <OgreSceneNode.h>

#include <cmath>

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
Ogre::Vector3 positionOf(const Ogre::Camera* camera) {
    return camera->getPosition();
}
#pragma GCC diagnostic pop

// A player camera at the origin looking along +Y (90 degrees, square, near clip 1) under a sun
// shining straight down, with four 1024-pixel shadow textures.
class ShadowCamSetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        Ogre::SceneManager* sm = engine.sceneManager;
        sm->setShadowFarDistance(1024.0f);
        sm->setShadowTextureSettings(1024, 4);
        camera = sm->createCamera("PlayerCam");
        cameraNode = sm->getRootSceneNode()->createChildSceneNode();
        cameraNode->attachObject(camera);
        // An Ogre camera looks along its local -Z, so that is the axis turned toward +Y.
        cameraNode->lookAt(Ogre::Vector3(0, 1, 0), Ogre::Node::TS_WORLD, Ogre::Vector3::NEGATIVE_UNIT_Z);
        // The tangent of half of 90 degrees is 1, so the view's half width equals the depth, which
        // the expected widths rely on.
        camera->setFOVy(Ogre::Degree(90.0f));
        camera->setAspectRatio(1.0f);
        camera->setNearClipDistance(1.0f);
        camera->setFarClipDistance(1000.0f);
        light = sm->createLight("MainLight");
        light->setType(Ogre::Light::LT_DIRECTIONAL);
        lightNode = sm->getRootSceneNode()->createChildSceneNode();
        lightNode->attachObject(light);
        shine(Ogre::Vector3(0, 0, -1));
        light->setShadowNearClipDistance(1.0f);
        light->setShadowFarClipDistance(1025.0f);
        textureCamera = sm->createCamera("ShadowTexture");
    }

    void shine(const Ogre::Vector3& direction) {
        lightNode->setDirection(direction.normalisedCopy(), Ogre::Node::TS_WORLD);
    }

    void query(const ShadowCamSetup& setup, size_t iteration) {
        setup.getShadowCamera(engine.sceneManager, camera, nullptr, light, textureCamera, iteration);
    }

    // Declared first and so destroyed last; the raw pointers below refer to objects its scene
    // manager owns.
    HeadlessOgreScene engine;
    Ogre::Camera* camera = nullptr;
    Ogre::SceneNode* cameraNode = nullptr;
    Ogre::Light* light = nullptr;
    Ogre::SceneNode* lightNode = nullptr;
    Ogre::Camera* textureCamera = nullptr;
};

TEST_F(ShadowCamSetupTest, EachSplitCoversItsViewDepths) {
    // Straight down, a split's square is as wide as the view at its far end (depth near + end).
    const ShadowCamSetup split(4);
    // The split ends are 2, 7, 24 and 85.75; the near clip of 1 makes the second depth 8 and its
    // width 16.
    const float widths[] = {2.0f * 3.0f, 2.0f * 8.0f, 2.0f * 25.0f, 2.0f * 86.75f};
    for (size_t iteration = 0; iteration < 4; ++iteration) {
        query(split, iteration);
        EXPECT_EQ(textureCamera->getProjectionType(), Ogre::PT_ORTHOGRAPHIC);
        EXPECT_NEAR(textureCamera->getOrthoWindowWidth(), widths[iteration], 1e-3f) << iteration;
        EXPECT_NEAR(textureCamera->getOrthoWindowHeight(), widths[iteration], 1e-3f) << iteration;
        EXPECT_FLOAT_EQ(textureCamera->getNearClipDistance(), 1.0f);
        EXPECT_FLOAT_EQ(textureCamera->getFarClipDistance(), 1025.0f);
    }
    // With zero splits each iteration covers the whole depth, near 1 plus shadow far distance
    // 1024.
    const ShadowCamSetup whole(0);
    for (size_t iteration = 0; iteration < 4; ++iteration) {
        query(whole, iteration);
        EXPECT_NEAR(textureCamera->getOrthoWindowWidth(), 2.0f * 1025.0f, 1e-2f) << iteration;
    }
}

TEST_F(ShadowCamSetupTest, ASplitNeverShrinksButGrowsAtOnce) {
    const ShadowCamSetup setup(4);
    query(setup, 1);
    EXPECT_NEAR(textureCamera->getOrthoWindowWidth(), 16.0f, 1e-3f);
    // The far end is now only 2 * 8 * tan(15 degrees), about 4.3, wide, yet the square stays at
    // 16.
    camera->setFOVy(Ogre::Degree(30.0f));
    query(setup, 1);
    EXPECT_NEAR(textureCamera->getOrthoWindowWidth(), 16.0f, 1e-3f);
    camera->setFOVy(Ogre::Degree(120.0f));
    query(setup, 1);
    // Half of 120 degrees is pi / 3, whose tangent of about 1.73 raises the width to about 27.7 in
    // a single query.
    EXPECT_NEAR(textureCamera->getOrthoWindowWidth(), 2.0f * 8.0f * std::tan(Ogre::Math::PI / 3.0f), 1e-2f);
    EXPECT_FLOAT_EQ(setup.getSplitSize(1), textureCamera->getOrthoWindowWidth());
}

TEST_F(ShadowCamSetupTest, SmallMovesKeepTheCameraOnTheTexelGrid) {
    // A slanted sun, so the light frame is not the world's.
    shine(Ogre::Vector3(0.3f, 0.2f, -1.0f));
    const ShadowCamSetup setup(4);
    // Rebuilds the light's axes. The fixture's straight-down sun would not do here, since its
    // cross product with UNIT_Z is zero.
    const Ogre::Vector3 d = light->getDerivedDirection().normalisedCopy();
    const Ogre::Vector3 left = d.crossProduct(Ogre::Vector3::UNIT_Z).normalisedCopy();
    const Ogre::Vector3 up = left.crossProduct(d).normalisedCopy();
    query(setup, 2);
    const float texel = textureCamera->getOrthoWindowWidth() / 1024.0f;
    const Ogre::Vector3 first = positionOf(textureCamera);
    // Each step is a fraction of a texel on both axes, such as 0.3 left and 0.7 up, measured from
    // the origin.
    for (float step : {0.3f, 0.45f, 0.9f}) {
        cameraNode->setPosition(left * texel * step + up * texel * (1.0f - step));
        query(setup, 2);
        const Ogre::Vector3 moved = positionOf(textureCamera) - first;
        for (const Ogre::Vector3& axis : {left, up}) {
            const float texels = moved.dotProduct(axis) / texel;
            EXPECT_NEAR(texels, std::round(texels), 1e-2f) << step;
        }
    }
}

// A new Ogre camera is perspective and at the origin, so finding those values shows the setup left
// them alone.
TEST_F(ShadowCamSetupTest, PointLightOnlySetsTheClipDistances) {
    light->setType(Ogre::Light::LT_POINT);
    const ShadowCamSetup setup(4);
    query(setup, 0);
    EXPECT_EQ(textureCamera->getProjectionType(), Ogre::PT_PERSPECTIVE);
    EXPECT_EQ(positionOf(textureCamera), Ogre::Vector3::ZERO);
    EXPECT_FLOAT_EQ(textureCamera->getNearClipDistance(), 1.0f);
    EXPECT_FLOAT_EQ(textureCamera->getFarClipDistance(), 1025.0f);
}

} // namespace
