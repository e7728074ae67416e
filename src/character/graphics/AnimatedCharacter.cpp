/*
 * Builds one character as an Ogre entity from its customization and animates it. init makes the
 * scene node, load builds the entity under it, and the setters store state that update turns into
 * animation weights, sounds and attached models. The movement, event and sound parts hold one
 * common block, `shared`, and update passes weights between them in a fixed order. While a ragdoll
 * is active, the driving poses replace movement, events and idling. unload takes everything down,
 * the node included, so init must run again before another load.
 */
#include "character/graphics/AnimatedCharacter.h"

#include "app/console/GlobalHooks.h"
#include "app/settings/DataPaths.h"
#include "character/AnimatedCharacterEvent.h"
#include "character/AnimatedCharacterMovement.h"
#include "character/AnimatedCharacterShared.h"
#include "character/AnimatedCharacterSound.h"
#include "character/CharacterCustomizationFiles.h"
#include "character/graphics/FeatureLooks.h"
#include "character/graphics/OgreAnimatedEntity.h"
#include "character/graphics/RagDoll2.h"
#include "objects/database/ToolItemUuids.h"
#include "objects/model/GOMBase.h"
#include "objects/physics/MyDiscreteDynamicsWorld.h"
#include "objects/physics/PhysicsBase.h"

#include <OgreBone.h>
#include <OgreEntity.h>
#include <OgreException.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSkeleton.h>
#include <OgreSkeletonInstance.h>
#include <OgreSubMesh.h>

#include <json/value.h>

#include <algorithm>
#include <atomic>
#include <functional>

namespace {

// Weights up to this count as zero and switch their animation off.
constexpr float Epsilon = 1.1920929e-7f;

// Meshes of all characters of the process are named by one counter.
std::atomic<uint32_t> meshCounter{0};

struct ToolModel {
    const ItemUuid& item;
    const char* mesh;
    const char* material; // empty: the mesh's own
};

const std::vector<ToolModel>& toolModels() {
    static const std::vector<ToolModel> models = {
        {connectToolUuid, "tool_lp_connecttool.mesh", "tool_connecttool"},
        {sledgehammerUuid, "tool_lp_sledgehammer.mesh", "tool_sledgehammer"},
        {paintToolUuid, "tool_lp_painttool.mesh", ""},
        {weldToolUuid, "tool_lp_weldtool.mesh", "tool_weldtool"},
        {handbookUuid, "tool_lp_handbook.mesh", "tool_handbook"},
    };
    return models;
}

void log(const std::string& text) {
    consolePrint((text + "\n").c_str());
}

// Turns an animation on with a weight and advances it, or off.
void drive(OgreAnimatedEntity* animations, const char* name, bool enabled, float weight, float dt) {
    // A missing entity or an unknown animation name is passed over quietly.
    AnimationStateInterface* state = animations == nullptr ? nullptr : animations->findAnimation(name);
    if (state == nullptr) {
        return;
    }
    // Switching off leaves the time position alone, so the animation goes on from there when it is
    // switched on again.
    state->setEnabled(enabled);
    if (enabled) {
        state->setWeight(weight);
        state->addTime(dt);
    }
}

} // namespace

const std::vector<std::string>& AnimatedCharacter::guaranteedAnimations() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list = {"char_ani_hammerattack01",
                                         "char_ani_hammerattack02",
                                         "char_ani_hammerblock01",
                                         "char_ani_smallhammeruse01",
                                         "char_ani_smallhammeruse02",
                                         "char_ani_connecttoolidle01",
                                         "char_ani_crowbaruse01",
                                         "char_ani_impactdriveruse01",
                                         "char_ani_idle01",
                                         "char_ani_jump01",
                                         "char_ani_jumpland01",
                                         "char_ani_jumploop01",
                                         "char_ani_run01",
                                         "char_ani_runleft01",
                                         "char_ani_runright01",
                                         "char_ani_runbwd01",
                                         "char_ani_runbwdleft01",
                                         "char_ani_runbwdright01",
                                         "char_ani_shuffleleft01",
                                         "char_ani_shuffleright01",
                                         "char_ani_crouch01",
                                         "char_ani_driving01",
                                         "char_ani_driving02"};
        // Any peer may send the events that play these: a skeleton without them must not fail.
        for (const std::string& name : AnimatedCharacterEvent::animationNames()) {
            if (std::find(list.begin(), list.end(), name) == list.end()) {
                list.push_back(name);
            }
        }
        return list;
    }();
    return names;
}

