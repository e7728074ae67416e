// Render boxes on a real engine and toolkit: the viewport on the canvas texture, the names that
// let several boxes live at once, the camera fitting of both modes, the content node's turning
// and the offscreen targets with their pictures.
#include "gui/renderbox/RenderBoxScene.h"
#include "support/GuiTestRoot.h"

#include <Ogre.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

class RenderBoxGl : public ::testing::Test {
protected:
    void SetUp() override {
        output = std::filesystem::current_path() / "gui_gl_output";
        ASSERT_NO_FATAL_FAILURE(gui.start(output, 320, 240));
        canvas = makeCanvas(10, 10, 200, 100);
    }
    void TearDown() override {
        for (RenderBoxScene* box : {&first, &second}) {
            box->detachCanvas();
        }
    }
    MyGUI::Canvas* makeCanvas(int left, int top, int width, int height) {
        return gui.gui->createWidget<MyGUI::Canvas>("ImageBox", MyGUI::IntCoord(left, top, width, height),
                                                    MyGUI::Align::Default, "Main");
    }
    static float yawDegrees(const Ogre::SceneNode* node) {
        return node->getOrientation().getYaw().valueDegrees();
    }

    std::filesystem::path output;
    GuiTestRoot gui;
    MyGUI::Canvas* canvas = nullptr;
    RenderBoxScene first{"Preview"};
    RenderBoxScene second{"Preview"};
};

TEST_F(RenderBoxGl, TheViewportGoesOnTheCanvasTextureOnARequestNotOnAResizeAlone) {
    first.setBackgroundColour(Ogre::ColourValue(0.2f, 0.4f, 0.6f, 1.0f));
    first.attachCanvas(canvas);
    ASSERT_NE(first.getCamera(), nullptr);
    EXPECT_EQ(first.getRenderTarget(), nullptr);

    first.onCanvasUpdate(canvas, MyGUI::Canvas::Event(false, true, false));
    EXPECT_EQ(first.getRenderTarget(), nullptr) << "a resize alone";

    gui.renderFrames(2); // the canvas delivers the update attachCanvas asked for
    Ogre::RenderTarget* target = first.getRenderTarget();
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(target->getNumViewports(), 1u);
    Ogre::Viewport* viewport = target->getViewport(0);
    EXPECT_EQ(viewport->getCamera(), first.getCamera());
    EXPECT_EQ(viewport->getMaterialScheme(), "Preview");
    EXPECT_EQ(viewport->getBackgroundColour(), Ogre::ColourValue(0.2f, 0.4f, 0.6f, 1.0f));
    EXPECT_FALSE(viewport->getOverlaysEnabled());
    EXPECT_NEAR(first.getCamera()->getAspectRatio(), 2.0f, 1e-5f);

    // A new colour rebuilds the viewport on the next update.
    first.setBackgroundColour(Ogre::ColourValue(1.0f, 0.0f, 0.0f, 1.0f));
    gui.renderFrames(2);
    ASSERT_NE(first.getRenderTarget(), nullptr);
    ASSERT_EQ(first.getRenderTarget()->getNumViewports(), 1u);
    EXPECT_EQ(first.getRenderTarget()->getViewport(0)->getBackgroundColour(), Ogre::ColourValue::Red);
}

