// The connect tool's markers on the screen: the four materials compile, read the body's
// transform slot and the marker images, and draw a bearing in its colour, a part marker, a
// number and a link where the records put them; a record without a slot draws nothing.
#include "ToolsGlScene.h"

#include "plugin/BillboardBatch.h"
#include "plugin/LineBatch.h"
#include "plugin/MeshBatch.h"
#include "render/batches/BatchManager.h"
#include "tools/graphics/ConnectMarkerBatches.h"

#include <gtest/gtest.h>

#include <OgreLogManager.h>
#include <OgreMaterial.h>
#include <OgrePass.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <string>

namespace {

// Collects the engine log's errors (shader compile and link failures among them).
class ErrorLog : public Ogre::LogListener {
public:
    void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel level, bool, const Ogre::String&,
                       bool&) override {
        if (level >= Ogre::LML_CRITICAL || message.find("rror") != std::string::npos) {
            errors += message + "\n";
        }
    }
    std::string errors;
};

constexpr unsigned Edge = 64;
// The eye stands this far in front of the markers' plane; a 45 degree view shows this half height.
constexpr float EyeDistance = 3.0f;
constexpr float HalfView = EyeDistance * 0.41421356f;

class ConnectMarkerDrawingGlTest : public ToolsGlScene {
protected:
    ConnectMarkerDrawingGlTest() : ToolsGlScene("connect-marker-drawing-ogre.log", /*withDatabase=*/false) {}

    void SetUp() override {
        ToolsGlScene::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        Ogre::LogManager::getSingleton().getDefaultLog()->addListener(&errors);
        Ogre::SceneNode* eye =
            engine.sceneManager->getRootSceneNode()->createChildSceneNode(Ogre::Vector3(0, 0, EyeDistance));
        eye->attachObject(engine.camera);
        engine.camera->setNearClipDistance(0.05f);
        engine.camera->setFarClipDistance(100.0f);
        engine.camera->setAspectRatio(1.0f);
    }
    void TearDown() override {
        if (Ogre::LogManager::getSingletonPtr() != nullptr) {
            Ogre::LogManager::getSingleton().getDefaultLog()->removeListener(&errors);
        }
        ToolsGlScene::TearDown();
    }

    OgreTestFrame render(const std::string& name) {
        batches->update(0.0f);
        engine.root->renderOneFrame(0.016f);
        engine.window->update(false);
        return engine.capture(oldCwd / (name + ".png"));
    }

    // The pixel showing (x, y) of the markers' plane.
    static const Ogre::uint8* at(const OgreTestFrame& frame, float x, float y) {
        const auto column = unsigned(float(Edge) * 0.5f * (1.0f + x / HalfView));
        const auto row = unsigned(float(Edge) * 0.5f * (1.0f - y / HalfView));
        return frame.pixel(column, row);
    }
    static bool background(const Ogre::uint8* p) {
        return std::abs(p[0] - 25) < 8 && std::abs(p[1] - 38) < 8 && std::abs(p[2] - 76) < 8;
    }
    static std::string describe(const Ogre::uint8* p) {
        return "(" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) + ")";
    }

    ErrorLog errors;
};

