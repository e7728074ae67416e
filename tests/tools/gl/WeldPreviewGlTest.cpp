// The weld tool's ghost on a real engine: the batches it fills from the object manager's body
// descriptions, their growth, the pickup marker, the materials of each state and the drawn
// colours, and hiding.
#include "ToolsGlScene.h"

#include "objects/client/GameObjectManager.h"
#include "objects/database/ShapeManager.h"
#include "objects/database/ToolItemUuids.h"
#include "objects/model/ChildShape.h"
#include "objects/model/DynamicBody.h"
#include "objects/model/StaticBody.h"
#include "objects/physics/Physics.h"
#include "plugin/BoxInstanceBatch.h"
#include "plugin/MeshBatch.h"
#include "render/batches/BatchManager.h"
#include "tools/ToolBox.h"
#include "tools/WeldTool.h"
#include "tools/graphics/ToolGraphics.h"
#include "tools/graphics/WeldPreview.h"

#include <gtest/gtest.h>

#include <OgreMaterial.h>
#include <OgreSceneNode.h>

#include <array>
#include <filesystem>

namespace {

constexpr ItemUuid WoodBlock = makeItemUuid("a6c6ce30-dd47-4587-b475-085d55c6a3b4");
constexpr ItemUuid ButtonPart = makeItemUuid("eb383a38-f4ad-4449-a111-8659a176a741");

std::string materialOf(Ogre::Renderable* batch) {
    return batch->getMaterial() ? batch->getMaterial()->getName() : std::string();
}

size_t movableCount(Ogre::SceneManager* sceneManager, const std::string& type) {
    size_t count = 0;
    for (const auto& entry : sceneManager->getMovableObjects(type)) {
        (void)entry;
        ++count;
    }
    return count;
}

class WeldPreviewGlTest : public ToolsGlScene {
protected:
    WeldPreviewGlTest() : ToolsGlScene("weld-preview-ogre.log") {}
    void SetUp() override {
        ToolsGlScene::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        physics = makeAligned<Physics>();
        physics->initWithWorkers(1);
        objects = std::make_unique<GameObjectManager>(physics);
        objects->initialize();
        preview = std::make_unique<WeldPreview>(engine.sceneManager);
    }
    void TearDown() override {
        preview.reset();
        if (objects) {
            objects->shutdown();
            objects.reset();
        }
        if (physics) {
            physics->shutdown();
        }
        ToolsGlScene::TearDown();
    }

    // A loose creation of blocks along x (one cell each), with a button on the first when asked.
    std::shared_ptr<RigidBody> creation(int32_t id, int32_t blocks, bool withButton = false) {
        std::shared_ptr<RigidBody> body = makeAligned<DynamicBody>(btTransform::getIdentity(), id);
        body->init(body);
        for (int32_t i = 0; i < blocks; ++i) {
            auto part =
                makeAligned<ChildShape>(Vec3i{i, 0, 0}, Vec3i{0, 0, 1}, Vec3i{1, 0, 0},
                                        database->createBoxShape(WoodBlock, 0, {1, 1, 1}), id * 1000 + i);
            part->setSelf(part);
            body->addChildShape(part);
        }
        if (withButton) {
            auto button = makeAligned<ChildShape>(Vec3i{0, 0, 1}, Vec3i{0, 0, 1}, Vec3i{1, 0, 0},
                                                  database->createShape(ButtonPart, 0), id * 1000 + 999);
            button->setSelf(button);
            body->addChildShape(button);
        }
        return body;
    }

    // The state of hovering the creation (mode 0) with its hold worked out, as the tool shows it.
    static WeldToolState hovering(const std::shared_ptr<RigidBody>& body) {
        WeldToolState state;
        state.mode = WeldToolState::ModeAiming;
        state.targetBody = body;
        state.pickedBodies[body->getId()] = body;
        state.targetChanged = true;
        state.previewChanged = true;
        state.grabNormal = Vec3f(0.0f, 0.0f, 1.0f);
        return state;
    }

    OgreTestFrame render(const std::string& name) {
        for (int i = 0; i < 2; ++i) {
            batches->update(0.016f);
            engine.root->renderOneFrame(0.016f);
            engine.window->update(false);
        }
        return engine.capture(oldCwd / ("weld_preview_" + name + ".png"));
    }

    std::shared_ptr<Physics> physics;
    std::unique_ptr<GameObjectManager> objects;
    std::unique_ptr<WeldPreview> preview;
};

} // namespace

