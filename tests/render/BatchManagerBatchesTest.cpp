/*
 * Checks which batch each block and part of a body ends up in, through the `batches` manager of
 * the test scene. Tests hand in bodies with `addBody`, then read batch counts, vertex buffers and
 * scene objects, and take the bodies out again with `removeBody`. Box batches fill and leave the
 * manager's set at once, while mesh builds and the removal of emptied box batches from the scene
 * wait for `update`. The point at which a test calls `update` is therefore part of what it checks.
 */
#include "render/BatchManagerTestScene.h"
#include "support/LogCapture.h"

#include "BrasswickPaths.h"
#include "objects/geometry/BoxTessellator.h"
#include "plugin/BoxInstanceBatch.h"
#include "plugin/MeshBatch.h"
#include "plugin/PoseMeshInstanceBatch.h"

#include <OgreMaterialManager.h>
#include <OgreResourceGroupManager.h>

#include <cstring>

namespace {

using Batches = BatchManagerTestScene;

// The triangles a box batch in override mode draws, seven floats per vertex.
std::vector<float> overrideVertices(BoxInstanceBatch& batch) {
    // The update comes first because the render operation is read from what it leaves in the
    // batch. The whole buffer is copied, not just `vertexCount` vertices, so the size checks in
    // the tests hold only while the buffer is exactly as long as its faces.
    batch.updateVertexBuffer();
    Ogre::RenderOperation op;
    batch.getRenderOperation(op);
    std::vector<float> values;
    if (op.vertexData == nullptr || op.vertexData->vertexCount == 0) {
        return values;
    }
    Ogre::HardwareVertexBuffer& buffer = *op.vertexData->vertexBufferBinding->getBuffer(0);
    values.resize(buffer.getSizeInBytes() / sizeof(float));
    const void* data = buffer.lock(Ogre::HardwareBuffer::HBL_READ_ONLY);
    std::memcpy(values.data(), data, values.size() * sizeof(float));
    buffer.unlock();
    return values;
}

TEST_F(Batches, ABlockBecomesTheBoxOfItsSmallestCorner) {
    // Size (-4, 2, 1) at (10, 0, 0): a box of (1, 0.5, 0.25) at (1.5, 0, 0).
    batches->addBody(1, at(0, 0, 0),
                     proxyOf({block(WoodBlock, {-4, 2, 1}, {10, 0, 0}, int32_t(0x80402010u))}));
    ASSERT_EQ(batches->getBoxBatches().size(), 1u);
    BoxInstanceBatch& batch = **batches->getBoxBatches().begin();
    EXPECT_EQ(batch.getMaxBoxCount(), 512);
    EXPECT_EQ(batch.getMaterial()->getName(), "Materials/Block");
    EXPECT_EQ(batch.getRenderQueueGroup(), 50);
    // Returns the number of boxes to draw and has to run before buffer 1, the per-box data, is
    // read.
    ASSERT_EQ(batch.updateVertexBuffer(), 1u);
    Ogre::RenderOperation op;
    batch.getRenderOperation(op);
    const auto bytes = bytesOf(*op.vertexData->vertexBufferBinding->getBuffer(1));
    const float expected[8] = {1.5f, 0.0f, 0.0f, 7.0f, 1.0f, 0.5f, 0.25f, 0.0f};
    for (int i = 0; i < 8; ++i) {
        EXPECT_FLOAT_EQ(read<float>(bytes, size_t(i) * 4), expected[i]) << i;
    }
    // The eight floats take bytes 0 to 31, so the block's last argument follows at byte 32 with
    // its bits unchanged.
    EXPECT_EQ(read<uint32_t>(bytes, 32), 0x80402010u);
}

TEST_F(Batches, BlocksFillBatchesOf512PerMaterialAndEmptyBatchesGo) {
    std::vector<BodyGraphicsProxy::BoxEntry> blocks;
    for (int32_t i = 0; i < 513; ++i) {
        blocks.push_back(block(WoodBlock, {1, 1, 1}, {i, 0, 0}));
    }
    batches->addBody(1, at(0, 0, 0), proxyOf(blocks));
    ASSERT_EQ(batches->getBoxBatches().size(), 2u);
    // A multiset compares the fill of the batches without relying on the order in which the
    // manager holds them.
    std::multiset<int32_t> counts;
    for (BoxInstanceBatch* batch : batches->getBoxBatches()) {
        counts.insert(batch->getBoxCount());
    }
    EXPECT_EQ(counts, (std::multiset<int32_t>{1, 512}));

    // A block of another material gets a batch of its own only when no batch of that material
    // has room: both block types here share "Materials/Block", so the 1-box batch takes it.
    batches->addBody(2, at(0, 0, 0), proxyOf({block(MetalBlock, {1, 1, 1}, {0, 0, 0})}));
    EXPECT_EQ(batches->getBoxBatches().size(), 2u);

    // Body 1 has boxes in both batches: the one with 512 empties and goes, the other drops from
    // two boxes to the one of body 2 and stays.
    batches->removeBody(1);
    EXPECT_EQ(batches->getBoxBatches().size(), 1u);
    batches->removeBody(2);
    EXPECT_TRUE(batches->getBoxBatches().empty());
    // An emptied batch waits for the frame's update (a body added back in the frame refills it).
    batches->update(0.016f);
    EXPECT_EQ(sceneObjects(BoxInstanceBatch::ms_movableType.c_str()), 0u);
}

TEST_F(Batches, TransparentBlocksAreMergedUnderTheBodySlot) {
    struct Case {
        const char* name;
        std::vector<BodyGraphicsProxy::BoxEntry> blocks;
        size_t faces;
    };
    const Case cases[] = {
        // Two cells, one box; the faces between the cells are dropped.
        {"one 2x1x1", {block(GlassBlock, {2, 1, 1}, {0, 0, 0})}, 10},
        // Two neighbouring blocks merge into one geometry.
        {"two neighbours",
         {block(GlassBlock, {1, 1, 1}, {0, 0, 0}), block(GlassBlock, {1, 1, 1}, {1, 0, 0})},
         10},
        {"apart", {block(GlassBlock, {1, 1, 1}, {0, 0, 0}), block(GlassBlock, {1, 1, 1}, {3, 0, 0})}, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        batches->addBody(5, at(0, 0, 0), proxyOf(c.blocks));
        ASSERT_EQ(batches->getBoxBatches().size(), 1u);
        BoxInstanceBatch& batch = **batches->getBoxBatches().begin();
        EXPECT_EQ(batch.getMaterial()->getName(), "Materials/BlockTransparent");
        EXPECT_EQ(batch.getRenderQueueGroup(), 80);
        // Counts blocks, not cells: the 2x1x1 block is one box here although its faces come from
        // two cells.
        EXPECT_EQ(batch.getBoxCount(), int32_t(c.blocks.size()));
        EXPECT_TRUE(batch.isOverrideMode());
        const std::vector<float> vertices = overrideVertices(batch);
        // Two cells have 12 faces and lose the 2 between them when they touch, which leaves 10.
        // Each face is two triangles, so 6 vertices of 7 floats: 10 faces give 420 floats.
        ASSERT_EQ(vertices.size(), c.faces * 6 * 7);
        const int32_t slot = batches->getTransformSlot(5);
        for (size_t v = 0; v < vertices.size(); v += 7) {
            // The fourth and seventh floats carry whole 32-bit words, so they are unpacked and
            // compared as integers, not as float values.
            EXPECT_EQ(BoxTessellator::unpackWord(vertices[v + 3]), uint32_t(slot));
            EXPECT_EQ(BoxTessellator::unpackWord(vertices[v + 6]), 0xFF2040C0u);
        }
        // The cases share one manager and one body id, so each has to leave it empty for the next.
        batches->removeBody(5);
        EXPECT_TRUE(batches->getBoxBatches().empty());
    }
}

TEST_F(Batches, TransparentBlocksSpillingIntoASecondBatchKeepTheirMaterialAndDrawOnlyMergedFaces) {
    std::vector<BodyGraphicsProxy::BoxEntry> blocks;
    for (int32_t i = 0; i < 513; ++i) {
        // Blocks 0 to 511 fill 32 columns by 16 rows; block 512 lands at (0, 16, 0), touching the
        // slab on one side.
        blocks.push_back(block(GlassBlock, {1, 1, 1}, {i % 32, i / 32, 0}));
    }
    batches->addBody(1, at(0, 0, 0), proxyOf(blocks));
    ASSERT_EQ(batches->getBoxBatches().size(), 2u);
    // Summed over both batches, so the check holds however the faces are shared out between them.
    // By hand: 1024 faces on the two large sides, 96 around the edge and 4 more from the extra
    // cell make 1124 faces, or 6744 vertices.
    size_t drawnVertices = 0;
    for (BoxInstanceBatch* batch : batches->getBoxBatches()) {
        EXPECT_EQ(batch->getMaterial()->getName(), "Materials/BlockTransparent");
        EXPECT_EQ(batch->getRenderQueueGroup(), 80);
        // No batch draws instanced boxes with the program of merged faces.
        EXPECT_TRUE(batch->isOverrideMode());
        drawnVertices += overrideVertices(*batch).size() / 7;
    }
    // The surface of a 32 x 16 slab plus one cell on top of its first row: 2 x 512 faces of the
    // slab's top and bottom... computed by the merger itself.
    std::vector<float> cells;
    for (int32_t i = 0; i < 513; ++i) {
        // One cell is a quarter unit wide, and the merger takes six floats per cell, the first
        // three being its position.
        const float cell[6] = {float(i % 32) * 0.25f, float(i / 32) * 0.25f, 0, 0, 0, 0};
        cells.insert(cells.end(), cell, cell + 6);
    }
    EXPECT_EQ(drawnVertices, BoxTessellator::mergeBoxes(cells).size() / 7);
    batches->removeBody(1);
    EXPECT_TRUE(batches->getBoxBatches().empty());
}

TEST_F(Batches, PartsOfOneMaterialShareOneMeshBatchRebuiltOncePerFrame) {
    const auto body = [] { return proxyOf({}, {part(BoxPart, 0, 0, 0), part(BoxPart, 1, 0, 0)}); };
    batches->addBody(1, at(0, 0, 0), body());
    batches->addBody(2, at(0, 0, 0), body());
    ASSERT_EQ(batches->getMeshBatches().size(), 1u);
    // This pointer is used again after body 1 is gone, which works because body 2 keeps the batch
    // alive. It must not be touched once body 2 is removed.
    MeshBatch* batch = batches->getMeshBatches().begin()->second;
    EXPECT_EQ(batches->getMeshBatches().begin()->first, "Materials/Parts/DifAsgNorColor");
    EXPECT_EQ(batch->getMeshCount(), 4);
    EXPECT_EQ(batch->getRenderQueueGroup(), 50);
    batches->update(0.016f);
    // Four parts were added by two calls, yet they cost a single build; the second update finds
    // nothing changed and adds none.
    EXPECT_EQ(batches->getMeshBuildCount(), 1);
    batches->update(0.016f);
    EXPECT_EQ(batches->getMeshBuildCount(), 1);

    batches->removeBody(1);
    // The count drops at once, but the geometry is rebuilt only in the next update.
    EXPECT_EQ(batch->getMeshCount(), 2);
    batches->update(0.016f);
    EXPECT_EQ(batches->getMeshBuildCount(), 2);
    batches->removeBody(2);
    EXPECT_TRUE(batches->getMeshBatches().empty());
    // Checked before any update: unlike an emptied box batch, an emptied mesh batch leaves the
    // scene within `removeBody`. The update after it has nothing to build, so the count stays at
    // 2.
    EXPECT_EQ(sceneObjects(MeshBatch::ms_movableType.c_str()), 0u);
    batches->update(0.016f);
    EXPECT_EQ(batches->getMeshBuildCount(), 2);
}

TEST_F(Batches, RebuildingABodyLeavesNoPartEntitiesBehind) {
    const auto body = proxyOf({block(WoodBlock, {1, 1, 1}, {0, 0, 0})},
                              {part(BoxPart, 0, 0, 0), part(ButtonPart, 1, 0, 0), part(BoxPart, 2, 0, 0)});
    // Repeated rounds make a leftover add up, and the last `addBody` is checked without an update,
    // so entities must already be gone when it returns.
    for (int round = 0; round < 5; ++round) {
        batches->addBody(1, at(0, 0, 0), body);
        batches->update(0.016f);
        batches->removeBody(1);
    }
    batches->addBody(1, at(0, 0, 0), body);
    EXPECT_EQ(sceneObjects("Entity"), 0u);
    EXPECT_EQ(batches->getMeshBatches().size(), 1u);
    EXPECT_EQ(batches->getPoseBatches().size(), 1u);
}

TEST_F(Batches, PosedPartsWithoutAControllerAreEachDrawn) {
    batches->addBody(1, at(0, 0, 0), proxyOf({}, {part(ButtonPart, 0, 0, 0), part(ButtonPart, 1, 0, 0)}));
    // The fifth argument ties both parts of this body to key 41; the parts of body 1 have none,
    // yet all four share one batch.
    batches->addBody(2, at(0, 0, 0),
                     proxyOf({}, {part(ButtonPart, 0, 0, 0, 41), part(ButtonPart, 1, 0, 0, 41)}));
    ASSERT_EQ(batches->getPoseBatches().size(), 1u);
    // The references point into the manager's map and stay usable to the end of the test, because
    // a pose batch is kept even with no instances.
    const auto& [key, batch] = *batches->getPoseBatches().begin();
    EXPECT_EQ(key, "obj_button.mesh:0_Materials/Parts/DifAsgNorColor");
    EXPECT_EQ(batch->getMaterial()->getName(), key);
    EXPECT_EQ(batch->getInstanceCount(), 4u);
    // Two parts on one key count that key's pose values twice.
    ASSERT_EQ(batches->getPoseWeights().count(41), 1u);
    EXPECT_EQ(batches->getPoseWeights().at(41).uses, 2);
    EXPECT_EQ(batches->getPoseExtras().at(41).uses, 2);
    batches->setPoseWeight(41, 0, 0.5f);
    batches->setPoseWeight(41, 3, 1.0f); // no such weight
    EXPECT_FLOAT_EQ(batches->getPoseWeights().at(41).weights[0], 0.5f);

    // Both uses of key 41 belong to body 2, so its weights and extras go with it, while the two
    // parts of body 1 stay.
    batches->removeBody(2);
    EXPECT_EQ(batches->getPoseWeights().count(41), 0u);
    EXPECT_EQ(batches->getPoseExtras().count(41), 0u);
    EXPECT_EQ(batch->getInstanceCount(), 2u);
    batches->removeBody(1);
    EXPECT_EQ(batch->getInstanceCount(), 0u);
    // Pose batches stay for the next bodies.
    EXPECT_EQ(batches->getPoseBatches().size(), 1u);
}

TEST_F(Batches, APartWhoseMeshCannotBeLoadedIsSkippedWithOneLine) {
    LogCapture log;
    // With its folder taken out of the resource group, the part's mesh can't be found when the
    // bodies are added. The log capture is already running by then.
    Ogre::ResourceGroupManager::getSingleton().removeResourceLocation(
        (std::filesystem::path(BRASSWICK_RUN_DIR) / "Data" / "Objects").string(), "Objects");
    const auto body = proxyOf({block(WoodBlock, {1, 1, 1}, {0, 0, 0})}, {part(BoxPart, 0, 0, 0)});
    batches->addBody(1, at(0, 0, 0), body);
    batches->addBody(2, at(0, 0, 0), body);
    batches->update(0.016f);
    // The blocks of both bodies are still drawn: a missing mesh costs a body only that part.
    EXPECT_EQ(batches->getBoxBatches().size(), 1u);
    EXPECT_TRUE(batches->getMeshBatches().empty());
    size_t lines = 0;
    for (const std::string& line : log.lines) {
        lines += line.find("obj_box.mesh") != std::string::npos ? 1 : 0;
        EXPECT_EQ(line.find("Drawing:"), std::string::npos) << "the entity factory reports it";
    }
    // Two bodies ask for the same mesh, so a failure reported per body would give 2 lines.
    EXPECT_EQ(lines, 1u) << log.all();
}

TEST_F(Batches, ShutdownTakesEveryBatchOutOfTheScene) {
    // The body has an opaque block, a glass block, a plain part and a posed part, so each of the
    // three batch types has something in the scene.
    batches->addBody(
        1, at(0, 0, 0),
        proxyOf({block(WoodBlock, {1, 1, 1}, {0, 0, 0}), block(GlassBlock, {1, 1, 1}, {1, 0, 0})},
                {part(BoxPart, 0, 0, 0), part(ButtonPart, 1, 0, 0)}));
    batches->update(0.016f);
    // No update follows, so shutdown has to take the box batches out itself instead of leaving
    // them for the next frame.
    batches->shutdown();
    for (const Ogre::String& type : {BoxInstanceBatch::ms_movableType, MeshBatch::ms_movableType,
                                     PoseMeshInstanceBatch::ms_movableType}) {
        EXPECT_EQ(sceneObjects(type.c_str()), 0u) << type;
    }
    EXPECT_EQ(batches->findBody(1), nullptr);
}

} // namespace
