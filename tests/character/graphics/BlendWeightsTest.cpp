#include "character/graphics/BlendWeights.h"

#include <OgreDefaultHardwareBufferManager.h>
#include <OgreLogManager.h>
#include <OgreMeshManager.h>
#include <OgreRoot.h>
#include <OgreSubMesh.h>
#include <OgreVertexIndexData.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

// An engine root without plug-ins or render system, with the software buffer manager that
// vertex declarations need. Shared by the tests of this file.
class BlendWeightsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        logs = std::make_unique<Ogre::LogManager>();
        logs->createLog("character-test.log", true, false, true);
        root = std::make_unique<Ogre::Root>("", "", "");
        buffers = std::make_unique<Ogre::DefaultHardwareBufferManager>();
    }
    static void TearDownTestSuite() {
        // Meshes free their vertex data through the buffer manager: they go first.
        Ogre::MeshManager::getSingleton().removeAll();
        buffers.reset();
        root.reset();
        logs.reset();
    }
    void TearDown() override {
        if (mesh) {
            Ogre::MeshManager::getSingleton().remove(mesh);
            mesh.reset();
        }
    }

    // Vertex data with a position and, unless weightType is `none`, a blend-weight element of
    // that type and index.
    static Ogre::VertexData* makeVertexData(int weightType, int weightIndex = 0) {
        auto* data = new Ogre::VertexData();
        data->vertexDeclaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
        if (weightType >= 0) {
            data->vertexDeclaration->addElement(0, 12, static_cast<Ogre::VertexElementType>(weightType),
                                                Ogre::VES_BLEND_WEIGHTS,
                                                static_cast<unsigned short>(weightIndex));
        }
        return data;
    }

    Ogre::SubMesh* addSubMesh(Ogre::VertexData* own) {
        Ogre::SubMesh* sub = mesh->createSubMesh();
        sub->useSharedVertices = own == nullptr;
        sub->vertexData = own;
        return sub;
    }

    void makeMesh(const char* name) {
        mesh = Ogre::MeshManager::getSingleton().createManual(name, Ogre::RGN_DEFAULT);
        // Loaded (empty) now, so that unloading on removal frees what the test adds.
        mesh->load();
    }

    static constexpr int none = -1;
    static std::unique_ptr<Ogre::LogManager> logs;
    static std::unique_ptr<Ogre::Root> root;
    static std::unique_ptr<Ogre::DefaultHardwareBufferManager> buffers;
    Ogre::MeshPtr mesh;
};

std::unique_ptr<Ogre::LogManager> BlendWeightsTest::logs;
std::unique_ptr<Ogre::Root> BlendWeightsTest::root;
std::unique_ptr<Ogre::DefaultHardwareBufferManager> BlendWeightsTest::buffers;

} // namespace

TEST_F(BlendWeightsTest, CountsComponentsOfTheSubMeshOwnBlendWeights) {
    makeMesh("OwnVertices");
    addSubMesh(makeVertexData(none));
    addSubMesh(makeVertexData(Ogre::VET_FLOAT4));
    addSubMesh(makeVertexData(Ogre::VET_FLOAT1));
    addSubMesh(makeVertexData(Ogre::VET_FLOAT2));
    addSubMesh(makeVertexData(Ogre::VET_FLOAT3));
    addSubMesh(makeVertexData(Ogre::VET_UBYTE4_NORM));

    EXPECT_EQ(getBlendWeightCount(mesh, 0), 0);
    EXPECT_EQ(getBlendWeightCount(mesh, 1), 4);
    EXPECT_EQ(getBlendWeightCount(mesh, 2), 1);
    EXPECT_EQ(getBlendWeightCount(mesh, 3), 2);
    EXPECT_EQ(getBlendWeightCount(mesh, 4), 3);
    EXPECT_EQ(getBlendWeightCount(mesh, 5), 4);
}

TEST_F(BlendWeightsTest, OnlyTheFirstBlendWeightSetCounts) {
    makeMesh("SecondWeightSet");
    auto* data = makeVertexData(Ogre::VET_FLOAT4, 1); // a second set only
    addSubMesh(data);
    EXPECT_EQ(getBlendWeightCount(mesh, 0), 0);
    data->vertexDeclaration->addElement(0, 28, Ogre::VET_FLOAT2, Ogre::VES_BLEND_WEIGHTS, 0);
    EXPECT_EQ(getBlendWeightCount(mesh, 0), 2);
}

TEST_F(BlendWeightsTest, SharedVerticesAreReadFromTheMesh) {
    makeMesh("SharedVertices");
    mesh->sharedVertexData = makeVertexData(Ogre::VET_FLOAT3);
    addSubMesh(nullptr);              // uses the shared data
    addSubMesh(makeVertexData(none)); // has its own, without weights
    EXPECT_EQ(getBlendWeightCount(mesh, 0), 3);
    EXPECT_EQ(getBlendWeightCount(mesh, 1), 0);
}

TEST_F(BlendWeightsTest, MissingDataGivesZero) {
    EXPECT_EQ(getBlendWeightCount(Ogre::MeshPtr(), 0), 0);

    makeMesh("NoVertexData");
    addSubMesh(nullptr); // shared, but the mesh has none
    EXPECT_EQ(getBlendWeightCount(mesh, 0), 0);
    EXPECT_EQ(getBlendWeightCount(mesh, 1), 0); // past the last sub-mesh
    EXPECT_EQ(getBlendWeightCount(mesh, 65535), 0);
}