TEST_F(WeldPreviewGlTest, FiveBatchesUnderOneHiddenNodeInTheirQueuesAndMaterials) {
    Ogre::SceneNode* node = preview->getNode();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->numAttachedObjects(), 5u);
    EXPECT_FALSE(preview->getGoodBoxBatch()->isVisible());
    EXPECT_EQ(preview->getPickupBatch()->getMaxBoxCount(), 1);
    EXPECT_EQ(preview->getPickupBatch()->getRenderQueueGroup(), 20);
    EXPECT_EQ(preview->getGoodBoxBatch()->getMaxBoxCount(), 128);
    EXPECT_EQ(preview->getBadBoxBatch()->getMaxBoxCount(), 128);
    EXPECT_EQ(preview->getGoodMeshBatch()->getRenderQueueGroup(), 90);
    // Every material exists (a missing one would leave the engine's default).
    EXPECT_EQ(materialOf(preview->getPickupBatch()), WeldPreview::PickupMaterial);
    EXPECT_EQ(materialOf(preview->getGoodBoxBatch()), WeldPreview::GoodBoxMaterial);
    EXPECT_EQ(materialOf(preview->getBadBoxBatch()), WeldPreview::BadBoxMaterial);
    EXPECT_EQ(materialOf(preview->getGoodMeshBatch()), WeldPreview::GoodMeshMaterial);
    EXPECT_EQ(materialOf(preview->getBadMeshBatch()), WeldPreview::BadMeshMaterial);
    for (const char* name : {WeldPreview::GoodBoxLowAlphaMaterial, WeldPreview::GoodMeshLowAlphaMaterial}) {
        EXPECT_TRUE(Ogre::MaterialManager::getSingleton().getByName(name, Ogre::RGN_AUTODETECT)) << name;
    }
}

TEST_F(WeldPreviewGlTest, TheBoxBatchGrowsToHoldACreationAndNeverShrinks) {
    const struct {
        int32_t blocks;
        int32_t capacity;
    } steps[] = {{100, 128}, {200, 256}, {300, 512}, {20, 512}, {513, 1024}, {5, 1024}};
    int32_t id = 7;
    for (const auto& step : steps) {
        preview->update(hovering(creation(id++, step.blocks)), false);
        EXPECT_EQ(preview->getGoodBoxBatch()->getMaxBoxCount(), step.capacity) << step.blocks << " blocks";
        EXPECT_EQ(preview->getGoodBoxBatch()->getBoxCount(), step.blocks) << "every block is shown";
        EXPECT_EQ(preview->getGoodBoxBatch()->getParentSceneNode(), preview->getNode());
        EXPECT_EQ(materialOf(preview->getGoodBoxBatch()), WeldPreview::GoodBoxLowAlphaMaterial);
    }
    EXPECT_EQ(preview->getNode()->numAttachedObjects(), 5u) << "a replaced batch leaves the node";
}

// Every rebuild reads the part meshes without making engine entities, and a grown batch
// replaces the old one: many target changes leave no engine objects behind.
TEST_F(WeldPreviewGlTest, ManyTargetChangesLeaveNoEngineObjectsBehind) {
    const size_t entities = movableCount(engine.sceneManager, "Entity");
    const size_t boxBatches = movableCount(engine.sceneManager, BoxInstanceBatch::ms_movableType);
    for (int32_t i = 0; i < 200; ++i) {
        preview->update(hovering(creation(7 + i, 1 + i % 3, true)), false);
    }
    EXPECT_GT(preview->getGoodMeshBatch()->getMeshCount(), 0) << "the button is drawn";
    EXPECT_EQ(movableCount(engine.sceneManager, "Entity"), entities);
    EXPECT_EQ(movableCount(engine.sceneManager, BoxInstanceBatch::ms_movableType), boxBatches);
}

