#include "terrain/surface/Terrain3TreeGrid.h"
#include "terrain/surface/Terrain3TreeNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <tuple>
#include <vector>

namespace {

using Keys = std::vector<PatchKey>;
using Square = std::tuple<int, int, int>; // x, y, level

Square squareOf(const PatchKey& key) {
    return {key.x, key.y, key.level};
}

struct Pass {
    Keys removed;
    Keys added;
    Keys changed;
};

Pass update(Terrain3TreeGrid& grid, float px, float py) {
    Pass pass;
    grid.update(px, py, pass.removed, pass.added, pass.changed);
    return pass;
}

// The active leaves of every root, by square.
std::map<Square, PatchKey> activeLeaves(const Terrain3TreeGrid& grid) {
    std::map<Square, PatchKey> leaves;
    std::vector<const Terrain3TreeNode*> stack;
    for (const auto& entry : grid.getRoots()) {
        stack.push_back(entry.second.get());
    }
    while (!stack.empty()) {
        const Terrain3TreeNode* node = stack.back();
        stack.pop_back();
        if (node->isActive()) {
            leaves[squareOf(node->getKey())] = node->getKey();
        }
        for (const auto& child : node->getChildren()) {
            if (child) {
                stack.push_back(child.get());
            }
        }
    }
    return leaves;
}

// The active leaf that holds the point, or null when no root holds it.
const PatchKey* leafAt(const std::map<Square, PatchKey>& leaves, float px, float py) {
    for (int level = 0; level <= Terrain3TreeNode::RootLevel; ++level) {
        const float edge = float(Terrain3TreeNode::nodeEdge(level));
        const Square square{int(std::floor(px / edge) * edge), int(std::floor(py / edge) * edge), level};
        const auto found = leaves.find(square);
        if (found != leaves.end()) {
            return &found->second;
        }
    }
    return nullptr;
}

TEST(Terrain3TreeGridTest, RootCornersUseFloorDivision) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::pair<float, int> rows[] = {
        {0.0f, 0},          {255.9f, 0},          {256.0f, 256},
        {-1.0f, -256},      {-256.0f, -256},      {-256.5f, -512},
        {7.0f, 0},          {-64.0f, -256},       {nan, 0},
        {1e30f, 268435456}, {-1e30f, -268435456}, {std::numeric_limits<float>::infinity(), 268435456},
    };
    for (const auto& [v, corner] : rows) {
        SCOPED_TRACE(v);
        EXPECT_EQ(Terrain3TreeGrid::rootCorner(v), corner);
    }
}

// Every terrain layer follows this coordinate: itself within the reach, the reach's edge past
// it, the origin for NaN.
TEST(Terrain3TreeGridTest, TheFollowedCoordinateStaysWithinTheReach) {
    const float reach = Terrain3TreeGrid::Reach;
    const float most = std::numeric_limits<float>::max();
    const float inf = std::numeric_limits<float>::infinity();
    const std::pair<float, float> rows[] = {
        {0.0f, 0.0f},
        {-12.5f, -12.5f},
        {reach, reach},
        {-reach, -reach},
        {3e9f, reach},
        {-3e9f, -reach},
        {most, reach},
        {-most, -reach},
        {inf, reach},
        {-inf, -reach},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f},
    };
    for (const auto& [v, followed] : rows) {
        SCOPED_TRACE(v);
        EXPECT_EQ(Terrain3TreeGrid::followedCoordinate(v), followed);
    }
    EXPECT_EQ(reach, 268435456.0f);
}

TEST(Terrain3TreeGridTest, TheRootsAreTheFiveByFiveAroundThePlayersRootSquare) {
    struct Row {
        float px, py;
        int lowX, lowY; // corner of the lowest root
    };
    const Row rows[] = {{0.0f, 0.0f, -512, -512},
                        {-1.0f, -1.0f, -768, -768},
                        {7.0f, -64.0f, -512, -768},
                        {1000.0f, -3000.0f, 256, -3584}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.px << ", " << row.py);
        Terrain3TreeGrid grid;
        update(grid, row.px, row.py);
        std::set<std::pair<int, int>> expected;
        for (int i = 0; i < 5; ++i) {
            for (int j = 0; j < 5; ++j) {
                expected.insert({row.lowX + 256 * j, row.lowY + 256 * i});
            }
        }
        std::set<std::pair<int, int>> corners;
        for (const auto& [corner, root] : grid.getRoots()) {
            corners.insert(corner);
            EXPECT_EQ(root->getKey(), (PatchKey{corner.first, corner.second, 3}));
        }
        EXPECT_EQ(corners, expected);
    }
}

