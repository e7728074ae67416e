// The world's terrain and scene environment, in a scene manager without a render system.
#include "../objects/ObjectModelTestSupport.h"
#include "support/HeadlessOgreScene.h"
#include "support/LogCapture.h"

#include "BrasswickPaths.h"
#include "app/settings/GameSettings.h"
#include "app/console/GlobalHooks.h"
#include "app/console/InfoPanelValues.h"
#include "app/tasks/MutexManager.h"
#include "app/tasks/TaskManager.h"
#include "character/Character.h"
#include "character/CharacterGraphics.h"
#include "character/Player2.h"
#include "game/world/World.h"
#include "objects/client/BodyGraphicsSink.h"
#include "objects/client/GameObjectManager.h"
#include "objects/physics/Physics.h"
#include "render/ShadowCamSetup.h"
#include "terrain/generation/AlphaTerrainGenerator.h"
#include "terrain/generation/FlatTerrainGenerator.h"
#include "terrain/generation/TerrainDigest.h"
#include "terrain/physics/SimplePhysicsTerrain.h"
#include "terrain/physics/SimplePhysicsTerrainSurface.h"
#include "terrain/surface/Terrain3.h"
#include "terrain/surface/Terrain3Surface.h"

#include <OgreEntity.h>
#include <OgreLight.h>
#include <OgreMesh.h>
#include <OgreSceneNode.h>
#include <OgreSubMesh.h>

#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "terrain/surface/Terrain3TreeGrid.h"

#include <gtest/gtest.h>

#include <limits>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace objtest;

namespace {

constexpr float Dt = PhysicsBase::FixedStep;

// The part batches as far as a texture quality change reaches them.
class TextureSink : public BodyGraphicsSink {
public:
    std::shared_ptr<const BodyGraphicsProxy> findBody(int32_t) const override { return nullptr; }
    void addBody(int32_t, const btTransform&, const std::shared_ptr<const BodyGraphicsProxy>&) override {}
    void removeBody(int32_t) override {}
    void setBodyTransform(int32_t, const btTransform&) override {}
    void addTransformSlot(int32_t) override {}
    void removeTransformSlot(int32_t) override {}
    void setTransform(int32_t, const btTransform&) override {}
    bool findSteeringBones(const ItemUuid&, btVector3&, btVector3&) override { return false; }
    void setPoseWeight(int32_t, int32_t, float) override {}
    void setInstanceParameter(int32_t, float) override {}
    void update(float) override {}
    void applyTextureQuality(bool rebuild) override {
        ++textureRebuilds;
        lastRebuildFlag = rebuild;
    }
    int textureRebuilds = 0;
    bool lastRebuildFlag = true;
};

class WorldTerrainTest : public ::testing::Test {
protected:
    WorldTerrainTest() {
        scene.addLocation(std::filesystem::path(BRASSWICK_RUN_DIR) / "Data" / "General");
        world = makeAligned<World>(scene.sceneManager);
        world->initWithWorkers(1);
    }
    ~WorldTerrainTest() override {
        if (world) {
            world->releaseTerrain();
            world->releaseObjects();
        }
    }

    void createTerrain(int32_t flags, int32_t seed, float x = 16.0f, float y = 16.0f) {
        WorldSettings settings;
        settings.flags = flags;
        settings.seed = seed;
        const float start[3] = {x, y, 0.0f};
        world->createInitialTerrain(settings, start);
    }

    // One frame in the main loop's order: the synchronised update, the tasks with the render
    // step beside them, then the tasks' synchronise.
    void frame() {
        world->getGameObjects()->synchronizedUpdate(Dt);
        tasks.setDt(Dt);
        tasks.addTask(world->getPhysics().get());
        tasks.addTask(world.get());
        tasks.dispatchTasks();
        world->preRender(Dt);
        tasks.waitForTasks();
        tasks.synchronizeTasks(Dt);
    }

    // Ground height under (x, y) as the physics world sees it, if any.
    std::optional<float> groundUnder(float x, float y) {
        float fraction = 1.0f;
        int32_t id = -1;
        if (!world->getPhysics()->castRay(btVector3(x, y, 100.0f), btVector3(0.0f, 0.0f, -200.0f), fraction,
                                          id)) {
            return std::nullopt;
        }
        EXPECT_EQ(id, 0) << "terrain carries no proxy";
        return 100.0f - 200.0f * fraction;
    }

