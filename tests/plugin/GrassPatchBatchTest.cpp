// The grass patch batch without a render system: instances sorted into 16-unit patches, the
// cull radius around the viewer, the placed vertices with their wind weights, and the limits
// that keep a patch's 16-bit indices and its slope arithmetic sound.
#include "PluginTestScene.h"

#include "plugin/GrassPatchBatch.h"

#include <OgreCamera.h>
#include <OgreException.h>
#include <OgreMaterialManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <cmath>
#include <vector>

namespace {

using Pos = GrassPatchBatch::IntPos;

// Each test starts with a fresh batch and drives it as a frame would. frame() runs the culling and
// queueing and reports which patches were queued, and patchVertices() decodes the vertex buffer of
// one patch. The tests that look at vertices call frame() first, since a patch without vertex data
// gives an empty list.
class GrassPatches : public PluginTestScene {
protected:
    void SetUp() override {
        PluginTestScene::SetUp();
        Ogre::SceneNode* root = scene.sceneManager->getRootSceneNode();
        // High above the ground, looking straight down over a wide area.
        camera = addCamera(Ogre::Vector3(0, 0, 500), 2000);
        batch = create<GrassPatchBatch>("grass");
        // The child node stays at the origin without rotation or scale, so the batch's own
        // coordinates and world coordinates are the same in these tests.
        root->createChildSceneNode()->attachObject(batch);
    }

    // A blade: two vertices at heights 0 and 0.5 and a third at 1, one triangle.
    static GrassPatchBatch::SrcMesh blade(uint32_t flags) {
        GrassPatchBatch::SrcMesh mesh;
        mesh.bounds = Ogre::AxisAlignedBox(Ogre::Vector3(-0.5f, -0.5f, 0), Ogre::Vector3(0.5f, 0.5f, 1));
        // The heights 0, 0.5 and 1 differ so that a height-dependent value can be told apart per
        // vertex. Vertex 0 lies 0.5 from the upright axis, which the turning test measures.
        mesh.positions = {{0.5f, 0, 0}, {0, 0.25f, 0.5f}, {-0.5f, 0, 1}};
        mesh.uvs = {{0, 1}, {1, 1}, {0.5f, 0}};
        mesh.normals = std::vector<Ogre::Vector3>(3, Ogre::Vector3(1, 0, 0));
        mesh.indices = {0, 1, 2};
        mesh.flags = flags;
        return mesh;
    }

    // Fields not set here keep their defaults, so a test that needs a height scale, a param or a
    // ground normal sets it on the returned value. The mesh number is the one addSrcMesh returned,
    // counting from 0.
    static GrassPatchBatch::Instance at(float x, float y, int32_t mesh = 0) {
        GrassPatchBatch::Instance instance;
        instance.position = Ogre::Vector3(x, y, 0);
        instance.srcMesh = mesh;
        return instance;
    }

    // The patches queued in one frame.
    std::vector<const Ogre::Renderable*> frame() {
        // The scene manager notifies the camera before it fills the queue, and the same order is
        // kept here. The camera never moves; tests change what is queued through setViewerPos and
        // setFadeDistance.
        batch->_notifyCurrentCamera(camera);
        Ogre::RenderQueue queue;
        batch->_updateRenderQueue(&queue);
        std::vector<const Ogre::Renderable*> queued;
        // Both overloads are needed to make the visitor concrete. Grouping by pass delivers one
        // list per pass, so the number collected equals the number of patches only while each
        // patch is drawn with a single pass.
        struct Collector : Ogre::QueuedRenderableVisitor {
            std::vector<const Ogre::Renderable*>* out;
            void visit(Ogre::RenderablePass* rp) override { out->push_back(rp->renderable); }
            void visit(const Ogre::Pass*, Ogre::RenderableList& list) override {
                out->insert(out->end(), list.begin(), list.end());
            }
        } collector;
        collector.out = &queued;
        for (const auto& group : queue._getQueueGroups()) {
            // Queue groups are held in a fixed table indexed by group number, and a number that
            // was not used has a null entry.
            if (!group) {
                continue;
            }
            for (auto it = group->getIterator(); it.hasMoreElements();) {
                // Only the solid renderables are collected; a patch queued as transparent would
                // not be counted.
                it.getNext()->getSolidsBasic().acceptVisitor(&collector,
                                                             Ogre::QueuedRenderableCollection::OM_PASS_GROUP);
            }
        }
        return queued;
    }

