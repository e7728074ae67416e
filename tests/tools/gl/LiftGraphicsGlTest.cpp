// The lift in a real engine: a lift's model (the lift mesh, its platform bone and its unfolding
// played once) and the lift tool's ghosts (the ghost lift and the ghost creation's batches,
// regrown to what a creation needs).
#include "ToolsGlScene.h"

#include "app/Aligned16Base.h"
#include "objects/client/GameObjectManager.h"
#include "objects/database/ShapeManager.h"
#include "objects/model/ChildShape.h"
#include "objects/model/DynamicBody.h"
#include "objects/physics/Physics.h"
#include "plugin/BoxInstanceBatch.h"
#include "plugin/MeshBatch.h"
#include "render/batches/BatchManager.h"
#include "tools/graphics/LiftEntity.h"
#include "tools/graphics/LiftPreviewGraphics.h"

#include <gtest/gtest.h>

#include <OgreAnimationState.h>
#include <OgreBone.h>
#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>

#include <filesystem>

namespace {

constexpr ItemUuid WoodBlock = makeItemUuid("a6c6ce30-dd47-4587-b475-085d55c6a3b4");

class LiftGraphicsGlTest : public ToolsGlScene {
protected:
    LiftGraphicsGlTest() : ToolsGlScene("lift-graphics-ogre.log") {}

