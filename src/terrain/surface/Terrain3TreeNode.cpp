/*
 * Decides which ground squares need a patch, and how fine each is, by walking a fixed quadtree
 * against the player's position. update goes down while wouldSplit says yes and stops at the first
 * node that does not split, which becomes a leaf. On the way it retires the nodes it passes
 * through, and at a leaf it retires whatever was active below through collectActive. The active
 * flags carry the last result between calls, so the three lists hold differences only and the
 * caller must apply them all.
 */
#include "terrain/surface/Terrain3TreeNode.h"

#include <stdexcept>
#include <string>

namespace {

// Lower corner of the square of edge `edge` that holds v: floor division, also below zero.
int floorToMultiple(int v, int edge) {
    int quotient = v / edge;
    // Integer division rounds toward zero, so a negative v that is no multiple needs one step
    // down: for v = -40 and edge 64 the quotient 0 becomes -1 and the corner is -64.
    if (v % edge != 0 && v < 0) {
        --quotient;
    }
    return quotient * edge;
}

bool validLevel(int level) {
    return level >= 0 && level <= Terrain3TreeNode::MaxLevel;
}

} // namespace

int Terrain3TreeNode::nodeEdge(int level) {
    return validLevel(level) ? 32 << level : 0;
}

int Terrain3TreeNode::halfEdge(int level) {
    return nodeEdge(level) / 2;
}

float Terrain3TreeNode::splitDistance(int level) {
    // One and a half node edges: 96 at level 1, doubling per level.
    return level >= 1 && validLevel(level) ? 1.5f * static_cast<float>(nodeEdge(level)) : 0.0f;
}

bool Terrain3TreeNode::wouldSplit(const PatchKey& key, float px, float py) {
    // Refusing level 0 also keeps update from calling through the null children of the finest
    // nodes.
    if (key.level < 1 || !validLevel(key.level)) {
        return false;
    }
    const float h = static_cast<float>(halfEdge(key.level));
    const float dx = static_cast<float>(key.x) + h - px;
    const float dy = static_cast<float>(key.y) + h - py;
    const float split = splitDistance(key.level);
    // Comparing squares saves a square root. At level 1 the limit is 96 * 96 = 9216, and a centre
    // exactly 96 away does not split.
    return split * split > dx * dx + dy * dy;
}

Terrain3TreeNode::Terrain3TreeNode(const PatchKey& key_) : key(key_), half(halfEdge(key_.level)) {
    if (!validLevel(key.level)) {
        throw std::out_of_range("terrain tree level " + std::to_string(key.level));
    }
    if (key.level == 0) {
        return;
    }
    const int childLevel = key.level - 1;
    // Each child builds its own children in turn, down to level 0, where the constructor returns
    // early.
    children[0] = std::make_shared<Terrain3TreeNode>(PatchKey{key.x, key.y, childLevel});
    children[1] = std::make_shared<Terrain3TreeNode>(PatchKey{key.x + half, key.y, childLevel});
    children[2] = std::make_shared<Terrain3TreeNode>(PatchKey{key.x, key.y + half, childLevel});
    children[3] = std::make_shared<Terrain3TreeNode>(PatchKey{key.x + half, key.y + half, childLevel});
}

void Terrain3TreeNode::update(float px, float py, std::vector<PatchKey>& removed,
                              std::vector<PatchKey>& added, std::vector<PatchKey>& changed) {
    if (wouldSplit(key, px, py)) {
        for (const auto& child : children) {
            child->update(px, py, removed, added, changed);
        }
        if (active) {
            removed.push_back(key);
            active = false;
        }
        return;
    }
    if (key.level < RootLevel) {
        const PatchKey flags = seamFlags(px, py);
        if (flags != key) {
            // The flags are stored before the activation below, so a new leaf's added key already
            // carries them.
            key = flags;
            changed.push_back(key);
        }
    }
    if (!active) {
        active = true;
        added.push_back(key);
    }
    // Runs for a leaf that was active already too; it then finds nothing active below and appends
    // nothing.
    collectActive(removed);
}

void Terrain3TreeNode::collectActive(std::vector<PatchKey>& removed) {
    for (const auto& child : children) {
        if (!child) {
            continue;
        }
        if (child->active) {
            removed.push_back(child->key);
            child->active = false;
        }
        child->collectActive(removed);
    }
}

void Terrain3TreeNode::collectAll(std::vector<PatchKey>& removed) {
    if (active) {
        removed.push_back(key);
        active = false;
    }
    collectActive(removed);
}

PatchKey Terrain3TreeNode::seamFlags(float px, float py) const {
    // A side of the parent's square gets a flag when the parent-sized square across it does not
    // split, i.e. the ground there is at least one level coarser. The inner sides meet siblings.
    const int parentLevel = key.level + 1;
    const int p = nodeEdge(parentLevel);
    const int gx = floorToMultiple(key.x, p);
    const int gy = floorToMultiple(key.y, p);
    auto coarser = [&](int x, int y) { return !wouldSplit(PatchKey{x, y, parentLevel}, px, py); };
    PatchKey flags = key;
    // Only the sides on the parent's border are tested. A level-0 node at x = 32 has p = 64 and gx
    // = 0, so it is the eastern child: east looks at the square at x = 64, and west stays 0.
    flags.east = gx < key.x && coarser(gx + p, gy) ? 1 : 0;
    flags.north = gy < key.y && coarser(gx, gy + p) ? 1 : 0;
    flags.west = gx == key.x && coarser(gx - p, gy) ? 1 : 0;
    flags.south = gy == key.y && coarser(gx, gy - p) ? 1 : 0;
    return flags;
}
