#include "ProbeGenerator.h"
#include "support/HeadlessOgreScene.h"

#include "terrain/surface/Terrain3Surface.h"
#include "terrain/surface/Terrain3Tile.h"
#include "terrain/surface/Terrain3TreeNode.h"

#include <OgreEntity.h>
#include <OgreMeshManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <set>

namespace {

std::shared_ptr<ITerrainGenerator> probeGround() {
    return std::make_shared<ProbeGenerator>();
}

// Whether the patch's square lies inside [-half, half] on both axes.
bool inside(const Terrain3Surface::P& patch, int half) {
    const int edge = Terrain3TreeNode::nodeEdge(patch.level);
    return patch.x >= -half && patch.y >= -half && patch.x + edge <= half && patch.y + edge <= half;
}

// The ground area that the patches cover.
int coveredArea(const Terrain3Surface& surface) {
    int area = 0;
    for (const auto& [key, patch] : surface.getPatches()) {
        const int edge = Terrain3TreeNode::nodeEdge(patch->level);
        area += edge * edge;
    }
    return area;
}

} // namespace

// "TextureQuality" is an index into the divisors {4, 2, 1}; anything outside 0..2 is held at
// the nearest end instead of reading past the table.
TEST(Terrain3SurfaceTest, TheTextureQualityPicksADivisorAndOutsideValuesAreHeld) {
    const std::pair<int, int> cases[] = {{0, 4}, {1, 2}, {2, 1}, {3, 1}, {-1, 4}, {INT_MAX, 1}, {INT_MIN, 4}};
    for (const auto& [quality, divisor] : cases) {
        EXPECT_EQ(Terrain3Surface::textureDivisor(quality), divisor) << quality;
    }
}

// Shader parameter 0: the morph towards the coarser level runs from D - 26.627417 s to
// D - 22.627417 s, D the split distance of the next level and s the vertex spacing.
TEST(Terrain3SurfaceTest, TheMorphRangeEndsBeforeTheNextLevelSplits) {
    struct Case {
        int level;
        float start, end;
    };
    for (const Case c :
         {Case{0, 42.745166f, 50.745166f}, Case{3, 768.0f - 16 * 26.627417f, 768.0f - 16 * 22.627417f}}) {
        const std::array<float, 4> morph = Terrain3Surface::morphParameter(c.level);
        EXPECT_NEAR(morph[0], c.start, 1e-3f) << c.level;
        EXPECT_NEAR(morph[1], c.end, 1e-3f) << c.level;
        EXPECT_NEAR(morph[2], 1.0f / (c.end - c.start), 1e-6f) << c.level;
        EXPECT_EQ(morph[3], 1.0f);
    }
}

// The view square bounds the patches: the menu's 256 builds only what lies inside +-128, the
// world's 2176 inside +-1088; the pool of 256 tiles is never exceeded; the first patch built
// takes the last slot, 255.
TEST(Terrain3SurfaceTest, PatchesStayInsideTheViewSquareAndThePool) {
    struct Case {
        int viewSize;
        float x, y;
    };
    for (const Case c : {Case{256, 7, -64}, Case{256, 0, 0}, Case{2176, -1, -1}, Case{2176, 1000, 1000}}) {
        SCOPED_TRACE(testing::Message() << "view " << c.viewSize << " at " << c.x << ", " << c.y);
        Terrain3Surface surface(c.viewSize, nullptr);
        surface.init();
        surface.update(probeGround(), c.x, c.y);
        const auto& patches = surface.getPatches();
        ASSERT_FALSE(patches.empty());
        EXPECT_LE(patches.size(), 256u);
        EXPECT_EQ(surface.getFreeTileCount() + patches.size(), 256u);
        EXPECT_EQ(surface.getAddedPatches().size(), patches.size());
        EXPECT_EQ(surface.getAddedPatches().front()->tile->getSlot(), 255);
        EXPECT_EQ(surface.getAddedPatches().front()->tile->getName(), "TerrainPatch_255");
        std::set<int> slots;
        for (const auto& [key, patch] : patches) {
            EXPECT_TRUE(inside(*patch, c.viewSize / 2))
                << patch->x << ", " << patch->y << " level " << patch->level;
            slots.insert(patch->tile->getSlot());
        }
        EXPECT_EQ(slots.size(), patches.size()) << "one tile per patch";
        const int px = int(std::floor(c.x / 32)) * 32;
        const int py = int(std::floor(c.y / 32)) * 32;
        EXPECT_EQ(patches.count({0, py, px}), 1u) << "a level-0 patch under the player";
    }
    // The menu's view is covered whole: 256 x 256 units of patches.
    Terrain3Surface menu(256, nullptr);
    menu.init();
    menu.update(probeGround(), 7, -64);
    EXPECT_EQ(coveredArea(menu), 256 * 256);
}

