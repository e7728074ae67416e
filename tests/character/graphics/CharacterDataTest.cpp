// The characters' generated models as the build wrote them into the run tree, read back through
// the engine and checked against what the game asks of them: the feature database's meshes and
// skeletons, the bones the ragdoll, attachments and masks name, the animations the layers play,
// and the first-person sets the hands build through their engine scene.
#include "BrasswickPaths.h"
#include "character/AnimatedCharacterEvent.h"
#include "character/Hands2.h"
#include "character/graphics/OgreHandsScene.h"
#include "objects/database/ToolItemUuids.h"
#include "support/HeadlessOgreScene.h"

#include <OgreAnimation.h>
#include <OgreBone.h>
#include <OgreEntity.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgreSkeleton.h>
#include <OgreSkeletonManager.h>
#include <OgreSubMesh.h>

#include <json/json.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path runCharacterFolder() {
    return fs::path(BRASSWICK_RUN_DIR) / "Data" / "Character";
}

Json::Value readJson(const fs::path& path) {
    std::ifstream in(path);
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    EXPECT_TRUE(Json::parseFromStream(builder, in, &root, &errors)) << path << errors;
    return root;
}

// The names the movement layer and the animated model play, besides the tool-use layer's.
const std::vector<std::string> movementAnimations = {
    "char_ani_idle01",       "char_ani_jump01",        "char_ani_jumpland01",    "char_ani_jumploop01",
    "char_ani_run01",        "char_ani_runleft01",     "char_ani_runright01",    "char_ani_runbwd01",
    "char_ani_runbwdleft01", "char_ani_runbwdright01", "char_ani_shuffleleft01", "char_ani_shuffleright01",
    "char_ani_crouch01",     "char_ani_driving01",     "char_ani_driving02"};

class CharacterDataTest : public ::testing::Test {
protected:
    CharacterDataTest() { scene.addLocation(runCharacterFolder()); }
    ~CharacterDataTest() override { Ogre::SkeletonManager::getSingleton().removeAll(); }

    static Ogre::SkeletonPtr skeleton(const std::string& name) {
        return Ogre::static_pointer_cast<Ogre::Skeleton>(
            Ogre::SkeletonManager::getSingleton().load(name, Ogre::RGN_DEFAULT));
    }

    // Derived transforms of every bone from the local ones.
    static void refresh(const Ogre::SkeletonPtr& rig) {
        for (Ogre::Bone* root : rig->getRootBones()) {
            root->_update(true, false);
        }
    }

    // Bones whose model-space position moves under the animation at some time.
    static std::set<std::string> movedBones(const Ogre::SkeletonPtr& rig, const std::string& animation) {
        std::set<std::string> moved;
        Ogre::Animation* played = rig->getAnimation(animation);
        for (float phase : {0.15f, 0.3f, 0.55f, 0.8f}) {
            rig->reset(true);
            refresh(rig);
            std::map<std::string, Ogre::Vector3> bind;
            for (Ogre::Bone* bone : rig->getBones()) {
                bind[bone->getName()] = bone->_getDerivedPosition();
            }
            played->apply(rig.get(), phase * played->getLength(), 1.0f, 1.0f);
            refresh(rig);
            for (Ogre::Bone* bone : rig->getBones()) {
                if (bone->_getDerivedPosition().distance(bind[bone->getName()]) > 0.02f) {
                    moved.insert(bone->getName());
                }
            }
        }
        rig->reset(true);
        return moved;
    }

    HeadlessOgreScene scene;
    const Json::Value database =
        readJson(fs::path(BRASSWICK_SOURCE_DIR) / "data" / "Character" / "character_features.json");
};

} // namespace