AnimatedCharacter::AnimatedCharacter(Ogre::SceneManager* manager, std::filesystem::path databasePath)
    : sceneManager(manager), database(std::move(databasePath)) {
    // Made first, because the three parts below are constructed with it.
    shared = std::make_shared<AnimatedCharacterShared>();
    movement = std::make_shared<AnimatedCharacterMovement>(shared);
    event = std::make_shared<AnimatedCharacterEvent>(shared);
    sound = std::make_shared<AnimatedCharacterSound>(shared);
    if (database.empty()) {
        database = characterFeaturesPath;
    }
}

AnimatedCharacter::~AnimatedCharacter() {
    // Calls into the scene manager, which therefore has to outlive this object.
    unload();
}

void AnimatedCharacter::init() {
    // A repeated call keeps the existing node.
    if (node == nullptr && sceneManager != nullptr) {
        node = sceneManager->getRootSceneNode()->createChildSceneNode();
        node->setScale(ModelScale, ModelScale, ModelScale);
    }
    event->init();
    sound->init();
}

bool AnimatedCharacter::load(const CharacterCustomization& customization, bool isLocalPlayer) {
    // Refuses before init has made the node and while a character is already built.
    if (node == nullptr || entity != nullptr) {
        return false;
    }
    try {
        if (build(customization, isLocalPlayer)) {
            return true;
        }
    } catch (const Ogre::Exception& e) {
        // Ogre::Exception derives from std::exception, so it has to be caught before the general
        // handler.
        log("Cannot build character " + std::to_string(customization.characterIndex) + ": " +
            e.getDescription());
    } catch (const std::exception& e) {
        log("Cannot build character " + std::to_string(customization.characterIndex) + ": " + e.what());
    }
    // Whatever was made goes again: the character is drawn as nothing.
    unload();
    // unload destroyed the node as well; a new one lets setPose and a later load go on working.
    init();
    return false;
}

