// The main menu's backdrop on a real engine and the run tree's data: the generated terrain
// patch with its trees, rocks and grass, the sky, sun and fog, and the player's character.
#include "BrasswickPaths.h"
#include "app/settings/GameSettings.h"
#include "app/settings/TextFile.h"
#include "render/SceneEnvironment.h"
#include "support/OgreTestRoot.h"
#include "terrain/MenuScene.h"
#include "terrain/assets/Terrain3AssetManager.h"
#include "terrain/assets/Terrain3Assets.h"
#include "terrain/clutter/Terrain3Clutter.h"
#include "terrain/clutter/Terrain3ClutterManager.h"
#include "terrain/surface/Terrain3.h"

#include <gtest/gtest.h>

#include <Ogre.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

namespace {

// The pixel limits in the first test are shares of this window's 320 * 240 = 76800 pixels.
constexpr unsigned windowWidth = 320;
constexpr unsigned windowHeight = 240;

// Hands the first three bytes of each pixel to the test as red, green and blue, and counts the
// pixels it accepts.
int countPixels(const OgreTestFrame& frame, const std::function<bool(int, int, int)>& test) {
    int n = 0;
    for (unsigned y = 0; y < frame.height; ++y) {
        for (unsigned x = 0; x < frame.width; ++x) {
            const Ogre::uint8* p = frame.pixel(x, y);
            n += test(p[0], p[1], p[2]) ? 1 : 0;
        }
    }
    return n;
}

// Walks only the area both frames have, so frames of unequal size are never read past their edges.
int countDiffering(const OgreTestFrame& a, const OgreTestFrame& b) {
    int n = 0;
    for (unsigned y = 0; y < a.height && y < b.height; ++y) {
        for (unsigned x = 0; x < a.width && x < b.width; ++x) {
            const Ogre::uint8* p = a.pixel(x, y);
            const Ogre::uint8* q = b.pixel(x, y);
            // The three channel differences are summed: 8 + 8 + 8 = 24 still counts as equal, 25
            // counts as different, which keeps slight shading changes out of the number.
            n += (std::abs(int(p[0]) - int(q[0])) + std::abs(int(p[1]) - int(q[1])) +
                  std::abs(int(p[2]) - int(q[2]))) > 24;
        }
    }
    return n;
}

class MenuSceneGl : public ::testing::Test {
protected:
    void SetUp() override {
        // Taken before the directory changes, because the log and the pictures are placed relative
        // to it and TearDown returns to it.
        oldCwd = std::filesystem::current_path();
        std::filesystem::current_path(std::filesystem::path(BRASSWICK_RUN_DIR) / "Bin");
        ASSERT_NO_FATAL_FAILURE(engine.start(oldCwd / "menu-scene-ogre.log", windowWidth, windowHeight));
        Ogre::ResourceGroupManager::getSingleton().initialiseAllResourceGroups();
        // This node exists before any scene is loaded, so it is part of every node count in the
        // visits test and cannot upset the comparison.
        Ogre::SceneNode* eye = engine.sceneManager->getRootSceneNode()->createChildSceneNode();
        eye->attachObject(engine.camera);
        engine.camera->setNearClipDistance(0.5f);
        engine.camera->setFarClipDistance(2000.0f);
        engine.camera->setAspectRatio(float(windowWidth) / float(windowHeight));
    }
    void TearDown() override {
        // The first test has already shut the engine down when it gets here, so this may be a
        // second call; it also runs when SetUp stopped at a fatal failure.
        engine.shutdown();
        std::filesystem::current_path(oldCwd);
    }

    // One frame of the menu: the scene's update and synchronize around the engine's render.
    OgreTestFrame film(MenuScene& scene, const char* picture) {
        // Synchronize follows the render, so what it applies in the first pass can only be seen in
        // the second. The captured picture is that of the second pass.
        for (int i = 0; i < 2; ++i) {
            scene.update(0.016f, engine.camera);
            engine.root->renderOneFrame(0.016f);
            // Draws the window once more without swapping the buffers.
            engine.window->update(false);
            scene.synchronize(0.016f);
        }
        return engine.capture(oldCwd / picture);
    }

    // Declared before the engine and therefore destroyed after it.
    GameSettings settings;
    OgreTestRoot engine;
    std::filesystem::path oldCwd;
};

} // namespace

