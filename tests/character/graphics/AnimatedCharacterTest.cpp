// The animated model on an engine scene without a window, built from the generated character
// data of the run tree and the feature database of the source tree.
#include "character/graphics/AnimatedCharacter.h"
#include "BrasswickPaths.h"
#include "app/settings/ColourParser.h"
#include "app/console/GlobalHooks.h"
#include "audio/AudioEventInterface.h"
#include "character/AnimatedCharacterEvent.h"
#include "character/AnimatedCharacterShared.h"
#include "character/graphics/OgreAnimatedEntity.h"
#include "objects/database/ToolItemUuids.h"
#include "support/HeadlessOgreScene.h"

#include <OgreAnimationState.h>
#include <OgreBone.h>
#include <OgreEntity.h>
#include <OgreSceneManager.h>
#include <OgreSkeleton.h>
#include <OgreSkeletonInstance.h>
#include <OgreSkeletonManager.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTagPoint.h>
#include <OgreVertexIndexData.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

class AnimatedCharacterTest : public ::testing::Test {
protected:
    AnimatedCharacterTest() {
        scene.addLocation(fs::path(BRASSWICK_RUN_DIR) / "Data" / "Character",
                          AnimatedCharacter::ResourceGroup);
    }
    ~AnimatedCharacterTest() override {
        models.clear();
        Ogre::SkeletonManager::getSingleton().removeAll();
    }

    AnimatedCharacter& make() {
        models.push_back(std::make_unique<AnimatedCharacter>(scene.sceneManager,
                                                             fs::path(BRASSWICK_SOURCE_DIR) / "data" /
                                                                 "Character" / "character_features.json"));
        models.back()->init();
        return *models.back();
    }

    // Character 0 with features 0 to 5, all in one colour.
    static CharacterCustomization look(uint16_t index = 0, const char* colour = "#ff0000") {
        CharacterCustomization value;
        value.characterIndex = index;
        for (uint16_t i = 0; i < 6; ++i) {
            value.features.push_back({i, 0, hexToColour(colour)});
        }
        return value;
    }

    size_t entityCount() const {
        size_t count = 0;
        for (const auto& [name, object] : scene.sceneManager->getMovableObjects("Entity")) {
            (void)name;
            (void)object;
            ++count;
        }
        return count;
    }

    HeadlessOgreScene scene;
    std::vector<std::unique_ptr<AnimatedCharacter>> models;
};

} // namespace

TEST_F(AnimatedCharacterTest, LoadsNumberTheMeshesAndColourEveryPart) {
    AnimatedCharacter& first = make();
    AnimatedCharacter& second = make();
    ASSERT_TRUE(first.load(look(), false));
    ASSERT_TRUE(second.load(look(1, "#00ff00"), true));
    const std::string a = first.getMesh()->getName();
    const std::string b = second.getMesh()->getName();
    ASSERT_EQ(a.rfind("character_", 0), 0u);
    EXPECT_EQ(b, "character_" + std::to_string(std::stoul(a.substr(10)) + 1));

    Ogre::Entity* entity = first.getEntity();
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(entity->getNumSubEntities(), 6u);
    for (size_t i = 0; i < entity->getNumSubEntities(); ++i) {
        const Ogre::SubEntity* sub = entity->getSubEntity(i);
        EXPECT_EQ(sub->getCustomParameter(0), Ogre::Vector4(1, 0, 0, 1));
        EXPECT_EQ(sub->getCustomParameter(1), Ogre::Vector4(1, 0, 0, 0));
    }
    EXPECT_EQ(second.getEntity()->getSubEntity(0)->getCustomParameter(0), Ogre::Vector4(0, 1, 0, 1));
    EXPECT_EQ(entity->getRenderQueueGroup(), 50);
    EXPECT_EQ(second.getEntity()->getRenderQueueGroup(), 40);
    EXPECT_EQ(second.getEntity()->getMesh()->getSkeletonName(), "char_rigger.skeleton");
    EXPECT_EQ(first.getNode()->getScale(), Ogre::Vector3(0.25f, 0.25f, 0.25f));
    EXPECT_EQ(first.getRagDollPath().filename(), "ragdoll.json");
}

