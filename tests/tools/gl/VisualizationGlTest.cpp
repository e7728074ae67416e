/*
 * Checks on real Ogre entities which changes make the tools' visuals build a new entity, which
 * only swap a material and which only show or hide. The Visualization tests follow one path: set
 * the wanted state, call update(), then read the entities back through the getters. The fixture
 * makes the visuals once the engine runs and destroys them before it stops. The last test leaves
 * the visuals alone and asks a ToolBox for its preview entities, checking their materials and that
 * repeated requests add nothing to the scene.
 */
#include "ToolsGlScene.h"

#include "objects/database/ShapeManager.h"
#include "objects/database/ToolItemUuids.h"
#include "tools/ToolBox.h"
#include "tools/Visualization.h"

#include <gtest/gtest.h>

#include <OgreEntity.h>
#include <OgreSubEntity.h>

#include <filesystem>

namespace {

// Serves twice: as the block being placed, and as an item that is no tool, for which the tool box
// must return no entity.
const ItemUuid woodUuid = makeItemUuid("a6c6ce30-dd47-4587-b475-085d55c6a3b4");

// Ogre keeps materials on the sub-entities and not on the entity, so the name is read there, from
// the first one unless told otherwise.
std::string materialOf(const Ogre::Entity* entity, unsigned subEntity = 0) {
    return entity->getSubEntity(subEntity)->getMaterialName();
}

// A real engine on the run tree with the game's part database and a Visualization whose
// visuals are made in the play state's scene manager.
class VisualizationGlTest : public ToolsGlScene {
protected:
    // The batch manager is left out, as these tests look only at entities and their materials.
    VisualizationGlTest()
        : ToolsGlScene("visualization-ogre.log", /*withDatabase=*/true, /*withBatches=*/false) {}
    // A failed assertion in the base SetUp only returns from that function, so the failure has to
    // be checked here before the scene manager is used.
    void SetUp() override {
        ToolsGlScene::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        visuals = std::make_unique<Visualization>();
        visuals->createVisuals(engine.sceneManager);
    }
    // Also runs after a failed SetUp, when visuals is still null. The visuals go first because
    // their entities belong to the scene manager that the base class shuts down.
    void TearDown() override {
        if (visuals) {
            visuals->destroyVisuals();
            visuals.reset();
        }
        ToolsGlScene::TearDown();
    }
    // The player's flags for the interface shown and a buildable item in hand.
    void showBlock(const Vec3i& size, bool bad) {
        visuals->setPlacementPreviewAllowed(true);
        visuals->setVisualsShown(true);
        visuals->setPlacementVisible(true);
        // Both rotations and the position stay at identity, so two calls can differ only in the
        // size and in good or bad.
        visuals->setBlockPlacement(woodUuid, size, btTransform::getIdentity(), btMatrix3x3::getIdentity(),
                                   bad);
        visuals->update();
    }