// The square lies on the grabbed face: a face pointing to -x on the cell's lower x face, +x on
// its upper one; in the hovered body's slot while aiming, slot 5 while carrying.
TEST_F(WeldPreviewGlTest, ThePickupMarkerLiesOnTheGrabbedFace) {
    const std::shared_ptr<RigidBody> body = creation(7, 3);
    const struct {
        Vec3f normal;
        int32_t mode;
        Ogre::Vector3 size;
        Ogre::Vector3 position;
        int32_t slot;
    } cases[] = {
        {{-1, 0, 0}, WeldToolState::ModeAiming, {0, 0.25f, 0.25f}, {0.5f, 0.25f, 0.75f}, -1},
        {{1, 0, 0}, WeldToolState::ModeAiming, {0, 0.25f, 0.25f}, {0.75f, 0.25f, 0.75f}, -1},
        {{0, 0, 1}, WeldToolState::ModeCarrying, {0.25f, 0.25f, 0}, {0.5f, 0.25f, 1.0f}, 5},
        {{0, -1, 0}, WeldToolState::ModeCarrying, {0.25f, 0, 0.25f}, {0.5f, 0.25f, 0.75f}, 5},
    };
    for (const auto& entry : cases) {
        WeldToolState state = hovering(body);
        state.mode = entry.mode;
        state.heldBody = entry.mode == WeldToolState::ModeCarrying ? body : nullptr;
        state.grabNormal = entry.normal;
        state.grabCell = Vec3i{2, 1, 3};
        preview->update(state, true);
        ASSERT_EQ(preview->getPickupBatch()->getBoxCount(), 1);
        const BoxInstanceBatch::Box& marker =
            preview->getPickupBatch()->getBoxGroups().begin()->second.front();
        EXPECT_EQ(marker.size, entry.size);
        EXPECT_EQ(marker.position, entry.position);
        EXPECT_EQ(marker.slot, entry.slot);
    }
    // Merging draws no marker.
    WeldToolState merging = hovering(body);
    merging.mode = WeldToolState::ModeMerging;
    merging.heldBody = body;
    preview->update(merging, true);
    EXPECT_EQ(preview->getPickupBatch()->getBoxCount(), 0);
}