// May return false or throw halfway, leaving a partly built character behind; load then clears it
// away.
bool AnimatedCharacter::build(const CharacterCustomization& customization, bool isLocalPlayer) {
    Json::Value description;
    if (!applyCharacterCustomization(customization, description, database)) {
        return false;
    }
    const Json::Value& character = description["character"];
    const std::string skeletonName = character["skeleton"].isString() ? character["skeleton"].asString() : "";
    if (skeletonName.empty()) {
        log("Character " + std::to_string(customization.characterIndex) + " has no skeleton");
        return false;
    }
    // Ogre draws lower queue groups first, so the local player's models come before those of other
    // characters. The tools and the backpack share the queue of their character.
    const uint8_t queue = isLocalPlayer ? 40 : 50;
    Ogre::MeshManager& meshes = Ogre::MeshManager::getSingleton();
    // Ogre refuses a second mesh of the same name, hence the counter, which also moves on when a
    // build fails.
    mesh = meshes.createManual("character_" + std::to_string(meshCounter++), ResourceGroup);

    // One sub-mesh per sub-mesh of every feature, remembering the feature it came from.
    std::vector<Json::Value> elements;
    const Json::Value& features = character["featureList"];
    if (features.isArray() || features.isObject()) {
        for (const Json::Value& element : features) {
            // A feature without a mesh name is passed over; it does not fail the build.
            if (!element.isObject() || !element["mesh"].isString()) {
                continue;
            }
            const std::string featureMesh = element["mesh"].asString();
            // Ogre throws when it cannot find the mesh, so one missing feature file ends in load's
            // handlers and drops the whole character.
            Ogre::MeshPtr source =
                meshes.load(featureMesh, ResourceGroup, Ogre::HBU_GPU_ONLY, Ogre::HBU_GPU_ONLY, true, true);
            for (size_t i = 0; i < source->getNumSubMeshes(); ++i) {
                source->getSubMesh(i)->clone(featureMesh + "_" + std::to_string(i), mesh.get());
                // Pushed once per clone, so elements[i] describes sub-mesh i of the new mesh. A
                // feature A with two sub-meshes followed by B with one gives A, A, B.
                elements.push_back(element);
            }
        }
    }
    // Infinite bounds keep the entity from being culled, whatever its pose.
    mesh->_setBounds(Ogre::AxisAlignedBox(Ogre::AxisAlignedBox::EXTENT_INFINITE), false);
    mesh->load();
    // Naming the skeleton makes Ogre load it, so this has to come before getSkeleton.
    mesh->setSkeletonName(skeletonName);
    const Ogre::SkeletonPtr& skeleton = mesh->getSkeleton();
    if (!skeleton) {
        log("Character skeleton " + skeletonName + " not found");
        return false;
    }
    // Missing animations are added as one-second ones without tracks, which move no bone. This
    // must come before createEntity, because the entity takes its set of animation states from the
    // skeleton.
    for (const std::string& name : guaranteedAnimations()) {
        if (!skeleton->hasAnimation(name)) {
            skeleton->createAnimation(name, 1.0f);
        }
    }
    entity = sceneManager->createEntity(mesh);
    animations = std::make_shared<OgreAnimatedEntity>(entity);
    // Makes the new entity's animations reachable for the parts that hold `shared`.
    shared->entity = animations;

    applyFeatureLooks(*entity, mesh, elements);
    entity->setRenderQueueGroup(queue);
    node->attachObject(entity);
    movement->initLengths();
    // In this mode Ogre adds up the weighted animations instead of averaging them, which is why
    // update hands out weights as shares of 1.
    entity->getSkeleton()->setBlendMode(Ogre::ANIMBLEND_CUMULATIVE);

    for (const ToolModel& model : toolModels()) {
        // Every tool model is created now and stays unattached until setAttachedTool hangs it on
        // the hand, so changing tools only attaches and detaches.
        Ogre::Entity* tool = sceneManager->createEntity(model.mesh);
        tools[model.item] = tool;
        tool->setRenderQueueGroup(queue);
        if (model.material[0] != '\0') {
            tool->setMaterialName(model.material);
        }
    }
    for (const char* eventMesh :
         {"tool_lp_smallhammer.mesh", "tool_lp_impactdriver.mesh", "tool_lp_crowbar.mesh"}) {
        Ogre::Entity* tool = sceneManager->createEntity(eventMesh);
        tool->setRenderQueueGroup(queue);
        // Keyed by mesh name, because showEventModel looks the models up by the name the event
        // part gives.
        eventModels[eventMesh] = tool;
    }
    Ogre::Entity* backpack = sceneManager->createEntity("gear_backpack01.mesh");
    // Slot 0 is where getBackpack looks.
    gear[0] = backpack;
    backpack->setRenderQueueGroup(queue);
    backpack->setMaterialName("gear_backpack01");

    // Only remembered here; startRagDoll reads the file each time a pose starts.
    ragdollPath = characterFolder / (character["ragdoll"].isString() ? character["ragdoll"].asString() : "");

    // Masks: "Spine" and every bone below it are the upper body.
    Ogre::SkeletonInstance* instance = entity->getSkeleton();
    // One flag per bone, indexed by the bone's handle. Without a "Spine" all of them stay false.
    std::vector<bool> upper(instance->getNumBones(), false);
    if (instance->hasBone("Spine")) {
        // A std::function, so that the lambda can call itself for the children. The walk runs
        // before the backpack is attached, because Ogre adds an attached object below its bone as
        // a tag point, which is a kind of bone too and would be marked as well.
        std::function<void(Ogre::Node*)> mark = [&](Ogre::Node* at) {
            if (auto* bone = dynamic_cast<Ogre::Bone*>(at)) {
                upper[bone->getHandle()] = true;
            }
            for (Ogre::Node* child : at->getChildren()) {
                mark(child);
            }
        };
        mark(instance->getBone("Spine"));
    }
    shared->setUpperBody(upper);

    // Without this bone the backpack stays unattached, but it is still in `gear` and goes with
    // unload.
    if (instance->hasBone(BackpackBone)) {
        // A pure rotation that takes the model's x axis to -z, y to x and z to -y in the bone's
        // frame.
        Ogre::Matrix3 rows(0, 1, 0, 0, 0, -1, -1, 0, 0);
        entity->attachObjectToBone(BackpackBone, backpack, Ogre::Quaternion(rows),
                                   Ogre::Vector3(0.0f, 0.75f, 0.0f));
    }
    return true;
}

