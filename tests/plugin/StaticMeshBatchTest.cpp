// The static mesh batch without a render system: caller-filled meshes merged into one vertex
// and one 32-bit index buffer, removal by id, the bounding box of a build, and its material.
#include "PluginTestScene.h"

#include "plugin/StaticMeshBatch.h"

#include <OgreCamera.h>
#include <OgreException.h>
#include <OgreMaterialManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <vector>

namespace {

// Fills meshes through the pointers a static mesh batch hands out, builds them into one vertex and
// one index buffer, and reads the result back. The vertex layout is set before any mesh is added,
// because addMesh checks a mesh's vertex size against it. Adding and removing change what the
// batch holds, while the render operation shows the last build, so a test calls build() before it
// looks at the merged buffers.
class StaticMeshBatchBytes : public PluginTestScene {
protected:
    void SetUp() override {
        PluginTestScene::SetUp();
        camera = scene.sceneManager->createCamera("cam");
        scene.sceneManager->getRootSceneNode()->createChildSceneNode()->attachObject(camera);
        batch = create<StaticMeshBatch>("statics");
        scene.sceneManager->getRootSceneNode()->createChildSceneNode()->attachObject(batch);
        // Position and one float of the caller's own: 16 bytes.
        batch->setVertexElements(
            {Ogre::VertexElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION),
             Ogre::VertexElement(0, 12, Ogre::VET_FLOAT1, Ogre::VES_TEXTURE_COORDINATES, 0)});
    }

    // A quad of four vertices and six indices whose fourth floats are all value, at x.
    void addQuad(int32_t id, float x, float value) {
        StaticMesh::MeshData data;
        data.bounds = Ogre::AxisAlignedBox(Ogre::Vector3(x, 0, 0), Ogre::Vector3(x + 1, 1, 0));
        data.vertexSize = 16;
        data.vertexCount = 4;
        data.indexCount = 6;
        unsigned char* vertices = nullptr;
        uint32_t* indices = nullptr;
        // addMesh gives out storage for 4 * 16 bytes of vertices and 6 indices, which the caller
        // fills before build(). A failed assertion leaves just this helper, not the test that
        // called it.
        ASSERT_TRUE(batch->addMesh(id, data, &vertices, &indices));
        ASSERT_TRUE(vertices && indices);
        const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int v = 0; v < 4; ++v) {
            // For the quad at x = 5 with value 2, corner 2 becomes (6, 1, 0, 2).
            const float values[4] = {x + corners[v][0], corners[v][1], 0, value};
            std::memcpy(vertices + v * 16, values, 16);
        }
        // Indices count from the mesh's own first vertex; build() shifts them to where the mesh
        // lands in the merged buffer.
        const uint32_t quad[6] = {0, 1, 2, 0, 2, 3};
        std::copy(quad, quad + 6, indices);
    }

    // Tells whether a frame would queue the batch; the camera notification comes before the queue
    // update, as in the engine.
    bool drawn() {
        batch->_notifyCurrentCamera(camera);
        Ogre::RenderQueue queue;
        batch->_updateRenderQueue(&queue);
        return isQueued(queue, batch);
    }

    Ogre::Camera* camera = nullptr;
    StaticMeshBatch* batch = nullptr;
};

