/*
 * Keeps a square window of quadtree roots centred on the root cell that holds the player. Each
 * update creates the roots that enter the window, lets those inside it report their changes, and
 * drops the roots left behind.
 */
#include "terrain/surface/Terrain3TreeGrid.h"

#include "terrain/surface/Terrain3TreeNode.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

float Terrain3TreeGrid::followedCoordinate(float v) {
    // NaN is caught first because clamp would let it through to the integer conversion in
    // rootCorner.
    if (std::isnan(v)) {
        return 0.0f;
    }
    return std::clamp(v, -Reach, Reach);
}

int Terrain3TreeGrid::rootCorner(float v) {
    // floor, unlike truncation, puts a position of -1 into the cell starting at -RootEdge.
    return static_cast<int>(std::floor(followedCoordinate(v) / static_cast<float>(RootEdge))) * RootEdge;
}

bool Terrain3TreeGrid::isInsideView(const PatchKey& key, int halfView) {
    const long long h = Terrain3TreeNode::halfEdge(key.level);
    // This is the distance from the origin to the square's farther side: with h = 16, corners 32
    // and -64 both give 64.
    const long long reachX = std::llabs(static_cast<long long>(key.x) + h) + h;
    const long long reachY = std::llabs(static_cast<long long>(key.y) + h) + h;
    return std::max(reachX, reachY) <= halfView;
}

void Terrain3TreeGrid::update(float px, float py, std::vector<PatchKey>& removed,
                              std::vector<PatchKey>& added, std::vector<PatchKey>& changed) {
    const int bx = rootCorner(px);
    const int by = rootCorner(py);
    const int reach = RootsPerSide / 2 * RootEdge;
    std::set<std::pair<int, int>> stale;
    for (const auto& entry : roots) {
        stale.insert(entry.first);
    }
    for (int row = 0; row < RootsPerSide; ++row) {
        for (int column = 0; column < RootsPerSide; ++column) {
            const std::pair<int, int> corner{bx - reach + RootEdge * column, by - reach + RootEdge * row};
            auto& root = roots[corner];
            if (!root) {
                root = std::make_shared<Terrain3TreeNode>(
                    PatchKey{corner.first, corner.second, Terrain3TreeNode::RootLevel});
            }
            root->update(px, py, removed, added, changed);
            stale.erase(corner);
        }
    }
    for (const auto& corner : stale) {
        const auto found = roots.find(corner);
        // The root's patches must be reported before it is erased, or their tiles would stay
        // taken.
        found->second->collectAll(removed);
        roots.erase(found);
    }
}
