// A generated character drawn by the engine on the run tree: its skinned material compiles and
// takes the colour a player chose, and its animations move the drawn body (a run moves the
// legs, idle leaves them still).
#include "BrasswickPaths.h"
#include "app/settings/ColourParser.h"
#include "character/graphics/AnimatedCharacter.h"
#include "character/graphics/BlendWeights.h"
#include "support/OgreTestRoot.h"

#include <gtest/gtest.h>

#include <Ogre.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class CharacterModelGl : public ::testing::Test {
protected:
    void SetUp() override {
        // A folder of each case's own: the cases run side by side, and each clears its folder.
        outputDir = fs::current_path() / "character_gl_output" /
                    ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(outputDir);
        fs::create_directories(outputDir);
        oldCwd = fs::current_path();
        fs::current_path(fs::path(BRASSWICK_RUN_DIR) / "Bin");
    }
    void TearDown() override {
        engine.shutdown();
        fs::current_path(oldCwd);
    }

    OgreTestFrame draw(const std::string& name) {
        for (int i = 0; i < 2; ++i) {
            engine.root->renderOneFrame(0.016f);
            engine.window->update(false);
        }
        return engine.capture(outputDir / (name + ".png"));
    }

    // Puts the camera 3.2 units in front of a body standing at the origin, at its waist.
    void lookAtBody() {
        engine.camera->setNearClipDistance(0.05f);
        engine.camera->setAutoAspectRatio(true);
        Ogre::SceneNode* eye =
            engine.sceneManager->getRootSceneNode()->createChildSceneNode(Ogre::Vector3(0.0f, 3.2f, 1.0f));
        eye->attachObject(engine.camera);
        eye->setFixedYawAxis(true, Ogre::Vector3::UNIT_Z);
        eye->lookAt(Ogre::Vector3(0.0f, 0.0f, 1.0f), Ogre::Node::TS_WORLD);
    }

    // Only that animation, at that time.
    OgreTestFrame posed(Ogre::Entity* entity, const char* animation, float time, const std::string& picture) {
        for (const auto& [name, state] : entity->getAllAnimationStates()->getAnimationStates()) {
            state->setEnabled(false);
        }
        Ogre::AnimationState* state = entity->getAnimationState(animation);
        state->setEnabled(true);
        state->setWeight(1.0f);
        state->setTimePosition(time);
        return draw(picture);
    }

    fs::path outputDir;
    fs::path oldCwd;
    OgreTestRoot engine;
};

// Pixels of the lowest third of the picture (the legs, below the hands) that differ between two
// pictures, and the red ones of a picture.
int differing(const OgreTestFrame& a, const OgreTestFrame& b) {
    int n = 0;
    for (unsigned y = a.height * 2 / 3; y < a.height; ++y) {
        for (unsigned x = 0; x < a.width; ++x) {
            const Ogre::uint8* p = a.pixel(x, y);
            const Ogre::uint8* q = b.pixel(x, y);
            n += (p[0] != q[0] || p[1] != q[1] || p[2] != q[2]) ? 1 : 0;
        }
    }
    return n;
}

int reddish(const OgreTestFrame& frame) {
    int n = 0;
    for (unsigned y = 0; y < frame.height; ++y) {
        for (unsigned x = 0; x < frame.width; ++x) {
            const Ogre::uint8* p = frame.pixel(x, y);
            n += (p[0] > 90 && p[1] < 40 && p[2] < 40) ? 1 : 0;
        }
    }
    return n;
}

} // namespace