// A walk across root borders and below zero, a stop, a walk back and far jumps. The three lists
// replayed onto a map of patches (as the surface does) give exactly the tree's active leaves
// with their flags after every pass; the leaves cover the 5 x 5 roots once; every seam flag is
// set exactly when the leaf across that side is coarser.
TEST(Terrain3TreeGridTest, ListsReplayToTheLeavesThatCoverTheGridWithTheirSeams) {
    std::vector<std::pair<float, float>> path;
    for (int step = 0; step <= 30; ++step) {
        path.push_back({-300.0f + 37.0f * step, 200.0f - 23.5f * step});
    }
    path.push_back(path.back()); // standing still
    for (int step = 30; step >= 0; step -= 3) {
        path.push_back({-300.0f + 37.0f * step, 200.0f - 23.5f * step});
    }
    path.push_back({10000.0f, -10000.0f});
    path.push_back({10100.0f, -10000.0f});
    path.push_back({-300.0f, 200.0f});
    path.push_back({-300.0f, 200.0f});

    Terrain3TreeGrid grid;
    std::map<Square, PatchKey> patches;
    std::pair<float, float> previous{std::nanf(""), 0.0f};
    for (const auto& [px, py] : path) {
        SCOPED_TRACE(testing::Message() << "player " << px << ", " << py);
        const auto before = patches;
        const Pass pass = update(grid, px, py);
        for (const PatchKey& key : pass.removed) {
            EXPECT_EQ(patches.erase(squareOf(key)), 1u) << "removed twice or never added";
        }
        for (const PatchKey& key : pass.added) {
            EXPECT_TRUE(patches.emplace(squareOf(key), key).second) << "added twice";
        }
        for (const PatchKey& key : pass.changed) {
            const auto found = patches.find(squareOf(key));
            ASSERT_NE(found, patches.end());
            found->second = key;
        }
        const auto leaves = activeLeaves(grid);
        ASSERT_EQ(patches, leaves);
        if (previous == std::make_pair(px, py)) {
            EXPECT_TRUE(pass.removed.empty());
            EXPECT_TRUE(pass.added.empty());
            EXPECT_TRUE(pass.changed.empty());
        }
        if (std::hypot(px - previous.first, py - previous.second) > 5000.0f) {
            // After a far jump nothing of the old grid is left: all of it is in removed.
            EXPECT_EQ(pass.removed.size(), before.size());
            for (const auto& [square, key] : before) {
                EXPECT_EQ(leaves.count(square), 0u);
            }
        }
        previous = {px, py};

        // Cover: every 32-unit cell of the grid's square in exactly one leaf.
        const int lowX = Terrain3TreeGrid::rootCorner(px) - 512;
        const int lowY = Terrain3TreeGrid::rootCorner(py) - 512;
        std::vector<int> cover(40 * 40, 0);
        for (const auto& [square, key] : leaves) {
            const int cells = Terrain3TreeNode::nodeEdge(key.level) / 32;
            for (int i = 0; i < cells; ++i) {
                for (int j = 0; j < cells; ++j) {
                    const int cx = (key.x - lowX) / 32 + j;
                    const int cy = (key.y - lowY) / 32 + i;
                    ASSERT_TRUE(cx >= 0 && cx < 40 && cy >= 0 && cy < 40);
                    ++cover[cy * 40 + cx];
                }
            }
        }
        for (int count : cover) {
            ASSERT_EQ(count, 1);
        }

        // Seams, checked against the leaf across each side's midpoint (inside the grid).
        for (const auto& [square, key] : leaves) {
            const float edge = float(Terrain3TreeNode::nodeEdge(key.level));
            const float h = edge / 2.0f;
            const float x = float(key.x);
            const float y = float(key.y);
            const std::tuple<const char*, float, float, uint8_t> sides[] = {
                {"east", x + edge + 0.5f, y + h, key.east},
                {"north", x + h, y + edge + 0.5f, key.north},
                {"west", x - 0.5f, y + h, key.west},
                {"south", x + h, y - 0.5f, key.south},
            };
            for (const auto& [side, ax, ay, flag] : sides) {
                const PatchKey* across = leafAt(leaves, ax, ay);
                if (!across) {
                    continue; // outside the grid
                }
                EXPECT_EQ(flag, across->level > key.level ? 1 : 0)
                    << side << " of (" << key.x << ", " << key.y << ", " << key.level << ")";
            }
        }
    }
}

// The menu backdrop's view (256 units: patches wholly inside [-128, 128]) with the player at
// (7, -64): the patches in view tile the square once, fit the pool of 256, and are fine near the
// player and coarse far from it.
TEST(Terrain3TreeGridTest, AViewOf256AroundTheOriginFitsThePool) {
    Terrain3TreeGrid grid;
    const Pass pass = update(grid, 7.0f, -64.0f);
    std::map<Square, PatchKey> inView;
    for (const PatchKey& key : pass.added) {
        if (Terrain3TreeGrid::isInsideView(key, 128)) {
            inView[squareOf(key)] = key;
        }
    }
    EXPECT_LE(inView.size(), 256u);
    long long area = 0;
    for (const auto& [square, key] : inView) {
        area += 1LL * Terrain3TreeNode::nodeEdge(key.level) * Terrain3TreeNode::nodeEdge(key.level);
    }
    EXPECT_EQ(area, 256LL * 256LL);

    struct Row {
        float px, py;
        int x, y, level;
    };
    const Row rows[] = {
        {7.0f, -64.0f, 0, -64, 0},      // under the player
        {-120.0f, 120.0f, -128, 64, 1}, // (-96, 96) is 190 from the player
        {120.0f, -120.0f, 96, -128, 0}, // its level-1 parent's centre is 94.6 away: split
        {120.0f, 120.0f, 64, 64, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.px << ", " << row.py);
        const PatchKey* leaf = leafAt(inView, row.px, row.py);
        ASSERT_NE(leaf, nullptr);
        EXPECT_EQ(squareOf(*leaf), (Square{row.x, row.y, row.level}));
    }

    struct ViewRow {
        PatchKey key;
        int halfView;
        bool inside;
    };
    const ViewRow views[] = {
        {{96, 96, 0}, 128, true},   {{96, 96, 1}, 128, false}, {{-128, -128, 2}, 128, true},
        {{-160, 0, 0}, 128, false}, {{-128, 0, 0}, 128, true}, {{832, -1088, 3}, 1088, true},
        {{896, 0, 3}, 1088, false},
    };
    for (const ViewRow& row : views) {
        EXPECT_EQ(Terrain3TreeGrid::isInsideView(row.key, row.halfView), row.inside)
            << row.key.x << ", " << row.key.y << ", " << row.key.level;
    }
}

} // namespace
