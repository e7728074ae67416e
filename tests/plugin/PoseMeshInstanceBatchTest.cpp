// The pose mesh batch without a render system: the shared geometry with its pose offsets, the
// instance buffer's capacity by powers of two, the 68-byte instance record with its packed
// weights, and culling instance by instance.
#include "PluginTestScene.h"

#include "plugin/PoseMeshInstanceBatch.h"

#include <OgreCamera.h>
#include <OgreException.h>
#include <OgrePose.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <memory>
#include <vector>

namespace {

// Drives a pose mesh batch through the calls an engine frame would make and reads its buffers back
// byte by byte. A test gives the batch one source mesh, adds, updates or removes instances by id,
// then runs frame(), which shows the batch a camera, offers it to a render queue and returns the
// instance count of its render operation. Vertex buffer 0 holds the shared vertices and buffer 1
// the instance records, so the byte checks look at those two. Reading records makes sense after
// frame(), because what they hold depends on what the camera sees.
class PoseMeshBatch : public PluginTestScene {
protected:
    // The base SetUp has to come first: it starts the plug-in and registers the factories through
    // which create() makes batches. The node stays at the origin without rotation, so an
    // instance's own translation is also its place in the world.
    void SetUp() override {
        PluginTestScene::SetUp();
        Ogre::SceneNode* root = scene.sceneManager->getRootSceneNode();
        camera = addCamera(Ogre::Vector3(0, 0, 50), 1000);
        node = root->createChildSceneNode();
    }

    // A unit square in the xy plane: four vertices, two triangles; vertex 2 is white.
    static PoseMeshInstanceBatch::SrcMesh square() {
        PoseMeshInstanceBatch::SrcMesh mesh;
        mesh.bounds = Ogre::AxisAlignedBox(Ogre::Vector3(0, 0, 0), Ogre::Vector3(1, 1, 0));
        mesh.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        mesh.normals = std::vector<Ogre::Vector3>(4, Ogre::Vector3::UNIT_Z);
        mesh.uvs = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        // Three colours for four vertices are accepted, and vertex 3, which has none, counts as
        // not white. Vertex 1 is one step short of white in its last byte, which shows that the
        // marker test is exact.
        mesh.colours = {0xFF000000, 0xFFFFFFFE, 0xFFFFFFFF};
        mesh.indices = {0, 1, 2, 0, 2, 3};
        return mesh;
    }

    // The counter gives each batch a new name (poses1, poses2), since a scene manager refuses two
    // objects of one type with the same name. 7 and 8 are the marker values that reach the white
    // vertex.
    PoseMeshInstanceBatch* makeBatch(const std::vector<Ogre::Pose*>& poses = {}) {
        auto* batch = create<PoseMeshInstanceBatch>(("poses" + std::to_string(++made)).c_str());
        node->attachObject(batch);
        batch->setSrcMesh(square(), poses, 7, 8);
        return batch;
    }

    // The translation goes into the last column, so x is the fourth float of the first row (byte
    // 12 of a record) and y the fourth of the second row (byte 28).
    static PoseMeshInstanceBatch::Instance at(float x, float y) {
        PoseMeshInstanceBatch::Instance instance;
        instance.transform.makeTrans(x, y, 0);
        return instance;
    }

    // One frame: the number of instance records written, or nothing when not queued.
    std::optional<size_t> frame(PoseMeshInstanceBatch* batch) {
        // The order matters: the camera must be known before the queue update, which decides by it
        // what is visible, and the render operation is read last so that its count belongs to this
        // frame. The queue is new on each call, so an entry from an earlier frame can't be
        // mistaken for this one.
        batch->_notifyCurrentCamera(camera);
        Ogre::RenderQueue queue;
        batch->_updateRenderQueue(&queue);
        Ogre::RenderOperation op;
        batch->getRenderOperation(op);
        return isQueued(queue, batch) ? std::optional<size_t>(op.numberOfInstances) : std::nullopt;
    }

