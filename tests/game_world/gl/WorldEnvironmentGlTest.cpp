// The world's environment drawn by a real engine on the run tree: the sky dome's mesh and
// material, the shadow casters' material and the sun's shadow textures, in a small window.
#include "BrasswickPaths.h"

#include <gtest/gtest.h>

#include "app/settings/GameSettings.h"
#include "app/tasks/MutexManager.h"
#include "app/settings/TextFile.h"
#include "game/world/World.h"
#include "support/OgreTestRoot.h"

#include <Ogre.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr unsigned windowWidth = 320;
constexpr unsigned windowHeight = 180;

int countPixels(const OgreTestFrame& frame, unsigned y0, unsigned y1,
                const std::function<bool(int, int, int)>& test) {
    int n = 0;
    for (unsigned y = y0; y < y1 && y < frame.height; ++y) {
        for (unsigned x = 0; x < frame.width; ++x) {
            const Ogre::uint8* p = frame.pixel(x, y);
            n += test(p[0], p[1], p[2]) ? 1 : 0;
        }
    }
    return n;
}

class WorldEnvironmentGl : public ::testing::Test {
protected:
    void SetUp() override {
        outputDir = fs::current_path() / "gl_output";
        fs::create_directories(outputDir);
        oldCwd = fs::current_path();
        fs::current_path(fs::path(BRASSWICK_RUN_DIR) / "Bin");
    }
    void TearDown() override {
        world.reset();
        engine.shutdown();
        fs::current_path(oldCwd);
    }

    fs::path outputDir;
    fs::path oldCwd;
    GameSettings settings;
    // The player's inventory takes a named lock from the registry.
    MutexManager locks;
    OgreTestRoot engine;
    std::shared_ptr<World> world;
};

// Looking up from the ground at a block: the sky fills the view above the horizon with its
// gradient, the block stands in front of it, the sun's shadow textures are rendered with the
// casters' material, and the engine complains about none of our media.
TEST_F(WorldEnvironmentGl, TheSkyIsDrawnBehindTheSceneAndTheSunCastsShadows) {
    ASSERT_NO_FATAL_FAILURE(engine.start(outputDir / "environment-ogre.log", windowWidth, windowHeight));
    for (const char* group :
         {"OgreInternal", "Game", "Character", "Terrain", "Objects", "Particles", "Fonts", "General"}) {
        Ogre::ResourceGroupManager::getSingleton().initialiseResourceGroup(group);
    }
    for (const char* material : {World::SkyDomeMaterial, World::ShadowCasterMaterial}) {
        Ogre::MaterialPtr found = Ogre::MaterialManager::getSingleton().getByName(material);
        ASSERT_TRUE(found) << material;
        found->load();
        EXPECT_NE(found->getBestTechnique(), nullptr) << material;
    }

    settings.intSetting("ShadowResolution") = 1;
    Ogre::SceneManager* sm = engine.sceneManager;
    world = std::make_shared<World>(sm);
    world->createEnvironment();
    ASSERT_TRUE(world->isEnvironmentCreated());

    // A 4-unit block 20 units ahead, at the bottom of the view.
    Ogre::Entity* block = sm->createEntity(Ogre::SceneManager::PT_CUBE);
    Ogre::SceneNode* blockNode =
        sm->getRootSceneNode()->createChildSceneNode(Ogre::Vector3(20.0f, 0.0f, 0.0f));
    blockNode->setScale(0.04f, 0.04f, 0.04f);
    blockNode->attachObject(block);

    Ogre::SceneNode* eye = sm->getRootSceneNode()->createChildSceneNode(Ogre::Vector3(0.0f, 0.0f, 2.0f));
    eye->setFixedYawAxis(true, Ogre::Vector3::UNIT_Z);
    eye->lookAt(Ogre::Vector3(100.0f, 0.0f, 30.0f), Ogre::Node::TS_WORLD);
    eye->attachObject(engine.camera);
    engine.camera->setNearClipDistance(0.5f);
    engine.camera->setFarClipDistance(1000.0f);
    engine.camera->setAspectRatio(float(windowWidth) / float(windowHeight));

    for (int i = 0; i < 3; ++i) {
        engine.root->renderOneFrame(0.016f);
        engine.window->update(false);
    }
    const OgreTestFrame frame = engine.capture(outputDir / "environment.png");

    // The top rows: sky blue, brighter and bluer than the viewport's dark background.
    const int skyTop =
        countPixels(frame, 0, 20, [](int r, int g, int b) { return b > 180 && g > 100 && r < b; });
    EXPECT_GT(skyTop, int(windowWidth) * 20 * 9 / 10) << "the sky above";
    // Lower in the view the sky runs toward the fog's colour near the horizon.
    const Ogre::uint8* high = frame.pixel(5, 2);
    const Ogre::uint8* low = frame.pixel(5, windowHeight - 3);
    EXPECT_GT(int(low[0]), int(high[0])) << "the horizon is paler than the sky overhead";
    // The block stands in front of the sky at the bottom of the view's centre.
    const Ogre::uint8* centre = frame.pixel(windowWidth / 2, windowHeight - 8);
    EXPECT_FALSE(centre[2] > 180 && centre[0] < centre[2]) << "the block hides the sky behind it";

    // The sun renders its shadow textures at the chosen size.
    ASSERT_GE(sm->getShadowTextureConfigList().size(), 1u);
    const Ogre::TexturePtr& shadowTexture = sm->getShadowTexture(0);
    ASSERT_TRUE(shadowTexture);
    EXPECT_EQ(shadowTexture->getWidth(), 512u);

    world->removeEnvironment();
    EXPECT_FALSE(sm->hasEntity("SkyDome"));
    world.reset();
    engine.shutdown();

    std::istringstream log(readTextFile(outputDir / "environment-ogre.log"));
    int lines = 0;
    for (std::string line; std::getline(log, line); ++lines) {
        if (line.find("GL_EXTENSIONS = ") != std::string::npos ||
            line.find("GLX_EXTENSIONS = ") != std::string::npos) {
            continue;
        }
        for (const char* word : {"Error", "error", "ERROR", "Exception", "WARNING", "Warning", "Can't",
                                 "Cannot", "not found", "failed", "Failed", "Unable"}) {
            EXPECT_EQ(line.find(word), std::string::npos) << "ogre log: " << line;
        }
    }
    EXPECT_GT(lines, 0);
}

} // namespace