void AnimatedCharacter::update(float dt) {
    if (node == nullptr) {
        return;
    }
    node->setVisible(visible, true);
    // Only the yaw turns the node; the pitch is not used here.
    node->setOrientation(Ogre::Quaternion(Ogre::Radian(yaw), Ogre::Vector3::UNIT_Z));
    if (entity == nullptr) {
        return;
    }
    OgreAnimatedEntity* states = animations.get();
    // Everything that belongs to walking or standing is switched off, and the two driving poses
    // share the whole weight: a fallBlend of 0.25 gives 0.75 to the first and 0.25 to the second.
    if (shared->ragdollActive) {
        movement->disableAll();
        event->disableAll();
        drive(states, "char_ani_idle01", false, 0.0f, 0.0f);
        drive(states, "char_ani_crouch01", false, 0.0f, 0.0f);
        drive(states, "char_ani_driving01", 1.0f - fallBlend > Epsilon, 1.0f - fallBlend, dt);
        drive(states, "char_ani_driving02", fallBlend > Epsilon, fallBlend, dt);
        // Null when the pose name was empty or could not be loaded; the driving poses then play
        // alone.
        if (ragdoll) {
            ragdoll->update();
        }
    } else {
        drive(states, "char_ani_driving01", false, 0.0f, 0.0f);
        drive(states, "char_ani_driving02", false, 0.0f, 0.0f);
        // The order matters: movement needs the event's weight, and the event is then given the
        // weight movement came to.
        const float eventWeight = event->update(dt);
        const float movementWeight = movement->update(dt, eventWeight);
        event->applyWeight(movementWeight, eventWeight);
        // Idling fills what is left: movement 0.5 and event 0.2 leave 0.3. The max covers sums
        // above 1.
        const float idle = std::max(0.0f, 1.0f - (movementWeight + eventWeight));
        drive(states, "char_ani_idle01", idle > Epsilon, idle, dt);
        // Crouching is not part of the idle share; it fades as the air weight rises, so 0.3 in the
        // air leaves 0.7.
        drive(states, "char_ani_crouch01", crouching, 1.0f - movement->getAirWeight(), dt);
        sound->phase = movement->getPhase();
    }
    // The footsteps at the feet, on the phases of the run just posed.
    const Ogre::Vector3& at = node->getPosition();
    sound->update(groundSurface, footstepsAudible, Vec3f(at.x, at.y, at.z), movement->velocity);
    const bool ownTool = event->updateToolEntity(heldItem);
    // While the event part shows a tool of its own, a default id replaces the held item, so the
    // hand does not hold both.
    setAttachedTool(ownTool ? ItemUuid{} : heldItem);
    showEventModel(event->getAttachedModel());
    // Comes last, after the tool and the model of this frame have been read from the event part.
    event->endFrame();
}

