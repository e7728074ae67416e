/*
 * Shows a ghost lift and a ghost creation, each on its own node under the root. The constructor
 * makes both hidden; show then applies materials, positions and visibility, while rebuild fills
 * the two batches from a set of bodies. rebuild only adds, so clear comes first when the old ghost
 * is to go. The box material last set is remembered, both to skip needless changes and to dress a
 * replacement box batch. After release the manager and the engine pointers are null, and the calls
 * do nothing to the scene.
 */
#include "tools/graphics/LiftPreviewGraphics.h"

#include "objects/client/BodyGraphicsProxy.h"
#include "objects/client/GameObjectManager.h"
#include "objects/model/RigidBody.h"
#include "plugin/BoxInstanceBatch.h"
#include "plugin/MeshBatch.h"
#include "render/batches/BatchManager.h"
#include "tools/graphics/LiftEntity.h"
#include "tools/graphics/PreviewBatches.h"

#include <OgreBone.h>
#include <OgreEntity.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSkeletonInstance.h>

#include <algorithm>
#include <vector>

LiftPreviewGraphics::LiftPreviewGraphics(Ogre::SceneManager* manager) : sceneManager(manager) {
    if (sceneManager == nullptr) {
        return;
    }
    Ogre::SceneNode* root = sceneManager->getRootSceneNode();
    liftNode = root->createChildSceneNode();
    // If the mesh cannot be loaded only the ghost lift is missing; the creation's batches are
    // still made below.
    if (const Ogre::MeshPtr mesh = LiftEntity::loadMesh()) {
        liftEntity = sceneManager->createEntity(mesh);
        // Making the entity may load the mesh anew, with its own bounds.
        LiftEntity::padMeshBounds(*liftEntity->getMesh());
        liftEntity->setMaterialName(LookMaterial);
        liftEntity->setRenderQueueGroup(PreviewBatches::GhostQueue);
        liftEntity->setCastShadows(false);
        liftNode->attachObject(liftEntity);
        if (Ogre::SkeletonInstance* skeleton = liftEntity->getSkeleton();
            skeleton != nullptr && skeleton->hasBone(LiftEntity::TopBone)) {
            top = skeleton->getBone(LiftEntity::TopBone);
            top->setManuallyControlled(true);
        }
        liftMaterial = LookMaterial;
    }
    // Ogre keeps visibility on the attached objects, not on the node, so hiding has to come after
    // attaching.
    liftNode->setVisible(false, true);
    boxBatch = PreviewBatches::createPreviewBoxBatch(sceneManager, BoxGood, FirstBoxCapacity);
    meshBatch = PreviewBatches::createPreviewMeshBatch(sceneManager, MeshGood);
    boxBatch->setCastShadows(false);
    meshBatch->setCastShadows(false);
    boxMaterial = BoxGood;
    meshMaterial = MeshGood;
    creationNode = root->createChildSceneNode();
    creationNode->attachObject(boxBatch);
    creationNode->attachObject(meshBatch);
    creationNode->setVisible(false, true);
}

LiftPreviewGraphics::~LiftPreviewGraphics() {
    release();
}

void LiftPreviewGraphics::release() {
    if (sceneManager == nullptr) {
        return;
    }
    // The batches go before creationNode, which they hang on, and the bone pointer is cleared
    // before the entity that owns its skeleton.
    PreviewBatches::destroyPreviewBatch(sceneManager, boxBatch);
    PreviewBatches::destroyPreviewBatch(sceneManager, meshBatch);
    boxBatch = nullptr;
    meshBatch = nullptr;
    top = nullptr;
    if (liftEntity != nullptr) {
        liftEntity->detachFromParent();
        sceneManager->destroyEntity(liftEntity);
        liftEntity = nullptr;
    }
    for (Ogre::SceneNode* node : {liftNode, creationNode}) {
        if (node != nullptr) {
            sceneManager->destroySceneNode(node);
        }
    }
    liftNode = nullptr;
    creationNode = nullptr;
    sceneManager = nullptr;
}

void LiftPreviewGraphics::hide() {
    if (liftNode != nullptr) {
        liftNode->setVisible(false, true);
    }
    if (creationNode != nullptr) {
        creationNode->setVisible(false, true);
    }
}

