#pragma once

#include "terrain/surface/PatchKey.h"

#include <array>
#include <memory>
#include <vector>

// A node of the ground's level-of-detail quadtree. Each node covers a square of the ground; a
// node close enough to the player splits into four children, and the nodes reached that do not
// split are the leaves whose ground patches must exist ("active" leaves).
//
// The whole subtree down to level 0 is made by the constructor and lives as long as the node
// (a level-3 root holds 85 nodes). update walks it against a player position and appends what
// changed to three lists owned by the caller. The tree touches no engine object: it runs on the
// terrain's background build.
class Terrain3TreeNode {
public:
    // Levels with a node edge and a split distance; the surface's roots are level 3.
    static constexpr int MaxLevel = 6;
    static constexpr int RootLevel = 3;

    // Edge of a node's square at a level (32 at level 0, doubling per level); 0 outside 0..6.
    static int nodeEdge(int level);
    // Half of nodeEdge.
    static int halfEdge(int level);
    // A node of this level splits while its centre is strictly closer to the player than this;
    // 0 for level 0, which never splits, and for levels outside 0..6.
    static float splitDistance(int level);
    // Whether a node with the square of key would split for a player at (px, py). The square
    // need not belong to a node, which is how the seam flags look at coarser neighbours.
    static bool wouldSplit(const PatchKey& key, float px, float py);

    // Copies key (its level must be 0..6, else std::out_of_range) and builds the children.
    explicit Terrain3TreeNode(const PatchKey& key);
    Terrain3TreeNode(const Terrain3TreeNode&) = delete;
    Terrain3TreeNode& operator=(const Terrain3TreeNode&) = delete;

    // One pass over the subtree for a player at (px, py). Appends, in depth-first order, the
    // keys of leaves no longer wanted to removed, of leaves that became wanted to added, and of
    // leaves whose seam flags changed (with the new flags) to changed. A new leaf whose flags
    // changed is in both added and changed; the removed keys of a subtree that merged into a
    // leaf come after that leaf's added key. Nothing is appended when nothing changed.
    void update(float px, float py, std::vector<PatchKey>& removed, std::vector<PatchKey>& added,
                std::vector<PatchKey>& changed);
    // Appends the key of every active node below this one (not this one) to removed and makes
    // it inactive; pre-order, children in their order.
    void collectActive(std::vector<PatchKey>& removed);
    // Like collectActive, but this node's own key comes first when it is active: what a tree
    // that is dropped leaves behind.
    void collectAll(std::vector<PatchKey>& removed);

    const PatchKey& getKey() const { return key; }
    int getHalfEdge() const { return half; }
    // True while the node is a leaf whose patch is wanted.
    bool isActive() const { return active; }
    // Children in the order (x, y), (x + half, y), (x, y + half), (x + half, y + half); null at
    // level 0.
    const std::array<std::shared_ptr<Terrain3TreeNode>, 4>& getChildren() const { return children; }

private:
    // The seam flags of this node as a leaf, for a player at (px, py).
    PatchKey seamFlags(float px, float py) const;

    PatchKey key;
    int half;
    std::array<std::shared_ptr<Terrain3TreeNode>, 4> children;
    bool active = false;
};
