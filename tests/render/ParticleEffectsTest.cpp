/*
 * Runs real Ogre particle systems on a headless scene and checks how the manager starts, tints,
 * moves, pools and ends them. A request from playEffect only waits in a queue; commitRequests
 * passes it on, and the following update starts it. The running time of the systems themselves is
 * moved by the particle library's own advance call, so the tests step both by the same amount. The
 * last test makes requests from a worker task while the main thread advances the running effects.
 */
#include "render/ParticleSystemManager.h"

#include "platform/particles/ParticleSystemManager.h"
#include "platform/particles/ParticleTechnique.h"

#include "BrasswickPaths.h"
#include "app/tasks/Task.h"
#include "app/tasks/TaskManager.h"
#include "support/HeadlessOgreScene.h"
#include "support/TempFolder.h"
#include "support/ThreadTestSupport.h"

#include <gtest/gtest.h>

#include <OgreControllerManager.h>
#include <OgreMaterialManager.h>
#include <OgreParticleAffector.h>
#include <OgreParticleEmitter.h>
#include <OgreParticleSystem.h>
#include <OgreParticleSystemManager.h>
#include <OgrePass.h>
#include <OgreRoot.h>
#include <OgreSceneNode.h>
#include <OgreStringConverter.h>
#include <OgreTechnique.h>

#include <filesystem>
#include <memory>

namespace {

// A headless scene with the engine's particle plug-in and one particle script written in code:
// "Dust", a point emitter, a downward force (Y up, as the scripts are written) and a red to
// clear blue colour ramp.
class ParticleEffects : public ::testing::Test {
protected:
    void SetUp() override {
        // The billboard renderer is registered by the root's initialise, which needs a render
        // system: register it here.
        Ogre::ParticleSystemManager::getSingleton()._initialise();
        // Ogre's particle systems get their time from a controller, so this singleton must exist;
        // a second instance is not allowed, hence the check.
        if (Ogre::ControllerManager::getSingletonPtr() == nullptr) {
            controllers = std::make_unique<Ogre::ControllerManager>();
        }
        // The plug-in registers the Point emitter and the LinearForce and ColourInterpolator
        // affectors, so it must be loaded before the template below asks for them.
        Ogre::Root::getSingleton().loadPlugin(
            (std::filesystem::path(BRASSWICK_RUN_DIR) / "Bin" / "Plugin_ParticleFX").string());
        Ogre::MaterialManager::getSingleton().create("Particles/Dust", Ogre::RGN_DEFAULT);
        Ogre::ParticleSystem* dust =
            Ogre::ParticleSystemManager::getSingleton().createTemplate("Dust", Ogre::RGN_DEFAULT);
        dust->setMaterialName("Particles/Dust");
        dust->addEmitter("Point");
        // The order of adding fixes the indices the tests use later: the force is affector 0 and
        // the colour ramp is affector 1.
        dust->addAffector("LinearForce")->setParameter("force_vector", "0 -10 0");
        Ogre::ParticleAffector* colour = dust->addAffector("ColourInterpolator");
        colour->setParameter("time0", "0");
        colour->setParameter("colour0", "1 0 0 1");
        colour->setParameter("time1", "1");
        colour->setParameter("colour1", "0 0 1 0");
        // The interpolator has six stages. The four unused ones sit at time 1 with the last colour
        // key, so the ramp has only two distinct times, and the tint test expects exactly two
        // keys.
        for (int i = 2; i < 6; ++i) {
            colour->setParameter("time" + std::to_string(i), "1");
        }
    }
    // The running instances go before the templates they were made from. The templates belong to
    // Ogre's manager and not to the particle manager, so they have to be removed separately.
    void TearDown() override {
        particles.destroyAllSystems();
        Ogre::ParticleSystemManager::getSingleton().removeAllTemplates();
    }

    // Takes only the entries, separated by commas; the enclosing object and array are added here.
    void load(const std::string& list) {
        particles.load(folder.write("particles.json", "{\"particlesystemlist\": [" + list + "]}"));
    }
    // Committing comes first, so a request made before this call starts within it. Calling update
    // alone leaves such a request waiting.
    void frame(float dt) {
        particles.commitRequests();
        particles.update(dt);
    }
    Ogre::Pass* dustPass() {
        return Ogre::MaterialManager::getSingleton().getByName("Particles/Dust")->getTechnique(0)->getPass(0);
    }

