// Placed terrain assets in their cell batches: the vertex bytes of each batch layout, cells and
// batches coming and going with their instances, deferred builds, level-of-detail changes,
// instance colours and render queues.
#include "TerrainAssetScene.h"

#include "plugin/StaticMeshBatch.h"

#include <OgreSceneNode.h>

#include <cmath>
#include <optional>

namespace {

// Packs the values as they lie in memory, four bytes to a float, so that an expected vertex can be
// set beside the bytes of a real buffer; ten floats become 40 bytes.
std::vector<unsigned char> floatBytes(std::initializer_list<float> values) {
    std::vector<unsigned char> out(values.size() * 4);
    std::memcpy(out.data(), values.begin(), out.size());
    return out;
}

// A colour is appended as its raw bit pattern. Passed through floatBytes it would first be
// converted to a float number and lose its bits.
void appendWord(std::vector<unsigned char>& bytes, uint32_t word) {
    const auto* b = reinterpret_cast<const unsigned char*>(&word);
    bytes.insert(bytes.end(), b, b + 4);
}

// The tests built on this fixture call loadAssets first, then change the manager and inspect the
// outcome through batchesOf and vertexBytes.
class TerrainAssetBatches : public TerrainAssetScene {
protected:
    // Assets "plain" (diffuse only), "mapped" (normal map), "painted" (coloured by the
    // instance's "paint"), "meshColour" (normal map and the mesh's colours) on mesh "tri";
    // "levels" with LODs 0-2 and 3-5; "queued" on the equal-depth material.
    void loadAssets() {
        // The mesh has to exist before the JSON is read, because loading an asset already copies
        // its geometry. It carries every element the entries below may ask for, tangent and colour
        // included.
        makeMesh("tri", triangle(), {{0, 1, 2}}, fullElements());
        // The order of the entries matters to the expected vertex bytes: d256.tga is met first and
        // takes layer 0 of its size class, so n256.tga gets layer 1, also in "meshColour", which
        // names no diffuse texture itself.
        ASSERT_TRUE(loadJson(R"({"assetList": [
            {"name": "plain", "def": {"lodList": [{"mesh": "tri", "subMeshList": [{"mat": "mat", "dif": "d256.tga"}]}]}},
            {"name": "mapped", "def": {"lodList": [{"mesh": "tri", "subMeshList": [
                {"mat": "mat", "dif": "d256.tga", "nor": "n256.tga", "asg": "d256.tga"}]}]}},
            {"name": "painted", "def": {"lodList": [{"mesh": "tri", "subMeshList": [
                {"mat": "mat", "dif": "d256.tga", "color": "paint"}]}]}},
            {"name": "meshColour", "def": {"lodList": [{"mesh": "tri", "subMeshList": [
                {"mat": "mat", "nor": "n256.tga", "vertexColors": true}]}]}},
            {"name": "levels", "def": {"lodList": [{"mesh": "tri", "maxLod": 2, "subMeshList": [{"mat": "mat"}]},
                                                   {"mesh": "tri", "maxLod": 5, "subMeshList": [{"mat": "mat", "shadow": false}]}]}},
            {"name": "queued", "def": {"lodList": [{"mesh": "tri", "subMeshList": [{"mat": "matD"}]}]}},
            {"name": "lessQueued", "def": {"lodList": [{"mesh": "tri", "subMeshList": [{"mat": "matL", "shadowOnly": true}]}]}}
        ]})"))
            << log;
    }

    // A cell that does not exist gives the same empty list as a cell without batches; tests that
    // must tell them apart ask getCells. The pointers stay the manager's and go stale once a batch
    // loses its last instance.
    std::vector<StaticMeshBatch*> batchesOf(int32_t cx, int32_t cy) const {
        std::vector<StaticMeshBatch*> out;
        const auto found = manager.getCells().find({cx, cy});
        if (found != manager.getCells().end()) {
            for (const auto& [key, batch] : found->second.batches) {
                out.push_back(batch);
            }
        }
        return out;
    }

    // Reads the vertices the way a renderer would get them, through the batch's render operation,
    // and takes buffer 0 of the binding.
    static std::vector<unsigned char> vertexBytes(StaticMeshBatch* batch) {
        Ogre::RenderOperation op;
        batch->getRenderOperation(op);
        // A batch that is registered but not yet built offers no vertex data; the empty result is
        // what the deferred-build test looks for.
        if (op.vertexData == nullptr) {
            return {};
        }
        return bytesOf(*op.vertexData->vertexBufferBinding->getBuffer(0));
    }
};

// One batch layout: the asset that leads to it, its bytes per vertex and the second vertex
// expected in it. The name becomes the suffix of the test's name, so it may hold only letters,
// digits and underscores.
struct GoldenCase {
    const char* name;
    const char* asset;
    size_t vertexSize;
    std::vector<unsigned char> secondVertex;
};