TEST_F(CharacterModelGl, ASkinnedCharacterDrawsInItsColourAndRunsWithItsLegs) {
    ASSERT_NO_FATAL_FAILURE(engine.start(outputDir / "ogre.log", 240, 320));
    for (const char* group : {"OgreInternal", "Character", "Objects", "General"}) {
        Ogre::ResourceGroupManager::getSingleton().initialiseResourceGroup(group);
    }
    Ogre::SceneManager* scene = engine.sceneManager;
    scene->setAmbientLight(Ogre::ColourValue(0.5f, 0.5f, 0.5f));
    Ogre::SceneNode* node = scene->getRootSceneNode()->createChildSceneNode();
    node->setScale(0.25f, 0.25f, 0.25f);
    // Both parts share the legs' skeleton instance, as the assembled model does.
    Ogre::Entity* legs = scene->createEntity("char_builder_legs01.mesh");
    Ogre::Entity* torso = scene->createEntity("char_builder_torso01.mesh");
    torso->shareSkeletonInstanceWith(legs);
    for (Ogre::Entity* entity : {legs, torso}) {
        node->attachObject(entity);
        for (size_t i = 0; i < entity->getNumSubEntities(); ++i) {
            Ogre::SubEntity* sub = entity->getSubEntity(i);
            sub->setCustomParameter(0, Ogre::Vector4(1.0f, 0.0f, 0.0f, 1.0f));
            sub->setCustomParameter(
                1, Ogre::Vector4(float(getBlendWeightCount(entity->getMesh(), uint16_t(i))), 0, 0, 0));
            // The skinning program is the material's own, not one the shader generator made.
            ASSERT_TRUE(sub->getMaterial()->getBestTechnique() != nullptr);
            EXPECT_TRUE(sub->getMaterial()->getBestTechnique()->getPass(0)->hasVertexProgram());
        }
    }
    engine.camera->setNearClipDistance(0.05f);
    engine.camera->setAutoAspectRatio(true);
    Ogre::SceneNode* eye = scene->getRootSceneNode()->createChildSceneNode(Ogre::Vector3(0.0f, 3.2f, 1.0f));
    eye->attachObject(engine.camera);
    eye->lookAt(Ogre::Vector3(0.0f, 0.0f, 1.0f), Ogre::Node::TS_WORLD);
    eye->setFixedYawAxis(true, Ogre::Vector3::UNIT_Z);
    eye->lookAt(Ogre::Vector3(0.0f, 0.0f, 1.0f), Ogre::Node::TS_WORLD);

    const auto posed = [&](const char* animation, float time, const std::string& picture) {
        Ogre::AnimationStateSet* states = legs->getAllAnimationStates();
        for (const auto& [name, state] : states->getAnimationStates()) {
            state->setEnabled(false);
        }
        Ogre::AnimationState* state = legs->getAnimationState(animation);
        state->setEnabled(true);
        state->setWeight(1.0f);
        state->setTimePosition(time);
        return draw(picture);
    };
    const OgreTestFrame runA = posed("char_ani_run01", 0.2f, "run_a");
    const OgreTestFrame runB = posed("char_ani_run01", 0.6f, "run_b");
    const OgreTestFrame idleA = posed("char_ani_idle01", 0.5f, "idle_a");
    const OgreTestFrame idleB = posed("char_ani_idle01", 2.5f, "idle_b");

    EXPECT_GT(reddish(runA), 500) << "the body is drawn in the chosen colour";
    EXPECT_GT(differing(runA, runB), 200) << "a run moves the legs";
    EXPECT_EQ(differing(idleA, idleB), 0) << "idle leaves the legs still";
}

// The body as the game assembles it, one mesh from the look's six features on the character's
// skeleton: drawn in the look's colour, and its skin follows the bones.
TEST_F(CharacterModelGl, TheAssembledCharacterRunsWithItsLegs) {
    ASSERT_NO_FATAL_FAILURE(engine.start(outputDir / "ogre.log", 240, 320));
    for (const char* group : {"OgreInternal", "Character", "Objects", "General"}) {
        Ogre::ResourceGroupManager::getSingleton().initialiseResourceGroup(group);
    }
    engine.sceneManager->setAmbientLight(Ogre::ColourValue(0.5f, 0.5f, 0.5f));
    AnimatedCharacter model(engine.sceneManager, fs::path(BRASSWICK_SOURCE_DIR) / "data" / "Character" /
                                                     "character_features.json");
    model.init();
    CharacterCustomization look;
    for (uint16_t i = 0; i < 6; ++i) {
        look.features.push_back({i, 0, hexToColour("#ff0000")});
    }
    ASSERT_TRUE(model.load(look, false));
    lookAtBody();
    Ogre::Entity* entity = model.getEntity();
    const OgreTestFrame runA = posed(entity, "char_ani_run01", 0.2f, "assembled_run_a");
    const OgreTestFrame runB = posed(entity, "char_ani_run01", 0.6f, "assembled_run_b");
    const OgreTestFrame idleA = posed(entity, "char_ani_idle01", 0.5f, "assembled_idle_a");
    const OgreTestFrame idleB = posed(entity, "char_ani_idle01", 2.5f, "assembled_idle_b");
    EXPECT_GT(reddish(runA), 500) << "the body is drawn in the chosen colour";
    EXPECT_GT(differing(runA, runB), 200) << "a run moves the legs";
    EXPECT_EQ(differing(idleA, idleB), 0) << "idle leaves the legs still";
    model.unload();
}
