// The mesh batch without a render system: placed copies of sub-meshes merged into one vertex
// and one index buffer, with per-vertex slot values, tangents only when all have them, and
// index width chosen by the vertices the indices address.
#include "PluginTestScene.h"

#include "plugin/MeshBatch.h"

#include <OgreHardwareBufferManager.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgreSceneManager.h>
#include <OgreSubMesh.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace {

// Geometry for a sub-mesh of its own (one interleaved buffer, 16-bit indices).
struct SourceGeometry {
    // The number of positions sets the vertex count. Normals are derived from the positions, so
    // there is no separate list for them.
    std::vector<Ogre::Vector3> positions;
    // This list, the blend indices and the tangents are optional: an empty one leaves its element
    // out of the vertex layout, and a filled one needs an entry for each position.
    std::vector<std::array<float, 2>> uvs;
    // One index per vertex, though the vertex element has room for four.
    std::vector<int8_t> blendIndices;
    std::vector<std::array<float, 4>> tangents;
    std::vector<uint16_t> indices;
};

// The tests build source sub-meshes, add records to a MeshBatch, call build() and then decode the
// merged buffers obtained through getRenderOperation. The helpers look only at that result and at
// the render queue, not at the batch's internals.
class MeshBatchBytes : public PluginTestScene {
protected:
    Ogre::SubMesh* makeSubMesh(const SourceGeometry& geometry) {
        // The name must be unique within the mesh manager. The list grows with each call, so its
        // size gives a fresh number.
        Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(
            "source" + std::to_string(meshes.size()), Ogre::RGN_DEFAULT);
        // Loaded (there is nothing to load) so that unloading frees what is made below.
        mesh->load();
        meshes.push_back(mesh);
        Ogre::SubMesh* sub = mesh->createSubMesh();
        // With this off, the sub-mesh uses the vertex data allocated next and owns it, so it is
        // freed along with the sub-mesh.
        sub->useSharedVertices = false;
        sub->vertexData = new Ogre::VertexData();
        sub->vertexData->vertexCount = geometry.positions.size();
        Ogre::VertexDeclaration* declaration = sub->vertexData->vertexDeclaration;
        // The offset grows with each element present and ends as the vertex size: 24 bytes for
        // position and normal alone, up to 24 + 8 + 4 + 16 = 52 with all the optional ones.
        size_t offset = 0;
        declaration->addElement(0, offset, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
        offset += 12;
        declaration->addElement(0, offset, Ogre::VET_FLOAT3, Ogre::VES_NORMAL);
        offset += 12;
        if (!geometry.uvs.empty()) {
            declaration->addElement(0, offset, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES);
            offset += 8;
        }
        if (!geometry.blendIndices.empty()) {
            declaration->addElement(0, offset, Ogre::VET_UBYTE4, Ogre::VES_BLEND_INDICES);
            offset += 4;
        }
        if (!geometry.tangents.empty()) {
            declaration->addElement(0, offset, Ogre::VET_FLOAT4, Ogre::VES_TANGENT);
            offset += 16;
        }
        // The bytes start at zero, so the three blend index bytes that are not written below read
        // as 0.
        std::vector<unsigned char> bytes(offset * geometry.positions.size());
        for (size_t v = 0; v < geometry.positions.size(); ++v) {
            unsigned char* out = bytes.data() + v * offset;
            // The direction from the origin serves as the normal. The test positions all have z =
            // 1, so none has zero length.
            const Ogre::Vector3 normal = geometry.positions[v].normalisedCopy();
            std::memcpy(out, geometry.positions[v].ptr(), 12);
            std::memcpy(out + 12, normal.ptr(), 12);
            // The write position starts after position and normal and must advance in the same
            // order and by the same sizes as the declaration above, or the fields would land under
            // the wrong element.
            size_t at = 24;
            if (!geometry.uvs.empty()) {
                std::memcpy(out + at, geometry.uvs[v].data(), 8);
                at += 8;
            }
            if (!geometry.blendIndices.empty()) {
                out[at] = static_cast<unsigned char>(geometry.blendIndices[v]);
                at += 4;
            }
            if (!geometry.tangents.empty()) {
                std::memcpy(out + at, geometry.tangents[v].data(), 16);
            }
        }
        Ogre::HardwareBufferManager& buffers = Ogre::HardwareBufferManager::getSingleton();
        auto vertexBuffer = buffers.createVertexBuffer(offset, geometry.positions.size(),
                                                       Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
        vertexBuffer->writeData(0, bytes.size(), bytes.data(), true);
        sub->vertexData->vertexBufferBinding->setBinding(0, vertexBuffer);
        sub->indexData->indexCount = geometry.indices.size();
        sub->indexData->indexBuffer =
            buffers.createIndexBuffer(Ogre::HardwareIndexBuffer::IT_16BIT, geometry.indices.size(),
                                      Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
        // The size is in bytes, two for each 16-bit index.
        sub->indexData->indexBuffer->writeData(0, geometry.indices.size() * 2, geometry.indices.data(), true);
        return sub;
    }

    // The engine's prefabricated cube: 24 vertices, 36 indices, 100 units wide. (A root
    // without a render system is never initialised, so the prefabricated meshes are made here.)
    Ogre::SubMesh* cube() {
        Ogre::MeshManager& meshManager = Ogre::MeshManager::getSingleton();
        // Initialising creates the prefabricated meshes under fixed names, so it must be skipped
        // when the cube already exists.
        if (!meshManager.resourceExists("Prefab_Cube", Ogre::RGN_INTERNAL)) {
            meshManager._initialise();
        }
        Ogre::MeshPtr mesh = meshManager.load("Prefab_Cube", Ogre::RGN_INTERNAL);
        meshes.push_back(mesh);
        return mesh->getSubMesh(0);
    }

    static std::vector<uint32_t> mergedIndices(MeshBatch* batch) {
        Ogre::RenderOperation op;
        batch->getRenderOperation(op);
        std::vector<uint32_t> indices;
        const std::vector<unsigned char> bytes = bytesOf(*op.indexData->indexBuffer);
        // The batch chooses the index width per build, so it is read from the buffer. Both widths
        // are returned as 32-bit values, which lets the tests compare them alike.
        const bool wide = op.indexData->indexBuffer->getType() == Ogre::HardwareIndexBuffer::IT_32BIT;
        for (size_t i = 0; i < op.indexData->indexCount; ++i) {
            indices.push_back(wide ? read<uint32_t>(bytes, i * 4) : read<uint16_t>(bytes, i * 2));
        }
        return indices;
    }

    // Floats of merged vertex v from the byte offset.
    static std::vector<float> vertexFloats(MeshBatch* batch, size_t v, size_t offset, size_t count) {
        Ogre::RenderOperation op;
        batch->getRenderOperation(op);
        const std::vector<unsigned char> bytes = bytesOf(*op.vertexData->vertexBufferBinding->getBuffer(0));
        // The stride comes from the declaration because it varies: 44 bytes without tangents and
        // 60 with them.
        const size_t stride = op.vertexData->vertexDeclaration->getVertexSize(0);
        std::vector<float> values;
        for (size_t i = 0; i < count; ++i) {
            values.push_back(read<float>(bytes, v * stride + offset + i * 4));
        }
        return values;
    }

    bool drawn(MeshBatch* batch) {
        // The queue is new for each call, so the answer reflects only what the batch adds now.
        Ogre::RenderQueue queue;
        batch->_updateRenderQueue(&queue);
        return isQueued(queue, batch);
    }

    // Holding these handles keeps the source meshes alive while the tests use the plain SubMesh
    // pointers taken from them.
    std::vector<Ogre::MeshPtr> meshes;
};

TEST_F(MeshBatchBytes, TwoCubesMergeIntoFortyEightVerticesAndSeventyTwoIndicesEachCopyPlaced) {
    auto* batch = create<MeshBatch>("cubes");
    Ogre::SubMesh* source = cube();
    MeshBatch::Mesh plain;
    plain.subMesh = source;
    plain.slot = 7;
    plain.layer = 2;
    plain.colour = 0xFF332211;
    // The second record starts as a copy, so layer and colour are equal in both and only the
    // placement and the slot differ.
    MeshBatch::Mesh placed = plain;
    placed.scale = Ogre::Vector3(2, 1, 1);
    placed.position = Ogre::Vector3(10, 0, 0);
    placed.orientation = Ogre::Quaternion(Ogre::Degree(90), Ogre::Vector3::UNIT_Z);
    placed.slot = 9;
    batch->addMesh(1, plain);
    batch->addMesh(2, placed);
    EXPECT_EQ(batch->build(), 2);
    EXPECT_TRUE(drawn(batch));

    Ogre::RenderOperation op;
    batch->getRenderOperation(op);
    ASSERT_EQ(op.vertexData->vertexCount, 48u);
    ASSERT_EQ(op.indexData->indexCount, 72u);
    EXPECT_FALSE(batch->usesIndices32());
    EXPECT_EQ(op.indexData->indexBuffer->getType(), Ogre::HardwareIndexBuffer::IT_16BIT);
    const Ogre::VertexDeclaration& declaration = *op.vertexData->vertexDeclaration;
    // Of the 44 bytes, texture coordinates start at 24, slot and layer are floats at 32 and 36,
    // and the colour fills the last four from 40.
    EXPECT_EQ(declaration.getVertexSize(0), 44u);
    EXPECT_EQ(declaration.findElementBySemantic(Ogre::VES_TANGENT), nullptr);
    EXPECT_EQ(declaration.findElementBySemantic(Ogre::VES_DIFFUSE)->getOffset(), 40u);

    // Whichever copy comes first, the second's indices are the first's plus 24.
    const std::vector<uint32_t> indices = mergedIndices(batch);
    for (size_t i = 0; i < 36; ++i) {
        // Each copy's indices are shifted by the number of vertices merged before it. Without the
        // shift the second cube's triangles would point into the first cube.
        EXPECT_LT(indices[i], 24u);
        EXPECT_EQ(indices[i + 36], indices[i] + 24) << i;
    }

    // Source vertex k: the plain copy keeps it, the placed copy scales x by 2, turns it a
    // quarter round z and moves it by 10 along x.
    const Ogre::VertexData* sourceData =
        source->useSharedVertices ? source->parent->sharedVertexData : source->vertexData;
    const std::vector<unsigned char> sourceBytes = bytesOf(*sourceData->vertexBufferBinding->getBuffer(0));
    const size_t sourceStride = sourceData->vertexDeclaration->getVertexSize(0);
    const size_t positionOffset =
        sourceData->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION)->getOffset();
    // The order of the copies in the buffer is not assumed. The slot value at offset 32 of the
    // first vertex tells which came first: 7 is the plain copy, 9 the placed one.
    const bool plainFirst = vertexFloats(batch, 0, 32, 1)[0] == 7.0f;
    for (size_t k = 0; k < 24; ++k) {
        const Ogre::Vector3 p(read<float>(sourceBytes, k * sourceStride + positionOffset),
                              read<float>(sourceBytes, k * sourceStride + positionOffset + 4),
                              read<float>(sourceBytes, k * sourceStride + positionOffset + 8));
        const size_t plainAt = plainFirst ? k : k + 24;
        const size_t placedAt = plainFirst ? k + 24 : k;
        EXPECT_EQ(vertexFloats(batch, plainAt, 0, 3), (std::vector<float>{p.x, p.y, p.z}));
        const std::vector<float> moved = vertexFloats(batch, placedAt, 0, 3);
        // For a corner (50, -50, 50), scaling gives (100, -50, 50), the quarter turn gives (50,
        // 100, 50) and the move gives (60, 100, 50). That matches 10 - p.y = 60 and 2 * p.x = 100.
        // Turning before scaling would stretch the wrong axis.
        EXPECT_NEAR(moved[0], 10 - p.y, 1e-3f);
        EXPECT_NEAR(moved[1], 2 * p.x, 1e-3f);
        EXPECT_NEAR(moved[2], p.z, 1e-3f);
        // Slot and layer as floats; the colour unchanged.
        EXPECT_EQ(vertexFloats(batch, plainAt, 32, 2), (std::vector<float>{7, 2}));
        EXPECT_EQ(vertexFloats(batch, placedAt, 32, 2), (std::vector<float>{9, 2}));
    }
    Ogre::RenderOperation merged;
    batch->getRenderOperation(merged);
    // Vertex 0 will do whichever copy came first, since both carry the same colour.
    EXPECT_EQ(read<uint32_t>(bytesOf(*merged.vertexData->vertexBufferBinding->getBuffer(0)), 40),
              0xFF332211u);
}

TEST_F(MeshBatchBytes, IndicesWidenOnlyWhenTheMergedVerticesOutgrowSixteenBits) {
    // 40,000 vertices addressed by three indices; 4 vertices addressed by 40,000 indices.
    SourceGeometry many;
    for (int v = 0; v < 40000; ++v) {
        many.positions.emplace_back(float(v % 200), float(v / 200), 1);
    }
    // Index 39999 names the last vertex, so the second copy needs 79999, which 16 bits cannot
    // hold.
    many.indices = {0, 1, 39999};
    Ogre::SubMesh* manyVertices = makeSubMesh(many);
    SourceGeometry few;
    few.positions = {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    for (int i = 0; i < 40000; ++i) {
        // The indices cycle through 0 to 3, giving a long index list over very few vertices. This
        // separates a width chosen by vertex count from one chosen by index count.
        few.indices.push_back(uint16_t(i % 4));
    }
    Ogre::SubMesh* manyIndices = makeSubMesh(few);

    struct Case {
        const char* what;
        Ogre::SubMesh* source;
        int copies;
        bool wide;
    };
    // One copy of 40,000 vertices still fits 16 bits and two copies do not. The last case has
    // 80,000 indices, but their largest value is 7, so it must stay narrow.
    const Case cases[] = {
        {"40,000 vertices", manyVertices, 1, false},
        {"80,000 vertices in two copies", manyVertices, 2, true},
        {"80,000 indices of 8 vertices", manyIndices, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* batch = create<MeshBatch>(c.what);
        for (int i = 0; i < c.copies; ++i) {
            MeshBatch::Mesh record;
            record.subMesh = c.source;
            // The copies share one group key, so this also shows that a key may hold several
            // records.
            batch->addMesh(4, record);
        }
        EXPECT_EQ(batch->build(), c.copies);
        EXPECT_EQ(batch->usesIndices32(), c.wide);
        const std::vector<uint32_t> indices = mergedIndices(batch);
        const size_t perCopy = c.source->indexData->indexCount;
        const size_t vertices = c.source->vertexData->vertexCount;
        ASSERT_EQ(indices.size(), perCopy * size_t(c.copies));
        for (int copy = 0; copy < c.copies; ++copy) {
            // Long lists are sampled at every 997th index, 41 per copy for 40,000, because each
            // check reads the source buffer separately. As 997 leaves 1 when divided by 4, the
            // samples of the cycling list still meet all four values. Short lists are checked in
            // full.
            for (size_t i = 0; i<perCopy; i += perCopy> 100 ? 997 : 1) {
                uint16_t sourceIndex = 0;
                c.source->indexData->indexBuffer->readData(i * 2, 2, &sourceIndex);
                // Here the copies are identical, so their order in the buffer does not matter and
                // copy n is expected n times the source's vertex count higher.
                EXPECT_EQ(indices[copy * perCopy + i], sourceIndex + copy * vertices) << copy << " " << i;
            }
        }
        // The last source index is the highest vertex in both sources: 39999 for the first, and
        // 39999 % 4 = 3 for the second. Two copies therefore end at 79999 and 7.
        EXPECT_EQ(indices.back(), c.source == manyVertices ? 40000u * c.copies - 1 : 4u * c.copies - 1);
    }
}

// A vertex whose blend index has a slot of its own is placed by that slot: it stays in the
// record's frame, only scaled; the others are scaled, turned and moved.
TEST_F(MeshBatchBytes, ABlendIndexWithASlotOfItsOwnMovesTheSlotValueUpTwelveBits) {
    SourceGeometry bound;
    bound.positions = {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}};
    // Only index 1 is given a slot below. Vertices 0 and 2 use it, while vertex 1 has index 2 and
    // falls back to the record's own slot.
    bound.blendIndices = {1, 2, 1};
    bound.indices = {0, 1, 2};
    auto* batch = create<MeshBatch>("bones");
    MeshBatch::Mesh record;
    record.subMesh = makeSubMesh(bound);
    record.slot = 3;
    record.blendSlots = {{1, 5}};
    record.scale = Ogre::Vector3(2, 2, 2);
    record.position = Ogre::Vector3(10, 20, 30);
    record.orientation = Ogre::Quaternion(Ogre::Degree(90), Ogre::Vector3::UNIT_Z);
    batch->addMesh(1, record);
    EXPECT_EQ(batch->build(), 1);
    // The blend slot is multiplied by 4096 and the record's slot added: 5 * 4096 + 3 = 20483. A
    // float holds this exactly, so the comparison can be exact. Vertex 1 has the plain 3.
    EXPECT_EQ(vertexFloats(batch, 0, 32, 1), std::vector<float>{20483});
    EXPECT_EQ(vertexFloats(batch, 1, 32, 1), std::vector<float>{3});
    EXPECT_EQ(vertexFloats(batch, 2, 32, 1), std::vector<float>{20483});
    // Scaling alone turns (0, 0, 1) into (0, 0, 2) and (1, 1, 1) into (2, 2, 2); neither the
    // quarter turn nor the move may show in these two.
    EXPECT_EQ(vertexFloats(batch, 0, 0, 3), (std::vector<float>{0, 0, 2}));
    EXPECT_EQ(vertexFloats(batch, 2, 0, 3), (std::vector<float>{2, 2, 2}));
    // Vertex 1 takes the whole placement: (1, 0, 1) scales to (2, 0, 2), turns to (0, 2, 2) and
    // moves to (10, 22, 32).
    const std::vector<float> placed = vertexFloats(batch, 1, 0, 3);
    EXPECT_NEAR(placed[0], 10.0f, 1e-5f);
    EXPECT_NEAR(placed[1], 22.0f, 1e-5f);
    EXPECT_NEAR(placed[2], 32.0f, 1e-5f);
    // No texture coordinates in the source: (0, 0).
    EXPECT_EQ(vertexFloats(batch, 0, 24, 2), (std::vector<float>{0, 0}));
}

TEST_F(MeshBatchBytes, TangentsAreWrittenOnlyWhenEveryRecordHasThem) {
    SourceGeometry tangent;
    tangent.positions = {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}};
    tangent.uvs = {{{0.25f, 0.5f}}, {{1, 0}}, {{1, 1}}};
    // The fourth component is the sign that gives the bitangent its direction. It is -1 here so
    // that a lost or defaulted sign would be noticed.
    tangent.tangents = {{{1, 0, 0, -1}}, {{1, 0, 0, -1}}, {{1, 0, 0, -1}}};
    tangent.indices = {0, 1, 2};
    Ogre::SubMesh* withTangents = makeSubMesh(tangent);
    // The second source differs from the first only in its missing tangents, so a change of layout
    // can have no other cause.
    SourceGeometry plain = tangent;
    plain.tangents.clear();
    Ogre::SubMesh* withoutTangents = makeSubMesh(plain);

    auto* batch = create<MeshBatch>("tangents");
    MeshBatch::Mesh record;
    record.subMesh = withTangents;
    record.orientation = Ogre::Quaternion(Ogre::Degree(90), Ogre::Vector3::UNIT_Z);
    batch->addMesh(1, record);
    batch->addMesh(2, record);
    EXPECT_EQ(batch->build(), 2);
    Ogre::RenderOperation op;
    batch->getRenderOperation(op);
    // The tangent adds 16 bytes to the 44 of the plain layout and begins at 40, where the colour
    // sits when there are no tangents.
    EXPECT_EQ(op.vertexData->vertexDeclaration->getVertexSize(0), 60u);
    ASSERT_NE(op.vertexData->vertexDeclaration->findElementBySemantic(Ogre::VES_TANGENT), nullptr);
    EXPECT_EQ(op.vertexData->vertexDeclaration->findElementBySemantic(Ogre::VES_TANGENT)->getOffset(), 40u);
    const std::vector<float> t = vertexFloats(batch, 0, 40, 4);
    // The tangent turns with the record: (1, 0, 0) becomes (0, 1, 0) after the quarter turn round
    // z. Its sign is carried over as it is.
    EXPECT_NEAR(t[0], 0, 1e-6f);
    EXPECT_NEAR(t[1], 1, 1e-6f);
    EXPECT_EQ(t[3], -1);
    EXPECT_EQ(vertexFloats(batch, 0, 24, 2), (std::vector<float>{0.25f, 0.5f}));

    // One record without tangents, or one without geometry, turns them off for all.
    for (Ogre::SubMesh* other : {withoutTangents, static_cast<Ogre::SubMesh*>(nullptr)}) {
        MeshBatch::Mesh odd;
        odd.subMesh = other;
        batch->addMesh(3, odd);
        // The count returned is that of the records, so the record without a sub-mesh is included
        // although it adds no vertices.
        EXPECT_EQ(batch->build(), 3);
        // The operation is fetched again after the build so that the checks see the new layout and
        // counts.
        batch->getRenderOperation(op);
        EXPECT_EQ(op.vertexData->vertexDeclaration->getVertexSize(0), 44u);
        EXPECT_EQ(op.vertexData->vertexDeclaration->findElementBySemantic(Ogre::VES_TANGENT), nullptr);
        // Each source has three vertices: three records give 9, and with an empty third record
        // only the first two contribute, giving 6.
        EXPECT_EQ(op.vertexData->vertexCount, other != nullptr ? 9u : 6u);
        // Taking the odd record out again leaves the two with tangents, so the next pass tests its
        // own record alone.
        EXPECT_EQ(batch->removeMeshGroup(3), 1);
    }
}

TEST_F(MeshBatchBytes, RemovedGroupsStayDrawnUntilTheNextBuildButClearTakesAllAtOnce) {
    auto* batch = create<MeshBatch>("groups");
    // Building an empty batch is allowed: it returns 0 and leaves nothing to draw.
    EXPECT_EQ(batch->build(), 0);
    EXPECT_FALSE(drawn(batch));

    MeshBatch::Mesh record;
    record.subMesh = cube();
    batch->addMesh(5, record);
    batch->addMesh(5, record);
    batch->addMesh(6, record);
    // Adding only records the mesh; until build() has merged it there is nothing to queue.
    EXPECT_FALSE(drawn(batch));
    EXPECT_EQ(batch->build(), 3);
    EXPECT_TRUE(drawn(batch));

    // The return value is the number of records taken out, so an unknown or already removed group
    // gives 0.
    EXPECT_EQ(batch->removeMeshGroup(5), 2);
    EXPECT_EQ(batch->removeMeshGroup(5), 0);
    EXPECT_EQ(batch->getMeshCount(), 1);
    Ogre::RenderOperation op;
    batch->getRenderOperation(op);
    // The merged buffers still hold all three cubes, 3 * 24 = 72 vertices, although the record
    // count is already 1. Code that removes a group must build again before the picture changes.
    EXPECT_EQ(op.vertexData->vertexCount, 72u);
    EXPECT_TRUE(drawn(batch));
    EXPECT_EQ(batch->build(), 1);
    batch->getRenderOperation(op);
    EXPECT_EQ(op.vertexData->vertexCount, 24u);

    // Unlike removing a group, clearing needs no build() afterwards: the batch stops being queued
    // at once.
    batch->clear();
    EXPECT_EQ(batch->getMeshCount(), 0);
    EXPECT_FALSE(drawn(batch));
}

} // namespace
