// The drawn ground on a real engine: the menu backdrop's view of 256 units at (7, -64) becomes
// the patches of the quadtree inside the view square, each an entity with the ground material,
// its material words in its slice of the weight arrays; the picture shows ground.
#include "../ProbeGenerator.h"
#include "BrasswickPaths.h"
#include "app/settings/GameSettings.h"
#include "support/OgreTestRoot.h"
#include "support/TempFolder.h"
#include "terrain/surface/Terrain3.h"
#include "terrain/surface/Terrain3Surface.h"
#include "terrain/surface/Terrain3Tile.h"
#include "terrain/surface/Terrain3TreeNode.h"

#include <OgreHardwarePixelBuffer.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

// A small uncompressed true-colour image of one colour (blue, green, red, alpha bytes).
void writeTga(const std::filesystem::path& path, uint8_t r, uint8_t g, uint8_t b) {
    constexpr int Edge = 8;
    uint8_t header[18] = {};
    header[2] = 2; // uncompressed true colour
    header[12] = Edge;
    header[14] = Edge;
    header[16] = 32;
    header[17] = 8; // alpha bits
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    for (int i = 0; i < Edge * Edge; ++i) {
        const uint8_t pixel[4] = {b, g, r, 255};
        out.write(reinterpret_cast<const char*>(pixel), 4);
    }
}

// The probe's material words on a sloping plane of sand: one height at every level (so that
// patches of neighbouring levels meet), lit ground everywhere in the picture.
class SandProbe : public ProbeGenerator {
public:
    static float plane(int x, int y) { return float(x) * 0.25f + float(y) * 0.125f; }
    float getGridHeight(int x, int y, int) override { return plane(x, y); }
    float getSeamHeight(int x, int y, int) override { return plane(x, y); }
    uint32_t getGridColor(int, int, int) override { return 0xFF6FABFFu; }
};

class Terrain3Gl : public ::testing::Test {
protected:
    void SetUp() override {
        oldCwd = std::filesystem::current_path();
        outputDir = oldCwd;
        // Ground images of their own: mid-grey diffuse layers, flat normal maps.
        for (const char* name : Terrain3Surface::GroundImages) {
            const bool normalMap = std::string(name).find("_nor") != std::string::npos;
            writeTga(images.path / name, 128, 128, normalMap ? 255 : 128);
        }
        std::filesystem::current_path(std::filesystem::path(BRASSWICK_RUN_DIR) / "Bin");
        ASSERT_NO_FATAL_FAILURE(engine.start(oldCwd / "terrain-ogre.log", 320, 240));
        Ogre::ResourceGroupManager::getSingleton().addResourceLocation(images.path.string(), "FileSystem",
                                                                       "Terrain");
        Ogre::ResourceGroupManager::getSingleton().initialiseAllResourceGroups();
    }
    void TearDown() override {
        engine.shutdown();
        std::filesystem::current_path(oldCwd);
    }

    TempFolder images;
    GameSettings settings;
    OgreTestRoot engine;
    std::filesystem::path oldCwd;
    std::filesystem::path outputDir;
};

} // namespace

