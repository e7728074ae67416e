// The tools' ghost batches in a real engine: the boxes a batch holds, the parts filed from the
// part meshes without an entity, and the transform texture bound into their material.
#include "ToolsGlScene.h"

#include "objects/client/BodyGraphicsProxy.h"
#include "objects/database/ShapeManager.h"
#include "plugin/BoxInstanceBatch.h"
#include "plugin/MeshBatch.h"
#include "render/batches/BatchManager.h"
#include "tools/graphics/PreviewBatches.h"

#include <gtest/gtest.h>

#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreTechnique.h>

#include <filesystem>

namespace {

constexpr ItemUuid ButtonPart = makeItemUuid("eb383a38-f4ad-4449-a111-8659a176a741");
constexpr ItemUuid WoodBlock = makeItemUuid("a6c6ce30-dd47-4587-b475-085d55c6a3b4");
// A material whose units read the transform texture.
constexpr const char* SlotMaterial = "Materials/Block";

// Counts every entity the scene manager owns, attached to a node or not, so one left behind by a
// part lookup shows as a difference between two calls.
size_t entityCount(Ogre::SceneManager* sceneManager) {
    size_t count = 0;
    for (const auto& entry : sceneManager->getMovableObjects("Entity")) {
        (void)entry;
        ++count;
    }
    return count;
}

// Searches each technique and pass and returns the texture of the first unit named like the
// transform texture. A material without such a unit gives a null pointer.
Ogre::TexturePtr transformUnitTexture(const Ogre::MaterialPtr& material) {
    for (Ogre::Technique* technique : material->getTechniques()) {
        for (Ogre::Pass* pass : technique->getPasses()) {
            for (Ogre::TextureUnitState* unit : pass->getTextureUnitStates()) {
                if (unit->getName() == BatchManager::TransformTextureName) {
                    return unit->_getTexturePtr();
                }
            }
        }
    }
    return {};
}

class PreviewBatchesGlTest : public ToolsGlScene {
protected:
    PreviewBatchesGlTest() : ToolsGlScene("preview-batches-ogre.log") {}
    // The batches live in the engine's scene manager, so they are destroyed before the base class
    // stops the batch manager and shuts the engine down. gtest also runs this after a failed
    // SetUp, when there may be no scene manager yet.
    void TearDown() override {
        if (engine.sceneManager != nullptr) {
            for (Ogre::MovableObject* batch : made) {
                PreviewBatches::destroyPreviewBatch(engine.sceneManager, batch);
            }
        }
        ToolsGlScene::TearDown();
    }

    // Registers the batch for TearDown and returns it with its own type. This happens before the
    // caller's assertions, so a test that stops early still has its batches destroyed.
    template <class Batch>
    Batch* keep(Batch* batch) {
        made.push_back(batch);
        return batch;
    }

