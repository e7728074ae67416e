// The deferred chain on a real engine, at 320 x 240: a slab with a block standing on it and a
// block hovering above it, lit by the sun with its four shadow textures, seen from above at a
// slant against the sky. Every scheme of every compositor runs with no shader error and shows
// its effect; the shadow darkens the slab and each quality alters its edge; two values of each
// graphics setting the renderer reads give two pictures.
#include "render/Rendering.h"

#include "BrasswickPaths.h"
#include "app/settings/GameSettings.h"
#include "platform/particles/ParticleSystem.h"
#include "render/ParticleSystemManager.h"
#include "render/RenderSetupScene.h"
#include "support/OgreTestRoot.h"

#include <gtest/gtest.h>

#include <Ogre.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>

namespace {

constexpr unsigned Width = 320;
constexpr unsigned Height = 240;

// Collects the engine log's errors (shader compile and link failures among them).
class ErrorLog : public Ogre::LogListener {
public:
    void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel level, bool, const Ogre::String&,
                       bool&) override {
        if (level >= Ogre::LML_CRITICAL || message.find("rror") != std::string::npos) {
            errors += message + "\n";
        }
    }
    std::string errors;
};

class RenderChainGl : public ::testing::Test {
protected:
    void SetUp() override {
        outputDir = std::filesystem::current_path() / "gl_output";
        std::filesystem::create_directories(outputDir);
        oldCwd = std::filesystem::current_path();
        std::filesystem::current_path(std::filesystem::path(BRASSWICK_RUN_DIR) / "Bin");
        ASSERT_NO_FATAL_FAILURE(engine.start(outputDir / "chain_ogre.log", Width, Height));
        Ogre::LogManager::getSingleton().getDefaultLog()->addListener(&log);
        Ogre::ResourceGroupManager::getSingleton().initialiseAllResourceGroups();
        settings.setDefaults(0);

        Ogre::SceneManager* scene = engine.sceneManager;
        rendertest::setShadowTextures(scene, 512);
        // Low in the north, ahead of the camera: the hovering block's shadow falls 4.5 units south
        // of it and the light shafts stream from above the picture.
        rendertest::addSun(scene, Ogre::Vector3(0.0f, -1.0f, -0.5f), 100.0f);

        // Z up, as in the game: the camera looks down at the slab from the south, the far wall
        // at the top of the picture.
        engine.camera->setNearClipDistance(0.1f);
        engine.camera->setFarClipDistance(500.0f);
        cameraNode = scene->getRootSceneNode()->createChildSceneNode(Ogre::Vector3(0, -10, 6));
        cameraNode->attachObject(engine.camera);
        cameraNode->setFixedYawAxis(true, Ogre::Vector3::UNIT_Z);
        cameraNode->lookAt(Ogre::Vector3(0, 4, 0), Ogre::Node::TS_WORLD);

        addBox("slab", Ogre::Vector3(-8, -8, -0.5f), Ogre::Vector3(8, 8, 0),
               Ogre::ColourValue(0.8f, 0.8f, 0.8f));
        addBox("standing", Ogre::Vector3(-4, -1, 0), Ogre::Vector3(-2, 1, 2),
               Ogre::ColourValue(0.8f, 0.5f, 0.3f));
        addBox("hovering", Ogre::Vector3(1.5f, -1, 2), Ogre::Vector3(3.5f, 1, 2.5f),
               Ogre::ColourValue(0.3f, 0.5f, 0.8f));
        // A far wall, to be blurred.
        addBox("far", Ogre::Vector3(-60, 90, 0), Ogre::Vector3(60, 92, 5),
               Ogre::ColourValue(0.2f, 0.7f, 0.2f));

        rendering = std::make_unique<Rendering>(scene);
        rendering->init(engine.viewport, engine.camera);
    }

    void TearDown() override {
        if (rendering) {
            rendering->shutdown();
            rendering.reset();
        }
        if (Ogre::LogManager* logs = Ogre::LogManager::getSingletonPtr()) {
            logs->getDefaultLog()->removeListener(&log);
        }
        if (engine.sceneManager != nullptr) {
            engine.sceneManager->destroyAllManualObjects();
        }
        engine.shutdown();
        std::filesystem::current_path(oldCwd);
    }