class BatchVertexBytes : public TerrainAssetBatches, public ::testing::WithParamInterface<GoldenCase> {};

// The second vertex of the triangle (position (1, 0, 0), normal +z, coordinates (1, 0),
// tangent (1, 0, 0, 1), colour 0x55667788) placed at (10, 20, 30), scale 2, turned a quarter
// about +x: y goes to z, z to -y.
TEST_P(BatchVertexBytes, SecondVertexInWorldSpace) {
    const GoldenCase& c = GetParam();
    loadAssets();
    const Ogre::Quaternion quarter(Ogre::Degree(90), Ogre::Vector3::UNIT_X);
    // The local point (1, 0, 0) doubles to (2, 0, 0), lies on the turning axis and so stays put,
    // and moves to (12, 20, 30). The normal +z becomes (0, -1, 0). Every case passes "paint", but
    // only the "painted" asset takes its colour from it.
    ASSERT_TRUE(
        manager.addAsset(1, c.asset, Ogre::Vector3(10, 20, 30), quarter, 2.0f, 0, {{"paint", 0xFF0A0B0C}}));
    const std::vector<StaticMeshBatch*> batches = batchesOf(0, 0);
    ASSERT_EQ(batches.size(), 1u);
    const std::vector<unsigned char> bytes = vertexBytes(batches[0]);
    // One instance of a three-vertex mesh is all the batch holds. The check must be fatal, since
    // the slice below reads up to twice the vertex size.
    ASSERT_EQ(bytes.size(), 3 * c.vertexSize);
    std::vector<unsigned char> second(bytes.begin() + long(c.vertexSize),
                                      bytes.begin() + long(2 * c.vertexSize));
    // Rounding of the quarter turn leaves tiny values where zero is meant: compare floats
    // near, colour words exactly.
    ASSERT_EQ(second.size(), c.secondVertex.size());
    for (size_t at = 0; at + 4 <= second.size(); at += 4) {
        float got = 0;
        float want = 0;
        std::memcpy(&got, second.data() + at, 4);
        std::memcpy(&want, c.secondVertex.data() + at, 4);
        // The colour is the last word of the 44- and 60-byte layouts, at offsets 40 and 56. Read
        // as a float, 0xFF0A0B0C is about -1.8e38, where a tolerance of 1e-5 means nothing. A new
        // layout with a colour has to be added to this condition.
        const bool colourWord = (c.vertexSize == 44 || c.vertexSize == 60) && at + 4 == c.vertexSize;
        if (colourWord) {
            EXPECT_EQ(std::vector(second.begin() + long(at), second.end()),
                      std::vector(c.secondVertex.begin() + long(at), c.secondVertex.end()));
        } else {
            EXPECT_NEAR(got, want, 1e-5f) << "byte " << at;
        }
    }
}

// Ten floats make the 40-byte vertex and fourteen the 56-byte one with a tangent; the optional
// colour adds four bytes, giving 44 and 60.
std::vector<unsigned char> golden(std::initializer_list<float> floats, std::optional<uint32_t> colour = {}) {
    std::vector<unsigned char> bytes = floatBytes(floats);
    if (colour) {
        appendWord(bytes, *colour);
    }
    return bytes;
}

// The four cases cover each pairing of tangent and colour: 40 bytes plain, 16 more for a tangent,
// 4 more for a colour.
INSTANTIATE_TEST_SUITE_P(
    Layouts, BatchVertexBytes,
    ::testing::Values(
        // Diffuse layer 0, no normal map: the layer word is 0 - 256.
        GoldenCase{"Plain40", "plain", 40, golden({12, 20, 30, 0, -1, 0, 1, 0, 0, -256})},
        // Diffuse 0, normal 1, third 0 (d256 again): 256; the tangent turned, w kept.
        GoldenCase{"Tangent56", "mapped", 56, golden({12, 20, 30, 0, -1, 0, 1, 0, 0, 256, 1, 0, 0, 1})},
        GoldenCase{"InstanceColour44", "painted", 44,
                   golden({12, 20, 30, 0, -1, 0, 1, 0, 0, -256}, 0xFF0A0B0C)},
        // The mesh's own colour bytes; normal layer 1 (n256 after d256 in its class).
        GoldenCase{"TangentAndMeshColour60", "meshColour", 60,
                   golden({12, 20, 30, 0, -1, 0, 1, 0, 0, 256, 1, 0, 0, 1}, 0x55667788)}),
    [](const auto& info) { return std::string(info.param.name); });

