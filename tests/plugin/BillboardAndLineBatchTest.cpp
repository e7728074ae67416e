// Billboard and line batches without a render system: the six vertices each record becomes,
// group removal, builds, and what clear leaves drawn.
#include "PluginTestScene.h"

#include "plugin/BillboardBatch.h"
#include "plugin/LineBatch.h"

#include <array>
#include <vector>

namespace {

// Reads batches back through Ogre's own interface: the render queue tells whether a batch would be
// drawn, and the render operation gives its vertex buffer. The helpers are templates because they
// use only calls that both batch types offer.
class MarkerBatches : public PluginTestScene {
protected:
    template <class Batch>
    bool drawn(Batch* batch) {
        // A fresh queue holds nothing from earlier calls, so finding the batch there means it
        // added itself just now.
        Ogre::RenderQueue queue;
        batch->_updateRenderQueue(&queue);
        return isQueued(queue, batch);
    }

    // The floats of every vertex (stride floats each), colours left out.
    template <class Batch>
    static std::vector<std::vector<float>> vertices(Batch* batch, size_t floats) {
        Ogre::RenderOperation op;
        batch->getRenderOperation(op);
        std::vector<std::vector<float>> result;
        // Missing vertex data counts as no vertices rather than as a failure.
        if (op.vertexData == nullptr) {
            return result;
        }
        const std::vector<unsigned char> bytes = bytesOf(*op.vertexData->vertexBufferBinding->getBuffer(0));
        const size_t stride = op.vertexData->vertexDeclaration->getVertexSize(0);
        for (size_t v = 0; v < op.vertexData->vertexCount; ++v) {
            std::vector<float> vertex;
            for (size_t i = 0; i < floats; ++i) {
                // Floats are read from the start of the vertex, 4 bytes each, and the stride skips
                // the rest. For a billboard, with stride 40, vertex 2 and float 3 give byte 2 * 40
                // + 3 * 4 = 92, which is its u.
                vertex.push_back(read<float>(bytes, v * stride + i * 4));
            }
            result.push_back(vertex);
        }
        return result;
    }

    // Does not check for missing vertex data, so call it only when a build has produced vertices.
    // The offset is in bytes within the vertex, and the 32 bits come back as stored.
    template <class Batch>
    static uint32_t colourOf(Batch* batch, size_t vertex, size_t offset) {
        Ogre::RenderOperation op;
        batch->getRenderOperation(op);
        const std::vector<unsigned char> bytes = bytesOf(*op.vertexData->vertexBufferBinding->getBuffer(0));
        return read<uint32_t>(bytes, vertex * op.vertexData->vertexDeclaration->getVertexSize(0) + offset);
    }

    // Each expected element: semantic, index, offset, type.
    struct Element {
        Ogre::VertexElementSemantic semantic;
        unsigned short index;
        size_t offset;
        Ogre::VertexElementType type;
    };