// The upper body is "Spine" and below; the lower body the rest.
TEST_F(AnimatedCharacterTest, MasksSplitTheBodyAtTheSpine) {
    AnimatedCharacter& model = make();
    ASSERT_TRUE(model.load(look(), false));
    Ogre::SkeletonInstance* skeleton = model.getEntity()->getSkeleton();
    const auto& shared = *model.getShared();
    ASSERT_EQ(shared.boneCount, skeleton->getNumBones());
    const std::vector<std::pair<const char*, float>> upper = {
        {"Spine", 1},  {"Head", 1},   {"Hand_R", 1}, {"RightWeapon", 1},
        {"Pelvis", 0}, {"Foot_L", 0}, {"Foot_R", 0}};
    for (const auto& [bone, weight] : upper) {
        const size_t handle = skeleton->getBone(bone)->getHandle();
        EXPECT_EQ(shared.upperBodyMask[handle], weight) << bone;
        EXPECT_EQ(shared.lowerBodyMask[handle], 1.0f - weight) << bone;
        EXPECT_EQ(shared.fullBodyMask[handle], 1.0f) << bone;
    }
}

// A skeleton that lacks the crouch or an animation only a peer's event plays still loads: the
// missing ones are empty, and the events that play them do nothing harmful.
TEST_F(AnimatedCharacterTest, MissingAnimationsBecomeEmptyOnesThatEventsMayPlay) {
    Ogre::SkeletonPtr skeleton =
        Ogre::static_pointer_cast<Ogre::Skeleton>(Ogre::SkeletonManager::getSingleton().load(
            "char_builder.skeleton", AnimatedCharacter::ResourceGroup));
    for (const char* name :
         {"char_ani_crouch01", "char_ani_tinker01", "char_ani_buttonpush01", "char_ani_weldtooluseidle02"}) {
        skeleton->removeAnimation(name);
    }
    AnimatedCharacter& model = make();
    ASSERT_TRUE(model.load(look(), false));
    for (const std::string& name : AnimatedCharacter::guaranteedAnimations()) {
        EXPECT_TRUE(model.getEntity()->hasAnimationState(name)) << name;
    }
    EXPECT_EQ(model.getEntity()->getAnimationState("char_ani_crouch01")->getLength(), 1.0f);
    model.crouching = true;
    for (int event = 21; event <= 29; ++event) {
        model.showEvent(static_cast<ECharacterEvent>(event));
        EXPECT_NO_THROW(model.update(0.05f)) << event;
    }
    EXPECT_TRUE(model.getEntity()->getAnimationState("char_ani_crouch01")->getEnabled());
}

// A held tool hangs at the weapon bone; a tool-use animation with its own model replaces it.
TEST_F(AnimatedCharacterTest, TheHeldToolHangsAtTheWeaponBoneUntilAToolUseShowsItsOwn) {
    AnimatedCharacter& model = make();
    ASSERT_TRUE(model.load(look(), false));
    const auto hangsAtWeapon = [&](Ogre::Entity* tool) {
        return tool->isAttached() && tool->getParentNode() != nullptr &&
               tool->getParentNode()->getParent() == model.getEntity()->getSkeleton()->getBone("RightWeapon");
    };
    ASSERT_NE(model.getBackpack(), nullptr);
    EXPECT_EQ(model.getBackpack()->getParentNode()->getParent(),
              model.getEntity()->getSkeleton()->getBone("Backpack02"));

    model.heldItem = sledgehammerUuid;
    model.update(0.016f);
    EXPECT_TRUE(hangsAtWeapon(model.getToolEntity(sledgehammerUuid)));
    EXPECT_EQ(model.getToolEntity(liftToolUuid), nullptr);

    model.showEvent(CE_PART_PLACED); // the small hammer's swing
    model.update(0.016f);
    EXPECT_FALSE(model.getToolEntity(sledgehammerUuid)->isAttached());
    model.heldItem = handbookUuid;
    model.update(0.016f);
    EXPECT_FALSE(model.getToolEntity(handbookUuid)->isAttached());
}