    // The buffer binding and its declaration elements must come and go together: a declared
    // element without a buffer, or the reverse, fails the check here. The buffer is sized by
    // capacity, not by the number of instances.
    static bool hasInstanceStream(PoseMeshInstanceBatch* batch) {
        Ogre::RenderOperation op;
        batch->getRenderOperation(op);
        const bool bound = op.vertexData->vertexBufferBinding->isBufferBound(1);
        const bool declared = op.vertexData->vertexDeclaration->findElementBySemantic(
                                  Ogre::VES_TEXTURE_COORDINATES, 1) != nullptr;
        EXPECT_EQ(bound, declared);
        if (bound) {
            EXPECT_EQ(op.vertexData->vertexBufferBinding->getBuffer(1)->getNumVertices(),
                      batch->getCapacity());
            EXPECT_TRUE(op.vertexData->vertexBufferBinding->getBuffer(1)->isInstanceData());
        }
        return bound;
    }

    // Returns the whole buffer, capacity times 68 bytes, and needs a bound instance stream.
    // Records past the frame's instance count have no defined content for the tests.
    static std::vector<unsigned char> instanceBytes(PoseMeshInstanceBatch* batch) {
        Ogre::RenderOperation op;
        batch->getRenderOperation(op);
        return bytesOf(*op.vertexData->vertexBufferBinding->getBuffer(1));
    }