TEST_F(MenuSceneGl, TheBackdropShowsGroundWithItsAssetsAndGrassUnderTheSkyAndTheCharacter) {
    // Settings are given their values before load; a change made later has to be announced through
    // onSettingChanged.
    settings.intSetting("ShadowResolution") = 1;
    settings.intSetting("Foliage") = 4;
    settings.intSetting("TextureQuality") = 0;
    // A fixed seed makes whatever draws from std::rand repeat from run to run.
    std::srand(1);
    MenuScene scene(engine.sceneManager);
    scene.load();

    // Every piece was made from the generated data.
    ASSERT_TRUE(scene.getTerrain());
    // Both references may point into the terrain, so they are used only before unload, after which
    // the scene has no terrain.
    const auto& assets = scene.getTerrain()->getAssets();
    const auto& clutter = scene.getTerrain()->getClutter();
    ASSERT_TRUE(assets && assets->getManager());
    ASSERT_TRUE(clutter && clutter->getManager());
    EXPECT_GT(assets->getManager()->getInstances().size(), 0u) << "trees and rocks on the tile";
    EXPECT_GT(clutter->getManager()->getInstanceCount(), 0u) << "grass on the tile";
    ASSERT_NE(scene.getEnvironment(), nullptr);
    EXPECT_TRUE(scene.getEnvironment()->isCreated());
    EXPECT_TRUE(engine.sceneManager->hasLight(SceneEnvironment::MainLightName));
    EXPECT_EQ(engine.sceneManager->getShadowTechnique(), Ogre::SHADOWTYPE_TEXTURE_MODULATIVE_INTEGRATED);
    ASSERT_NE(scene.getCharacterEntity(), nullptr);
    EXPECT_GT(scene.getCharacterEntity()->getNumSubEntities(), 0u);
    EXPECT_TRUE(scene.getCharacterNode()->getScale().positionEquals(Ogre::Vector3(0.25f)));

    const OgreTestFrame full = film(scene, "menu-scene.png");
    const int pixels = int(windowWidth * windowHeight);
    // Fewer than 3840 pixels may be nearly black.
    EXPECT_LT(countPixels(full, [](int r, int g, int b) { return r < 10 && g < 10 && b < 10; }), pixels / 20)
        << "a black picture";
    // Sky is a clear blue: (100, 150, 200) counts, while a grey (200, 200, 200) fails because blue
    // must exceed red by more than 20. More than 1536 such pixels are needed.
    EXPECT_GT(countPixels(full, [](int r, int g, int b) { return b > 150 && b > r + 20 && g > 80; }),
              pixels / 50)
        << "sky";
    EXPECT_GT(countPixels(full, [](int, int g, int b) { return g > b + 10 && g > 40; }), pixels / 20)
        << "ground";

    // The character button's next look is another model.
    scene.setCharacter(scene.getLooks()[1]);
    ASSERT_NE(scene.getCharacterEntity(), nullptr);
    const OgreTestFrame other = film(scene, "menu-scene-look.png");
    EXPECT_GT(countDiffering(full, other), 20) << "the character's look changed nothing";
    // Look 0 is set again so that the character does not add to the difference between the full
    // and the bare picture.
    scene.setCharacter(scene.getLooks()[0]);

    // Foliage 0 and no assets: the picture changes where they stood.
    settings.intSetting("Foliage") = 0;
    scene.onSettingChanged("Foliage");
    // Hiding the root node also hides everything attached below it; the instances themselves stay
    // in place.
    assets->getManager()->getRootNode()->setVisible(false);
    // This picture is not compared. Filming gives the scene two update and synchronize passes to
    // drop its grass before the count is checked and the bare picture is taken.
    film(scene, "menu-scene-bare-0.png");
    EXPECT_EQ(clutter->getManager()->getInstanceCount(), 0u);
    const OgreTestFrame bare = film(scene, "menu-scene-bare.png");
    // More than 768 pixels must differ.
    EXPECT_GT(countDiffering(full, bare), pixels / 100) << "trees and grass drew nothing";

    // Shadows follow their setting while the menu shows.
    settings.intSetting("ShadowResolution") = 0;
    // At 1 the same setting gave modulative texture shadows; the switch to none must happen on the
    // loaded scene, without a reload.
    scene.onSettingChanged("ShadowResolution");
    EXPECT_EQ(engine.sceneManager->getShadowTechnique(), Ogre::SHADOWTYPE_NONE);

    scene.unload();
    EXPECT_FALSE(engine.sceneManager->hasLight(SceneEnvironment::MainLightName));
    EXPECT_FALSE(engine.sceneManager->hasEntity(SceneEnvironment::SkyDomeName));
    // The mesh is looked up in its manager because a mesh resource can outlive the entities made
    // from it.
    EXPECT_FALSE(Ogre::MeshManager::getSingleton().resourceExists(MenuScene::CharacterMeshName,
                                                                  MenuScene::CharacterResourceGroup));
    EXPECT_FALSE(scene.getTerrain());
    EXPECT_TRUE(engine.sceneManager->getMovableObjects("Entity").empty());

    // Every program of the scene compiled: the engine reported no error.
    engine.shutdown();
    std::istringstream log(readTextFile(oldCwd / "menu-scene-ogre.log"));
    for (std::string line; std::getline(log, line);) {
        // The extension lists are skipped because extension names can hold the searched words, as
        // GL_KHR_no_error does.
        if (line.find("GL_EXTENSIONS = ") != std::string::npos ||
            line.find("GLX_EXTENSIONS = ") != std::string::npos) {
            continue;
        }
        for (const char* word : {"Error", "error", "not supported", "Exception"}) {
            EXPECT_EQ(line.find(word), std::string::npos) << "ogre log: " << line;
        }
    }
}