    std::unique_ptr<Visualization> visuals;
};

TEST_F(VisualizationGlTest, ThePreviewIsRebuiltOnlyForANewItemOrSizeAndRecolouredOnlyForGoodOrBad) {
    showBlock({2, 1, 1}, false);
    // Held by reference, so the entity and arrows read below are those of the latest update().
    const PlacementVisual& placement = visuals->getPlacement();
    Ogre::Entity* first = placement.entity;
    ASSERT_NE(first, nullptr);
    // The name is copied because the first entity is destroyed later in the test and its pointer
    // must not be followed then. Names are also the sounder comparison, since a new entity could
    // be given the old one's address.
    const std::string firstName = first->getName();
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(materialOf(first), Visualization::GoodMaterial);
    EXPECT_EQ(first->getRenderQueueGroup(), Visualization::HighlightQueue);
    ASSERT_NE(placement.arrows, nullptr);
    EXPECT_TRUE(placement.arrows->isVisible()) << "a block shows its sizing arrows";
    EXPECT_EQ(placement.arrows->getRenderQueueGroup(), Visualization::ArrowsQueue);

    // Nothing changed: neither a new entity nor a material set (a marker material stays).
    first->setMaterialName("BaseWhite");
    showBlock({2, 1, 1}, false);
    EXPECT_EQ(placement.entity, first);
    EXPECT_EQ(materialOf(first), "BaseWhite");

    showBlock({2, 1, 1}, true);
    EXPECT_EQ(placement.entity, first) << "good to bad only swaps the material";
    EXPECT_EQ(materialOf(first), Visualization::BadMaterial);

    // Only the size changes here, from 2 to 3 along x, while bad stays true. The new entity must
    // still get the Bad material, although good or bad did not change.
    showBlock({3, 1, 1}, true);
    ASSERT_NE(placement.entity, nullptr);
    EXPECT_NE(placement.entity->getName(), firstName) << "a new size makes a new entity";
    EXPECT_EQ(materialOf(placement.entity), Visualization::BadMaterial);
    EXPECT_EQ(placement.entity->getRenderQueueGroup(), Visualization::HighlightQueue);
    EXPECT_FALSE(engine.sceneManager->hasEntity(firstName)) << "the old entity is gone";
}

TEST_F(VisualizationGlTest, HidingTheInterfaceHidesEverythingSeatedOnlyThePreview) {
    const btTransform there(btQuaternion::getIdentity(), btVector3(1, 2, 3));
    // These four are set before showBlock, whose single update() then applies them together with
    // the placement.
    visuals->setRemoveBox(1, {2, 2, 1}, there);
    visuals->setPaintBox(1, {1, 1, 1}, there);
    visuals->setPaintDragBox(1, {1, 2, 1}, there);
    visuals->setMarker(true, there);
    showBlock({1, 1, 1}, false);
    // A missing entity counts as not shown, so the checks for hidden visuals accept both a hidden
    // entity and none at all.
    const auto shown = [&](Ogre::Entity* entity) { return entity != nullptr && entity->isVisible(); };
    const PlacementVisual& placement = visuals->getPlacement();
    ASSERT_TRUE(shown(placement.entity));
    ASSERT_TRUE(shown(visuals->getRemoveBox().entity));
    EXPECT_EQ(materialOf(visuals->getRemoveBox().entity), Visualization::RemoveMaterial);
    EXPECT_EQ(visuals->getRemoveBox().entity->getRenderQueueGroup(), Visualization::HighlightQueue);
    EXPECT_EQ(materialOf(visuals->getPaintDragBox().entity), Visualization::PaintDragMaterial);
    EXPECT_EQ(materialOf(visuals->getMarker().entity), Visualization::PaintLookMaterial);
    EXPECT_EQ(visuals->getMarker().entity->getRenderQueueGroup(), Visualization::HighlightQueue);

    struct Case {
        const char* name;
        bool preview;
        bool interface;
    };
    // Seated forbids only the placement preview, so c.interface is true and the boxes and the
    // marker must stay visible. With the interface hidden both flags are false and all of them
    // must go. The placement itself stays set as visible from showBlock, so the hiding comes from
    // these two flags alone.
    for (const Case c : {Case{"seated", false, true}, Case{"interface hidden", false, false}}) {
        visuals->setPlacementPreviewAllowed(c.preview);
        visuals->setVisualsShown(c.interface);
        visuals->update();
        EXPECT_FALSE(shown(placement.entity)) << c.name;
        EXPECT_FALSE(placement.arrows->isVisible()) << c.name;
        EXPECT_EQ(shown(visuals->getRemoveBox().entity), c.interface) << c.name;
        EXPECT_EQ(shown(visuals->getPaintBox().entity), c.interface) << c.name;
        EXPECT_EQ(shown(visuals->getPaintDragBox().entity), c.interface) << c.name;
        EXPECT_EQ(shown(visuals->getMarker().entity), c.interface) << c.name;
    }
}

TEST_F(VisualizationGlTest, ABoxInModeTwoKeepsThePlainMaterialUntilModeOne) {
    // Mode 2 shows the box without the remove material; going on to mode 1 at the same size must
    // recolour this very entity.
    visuals->setRemoveBox(2, {2, 1, 1}, btTransform::getIdentity());
    visuals->update();
    Ogre::Entity* box = visuals->getRemoveBox().entity;
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_NE(materialOf(box), Visualization::RemoveMaterial);
    visuals->setRemoveBox(1, {2, 1, 1}, btTransform::getIdentity());
    visuals->update();
    EXPECT_EQ(visuals->getRemoveBox().entity, box) << "the same size keeps its entity";
    EXPECT_EQ(materialOf(box), Visualization::RemoveMaterial);
    // Mode 0 hides the box but keeps its entity, which is why the earlier pointer can still be
    // asked.
    visuals->setRemoveBox(0, {2, 1, 1}, btTransform::getIdentity());
    visuals->update();
    EXPECT_FALSE(box->isVisible());
}

TEST_F(VisualizationGlTest, PreviewEntitiesOfTheToolsWearTheirItemsMaterialButThePaintTool) {
    ToolBox box;
    for (const ItemUuid& item : toolItemUuids) {
        std::string mesh;
        std::string name;
        // Fills both strings by reference. The name is the material expected below; the mesh is
        // needed only to make the call.
        ToolBox::getPreviewNames(item, mesh, name);
        Ogre::Entity* entity = box.getPreviewEntity(engine.sceneManager, item);
        ASSERT_NE(entity, nullptr) << name;
        EXPECT_EQ(box.getPreviewEntity(engine.sceneManager, item), entity) << "cached";
        // The item's material is looked for on the last sub-entity: with two of them that is index
        // 1.
        const unsigned last = unsigned(entity->getNumSubEntities()) - 1;
        if (item == paintToolUuid) {
            EXPECT_EQ(materialOf(entity, last), "Materials/Paint/Look") << "the mesh's own material";
        } else {
            EXPECT_EQ(materialOf(entity, last), name);
        }
    }
    // Taken after the loop, so the entities of all the tools are already counted and any growth
    // comes from the two requests for the wood block. The second request checks that a repeated
    // miss adds nothing either.
    const size_t entities = engine.sceneManager->getMovableObjects("Entity").size();
    EXPECT_EQ(box.getPreviewEntity(engine.sceneManager, woodUuid), nullptr);
    EXPECT_EQ(box.getPreviewEntity(engine.sceneManager, woodUuid), nullptr);
    EXPECT_EQ(engine.sceneManager->getMovableObjects("Entity").size(), entities);
}

} // namespace