// Moving the player frees the slots of the patches it leaves and the same pass reuses them
// for the patches it gains; the lists hold both until cleared.
TEST(Terrain3SurfaceTest, SlotsFreedByAPassAreReusedByTheSamePass) {
    Terrain3Surface surface(2176, nullptr);
    surface.init();
    const auto ground = probeGround();
    surface.update(ground, 0, 0);
    surface.clearLists();
    const std::size_t free = surface.getFreeTileCount();

    surface.update(ground, 300, 40);
    ASSERT_FALSE(surface.getRemovedPatches().empty());
    ASSERT_FALSE(surface.getAddedPatches().empty());
    std::set<int> freed;
    for (const auto& patch : surface.getRemovedPatches()) {
        freed.insert(patch->tile->getSlot());
        EXPECT_EQ(surface.getPatches().count({patch->level, patch->y, patch->x}), 0u);
    }
    // The freed slots were pushed last and popped first.
    const int lastFreed = surface.getRemovedPatches().back()->tile->getSlot();
    EXPECT_EQ(surface.getAddedPatches().front()->tile->getSlot(), lastFreed);
    EXPECT_EQ(surface.getFreeTileCount() + surface.getPatches().size(), 256u);
    EXPECT_EQ(int(surface.getFreeTileCount()) - int(free),
              int(surface.getRemovedPatches().size()) - int(surface.getAddedPatches().size()));

    surface.clearLists();
    EXPECT_TRUE(surface.getAddedPatches().empty());
    EXPECT_TRUE(surface.getRemovedPatches().empty());
    EXPECT_TRUE(surface.getChangedPatches().empty());
    surface.update(ground, 300, 40);
    EXPECT_TRUE(surface.getAddedPatches().empty()) << "the same position changes nothing";
    EXPECT_TRUE(surface.getRemovedPatches().empty());
}

// An exhausted pool: the wanted leaves beyond the free tiles get no patch (nothing else
// breaks), and a leaf left without one gets it only after leaving the wanted set and coming back.
TEST(Terrain3SurfaceTest, LeavesBeyondTheFreeTilesGetNoPatch) {
    Terrain3Surface surface(2176, nullptr);
    surface.init();
    std::vector<std::shared_ptr<Terrain3Tile>> held;
    while (surface.getFreeTileCount() > 6) {
        held.push_back(surface.takeFreeTile());
    }
    const auto ground = probeGround();
    surface.update(ground, 0, 0);
    EXPECT_EQ(surface.getPatches().size(), 6u);
    EXPECT_EQ(surface.getAddedPatches().size(), 6u);
    EXPECT_EQ(surface.getFreeTileCount(), 0u);
    EXPECT_FALSE(surface.takeFreeTile());
    surface.clearLists();
    surface.update(ground, 0, 0);
    EXPECT_TRUE(surface.getAddedPatches().empty()) << "the leaves without a patch stay wanted";
}

// In a scene: synchronize shows each added patch as an entity of its tile's mesh on a node at
// (x, y, 0.02) scaled by the vertex spacing, with the morph and seam parameters; patches that
// leave lose entity and node; changed ones get new seam parameters; shutdown takes everything.
TEST(Terrain3SurfaceTest, SynchronizeShowsAndHidesThePatchesInTheScene) {
    HeadlessOgreScene scene;
    Terrain3Surface surface(2176, scene.sceneManager);
    surface.init();
    ASSERT_NE(surface.getRootNode(), nullptr);
    const auto ground = probeGround();
    surface.update(ground, 0, 0);
    EXPECT_EQ(surface.getRootNode()->numChildren(), 0u) << "nothing shown before synchronize";
    surface.synchronize();
    EXPECT_EQ(surface.getRootNode()->numChildren(), surface.getPatches().size());
    for (const auto& [key, patch] : surface.getPatches()) {
        ASSERT_NE(patch->entity, nullptr);
        EXPECT_EQ(patch->entity->getMesh()->getName(), patch->tile->getName());
        EXPECT_EQ(patch->node->getPosition(), Ogre::Vector3(float(patch->x), float(patch->y), 0.02f));
        const float s = float(2 << patch->level);
        EXPECT_EQ(patch->node->getScale(), Ogre::Vector3(s, s, 1.0f));
        EXPECT_EQ(patch->entity->getRenderQueueGroup(), 60);
        EXPECT_FALSE(patch->entity->getCastShadows());
        const std::array<float, 4> morph = Terrain3Surface::morphParameter(patch->level);
        Ogre::SubEntity* sub = patch->entity->getSubEntity(0);
        EXPECT_EQ(sub->getCustomParameter(0), Ogre::Vector4(morph.data()));
        EXPECT_EQ(sub->getCustomParameter(1),
                  Ogre::Vector4(patch->east, patch->north, patch->west, patch->south));
    }
    surface.clearLists();

    surface.update(ground, 200, 0);
    std::vector<std::shared_ptr<Terrain3Surface::P>> removed = surface.getRemovedPatches();
    ASSERT_FALSE(removed.empty());
    ASSERT_FALSE(surface.getChangedPatches().empty());
    surface.synchronize();
    for (const auto& patch : removed) {
        EXPECT_EQ(patch->entity, nullptr);
        EXPECT_EQ(patch->node, nullptr);
    }
    EXPECT_EQ(surface.getRootNode()->numChildren(), surface.getPatches().size());
    for (const auto& patch : surface.getChangedPatches()) {
        ASSERT_NE(patch->entity, nullptr);
        EXPECT_EQ(patch->entity->getSubEntity(0)->getCustomParameter(1),
                  Ogre::Vector4(patch->east, patch->north, patch->west, patch->south));
    }
    surface.clearLists();

    const std::size_t nodes = scene.sceneManager->getRootSceneNode()->numChildren();
    surface.shutdown();
    EXPECT_EQ(scene.sceneManager->getRootSceneNode()->numChildren(), nodes - 1);
    EXPECT_TRUE(scene.sceneManager->getMovableObjects("Entity").empty());
    EXPECT_FALSE(Ogre::MeshManager::getSingleton().resourceExists("TerrainPatch_255", "General"));
}