// Every character of the database: its skeleton has the bones the model attaches to, masks and
// pins, and the animations the layers play; every feature mesh loads on that skeleton, and
// features 0 to 5 dress the six parts once each.
TEST_F(CharacterDataTest, DatabaseCharactersLoadWithTheirBonesAnimationsAndFeatures) {
    const Json::Value ragdoll = readJson(runCharacterFolder() / "ragdoll.json");
    ASSERT_GE(database["characterList"].size(), 2u);
    std::vector<std::string> played = AnimatedCharacterEvent::animationNames();
    played.insert(played.end(), movementAnimations.begin(), movementAnimations.end());
    for (const Json::Value& character : database["characterList"]) {
        SCOPED_TRACE(character["name"].asString());
        const Ogre::SkeletonPtr rig = skeleton(character["skeleton"].asString());
        // Bone and the parent it must hang from ("" for any).
        const std::vector<std::pair<std::string, std::string>> bones = {
            {"Pelvis", ""},     {"Spine", "Pelvis"}, {"Head", ""},
            {"Hand_L", ""},     {"Hand_R", ""},      {"RightWeapon", "Hand_R"},
            {"Backpack02", ""}, {"Foot_L", ""},      {"Foot_R", ""}};
        for (const auto& [name, parent] : bones) {
            ASSERT_TRUE(rig->hasBone(name)) << name;
            if (!parent.empty()) {
                EXPECT_EQ(rig->getBone(name)->getParent()->getName(), parent);
            }
        }
        // The upper body is "Spine" and below; the feet are not in it, the hands and head are.
        const auto under = [&](const std::string& bone, const std::string& top) {
            for (Ogre::Node* at = rig->getBone(bone); at != nullptr; at = at->getParent()) {
                if (at->getName() == top)
                    return true;
            }
            return false;
        };
        for (const char* upper : {"Head", "Hand_L", "Hand_R", "RightWeapon", "Backpack02"}) {
            EXPECT_TRUE(under(upper, "Spine")) << upper;
        }
        for (const char* lower : {"Foot_L", "Foot_R"}) {
            EXPECT_FALSE(under(lower, "Spine")) << lower;
        }
        for (const std::string& animation : played) {
            EXPECT_TRUE(rig->hasAnimation(animation)) << animation;
        }
        // Idle moves only the upper body; runs and crouch move the legs.
        for (const std::string& bone : movedBones(rig, "char_ani_idle01")) {
            EXPECT_TRUE(under(bone, "Spine")) << bone;
        }
        EXPECT_FALSE(movedBones(rig, "char_ani_idle01").empty());
        for (const char* legs : {"char_ani_run01", "char_ani_runbwd01", "char_ani_runleft01",
                                 "char_ani_shuffleright01", "char_ani_crouch01"}) {
            EXPECT_EQ(movedBones(rig, legs).count("Foot_L"), 1u) << legs;
        }
        // Every bone the ragdoll poses moves or places a body.
        for (const std::string& pose : ragdoll.getMemberNames()) {
            for (const Json::Value& entry : ragdoll[pose]["ragdoll"]) {
                EXPECT_TRUE(rig->hasBone(entry["bone"].asString())) << pose << " " << entry["bone"];
                if (entry["offset"].isMember("bone")) {
                    EXPECT_TRUE(rig->hasBone(entry["offset"]["bone"].asString()));
                }
            }
        }

        std::map<std::string, int> partsOfFirstSix;
        std::map<std::string, int> featuresPerPart;
        const Json::Value& features = character["featureList"];
        for (Json::ArrayIndex i = 0; i < features.size(); ++i) {
            const std::string part = features[i]["part"].asString();
            ++featuresPerPart[part];
            if (i < 6) {
                ++partsOfFirstSix[part];
            }
            const Ogre::MeshPtr mesh =
                Ogre::MeshManager::getSingleton().load(features[i]["mesh"].asString(), Ogre::RGN_DEFAULT);
            EXPECT_EQ(mesh->getSkeletonName(), character["skeleton"].asString());
            ASSERT_GT(mesh->getNumSubMeshes(), 0u);
            for (const Ogre::SubMesh* sub : mesh->getSubMeshes()) {
                EXPECT_GT(sub->indexData->indexCount, 0u);
                for (const auto& [vertex, assignment] : sub->getBoneAssignments()) {
                    EXPECT_LT(assignment.boneIndex, rig->getNumBones());
                }
            }
        }
        EXPECT_EQ(partsOfFirstSix.size(), 6u);
        for (const auto& [part, count] : featuresPerPart) {
            EXPECT_GE(count, 2) << part;
        }
    }
}

namespace {

// Watches which animations the hands look for on the engine's entities it hands out.
class WatchedEntity : public AnimatedEntityInterface {
public:
    WatchedEntity(std::shared_ptr<AnimatedEntityInterface> inner, std::set<std::string>& missing)
        : inner(std::move(inner)), missing(missing) {}
    AnimationStateInterface* findAnimation(const std::string& name) override {
        AnimationStateInterface* state = inner->findAnimation(name);
        if (state == nullptr) {
            missing.insert(name);
        }
        return state;
    }
    void setCumulativeBlending() override { inner->setCumulativeBlending(); }

private:
    std::shared_ptr<AnimatedEntityInterface> inner;
    std::set<std::string>& missing;
};

class WatchedHandsScene : public OgreHandsScene {
public:
    using OgreHandsScene::OgreHandsScene;
    std::shared_ptr<AnimatedEntityInterface> createEntity(const std::string& name, const std::string& mesh,
                                                          const std::string& material) override {
        auto made = OgreHandsScene::createEntity(name, mesh, material);
        if (made == nullptr) {
            failed.insert(name);
            return nullptr;
        }
        return std::make_shared<WatchedEntity>(made, missing);
    }
    std::set<std::string> failed;
    std::set<std::string> missing;
};

} // namespace

// The hands build their eight sets from the generated arms, hands and tools: every entity is
// made, every animation their states play is on the entities, and a held sledgehammer shows
// arms, hands and hammer once equipped.
TEST_F(CharacterDataTest, HandsBuildEverySetFromTheGeneratedModels) {
    auto handsScene = std::make_shared<WatchedHandsScene>(scene.sceneManager);
    Hands2 hands;
    hands.setScene(handsScene);
    hands.setup();
    EXPECT_TRUE(handsScene->failed.empty()) << *handsScene->failed.begin();
    EXPECT_TRUE(handsScene->missing.empty()) << *handsScene->missing.begin();
    for (const char* name : {"fp_arms_sledgehammer", "fp_hands_sledgehammer", "fp_sledgehammer", "fp_crowbar",
                             "fp_handbook", "fp_arms_impactdriver"}) {
        Ogre::Entity* entity = handsScene->findEntity(name);
        ASSERT_NE(entity, nullptr) << name;
        EXPECT_EQ(entity->getMesh()->getSkeletonName(), "char_hp.skeleton") << name;
        EXPECT_FALSE(entity->isVisible()) << name;
    }

    hands.setVisible(true);
    hands.setItem(sledgehammerUuid);
    for (int frame = 0; frame < 3; ++frame) {
        hands.update(0.1f);
        hands.updatePose(0.1f, Vec3f());
    }
    EXPECT_TRUE(hands.isSetShown(Hands2::SledgehammerKey));
    for (const char* name : {"fp_arms_sledgehammer", "fp_hands_sledgehammer", "fp_sledgehammer"}) {
        EXPECT_TRUE(handsScene->findEntity(name)->isVisible()) << name;
    }
    EXPECT_FALSE(handsScene->findEntity("fp_handbook")->isVisible());
    hands.teardown();
    EXPECT_EQ(handsScene->findEntity("fp_sledgehammer"), nullptr);
}
