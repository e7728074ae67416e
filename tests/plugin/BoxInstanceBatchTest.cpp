// The box batch without a render system: creation parameters, the unit cube, the instance
// records written per frame, the capacity, and override mode's merged triangles.
#include "PluginTestScene.h"

#include "plugin/BoxInstanceBatch.h"
#include "plugin/DebugTrace.h"

#include <OgreException.h>
#include <OgreRenderQueue.h>
#include <OgreSceneManager.h>

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

class BoxBatch : public PluginTestScene {
protected:
    BoxInstanceBatch* makeBatch(int capacity) {
        const Ogre::NameValuePairList params{{"MaxBoxes", std::to_string(capacity)}};
        return create<BoxInstanceBatch>(("boxes" + std::to_string(++made)).c_str(), &params);
    }

    // One frame of the batch as the scene manager runs it; the number of instances it will
    // draw, or nothing when it did not queue itself.
    std::optional<size_t> frame(BoxInstanceBatch* batch) {
        Ogre::RenderQueue queue;
        batch->_updateRenderQueue(&queue);
        Ogre::RenderOperation op;
        batch->getRenderOperation(op);
        return isQueued(queue, batch) ? std::optional<size_t>(op.numberOfInstances) : std::nullopt;
    }

    static Ogre::HardwareVertexBuffer& instanceBuffer(BoxInstanceBatch* batch) {
        Ogre::RenderOperation op;
        batch->getRenderOperation(op);
        return *op.vertexData->vertexBufferBinding->getBuffer(1);
    }

    int made = 0;
};

TEST_F(BoxBatch, WithoutAPositiveMaxBoxesTheFactoryRefusesToMakeOne) {
    struct Case {
        const char* what;
        std::optional<Ogre::NameValuePairList> params;
        const char* description;
    };
    const char* required = "'MaxBoxes' parameter required when constructing a BoxInstanceBatch.";
    const Case cases[] = {
        {"no parameter list", std::nullopt, required},
        {"no MaxBoxes", Ogre::NameValuePairList{{"Boxes", "5"}}, required},
        {"zero", Ogre::NameValuePairList{{"MaxBoxes", "0"}}, required},
        {"no number", Ogre::NameValuePairList{{"MaxBoxes", "many"}}, required},
        {"negative", Ogre::NameValuePairList{{"MaxBoxes", "-5"}},
         "'MaxBoxes' must be a positive number when constructing a BoxInstanceBatch."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            scene.sceneManager->createMovableObject("refused", "BoxInstanceBatch",
                                                    c.params ? &*c.params : nullptr);
            ADD_FAILURE() << "made a batch";
        } catch (const Ogre::InvalidParametersException& error) {
            EXPECT_EQ(error.getDescription(), c.description);
            EXPECT_EQ(error.getSource(), "BoxInstanceBatchFactory::createInstance");
        }
        EXPECT_FALSE(scene.sceneManager->hasMovableObject("refused", "BoxInstanceBatch"));
    }
    BoxInstanceBatch* batch = makeBatch(512);
    EXPECT_EQ(batch->getMaxBoxCount(), 512);
    EXPECT_EQ(batch->getBoxCount(), 0);
    EXPECT_EQ(instanceBuffer(batch).getNumVertices(), 512u);
}