// Looks from a peer that the database does not hold draw nothing and throw nothing; a feature
// index beyond the list is skipped.
TEST_F(AnimatedCharacterTest, UnknownLooksDrawNothingAndUnknownFeaturesAreSkipped) {
    CharacterCustomization unknown = look(999);
    AnimatedCharacter& none = make();
    EXPECT_FALSE(none.load(unknown, false));
    EXPECT_EQ(none.getEntity(), nullptr);
    EXPECT_NO_THROW(none.update(0.016f));

    CharacterCustomization odd = look();
    odd.features[2].featureIndex = 60000;
    AnimatedCharacter& some = make();
    ASSERT_TRUE(some.load(odd, false));
    EXPECT_EQ(some.getEntity()->getNumSubEntities(), 5u);
}

// Unloading leaves no entity of the character in the scene: body, tools, backpack.
TEST_F(AnimatedCharacterTest, UnloadRemovesEveryEntity) {
    AnimatedCharacter& model = make();
    ASSERT_TRUE(model.load(look(), false));
    model.heldItem = weldToolUuid;
    model.update(0.016f);
    EXPECT_GT(entityCount(), 5u);
    model.unload();
    EXPECT_EQ(entityCount(), 0u);
    EXPECT_EQ(model.getNode(), nullptr);
}

// The engine frees an animation state without its blend mask: the character's animations are
// released before its entity goes, which destroys every mask its layers made (run, tool use),
// and unloading does so, so that a player who joins and leaves leaves nothing behind.
TEST_F(AnimatedCharacterTest, ReleasingTheAnimationsDestroysEveryBlendMaskTheLayersMade) {
    const auto play = [](AnimatedCharacter& model) {
        CharacterModel::Pose pose;
        pose.targetVelocity = Vec3f(0.0f, 1.0f, 0.0f);
        pose.velocity = Vec3f(0.0f, 5.0f, 0.0f);
        pose.heldItem = sledgehammerUuid;
        model.setPose(pose);
        model.showEvent(CE_PART_PLACED);
        for (int frame = 0; frame < 10; ++frame) {
            model.update(1.0f / 60.0f);
        }
    };
    const auto masks = [](Ogre::Entity* entity) {
        int count = 0;
        for (const auto& [name, state] : entity->getAllAnimationStates()->getAnimationStates()) {
            count += state->hasBlendMask() ? 1 : 0;
        }
        return count;
    };
    AnimatedCharacter& model = make();
    ASSERT_TRUE(model.load(look(), false));
    play(model);
    ASSERT_GT(masks(model.getEntity()), 0) << "the layers put no blend mask on the animations";
    auto animations = std::dynamic_pointer_cast<OgreAnimatedEntity>(model.getShared()->entity);
    ASSERT_NE(animations, nullptr);
    animations->release();
    EXPECT_EQ(masks(model.getEntity()), 0);
    EXPECT_EQ(animations->findAnimation("char_ani_run01"), nullptr);

    AnimatedCharacter& other = make();
    ASSERT_TRUE(other.load(look(), false));
    play(other);
    auto held = std::dynamic_pointer_cast<OgreAnimatedEntity>(other.getShared()->entity);
    ASSERT_NE(held, nullptr);
    other.unload();
    EXPECT_EQ(held->getEntity(), nullptr) << "unloading destroyed the entity before its masks";
    EXPECT_EQ(held->findAnimation("char_ani_run01"), nullptr);
}