// Two boxes with offscreen targets at once: every engine name differs, the offscreen textures
// included (the engine refuses a second texture of one name).
TEST_F(RenderBoxGl, TwoBoxesWithOffscreenTargetsLiveAtOnce) {
    first.attachCanvas(canvas);
    second.attachCanvas(makeCanvas(10, 120, 100, 100));
    EXPECT_NE(first.getNamePrefix(), second.getNamePrefix());
    for (RenderBoxScene* box : {&first, &second}) {
        const std::string prefix = box->getNamePrefix();
        EXPECT_EQ(box->getSceneManager()->getName(), prefix + "_SceneManagerRenderBox");
        EXPECT_EQ(box->getMainCamera()->getName(), prefix + "_CameraRenderBox");
        EXPECT_TRUE(box->getSceneManager()->hasLight(prefix + "_LightRenderBox"));
    }
    for (RenderBoxScene* box : {&first, &second}) {
        ASSERT_NO_THROW(box->addOffscreenTarget(32, 16));
        ASSERT_NO_THROW(box->addOffscreenTarget(16, 16));
        EXPECT_EQ(box->getOffscreenTargetCount(), 2u);
        EXPECT_EQ(box->getOffscreenTarget(0)->getWidth(), 32u);
        EXPECT_EQ(box->getOffscreenTarget(1)->getWidth(), 16u);
    }
    EXPECT_NE(first.getOffscreenTexture(0)->getName(), second.getOffscreenTexture(0)->getName());
    EXPECT_TRUE(first.getSceneManager()->hasCamera(first.getNamePrefix() + "_CameraRenderBox32x16"));

    // Detached, the box forgets its targets; attached again, it counts from 0.
    const std::string oldTexture = first.getOffscreenTexture(0)->getName();
    first.detachCanvas();
    EXPECT_EQ(first.getOffscreenTargetCount(), 0u);
    EXPECT_FALSE(Ogre::TextureManager::getSingleton().resourceExists(oldTexture));
    first.attachCanvas(canvas);
    ASSERT_NO_THROW(first.addOffscreenTarget(32, 16));
    EXPECT_EQ(first.getOffscreenTargetCount(), 1u);
    gui.renderFrames(1);
}

// The offscreen picture is written in the view's size with the target's clear colour.
TEST_F(RenderBoxGl, AnOffscreenTargetIsSavedAsAPicture) {
    first.attachCanvas(canvas);
    Ogre::Viewport* viewport = first.addOffscreenTarget(24, 12);
    viewport->setBackgroundColour(Ogre::ColourValue(0.0f, 1.0f, 0.0f, 1.0f));
    gui.renderFrames(2);
    const std::filesystem::path picture = output / "render_box_offscreen.png";
    std::filesystem::remove(picture);
    ASSERT_TRUE(first.saveOffscreenTarget(0, picture.string()));
    Ogre::Image image;
    std::ifstream file(picture, std::ios::binary);
    Ogre::DataStreamPtr stream(new Ogre::FileStreamDataStream(&file, false));
    image.load(stream, "png");
    EXPECT_EQ(image.getWidth(), 24u);
    EXPECT_EQ(image.getHeight(), 12u);
    const Ogre::ColourValue centre = image.getColourAt(12, 6, 0);
    EXPECT_NEAR(centre.g, 1.0f, 0.02f);
    EXPECT_NEAR(centre.r, 0.0f, 0.02f);

    // The Workshop's picture is a JPEG; a folder that does not exist takes no picture.
    const std::filesystem::path jpeg = output / "render_box_offscreen.jpg";
    std::filesystem::remove(jpeg);
    ASSERT_TRUE(first.saveOffscreenTarget(0, jpeg.string()));
    std::ifstream jpegFile(jpeg, std::ios::binary);
    char magic[3] = {};
    jpegFile.read(magic, 3);
    EXPECT_EQ(std::string(magic, 3), "\xFF\xD8\xFF");
    for (const char* name : {"render_box_missing/picture.png", "render_box_missing/picture.jpg"}) {
        EXPECT_FALSE(first.saveOffscreenTarget(0, (output / name).string())) << name;
    }
}

// Bounds of size (2, 2, 1): r = 1.5, near 1.6, fit 1.5 / sin(θ/2); the camera stands at
// (0, −distance, 0) looking at the origin. Null bounds leave the camera node where it is.
TEST_F(RenderBoxGl, TheBoundsModeFitsTheCamera) {
    first.attachCanvas(canvas);
    first.setViewDistance(4.0f);
    EXPECT_EQ(first.getCameraNode()->getPosition(), Ogre::Vector3::ZERO) << "null bounds";

    first.contentBounds.setExtents(Ogre::Vector3(-1.0f, -1.0f, -0.5f), Ogre::Vector3(1.0f, 1.0f, 0.5f));
    first.setViewDistance(5.0f);
    const float theta = first.getMainCamera()->getFOVy().valueRadians();
    EXPECT_NEAR(first.getNearDistance(), 1.6f, 1e-5f);
    EXPECT_NEAR(first.getFitDistance(), 1.5f / std::sin(theta / 2.0f), 1e-4f);
    EXPECT_TRUE(first.getCameraNode()->getPosition().positionEquals(Ogre::Vector3(0.0f, -5.0f, 0.0f)));
    const Ogre::Vector3 looking = first.getCameraNode()->getOrientation() * Ogre::Vector3::NEGATIVE_UNIT_Z;
    EXPECT_TRUE(looking.positionEquals(Ogre::Vector3::UNIT_Y, 1e-4f)) << looking;

    // A canvas of one pixel leaves the camera alone.
    canvas->setSize(1, 50);
    first.setViewDistance(9.0f);
    EXPECT_TRUE(first.getCameraNode()->getPosition().positionEquals(Ogre::Vector3(0.0f, -5.0f, 0.0f)));
}