TEST_F(BoxBatch, TheUnitCubeHasFourOutwardCornersPerFaceWoundCounterClockwise) {
    BoxInstanceBatch* batch = makeBatch(1);
    Ogre::RenderOperation op;
    batch->getRenderOperation(op);
    ASSERT_TRUE(op.useIndexes);
    EXPECT_EQ(op.operationType, Ogre::RenderOperation::OT_TRIANGLE_LIST);
    const Ogre::VertexDeclaration& declaration = *op.vertexData->vertexDeclaration;
    const Ogre::VertexElement* position = declaration.findElementBySemantic(Ogre::VES_POSITION);
    const Ogre::VertexElement* normal = declaration.findElementBySemantic(Ogre::VES_NORMAL);
    ASSERT_TRUE(position && normal);
    EXPECT_EQ(position->getSource(), 0);
    EXPECT_EQ(position->getOffset(), 0u);
    EXPECT_EQ(normal->getSource(), 0);
    EXPECT_EQ(normal->getOffset(), 12u);
    EXPECT_EQ(declaration.getVertexSize(0), 24u);

    Ogre::HardwareVertexBuffer& vertexBuffer = *op.vertexData->vertexBufferBinding->getBuffer(0);
    ASSERT_EQ(vertexBuffer.getNumVertices(), 24u);
    EXPECT_FALSE(vertexBuffer.isInstanceData());
    const std::vector<unsigned char> vertexBytes = bytesOf(vertexBuffer);
    ASSERT_EQ(op.indexData->indexBuffer->getType(), Ogre::HardwareIndexBuffer::IT_16BIT);
    ASSERT_EQ(op.indexData->indexCount, 36u);
    const std::vector<unsigned char> indexBytes = bytesOf(*op.indexData->indexBuffer);

    auto vertex = [&](size_t i, size_t offset) {
        return Ogre::Vector3(read<float>(vertexBytes, i * 24 + offset),
                             read<float>(vertexBytes, i * 24 + offset + 4),
                             read<float>(vertexBytes, i * 24 + offset + 8));
    };
    // The top face, first of all, in the order the game's merged boxes also use.
    EXPECT_EQ(vertex(0, 0), Ogre::Vector3(0, 0, 1));
    EXPECT_EQ(vertex(1, 0), Ogre::Vector3(1, 0, 1));
    EXPECT_EQ(vertex(2, 0), Ogre::Vector3(1, 1, 1));
    EXPECT_EQ(vertex(3, 0), Ogre::Vector3(0, 1, 1));

    std::set<std::array<float, 3>> normals;
    std::set<std::array<float, 3>> corners;
    for (size_t face = 0; face < 6; ++face) {
        const Ogre::Vector3 n = vertex(face * 4, 12);
        normals.insert({n.x, n.y, n.z});
        for (size_t k = 0; k < 4; ++k) {
            const Ogre::Vector3 p = vertex(face * 4 + k, 0);
            corners.insert({p.x, p.y, p.z});
            EXPECT_EQ(vertex(face * 4 + k, 12), n) << "face " << face;
            // On the face's own side of the unit cube.
            EXPECT_FLOAT_EQ(p.dotProduct(n), n.x + n.y + n.z > 0 ? 1.0f : 0.0f) << "face " << face;
        }
        // Two triangles (b, b+1, b+2) and (b, b+2, b+3), facing out.
        const auto base = uint16_t(face * 4);
        const std::array<uint16_t, 6> expected{base, uint16_t(base + 1), uint16_t(base + 2),
                                               base, uint16_t(base + 2), uint16_t(base + 3)};
        for (size_t t = 0; t < 2; ++t) {
            std::array<Ogre::Vector3, 3> triangle;
            for (size_t k = 0; k < 3; ++k) {
                const auto index = read<uint16_t>(indexBytes, (face * 6 + t * 3 + k) * 2);
                EXPECT_EQ(index, expected[t * 3 + k]);
                triangle[k] = vertex(index, 0);
            }
            const Ogre::Vector3 facing = (triangle[1] - triangle[0]).crossProduct(triangle[2] - triangle[0]);
            EXPECT_GT(facing.dotProduct(n), 0) << "face " << face << " triangle " << t;
        }
    }
    EXPECT_EQ(normals.size(), 6u);
    EXPECT_EQ(corners.size(), 8u);
}

TEST_F(BoxBatch, EachBoxBecomesOneInstanceRecordOfPositionSlotSizeLayerAndColour) {
    BoxInstanceBatch* batch = makeBatch(4);
    Ogre::RenderOperation op;
    batch->getRenderOperation(op);
    const Ogre::VertexDeclaration& declaration = *op.vertexData->vertexDeclaration;
    struct Element {
        Ogre::VertexElementSemantic semantic;
        unsigned short index;
        size_t offset;
        Ogre::VertexElementType type;
    };
    for (const Element& e : {Element{Ogre::VES_TEXTURE_COORDINATES, 0, 0, Ogre::VET_FLOAT4},
                             Element{Ogre::VES_TEXTURE_COORDINATES, 1, 16, Ogre::VET_FLOAT4},
                             Element{Ogre::VES_DIFFUSE, 0, 32, Ogre::VET_UBYTE4_NORM}}) {
        const Ogre::VertexElement* element = declaration.findElementBySemantic(e.semantic, e.index);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->getSource(), 1);
        EXPECT_EQ(element->getOffset(), e.offset);
        EXPECT_EQ(element->getType(), e.type);
    }
    EXPECT_EQ(declaration.getVertexSize(1), 36u);
    Ogre::HardwareVertexBuffer& instances = instanceBuffer(batch);
    EXPECT_TRUE(instances.isInstanceData());
    EXPECT_EQ(instances.getInstanceDataStepRate(), 1u);
    EXPECT_EQ(instances.getVertexSize(), 36u);

    BoxInstanceBatch::Box box;
    box.size = Ogre::Vector3(2, 1, 0.5f);
    box.position = Ogre::Vector3(10, 0, 0);
    box.colour = 0x80FF4020;
    box.slot = 4100;
    box.layer = -3;
    ASSERT_TRUE(batch->addBox(17, box));
    ASSERT_EQ(frame(batch), std::optional<size_t>(1));

    const std::vector<unsigned char> bytes = bytesOf(instances);
    const std::array<float, 8> floats{10, 0, 0, 4100, 2, 1, 0.5f, -3};
    for (size_t i = 0; i < floats.size(); ++i) {
        EXPECT_EQ(read<float>(bytes, i * 4), floats[i]) << "float " << i;
    }
    EXPECT_EQ(read<uint32_t>(bytes, 32), 0x80FF4020u);
}