TEST_F(ConnectMarkerDrawingGlTest, MarkersAreDrawnInTheirBodysPlaceAndColourAndWithoutASlotNotAtAll) {
    // The body stands 0.3 to the right: every record is filed in its space.
    const int32_t slot = batches->getSlots().allocate();
    ASSERT_GT(slot, 0);
    batches->setSlotTransform(slot, btTransform(btQuaternion::getIdentity(), btVector3(0.3f, 0.0f, 0.0f)));
    // A point of the markers' plane in the body's space.
    const auto body = [](float x, float y) { return Vec3f(x - 0.3f, y, 0.0f); };

    ConnectMarkerBatches markers(engine.sceneManager);
    // Each batch draws with its own material of the run tree.
    EXPECT_EQ(markers.getJointBatch()->getMaterial()->getName(), ConnectMarkerBatches::JointMaterial);
    EXPECT_EQ(markers.getControllerBatch()->getMaterial()->getName(),
              ConnectMarkerBatches::ControllerMaterial);
    EXPECT_EQ(markers.getNumberBatch()->getMaterial()->getName(), ConnectMarkerBatches::NumberMaterial);
    EXPECT_EQ(markers.getLineBatch()->getMaterial()->getName(), ConnectMarkerBatches::LineMaterial);
    ASSERT_TRUE(markers.getJointTextures());
    EXPECT_EQ(markers.getJointTextures()->getTextureType(), Ogre::TEX_TYPE_2D_ARRAY);
    EXPECT_EQ(markers.getJointTextures()->getDepth(), 5u);
    ASSERT_TRUE(markers.getControllerTextures());
    EXPECT_EQ(markers.getControllerTextures()->getDepth(), 1u);
    ASSERT_TRUE(markers.getNumberTextures());
    EXPECT_EQ(markers.getNumberTextures()->getDepth(), 10u);
    const Ogre::TextureUnitState* images =
        markers.getJointBatch()->getMaterial()->getTechnique(0)->getPass(0)->getTextureUnitState(
            ConnectMarkerBatches::TextureUnit);
    ASSERT_NE(images, nullptr);
    EXPECT_EQ(images->_getTexturePtr(), markers.getJointTextures());

    const OgreTestFrame empty = render("connect-markers-none");
    for (const auto& [x, y] : {std::pair{-0.6f, 0.4f}, {0.6f, 0.4f}, {0.0f, -0.7f}}) {
        EXPECT_TRUE(background(at(empty, x, y))) << describe(at(empty, x, y));
    }

    markers.clear();
    ConnectMarkerSink::Bearing bearing;
    bearing.position = body(-0.6f, 0.4f);
    bearing.scale = 0.6f;
    bearing.colour = 0xffff7f00u; // orange
    bearing.slot = slot;
    markers.addBearing(bearing);
    ConnectMarkerSink::Billboard controller;
    controller.position = body(0.6f, 0.4f);
    controller.width = controller.height = 0.5f;
    controller.colour = 0xff0080ffu; // blue
    controller.slot = slot;
    markers.addController(controller);
    ConnectMarkerSink::Billboard number = controller;
    number.position = body(0.0f, -0.2f);
    number.colour = 0xffffffffu;
    number.layer = 7;
    markers.addNumber(number);
    ConnectMarkerSink::Line link;
    link.start = body(-0.8f, -0.7f);
    link.end = body(0.8f, -0.7f);
    link.startSlot = link.endSlot = slot;
    link.colour = 0xff00ff80u; // green
    markers.addLine(link);
    markers.show();
    const OgreTestFrame shown = render("connect-markers-shown");

    const Ogre::uint8* disc = at(shown, -0.6f, 0.4f);
    EXPECT_TRUE(disc[0] > 150 && disc[1] > 50 && disc[1] < disc[0] && disc[2] < 60)
        << "orange " << describe(disc);
    const Ogre::uint8* marker = at(shown, 0.6f, 0.4f);
    EXPECT_TRUE(marker[2] > 180 && marker[0] < 60) << "blue " << describe(marker);
    const Ogre::uint8* line = at(shown, 0.0f, -0.7f);
    EXPECT_TRUE(line[1] > 150 && line[0] < 60) << "green " << describe(line);
    int white = 0;
    for (unsigned row = 28; row < 46; ++row) {
        for (unsigned column = 24; column < 40; ++column) {
            const Ogre::uint8* p = shown.pixel(column, row);
            white += p[0] > 200 && p[1] > 200 && p[2] > 200 ? 1 : 0;
        }
    }
    EXPECT_GT(white, 4) << "the number's white strokes";

    // Without a slot: the bearing, and a link with one end in no body, are drawn nowhere.
    markers.clear();
    bearing.slot = -1;
    markers.addBearing(bearing);
    link.endSlot = -1;
    markers.addLine(link);
    markers.show();
    const OgreTestFrame unplaced = render("connect-markers-unplaced");
    EXPECT_TRUE(background(at(unplaced, -0.6f, 0.4f))) << describe(at(unplaced, -0.6f, 0.4f));
    EXPECT_TRUE(background(at(unplaced, 0.0f, -0.7f))) << describe(at(unplaced, 0.0f, -0.7f));

    markers.hide();
    const OgreTestFrame hidden = render("connect-markers-hidden");
    EXPECT_TRUE(background(at(hidden, 0.6f, 0.4f))) << describe(at(hidden, 0.6f, 0.4f));
    EXPECT_TRUE(errors.errors.empty()) << errors.errors;
}

} // namespace