// One shown entity: the bounds are the entity's, moved by its node, and the camera stands in
// front of it and above its centre.
TEST_F(RenderBoxGl, TheEntityModeFramesTheShownEntity) {
    first.attachCanvas(canvas);
    Ogre::SceneNode* node = first.getSceneNode()->createChildSceneNode(Ogre::Vector3(0.0f, 1.0f, 0.0f));
    Ogre::Entity* cube = first.getSceneManager()->createEntity(Ogre::SceneManager::PT_CUBE);
    node->attachObject(cube);
    first.shownEntity = cube;
    first.fitCamera();
    // The entity's box is the mesh's, padded by the engine: a cube of edge s.
    const float s = cube->getBoundingBox().getSize().x;
    EXPECT_TRUE(first.contentBounds.getSize().positionEquals(Ogre::Vector3(s, s, s), 1e-3f));
    EXPECT_NEAR(first.contentBounds.getCenter().y, 1.0f, 1e-4f);
    const float d = std::max(s, std::sqrt(2.0f) * s / 2.0f) * 1.1627907f; // aspect 2
    EXPECT_TRUE(first.getCameraNode()->getPosition().positionEquals(
        Ogre::Vector3(0.0f, 1.0f + 0.1f * s, 0.5f * s + 1.2f * d), 1e-2f))
        << first.getCameraNode()->getPosition();
    const Ogre::Vector3 looking = first.getCameraNode()->getOrientation() * Ogre::Vector3::NEGATIVE_UNIT_Z;
    EXPECT_LT(looking.z, -0.9f) << "towards the entity";

    // The reset destroys the entity and its node, keeping objects hung on the content node.
    first.resetScene();
    EXPECT_EQ(first.shownEntity, nullptr);
    EXPECT_EQ(first.getSceneNode()->numChildren(), 0u);
    EXPECT_FALSE(first.getSceneManager()->hasEntity(cube->getName()));
}

TEST_F(RenderBoxGl, TheContentTurnsByItselfAndByDragging) {
    first.attachCanvas(canvas);
    first.autoRotation = true;
    first.setFrameUpdates(true);
    EXPECT_TRUE(first.hasFrameUpdates());
    first.onFrameStart(0.5f);
    EXPECT_NEAR(yawDegrees(first.getSceneNode()), 10.0f, 1e-3f) << "20 degrees a second";

    // Drags turn only with mouse rotation on; a held button stops the auto-rotation.
    first.onMouseDrag(canvas, 30, 0, MyGUI::MouseButton::Left);
    EXPECT_NEAR(yawDegrees(first.getSceneNode()), 10.0f, 1e-3f);
    first.mouseRotation = true;
    first.onMousePressed(canvas, 0, 0, MyGUI::MouseButton::Left);
    EXPECT_TRUE(first.isMousePressed());
    const int pressX =
        MyGUI::InputManager::getInstance().getLastPressedPosition(MyGUI::MouseButton::Left).left;
    first.onMouseDrag(canvas, pressX + 15, 0, MyGUI::MouseButton::Left);
    EXPECT_NEAR(yawDegrees(first.getSceneNode()), 25.0f, 1e-3f);
    first.onFrameStart(0.5f);
    EXPECT_NEAR(yawDegrees(first.getSceneNode()), 25.0f, 1e-3f) << "held";

    // Releasing clears the press even with mouse rotation off.
    first.mouseRotation = false;
    first.onMouseReleased(canvas, 0, 0, MyGUI::MouseButton::Middle);
    EXPECT_FALSE(first.isMousePressed());
    first.autoRotation = false;
    first.setFrameUpdates(false);
    EXPECT_FALSE(first.hasFrameUpdates());
}

} // namespace