TEST_F(BoxBatch, GroupsAreRemovedWholeAndTheRestIsDrawnFromTheNextFrame) {
    BoxInstanceBatch* batch = makeBatch(16);
    // A new batch draws nothing.
    EXPECT_EQ(frame(batch), std::nullopt);

    auto boxAt = [](float x) {
        BoxInstanceBatch::Box box;
        box.position = Ogre::Vector3(x, 0, 0);
        return box;
    };
    for (float x : {1.0f, 2.0f, 3.0f}) {
        ASSERT_TRUE(batch->addBox(7, boxAt(x)));
    }
    ASSERT_TRUE(batch->addBox(9, boxAt(90)));
    EXPECT_EQ(batch->getBoxCount(), 4);
    EXPECT_EQ(frame(batch), std::optional<size_t>(4));

    EXPECT_EQ(batch->removeBoxGroup(7, 0), 3);
    EXPECT_EQ(batch->getBoxCount(), 1);
    EXPECT_EQ(frame(batch), std::optional<size_t>(1));
    EXPECT_EQ(read<float>(bytesOf(instanceBuffer(batch)), 0), 90.0f);

    EXPECT_EQ(batch->removeBoxGroup(7, 0), 0);
    EXPECT_EQ(batch->removeBoxGroup(9, 0), 1);
    EXPECT_EQ(frame(batch), std::nullopt);
    // A box added again is drawn again.
    ASSERT_TRUE(batch->addBox(3, boxAt(33)));
    EXPECT_EQ(frame(batch), std::optional<size_t>(1));
    EXPECT_EQ(read<float>(bytesOf(instanceBuffer(batch)), 0), 33.0f);
}