    HeadlessOgreScene engine;
    // Stays null when the engine already has a controller manager.
    std::unique_ptr<Ogre::ControllerManager> controllers;
    TempFolder folder;
    ParticleSystemManager particles{engine.sceneManager};
};

TEST_F(ParticleEffects, ATemplateSharedByTwoEffectsIsAdaptedOnce) {
    load(
        R"({"name": "hammer_stone", "psysname": "Dust"}, {"name": "block_removal", "psysname": "Dust", "soft": true})");
    Ogre::ParticleSystem* dust = Ogre::ParticleSystemManager::getSingleton().getTemplate("Dust");
    // The force turns a quarter about +X once: down in the world's Z-up frame.
    EXPECT_TRUE(Ogre::StringConverter::parseVector3(dust->getAffector(0)->getParameter("force_vector"))
                    .positionEquals(Ogre::Vector3(0, 0, -10), 1e-4f));
    // Without a render system there are no texture units; the programs are missing (no shader
    // language) and left out: the pass stays as it was.
    EXPECT_EQ(dustPass()->getNumTextureUnitStates(), 0u);
    // The templates outlive a game: the next game's load leaves them as the first one made them.
    particles.destroyAllSystems();
    // A second quarter turn would take the force from (0, 0, -10) to (0, 10, 0), so an unchanged
    // vector shows that loading again did not adapt the template twice.
    load(R"({"name": "hammer_stone", "psysname": "Dust"})");
    EXPECT_TRUE(Ogre::StringConverter::parseVector3(dust->getAffector(0)->getParameter("force_vector"))
                    .positionEquals(Ogre::Vector3(0, 0, -10), 1e-4f));
}

TEST_F(ParticleEffects, AnEffectStartsOnTheUpdateAfterTheSynchronisePhaseAndLeavingRemovesIt) {
    load(R"({"name": "hammer_wood", "psysname": "Dust", "playtime": 0})");
    // Counted before anything is played, so that the last check can tell whether the effect's
    // scene node was removed as well.
    const size_t children = engine.sceneManager->getRootSceneNode()->numChildren();
    particles.playEffect(Vec3f(1, 2, 3), Vec3f(0, 0, 1), 0, false, "hammer_wood");
    particles.update(0.1f);
    EXPECT_TRUE(particles.getRunningEffects().empty());
    frame(0.1f);
    ASSERT_EQ(particles.getRunningEffects().size(), 1u);
    const ParticleSystemManager::RunningEffect& effect = particles.getRunningEffects()[0];
    EXPECT_EQ(effect.node->getPosition(), Ogre::Vector3(1, 2, 3));
    // A quarter turn about +X carries the template's +Y onto +Z, the direction the effect was
    // asked to play in.
    EXPECT_TRUE(effect.node->getOrientation().equals(
        Ogre::Quaternion(Ogre::Radian(Ogre::Math::HALF_PI), Ogre::Vector3::UNIT_X), Ogre::Radian(1e-3f)));
    EXPECT_FALSE(effect.system->getEngineSystem()->getCastShadows());
    // Copied into a string because destroyAllSystems below ends the effect, and the name is still
    // needed to ask the scene for it.
    const std::string name = effect.system->getEngineSystem()->getName();
    EXPECT_EQ(name.rfind("Dust", 0), 0u);

    // Playtime 0: it runs until something stops it.
    ParticleUniverse::ParticleSystemManager::getSingleton().advance(100.0f);
    frame(0.1f);
    EXPECT_EQ(particles.getRunningEffects().size(), 1u);

    particles.destroyAllSystems();
    EXPECT_TRUE(particles.getRunningEffects().empty());
    EXPECT_FALSE(engine.sceneManager->hasParticleSystem(name));
    EXPECT_EQ(engine.sceneManager->getRootSceneNode()->numChildren(), children);
}

TEST_F(ParticleEffects, AnEffectEndsAfterItsPlaytime) {
    load(R"({"name": "construct_welding", "psysname": "Dust", "playtime": 0.5})");
    particles.playEffect(Vec3f(), Vec3f(0, 0, 1), 0, false, "construct_welding");
    // A zero step starts the effect without using any of its playtime.
    frame(0.0f);
    ASSERT_EQ(particles.getRunningEffects().size(), 1u);
    // 0.4 is short of the playtime of 0.5, so the effect is still listed; the next step brings it
    // to 0.6 and it is gone.
    ParticleUniverse::ParticleSystemManager::getSingleton().advance(0.4f);
    frame(0.4f);
    EXPECT_EQ(particles.getRunningEffects().size(), 1u);
    ParticleUniverse::ParticleSystemManager::getSingleton().advance(0.2f);
    frame(0.2f);
    EXPECT_TRUE(particles.getRunningEffects().empty());
}

TEST_F(ParticleEffects, APaintTintKeepsEachKeysTimeAndAlpha) {
    load(R"({"name": "paint_smoke", "psysname": "Dust", "playtime": 0})");
    // ABGR: opaque green.
    particles.playEffect(Vec3f(), Vec3f(0, 0, 1), 0xFF00FF00u, false, "paint_smoke");
    frame(0.1f);
    ASSERT_EQ(particles.getRunningEffects().size(), 1u);
    ParticleUniverse::ParticleAffector* colour =
        particles.getRunningEffects()[0].system->getTechnique(0)->getAffector("ColourAffector");
    ASSERT_NE(colour, nullptr);
    // The template goes from red with alpha 1 to blue with alpha 0. The tint replaces red, green
    // and blue in each key and leaves its alpha and time, giving (0, 1, 0, 1) at 0 and (0, 1, 0,
    // 0) at 1.
    const auto keys = colour->getTimeAndColour();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_FLOAT_EQ(keys[0].first, 0.0f);
    EXPECT_FLOAT_EQ(keys[1].first, 1.0f);
    EXPECT_EQ(keys[0].second, Ogre::ColourValue(0, 1, 0, 1));
    EXPECT_EQ(keys[1].second, Ogre::ColourValue(0, 1, 0, 0));
    // The template keeps its own colours.
    Ogre::ParticleAffector* templateColour =
        Ogre::ParticleSystemManager::getSingleton().getTemplate("Dust")->getAffector(1);
    EXPECT_EQ(templateColour->getParameter("colour0"),
              Ogre::StringConverter::toString(Ogre::ColourValue(1, 0, 0, 1)));
}

TEST_F(ParticleEffects, ADriftingEffectWrapsBelowMinusForty) {
    load(R"({"name": "drift", "psysname": "Dust", "playtime": 0, "debugmovement": 1})");
    particles.playEffect(Vec3f(-39.5f, 0, 0), Vec3f(0, 0, 1), 0, false, "drift");
    frame(0.0f);
    // Drifting by 1 for one second takes x from -39.5 to -40.5, which is below -40; adding 40
    // gives the expected -0.5.
    particles.update(1.0f);
    ASSERT_EQ(particles.getRunningEffects().size(), 1u);
    EXPECT_FLOAT_EQ(particles.getRunningEffects()[0].node->getPosition().x, -0.5f);
}

TEST_F(ParticleEffects, PooledInstancesFollowTheirSlots) {
    load(R"({"name": "construct_afterburner", "psysname": "Dust", "playtime": 0, "linearmovement": true,
             "linearmovementfadeout": 0.5})");
    // Loading has already queued one request for each slot of the pool, so a single frame starts
    // them all without a playEffect call.
    frame(0.0f);
    ASSERT_EQ(particles.getRunningEffects().size(), size_t(ParticleSystemManager::PoolSize));
    // The first owner gets the top slot, 95, so this is the instance that must react to
    // updateEffect. It is a reference into the running list, so no effect may start or end while
    // it is in use.
    const ParticleSystemManager::RunningEffect& instance95 = particles.getRunningEffects()[95];
    Ogre::ParticleEmitter* emitter = instance95.system->getEngineSystem()->getEmitter(0);
    // An instance without an owner keeps running with its emitter switched off.
    EXPECT_FALSE(emitter->getEnabled());
    particles.updateEffect(3, Vec3f(1, 0, 0), Vec3f(2, 0, 0), Ogre::Quaternion::IDENTITY,
                           "construct_afterburner");
    particles.update(0.25f);
    EXPECT_TRUE(emitter->getEnabled());
    // The first update after updateEffect puts the instance at exactly the given position. Only
    // later ones carry it on along its velocity: 1 + 2 * 0.25 = 1.5.
    EXPECT_EQ(instance95.node->getPosition(), Ogre::Vector3(1, 0, 0));
    particles.update(0.25f);
    EXPECT_TRUE(instance95.node->getPosition().positionEquals(Ogre::Vector3(1.5f, 0, 0)));
    // The third update takes the slot's time to 0.75, past the fade-out of 0.5. The emitter is
    // checked after a fourth, by when it must be off.
    particles.update(0.25f);
    particles.update(0.25f);
    EXPECT_FALSE(emitter->getEnabled());
}