// The type has to be looked up before anything is created; a cell made first would stay behind
// empty, with no instance whose removal could take it away.
TEST_F(TerrainAssetBatches, AnUnknownTypeIsRefusedAndLeavesNoCell) {
    loadAssets();
    EXPECT_FALSE(manager.addAsset(1, "ghost", Ogre::Vector3(5, 5, 0), Ogre::Quaternion::IDENTITY, 1, 0, {}));
    EXPECT_TRUE(logged("WARNING: Asset named 'ghost' not found!"));
    EXPECT_TRUE(manager.getCells().empty());
    EXPECT_TRUE(manager.getInstances().empty());
}

TEST_F(TerrainAssetBatches, CellsAndBatchesComeWithTheFirstInstanceAndGoWithTheLast) {
    loadAssets();
    const size_t nodesBefore = manager.getRootNode()->numChildren();
    // Cells are 64 units wide and their index rounds down: 63.9 falls in cell 0, 64.0 in cell 1,
    // and -0.5 in cell -1, where plain truncation would put it in cell 0.
    ASSERT_TRUE(
        manager.addAsset(1, "plain", Ogre::Vector3(63.9f, 0, 0), Ogre::Quaternion::IDENTITY, 1, 0, {}));
    ASSERT_TRUE(
        manager.addAsset(2, "plain", Ogre::Vector3(64.0f, 0, 0), Ogre::Quaternion::IDENTITY, 1, 0, {}));
    ASSERT_TRUE(
        manager.addAsset(3, "plain", Ogre::Vector3(-0.5f, -0.5f, 0), Ogre::Quaternion::IDENTITY, 1, 0, {}));
    EXPECT_EQ(batchesOf(0, 0).size(), 1u);
    EXPECT_EQ(batchesOf(1, 0).size(), 1u);
    EXPECT_EQ(batchesOf(-1, -1).size(), 1u);
    // Each cell hangs one child under the root node, so three new cells add three, and removing
    // the only instance of one takes its node away again.
    EXPECT_EQ(manager.getRootNode()->numChildren(), nodesBefore + 3);
    manager.removeAsset(2);
    EXPECT_EQ(manager.getCells().count({1, 0}), 0u);
    EXPECT_EQ(manager.getRootNode()->numChildren(), nodesBefore + 2);
    manager.removeAsset(2); // unknown now: nothing happens
    // After removal the id is free, and the cell and batch are made anew. The 120 bytes checked
    // below are a single mesh, so nothing of the earlier instance is left.
    ASSERT_TRUE(
        manager.addAsset(2, "plain", Ogre::Vector3(64.0f, 0, 0), Ogre::Quaternion::IDENTITY, 1, 0, {}));
    ASSERT_EQ(batchesOf(1, 0).size(), 1u);
    EXPECT_EQ(vertexBytes(batchesOf(1, 0)[0]).size(), 3u * 40u);
}

TEST_F(TerrainAssetBatches, DeferredChangesBuildEachTouchedBatchOnceAndAnEmptiedBatchGoesAtOnce) {
    loadAssets();
    // With this set, addAsset only marks the batches it touches as dirty; their buffers wait for
    // buildDirtyBatches.
    manager.deferBatchBuild = true;
    for (int32_t id = 1; id <= 3; ++id) {
        ASSERT_TRUE(manager.addAsset(id, "plain", Ogre::Vector3(float(id), 0, 0), Ogre::Quaternion::IDENTITY,
                                     1, 0, {}));
    }
    ASSERT_TRUE(manager.addAsset(4, "mapped", Ogre::Vector3(9, 0, 0), Ogre::Quaternion::IDENTITY, 1, 0, {}));
    // Four instances but two batches: the three "plain" ones share one, while "mapped" has a
    // larger vertex and needs its own.
    EXPECT_EQ(manager.getDirtyBatches().size(), 2u);
    for (StaticMeshBatch* batch : batchesOf(0, 0)) {
        EXPECT_TRUE(vertexBytes(batch).empty()); // nothing built yet
    }
    // Removing the only "mapped" instance destroys its batch and takes it off the dirty set.
    manager.removeAsset(4);
    EXPECT_EQ(manager.getDirtyBatches().size(), 1u);
    ASSERT_EQ(batchesOf(0, 0).size(), 1u);
    manager.buildDirtyBatches();
    manager.deferBatchBuild = false;
    EXPECT_TRUE(manager.getDirtyBatches().empty());
    // Three instances of three vertices at 40 bytes: 360 bytes from a single build.
    EXPECT_EQ(vertexBytes(batchesOf(0, 0)[0]).size(), 3u * 3u * 40u);
}