void AnimatedCharacter::showEventModel(const std::string& meshName) {
    // Called every frame, so an unchanged name costs nothing more. Without an entity the shown
    // name is not updated.
    if (meshName == shownEventModel || entity == nullptr) {
        return;
    }
    const auto old = eventModels.find(shownEventModel);
    // The old model may never have been attached, when the skeleton lacks the bone.
    if (old != eventModels.end() && old->second->isAttached()) {
        entity->detachObjectFromBone(old->second);
    }
    const auto now = eventModels.find(meshName);
    if (now != eventModels.end() && entity->getSkeleton()->hasBone(WeaponBone)) {
        entity->attachObjectToBone(WeaponBone, now->second);
    }
    // Recorded even if nothing was attached, so an unknown name is not tried again each frame.
    shownEventModel = meshName;
}

void AnimatedCharacter::processJumpLand() {
    if (ragdoll) {
        ragdoll->storeBodyTransforms();
    }
    if (jumpPending) {
        // A jump cancels a landing that waits with it: when both are pending only the jump is
        // played.
        landPending = false;
        movement->startJump();
        sound->playJump();
        jumpPending = false;
    }
    if (landPending) {
        movement->startLanding();
        sound->playLanding();
        landPending = false;
    }
}

void AnimatedCharacter::showEvent(ECharacterEvent value) {
    event->onEvent(static_cast<int32_t>(value));
}

void AnimatedCharacter::setMovementState(float airTime, bool crouch) {
    movement->airTime = airTime;
    crouching = crouch;
}

void AnimatedCharacter::setPose(const Pose& pose) {
    // The position reaches the node at once; the yaw, the blend and the held item wait for the
    // next update.
    if (node != nullptr) {
        node->setPosition(pose.position.x, pose.position.y, pose.position.z);
    }
    yaw = pose.yaw;
    pitch = pose.pitch;
    fallBlend = pose.fallBlend;
    heldItem = pose.heldItem;
    shared->targetVelocity = pose.targetVelocity;
    movement->velocity = pose.velocity;
}

void AnimatedCharacter::setAttachedTool(const ItemUuid& item) {
    if (item == attachedItem) {
        return;
    }
    if (entity != nullptr) {
        // The old model leaves the bone before the new one is hung there. Items without a model,
        // such as ordinary parts, simply leave the hand empty.
        const auto old = tools.find(attachedItem);
        if (old != tools.end() && old->second->isAttached()) {
            entity->detachObjectFromBone(old->second);
        }
        const auto now = tools.find(item);
        if (now != tools.end() && entity->getSkeleton()->hasBone(WeaponBone)) {
            entity->attachObjectToBone(WeaponBone, now->second);
        }
    }
    attachedItem = item;
}

void AnimatedCharacter::startRagDoll(const std::string& pose, int32_t seatChildShapeId) {
    // Ends an earlier pose first, so its ragdoll is stopped and the driving masks are cleared
    // before new ones are set.
    stopRagDoll();
    seated = true;
    // Set before the early return: a character without a pose name still counts as seated and
    // shows the driving animations.
    shared->ragdollActive = true;
    if (entity == nullptr || !entity->hasSkeleton() || pose.empty()) {
        return;
    }
    GOMBase* registry = GOMBase::getInstance();
    // The registry's physics is preferred; the global instance serves when there is no registry or
    // it has none. With neither, the ragdoll is started with a null world.
    PhysicsBase* physics = registry != nullptr && registry->getPhysics() ? registry->getPhysics().get()
                                                                         : PhysicsBase::getInstance();
    try {
        ragdoll = makeAligned<RagDoll2>();
        ragdoll->load(entity->getSkeleton(), ragdollPath, pose, seatChildShapeId);
        ragdoll->start(physics != nullptr ? physics->getDynamicsWorld() : nullptr);
        // The engine adds the driving poses onto every bone, the ragdoll's too: they keep to the
        // bones the ragdoll leaves.
        setDrivingMask(ragdoll->animationMask(entity->getSkeleton()->getNumBones()));
    } catch (const Ogre::Exception& e) {
        log("Cannot pose character in seat pose '" + pose + "': " + e.getDescription());
        // ragdollActive stays true, so the character goes on sitting in the driving poses alone.
        ragdoll.reset();
    }
}