    void addBox(const std::string& name, const Ogre::Vector3& low, const Ogre::Vector3& high,
                const Ogre::ColourValue& colour) {
        Ogre::ManualObject* box = rendertest::makeBox(engine.sceneManager, name, low, high, colour);
        box->setCastShadows(true);
        box->setRenderQueueGroup(50);
        engine.sceneManager->getRootSceneNode()->createChildSceneNode()->attachObject(box);
    }

    // Applies the settings, renders a few frames (the shadow textures and the chain settle) and
    // reads the picture back.
    OgreTestFrame render(const std::string& name, const std::map<std::string, int>& values = {}) {
        for (const auto& [key, value] : values) {
            settings.intSetting(key) = value;
        }
        rendering->applySettings();
        rendering->updateSchemes();
        for (int i = 0; i < 2; ++i) {
            engine.root->renderOneFrame(0.016f);
            engine.window->update(false);
        }
        return engine.capture(outputDir / ("chain_" + name + ".png"));
    }

    // Where a world point lands on the picture.
    std::pair<unsigned, unsigned> pixelOf(const Ogre::Vector3& point) const {
        const Ogre::Vector3 clip =
            engine.camera->getProjectionMatrix() * (engine.camera->getViewMatrix() * point);
        return {unsigned((clip.x * 0.5f + 0.5f) * Width), unsigned((0.5f - clip.y * 0.5f) * Height)};
    }

    static float brightness(const OgreTestFrame& frame, std::pair<unsigned, unsigned> at) {
        const Ogre::uint8* p = frame.pixel(at.first, at.second);
        return (float(p[0]) + float(p[1]) + float(p[2])) / 3.0f;
    }

    // How many pixels differ by more than a step of 3 in any channel.
    static int differing(const OgreTestFrame& a, const OgreTestFrame& b) {
        int count = 0;
        for (size_t i = 0; i < a.rgba.size(); i += 4) {
            for (size_t c = 0; c < 3; ++c) {
                if (std::abs(int(a.rgba[i + c]) - int(b.rgba[i + c])) > 3) {
                    ++count;
                    break;
                }
            }
        }
        return count;
    }

    static double total(const OgreTestFrame& frame) {
        double sum = 0;
        for (size_t i = 0; i < frame.rgba.size(); i += 4) {
            sum += frame.rgba[i] + frame.rgba[i + 1] + frame.rgba[i + 2];
        }
        return sum;
    }

    // The centre of the pixels that differ between two pictures, and how many there are.
    static std::tuple<float, float, int> changed(const OgreTestFrame& a, const OgreTestFrame& b) {
        double x = 0, y = 0;
        int count = 0;
        for (unsigned row = 0; row < a.height; ++row) {
            for (unsigned column = 0; column < a.width; ++column) {
                const Ogre::uint8* p = a.pixel(column, row);
                const Ogre::uint8* q = b.pixel(column, row);
                if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 12) {
                    x += column;
                    y += row;
                    ++count;
                }
            }
        }
        return {count > 0 ? float(x / count) : 0.0f, count > 0 ? float(y / count) : 0.0f, count};
    }

    // Every setting off: the chain hands the lit picture on unchanged.
    static std::map<std::string, int> allOff() {
        return {{"FXAA", 0},         {"DOF", 0},     {"SSAO", 0},
                {"Bloom", 0},        {"Godrays", 0}, {"ShadowResolution", 1},
                {"ShadowQuality", 0}};
    }

    static std::map<std::string, int> with(std::map<std::string, int> values, const std::string& key,
                                           int value) {
        values[key] = value;
        return values;
    }

    std::filesystem::path outputDir;
    std::filesystem::path oldCwd;
    OgreTestRoot engine;
    ErrorLog log;
    GameSettings settings;
    Ogre::SceneNode* cameraNode = nullptr;
    std::unique_ptr<Rendering> rendering;
};