namespace {

// The scene nodes under the root, the root included.
size_t nodeCount(const Ogre::Node* node) {
    // Starts at one for the node itself: a root with two children, one of which has a child, gives
    // 4.
    size_t count = 1;
    for (const Ogre::Node* child : node->getChildren()) {
        count += nodeCount(child);
    }
    return count;
}

// Every movable object of the scene, of every kind the engine can make.
size_t movableCount(Ogre::SceneManager* scene) {
    size_t count = 0;
    // The engine keeps movable objects in a separate collection per type, so the registered
    // factories supply the type names to add up.
    for (const auto& [type, factory] : Ogre::Root::getSingleton().getMovableObjectFactories()) {
        (void)factory;
        count += scene->getMovableObjects(type).size();
    }
    return count;
}

} // namespace

// The program keeps one scene manager for its life: each visit to the menu builds the backdrop
// and takes it down again, and twenty visits leave the scene's nodes and objects where the first
// left them. The asset textures are mipmapped like the rest of the terrain's.
TEST_F(MenuSceneGl, VisitsLeaveNothingBehindAndTheAssetTexturesAreMipmapped) {
    settings.intSetting("ShadowResolution") = 0;
    settings.intSetting("Foliage") = 1;
    settings.intSetting("TextureQuality") = 0;
    // Set before the first load, since the default applies to textures as they are created; it is
    // also the cap of 8 in the level count below.
    Ogre::TextureManager::getSingleton().setDefaultNumMipmaps(8);
    std::srand(1);
    // Empty until the first visit has been unloaded. Taking the baseline then, not before the
    // loop, allows for things made once and kept, while any growth in later visits fails.
    std::optional<size_t> nodes;
    std::optional<size_t> objects;
    for (int visit = 0; visit < 20; ++visit) {
        SCOPED_TRACE(visit);
        MenuScene scene(engine.sceneManager);
        scene.load();
        ASSERT_TRUE(scene.getTerrain());
        const auto& clutter = scene.getTerrain()->getClutter();
        ASSERT_TRUE(clutter && clutter->getManager());
        // Without grass batches the visit would not exercise their removal.
        ASSERT_FALSE(clutter->getManager()->getBatches().empty());
        scene.update(0.016f, engine.camera);
        scene.synchronize(0.016f);
        if (visit == 0) {
            const auto& assets = scene.getTerrain()->getAssets();
            ASSERT_TRUE(assets && assets->getManager());
            const auto& arrays = assets->getManager()->getTextureArrays().getArrays();
            ASSERT_FALSE(arrays.empty());
            for (const auto& [size, record] : arrays) {
                ASSERT_TRUE(record.texture) << record.name;
                // A quarter of the source edge, down to one pixel.
                const uint32_t edge = record.texture->getWidth();
                uint32_t levels = 0;
                // Counts the halvings down to one pixel, at most 8: an edge of 64 gives 6, 256
                // gives 8, and 512 stops at 8 instead of 9.
                for (uint32_t e = edge; e > 1 && levels < 8; e /= 2) {
                    ++levels;
                }
                EXPECT_EQ(record.texture->getNumMipmaps(), levels) << record.name << " " << edge;
                // A one-pixel texture would match with 0 levels above, so this demands real
                // mipmaps.
                EXPECT_GT(record.texture->getNumMipmaps(), 0u) << record.name;
            }
        }
        // The counts below are taken while the scene object still lives, so unload itself must
        // remove everything, not the destructor.
        scene.unload();
        if (!nodes) {
            nodes = nodeCount(engine.sceneManager->getRootSceneNode());
            objects = movableCount(engine.sceneManager);
        }
        EXPECT_EQ(nodeCount(engine.sceneManager->getRootSceneNode()), *nodes);
        EXPECT_EQ(movableCount(engine.sceneManager), *objects);
    }
}