    template <class Batch>
    static void expectLayout(Batch* batch, const std::vector<Element>& elements, size_t size) {
        Ogre::RenderOperation op;
        batch->getRenderOperation(op);
        ASSERT_NE(op.vertexData, nullptr);
        EXPECT_FALSE(op.useIndexes);
        EXPECT_EQ(op.operationType, Ogre::RenderOperation::OT_TRIANGLE_LIST);
        const Ogre::VertexDeclaration& declaration = *op.vertexData->vertexDeclaration;
        // The equal count together with the lookups below rules out extra elements.
        EXPECT_EQ(declaration.getElementCount(), elements.size());
        for (const Element& e : elements) {
            const Ogre::VertexElement* element = declaration.findElementBySemantic(e.semantic, e.index);
            ASSERT_NE(element, nullptr) << e.semantic << " " << e.index;
            EXPECT_EQ(element->getSource(), 0);
            EXPECT_EQ(element->getOffset(), e.offset) << e.semantic << " " << e.index;
            EXPECT_EQ(element->getType(), e.type) << e.semantic << " " << e.index;
        }
        EXPECT_EQ(declaration.getVertexSize(0), size);
    }
};

// Width 2 and height 1 become corner offsets of ±1 and ±0.5, while the position stays the centre
// in all six vertices. The two triangles share a diagonal: counted from 0, vertex 3 repeats vertex
// 1 and vertex 5 repeats vertex 2. v is 1 at the negative y offset.
TEST_F(MarkerBatches, ABillboardIsSixVerticesAtItsCentreWithTheCornerOffsets) {
    auto* batch = create<BillboardBatch>("billboards");
    BillboardBatch::Billboard billboard;
    billboard.position = Ogre::Vector3(1, 2, 3);
    billboard.width = 2;
    billboard.height = 1;
    billboard.param0 = 12;
    billboard.param1 = -4;
    billboard.colour = 0xFF102030;
    batch->addBillboard(5, billboard);
    EXPECT_EQ(batch->build(), 1);

    expectLayout(batch,
                 {{Ogre::VES_POSITION, 0, 0, Ogre::VET_FLOAT3},
                  {Ogre::VES_TEXTURE_COORDINATES, 0, 12, Ogre::VET_FLOAT4},
                  {Ogre::VES_TEXTURE_COORDINATES, 1, 28, Ogre::VET_FLOAT2},
                  {Ogre::VES_DIFFUSE, 0, 36, Ogre::VET_UBYTE4_NORM}},
                 40);
    // Centre; u, v, x offset, y offset; the parameters.
    const std::vector<std::vector<float>> expected{
        {1, 2, 3, 0, 1, -1, -0.5f, 12, -4}, {1, 2, 3, 1, 1, 1, -0.5f, 12, -4},
        {1, 2, 3, 0, 0, -1, 0.5f, 12, -4},  {1, 2, 3, 1, 1, 1, -0.5f, 12, -4},
        {1, 2, 3, 1, 0, 1, 0.5f, 12, -4},   {1, 2, 3, 0, 0, -1, 0.5f, 12, -4},
    };
    // Nine floats are 36 bytes, which ends just before the colour.
    EXPECT_EQ(vertices(batch, 9), expected);
    for (size_t v = 0; v < 6; ++v) {
        EXPECT_EQ(colourOf(batch, v, 36), 0xFF102030u);
    }
    EXPECT_TRUE(drawn(batch));
}

// Each vertex carries its own end first, then the other one. The direction to the other end
// reverses between the two ends, and so does the sign of side along one edge: v 1 goes with side 1
// at the start but with -1 at the end. u is 0 at the start and 1 at the end.
TEST_F(MarkerBatches, ALineIsSixVerticesOnItsEndsWithTheOtherEndValuesAndSide) {
    auto* batch = create<LineBatch>("lines");
    LineBatch::Line line;
    line.start = Ogre::Vector3(0, 0, 0);
    line.end = Ogre::Vector3(4, 0, 0);
    line.startValue = 3;
    line.endValue = 9;
    line.colour = 0x80FFEEDD;
    batch->addLine(1, line);
    EXPECT_EQ(batch->build(), 1);

    expectLayout(batch,
                 {{Ogre::VES_POSITION, 0, 0, Ogre::VET_FLOAT3},
                  {Ogre::VES_TEXTURE_COORDINATES, 0, 12, Ogre::VET_FLOAT3},
                  {Ogre::VES_TEXTURE_COORDINATES, 1, 24, Ogre::VET_FLOAT3},
                  {Ogre::VES_TEXTURE_COORDINATES, 2, 36, Ogre::VET_FLOAT2},
                  {Ogre::VES_DIFFUSE, 0, 44, Ogre::VET_UBYTE4_NORM}},
                 48);
    // This end; the other end; this value, the other value, side; u, v.
    const std::vector<std::vector<float>> expected{
        {0, 0, 0, 4, 0, 0, 3, 9, 1, 0, 1},  {4, 0, 0, 0, 0, 0, 9, 3, -1, 1, 1},
        {0, 0, 0, 4, 0, 0, 3, 9, -1, 0, 0}, {0, 0, 0, 4, 0, 0, 3, 9, -1, 0, 0},
        {4, 0, 0, 0, 0, 0, 9, 3, -1, 1, 1}, {4, 0, 0, 0, 0, 0, 9, 3, 1, 1, 0},
    };
    // Eleven floats are 44 bytes, up to the colour.
    EXPECT_EQ(vertices(batch, 11), expected);
    for (size_t v = 0; v < 6; ++v) {
        EXPECT_EQ(colourOf(batch, v, 44), 0x80FFEEDDu);
    }
    EXPECT_TRUE(drawn(batch));
}

TEST_F(MarkerBatches, GroupsComeAndGoWithTheNextBuildAndAnEmptyBuildDrawsNothing) {
    auto* billboards = create<BillboardBatch>("billboards");
    auto* lines = create<LineBatch>("lines");
    EXPECT_FALSE(drawn(billboards));
    EXPECT_FALSE(drawn(lines));
    EXPECT_EQ(billboards->build(), 0);
    EXPECT_EQ(lines->build(), 0);
    EXPECT_FALSE(drawn(billboards));
    EXPECT_FALSE(drawn(lines));

    for (int i = 0; i < 3; ++i) {
        BillboardBatch::Billboard billboard;
        billboard.position.x = float(i);
        // Record 0 goes to group 4, records 1 and 2 to group 8. The x of each is its index, so the
        // record left after a removal can be told from its vertices.
        billboards->addBillboard(i == 0 ? 4 : 8, billboard);
        LineBatch::Line line;
        line.start.x = float(i);
        lines->addLine(i == 0 ? 4 : 8, line);
    }
    EXPECT_EQ(billboards->billboardCount(), 3);
    EXPECT_EQ(lines->lineCount(), 3);
    EXPECT_EQ(billboards->build(), 3);
    EXPECT_EQ(lines->build(), 3);
    // Three records of six vertices each; only x is read.
    EXPECT_EQ(vertices(billboards, 1).size(), 18u);
    EXPECT_EQ(vertices(lines, 1).size(), 18u);

    // Removal returns the number of records taken, so a repeated or unknown group gives 0.
    EXPECT_EQ(billboards->removeBillboardGroup(8), 2);
    EXPECT_EQ(lines->removeLineGroup(8), 2);
    EXPECT_EQ(billboards->removeBillboardGroup(8), 0);
    EXPECT_EQ(lines->removeLineGroup(77), 0);
    // Still the old vertices until the next build.
    EXPECT_EQ(vertices(billboards, 1).size(), 18u);
    EXPECT_EQ(vertices(lines, 1).size(), 18u);
    EXPECT_EQ(billboards->build(), 1);
    EXPECT_EQ(lines->build(), 1);
    // Six vertices with x 0: only record 0, from group 4, is left.
    EXPECT_EQ(vertices(billboards, 1), (std::vector<std::vector<float>>(6, {0})));
    EXPECT_EQ(vertices(lines, 1), (std::vector<std::vector<float>>(6, {0})));

    EXPECT_EQ(billboards->removeBillboardGroup(4), 1);
    EXPECT_EQ(lines->removeLineGroup(4), 1);
    EXPECT_EQ(billboards->build(), 0);
    EXPECT_EQ(lines->build(), 0);
    EXPECT_FALSE(drawn(billboards));
    EXPECT_FALSE(drawn(lines));
}

// The two batches differ here: clear empties both record lists, but built billboards stay drawn
// until the next build, while lines stop being drawn at once. Code that clears billboards and
// wants them gone must build again.
TEST_F(MarkerBatches, ClearKeepsTheBuiltBillboardsButTakesTheLinesAtOnce) {
    auto* billboards = create<BillboardBatch>("billboards");
    auto* lines = create<LineBatch>("lines");
    billboards->addBillboard(1, BillboardBatch::Billboard{});
    lines->addLine(1, LineBatch::Line{});
    billboards->build();
    lines->build();

    billboards->clear();
    lines->clear();
    EXPECT_EQ(billboards->billboardCount(), 0);
    EXPECT_EQ(lines->lineCount(), 0);
    EXPECT_TRUE(drawn(billboards));
    EXPECT_EQ(vertices(billboards, 1).size(), 6u);
    EXPECT_FALSE(drawn(lines));

    // This build finds no records and takes the old billboards out of drawing.
    EXPECT_EQ(billboards->build(), 0);
    EXPECT_FALSE(drawn(billboards));
}

} // namespace