// Seated, the driving poses replace movement and tool use, blended by fallBlend.
TEST_F(AnimatedCharacterTest, SeatedTheDrivingPosesFollowTheFallBlend) {
    AnimatedCharacter& model = make();
    ASSERT_TRUE(model.load(look(), false));
    model.startRagDoll("Driving", 3);
    const std::vector<std::pair<float, std::pair<bool, bool>>> cases = {
        {0.0f, {true, false}}, {0.4f, {true, true}}, {1.0f, {false, true}}};
    for (const auto& [blend, enabled] : cases) {
        model.fallBlend = blend;
        model.update(0.016f);
        Ogre::Entity* entity = model.getEntity();
        EXPECT_EQ(entity->getAnimationState("char_ani_driving01")->getEnabled(), enabled.first) << blend;
        EXPECT_EQ(entity->getAnimationState("char_ani_driving02")->getEnabled(), enabled.second) << blend;
        EXPECT_FALSE(entity->getAnimationState("char_ani_idle01")->getEnabled());
        if (enabled.first) {
            EXPECT_FLOAT_EQ(entity->getAnimationState("char_ani_driving01")->getWeight(), 1.0f - blend);
        }
    }
    model.stopRagDoll();
    model.update(0.016f);
    EXPECT_FALSE(model.getEntity()->getAnimationState("char_ani_driving01")->getEnabled());
    EXPECT_TRUE(model.getEntity()->getAnimationState("char_ani_idle01")->getEnabled());
}

// Every part of the assembled mesh keeps what skinning needs: blend indices and weights in its
// vertices, and a map from those indices to bones of the character's skeleton.
TEST_F(AnimatedCharacterTest, TheAssembledMeshKeepsItsSkinning) {
    AnimatedCharacter& model = make();
    ASSERT_TRUE(model.load(look(), false));
    const Ogre::MeshPtr& mesh = model.getMesh();
    const Ogre::SkeletonPtr& skeleton = mesh->getSkeleton();
    ASSERT_TRUE(skeleton);
    ASSERT_EQ(mesh->getNumSubMeshes(), 6u);
    for (size_t i = 0; i < mesh->getNumSubMeshes(); ++i) {
        const Ogre::SubMesh* sub = mesh->getSubMesh(i);
        const Ogre::VertexData* data = sub->useSharedVertices ? mesh->sharedVertexData : sub->vertexData;
        ASSERT_NE(data, nullptr) << i;
        EXPECT_NE(data->vertexDeclaration->findElementBySemantic(Ogre::VES_BLEND_INDICES), nullptr) << i;
        EXPECT_NE(data->vertexDeclaration->findElementBySemantic(Ogre::VES_BLEND_WEIGHTS), nullptr) << i;
        ASSERT_FALSE(sub->blendIndexToBoneIndexMap.empty()) << i;
        for (const unsigned short bone : sub->blendIndexToBoneIndexMap) {
            EXPECT_LT(bone, skeleton->getNumBones()) << i;
        }
    }
}

namespace {

// Counts the starts of each sound the model makes through the audio hook.
class CountingSound : public AudioEventInterface {
public:
    void start() override { ++starts; }
    void stop(bool immediate) override { immediate ? ++cuts : ++fades; }
    void setParameter(const std::string& name, float value) override { parameters[name] = value; }
    void set3DAttributes(const Vector& position, const Vector&, const Vector&, const Vector&) override {
        at = position;
    }
    int starts = 0;
    int fades = 0;
    int cuts = 0;
    std::map<std::string, float> parameters;
    Vector at{};
};

} // namespace