void AnimatedCharacter::setDrivingMask(const std::vector<float>& mask) {
    // Both poses get the same mask, because update mixes the two by fallBlend.
    for (const char* name : {"char_ani_driving01", "char_ani_driving02"}) {
        if (AnimationStateInterface* state = animations ? animations->findAnimation(name) : nullptr) {
            state->setBlendMask(mask);
        }
    }
}

void AnimatedCharacter::stopRagDoll() {
    // Without a ragdoll only the two flags are cleared, so startRagDoll and unload can call this
    // in any state.
    if (ragdoll) {
        ragdoll->stop();
        ragdoll.reset();
        setDrivingMask({});
    }
    seated = false;
    shared->ragdollActive = false;
}

void AnimatedCharacter::applySeatPose() {
    if (ragdoll) {
        ragdoll->applySeatPose();
    }
}

bool AnimatedCharacter::isRagDollActive() const {
    return shared->ragdollActive;
}

Ogre::Entity* AnimatedCharacter::getToolEntity(const ItemUuid& item) const {
    // Null for an item without a model. The entity still belongs to this object and is destroyed
    // by unload.
    const auto found = tools.find(item);
    return found == tools.end() ? nullptr : found->second;
}

Ogre::Entity* AnimatedCharacter::getBackpack() const {
    const auto found = gear.find(0);
    return found == gear.end() ? nullptr : found->second;
}

// Takes the pointer by reference and sets it to null, so the caller's map slot or member does not
// dangle.
void AnimatedCharacter::destroyEntity(Ogre::Entity*& target) {
    if (target == nullptr) {
        return;
    }
    if (target->isAttached()) {
        // For an object on a bone, Ogre reports the scene node of the entity that owns the bone,
        // so this branch also covers the tools while the character hangs on its node. The other
        // branch is for a character entity without a node.
        if (target->getParentSceneNode() != nullptr) {
            target->detachFromParent();
        } else if (entity != nullptr && target != entity) {
            entity->detachObjectFromBone(target);
        }
    }
    sceneManager->destroyEntity(target);
    target = nullptr;
}

void AnimatedCharacter::unload() {
    // Comes first, while the skeleton and the animation states it works on still exist.
    stopRagDoll();
    if (sceneManager == nullptr) {
        return;
    }
    // The models in the hand and on the back go with the character.
    for (auto& [item, tool] : tools) {
        destroyEntity(tool);
    }
    tools.clear();
    for (auto& [name, tool] : eventModels) {
        destroyEntity(tool);
    }
    eventModels.clear();
    shownEventModel.clear();
    for (auto& [slot, worn] : gear) {
        destroyEntity(worn);
    }
    gear.clear();
    attachedItem = ItemUuid{};
    if (animations) {
        animations->release();
    }
    // Destroyed after the models, which had to be detached from its bones, and before the node it
    // hangs on.
    destroyEntity(entity);
    shared->entity.reset();
    animations.reset();
    if (node != nullptr) {
        sceneManager->destroySceneNode(node);
        node = nullptr;
    }
    if (mesh) {
        // The mesh manager holds a reference of its own, so resetting the pointer alone would
        // leave the mesh registered.
        Ogre::MeshManager::getSingleton().remove(mesh);
        mesh.reset();
    }
}