// Carried, the ghost is drawn through slot 5 where the aimed body and the placement put it:
// low-alpha Good where it fits and the world is free, Bad where either fails, nothing at all
// while the aim is invalid.
TEST_F(WeldPreviewGlTest, TheCarriedGhostIsDrawnInTheColourOfItsStateAndHiddenWhileInvalid) {
    engine.camera->setNearClipDistance(0.05f);
    // At the origin looking along -z.
    engine.sceneManager->getRootSceneNode()->createChildSceneNode()->attachObject(engine.camera);
    std::shared_ptr<RigidBody> body = makeAligned<DynamicBody>(btTransform::getIdentity(), 7);
    body->init(body);
    auto slab = makeAligned<ChildShape>(Vec3i{0, 0, 0}, Vec3i{0, 0, 1}, Vec3i{1, 0, 0},
                                        database->createBoxShape(WoodBlock, 0, {4, 4, 1}), 70);
    slab->setSelf(slab);
    body->addChildShape(slab);

    WeldToolState state = hovering(body);
    state.mode = WeldToolState::ModeCarrying;
    state.heldBody = body;
    state.targetTransform = btTransform(btQuaternion::getIdentity(), btVector3(-0.5f, -0.5f, -2.0f));
    state.placement = btTransform::getIdentity();

    const auto centre = [](const OgreTestFrame& frame) {
        const Ogre::uint8* p = frame.pixel(frame.width / 2, frame.height / 2);
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    const std::array<int, 3> background = [&] {
        WeldToolState invalid = state;
        invalid.invalid = true;
        preview->update(invalid, true);
        return centre(render("invalid"));
    }();

    state.fitOk = true;
    preview->update(state, true);
    EXPECT_EQ(materialOf(preview->getGoodBoxBatch()), WeldPreview::GoodBoxLowAlphaMaterial);
    EXPECT_EQ(materialOf(preview->getGoodMeshBatch()), WeldPreview::GoodMeshLowAlphaMaterial);
    const std::array<int, 3> good = centre(render("good"));
    EXPECT_GT(good[2], good[0] + 40) << "pale cyan over the background";
    EXPECT_GT(good[1], background[1] + 40);

    state.targetChanged = state.previewChanged = false;
    preview->update(state, false);
    EXPECT_EQ(materialOf(preview->getGoodBoxBatch()), WeldPreview::BadBoxMaterial) << "the world is not free";
    state.fitOk = false;
    preview->update(state, true);
    EXPECT_EQ(materialOf(preview->getGoodMeshBatch()), WeldPreview::BadMeshMaterial);
    const std::array<int, 3> bad = centre(render("bad"));
    EXPECT_GT(bad[0], bad[1] + 60) << "red";
    EXPECT_GT(bad[0], bad[2] + 40);

    state.invalid = true;
    preview->update(state, true);
    EXPECT_EQ(centre(render("hidden")), background) << "an invalid aim hides the ghost";

    // Aiming and merging: the held static creation in Good, a hovered loose one in low-alpha Good.
    state.invalid = false;
    state.mode = WeldToolState::ModeMerging;
    preview->update(state, true);
    EXPECT_EQ(materialOf(preview->getGoodBoxBatch()), WeldPreview::GoodBoxMaterial);
    state.mode = WeldToolState::ModeAiming;
    state.heldBody.reset();
    preview->update(state, true);
    EXPECT_EQ(materialOf(preview->getGoodBoxBatch()), WeldPreview::GoodBoxLowAlphaMaterial);
}

// Merging: the held static creation and a touching merge target in the Good batches, a static
// creation that cannot merge in the Bad ones beside them, no pickup marker; the Bad batch grows
// to a large refused creation as the Good one does.
TEST_F(WeldPreviewGlTest, MergeModeDrawsTheHeldAndTouchingCreationsGoodAndARefusedOneBad) {
    const auto onLift = [&](int32_t id, int32_t blocks) {
        std::shared_ptr<StaticBody> body = makeAligned<StaticBody>(btTransform::getIdentity(), id);
        body->init(body);
        body->setLiftId(1);
        for (int32_t i = 0; i < blocks; ++i) {
            auto part =
                makeAligned<ChildShape>(Vec3i{i, 0, 0}, Vec3i{0, 0, 1}, Vec3i{1, 0, 0},
                                        database->createBoxShape(WoodBlock, 0, {1, 1, 1}), id * 1000 + i);
            part->setSelf(part);
            body->addChildShape(part);
        }
        return std::static_pointer_cast<RigidBody>(body);
    };
    const auto held = onLift(7, 3);
    WeldToolState state;
    state.mode = WeldToolState::ModeMerging;
    state.heldBody = held;
    state.targetBody = held;
    state.mergeTarget = onLift(8, 2);
    state.targetChanged = state.previewChanged = true;
    preview->update(state, false);
    EXPECT_EQ(preview->getGoodBoxBatch()->getBoxCount(), 5);
    EXPECT_EQ(preview->getBadBoxBatch()->getBoxCount(), 0);
    EXPECT_EQ(preview->getPickupBatch()->getBoxCount(), 0);
    EXPECT_EQ(materialOf(preview->getGoodBoxBatch()), WeldPreview::GoodBoxMaterial);
    EXPECT_TRUE(preview->getGoodBoxBatch()->isVisible());

    state.mergeTarget.reset();
    state.refusedTarget = onLift(9, 200);
    preview->update(state, false);
    EXPECT_EQ(preview->getGoodBoxBatch()->getBoxCount(), 3) << "the held creation still shows";
    EXPECT_EQ(preview->getBadBoxBatch()->getBoxCount(), 200);
    EXPECT_EQ(preview->getBadBoxBatch()->getMaxBoxCount(), 256);
    EXPECT_EQ(materialOf(preview->getBadBoxBatch()), WeldPreview::BadBoxMaterial);
    EXPECT_TRUE(preview->getBadBoxBatch()->isVisible());
}

// The running game's path: the tool graphics give the weld tool its ghost, and what the tool
// shows after its synchronise phase reaches the batches while it is current; unequipping hides
// and empties them.
TEST_F(WeldPreviewGlTest, TheToolBoxWeldToolDrawsThroughTheToolGraphics) {
    auto box = std::make_shared<ToolBox>();
    box->createTools();
    ToolGraphics graphics(engine.sceneManager, box);
    WeldPreview* drawn = graphics.getWeldPreview();
    ASSERT_NE(drawn, nullptr);

    box->setActiveTool(weldToolUuid);
    box->synchronize();
    box->update(0.016f);
    box->update(0.016f);
    EXPECT_TRUE(drawn->getGoodBoxBatch()->isVisible()) << "the shown state is valid";
    EXPECT_EQ(drawn->getGoodBoxBatch()->getBoxCount(), 0) << "nothing aimed";
    box->setActiveTool(ItemUuid{});
    box->update(0.016f);
    EXPECT_FALSE(drawn->getGoodBoxBatch()->isVisible()) << "put away, the ghost is hidden";
    graphics.release();
    box->destroyTools();
}