TEST_F(StaticMeshBatchBytes, TwoQuadsMergeIntoEightVerticesAndTwelveIndicesTheSecondOffsetByFour) {
    addQuad(3, 0, 1);
    addQuad(8, 5, 2);
    batch->build();
    EXPECT_TRUE(drawn());
    Ogre::RenderOperation op;
    batch->getRenderOperation(op);
    ASSERT_EQ(op.vertexData->vertexCount, 8u);
    ASSERT_EQ(op.indexData->indexCount, 12u);
    EXPECT_EQ(op.indexData->indexBuffer->getType(), Ogre::HardwareIndexBuffer::IT_32BIT);
    EXPECT_EQ(op.vertexData->vertexDeclaration->getVertexSize(0), 16u);
    const std::vector<unsigned char> vertices = bytesOf(*op.vertexData->vertexBufferBinding->getBuffer(0));
    const std::vector<unsigned char> indices = bytesOf(*op.indexData->indexBuffer);
    // Whichever quad comes first, its vertices come first and the other's indices follow +4.
    const float firstValue = read<float>(vertices, 12);
    for (size_t v = 0; v < 8; ++v) {
        // The test leaves the order of the meshes open. The two values are 1 and 2, so 3 minus the
        // one found first is the other.
        EXPECT_EQ(read<float>(vertices, v * 16 + 12), v < 4 ? firstValue : 3 - firstValue) << v;
    }
    // Both quads use the same local indices, so this list holds in either order.
    const std::vector<uint32_t> expected{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    for (size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(read<uint32_t>(indices, i * 4), expected[i]) << i;
    }
    // The box of both quads.
    EXPECT_EQ(batch->getBoundingBox().getMinimum(), Ogre::Vector3(0, 0, 0));
    EXPECT_EQ(batch->getBoundingBox().getMaximum(), Ogre::Vector3(6, 1, 0));
}

// An id may stand for several meshes, and removeMesh returns how many it took: two for id 3, then
// 0 once they are gone. An unknown id counts as 0 and is no error.
TEST_F(StaticMeshBatchBytes, RemovingAnIdTakesAllItsMeshesFromTheNextBuildOn) {
    addQuad(3, 0, 1);
    addQuad(3, 2, 1);
    addQuad(4, 5, 2);
    EXPECT_EQ(batch->getMeshCount(), 3);
    EXPECT_EQ(batch->getMeshCount(3), 2);
    EXPECT_EQ(batch->getMeshCount(77), 0);
    batch->build();
    EXPECT_EQ(batch->removeMesh(3), 2);
    EXPECT_EQ(batch->removeMesh(3), 0);
    EXPECT_EQ(batch->getMeshCount(), 1);
    Ogre::RenderOperation op;
    batch->getRenderOperation(op);
    // The three quads of the last build, 3 * 4 vertices, stay in the render operation although two
    // have been removed.
    EXPECT_EQ(op.vertexData->vertexCount, 12u);
    batch->build();
    batch->getRenderOperation(op);
    EXPECT_EQ(op.vertexData->vertexCount, 4u);
    EXPECT_EQ(op.indexData->indexCount, 6u);
    // The box is made anew by the build and starts at the remaining quad's x.
    EXPECT_EQ(batch->getBoundingBox().getMinimum(), Ogre::Vector3(5, 0, 0));

    EXPECT_EQ(batch->removeMesh(4), 1);
    // Building with no meshes left is allowed: the batch is then not queued and its box is null.
    batch->build();
    EXPECT_FALSE(drawn());
    EXPECT_TRUE(batch->getBoundingBox().isNull());
}

TEST_F(StaticMeshBatchBytes, StorageOfTheWrongVertexSizeIsRefusedAndStrayIndicesStayInTheirMesh) {
    StaticMesh::MeshData data;
    // The layout set in SetUp needs 16 bytes a vertex, so 12 must be refused.
    data.vertexSize = 12;
    data.vertexCount = 4;
    data.indexCount = 3;
    // These start as non-null values that are never dereferenced, so the checks below prove that a
    // refused addMesh sets both pointers to null.
    unsigned char* vertices = reinterpret_cast<unsigned char*>(1);
    uint32_t* indices = reinterpret_cast<uint32_t*>(1);
    EXPECT_FALSE(batch->addMesh(1, data, &vertices, &indices));
    EXPECT_EQ(vertices, nullptr);
    EXPECT_EQ(indices, nullptr);
    EXPECT_EQ(batch->getMeshCount(), 0);

    // A neighbour with four vertices makes the merged total eight, which is the limit the loop
    // below checks.
    addQuad(1, 0, 1);
    data.vertexSize = 16;
    ASSERT_TRUE(batch->addMesh(2, data, &vertices, &indices));
    std::memset(vertices, 0, 4 * 16);
    indices[0] = 1;
    // 4 is one past this mesh's last vertex, and 0xFFFFFFFF shifted by 4 would wrap round to 3 in
    // 32 bits. Both must come out of the build as indices within the merged vertices.
    indices[1] = 4;
    indices[2] = 0xFFFFFFFF;
    batch->build();
    Ogre::RenderOperation op;
    batch->getRenderOperation(op);
    const std::vector<unsigned char> merged = bytesOf(*op.indexData->indexBuffer);
    for (size_t i = 0; i < op.indexData->indexCount; ++i) {
        EXPECT_LT(read<uint32_t>(merged, i * 4), 8u) << i;
    }
}

TEST_F(StaticMeshBatchBytes, AnUnknownMaterialNameKeepsTheMaterialTheBatchHad) {
    Ogre::MaterialManager::getSingleton().create("Known", Ogre::RGN_DEFAULT);
    batch->setMaterial("Known");
    ASSERT_TRUE(batch->getMaterial());
    EXPECT_EQ(batch->getMaterial()->getName(), "Known");
    // Caught by hand because EXPECT_THROW alone would not check the description. Without an
    // exception, the line after the call records the failure.
    try {
        batch->setMaterial("Unknown");
        ADD_FAILURE() << "no exception";
    } catch (const Ogre::ItemIdentityException& error) {
        EXPECT_EQ(error.getDescription(), "Could not find material Unknown");
    }
    // The failed lookup must leave the earlier material in place, neither cleared nor replaced.
    ASSERT_TRUE(batch->getMaterial());
    EXPECT_EQ(batch->getMaterial()->getName(), "Known");
}

} // namespace