TEST_F(BoxBatch, BoxesFiledByTurnsStayInTheirGroupsAndANewGroupStartsEmpty) {
    BoxInstanceBatch* batch = makeBatch(16);
    auto boxAt = [](float x) {
        BoxInstanceBatch::Box box;
        box.position = Ogre::Vector3(x, 0, 0);
        return box;
    };
    auto xsOf = [&](int32_t group) {
        std::vector<float> xs;
        if (const auto found = batch->getBoxGroups().find(group); found != batch->getBoxGroups().end()) {
            for (const BoxInstanceBatch::Box& box : found->second) {
                xs.push_back(box.position.x);
            }
        }
        return xs;
    };
    // Two bodies' blocks by turns, as rows of alternating block types fill a batch.
    for (float x : {1.0f, 2.0f, 3.0f}) {
        ASSERT_TRUE(batch->addBox(7, boxAt(x)));
        ASSERT_TRUE(batch->addBox(9, boxAt(x + 90)));
    }
    EXPECT_EQ(xsOf(7), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(xsOf(9), (std::vector<float>{91, 92, 93}));

    // The body replaced: its next description goes under a new group, which holds only its
    // own boxes, and the group left in place is untouched.
    EXPECT_EQ(batch->removeBoxGroup(7, 0), 3);
    ASSERT_TRUE(batch->addBox(8, boxAt(40)));
    ASSERT_TRUE(batch->addBox(9, boxAt(94)));
    ASSERT_TRUE(batch->addBox(8, boxAt(41)));
    EXPECT_EQ(xsOf(7), std::vector<float>{});
    EXPECT_EQ(xsOf(8), (std::vector<float>{40, 41}));
    EXPECT_EQ(xsOf(9), (std::vector<float>{91, 92, 93, 94}));
    EXPECT_EQ(batch->getBoxCount(), 6);
    EXPECT_EQ(frame(batch), std::optional<size_t>(6));

    // The group last filed removed and filed again starts over.
    EXPECT_EQ(batch->removeBoxGroup(8, 0), 2);
    ASSERT_TRUE(batch->addBox(8, boxAt(50)));
    EXPECT_EQ(xsOf(8), std::vector<float>{50});
    EXPECT_EQ(batch->getBoxGroups().count(7), 0u);
}

TEST_F(BoxBatch, ABoxBeyondTheCapacityIsRefusedAndNothingIsWrittenPastTheBuffer) {
    BoxInstanceBatch* batch = makeBatch(3);
    BoxInstanceBatch::Box box;
    for (int i = 0; i < 3; ++i) {
        box.position.x = float(i);
        EXPECT_TRUE(batch->addBox(i % 2, box));
    }
    box.position.x = 99;
    EXPECT_FALSE(batch->addBox(5, box));
    EXPECT_FALSE(batch->addBox(0, box));
    EXPECT_EQ(batch->getBoxCount(), 3);
    EXPECT_EQ(frame(batch), std::optional<size_t>(3));
    const std::vector<unsigned char> bytes = bytesOf(instanceBuffer(batch));
    ASSERT_EQ(bytes.size(), 3 * 36u);
    std::set<float> xs;
    for (size_t i = 0; i < 3; ++i) {
        xs.insert(read<float>(bytes, i * 36));
    }
    EXPECT_EQ(xs, (std::set<float>{0, 1, 2}));
    // Room again after a removal.
    EXPECT_EQ(batch->removeBoxGroup(1, 0), 1);
    EXPECT_TRUE(batch->addBox(5, box));
}

// Override mode: caller-made triangles, seven floats per vertex.
class BoxBatchOverride : public BoxBatch {
protected:
    // An array of the vertices' floats, each vertex's seven floats all equal to its value.
    static float* triangles(std::initializer_list<float> vertexValues, int32_t& count) {
        auto* data = new float[vertexValues.size() * 7];
        size_t i = 0;
        for (float value : vertexValues) {
            for (int k = 0; k < 7; ++k) {
                data[i++] = value;
            }
        }
        count = int32_t(i);
        return data;
    }

    // Hands the key its array of the vertices' values; returns the array (the batch owns it).
    static const float* hand(BoxInstanceBatch* batch, int32_t key,
                             std::initializer_list<float> vertexValues) {
        int32_t count = 0;
        float* data = triangles(vertexValues, count);
        batch->forceOverwriteVertexBuffer(data, key, count);
        return data;
    }

    // One frame's slice of a staged replacement: a new buffer at most.
    static size_t slice(BoxInstanceBatch* batch, size_t maxBytes,
                        std::vector<Ogre::HardwareVertexBufferSharedPtr>& spares) {
        bool mayMakeBuffer = true;
        return batch->writeStagedSlice(maxBytes, spares, mayMakeBuffer);
    }

    // The first float of every vertex drawn, buffer after buffer.
    static std::vector<float> drawnInOrder(BoxInstanceBatch* batch) {
        std::vector<float> values;
        for (Ogre::Renderable* renderable : batch->getOverrideRenderables()) {
            Ogre::RenderOperation op;
            renderable->getRenderOperation(op);
            if (op.vertexData == nullptr || op.vertexData->vertexCount == 0) {
                continue;
            }
            const std::vector<unsigned char> bytes =
                bytesOf(*op.vertexData->vertexBufferBinding->getBuffer(0));
            for (size_t v = 0; v < op.vertexData->vertexCount; ++v) {
                values.push_back(read<float>(bytes, v * 28));
            }
        }
        return values;
    }

    // The buffers drawn, in order.
    static std::vector<Ogre::HardwareVertexBuffer*> drawnBuffers(BoxInstanceBatch* batch) {
        std::vector<Ogre::HardwareVertexBuffer*> buffers;
        for (Ogre::Renderable* renderable : batch->getOverrideRenderables()) {
            Ogre::RenderOperation op;
            renderable->getRenderOperation(op);
            if (op.vertexData != nullptr && op.vertexData->vertexCount > 0) {
                buffers.push_back(op.vertexData->vertexBufferBinding->getBuffer(0).get());
            }
        }
        return buffers;
    }

    static std::multiset<float> drawnVertices(BoxInstanceBatch* batch) {
        const std::vector<float> values = drawnInOrder(batch);
        return {values.begin(), values.end()};
    }

    // A list of `vertices` vertices, each of the value.
    static float* filled(size_t vertices, float value) {
        auto* data = new float[vertices * 7];
        std::fill(data, data + vertices * 7, value);
        return data;
    }
};

TEST_F(BoxBatchOverride, TheCallersTrianglesReplaceTheCubeWithSevenFloatVertices) {
    BoxInstanceBatch* batch = makeBatch(8);
    BoxInstanceBatch::Box box;
    ASSERT_TRUE(batch->addBox(1, box));
    EXPECT_EQ(frame(batch), std::optional<size_t>(1));

    auto* data = new float[14];
    for (int i = 0; i < 14; ++i) {
        data[i] = float(i);
    }
    // Fifteen floats announced as 14 + 1 surplus are not possible here; 14 make two vertices.
    batch->forceOverwriteVertexBuffer(data, 4, 14);
    EXPECT_TRUE(batch->isOverrideMode());
    // Drawn once (not instanced), from the next frame, without any box changing.
    EXPECT_EQ(frame(batch), std::optional<size_t>(1));

    Ogre::RenderOperation op;
    batch->getRenderOperation(op);
    EXPECT_FALSE(op.useIndexes);
    EXPECT_EQ(op.indexData, nullptr);
    EXPECT_EQ(op.operationType, Ogre::RenderOperation::OT_TRIANGLE_LIST);
    ASSERT_EQ(op.vertexData->vertexCount, 2u);
    const Ogre::VertexDeclaration& declaration = *op.vertexData->vertexDeclaration;
    EXPECT_EQ(declaration.getElementCount(), 2u);
    const Ogre::VertexElement* position = declaration.findElementBySemantic(Ogre::VES_POSITION);
    const Ogre::VertexElement* normal = declaration.findElementBySemantic(Ogre::VES_NORMAL);
    ASSERT_TRUE(position && normal);
    EXPECT_EQ(position->getType(), Ogre::VET_FLOAT4);
    EXPECT_EQ(position->getOffset(), 0u);
    EXPECT_EQ(normal->getType(), Ogre::VET_FLOAT3);
    EXPECT_EQ(normal->getOffset(), 16u);
    EXPECT_EQ(declaration.getVertexSize(0), 28u);
    EXPECT_EQ(op.vertexData->vertexBufferBinding->getBufferCount(), 1u);
    const std::vector<unsigned char> bytes = bytesOf(*op.vertexData->vertexBufferBinding->getBuffer(0));
    ASSERT_EQ(bytes.size(), 56u);
    for (size_t i = 0; i < 14; ++i) {
        EXPECT_EQ(read<float>(bytes, i * 4), float(i));
    }
}

TEST_F(BoxBatchOverride, AKeysTrianglesAreEmptiedWithItsGroupAndReplacedByItsNextArray) {
    BoxInstanceBatch* batch = makeBatch(8);
    BoxInstanceBatch::Box box;
    ASSERT_TRUE(batch->addBox(1, box));
    ASSERT_TRUE(batch->addBox(2, box));
    hand(batch, 4, {4, 4, 4});
    hand(batch, 5, {5, 5, 5, 5, 5, 5});
    EXPECT_EQ(frame(batch), std::optional<size_t>(1));
    EXPECT_EQ(drawnVertices(batch), (std::multiset<float>{4, 4, 4, 5, 5, 5, 5, 5, 5}));

    // Group 1's boxes go, and with them key 4's triangles; key 5's stay.
    EXPECT_EQ(batch->removeBoxGroup(1, 4), 1);
    EXPECT_EQ(frame(batch), std::optional<size_t>(1));
    EXPECT_EQ(drawnVertices(batch), (std::multiset<float>{5, 5, 5, 5, 5, 5}));

    // Key 4 again: its entry takes the new array.
    hand(batch, 4, {8, 8, 8});
    EXPECT_EQ(frame(batch), std::optional<size_t>(1));
    EXPECT_EQ(drawnVertices(batch), (std::multiset<float>{8, 8, 8, 5, 5, 5, 5, 5, 5}));
    hand(batch, 5, {6, 6, 6});
    EXPECT_EQ(frame(batch), std::optional<size_t>(1));
    EXPECT_EQ(drawnVertices(batch), (std::multiset<float>{8, 8, 8, 6, 6, 6}));

    // Without a box left nothing is drawn, triangles or not.
    EXPECT_EQ(batch->removeBoxGroup(2, 99), 1);
    EXPECT_EQ(frame(batch), std::nullopt);
    // Boxes added in override mode only bring the triangles back.
    ASSERT_TRUE(batch->addBox(3, box));
    EXPECT_EQ(frame(batch), std::optional<size_t>(1));
    EXPECT_EQ(drawnVertices(batch), (std::multiset<float>{8, 8, 8, 6, 6, 6}));
}

TEST_F(BoxBatchOverride, SurplusFloatsAreNotDrawnAndNoTrianglesAtAllDrawNothing) {
    BoxInstanceBatch* batch = makeBatch(2);
    BoxInstanceBatch::Box box;
    ASSERT_TRUE(batch->addBox(1, box));
    // 10 floats: one vertex and three surplus floats.
    auto* data = new float[10]{1, 1, 1, 1, 1, 1, 1, 2, 2, 2};
    batch->forceOverwriteVertexBuffer(data, 1, 10);
    EXPECT_EQ(frame(batch), std::optional<size_t>(1));
    EXPECT_EQ(drawnVertices(batch), (std::multiset<float>{1}));
    // Nor do they shift the vertices of the key after it.
    hand(batch, 2, {5, 5, 5});
    EXPECT_EQ(frame(batch), std::optional<size_t>(1));
    EXPECT_EQ(drawnInOrder(batch), (std::vector<float>{1, 5, 5, 5}));
    EXPECT_EQ(batch->removeBoxGroup(8, 2), 0);

    // Emptied (and a negative count counts as none): no vertex, nothing drawn, no failure.
    EXPECT_EQ(batch->removeBoxGroup(7, 1), 0);
    EXPECT_EQ(frame(batch), std::nullopt);
    batch->forceOverwriteVertexBuffer(new float[7]{}, 2, -70);
    EXPECT_EQ(frame(batch), std::nullopt);
    batch->forceOverwriteVertexBuffer(nullptr, 3, 7);
    EXPECT_EQ(frame(batch), std::nullopt);
}

TEST_F(BoxBatchOverride, RebuildingTheTrianglesWritesTheAllocationTrace) {
    BoxInstanceBatch* batch = makeBatch(2);
    BoxInstanceBatch::Box box;
    ASSERT_TRUE(batch->addBox(1, box));
    hand(batch, 1, {1, 1, 1});
    // Off (as in a game without a debugger), the trace writes nothing.
    testing::internal::CaptureStderr();
    hand(batch, 1, {3, 3, 3});
    frame(batch);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    setAllocationTraceEnabled(true);
    testing::internal::CaptureStderr();
    hand(batch, 1, {2, 2, 2});
    frame(batch);
    const std::string trace = testing::internal::GetCapturedStderr();
    setAllocationTraceEnabled(false);

    std::vector<std::string> lines;
    const std::regex line(
        R"((single allocation made|linear allocation made|deallocated single|deallocated linear) )"
        R"(at Line (\d+) function (BoxInstanceBatch::\w+) : BoxInstanceBatch\.cpp\n)");
    for (auto it = std::sregex_iterator(trace.begin(), trace.end(), line); it != std::sregex_iterator();
         ++it) {
        EXPECT_GT(std::stoi((*it)[2].str()), 0);
        lines.push_back((*it)[1].str() + " " + (*it)[3].str());
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "deallocated linear BoxInstanceBatch::forceOverwriteVertexBuffer",
                         "linear allocation made BoxInstanceBatch::buildOverridenVertexBuffer",
                         "deallocated single BoxInstanceBatch::buildOverridenVertexBuffer",
                         "deallocated single BoxInstanceBatch::buildOverridenVertexBuffer",
                         "single allocation made BoxInstanceBatch::buildOverridenVertexBuffer",
                         "deallocated linear BoxInstanceBatch::buildOverridenVertexBuffer",
                     }))
        << trace;
}