// Running on the ground the feet sound on the ground's surface, where the body is; standing,
// in the air and seated they are silent.
TEST_F(AnimatedCharacterTest, FootstepsSoundWhileRunningOnTheGround) {
    std::map<std::string, std::shared_ptr<CountingSound>> sounds;
    createAudioEventHook = [&](const char* name) {
        auto event = std::make_shared<CountingSound>();
        sounds[name] = event;
        return event;
    };
    struct Case {
        const char* what;
        float forward;
        bool audible;
        bool seated;
        bool heard;
    };
    const std::vector<Case> cases = {{"running", 1.0f, true, false, true},
                                     {"standing", 0.0f, true, false, false},
                                     {"airborne", 1.0f, false, false, false},
                                     {"seated", 1.0f, true, true, false}};
    for (const Case& c : cases) {
        AnimatedCharacter& model = make();
        ASSERT_TRUE(model.load(look(), false));
        CountingSound& steps = *sounds.at("Character movement");
        if (c.seated) {
            model.startRagDoll("", -1);
        }
        CharacterModel::Pose pose;
        pose.position = Vec3f(3.0f, 4.0f, 5.0f);
        pose.targetVelocity = Vec3f(0.0f, c.forward, 0.0f);
        pose.velocity = Vec3f(0.0f, 5.0f * c.forward, 0.0f);
        model.setGround(7.0f, c.audible);
        for (int frame = 0; frame < 120; ++frame) {
            model.setPose(pose);
            model.update(1.0f / 60.0f);
        }
        if (c.heard) {
            EXPECT_GE(steps.starts, 2) << c.what;
            EXPECT_EQ(steps.parameters["surface"], 7.0f) << c.what;
            EXPECT_EQ(steps.at, (AudioEventInterface::Vector{3.0f, 4.0f, 5.0f})) << c.what;
        } else {
            EXPECT_EQ(steps.starts, 0) << c.what;
        }
    }
    resetGlobalHooks();
}

// A landing is as strong as the fall was long: twice the air time, full from half a second; the
// air time is the one the visual handed over before the landing came. A jump fades out the
// footstep that still sounds and starts its own sound.
TEST_F(AnimatedCharacterTest, ALandingIsAsStrongAsTheFallWasLongAndAJumpFadesTheFootsteps) {
    std::map<std::string, std::shared_ptr<CountingSound>> sounds;
    createAudioEventHook = [&](const char* name) {
        auto event = std::make_shared<CountingSound>();
        sounds[name] = event;
        return event;
    };
    const auto landedWeight = [&](float airTime) {
        AnimatedCharacter& model = make();
        EXPECT_TRUE(model.load(look(), false));
        model.setMovementState(airTime, false);
        model.showLanding();
        model.processJumpLand();
        EXPECT_EQ(sounds.at("Character land")->starts, 1);
        model.setMovementState(0.0f, false);
        model.update(0.02f);
        Ogre::AnimationState* land = model.getEntity()->getAnimationState("char_ani_jumpland01");
        EXPECT_TRUE(land->getEnabled()) << airTime;
        return land->getEnabled() ? land->getWeight() : 0.0f;
    };
    const float full = landedWeight(0.5f);
    ASSERT_GT(full, 0.0f);
    EXPECT_FLOAT_EQ(landedWeight(3.0f), full) << "never above full strength";
    EXPECT_NEAR(landedWeight(0.2f), 0.4f * full, 1e-5f);
    EXPECT_NEAR(landedWeight(0.05f), 0.1f * full, 1e-5f);

    // Running on the ground, then a jump.
    AnimatedCharacter& model = make();
    ASSERT_TRUE(model.load(look(), false));
    CountingSound& steps = *sounds.at("Character movement");
    CountingSound& jump = *sounds.at("Character jump");
    CharacterModel::Pose pose;
    pose.targetVelocity = Vec3f(0.0f, 1.0f, 0.0f);
    pose.velocity = Vec3f(0.0f, 5.0f, 0.0f);
    model.setGround(2.0f, true);
    for (int frame = 0; frame < 30 && steps.starts == 0; ++frame) {
        model.setPose(pose);
        model.update(1.0f / 60.0f);
    }
    ASSERT_GT(steps.starts, 0) << "a footstep sounds";
    const int fadesBefore = steps.fades;
    model.showJump();
    model.showLanding();
    model.processJumpLand();
    EXPECT_EQ(jump.starts, 1);
    EXPECT_EQ(steps.fades, fadesBefore + 1) << "the footstep fades out";
    EXPECT_EQ(steps.cuts, 0) << "never cut off";
    EXPECT_EQ(sounds.at("Character land")->starts, 0) << "a jump and a landing at once play the jump";
    resetGlobalHooks();
}