    // A loose body of `blocks` single-cell blocks in a row.
    std::shared_ptr<RigidBody> bodyOfBlocks(int32_t id, int32_t blocks) {
        std::shared_ptr<RigidBody> body = makeAligned<DynamicBody>(btTransform::getIdentity(), id);
        body->init(body);
        for (int32_t i = 0; i < blocks; ++i) {
            auto part = makeAligned<ChildShape>(Vec3i(i, 0, 0), Vec3i(0, 0, 1), Vec3i(1, 0, 0),
                                                database->createBoxShape(WoodBlock, 0, Vec3i(1, 1, 1)),
                                                id * 1000 + i);
            part->setSelf(part);
            body->addChildShape(part);
        }
        return body;
    }
};

TEST_F(LiftGraphicsGlTest, ALiftIsTheLiftMeshWithItsTopRaisedAndItsUnfoldingPlayedOnce) {
    LiftEntity empty(engine.sceneManager);
    ASSERT_NE(empty.getEntity(), nullptr) << "the generated lift mesh loads";
    EXPECT_EQ(empty.getEntity()->getRenderQueueGroup(), LiftEntity::Queue);
    EXPECT_EQ(empty.getEntity()->getSubEntity(0)->getMaterialName(), LiftEntity::Material);
    ASSERT_NE(empty.getTop(), nullptr);
    EXPECT_TRUE(empty.getTop()->isManuallyControlled());
    ASSERT_NE(empty.getAnimation(), nullptr);
    EXPECT_FALSE(empty.getAnimation()->getLoop());
    EXPECT_TRUE(empty.getAnimation()->getEnabled());

    empty.place(Vec3f(2.0f, -1.0f, 0.5f));
    empty.setTopHeight(1.25f);
    EXPECT_EQ(empty.getNode()->getPosition(), Ogre::Vector3(2.0f, -1.0f, 0.5f));
    EXPECT_EQ(empty.getTop()->getPosition(), Ogre::Vector3(0.0f, 0.0f, 1.25f));

    // An empty lift unfolds over the animation's length, then the animation is switched off.
    const float length = empty.getAnimation()->getLength();
    ASSERT_GT(length, 0.0f);
    empty.animate(length * 0.5f, false);
    EXPECT_FLOAT_EQ(empty.getAnimation()->getTimePosition(), length * 0.5f);
    empty.animate(length, false);
    EXPECT_TRUE(empty.getAnimation()->hasEnded());
    empty.animate(0.016f, false);
    EXPECT_FALSE(empty.getAnimation()->getEnabled());

    // One created already loaded shows its unfolded pose from the first frame.
    LiftEntity loaded(engine.sceneManager);
    loaded.animate(0.016f, true);
    EXPECT_TRUE(loaded.getAnimation()->hasEnded());

    const size_t entities = engine.sceneManager->getMovableObjects("Entity").size();
    loaded.destroy();
    EXPECT_EQ(engine.sceneManager->getMovableObjects("Entity").size(), entities - 1);
    EXPECT_EQ(loaded.getEntity(), nullptr);
    loaded.destroy();
}

// Every lift and the tool's ghost lift share one mesh: its bounds reach 5.0 above the model
// once, however many use it.
TEST_F(LiftGraphicsGlTest, TheSharedLiftMeshIsPaddedOnce) {
    LiftEntity first(engine.sceneManager);
    ASSERT_NE(first.getEntity(), nullptr);
    const Ogre::MeshPtr mesh = first.getEntity()->getMesh();
    const float top = mesh->getBounds().getMaximum().z;
    EXPECT_NEAR(top, 0.5f + LiftEntity::BoundsPadding, 1e-4f) << "the model is half a unit high";
    LiftEntity second(engine.sceneManager);
    LiftPreviewGraphics ghosts(engine.sceneManager);
    LiftEntity::padMeshBounds(*mesh);
    EXPECT_FLOAT_EQ(mesh->getBounds().getMaximum().z, top);
    ghosts.release();
}

// The ghost creation's box batch holds two boxes at first and is replaced when a creation needs
// more than it holds or fewer than half; the ghost lift shows the Look material until a state
// picks Good or Bad, and hides with the creation.
TEST_F(LiftGraphicsGlTest, TheGhostBoxBatchGrowsAndShrinksToTheCreation) {
    auto physics = makeAligned<Physics>();
    physics->initWithWorkers(1);
    {
        auto objects = std::make_unique<GameObjectManager>(physics);
        objects->initialize();
        LiftPreviewGraphics ghosts(engine.sceneManager);
        ASSERT_NE(ghosts.getBoxBatch(), nullptr);
        EXPECT_EQ(ghosts.getBoxBatch()->getMaxBoxCount(), LiftPreviewGraphics::FirstBoxCapacity);
        EXPECT_EQ(ghosts.getBoxBatch()->getRenderQueueGroup(), 90);
        EXPECT_EQ(ghosts.getLiftMaterial(), LiftPreviewSink::LookMaterial);
        EXPECT_FALSE(ghosts.getLiftNode()->getAttachedObject(0)->isVisible());

        struct Step {
            std::vector<int32_t> blocks;
            int32_t capacity;
        };
        const std::vector<Step> steps = {{{1}, 2}, {{1, 1}, 2}, {{6, 4}, 10}, {{5}, 10},
                                         {{4}, 4}, {{1}, 1},    {{0}, 1},     {{3}, 3}};
        for (size_t i = 0; i < steps.size(); ++i) {
            LiftToolState::BodyMap bodies;
            int32_t total = 0;
            for (size_t b = 0; b < steps[i].blocks.size(); ++b) {
                const int32_t id = int32_t(b) + 1;
                bodies.emplace(id, bodyOfBlocks(id, steps[i].blocks[b]));
                total += steps[i].blocks[b];
            }
            ghosts.clear();
            ghosts.rebuild(bodies, false);
            EXPECT_EQ(ghosts.getBoxBatch()->getMaxBoxCount(), steps[i].capacity) << i;
            EXPECT_EQ(ghosts.getBoxBatch()->getBoxCount(), total) << i;
            EXPECT_EQ(ghosts.getBoxBatch()->getParentSceneNode(), ghosts.getCreationNode()) << i;
        }

        LiftPreviewSink::Look look;
        look.liftVisible = true;
        look.creationVisible = true;
        look.liftMaterial = LiftPreviewSink::LiftBad;
        look.boxMaterial = LiftPreviewSink::BoxBad;
        look.meshMaterial = LiftPreviewSink::MeshBad;
        look.liftPosition = Vec3f(1.0f, 2.0f, 0.25f);
        look.topHeight = 0.75f;
        ghosts.show(look);
        EXPECT_EQ(ghosts.getLiftMaterial(), LiftPreviewSink::LiftBad);
        EXPECT_EQ(ghosts.getLiftEntity()->getSubEntity(0)->getMaterialName(), LiftPreviewSink::LiftBad);
        EXPECT_EQ(ghosts.getBoxBatch()->getMaterial()->getName(), LiftPreviewSink::BoxBad);
        EXPECT_EQ(ghosts.getLiftNode()->getPosition(), Ogre::Vector3(1.0f, 2.0f, 0.25f));
        EXPECT_TRUE(ghosts.getLiftEntity()->isVisible());
        EXPECT_TRUE(ghosts.getBoxBatch()->isVisible());
        ghosts.hide();
        EXPECT_FALSE(ghosts.getLiftEntity()->isVisible());
        EXPECT_FALSE(ghosts.getBoxBatch()->isVisible());
        ghosts.release();
        objects->shutdown();
    }
    physics->shutdown();
}

// Every engine resource the lift's pieces and the connect tool's bearing markers ask for is in
// the run tree under its exact name, and every material compiles.
TEST_F(LiftGraphicsGlTest, TheLiftsMeshesAndMaterialsAreInTheRunTree) {
    for (const char* mesh : {LiftEntity::MeshName, "bearing_connect.mesh"}) {
        EXPECT_TRUE(Ogre::ResourceGroupManager::getSingleton().resourceExistsInAnyGroup(mesh)) << mesh;
    }
    for (const char* name : {LiftEntity::Material, LiftPreviewSink::LookMaterial, LiftPreviewSink::LiftGood,
                             LiftPreviewSink::LiftBad, LiftPreviewSink::BoxGood, LiftPreviewSink::BoxBad,
                             LiftPreviewSink::MeshGood, LiftPreviewSink::MeshBad}) {
        const Ogre::MaterialPtr material =
            Ogre::MaterialManager::getSingleton().getByName(name, Ogre::RGN_AUTODETECT);
        ASSERT_TRUE(material) << name;
        material->load();
        EXPECT_NE(material->getBestTechnique(), nullptr) << name;
    }
}

} // namespace