    std::vector<Ogre::MovableObject*> made;
};

TEST_F(PreviewBatchesGlTest, ABoxBatchHoldsItsCapacityInItsQueueAndReadsTheTransformTexture) {
    BoxInstanceBatch* boxes =
        keep(PreviewBatches::createPreviewBoxBatch(engine.sceneManager, SlotMaterial, 2, 90));
    ASSERT_NE(boxes, nullptr);
    EXPECT_EQ(boxes->getMaxBoxCount(), 2);
    EXPECT_EQ(boxes->getRenderQueueGroup(), 90);
    ASSERT_TRUE(boxes->getMaterial());
    EXPECT_EQ(boxes->getMaterial()->getName(), SlotMaterial);
    // Compares the shared pointers, so the unit must hold the batch manager's own texture and not
    // another one of the same name.
    EXPECT_EQ(transformUnitTexture(boxes->getMaterial()), batches->getTransformTexture());

    // A capacity below one still makes a usable batch.
    BoxInstanceBatch* least =
        keep(PreviewBatches::createPreviewBoxBatch(engine.sceneManager, SlotMaterial, 0, 20));
    EXPECT_EQ(least->getMaxBoxCount(), 1);
    EXPECT_EQ(least->getRenderQueueGroup(), 20);

    // No queue is passed here, so the batch has to land in the default ghost queue.
    MeshBatch* meshes = keep(PreviewBatches::createPreviewMeshBatch(engine.sceneManager, SlotMaterial));
    ASSERT_NE(meshes, nullptr);
    EXPECT_EQ(meshes->getRenderQueueGroup(), PreviewBatches::GhostQueue);

    EXPECT_FALSE(PreviewBatches::setPreviewMaterial(boxes, "Materials/No/Such"));
    EXPECT_EQ(boxes->getMaterial()->getName(), SlotMaterial) << "an unknown material keeps the old one";
}

TEST_F(PreviewBatchesGlTest, PartsComeFromTheSharedPartMeshAndNoEntityIsLeftBehind) {
    // Room for two boxes while the proxy below lists three, so one has to be refused.
    BoxInstanceBatch* boxes =
        keep(PreviewBatches::createPreviewBoxBatch(engine.sceneManager, SlotMaterial, 2));
    MeshBatch* meshes = keep(PreviewBatches::createPreviewMeshBatch(engine.sceneManager, SlotMaterial));
    const ItemDefinition* button = database->getItem(ButtonPart);
    ASSERT_NE(button, nullptr);

    BodyGraphicsProxy proxy;
    // The first box has a negative x extent and must be counted, as filed or refused, like the
    // others.
    for (const Vec3i& extents : {Vec3i(-2, 1, 3), Vec3i(1, 1, 1), Vec3i(1, 2, 1)}) {
        BodyGraphicsProxy::BoxEntry box;
        box.uuid = WoodBlock;
        box.extents = extents;
        proxy.boxes.push_back(box);
    }
    BodyGraphicsProxy::MeshEntry part;
    part.uuid = ButtonPart;
    proxy.meshes.push_back(part);
    // A part type that is not expected in the database; the mesh count checked at the end leaves
    // no record for it.
    BodyGraphicsProxy::MeshEntry unknown;
    unknown.uuid = makeItemUuid("00000000-0000-0000-0000-000000000001");
    proxy.meshes.push_back(unknown);

    // Taken after both batches exist, so that any growth can only come from the rebuilds.
    const size_t entitiesBefore = entityCount(engine.sceneManager);
    // Rebuilding the ghost many times (every change of aim does) makes no engine entity.
    PreviewBatches::AddedParts added;
    for (int rebuild = 0; rebuild < 5; ++rebuild) {
        // Both batches are emptied first: two boxes kept from the round before would leave no room
        // for the new ones. The mesh batch is built only once its parts are filed.
        boxes->removeBoxGroup(PreviewBatches::GhostGroup, 0);
        meshes->clear();
        // Each round overwrites the result, so the counts checked below are those of the fifth
        // rebuild.
        added = PreviewBatches::addPreviewParts(*boxes, *meshes, 5, proxy);
        meshes->build();
    }
    EXPECT_EQ(entityCount(engine.sceneManager), entitiesBefore);

    EXPECT_EQ(added.boxes, 2);
    EXPECT_EQ(added.refusedBoxes, 1) << "a full batch refuses the rest";
    EXPECT_EQ(boxes->getBoxCount(), 2);
    // The lookup by name does not load anything, so finding the mesh means that filing the parts
    // already brought it in.
    const Ogre::MeshPtr mesh =
        Ogre::MeshManager::getSingleton().getByName(button->mesh, Ogre::RGN_AUTODETECT);
    ASSERT_TRUE(mesh) << "the part's mesh is loaded once and shared";
    ASSERT_GT(mesh->getNumSubMeshes(), 0u);
    EXPECT_EQ(added.meshes, int32_t(mesh->getNumSubMeshes()))
        << "one record per sub-mesh; unknown types add none";
    EXPECT_EQ(meshes->getMeshCount(), added.meshes);
}

} // namespace