    // Position (3 floats) and texture coordinates 0 (4 floats) of every vertex of the patch.
    static std::vector<std::vector<float>>
    patchVertices(const GrassPatchBatch::ClutterPatchRenderable* patch) {
        std::vector<std::vector<float>> vertices;
        const Ogre::VertexData* data = patch->renderOp.vertexData;
        // A null here gives an empty result instead of a crash, which is why a caller that indexes
        // into the result checks its size first.
        if (data == nullptr) {
            return vertices;
        }
        const std::vector<unsigned char> bytes = bytesOf(*data->vertexBufferBinding->getBuffer(0));
        for (size_t v = 0; v < data->vertexCount; ++v) {
            std::vector<float> vertex;
            // Each vertex takes 44 bytes. Entries 0 to 2 of the result are the position, 3 and 4
            // the source texture coordinates, 5 the wind weight and 6 the instance's param. Bytes
            // 12 to 23 and 40 to 43 are not read.
            for (size_t offset : {0u, 4u, 8u, 24u, 28u, 32u, 36u}) {
                vertex.push_back(read<float>(bytes, v * 44 + offset));
            }
            vertices.push_back(vertex);
        }
        return vertices;
    }

    Ogre::Camera* camera = nullptr;
    GrassPatchBatch* batch = nullptr;
};

TEST_F(GrassPatches, InstancesFallIntoTheSquareUnderThemAndPatchesGoWithTheirLastInstance) {
    // The division by 16 rounds down, not towards zero: -0.5 belongs to square -1, and -16.1 to
    // square -2. Truncation would put both sides of the origin into square 0.
    EXPECT_EQ(GrassPatchBatch::getPatchPos({-0.5f, 0, 0}), (Pos{-1, 0}));
    EXPECT_EQ(GrassPatchBatch::getPatchPos({15.9f, 0, 0}), (Pos{0, 0}));
    EXPECT_EQ(GrassPatchBatch::getPatchPos({16, -16.1f, 0}), (Pos{1, -2}));
    ASSERT_EQ(batch->addSrcMesh(blade(0)), 0);
    EXPECT_TRUE(batch->addInstance(1, at(-0.5f, 3)));
    EXPECT_TRUE(batch->addInstance(2, at(15.9f, 3)));
    EXPECT_TRUE(batch->addInstance(3, at(1, 1)));
    // An id in use is refused even when the new position is in another patch, and the count stays
    // at 3.
    EXPECT_FALSE(batch->addInstance(3, at(40, 40)));
    EXPECT_EQ(batch->getInstanceCount(), 3);
    ASSERT_NE(batch->getPatch({-1, 0}), nullptr);
    ASSERT_NE(batch->getPatch({0, 0}), nullptr);
    EXPECT_EQ(batch->getPatch({0, 0})->instanceIds.size(), 2u);
    // The centre is the square's number plus a half, times 16: 0.5 * 16 = 8 for square 0 and -0.5
    // * 16 = -8 for square -1.
    EXPECT_EQ(batch->getPatch({0, 0})->centre, Ogre::Vector3(8, 8, 0));
    EXPECT_EQ(batch->getPatch({-1, 0})->centre, Ogre::Vector3(-8, 8, 0));
    EXPECT_EQ(frame().size(), 2u);

    // Instance 1 was alone in patch (-1, 0), so the patch goes with it, while a second removal of
    // the same id reports false.
    EXPECT_TRUE(batch->removeInstance(1));
    EXPECT_FALSE(batch->removeInstance(1));
    EXPECT_EQ(batch->getPatch({-1, 0}), nullptr);
    EXPECT_EQ(frame().size(), 1u);
    // Updated in place: it stays in its patch wherever it now stands.
    EXPECT_TRUE(batch->updateInstance(2, at(100, 100)));
    EXPECT_FALSE(batch->updateInstance(9, at(0, 0)));
    EXPECT_EQ(batch->getPatch({0, 0})->instanceIds.size(), 2u);
    EXPECT_EQ(batch->getPatchCount(), 1u);
}

TEST_F(GrassPatches, PatchesAreDrawnWithinTheFadeDistanceAndAPatchRadiusOfTheViewer) {
    ASSERT_EQ(batch->addSrcMesh(blade(0)), 0);
    // Patch (0, 0) has its centre at (8, 8): viewers 67 and 68 units away along x.
    ASSERT_TRUE(batch->addInstance(1, at(8, 8)));
    // The limit is the default fade end of 56 plus half the patch's diagonal, 8 * sqrt(2) or about
    // 11.3, together about 67.3. A distance of 67 is therefore inside and 68 outside.
    batch->setViewerPos(8 - 67, 8);
    EXPECT_EQ(frame().size(), 1u);
    batch->setViewerPos(8 - 68, 8);
    EXPECT_EQ(frame().size(), 0u);
    // A shorter fade distance takes effect at once.
    batch->setViewerPos(8 - 40, 8);
    EXPECT_EQ(frame().size(), 1u);
    // With the fade end at 20 the limit drops to about 31.3, so the viewer 40 units away no longer
    // sees the patch.
    batch->setFadeDistance(10, 20);
    EXPECT_EQ(frame().size(), 0u);
    // The fade parameter of the existing patch stays; a new patch takes the new one.
    EXPECT_EQ(batch->getPatch({0, 0})->getCustomParameter(0), Ogre::Vector4(40, 56, 16, 1.0f / 16));
    ASSERT_TRUE(batch->addInstance(2, at(40, 8)));
    // The four values are fade start, fade end, their difference and its reciprocal: 10, 20, 20 -
    // 10 = 10 and 1 / 10.
    EXPECT_EQ(batch->getPatch({2, 0})->getCustomParameter(0), Ogre::Vector4(10, 20, 10, 0.1f));
    // The viewer's position reaches patches at the next setViewerPos only.
    EXPECT_FALSE(batch->getPatch({2, 0})->hasCustomParameter(1));
    batch->setViewerPos(3, 4);
    EXPECT_EQ(batch->getPatch({2, 0})->getCustomParameter(1), Ogre::Vector4(3, 4, 0, 0));
    EXPECT_EQ(batch->getPatch({0, 0})->getCustomParameter(1), Ogre::Vector4(3, 4, 0, 0));
}

TEST_F(GrassPatches, WindWeightIsTheScaledHeightOfMeshesThatSway) {
    ASSERT_EQ(batch->addSrcMesh(blade(GrassPatchBatch::Flag_Wind)), 0);
    ASSERT_EQ(batch->addSrcMesh(blade(0)), 1);
    // Only the wind flag of the mesh differs in a way that matters for the weight: both instances
    // use height scale 2, and they stand in separate patches so that their vertices can be read
    // apart.
    GrassPatchBatch::Instance swaying = at(2, 2, 0);
    swaying.heightScale = 2;
    swaying.param = 5;
    GrassPatchBatch::Instance still = at(40, 2, 1);
    still.heightScale = 2;
    ASSERT_TRUE(batch->addInstance(1, swaying));
    ASSERT_TRUE(batch->addInstance(2, still));
    ASSERT_EQ(frame().size(), 2u);
    const auto swayed = patchVertices(batch->getPatch({0, 0}));
    ASSERT_EQ(swayed.size(), 3u);
    // The weight is the source height times the height scale: 0.5 * 2 = 1 for vertex 1 and 1 * 2 =
    // 2 for vertex 2.
    EXPECT_EQ(swayed[1][5], 1.0f);
    EXPECT_EQ(swayed[2][5], 2.0f);
    EXPECT_EQ(swayed[1][6], 5.0f);
    EXPECT_EQ(swayed[1][3], 1.0f);
    EXPECT_EQ(swayed[1][4], 1.0f);
    for (const auto& vertex : patchVertices(batch->getPatch({2, 0}))) {
        EXPECT_EQ(vertex[5], 0.0f);
    }
}

TEST_F(GrassPatches, OnFlatGroundSlopeFollowingGivesThePlainTurnedPositions) {
    std::vector<std::vector<std::vector<float>>> results;
    // The meshes are numbered in this order, so results[0] is the plain blade, results[1] the
    // skewed one and results[2] the rotated one.
    for (uint32_t flags : {0u, GrassPatchBatch::Flag_SlopeSkew, GrassPatchBatch::Flag_SlopeRotate}) {
        ASSERT_GE(batch->addSrcMesh(blade(flags)), 0);
    }
    for (int32_t mesh = 0; mesh < 3; ++mesh) {
        // The same spot in three patches far apart would turn differently: one patch each,
        // same position, one after another.
        ASSERT_TRUE(batch->addInstance(7, at(3.25f, 5.5f, mesh)));
        ASSERT_EQ(frame().size(), 1u);
        results.push_back(patchVertices(batch->getPatch({0, 0})));
        // Removal frees id 7 for the next pass and drops the patch, so the next one holds the
        // three vertices of its own mesh only.
        ASSERT_TRUE(batch->removeInstance(7));
    }
    for (size_t v = 0; v < 3; ++v) {
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(results[1][v][i], results[0][v][i], 1e-4f) << v << " " << i;
            EXPECT_NEAR(results[2][v][i], results[0][v][i], 1e-4f) << v << " " << i;
        }
    }
    // The turn keeps each vertex's distance from the axis and its height.
    const Ogre::Vector3 p = blade(0).positions[0];
    EXPECT_NEAR(std::hypot(results[0][0][0] - 3.25f, results[0][0][1] - 5.5f), std::hypot(p.x, p.y), 1e-4f);
}