// Materials are touched only when the name changes, and a null lift material leaves the present
// one. Positions, visibility and platform height are written at each call.
void LiftPreviewGraphics::show(const Look& look) {
    if (sceneManager == nullptr) {
        return;
    }
    if (look.liftMaterial != nullptr && liftEntity != nullptr && liftMaterial != look.liftMaterial) {
        liftEntity->setMaterialName(look.liftMaterial);
        liftMaterial = look.liftMaterial;
    }
    // The name is remembered only if the material was found, so a missing one is tried again at
    // the next show.
    if (boxMaterial != look.boxMaterial && PreviewBatches::setPreviewMaterial(boxBatch, look.boxMaterial)) {
        boxMaterial = look.boxMaterial;
    }
    if (meshMaterial != look.meshMaterial &&
        PreviewBatches::setPreviewMaterial(meshBatch, look.meshMaterial)) {
        meshMaterial = look.meshMaterial;
    }
    liftNode->setPosition(look.liftPosition.x, look.liftPosition.y, look.liftPosition.z);
    liftNode->setVisible(look.liftVisible, true);
    creationNode->setVisible(look.creationVisible, true);
    if (top != nullptr) {
        top->setPosition(0.0f, 0.0f, look.topHeight);
    }
}

void LiftPreviewGraphics::clear() {
    if (meshBatch != nullptr) {
        meshBatch->clear();
    }
    if (boxBatch != nullptr) {
        boxBatch->removeBoxGroup(PreviewBatches::GhostGroup, PreviewBatches::GhostGroup);
    }
}

// Works in two passes: the first describes the bodies and counts their boxes, the second files the
// parts. The count must be known before any box is added, because a replaced batch starts empty.
void LiftPreviewGraphics::rebuild(const LiftToolState::BodyMap& bodies, bool aimed) {
    if (sceneManager == nullptr) {
        return;
    }
    const GameObjectManager* objects = GameObjectManager::getInstance();
    const BatchManager* batches = BatchManager::getInstance();
    struct Entry {
        int32_t slot = -1;
        std::shared_ptr<BodyGraphicsProxy> proxy;
    };
    std::vector<Entry> entries;
    int64_t total = 0;
    for (const auto& [id, body] : bodies) {
        // Null bodies are skipped, and without an object manager nothing is gathered at all.
        if (!body || objects == nullptr) {
            continue;
        }
        Entry entry;
        entry.proxy = objects->createBodyGraphics(*body);
        // An aimed ghost uses each body's own transform slot and so follows that body. A carried
        // one puts all its bodies in the one slot that setCarriedTransform moves. Without a batch
        // manager an aimed body gets -1.
        entry.slot = aimed ? (batches != nullptr ? batches->getTransformSlot(id) : -1) : CarriedSlot;
        total += static_cast<int64_t>(entry.proxy->boxes.size());
        entries.push_back(std::move(entry));
    }
    // The cap of 16777216 keeps the count well within the 32-bit capacity it is cast to below.
    constexpr int64_t MaxCapacity = int64_t(1) << 24;
    total = std::min(total, MaxCapacity);
    const int64_t capacity = boxBatch->getMaxBoxCount();
    // With room for 2 and 5 boxes wanted, the batch is replaced by one for 5. Going down to 3
    // keeps it, as 5 is not above 6; going down to 2 replaces it, as 5 is above 4. With no boxes
    // wanted the batch stays.
    if (total > 0 && (capacity < total || capacity > 2 * total)) {
        PreviewBatches::destroyPreviewBatch(sceneManager, boxBatch);
        boxBatch =
            PreviewBatches::createPreviewBoxBatch(sceneManager, boxMaterial, static_cast<int32_t>(total));
        // Shadow setting and attachment belong to the single batch object, so the replacement
        // needs both again.
        boxBatch->setCastShadows(false);
        creationNode->attachObject(boxBatch);
    }
    for (const Entry& entry : entries) {
        PreviewBatches::addPreviewParts(*boxBatch, *meshBatch, entry.slot, *entry.proxy);
    }
    // One build after the loop covers the mesh records of all the bodies.
    meshBatch->build();
}

// Moves the whole carried ghost by writing a single slot; no box or mesh record has to be filed
// again.
void LiftPreviewGraphics::setCarriedTransform(const btTransform& transform) {
    if (BatchManager* batches = BatchManager::getInstance()) {
        batches->setSlotTransform(CarriedSlot, transform);
    }
}