TEST_F(Terrain3Gl, TheMenuViewShowsItsPatchesWithTheGroundMaterial) {
    // A quality outside 0..2 is held at the lowest: the 1024-pixel images at a quarter.
    settings.intSetting("TextureQuality") = -3;
    auto ground = std::make_shared<SandProbe>();
    Terrain3 terrain(256, engine.sceneManager);
    terrain.init(true);
    terrain.setGenerator(ground);
    terrain.createInitialTerrain(7, -64);

    const Terrain3Surface& surface = *terrain.getSurface();
    ASSERT_TRUE(surface.getMaterial()) << "Materials/Terrain3 is loaded";
    EXPECT_EQ(surface.getMaterial()->getName(), "Materials/Terrain3_1024");
    const auto& arrays = surface.getTextureArrays().getArrays();
    ASSERT_EQ(arrays.count(1024), 1u);
    ASSERT_TRUE(arrays.at(1024).texture);
    EXPECT_EQ(arrays.at(1024).texture->getWidth(), 256u);
    EXPECT_EQ(arrays.at(1024).texture->getDepth(), 18u);

    // The patches: at most the pool, inside the view square, covering it without gaps.
    const auto& patches = surface.getPatches();
    ASSERT_FALSE(patches.empty());
    EXPECT_LE(patches.size(), 256u);
    int area = 0;
    for (const auto& [key, patch] : patches) {
        const int edge = Terrain3TreeNode::nodeEdge(patch->level);
        area += edge * edge;
        EXPECT_GE(patch->x, -128);
        EXPECT_GE(patch->y, -128);
        EXPECT_LE(patch->x + edge, 128);
        EXPECT_LE(patch->y + edge, 128);
        ASSERT_NE(patch->entity, nullptr);
        EXPECT_EQ(patch->entity->getSubEntity(0)->getMaterial(), surface.getMaterial());
    }
    EXPECT_EQ(area, 256 * 256);
    EXPECT_EQ(patches.count({0, -64, 0}), 1u) << "level 0 under the player";
    EXPECT_EQ(engine.sceneManager->getMovableObjects("Entity").size(), patches.size());

    // The material words of the first patch built are in slice 255 of both weight arrays.
    std::shared_ptr<Terrain3Tile> first;
    for (const auto& [key, patch] : patches) {
        if (patch->tile->getSlot() == 255) {
            first = patch->tile;
        }
    }
    ASSERT_TRUE(first);
    for (const auto& [texture, words] : {std::pair{surface.getMaterialTextureA(), &first->getWordsA()},
                                         std::pair{surface.getMaterialTextureB(), &first->getWordsB()}}) {
        ASSERT_TRUE(texture);
        EXPECT_EQ(texture->getTextureType(), Ogre::TEX_TYPE_2D_ARRAY);
        EXPECT_EQ(texture->getDepth(), 256u);
        Terrain3Tile::MaterialWords read{};
        texture->getBuffer(0, 0)->blitToMemory(Ogre::Box(0, 0, 255, 33, 33, 256),
                                               Ogre::PixelBox(33, 33, 1, Ogre::PF_A8B8G8R8, read.data()));
        EXPECT_EQ(read, *words);
    }

    // From above the player the view is ground: no pixel keeps the clear colour.
    Ogre::SceneNode* eye =
        engine.sceneManager->getRootSceneNode()->createChildSceneNode(Ogre::Vector3(7, -64, 100));
    eye->setFixedYawAxis(true, Ogre::Vector3::UNIT_Z);
    eye->lookAt(Ogre::Vector3(7, -40, 0), Ogre::Node::TS_WORLD);
    eye->attachObject(engine.camera);
    engine.camera->setNearClipDistance(0.5f);
    engine.camera->setFarClipDistance(2000.0f);
    engine.camera->setAspectRatio(320.0f / 240.0f);
    for (int i = 0; i < 2; ++i) {
        engine.root->renderOneFrame(0.016f);
        engine.window->update(false);
    }
    const OgreTestFrame frame = engine.capture(outputDir / "terrain-ground.png");
    int clear = 0;
    int dark = 0;
    for (unsigned y = 0; y < frame.height; ++y) {
        for (unsigned x = 0; x < frame.width; ++x) {
            const Ogre::uint8* p = frame.pixel(x, y);
            clear += (std::abs(int(p[0]) - 26) < 4 && std::abs(int(p[1]) - 38) < 4 &&
                      std::abs(int(p[2]) - 77) < 4);
            dark += (p[0] < 8 && p[1] < 8 && p[2] < 8);
        }
    }
    EXPECT_EQ(clear, 0) << "the clear colour shows through";
    EXPECT_EQ(dark, 0) << "black ground";

    terrain.shutdown();
    EXPECT_TRUE(engine.sceneManager->getMovableObjects("Entity").empty());
    EXPECT_FALSE(Ogre::TextureManager::getSingleton().resourceExists("MaterialTextureA", "General"));
}
