// The creation preview on a real engine, toolkit and part database: its batches, the camera
// fitted to the creation, the glide after a drag and the hand-back to auto-rotation, the wheel
// and tilt limits, and the part entities that must not pile up.
#include "BrasswickPaths.h"
#include "app/tasks/MutexManager.h"
#include "gui/preview/ModelPreviewGenerator.h"
#include "objects/database/ShapeManager.h"
#include "plugin/BoxInstanceBatch.h"
#include "plugin/MeshBatch.h"
#include "render/batches/BatchManager.h"
#include "support/GuiTestRoot.h"

#include <Ogre.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr float Pi = 3.14159265358979f;
constexpr ItemUuid WoodBlock = makeItemUuid("a6c6ce30-dd47-4587-b475-085d55c6a3b4");
constexpr ItemUuid ButtonPart = makeItemUuid("eb383a38-f4ad-4449-a111-8659a176a741");

class ModelPreviewGl : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(gui.start(std::filesystem::current_path() / "gui_gl_output", 320, 240));
        canvas = gui.gui->createWidget<MyGUI::Canvas>("ImageBox", MyGUI::IntCoord(0, 0, 200, 100),
                                                      MyGUI::Align::Default, "Main");
        preview.initialise();
        preview.bindCanvas(canvas);
    }
    void TearDown() override {
        preview.shutdown();
        if (batches) {
            batches->shutdown();
            batches.reset();
        }
    }

    // The part database and the batch manager with its part textures (slow to build: only the
    // case that fills batches takes them).
    void loadParts() {
        shapes.emplace(ShapeManager::Paths::inFolder(std::filesystem::path(BRASSWICK_RUN_DIR) / "Data" /
                                                     "Objects" / "Database"));
        shapes->loadShapeSets();
        batches.emplace(gui.engine.sceneManager);
        batches->init();
    }

    // A row of `count` single wood blocks along x and one button.
    static std::shared_ptr<const BodyGraphicsProxy> row(int count, bool withButton) {
        auto body = std::make_shared<BodyGraphicsProxy>();
        for (int i = 0; i < count; ++i) {
            body->boxes.push_back({WoodBlock, Vec3i{1, 1, 1}, Vec3i{i, 0, 0}, int32_t(0xFF2040C0u)});
        }
        if (withButton) {
            BodyGraphicsProxy::MeshEntry button;
            button.uuid = ButtonPart;
            body->meshes.push_back(button);
        }
        return body;
    }

    void showSmall(bool autoRotate) {
        preview.show({row(4, false)}, Vec3i{0, 0, 0}, Vec3i{4, 2, 2}, autoRotate);
        preview.syncState();
    }

    MutexManager locks;
    GuiTestRoot gui;
    std::optional<ShapeManager> shapes;
    std::optional<BatchManager> batches;
    MyGUI::Canvas* canvas = nullptr;
    ModelPreviewGenerator preview;
};

// 513 boxes of one material need two box batches; the button's entity lends its sub-meshes
// and leaves no entity behind; the camera is fitted to the creation's corners.
TEST_F(ModelPreviewGl, ACreationFillsTheBatchesAndFitsTheCamera) {
    loadParts();
    for (int opening = 0; opening < 2; ++opening) {
        preview.clear();
        preview.show({row(513, true)}, Vec3i{0, 0, 0}, Vec3i{513, 1, 1}, false);
        EXPECT_EQ(preview.getBoxBatches().size(), 2u);
        int32_t boxes = 0;
        for (const auto& [material, batch] : preview.getBoxBatches()) {
            boxes += batch->getBoxCount();
            EXPECT_EQ(batch->getParentSceneNode(), preview.getScene()->getSceneNode());
        }
        EXPECT_EQ(boxes, 513);
        EXPECT_EQ(ModelPreviewGenerator::getBoxEntryTotal(), 513);
        ASSERT_FALSE(preview.getMeshBatches().empty()) << "the button's sub-meshes";
        EXPECT_GT(preview.getMeshBatches().begin()->second->getMeshCount(), 0);
        EXPECT_EQ(preview.getScene()->getSceneManager()->getMovableObjects("Entity").size(), 0u);
        EXPECT_EQ(gui.engine.sceneManager->getMovableObjects("Entity").size(), 0u);
    }
    EXPECT_NEAR(preview.viewState().centringOffset[0], -513 * 0.25f / 2.0f, 1e-3f);
    EXPECT_NEAR(preview.viewState().centringOffset[2], -0.125f, 1e-5f);
    const float r = Ogre::Vector3(513 * 0.25f, 0.25f, 0.25f).length() / 2.0f;
    EXPECT_NEAR(preview.getScene()->getNearDistance(), r + 0.1f, 1e-3f);
    EXPECT_NEAR(preview.viewState().distance, preview.getScene()->getFitDistance(), 1e-3f);
    preview.syncState();
    EXPECT_TRUE(preview.getScene()->getCameraNode()->getPosition().positionEquals(
        Ogre::Vector3(0.0f, -preview.getScene()->getFitDistance(), 0.0f), 1e-2f));
    gui.renderFrames(1);

    preview.clear();
    EXPECT_TRUE(preview.getBoxBatches().empty());
    EXPECT_TRUE(preview.getMeshBatches().empty());
    EXPECT_NEAR(preview.viewState().pitch, Pi / 8.0f, 1e-6f);
}