TEST_F(ParticleEffects, ATemplateRemovedAndMadeAgainIsWrappedAnew) {
    ParticleUniverse::ParticleSystemManager& universe =
        ParticleUniverse::ParticleSystemManager::getSingleton();
    // This first lookup makes the wrapper that must not be handed back once its template has gone.
    ASSERT_NE(universe.getParticleSystemTemplate("Dust"), nullptr);
    // The engine frees the template; the next one of that name (often at the same address) has
    // no affectors.
    Ogre::ParticleSystemManager::getSingleton().removeAllTemplates();
    Ogre::ParticleSystem* again =
        Ogre::ParticleSystemManager::getSingleton().createTemplate("Dust", Ogre::RGN_DEFAULT);
    again->addEmitter("Point");
    ParticleUniverse::ParticleSystem* wrapped = universe.getParticleSystemTemplate("Dust");
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(wrapped->getEngineSystem(), again);
    // Since the new template may lie at the old address, comparing pointers alone could miss a
    // stale wrapper. The affector count tells them apart: the old template had two, the new one
    // has none.
    EXPECT_EQ(wrapped->getTechnique(0)->getNumAffectors(), 0u);
}

// The sledgehammer's hits, asked for by the world task on a worker while the main thread draws.
class ToolHits : public Task {
public:
    // Keeps only a reference, so the manager must outlive the task.
    explicit ToolHits(ParticleSystemManager& particles) : particles(particles) {}
    void run(float) override {
        for (int i = 0; i < 3; ++i) {
            particles.playEffect(Vec3f(float(i), 0, 0), Vec3f(0, 0, 1), 0, false, "hammer_wood");
        }
    }

private:
    ParticleSystemManager& particles;
};