TEST_F(RenderChainGl, TheChainComposesTheSceneInEverySchemeWithoutShaderErrors) {
    for (const char* name : Rendering::CompositorNames) {
        ASSERT_NE(rendering->getCompositor(name), nullptr) << name;
    }
    const OgreTestFrame forward = render("forward", allOff());
    rendering->setCompositorsEnabled(true);
    EXPECT_EQ(engine.viewport->getMaterialScheme(), Ogre::MaterialManager::DEFAULT_SCHEME_NAME);
    const OgreTestFrame off = render("all_off", allOff());
    // The slab and both blocks look as they did without the chain; the sky takes the chain's
    // clear colour.
    for (const Ogre::Vector3& point :
         {Ogre::Vector3(0, -4, 0), Ogre::Vector3(-3, -1, 1), Ogre::Vector3(2.5f, 0, 2.5f)}) {
        EXPECT_NEAR(brightness(off, pixelOf(point)), brightness(forward, pixelOf(point)), 3.0f);
    }
    const Ogre::uint8* sky = off.pixel(Width / 2, 2);
    EXPECT_EQ(sky[0], 161);
    EXPECT_EQ(sky[1], 255);
    EXPECT_EQ(sky[2], 255);

    // Each scheme of each compositor, one at a time, over the all-off picture.
    const std::map<std::string, int> base = allOff();
    struct Case {
        std::string key;
        int value;
        Rendering::SchemeGroup group;
        std::string scheme;
    };
    const Case cases[] = {
        {"FXAA", 1, Rendering::AntiAliasBlur, "Fxaa"},
        {"DOF", 1, Rendering::AntiAliasBlur, "Blur"},
        {"SSAO", 1, Rendering::Ssao, "Low"},
        {"SSAO", 2, Rendering::Ssao, "Medium"},
        {"SSAO", 3, Rendering::Ssao, "High"},
        {"SSAO", 4, Rendering::Ssao, "LowNoBlur"},
        {"SSAO", 5, Rendering::Ssao, "MediumNoBlur"},
        {"SSAO", 6, Rendering::Ssao, "HighNoBlur"},
        {"Bloom", 1, Rendering::Bloom, "Bloom"},
        {"Godrays", 1, Rendering::Bloom, "Rays"},
        {"ShadowQuality", 1, Rendering::Shadow, "Low"},
        {"ShadowQuality", 2, Rendering::Shadow, "Medium"},
        {"ShadowQuality", 3, Rendering::Shadow, "High"},
    };
    std::map<std::string, OgreTestFrame> pictures;
    for (const Case& c : cases) {
        const std::string name = c.key + "_" + std::to_string(c.value);
        const OgreTestFrame picture = render(name, with(base, c.key, c.value));
        ASSERT_NE(rendering->getCompositor(Rendering::compositorOf(c.group)), nullptr);
        EXPECT_EQ(rendering->getCompositor(Rendering::compositorOf(c.group))->getScheme(), c.scheme) << name;
        EXPECT_GT(differing(off, picture), 50) << name << " changes nothing";
        pictures.emplace(name, picture);
    }
    // The combined schemes run too.
    const OgreTestFrame both =
        render("FxaaBlur_BloomRays", with(with(with(base, "FXAA", 1), "DOF", 1), "Bloom", 1));
    EXPECT_EQ(rendering->getCompositor("Compositors/Deferred/Output")->getScheme(), "FxaaBlur");
    const OgreTestFrame rays = render("BloomRays", with(with(base, "Bloom", 1), "Godrays", 1));
    EXPECT_EQ(rendering->getCompositor("Compositors/Deferred/Bloom")->getScheme(), "BloomRays");
    EXPECT_GT(differing(pictures.at("Bloom_1"), rays), 50);
    EXPECT_TRUE(log.errors.empty()) << log.errors;

    // Ambient occlusion darkens the crease where the standing block meets the slab.
    const auto crease = pixelOf(Ogre::Vector3(-3, -1.1f, 0));
    EXPECT_LT(brightness(pictures.at("SSAO_2"), crease), brightness(off, crease) - 4.0f);
    // Bloom and light shafts brighten.
    EXPECT_GT(total(pictures.at("Bloom_1")), total(off));
    EXPECT_GT(total(pictures.at("Godrays_1")), total(off));
    // The blur softens the far wall's top edge: fewer sharp steps between neighbours there.
    const auto edge = pixelOf(Ogre::Vector3(0, 90, 5));
    const auto step = [&](const OgreTestFrame& f) {
        int most = 0;
        for (unsigned y = edge.second - 3; y < edge.second + 3; ++y) {
            const Ogre::uint8* a = f.pixel(edge.first, y);
            const Ogre::uint8* b = f.pixel(edge.first, y + 1);
            most = std::max(most, std::abs(int(a[1]) - int(b[1])));
        }
        return most;
    };
    EXPECT_LT(step(pictures.at("DOF_1")), step(off));
}