TEST_F(TerrainAssetBatches, ALodChangeInsideOneEntryKeepsTheMeshesAndAcrossEntriesRedrawsThem) {
    loadAssets();
    ASSERT_TRUE(manager.addAsset(1, "levels", Ogre::Vector3(1, 1, 0), Ogre::Quaternion::IDENTITY, 1, 1, {}));
    StaticMeshBatch* first = batchesOf(0, 0).at(0);
    EXPECT_TRUE(first->getCastShadows());
    // Levels 1 and 2 both lie in the first entry (0-2), so only the recorded level changes and the
    // batch must still be the same object.
    manager.setAssetLod(1, 2);
    EXPECT_EQ(manager.getInstances().at(1).lod, 2);
    EXPECT_EQ(batchesOf(0, 0), std::vector<StaticMeshBatch*>{first});
    // Level 3 belongs to the second entry (3-5): the mesh leaves its old batch, which is emptied
    // and goes. The pointer in first must not be used from here on.
    manager.setAssetLod(1, 3);
    EXPECT_EQ(manager.getInstances().at(1).lod, 3);
    // The second entry casts no shadow: another batch key.
    ASSERT_EQ(batchesOf(0, 0).size(), 1u);
    EXPECT_FALSE(batchesOf(0, 0)[0]->getCastShadows());
    // Past every entry it stays registered without meshes.
    manager.setAssetLod(1, 9);
    EXPECT_EQ(manager.getInstances().count(1), 1u);
    EXPECT_TRUE(batchesOf(0, 0).empty());
}

TEST_F(TerrainAssetBatches, AnInstanceWithoutItsColourVariableIsMagenta) {
    loadAssets();
    ASSERT_TRUE(manager.addAsset(1, "painted", Ogre::Vector3(1, 1, 0), Ogre::Quaternion::IDENTITY, 1, 0, {}));
    const std::vector<unsigned char> bytes = vertexBytes(batchesOf(0, 0).at(0));
    ASSERT_EQ(bytes.size(), 3u * 44u);
    uint32_t colour = 0;
    // The colour follows the 40 bytes of the plain layout. 0xFFFF00FF is opaque with green at
    // zero, which is magenta whether red or blue comes first.
    std::memcpy(&colour, bytes.data() + 40, 4);
    EXPECT_EQ(colour, 0xFFFF00FFu);
}

TEST_F(TerrainAssetBatches, RenderQueueShadowsAndVisibilityFollowMaterialAndFlags) {
    loadAssets();
    // The x positions 1, 70 and 140 fall in cells 0, 1 and 2, so every asset is alone in its cell
    // and at(0) can only be its batch.
    ASSERT_TRUE(manager.addAsset(1, "queued", Ogre::Vector3(1, 1, 0), Ogre::Quaternion::IDENTITY, 1, 0, {}));
    ASSERT_TRUE(
        manager.addAsset(2, "lessQueued", Ogre::Vector3(70, 1, 0), Ogre::Quaternion::IDENTITY, 1, 0, {}));
    ASSERT_TRUE(manager.addAsset(3, "plain", Ogre::Vector3(140, 1, 0), Ogre::Quaternion::IDENTITY, 1, 0, {}));
    EXPECT_EQ(batchesOf(0, 0).at(0)->getRenderQueueGroup(), 61);
    StaticMeshBatch* shadowOnly = batchesOf(1, 0).at(0);
    EXPECT_EQ(shadowOnly->getRenderQueueGroup(), 60);
    // A shadow-only entry is marked by its visibility flags, while its render queue stays the same
    // 60 as that of the "plain" batch.
    EXPECT_EQ(shadowOnly->getVisibilityFlags(), 2u);
    EXPECT_EQ(batchesOf(2, 0).at(0)->getRenderQueueGroup(), 60);
    EXPECT_TRUE(batchesOf(2, 0).at(0)->getCastShadows());
}

TEST_F(TerrainAssetBatches, AMeshTheBatchRefusesIsLoggedAndNotWritten) {
    loadAssets();
    ASSERT_TRUE(manager.addAsset(1, "plain", Ogre::Vector3(1, 1, 0), Ogre::Quaternion::IDENTITY, 1, 0, {}));
    StaticMeshBatch* batch = batchesOf(0, 0).at(0);
    // A key claiming a normal map asks for 56-byte vertices from the 40-byte batch.
    const TerrainAssetType& mapped = manager.getAssetTypes().at("mapped");
    const SubMeshKey& key = mapped.lods[0].subMeshes[0].key;
    // Called directly, because addAsset chooses the batch by the key and would not bring this pair
    // together. Instance 2 is never registered; it is just the id the mesh would be filed under.
    manager.writeInstanceMesh(batch, 2, manager.getGeometryCache().at(key), key, 0, Ogre::Matrix4::IDENTITY,
                              Ogre::Quaternion::IDENTITY);
    EXPECT_TRUE(logged("does not fit its batch's layout"));
    // The count for instance 2 shows that the refused mesh left no entry, and the total shows that
    // instance 1's mesh is still there.
    EXPECT_EQ(batch->getMeshCount(2), 0);
    EXPECT_EQ(batch->getMeshCount(), 1);
}

} // namespace