using ParticleWorldTask = ParticleEffects;

// Uses the same fixture as the tests above; the alias only gives this one its own suite name.
TEST_F(ParticleWorldTask, RequestsFromTheWorldTaskStartAfterTheSynchronisePhase) {
    load(R"({"name": "hammer_wood", "psysname": "Dust", "playtime": 0.2},
            {"name": "construct_hit_ground_small", "psysname": "Dust", "playtime": 0.2})");
    ScopedScheduler scheduler(2);
    TaskManager tasks;
    ToolHits hits(particles);
    for (int frame = 0; frame < 20; ++frame) {
        // The play state's update: the effects start, then a landing asks for dust.
        particles.update(0.05f);
        // Nothing has been committed before the first update, so only frame 0 is empty.
        EXPECT_EQ(particles.getRunningEffects().empty(), frame == 0) << frame;
        if (frame == 1) {
            // One landing and three hammer hits were committed at the end of frame 0. Later frames
            // overlap, as 0.2 of playtime lasts several steps of 0.05, so the exact count is
            // checked only here.
            EXPECT_EQ(particles.getRunningEffects().size(), 4u);
        }
        particles.playEffect(Vec3f(0, 0, 0), Vec3f(0, 0, 1), 0, false, "construct_hit_ground_small");
        // The world task asks while the main thread draws the running effects.
        tasks.addTask(&hits);
        tasks.dispatchTasks();
        ParticleUniverse::ParticleSystemManager::getSingleton().advance(0.05f);
        // The worker must be finished before the requests are counted and committed, otherwise
        // some of its three could still be missing.
        tasks.waitForTasks();
        tasks.synchronizeTasks(0.05f);
        EXPECT_EQ(particles.pendingCount(), 4u);
        particles.commitRequests();
        EXPECT_EQ(particles.pendingCount(), 0u);
    }
    // Every effect ends after its playtime: none is lost or kept twice.
    for (int frame = 0; frame < 10; ++frame) {
        // Ten steps of 0.05 make 0.5, more than the playtime of 0.2. The first one still starts
        // the four requests committed in the last frame above; nothing is committed here, so the
        // list has to run empty.
        particles.update(0.05f);
        ParticleUniverse::ParticleSystemManager::getSingleton().advance(0.05f);
    }
    EXPECT_TRUE(particles.getRunningEffects().empty());
}

} // namespace
