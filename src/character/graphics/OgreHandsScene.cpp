/*
 * Draws first-person hand models on a node pair that takes its pose from the player camera.
 * Creating the first entity also makes the nodes; each entity then hangs on the inner node, which
 * carries the turn, scale and sway, while the outer node carries the camera pose. An entity is
 * seen only when both its own flag and the flag for all hands are set. Destroying tears everything
 * down, after which entities can be created again.
 */
#include "character/graphics/OgreHandsScene.h"

#include "app/console/GlobalHooks.h"
#include "character/graphics/BlendWeights.h"
#include "character/graphics/OgreAnimatedEntity.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreException.h>
#include <OgreMesh.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>

OgreHandsScene::OgreHandsScene(Ogre::SceneManager* manager) : sceneManager(manager) {}

OgreHandsScene::~OgreHandsScene() {
    destroy();
}

void OgreHandsScene::createNodes() {
    // Makes repeated calls harmless, so createEntity can call this each time.
    if (rootNode != nullptr || sceneManager == nullptr) {
        return;
    }
    rootNode = sceneManager->getRootSceneNode()->createChildSceneNode(RootNodeName);
    handsNode = rootNode->createChildSceneNode(HandsNodeName);
    // Turns the models a quarter about the vertical axis: their +X ends up along -Z, the direction
    // the camera looks.
    handsNode->setOrientation(Ogre::Quaternion(Ogre::Degree(90.0f), Ogre::Vector3::UNIT_Y));
    handsNode->setScale(0.25f, 0.25f, 0.25f);
}

std::shared_ptr<AnimatedEntityInterface>
OgreHandsScene::createEntity(const std::string& name, const std::string& mesh, const std::string& material) {
    createNodes();
    // A name already in use gives null and leaves the first entity untouched.
    if (handsNode == nullptr || entities.count(name) != 0) {
        return nullptr;
    }
    Ogre::Entity* entity = nullptr;
    try {
        entity = sceneManager->createEntity(name, mesh);
        if (!material.empty()) {
            entity->setMaterialName(material);
        }
    } catch (const Ogre::Exception& e) {
        // Creation may have succeeded before the material step threw; the entity is then destroyed
        // so that its name is free again.
        if (entity != nullptr) {
            sceneManager->destroyEntity(entity);
        }
        consolePrint(("Cannot make the hands' entity " + name + ": " + e.getDescription() + "\n").c_str());
        return nullptr;
    }
    entity->setRenderQueueGroup(RenderQueueGroup);
    entity->setCastShadows(false);
    // Infinite bounds keep the hands from being culled close to the camera. They are set on the
    // mesh, so they hold for every entity sharing it.
    entity->getMesh()->_setBounds(Ogre::AxisAlignedBox(Ogre::AxisAlignedBox::EXTENT_INFINITE));
    for (size_t i = 0; i < entity->getNumSubEntities(); ++i) {
        Ogre::SubEntity* sub = entity->getSubEntity(i);
        sub->setCustomParameter(0, Ogre::Vector4(1.0f, 1.0f, 1.0f, 1.0f));
        sub->setCustomParameter(
            1, Ogre::Vector4(float(getBlendWeightCount(entity->getMesh(), uint16_t(i))), 0.0f, 0.0f, 0.0f));
    }
    handsNode->attachObject(entity);
    entity->setVisible(false);
    Made made;
    made.entity = entity;
    made.animations = std::make_shared<OgreAnimatedEntity>(entity);
    entities[name] = made;
    return made.animations;
}

void OgreHandsScene::setEntityVisible(const std::string& name, bool visible) {
    const auto found = entities.find(name);
    if (found == entities.end()) {
        return;
    }
    found->second.visible = visible;
    // The wish is remembered even while the hands are hidden: set visible with shown false, the
    // entity appears at the next showHands(true).
    found->second.entity->setVisible(visible && shown);
}

void OgreHandsScene::showHands(bool value) {
    shown = value;
    if (rootNode == nullptr) {
        return;
    }
    // The camera pose is copied only during this call, so following a moving camera takes repeated
    // calls. Without the camera the node keeps its last pose.
    if (shown && sceneManager->hasCamera("PlayerCam")) {
        const Ogre::Camera* camera = sceneManager->getCamera("PlayerCam");
        rootNode->setPosition(camera->getDerivedPosition());
        rootNode->setOrientation(camera->getDerivedOrientation());
    }
    for (auto& [name, made] : entities) {
        made.entity->setVisible(made.visible && shown);
    }
}

void OgreHandsScene::setSwayOffset(const Vec3f& offset) {
    if (handsNode != nullptr) {
        // The offset is in the outer node's space, so the 0.25 scale does not shrink it.
        handsNode->setPosition(offset.x, offset.y, offset.z);
    }
}

void OgreHandsScene::destroy() {
    for (auto& [name, made] : entities) {
        // Release comes before the entity is destroyed, because callers may still share the
        // animations object; afterwards it finds no animation instead of reaching a dead entity.
        made.animations->release();
        if (made.entity->getParentSceneNode() != nullptr) {
            made.entity->detachFromParent();
        }
        sceneManager->destroyEntity(made.entity);
    }
    entities.clear();
    if (handsNode != nullptr) {
        // The child node goes before its parent, and both pointers are cleared so that createNodes
        // can build them again.
        sceneManager->destroySceneNode(handsNode);
        handsNode = nullptr;
    }
    if (rootNode != nullptr) {
        sceneManager->destroySceneNode(rootNode);
        rootNode = nullptr;
    }
}

Ogre::Entity* OgreHandsScene::findEntity(const std::string& name) const {
    const auto found = entities.find(name);
    return found == entities.end() ? nullptr : found->second.entity;
}