TEST_F(RenderChainGl, TheHoveringBlockShadowsTheSlabAndQualityAltersTheEdge) {
    rendering->setCompositorsEnabled(true);
    std::map<std::string, int> values = allOff();
    values["ShadowResolution"] = 0;
    const OgreTestFrame unshadowed = render("no_shadows", values);
    EXPECT_EQ(rendering->getAppliedScheme(Rendering::Shadow), "Default");
    // The hovering block's middle (2.5, 0, 2.25) seen from the sun.
    const Ogre::Vector3 below(2.5f, -4.5f, 0.0f);
    const auto shaded = pixelOf(below);
    const auto open = pixelOf(Ogre::Vector3(0.0f, -4.5f, 0.0f));
    std::vector<OgreTestFrame> qualities;
    for (int quality = 1; quality <= 3; ++quality) {
        values["ShadowResolution"] = 1;
        values["ShadowQuality"] = quality;
        qualities.push_back(render("shadow_quality_" + std::to_string(quality), values));
        const OgreTestFrame& picture = qualities.back();
        EXPECT_LT(brightness(picture, shaded), brightness(unshadowed, shaded) * 0.8f)
            << "quality " << quality;
        EXPECT_NEAR(brightness(picture, open), brightness(unshadowed, open), 3.0f) << "quality " << quality;
    }
    EXPECT_GT(differing(qualities[0], qualities[1]), 10);
    EXPECT_GT(differing(qualities[1], qualities[2]), 10);
    EXPECT_TRUE(log.errors.empty()) << log.errors;
}