TEST_F(GrassPatches, AVerticalGroundNormalLeavesFinitePositions) {
    ASSERT_EQ(batch->addSrcMesh(blade(GrassPatchBatch::Flag_SlopeSkew)), 0);
    GrassPatchBatch::Instance cliff = at(4, 4);
    // The normal lies flat, so its z is 0. A slope taken as x / z or y / z would divide by zero
    // and spread infinities or NaNs into the positions.
    cliff.groundNormal = Ogre::Vector3(1, 0, 0);
    ASSERT_TRUE(batch->addInstance(1, cliff));
    ASSERT_EQ(frame().size(), 1u);
    for (const auto& vertex : patchVertices(batch->getPatch({0, 0}))) {
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_TRUE(std::isfinite(vertex[i])) << i;
        }
    }
}

TEST_F(GrassPatches, APatchNeverOutgrowsItsSixteenBitIndicesAndUnknownMeshesAreRefused) {
    GrassPatchBatch::SrcMesh big = blade(0);
    // The positions, texture coordinates and normals must grow together, because a mesh whose
    // arrays differ in length is refused. The indices remain 0, 1, 2.
    big.positions.assign(30000, Ogre::Vector3(0, 0, 0));
    big.uvs.assign(30000, Ogre::Vector2(0, 0));
    big.normals.assign(30000, Ogre::Vector3(0, 0, 1));
    ASSERT_EQ(batch->addSrcMesh(big), 0);
    ASSERT_EQ(batch->addSrcMesh(blade(0)), 1);
    EXPECT_TRUE(batch->addInstance(1, at(1, 1)));
    EXPECT_TRUE(batch->addInstance(2, at(2, 2)));
    // 90,000 vertices would not fit: refused, the patch untouched.
    EXPECT_FALSE(batch->addInstance(3, at(3, 3)));
    EXPECT_EQ(batch->getPatch({0, 0})->vertexCount, 60000);
    EXPECT_TRUE(batch->addInstance(4, at(4, 4, 1)));
    // Swapping the small mesh for the big one would take the patch from 60,003 to 60,003 - 3 +
    // 30,000 = 90,000 vertices, so an update is held to the same limit as an addition.
    EXPECT_FALSE(batch->updateInstance(4, at(4, 4, 0)));
    // A patch elsewhere takes it.
    EXPECT_TRUE(batch->addInstance(3, at(30, 3)));
    // Two meshes exist, numbered 0 and 1, so 2 is the first number past the end and -1 lies before
    // the start.
    EXPECT_FALSE(batch->addInstance(5, at(1, 1, 2)));
    EXPECT_FALSE(batch->addInstance(6, at(1, 1, -1)));

    GrassPatchBatch::SrcMesh broken = blade(0);
    broken.uvs.pop_back();
    EXPECT_EQ(batch->addSrcMesh(broken), -1);
    broken = blade(0);
    // With three vertices the highest valid index is 2; an index of 3 would read past the arrays.
    broken.indices = {0, 1, 3};
    EXPECT_EQ(batch->addSrcMesh(broken), -1);
}

TEST_F(GrassPatches, AnUnknownMaterialNameKeepsTheMaterialForNewPatches) {
    Ogre::MaterialManager::getSingleton().create("Grass", Ogre::RGN_DEFAULT);
    batch->setMaterial("Grass");
    // The lookup fails before the stored material is replaced, so the batch still holds the
    // earlier one after the exception.
    EXPECT_THROW(batch->setMaterial("NoSuchGrass"), Ogre::ItemIdentityException);
    ASSERT_TRUE(batch->getMaterial());
    EXPECT_EQ(batch->getMaterial()->getName(), "Grass");
    ASSERT_EQ(batch->addSrcMesh(blade(0)), 0);
    ASSERT_TRUE(batch->addInstance(1, at(1, 1)));
    ASSERT_TRUE(batch->getPatch({0, 0})->getMaterial());
    EXPECT_EQ(batch->getPatch({0, 0})->getMaterial()->getName(), "Grass");
}

} // namespace
