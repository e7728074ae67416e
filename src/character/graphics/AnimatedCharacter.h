#pragma once

#include "character/CharacterCustomization.h"
#include "character/CharacterModel.h"
#include "objects/database/ItemUuid.h"

#include <OgreMesh.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

class AnimatedCharacterEvent;
class AnimatedCharacterMovement;
class AnimatedCharacterShared;
class AnimatedCharacterSound;
class OgreAnimatedEntity;
class RagDoll2;

// The visible, skinned body of one character: one mesh assembled from the feature meshes its
// look selects, the tool models its hand can hold and the backpack, all under a node scaled to
// world size (the models are authored four times larger). Each frame its four layers blend the
// animations: tool use over the upper body, movement over the whole, idle in what they leave,
// crouch on top; seated, the driving poses.
//
// A look comes from any peer: load checks nothing itself but lets no engine error out. A look
// the database does not know, or a model the engine cannot make, leaves the character without
// an entity (drawn as nothing) and the reason in the game log.
//
// Main thread only.
class AnimatedCharacter : public CharacterModel {
public:
    static constexpr const char* ResourceGroup = "Character";
    static constexpr const char* WeaponBone = "RightWeapon";
    static constexpr const char* BackpackBone = "Backpack02";
    static constexpr float ModelScale = 0.25f;

    explicit AnimatedCharacter(Ogre::SceneManager* sceneManager,
                               std::filesystem::path database = std::filesystem::path());
    ~AnimatedCharacter() override;
    AnimatedCharacter(const AnimatedCharacter&) = delete;
    AnimatedCharacter& operator=(const AnimatedCharacter&) = delete;

    // The node under the scene's root, scaled to world size; the event and sound layers.
    void init();
    // Builds the mesh, entity, tool models, backpack and masks. False (nothing to draw) when the
    // look or a model cannot be made.
    bool load(const CharacterCustomization& customization, bool isLocalPlayer);
    void update(float dt) override;
    void setAttachedTool(const ItemUuid& item);
    // Seated: the driving poses (blended by fallBlend) replace movement and tool use, and a
    // ragdoll of the seat's pose poses the bones it holds (in the registry's physics world).
    void startRagDoll(const std::string& pose, int32_t seatChildShapeId);
    void stopRagDoll();
    bool isRagDollActive() const;
    // Removes every entity and the node from the scene.
    void unload();

    // CharacterModel.
    void showJump() override { jumpPending = true; }
    void showLanding() override { landPending = true; }
    void showEvent(ECharacterEvent event) override;
    void processJumpLand() override;
    void setMovementState(float airTime, bool crouching) override;
    void setPose(const Pose& pose) override;
    void sit(const std::string& pose, int32_t seatChildShapeId) override {
        startRagDoll(pose, seatChildShapeId);
    }
    void stand() override { stopRagDoll(); }
    bool isSitting() const override { return isRagDollActive(); }
    void applySeatPose() override;
    void setVisible(bool value) override { visible = value; }
    void setGround(float surface, bool audible) override {
        groundSurface = surface;
        footstepsAudible = audible;
    }

    // The animations every character skeleton is given (an empty one where it has none), and
    // those the tool-use layer plays besides.
    static const std::vector<std::string>& guaranteedAnimations();

    ItemUuid heldItem{};
    float fallBlend = 0.0f;
    float pitch = 0.0f;
    float yaw = 0.0f;
    bool crouching = false;
    bool visible = true;
    bool jumpPending = false;
    bool landPending = false;
    float groundSurface = 0.0f;
    bool footstepsAudible = false;

    Ogre::SceneNode* getNode() const { return node; }
    Ogre::Entity* getEntity() const { return entity; }
    const Ogre::MeshPtr& getMesh() const { return mesh; }
    const ItemUuid& getAttachedItem() const { return attachedItem; }
    // The tool model entity of an item, or null.
    Ogre::Entity* getToolEntity(const ItemUuid& item) const;
    Ogre::Entity* getBackpack() const;
    const std::filesystem::path& getRagDollPath() const { return ragdollPath; }
    void setRagDollPath(const std::filesystem::path& path) { ragdollPath = path; }
    std::shared_ptr<RagDoll2> getRagDoll() const { return ragdoll; }
    const std::shared_ptr<AnimatedCharacterShared>& getShared() const { return shared; }
    const std::shared_ptr<AnimatedCharacterMovement>& getMovement() const { return movement; }
    const std::shared_ptr<AnimatedCharacterEvent>& getEvent() const { return event; }
    const std::shared_ptr<AnimatedCharacterSound>& getSound() const { return sound; }

private:
    // The bone weights of the two driving poses; empty for all bones.
    void setDrivingMask(const std::vector<float>& mask);
    bool build(const CharacterCustomization& customization, bool isLocalPlayer);
    void destroyEntity(Ogre::Entity*& target);
    void showEventModel(const std::string& meshName);

    std::shared_ptr<AnimatedCharacterEvent> event;
    std::shared_ptr<AnimatedCharacterMovement> movement;
    std::shared_ptr<AnimatedCharacterShared> shared;
    std::shared_ptr<AnimatedCharacterSound> sound;
    std::shared_ptr<OgreAnimatedEntity> animations;
    ItemUuid attachedItem{};
    Ogre::SceneManager* sceneManager;
    std::filesystem::path database;
    Ogre::MeshPtr mesh;
    Ogre::SceneNode* node = nullptr;
    Ogre::Entity* entity = nullptr;
    std::map<int, Ogre::Entity*> gear;
    std::map<ItemUuid, Ogre::Entity*> tools;
    // The tool-use layer's own hand models by mesh name, and the one shown.
    std::map<std::string, Ogre::Entity*> eventModels;
    std::string shownEventModel;
    std::filesystem::path ragdollPath;
    std::shared_ptr<RagDoll2> ragdoll;
    bool seated = false;
};