TEST_F(RenderChainGl, EveryEffectDrawsOverTheChainAndFollowsItsOwner) {
    rendering->setCompositorsEnabled(true);
    const OgreTestFrame empty = render("no_effect", allOff());
    ParticleSystemManager particles(engine.sceneManager);
    particles.load();
    const Vec3f at(0.0f, -3.0f, 0.2f);
    // Plays one effect (a pooled one through its owner's slot) for a few frames and reads back.
    const auto play = [&](const std::string& name, uint32_t colour, const Vec3f& where) {
        const bool pooled = name == "construct_wheelspin_grass" || name == "construct_wheelspin_dirt" ||
                            name == "construct_afterburner";
        if (!pooled) {
            particles.playEffect(where, Vec3f(0.0f, 0.0f, 1.0f), colour, false, name);
        }
        for (int i = 0; i < 4; ++i) {
            if (pooled) {
                particles.updateEffect(1, where, Vec3f(), Ogre::Quaternion::IDENTITY, name);
            }
            particles.commitRequests();
            particles.update(0.05f);
            engine.root->renderOneFrame(0.05f);
            engine.window->update(false);
        }
        return engine.capture(outputDir / ("chain_effect_" + name + ".png"));
    };
    for (const char* name :
         {"construct_hit_ground_big", "construct_hit_ground_small", "construct_welding", "paint_smoke",
          "block_removal", "hammer_stone", "hammer_wood", "hammer_metal", "hammer_no_progress",
          "construct_wheelspin_grass", "construct_wheelspin_dirt", "construct_afterburner"}) {
        const OgreTestFrame picture = play(name, 0, at);
        EXPECT_GT(std::get<2>(changed(empty, picture)), 20) << name << " draws nothing";
        for (const ParticleSystemManager::RunningEffect& effect : particles.getRunningEffects()) {
            EXPECT_EQ(effect.system->getEngineSystem()->getRenderQueueGroup(),
                      ParticleSystemManager::RenderQueue);
        }
        particles.destroyAllSystems();
        particles.load();
        // The next effect starts from an empty picture.
        render("between_effects");
    }
    // Paint smoke takes the paint's colour (ABGR): red smoke is redder than blue smoke.
    const auto redness = [&](const OgreTestFrame& picture) {
        double sum = 0;
        for (size_t i = 0; i < picture.rgba.size(); i += 4) {
            sum += double(picture.rgba[i]) - double(picture.rgba[i + 2]);
        }
        return sum;
    };
    const OgreTestFrame red = play("paint_smoke", 0xFF0000FFu, at);
    particles.destroyAllSystems();
    particles.load();
    render("between_effects");
    const OgreTestFrame blue = play("paint_smoke", 0xFFFF0000u, at);
    EXPECT_GT(redness(red), redness(blue) + 1000.0);
    particles.destroyAllSystems();
    particles.load();
    render("between_effects");
    // The afterburner moves with its thruster's slot: to the right, its flame's picture follows.
    const OgreTestFrame left = play("construct_afterburner", 0, Vec3f(-3.0f, -3.0f, 0.5f));
    for (int i = 0; i < 12; ++i) {
        particles.updateEffect(1, Vec3f(3.0f, -3.0f, 0.5f), Vec3f(), Ogre::Quaternion::IDENTITY,
                               "construct_afterburner");
        particles.commitRequests();
        particles.update(0.05f);
        engine.root->renderOneFrame(0.05f);
        engine.window->update(false);
    }
    const OgreTestFrame right = engine.capture(outputDir / "chain_effect_afterburner_moved.png");
    EXPECT_LT(std::get<0>(changed(empty, left)) + 40.0f, std::get<0>(changed(empty, right)));
    particles.destroyAllSystems();
    EXPECT_TRUE(log.errors.empty()) << log.errors;
}