    Ogre::Camera* camera = nullptr;
    Ogre::SceneNode* node = nullptr;
    int made = 0;
};

// The capacity is the smallest power of two that holds the instances, and 0 for none. Adding a
// third goes from 2 to 4, a fourth still fits, and a fifth needs 8. On the way down, four and
// three instances keep 4, two need 2, one needs 1, and the last removal drops the stream
// altogether.
TEST_F(PoseMeshBatch, CapacityDoublesAsInstancesComeAndHalvesAsTheyGo) {
    PoseMeshInstanceBatch* batch = makeBatch();
    EXPECT_EQ(batch->getCapacity(), 0u);
    EXPECT_FALSE(hasInstanceStream(batch));
    std::vector<uint32_t> capacities;
    for (uint32_t id = 1; id <= 5; ++id) {
        batch->addInstance(id, at(0, 0));
        capacities.push_back(batch->getCapacity());
        EXPECT_TRUE(hasInstanceStream(batch));
    }
    EXPECT_EQ(capacities, (std::vector<uint32_t>{1, 2, 4, 4, 8}));
    capacities.clear();
    for (uint32_t id = 1; id <= 5; ++id) {
        batch->removeInstance(id);
        capacities.push_back(batch->getCapacity());
    }
    EXPECT_EQ(capacities, (std::vector<uint32_t>{4, 4, 2, 1, 0}));
    EXPECT_EQ(batch->getInstanceCount(), 0u);
    EXPECT_FALSE(hasInstanceStream(batch));
    EXPECT_EQ(frame(batch), std::nullopt);
}

// Adds of one id are counted while its record exists once. Two adds need two removals, and the
// instance count stays 1 until the second.
TEST_F(PoseMeshBatch, AnIdAddedTwiceIsDrawnOnceUntilRemovedTwice) {
    PoseMeshInstanceBatch* batch = makeBatch();
    batch->addInstance(7, at(0, 0));
    batch->addInstance(7, at(1, 0));
    EXPECT_EQ(batch->getInstanceCount(), 1u);
    EXPECT_EQ(frame(batch), std::optional<size_t>(1));
    // The second add replaced the record.
    EXPECT_EQ(read<float>(instanceBytes(batch), 12), 1.0f);
    batch->removeInstance(7);
    EXPECT_EQ(frame(batch), std::optional<size_t>(1));
    // An update replaces the record without counting as an add, so the single removal below is
    // enough to end the instance.
    batch->updateInstance(7, at(2, 0));
    EXPECT_EQ(frame(batch), std::optional<size_t>(1));
    EXPECT_EQ(read<float>(instanceBytes(batch), 12), 2.0f);
    batch->removeInstance(7);
    EXPECT_EQ(frame(batch), std::nullopt);
    // Unknown ids change nothing.
    batch->updateInstance(9, at(0, 0));
    batch->removeInstance(9);
    EXPECT_EQ(batch->getInstanceCount(), 0u);
    EXPECT_EQ(frame(batch), std::nullopt);
}

TEST_F(PoseMeshBatch, TheInstanceRecordCarriesRowsPackedWeightsParameterLayerAndColour) {
    PoseMeshInstanceBatch* batch = makeBatch();
    // word48 holds the first weight in its low half and the second in its high half; the third
    // weight is the low half of the word at byte 52. A weight w becomes w * 65535 with the
    // fraction dropped: 0.5 gives 32767 (0x7FFF) and 0.25 gives 16383 (0x3FFF).
    struct Case {
        const char* what;
        std::array<float, 3> weights;
        uint32_t word48;
        uint32_t lowHalf52;
    };
    const Case cases[] = {
        {"in range", {1, 0.5f, 0}, 0x7FFFFFFFu, 0},
        {"quarter", {0.25f, 0, 1}, 0x00003FFFu, 0xFFFF},
        // Out of range: clamped, never wrapped.
        {"above one and below zero", {1.5f, -0.25f, 2}, 0x0000FFFFu, 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PoseMeshInstanceBatch::Instance instance = at(0.5f, -1);
        // An entry off the diagonal tells rows from columns: written by rows it is float 1 of the
        // record, transposed it would be float 4.
        instance.transform[0][1] = 0.25f;
        instance.weights = c.weights;
        // Wider than 16 bits on purpose: just the low half, 0x2345, is kept, in the high half of
        // the word at byte 52.
        instance.param = 0x12345;
        instance.layer = 6;
        instance.colour = 0xAABBCCDD;
        batch->addInstance(1, instance);
        ASSERT_EQ(frame(batch), std::optional<size_t>(1));
        const std::vector<unsigned char> bytes = instanceBytes(batch);
        ASSERT_EQ(bytes.size(), 68u);
        const std::vector<float> rows{1, 0.25f, 0, 0.5f, 0, 1, 0, -1, 0, 0, 1, 0};
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(read<float>(bytes, i * 4), rows[i]) << i;
        }
        EXPECT_EQ(read<uint32_t>(bytes, 48), c.word48);
        EXPECT_EQ(read<uint32_t>(bytes, 52), c.lowHalf52 | (0x2345u << 16));
        EXPECT_EQ(read<uint32_t>(bytes, 56), 0u);
        EXPECT_EQ(read<float>(bytes, 60), 6.0f);
        EXPECT_EQ(read<uint32_t>(bytes, 64), 0xAABBCCDDu);
        // Removing the instance empties the batch again, so the next case starts from capacity 0
        // and its buffer is again exactly one record.
        batch->removeInstance(1);
    }
}

// Instances 1 and 3 lie 1000 units to the side of a camera 50 units away, far outside its view.
// The visible one is written as record 0 although it was added second, so records are packed
// without gaps. Culling leaves the capacity alone: three instances still need 4.
TEST_F(PoseMeshBatch, OnlyInstancesTheCameraSeesAreWritten) {
    PoseMeshInstanceBatch* batch = makeBatch();
    batch->addInstance(1, at(1000, 0));
    EXPECT_EQ(frame(batch), std::nullopt);
    batch->addInstance(2, at(3, 2));
    batch->addInstance(3, at(0, -1000));
    EXPECT_EQ(frame(batch), std::optional<size_t>(1));
    EXPECT_EQ(read<float>(instanceBytes(batch), 12), 3.0f);
    EXPECT_EQ(batch->getCapacity(), 4u);
}

TEST_F(PoseMeshBatch, TheSharedVerticesCarryMarkersTangentsAndUpToThreePoseOffsets) {
    std::vector<std::unique_ptr<Ogre::Pose>> owned;
    std::vector<Ogre::Pose*> poses;
    // Pose j shifts vertex j by (j + 1, 0, 0.5), so an offset found in the wrong slot or at the
    // wrong vertex shows. The fourth pose is one more than the layout takes and must leave no
    // trace.
    for (int j = 0; j < 4; ++j) {
        owned.push_back(std::make_unique<Ogre::Pose>(0));
        owned.back()->addVertex(size_t(j % 4), Ogre::Vector3(float(j + 1), 0, 0.5f));
        poses.push_back(owned.back().get());
    }
    auto* batch = create<PoseMeshInstanceBatch>("layout");
    node->attachObject(batch);
    PoseMeshInstanceBatch::SrcMesh mesh = square();
    mesh.tangents = std::vector<Ogre::Vector4>(4, Ogre::Vector4(0, 1, 0, -1));
    batch->setSrcMesh(mesh, poses, 7, 8);

    Ogre::RenderOperation op;
    batch->getRenderOperation(op);
    const Ogre::VertexDeclaration& declaration = *op.vertexData->vertexDeclaration;
    // 40 bytes that end with the two markers, 16 for the tangent and 12 for each of three poses
    // make 92. The pose offsets then start at bytes 56, 68 and 80, as texture coordinate sets 5 to
    // 7.
    EXPECT_EQ(declaration.getVertexSize(0), 40u + 16u + 3u * 12u);
    EXPECT_EQ(declaration.findElementBySemantic(Ogre::VES_TANGENT)->getOffset(), 40u);
    for (uint16_t j = 0; j < 3; ++j) {
        const Ogre::VertexElement* pose =
            declaration.findElementBySemantic(Ogre::VES_TEXTURE_COORDINATES, 5 + j);
        ASSERT_NE(pose, nullptr);
        EXPECT_EQ(pose->getOffset(), 56u + 12u * j);
    }
    EXPECT_EQ(declaration.findElementBySemantic(Ogre::VES_TEXTURE_COORDINATES, 8), nullptr);
    EXPECT_EQ(op.indexData->indexCount, 6u);

    const std::vector<unsigned char> bytes = bytesOf(*op.vertexData->vertexBufferBinding->getBuffer(0));
    const size_t stride = 92;
    for (size_t v = 0; v < 4; ++v) {
        SCOPED_TRACE(v);
        // Only vertex 2 is pure white: it carries the marker values.
        EXPECT_EQ(read<float>(bytes, v * stride + 32), v == 2 ? 7.0f : 0.0f);
        EXPECT_EQ(read<float>(bytes, v * stride + 36), v == 2 ? 8.0f : 0.0f);
        // The tangent (0, 1, 0, -1) starts at byte 40, so its y is at 44 and its w, the sign, at
        // 52.
        EXPECT_EQ(read<float>(bytes, v * stride + 44), 1.0f);
        EXPECT_EQ(read<float>(bytes, v * stride + 52), -1.0f);
        for (size_t j = 0; j < 3; ++j) {
            // Pose j moves vertex j only.
            EXPECT_EQ(read<float>(bytes, v * stride + 56 + 12 * j), v == j ? float(j + 1) : 0.0f) << j;
            EXPECT_EQ(read<float>(bytes, v * stride + 64 + 12 * j), v == j ? 0.5f : 0.0f) << j;
        }
    }
}

TEST_F(PoseMeshBatch, ASourceWithMissingPerVertexValuesIsRefusedAndTheOldGeometryKept) {
    PoseMeshInstanceBatch* batch = makeBatch();
    batch->addInstance(1, at(0, 0));
    PoseMeshInstanceBatch::SrcMesh shortNormals = square();
    shortNormals.normals.pop_back();
    PoseMeshInstanceBatch::SrcMesh shortTangents = square();
    shortTangents.tangents = {Ogre::Vector4(1, 0, 0, 1)};
    PoseMeshInstanceBatch::SrcMesh wildIndex = square();
    wildIndex.indices.back() = 4;
    // Each source breaks one rule: three normals for four vertices, one tangent for four, and an
    // index of 4 where the last vertex is 3. Tangents may be left out entirely, as square() does,
    // but not in part.
    for (const auto* mesh : {&shortNormals, &shortTangents, &wildIndex}) {
        EXPECT_THROW(batch->setSrcMesh(*mesh, {}, 0, 0), Ogre::InvalidParametersException);
    }
    Ogre::RenderOperation op;
    batch->getRenderOperation(op);
    EXPECT_EQ(op.vertexData->vertexCount, 4u);
    // The instance added before the refusals is still there and still drawn with the first
    // geometry.
    EXPECT_EQ(frame(batch), std::optional<size_t>(1));
}

} // namespace