    HeadlessOgreScene scene;
    std::unique_ptr<GameSettings> settings = std::make_unique<GameSettings>();
    TaskManager tasks;
    // The player's inventory takes a named lock from the registry.
    MutexManager locks;
    std::shared_ptr<World> world;
};

struct TerrainCase {
    const char* name;
    int32_t flags;
    int32_t seed;
    bool flat;
};

// Bit 0 of the world's flags picks the flat generator and a terrain without clutter; anything
// else the generated terrain with the world's seed. Walls, terrain sizes and the physics
// ground are the same for both, and the physics ground follows the generator.
TEST_F(WorldTerrainTest, TheFlatFlagPicksTheGeneratorAndTheTerrainKind) {
    const TerrainCase cases[] = {
        {"flat", 1, 5, true},
        {"generated", 0, 5, false},
        {"other flags, generated", 2, -77, false},
        {"other flags, flat", 3, 9, true},
    };
    for (const TerrainCase& c : cases) {
        SCOPED_TRACE(c.name);
        createTerrain(c.flags, c.seed);
        const auto generator = world->getTerrainGenerator();
        ASSERT_NE(generator, nullptr);
        if (c.flat) {
            EXPECT_NE(dynamic_cast<FlatTerrainGenerator*>(generator.get()), nullptr);
        } else {
            const auto* generated = dynamic_cast<AlphaTerrainGenerator*>(generator.get());
            ASSERT_NE(generated, nullptr);
            EXPECT_EQ(generated->getSeed(), c.seed);
        }
        const auto terrain = world->getTerrain();
        ASSERT_NE(terrain, nullptr);
        ASSERT_NE(terrain->getSurface(), nullptr);
        EXPECT_EQ(terrain->getSurface()->getHalfView(), 1088);
        // The first build is shown at once, each patch as an entity in the world's scene.
        EXPECT_FALSE(terrain->getSurface()->getPatches().empty());
        for (const auto& [key, patch] : terrain->getSurface()->getPatches()) {
            ASSERT_NE(patch->entity, nullptr);
            EXPECT_EQ(patch->node->getCreator(), scene.sceneManager);
        }
        EXPECT_EQ(world->getWalls().size(), 5u);
        ASSERT_NE(world->getPhysicsTerrain(), nullptr);
        EXPECT_EQ(world->getPhysicsTerrain()->getSize(), 1408);
        EXPECT_TRUE(world->isEnvironmentCreated());

        // The ground under a few points, the square's corners included, is the generator's,
        // 0.02 below its height; it ends at the square's edge.
        EXPECT_EQ(world->getPhysicsTerrain()->getBodies().size(), 1936u);
        for (const auto& [x, y] : {std::pair{0.0f, 0.0f},
                                   {296.0f, -400.0f},
                                   {-704.0f, -704.0f},
                                   {704.0f, 704.0f},
                                   {-512.0f, 640.0f}}) {
            const std::optional<float> ground = groundUnder(x * 0.999f, y * 0.999f);
            ASSERT_TRUE(ground.has_value()) << x << ", " << y;
            EXPECT_NEAR(*ground,
                        generator->getHeight(x * 0.999f, y * 0.999f, 0) - SimplePhysicsTerrainSurface::Sink,
                        0.05f)
                << x << ", " << y;
        }
        EXPECT_FALSE(groundUnder(705.0f, 0.0f).has_value());
        world->releaseTerrain();
        world->getPhysicsTerrain()->shutdown();
        EXPECT_EQ(world->getTerrain(), nullptr);
        EXPECT_EQ(world->getTerrainGenerator(), nullptr);
        EXPECT_TRUE(world->getWalls().empty());
        EXPECT_FALSE(world->isEnvironmentCreated());
    }
}

// Making the terrain logs the digest of the world's ground, once, as every player's game does:
// the line that shows host and clients built the same world.
TEST_F(WorldTerrainTest, MakingTheTerrainLogsItsDigest) {
    std::vector<std::string> lines;
    consolePrintHook = [&](const char* text) { lines.emplace_back(text); };
    for (const int32_t flags : {0, 1}) {
        lines.clear();
        createTerrain(flags, -98765);
        const auto generator = world->getTerrainGenerator();
        ASSERT_NE(generator, nullptr);
        const std::string expected = TerrainDigest::logLine(TerrainDigest::compute(*generator));
        EXPECT_EQ(std::count(lines.begin(), lines.end(), expected), 1) << flags;
        world->releaseTerrain();
        world->getPhysicsTerrain()->shutdown();
    }
    resetGlobalHooks();
}

// The first build surrounds the start's x and y; then the World task hands the player's
// position to the terrain (snapped to odd values, small moves ignored) and the render steps
// apply the background builds, logging each one that changed patches.
TEST_F(WorldTerrainTest, TheTerrainStartsAtTheStartAndFollowsThePlayer) {
    InfoPanelValues panel;
    LogCapture log;
    createTerrain(0, 1, -3.7f, 16.9f);
    EXPECT_TRUE(panel.getValue("createInitialTerrain ms").has_value()) << "the first build is timed";
    const auto terrain = world->getTerrain();
    const auto& patches = terrain->getSurface()->getPatches();
    EXPECT_EQ(patches.count({0, 0, -32}), 1u) << "the level-0 patch under the start";
    EXPECT_EQ(terrain->getPlayerX(), 0) << "-3 snaps to -3, too close to 0 to be kept";
    EXPECT_EQ(terrain->getPlayerY(), 17);

    // The player stands where its character is.
    auto character = makeAligned<Character>(1, 0x42u);
    character->init(character);
    character->setPosition({600.7f, -20.4f, 3.0f});
    auto graphics = std::make_shared<CharacterGraphics>();
    graphics->init(graphics);
    graphics->setCharacter(character);
    world->getPlayer()->setCharacterGraphics(graphics);
    frame();
    EXPECT_EQ(terrain->getPlayerX(), 601);
    EXPECT_EQ(terrain->getPlayerY(), -21);

    // Builds start every quarter of a second on a background job; a frame applies a finished
    // one. Between frames, with no build running, the patches hold still.
    const auto shownUnderThePlayer = [&] {
        if (terrain->isBusy()) {
            return false;
        }
        const auto found = patches.find({0, -32, 576});
        return found != patches.end() && found->second->entity != nullptr;
    };
    for (int i = 0; i < 100000 && !shownUnderThePlayer(); ++i) {
        frame();
    }
    ASSERT_TRUE(shownUnderThePlayer()) << "the level-0 patch under the player";
    EXPECT_EQ(patches.count({0, 0, -32}), 0u) << "far from the player the start's patch is coarser";
    EXPECT_TRUE(log.contains("Terrain: +")) << log.all();
    EXPECT_TRUE(log.contains(" patches, applied in ")) << log.all();
}

// A character thrown past the terrain's reach: the World task hands the terrain the followed
// position (the edge of the reach), never a float cast to int out of its range. (A position the
// physics lost, NaN, is followed as the origin: Terrain3TreeGridTest.)
TEST_F(WorldTerrainTest, APlayerPastTheReachIsFollowedAtTheEdgeOfTheTerrainsRange) {
    createTerrain(0, 1, 0.0f, 0.0f);
    const auto terrain = world->getTerrain();
    auto character = makeAligned<Character>(1, 0x42u);
    character->init(character);
    auto graphics = std::make_shared<CharacterGraphics>();
    graphics->init(graphics);
    graphics->setCharacter(character);
    world->getPlayer()->setCharacterGraphics(graphics);
    const float most = std::numeric_limits<float>::max();
    const int reach = int(Terrain3TreeGrid::Reach);
    struct Case {
        Vec3f position;
        int x, y;
    };
    const Case cases[] = {
        {{1e30f, -1e30f, 3.0f}, reach + 1, -reach - 1},
        {{-3.0e9f, 2.5e9f, 3.0f}, -reach - 1, reach + 1},
        {{most, -most, 3.0f}, reach + 1, -reach - 1},
        {{600.7f, -20.4f, 3.0f}, 601, -21},
    };
    for (const Case& c : cases) {
        character->setPosition(c.position);
        frame();
        EXPECT_EQ(terrain->getPlayerX(), c.x) << c.position.x;
        EXPECT_EQ(terrain->getPlayerY(), c.y) << c.position.y;
    }
}

// "TextureQuality" rebuilds the part textures (without forcing) while the part batches exist,
// and reaches the terrain; without batches or terrain nothing fails.
TEST_F(WorldTerrainTest, ATextureQualityChangeReachesThePartBatchesAndTheTerrain) {
    world->onSettingChanged("TextureQuality");

    auto batches = std::make_shared<TextureSink>();
    world->getGameObjects()->setGraphicsSink(batches);
    createTerrain(1, 0);

    settings->intSetting("TextureQuality") = 0;
    world->onSettingChanged("TextureQuality");
    EXPECT_EQ(batches->textureRebuilds, 1);
    EXPECT_FALSE(batches->lastRebuildFlag);

    settings->intSetting("TextureQuality") = 9;
    world->onSettingChanged("TextureQuality");
    EXPECT_EQ(batches->textureRebuilds, 2);

    world->onSettingChanged("Foliage");
    EXPECT_EQ(batches->textureRebuilds, 2);
}

// The environment: ambient light, the sun, fog, the sky dome and the shadow set-up.
TEST_F(WorldTerrainTest, TheEnvironmentLightsAndFogsTheSceneAndHangsTheSky) {
    Ogre::SceneManager* sm = scene.sceneManager;
    const size_t cascadesBefore = sm->getShadowTextureCountPerLightType(Ogre::Light::LT_DIRECTIONAL);
    createTerrain(1, 0);

    EXPECT_EQ(sm->getAmbientLight(), Ogre::ColourValue(0.125f, 0.15f, 0.25f, 1.0f));

    ASSERT_TRUE(sm->hasLight("MainLight"));
    Ogre::Light* sun = sm->getLight("MainLight");
    EXPECT_EQ(sun->getType(), Ogre::Light::LT_DIRECTIONAL);
    EXPECT_TRUE(sun->getCastShadows());
    EXPECT_FLOAT_EQ(sun->getShadowNearClipDistance(), 1.0f);
    EXPECT_FLOAT_EQ(sun->getShadowFarClipDistance(), 1025.0f);
    const Ogre::Vector3 direction = sun->getDerivedDirection();
    const Ogre::Vector3 expected = Ogre::Vector3(0.25f, 0.75f, -0.75f).normalisedCopy();
    EXPECT_LT(direction.distance(expected), 1e-5f) << direction;

    EXPECT_EQ(sm->getFogMode(), Ogre::FOG_EXP2);
    EXPECT_EQ(sm->getFogColour(), Ogre::ColourValue(161.0f / 255.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_FLOAT_EQ(sm->getFogDensity(), 0.01f);
    EXPECT_FLOAT_EQ(sm->getFogStart(), 200.0f);
    EXPECT_FLOAT_EQ(sm->getFogEnd(), 1000.0f);

    ASSERT_TRUE(sm->hasEntity("SkyDome"));
    Ogre::Entity* sky = sm->getEntity("SkyDome");
    EXPECT_EQ(sky->getMesh()->getName(), "SkyDome.mesh");
    EXPECT_GT(sky->getMesh()->getSubMesh(0)->indexData->indexCount, 0u);
    EXPECT_TRUE(sky->getMesh()->getBounds().isInfinite());
    EXPECT_FALSE(sky->getCastShadows());
    EXPECT_EQ(sky->getRenderQueueGroup(), 70);
    ASSERT_TRUE(sm->hasSceneNode("SkyNode"));
    Ogre::SceneNode* skyNode = sm->getSceneNode("SkyNode");
    EXPECT_EQ(sky->getParentSceneNode(), skyNode);
    EXPECT_EQ(skyNode->getParentSceneNode(), sm->getRootSceneNode());
    EXPECT_EQ(skyNode->getPosition(), Ogre::Vector3::ZERO);
    EXPECT_EQ(skyNode->getOrientation(), Ogre::Quaternion::IDENTITY);

    const auto* shadowCamera = dynamic_cast<const ShadowCamSetup*>(sm->getShadowCameraSetup().get());
    ASSERT_NE(shadowCamera, nullptr);
    EXPECT_EQ(size_t(shadowCamera->getCascadeCount()), cascadesBefore);
    EXPECT_FLOAT_EQ(sm->getShadowDirectionalLightExtrusionDistance(), 1024.0f);
    EXPECT_FLOAT_EQ(sm->getShadowFarDistance(), 100.0f);
    EXPECT_FALSE(sm->getShadowCasterRenderBackFaces());
    EXPECT_TRUE(sm->getShadowTextureSelfShadow());
    // No "ShadowResolution" setting: no shadows.
    EXPECT_EQ(sm->getShadowTechnique(), Ogre::SHADOWTYPE_NONE);
}

// Removing the environment takes out everything it put into the scene, so it can be made
// again; without an environment (or a second time) it touches nothing.
TEST_F(WorldTerrainTest, RemovingTheEnvironmentUndoesItAndNothingElse) {
    Ogre::SceneManager* sm = scene.sceneManager;
    settings->intSetting("ShadowResolution") = 2;
    // Someone else's light of the same name is not the world's to remove.
    sm->createLight("MainLight");
    world->removeEnvironment();
    EXPECT_TRUE(sm->hasLight("MainLight"));
    sm->destroyLight("MainLight");

    const size_t nodesBefore = sm->getRootSceneNode()->numChildren();
    world->createEnvironment();
    ASSERT_EQ(sm->getShadowTechnique(), Ogre::SHADOWTYPE_TEXTURE_MODULATIVE_INTEGRATED);
    world->createEnvironment(); // made once only
    EXPECT_GT(sm->getRootSceneNode()->numChildren(), nodesBefore);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        world->removeEnvironment();
        EXPECT_FALSE(world->isEnvironmentCreated());
        EXPECT_FALSE(sm->hasLight("MainLight"));
        EXPECT_FALSE(sm->hasEntity("SkyDome"));
        EXPECT_FALSE(sm->hasSceneNode("SkyNode"));
        EXPECT_EQ(sm->getRootSceneNode()->numChildren(), nodesBefore);
        EXPECT_EQ(sm->getShadowTechnique(), Ogre::SHADOWTYPE_NONE);
        EXPECT_EQ(dynamic_cast<const ShadowCamSetup*>(sm->getShadowCameraSetup().get()), nullptr);
        ASSERT_NE(sm->getShadowCameraSetup(), nullptr);
    }

    world->createEnvironment();
    EXPECT_TRUE(sm->hasLight("MainLight"));
    EXPECT_TRUE(sm->hasEntity("SkyDome"));
}

struct ShadowCase {
    const char* name;
    std::optional<int> setting;
    unsigned side; // 0: shadows off
};

// "ShadowResolution" 1 to 4 gives four modulative texture shadows of 512 to 4096 pixels,
// larger values count as 4; 0, negative or missing leaves shadows off. The change takes effect
// in the render step after the next synchronise.
TEST_F(WorldTerrainTest, ShadowResolutionPicksTheShadowTexturesInTheRenderStepAfterTheNextSynchronise) {
    Ogre::SceneManager* sm = scene.sceneManager;
    const ShadowCase cases[] = {
        {"missing", std::nullopt, 0},
        {"0", 0, 0},
        {"1", 1, 512},
        {"-3", -3, 0},
        {"2", 2, 1024},
        {"3", 3, 2048},
        {"4", 4, 4096},
        {"7", 7, 4096},
    };
    createTerrain(1, 0);
    for (const ShadowCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Shadows on at 2048 before each case, so that every case must change something.
        settings->intSetting("ShadowResolution") = 3;
        world->refreshShadows();

        settings.reset();
        settings = std::make_unique<GameSettings>();
        if (c.setting) {
            settings->intSetting("ShadowResolution") = *c.setting;
        }
        world->onSettingChanged("ShadowResolution");
        // The render step of this frame runs before its synchronise: not yet.
        world->preRender(Dt);
        EXPECT_EQ(sm->getShadowTechnique(), Ogre::SHADOWTYPE_TEXTURE_MODULATIVE_INTEGRATED);
        frame();
        EXPECT_EQ(sm->getShadowTechnique(), Ogre::SHADOWTYPE_TEXTURE_MODULATIVE_INTEGRATED);
        frame();
        if (c.side == 0) {
            EXPECT_EQ(sm->getShadowTechnique(), Ogre::SHADOWTYPE_NONE);
            continue;
        }
        EXPECT_EQ(sm->getShadowTechnique(), Ogre::SHADOWTYPE_TEXTURE_MODULATIVE_INTEGRATED);
        EXPECT_EQ(sm->getShadowTextureCountPerLightType(Ogre::Light::LT_DIRECTIONAL), 4u);
        const Ogre::ShadowTextureConfigList& textures = sm->getShadowTextureConfigList();
        ASSERT_EQ(textures.size(), 4u);
        for (const Ogre::ShadowTextureConfig& texture : textures) {
            EXPECT_EQ(texture.width, c.side);
            EXPECT_EQ(texture.height, c.side);
            EXPECT_EQ(texture.format, Ogre::PF_FLOAT32_R);
            EXPECT_EQ(texture.fsaa, 0u);
            EXPECT_EQ(texture.depthBufferPoolId, 2);
        }
    }
}

// Leaving the game in the play state's order empties the scene and the physics world of
// everything the world put there; a world destroyed without that takes its environment along.
TEST_F(WorldTerrainTest, LeavingTakesTheTerrainAndTheEnvironmentAway) {
    createTerrain(0, 42);
    std::shared_ptr<Physics> physics = world->getPhysics();
    EXPECT_FALSE(physics->getStaticObjects().empty());
    EXPECT_EQ(physics->getStaticObjects().size(), world->getPhysicsTerrain()->getBodies().size());
    for (const btRigidBody* piece : world->getPhysicsTerrain()->getBodies()) {
        EXPECT_NE(piece->getBroadphaseHandle(), nullptr);
    }

    world->releaseTerrain();
    EXPECT_FALSE(scene.sceneManager->hasEntity("SkyDome"));
    EXPECT_EQ(world->getTerrain(), nullptr);
    EXPECT_TRUE(world->getWalls().empty());
    world->releaseObjects();
    EXPECT_TRUE(physics->getStaticObjects().empty());
    EXPECT_EQ(world->getPhysicsTerrain(), nullptr);
    world.reset();

    physics.reset();

    // A second world builds its own ground in its own physics world and steps with it.
    auto second = makeAligned<World>(scene.sceneManager);
    second->initWithWorkers(1);
    world = second;
    createTerrain(1, 0);
    EXPECT_TRUE(scene.sceneManager->hasLight("MainLight"));
    EXPECT_EQ(second->getPhysics()->getStaticObjects().size(), 1936u);
    frame();
    EXPECT_NEAR(groundUnder(10.0f, -10.0f).value_or(1.0f), -SimplePhysicsTerrainSurface::Sink, 1e-4f);
    world.reset();
    second->releaseTerrain();
    second->releaseObjects();
    second.reset();
    EXPECT_FALSE(scene.sceneManager->hasLight("MainLight"));
    EXPECT_FALSE(scene.sceneManager->hasSceneNode("SkyNode"));
}

// Without the sky's mesh the environment cannot be made: the engine's error reaches the caller
// (the play state's load reports it) and nothing of the environment stays in the scene, so the
// world can be left in order or the environment made once the mesh is there.
TEST(WorldEnvironmentFailureTest, AMissingSkyMeshLeavesTheSceneAsItWas) {
    HeadlessOgreScene scene;
    Ogre::SceneManager* sm = scene.sceneManager;
    auto world = makeAligned<World>(sm);
    const size_t nodesBefore = sm->getRootSceneNode()->numChildren();

    EXPECT_THROW(world->createEnvironment(), Ogre::Exception);
    EXPECT_FALSE(world->isEnvironmentCreated());
    EXPECT_FALSE(sm->hasLight("MainLight"));
    EXPECT_FALSE(sm->hasEntity("SkyDome"));
    EXPECT_EQ(sm->getRootSceneNode()->numChildren(), nodesBefore);
    EXPECT_EQ(sm->getShadowTechnique(), Ogre::SHADOWTYPE_NONE);
    world->removeEnvironment();

    scene.addLocation(std::filesystem::path(BRASSWICK_RUN_DIR) / "Data" / "General");
    world->createEnvironment();
    EXPECT_TRUE(world->isEnvironmentCreated());
    EXPECT_TRUE(sm->hasEntity("SkyDome"));
    world.reset();
    EXPECT_FALSE(sm->hasLight("MainLight"));
}

} // namespace