// A tool's ghost (group 90, the build preview's green) stands on the slab. It shows in every
// arrangement of the chain, also when the window's depth and stencil hold what a size change can
// leave there (the window system gives the window new buffers of any content: here the farthest
// depth nearest and every stencil bit set), and after the window took another size and its own
// again.
TEST_F(RenderChainGl, TheToolGhostShowsWhateverTheWindowsDepthAndStencilHeld) {
    const Ogre::Vector3 low(-1.0f, -3.5f, 0.0f);
    const Ogre::Vector3 high(1.0f, -2.0f, 1.0f);
    Ogre::ManualObject* ghost =
        rendertest::makeBox(engine.sceneManager, "ghost", low, high, Ogre::ColourValue::White);
    ghost->setMaterialName(0, "Materials/Place/Good", Ogre::RGN_AUTODETECT);
    ghost->setRenderQueueGroup(90);
    ghost->setCastShadows(false);
    Ogre::SceneNode* ghostNode = engine.sceneManager->getRootSceneNode()->createChildSceneNode();
    ghostNode->attachObject(ghost);
    rendering->setCompositorsEnabled(true);
    const std::map<std::string, int> defaults{{"SSAO", 2},         {"FXAA", 1},    {"DOF", 1},
                                              {"Bloom", 1},        {"Godrays", 1}, {"ShadowResolution", 2},
                                              {"ShadowQuality", 2}};
    render("ghost_first", defaults);

    // The ghost's box on the picture.
    unsigned left = Width, right = 0, top = Height, bottom = 0;
    for (int corner = 0; corner < 8; ++corner) {
        const Ogre::Vector3 point((corner & 1) != 0 ? high.x : low.x, (corner & 2) != 0 ? high.y : low.y,
                                  (corner & 4) != 0 ? high.z : low.z);
        const auto [x, y] = pixelOf(point);
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    ASSERT_LT(right, Width);
    ASSERT_LT(bottom, Height);
    const int area = int((right - left) * (bottom - top));
    ASSERT_GT(area, 1000);
    // How many pixels of the box the ghost turned clearly greener.
    const auto greener = [&](const OgreTestFrame& bare, const OgreTestFrame& shown) {
        int count = 0;
        for (unsigned y = top; y < bottom; ++y) {
            for (unsigned x = left; x < right; ++x) {
                const Ogre::uint8* a = bare.pixel(x, y);
                const Ogre::uint8* b = shown.pixel(x, y);
                count += (int(b[1]) - int(b[0])) - (int(a[1]) - int(a[0])) > 40 ? 1 : 0;
            }
        }
        return count;
    };
    Ogre::RenderSystem* system = engine.root->getRenderSystem();
    const auto spoilTheWindowsBuffers = [&] {
        system->_setViewport(engine.viewport);
        system->clearFrameBuffer(Ogre::FBT_DEPTH | Ogre::FBT_STENCIL, Ogre::ColourValue::Black, 0.0f, 255);
    };
    const auto resizeTo = [&](unsigned width, unsigned height) {
        engine.window->resize(width, height);
        engine.window->windowMovedOrResized();
        rendering->resize(int(engine.window->getWidth()), int(engine.window->getHeight()));
    };

    const std::pair<const char*, std::map<std::string, int>> cases[] = {
        {"defaults", defaults},
        {"all_off", allOff()},
        {"fxaa", with(allOff(), "FXAA", 1)},
        {"blur", with(allOff(), "DOF", 1)},
        {"bloom", with(allOff(), "Bloom", 1)},
        {"ssao", with(allOff(), "SSAO", 2)},
        {"shadow", with(allOff(), "ShadowQuality", 2)},
    };
    for (const auto& [name, values] : cases) {
        const std::string base = std::string("ghost_") + name;
        ghostNode->setVisible(false);
        const OgreTestFrame bare = render(base + "_bare", values);
        ghostNode->setVisible(true);
        EXPECT_GT(greener(bare, render(base, values)), area / 4) << name;

        spoilTheWindowsBuffers();
        EXPECT_GT(greener(bare, render(base + "_spoilt", values)), area / 4) << name << ", buffers spoilt";

        resizeTo(Width + 160, Height + 120);
        render(base + "_larger", values);
        resizeTo(Width, Height);
        ASSERT_EQ(engine.window->getWidth(), Width);
        ASSERT_EQ(engine.window->getHeight(), Height);
        EXPECT_GT(greener(bare, render(base + "_resized", values)), area / 4) << name << ", resized";
    }
    EXPECT_TRUE(log.errors.empty()) << log.errors;
}

TEST_F(RenderChainGl, TwoValuesOfEachGraphicsSettingGiveTwoPictures) {
    rendering->setCompositorsEnabled(true);
    // From the defaults, one setting at a time.
    const std::map<std::string, int> defaults{{"FOV", 1},
                                              {"SSAO", 2},
                                              {"FXAA", 1},
                                              {"DOF", 1},
                                              {"Bloom", 1},
                                              {"Godrays", 1},
                                              {"ShadowResolution", 2},
                                              {"ShadowQuality", 2}};
    struct Case {
        const char* key;
        int first;
        int second;
    };
    const Case cases[] = {
        {"FOV", 0, 9},
        {"SSAO", 0, 3},
        {"FXAA", 0, 1},
        {"DOF", 0, 1},
        {"Bloom", 0, 1},
        {"Godrays", 0, 1},
        {"ShadowResolution", 0, 1},
        {"ShadowQuality", 1, 3},
    };
    for (const Case& c : cases) {
        const std::string name = std::string("setting_") + c.key + "_";
        const OgreTestFrame first = render(name + std::to_string(c.first), with(defaults, c.key, c.first));
        const OgreTestFrame second = render(name + std::to_string(c.second), with(defaults, c.key, c.second));
        EXPECT_GT(differing(first, second), 10) << c.key;
    }
    // The field of view follows the setting's table: 9 sees wider than 0.
    render("setting_FOV_0", with(defaults, "FOV", 0));
    const Ogre::Radian narrow = engine.camera->getFOVy();
    render("setting_FOV_9", with(defaults, "FOV", 9));
    EXPECT_GT(engine.camera->getFOVy(), narrow);
    EXPECT_TRUE(log.errors.empty()) << log.errors;
}

} // namespace