// The library's preview turns 45 degrees a second until the first press; a release faster
// than 2π radians a second hands control back, a slower one keeps it and glides.
TEST_F(ModelPreviewGl, AFastReleaseHandsControlBackASlowOneGlides) {
    showSmall(true);
    preview.update(1.0f);
    EXPECT_NEAR(preview.getDrawnTurn(), Pi / 4.0f, 1e-5f);
    EXPECT_EQ(preview.getHoverText(), "  DRAG TO ROTATE  ");

    struct Case {
        int releaseX;
        bool handedBack;
    };
    // Released a whole canvas width (200 px) from the samples at 0 within 0.2 s: 9.8 rad/s.
    for (const Case& c : {Case{200, true}, Case{100, false}}) {
        preview.onMousePressed(canvas, 0, 0, MyGUI::MouseButton::Left);
        EXPECT_TRUE(preview.viewState().controlTaken);
        preview.onMouseDrag(canvas, c.releaseX, 0, MyGUI::MouseButton::Left);
        preview.syncState();
        const float before = preview.getAutoRotationTime();
        preview.update(0.5f);
        EXPECT_FLOAT_EQ(preview.getAutoRotationTime(), before) << "held";
        preview.onMouseReleased(canvas, c.releaseX, 0, MyGUI::MouseButton::Left);
        const float measured = float(c.releaseX) / 200.0f * ModelPreviewGenerator::DragSensitivity / 0.2f;
        const float expected = c.handedBack ? measured - Pi / 2.0f : measured;
        EXPECT_NEAR(preview.getAngularSpeed()[0], expected, 1e-4f) << c.releaseX;
        EXPECT_EQ(preview.viewState().controlTaken, !c.handedBack) << c.releaseX;
        // Gliding: the yaw grows while the speed decays by (1 - 1/30) per 1/60 s.
        const float yaw = preview.viewState().yaw;
        preview.updateRotation(1.0f / 60.0f);
        EXPECT_NEAR(preview.viewState().yaw, yaw + expected / 60.0f, 1e-4f);
        EXPECT_NEAR(preview.getAngularSpeed()[0], expected * (1.0f - 1.0f / 30.0f), 1e-4f);
    }
    EXPECT_EQ(preview.getHoverText(), "") << "never again after a press";
}

TEST_F(ModelPreviewGl, TheWheelAndTheTiltStayWithinTheirLimits) {
    showSmall(false);
    for (int i = 0; i < 200; ++i) {
        preview.onMouseWheel(canvas, 1);
    }
    preview.syncState();
    EXPECT_NEAR(preview.viewSnapshot().distance, preview.getScene()->getNearDistance(), 1e-5f);
    for (int i = 0; i < 200; ++i) {
        preview.onMouseWheel(canvas, -1);
    }
    preview.syncState();
    EXPECT_NEAR(preview.viewSnapshot().distance, preview.getScene()->getFitDistance(), 1e-5f);

    // Dragged five canvas heights: drawn at π/2, stored at the drag limit on release, and
    // gliding on stops at π.
    preview.onMousePressed(canvas, 0, 0, MyGUI::MouseButton::Left);
    preview.onMouseDrag(canvas, 0, 500, MyGUI::MouseButton::Left);
    preview.syncState();
    preview.update(0.0f);
    EXPECT_NEAR(preview.getDrawnTilt(), Pi / 2.0f, 1e-6f);
    preview.onMouseReleased(canvas, 0, 500, MyGUI::MouseButton::Left);
    EXPECT_NEAR(preview.viewState().pitch, ModelPreviewGenerator::DragSensitivity, 1e-6f);
    EXPECT_GT(preview.getAngularSpeed()[1], 0.0f);
    preview.updateRotation(1.0f);
    EXPECT_NEAR(preview.viewState().pitch, Pi, 1e-6f);
    EXPECT_EQ(preview.getAngularSpeed()[1], 0.0f);
    preview.syncState();
    preview.update(0.0f);
    EXPECT_NEAR(preview.getDrawnTilt(), Pi / 2.0f, 1e-6f);
}

} // namespace