TEST_F(BoxBatchOverride, TrianglesBeyondOneBufferAreDrawnInOrderFromSeveralAllQueuedWithTheBatch) {
    BoxInstanceBatch* batch = makeBatch(2);
    BoxInstanceBatch::Box box;
    ASSERT_TRUE(batch->addBox(1, box));
    // Two triangles a buffer (a count that is no whole number of triangles rounds down).
    batch->setFaceBufferVertices(7);
    ASSERT_EQ(batch->getFaceBufferVertices(), 6u);
    hand(batch, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    Ogre::RenderQueue queue;
    batch->_updateRenderQueue(&queue);
    const std::vector<Ogre::Renderable*> renderables = batch->getOverrideRenderables();
    ASSERT_EQ(renderables.size(), 3u);
    EXPECT_EQ(renderables.front(), batch);
    for (Ogre::Renderable* renderable : renderables) {
        EXPECT_TRUE(isQueued(queue, renderable));
        EXPECT_EQ(renderable->getMaterial(), batch->getMaterial());
        Ogre::RenderOperation op;
        renderable->getRenderOperation(op);
        EXPECT_LE(op.vertexData->vertexCount, 6u);
        EXPECT_EQ(op.vertexData->vertexDeclaration->getVertexSize(0), 28u);
    }
    EXPECT_EQ(drawnInOrder(batch), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    // Whatever visits the batch's renderables (shader generation, shadow casters) finds them all.
    struct Collector : Ogre::Renderable::Visitor {
        std::vector<Ogre::Renderable*> seen;
        void visit(Ogre::Renderable* renderable, Ogre::ushort, bool, Ogre::Any*) override {
            seen.push_back(renderable);
        }
    } collector;
    batch->visitRenderables(&collector);
    EXPECT_EQ(collector.seen, renderables);

    // Fewer triangles: fewer buffers, none drawn twice.
    hand(batch, 1, {4, 4, 4});
    EXPECT_EQ(frame(batch), std::optional<size_t>(1));
    EXPECT_EQ(batch->getOverrideRenderables().size(), 1u);
    EXPECT_EQ(drawnInOrder(batch), (std::vector<float>{4, 4, 4}));
}

TEST_F(BoxBatchOverride, AStagedReplacementMakesAtMostOneBufferAFrameAndTakesFittingSparesFirst) {
    BoxInstanceBatch* batch = makeBatch(2);
    BoxInstanceBatch::Box box;
    ASSERT_TRUE(batch->addBox(1, box));
    batch->setFaceBufferVertices(6);
    const size_t bufferBytes = 6 * BoxInstanceBatch::OverrideVertexSize;
    hand(batch, 1, {1, 1, 1});
    EXPECT_EQ(frame(batch), std::optional<size_t>(1));
    std::vector<Ogre::HardwareVertexBufferSharedPtr> spares;

    // 15 vertices replace key 1's three: three buffers (6, 6 and 3 vertices), none spare, so
    // one made a frame however many bytes are allowed; the old triangles drawn meanwhile.
    batch->beginStagedOverwrite(filled(15, 2), 2, 15 * 7, 1, spares);
    const size_t expected[] = {bufferBytes, bufferBytes, 3 * BoxInstanceBatch::OverrideVertexSize};
    // A frame that has made its one new buffer elsewhere writes nothing here.
    bool mayMakeBuffer = false;
    EXPECT_EQ(batch->writeStagedSlice(std::numeric_limits<size_t>::max(), spares, mayMakeBuffer), 0u);
    for (size_t bytes : expected) {
        EXPECT_FALSE(batch->isStagedWritten());
        EXPECT_EQ(slice(batch, std::numeric_limits<size_t>::max(), spares), bytes);
        EXPECT_EQ(frame(batch), std::optional<size_t>(1));
        EXPECT_EQ(drawnVertices(batch), (std::multiset<float>{1, 1, 1}));
    }
    EXPECT_TRUE(batch->isStagedWritten());
    EXPECT_EQ(slice(batch, std::numeric_limits<size_t>::max(), spares), 0u);
    batch->commitStagedOverwrite(spares);
    EXPECT_EQ(frame(batch), std::optional<size_t>(1));
    EXPECT_EQ(drawnInOrder(batch), std::vector<float>(15, 2));
    ASSERT_EQ(spares.size(), 1u);

    // A replacement dropped gives its buffers back (two made, the last the old triangles'
    // buffer, which fits it); the next takes them and makes none, in slices that end inside
    // a vertex.
    batch->beginStagedOverwrite(filled(15, 3), 2, 15 * 7, 1, spares);
    for (int call = 0; call < 3; ++call) {
        slice(batch, std::numeric_limits<size_t>::max(), spares);
    }
    batch->cancelStagedOverwrite(spares);
    EXPECT_FALSE(batch->hasStagedOverwrite());
    ASSERT_EQ(spares.size(), 3u);
    EXPECT_EQ(drawnInOrder(batch), std::vector<float>(15, 2));
    batch->beginStagedOverwrite(filled(15, 4), 2, 15 * 7, 1, spares);
    size_t written = 0;
    while (!batch->isStagedWritten()) {
        // Spares are taken whether or not the frame may still make a buffer.
        const size_t bytes = batch->writeStagedSlice(50, spares, mayMakeBuffer);
        ASSERT_GT(bytes, 0u);
        written += bytes;
        EXPECT_EQ(drawnInOrder(batch), std::vector<float>(15, 2));
    }
    EXPECT_EQ(written, 15 * BoxInstanceBatch::OverrideVertexSize);
    EXPECT_TRUE(spares.empty());
    batch->commitStagedOverwrite(spares);
    EXPECT_EQ(frame(batch), std::optional<size_t>(1));
    EXPECT_EQ(drawnInOrder(batch), std::vector<float>(15, 4));
    EXPECT_EQ(spares.size(), 3u);
}

// Every array the batch lets go of reaches the release once, as it goes, and nothing drawn
// later reads one: the release here frees it at once.
TEST_F(BoxBatchOverride, EveryArrayLetGoReachesTheReleaseOnceAndNothingDrawnReadsIt) {
    BoxInstanceBatch* batch = makeBatch(4);
    BoxInstanceBatch::Box box;
    ASSERT_TRUE(batch->addBox(1, box));
    ASSERT_TRUE(batch->addBox(2, box));
    batch->setFaceBufferVertices(6);
    std::vector<const float*> released;
    batch->setArrayRelease([&released](std::unique_ptr<float[]> array) { released.push_back(array.get()); });
    std::vector<Ogre::HardwareVertexBufferSharedPtr> spares;
    const auto staged = [&](int32_t key, size_t vertices, float value, int32_t leftOutKey) {
        float* data = filled(vertices, value);
        batch->beginStagedOverwrite(data, key, int32_t(vertices * 7), leftOutKey, spares);
        return data;
    };

    // Replaced by the key's next array; emptied with the key's group.
    const float* first = hand(batch, 4, {1, 1, 1});
    const float* second = hand(batch, 4, {2, 2, 2});
    EXPECT_EQ(released, (std::vector<const float*>{first}));
    const float* kept = hand(batch, 5, {3, 3, 3});
    EXPECT_EQ(batch->removeBoxGroup(1, 4), 1);
    EXPECT_EQ(released, (std::vector<const float*>{first, second}));
    EXPECT_EQ(frame(batch), std::optional<size_t>(1));
    EXPECT_EQ(drawnVertices(batch), (std::multiset<float>{3, 3, 3}));

    // A staged replacement swapped in lets go of the key's earlier array and of the one it
    // leaves out; one dropped lets go of its own.
    const float* earlier = hand(batch, 6, {4, 4, 4});
    const float* replacement = staged(6, 9, 5, 5);
    while (!batch->isStagedWritten()) {
        slice(batch, std::numeric_limits<size_t>::max(), spares);
    }
    batch->commitStagedOverwrite(spares);
    EXPECT_EQ(released, (std::vector<const float*>{first, second, earlier, kept}));
    EXPECT_EQ(frame(batch), std::optional<size_t>(1));
    EXPECT_EQ(drawnInOrder(batch), std::vector<float>(9, 5));
    const float* dropped = staged(6, 3, 6, 0);
    slice(batch, std::numeric_limits<size_t>::max(), spares);
    batch->cancelStagedOverwrite(spares);
    EXPECT_EQ(released.back(), dropped);
    EXPECT_EQ(frame(batch), std::optional<size_t>(1));
    EXPECT_EQ(drawnInOrder(batch), std::vector<float>(9, 5));

    // The batch destroyed lets go of the rest: the key's array and a replacement under way.
    const float* underWay = staged(7, 3, 7, 0);
    released.clear();
    scene.sceneManager->destroyMovableObject(batch);
    EXPECT_EQ(std::multiset<const float*>(released.begin(), released.end()),
              (std::multiset<const float*>{replacement, underWay}));
}

TEST_F(BoxBatchOverride, SmallKeysShareBuffersALargeOneHasItsOwnAndNeitherRewritesTheOther) {
    BoxInstanceBatch* batch = makeBatch(4);
    BoxInstanceBatch::Box box;
    for (int32_t group = 1; group <= 3; ++group) {
        ASSERT_TRUE(batch->addBox(group, box));
    }
    // Buffers of 12 vertices: from 3 vertices on, a key's triangles have buffers of their own.
    batch->setFaceBufferVertices(12);
    batch->forceOverwriteVertexBuffer(filled(15, 1), 1, 15 * 7);
    hand(batch, 2, {2, 2});
    hand(batch, 3, {3, 3});
    EXPECT_EQ(frame(batch), std::optional<size_t>(1));
    // The two small keys in one shared buffer, drawn first; key 1 in two of its own.
    std::vector<float> expected{2, 2, 3, 3};
    expected.insert(expected.end(), 15, 1);
    EXPECT_EQ(drawnInOrder(batch), expected);
    const std::vector<Ogre::HardwareVertexBuffer*> first = drawnBuffers(batch);
    ASSERT_EQ(first.size(), 3u);
    const std::vector<Ogre::HardwareVertexBuffer*> large(first.begin() + 1, first.end());

    // A small key changes, then goes: key 1 is drawn from the same buffers throughout.
    hand(batch, 2, {4});
    EXPECT_EQ(frame(batch), std::optional<size_t>(1));
    expected.assign({4, 3, 3});
    expected.insert(expected.end(), 15, 1);
    EXPECT_EQ(drawnInOrder(batch), expected);
    const std::vector<Ogre::HardwareVertexBuffer*> changed = drawnBuffers(batch);
    ASSERT_EQ(changed.size(), 3u);
    EXPECT_EQ(std::vector<Ogre::HardwareVertexBuffer*>(changed.begin() + 1, changed.end()), large);
    EXPECT_EQ(batch->removeBoxGroup(3, 3), 1);
    EXPECT_EQ(frame(batch), std::optional<size_t>(1));
    expected.assign({4});
    expected.insert(expected.end(), 15, 1);
    EXPECT_EQ(drawnInOrder(batch), expected);

    // A staged replacement of key 1 is swapped in although key 2 changed while it was written;
    // key 2's new triangles are drawn with it, the first frame after.
    std::vector<Ogre::HardwareVertexBufferSharedPtr> spares;
    batch->beginStagedOverwrite(filled(9, 5), 1, 9 * 7, -1, spares);
    EXPECT_GT(slice(batch, 6 * BoxInstanceBatch::OverrideVertexSize, spares), 0u);
    hand(batch, 2, {6, 6});
    while (!batch->isStagedWritten()) {
        ASSERT_GT(slice(batch, std::numeric_limits<size_t>::max(), spares), 0u);
    }
    batch->commitStagedOverwrite(spares);
    EXPECT_FALSE(batch->hasStagedOverwrite());
    EXPECT_EQ(frame(batch), std::optional<size_t>(1));
    expected.assign({6, 6});
    expected.insert(expected.end(), 9, 5);
    EXPECT_EQ(drawnInOrder(batch), expected);
    // Key 1's old buffers went to the spares; the shared one was never among them.
    std::vector<Ogre::HardwareVertexBuffer*> spared;
    for (const auto& buffer : spares) {
        spared.push_back(buffer.get());
    }
    EXPECT_EQ(spared, large);
}

} // namespace
