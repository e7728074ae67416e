#include "terrain/surface/Terrain3TreeNode.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <vector>

// Printed keys make failed list comparisons readable.
inline std::ostream& operator<<(std::ostream& out, const PatchKey& key) {
    return out << "(" << key.x << ", " << key.y << ", level " << key.level << ", e" << int(key.east) << " n"
               << int(key.north) << " w" << int(key.west) << " s" << int(key.south) << ")";
}

namespace {

using Keys = std::vector<PatchKey>;

PatchKey key(int x, int y, int level, int east = 0, int north = 0, int west = 0, int south = 0) {
    return PatchKey{x, y, level, uint8_t(east), uint8_t(north), uint8_t(west), uint8_t(south)};
}

void visit(const Terrain3TreeNode& node, const std::function<void(const Terrain3TreeNode&)>& f) {
    f(node);
    for (const auto& child : node.getChildren()) {
        if (child) {
            visit(*child, f);
        }
    }
}

Keys activeKeys(const Terrain3TreeNode& root) {
    Keys keys;
    visit(root, [&](const Terrain3TreeNode& node) {
        if (node.isActive()) {
            keys.push_back(node.getKey());
        }
    });
    return keys;
}

// The three lists of one pass.
struct Pass {
    Keys removed;
    Keys added;
    Keys changed;
};

Pass update(Terrain3TreeNode& root, float px, float py) {
    Pass pass;
    root.update(px, py, pass.removed, pass.added, pass.changed);
    return pass;
}

TEST(Terrain3TreeNodeTest, LevelTablesGiveEdgesAndSplitDistances) {
    struct Row {
        int level;
        int edge;
        float split;
    };
    const Row rows[] = {{0, 32, 0.0f},      {1, 64, 96.0f},   {2, 128, 192.0f},
                        {3, 256, 384.0f},   {4, 512, 768.0f}, {5, 1024, 1536.0f},
                        {6, 2048, 3072.0f}, {-1, 0, 0.0f},    {7, 0, 0.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.level);
        EXPECT_EQ(Terrain3TreeNode::nodeEdge(row.level), row.edge);
        EXPECT_EQ(Terrain3TreeNode::halfEdge(row.level), row.edge / 2);
        EXPECT_EQ(Terrain3TreeNode::splitDistance(row.level), row.split);
    }
}

// The node splits only while its centre is strictly closer than the split distance; level 0 and
// levels without a table entry never split.
TEST(Terrain3TreeNodeTest, WouldSplitIsStrictAtTheSplitDistance) {
    struct Row {
        PatchKey square;
        float px, py;
        bool splits;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Row rows[] = {
        {key(0, 0, 0), 16.0f, 16.0f, false},  // level 0, player at its centre
        {key(0, 0, 1), 32.0f, 32.0f, true},   // at the centre
        {key(0, 0, 1), 128.0f, 32.0f, false}, // exactly 96 east of the centre
        {key(0, 0, 1), 127.5f, 32.0f, true},  // just inside
        {key(0, 0, 1), 32.0f, -64.0f, false}, // exactly 96 south
        {key(0, 0, 2), 256.0f, 64.0f, false}, // exactly 192
        {key(0, 0, 2), 255.0f, 64.0f, true},
        {key(0, 0, 3), 128.0f, 512.0f, false}, // exactly 384
        {key(0, 0, 3), 128.0f, 511.75f, true},
        {key(-256, -256, 3), 256.0f, -128.0f, false},
        {key(-256, -256, 3), 255.5f, -128.0f, true},
        {key(-64, -64, 1), -32.0f - 60.0f, -32.0f - 70.0f, true},  // 92.2 away
        {key(-64, -64, 1), -32.0f - 70.0f, -32.0f - 70.0f, false}, // 99.0 away
        {key(0, 0, 6), 1024.0f + 3071.0f, 1024.0f, true},
        {key(0, 0, 7), 0.0f, 0.0f, false},
        {key(0, 0, 1), nan, 32.0f, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.square << " player " << row.px << ", " << row.py);
        EXPECT_EQ(Terrain3TreeNode::wouldSplit(row.square, row.px, row.py), row.splits);
    }
}

TEST(Terrain3TreeNodeTest, ARootHoldsItsWholeSubtreeWithChildrenCoveringItsSquare) {
    const Terrain3TreeNode root(key(-256, 512, 3));
    int nodes = 0;
    visit(root, [&](const Terrain3TreeNode& node) {
        ++nodes;
        const PatchKey& k = node.getKey();
        EXPECT_FALSE(node.isActive());
        EXPECT_EQ(node.getHalfEdge(), Terrain3TreeNode::halfEdge(k.level));
        const auto& children = node.getChildren();
        if (k.level == 0) {
            for (const auto& child : children) {
                EXPECT_EQ(child, nullptr);
            }
            return;
        }
        const int h = node.getHalfEdge();
        const PatchKey expected[] = {key(k.x, k.y, k.level - 1), key(k.x + h, k.y, k.level - 1),
                                     key(k.x, k.y + h, k.level - 1), key(k.x + h, k.y + h, k.level - 1)};
        for (int i = 0; i < 4; ++i) {
            ASSERT_NE(children[i], nullptr);
            EXPECT_EQ(children[i]->getKey(), expected[i]);
        }
    });
    EXPECT_EQ(nodes, 85);
    EXPECT_THROW(Terrain3TreeNode(key(0, 0, 7)), std::out_of_range);
    EXPECT_THROW(Terrain3TreeNode(key(0, 0, -1)), std::out_of_range);
}

// With the player at the root's centre the leaves there are 32-unit patches; farther out the
// leaves grow, and the leaves tile the root once.
TEST(Terrain3TreeNodeTest, LeavesGrowWithDistanceAndTileTheRootOnce) {
    Terrain3TreeNode root(key(0, 0, 3));
    const Pass pass = update(root, 128.0f, 128.0f);
    EXPECT_FALSE(root.isActive());
    EXPECT_TRUE(pass.removed.empty());
    EXPECT_EQ(pass.added, activeKeys(root));

    struct Row {
        int px, py;      // a point of the root
        int x, y, level; // the leaf holding it
    };
    const Row rows[] = {
        {128, 128, 128, 128, 0}, {127, 127, 96, 96, 0},   {129, 100, 128, 96, 0},
        {1, 1, 0, 0, 1},         {255, 255, 192, 192, 1}, {70, 200, 64, 192, 1},
        {60, 200, 0, 192, 1},    {100, 60, 64, 0, 1},     {100, 100, 96, 96, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.px << ", " << row.py);
        int found = 0;
        for (const PatchKey& k : pass.added) {
            const int edge = Terrain3TreeNode::nodeEdge(k.level);
            if (row.px >= k.x && row.px < k.x + edge && row.py >= k.y && row.py < k.y + edge) {
                ++found;
                EXPECT_EQ(k.x, row.x);
                EXPECT_EQ(k.y, row.y);
                EXPECT_EQ(k.level, row.level);
            }
        }
        EXPECT_EQ(found, 1);
    }
    long long area = 0;
    for (const PatchKey& k : pass.added) {
        area += 1LL * Terrain3TreeNode::nodeEdge(k.level) * Terrain3TreeNode::nodeEdge(k.level);
    }
    EXPECT_EQ(area, 256 * 256);
}

// A level-1 node whose centre comes to lie exactly at the split distance merges its four 32-unit
// children in one pass; its neighbours' seam flags follow, and moving back undoes it.
TEST(Terrain3TreeNodeTest, AMergeAndItsUndoListEveryLeafOnce) {
    Terrain3TreeNode root(key(0, 0, 3));
    const Pass first = update(root, 127.5f, 32.0f);
    const Keys children = {key(0, 0, 0, 0, 0, 1, 1), key(32, 0, 0, 0, 0, 0, 1), key(0, 32, 0, 0, 1, 1, 0),
                           key(32, 32, 0, 0, 1, 0, 0)};
    ASSERT_GE(first.added.size(), 4u);
    EXPECT_EQ(Keys(first.added.begin(), first.added.begin() + 4), children);

    const Pass merge = update(root, 128.0f, 32.0f);
    EXPECT_EQ(merge.removed, children);
    EXPECT_EQ(merge.added, Keys{key(0, 0, 1, 0, 0, 1, 0)});
    // The merged leaf is new and its flags differ from the zeros it was made with; the two
    // 32-unit leaves east of it now meet a coarser patch on their west side.
    EXPECT_EQ(merge.changed,
              (Keys{key(0, 0, 1, 0, 0, 1, 0), key(64, 0, 0, 0, 0, 1, 0), key(64, 32, 0, 0, 0, 1, 0)}));

    const Pass back = update(root, 127.5f, 32.0f);
    EXPECT_EQ(back.removed, Keys{key(0, 0, 1, 0, 0, 1, 0)});
    EXPECT_EQ(back.added, children);
    // The children come back with the flags they had; only the neighbours change again.
    EXPECT_EQ(back.changed, (Keys{key(64, 0, 0), key(64, 32, 0)}));

    const Pass still = update(root, 127.5f, 32.0f);
    EXPECT_TRUE(still.removed.empty());
    EXPECT_TRUE(still.added.empty());
    EXPECT_TRUE(still.changed.empty());
}

// Below zero the parent's corner is found by floor division: a 32-unit leaf at x = -32 lies in
// the right half of the parent at -64, so it can meet a coarser patch east but never west.
TEST(Terrain3TreeNodeTest, SeamFlagsUseTheParentsCornerBelowZero) {
    Terrain3TreeNode root(key(-256, -256, 3));
    update(root, -70.0f, -32.0f);
    const Keys active = activeKeys(root);
    struct Row {
        PatchKey leaf;
    };
    const Row rows[] = {
        {key(-32, -32, 0, 1, 0, 0, 0)},  // east: the parent-sized square at (0, -64) is 102 away
        {key(-64, -32, 0, 0, 0, 0, 0)},  // west neighbour (-128, -64) splits; the east side is inner
        {key(-32, -64, 0, 1, 0, 0, 0)},  // east too; south: (-64, -128) is 71 away and splits
        {key(-256, -64, 1, 0, 0, 1, 0)}, // west, across the root's edge: (-384, -128) is 250 away
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.leaf);
        int found = 0;
        for (const PatchKey& k : active) {
            if (k.x == row.leaf.x && k.y == row.leaf.y && k.level == row.leaf.level) {
                ++found;
                EXPECT_EQ(k, row.leaf);
            }
        }
        EXPECT_EQ(found, 1);
    }
}

TEST(Terrain3TreeNodeTest, CollectingLeavesEveryNodeInactive) {
    Terrain3TreeNode root(key(0, 0, 3));
    const Pass pass = update(root, 100.0f, 20.0f);
    Keys removed;
    root.collectActive(removed);
    EXPECT_EQ(removed, pass.added);
    EXPECT_TRUE(activeKeys(root).empty());

    // A root that is a leaf itself (the player far away) gives its own key.
    const Pass far = update(root, 5000.0f, 5000.0f);
    EXPECT_EQ(far.added, Keys{key(0, 0, 3)});
    removed.clear();
    root.collectActive(removed);
    EXPECT_TRUE(removed.empty());
    root.collectAll(removed);
    EXPECT_EQ(removed, Keys{key(0, 0, 3)});
    EXPECT_FALSE(root.isActive());
}

} // namespace
