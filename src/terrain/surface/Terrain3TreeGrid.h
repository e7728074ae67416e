#pragma once

#include "terrain/surface/PatchKey.h"

#include <map>
#include <memory>
#include <utility>
#include <vector>

class Terrain3TreeNode;

// The 5 x 5 level-3 roots of the ground's quadtree around the player, kept in step with the
// player's position: roots that come into the grid are made, roots that leave it are dropped
// with their wanted leaves. The surface holds one and turns the three lists of keys into patches.
// No engine object; the terrain's background build runs it.
class Terrain3TreeGrid {
public:
    static constexpr int RootsPerSide = 5;
    // Edge of a root's square (a level-3 node).
    static constexpr int RootEdge = 256;

    // The farthest the terrain follows a position along an axis: 2^20 root squares.
    static constexpr float Reach = float(1 << 20) * float(RootEdge);

    // A coordinate of a position as every terrain layer (ground, assets, clutter) follows it:
    // NaN (a body the physics lost) as 0, and beyond Reach held at Reach, so that the layers'
    // cell arithmetic stays well inside int.
    static float followedCoordinate(float v);
    // Corner of the root square that holds v: floor(v / 256) * 256, of the followed coordinate.
    static int rootCorner(float v);
    // Whether the whole square of key lies inside [-halfView, halfView] on both axes.
    static bool isInsideView(const PatchKey& key, int halfView);

    // Moves the grid to the player at (px, py): the roots centred on the player's root square,
    // made when missing, updated row by row (rows up from the lowest y, columns left to right)
    // with the same lists; then the roots left outside are dropped in corner order, their wanted
    // leaves appended to removed. Only appends.
    void update(float px, float py, std::vector<PatchKey>& removed, std::vector<PatchKey>& added,
                std::vector<PatchKey>& changed);

    // The roots by corner (x, y).
    const std::map<std::pair<int, int>, std::shared_ptr<Terrain3TreeNode>>& getRoots() const { return roots; }

private:
    std::map<std::pair<int, int>, std::shared_ptr<Terrain3TreeNode>> roots;
};
