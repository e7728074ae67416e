// The engine side of Visualization (tools/Visualization.h): its scene nodes and entities.

#include "objects/database/ShapeManager.h"
#include "render/textures/BlockBoxMesh.h"
#include "tools/Visualization.h"

#include <OgreEntity.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

namespace {

// Whatever hangs on a scaled node is drawn at a quarter of its size, so 4 cells span 1 unit; the
// node's own position is not scaled.
constexpr float CellScale = 0.25f;

// Ogre's constructor takes w first, unlike Bullet's x, y, z, w order.
Ogre::Quaternion toOgre(const btQuaternion& q) {
    return Ogre::Quaternion(q.w(), q.x(), q.y(), q.z());
}

Ogre::Vector3 toOgre(const btVector3& v) {
    return Ogre::Vector3(v.x(), v.y(), v.z());
}

Ogre::SceneNode* makeScaledNode(Ogre::SceneManager* sceneManager) {
    Ogre::SceneNode* node = sceneManager->getRootSceneNode()->createChildSceneNode();
    node->setScale(CellScale, CellScale, CellScale);
    return node;
}

// Takes the pointer by reference and nulls it, so a second call does nothing. Attached objects are
// only detached here; destroying them is destroyEntity's work.
void destroyNode(Ogre::SceneManager* sceneManager, Ogre::SceneNode*& node) {
    if (node != nullptr) {
        node->detachAllObjects();
        sceneManager->destroySceneNode(node);
        node = nullptr;
    }
}

} // namespace

Ogre::Entity* Visualization::makeBoxEntity(const Vec3i& size) {
    Ogre::Entity* entity = createBlockEntity(sceneManager, size);
    if (entity != nullptr) {
        entity->setRenderQueueGroup(HighlightQueue);
    }
    return entity;
}

// Nulling the caller's pointer matters beyond clean-up: the update functions read a null entity as
// nothing to show or, for the boxes, as one to make.
void Visualization::destroyEntity(Ogre::Entity*& entity) {
    if (entity != nullptr) {
        if (entity->isAttached()) {
            entity->detachFromParent();
        }
        sceneManager->destroyEntity(entity);
        entity = nullptr;
    }
}

void Visualization::createVisuals(Ogre::SceneManager* manager) {
    // A second call is ignored while visuals exist; destroyVisuals has to run before another scene
    // can be used.
    if (manager == nullptr || sceneManager != nullptr) {
        return;
    }
    sceneManager = manager;

    marker.node = makeScaledNode(sceneManager);
    marker.entity = makeBoxEntity(Vec3i(1, 1, 1));
    if (marker.entity != nullptr) {
        marker.entity->setMaterialName(PaintLookMaterial);
        // Hidden until update finds the marker enabled.
        marker.entity->setVisible(false);
        marker.node->attachObject(marker.entity);
    }

    placement.node = makeScaledNode(sceneManager);
    // As a child of the placement node, the arrows' node takes over its position, turn and scale,
    // and its own orientation is relative to that.
    placement.arrowsNode = placement.node->createChildSceneNode();
    // A scene without the game's data (a test's) has no arrows to show.
    if (Ogre::ResourceGroupManager::getSingleton().resourceExistsInAnyGroup(ArrowsMesh)) {
        placement.arrows = sceneManager->createEntity(ArrowsMesh);
        placement.arrows->setMaterialName(ArrowsMaterial);
        placement.arrows->setRenderQueueGroup(ArrowsQueue);
        placement.arrows->setVisible(false);
        placement.arrowsNode->attachObject(placement.arrows);
    }

    // The boxes get only their nodes here; updateBox makes the entities once it knows a size.
    for (HighlightBox* box : {&removeBox, &paintBox, &paintDragBox}) {
        box->node = makeScaledNode(sceneManager);
    }
}

void Visualization::destroyVisuals() {
    if (sceneManager == nullptr) {
        return;
    }
    destroyEntity(marker.entity);
    destroyNode(sceneManager, marker.node);
    destroyEntity(placement.entity);
    destroyEntity(placement.arrows);
    // The arrows' node is a child of the placement node, so it goes before its parent.
    destroyNode(sceneManager, placement.arrowsNode);
    destroyNode(sceneManager, placement.node);
    for (HighlightBox* box : {&removeBox, &paintBox, &paintDragBox}) {
        destroyEntity(box->entity);
        destroyNode(sceneManager, box->node);
        box->shownMode = 0;
        box->shownSize = Vec3i();
    }
    // The shown values describe the entity just destroyed. If they stayed, updatePlacement would
    // take the same item for already drawn in the next scene and make no entity.
    placement.shownItem = ItemUuid{};
    placement.shownSize = Vec3i();
    placement.shownVisible = false;
    placement.shownBad = false;
    sceneManager = nullptr;
}

// Carries the wanted state over into the scene: the marker directly, the placement and the three
// boxes through their own functions.
void Visualization::update() {
    if (sceneManager == nullptr) {
        return;
    }
    if (marker.entity != nullptr) {
        if (highlightsEnabled && marker.enabled) {
            marker.node->setOrientation(toOgre(marker.orientation));
            marker.node->setPosition(toOgre(marker.position));
            marker.entity->setVisible(true);
        } else {
            marker.entity->setVisible(false);
        }
    }
    updatePlacement();
    for (HighlightBox* box : {&removeBox, &paintBox, &paintDragBox}) {
        updateBox(*box);
    }
}

void Visualization::updatePlacement() {
    PlacementVisual& p = placement;
    // Hiding leaves the entity and the shown values alone, so the same item at the same size is
    // reused when it is shown again.
    if (!placementEnabled || !p.visible) {
        if (p.entity != nullptr) {
            p.entity->setVisible(false);
        }
        if (p.arrows != nullptr) {
            p.arrows->setVisible(false);
        }
        return;
    }
    p.node->setOrientation(toOgre(p.orientation));
    p.node->setPosition(toOgre(p.position));
    const ShapeManager* database = ShapeManager::getInstance();
    // Without the shape database nothing counts as a block: no new entity is made and the arrows
    // stay hidden.
    const bool block = database != nullptr && database->isBlock(p.item);
    bool made = false;
    // The shown item and size are recorded below even if no entity could be made, so a failed item
    // is not tried again until the item or the size changes.
    if (p.item != p.shownItem || p.size != p.shownSize) {
        destroyEntity(p.entity);
        if (block) {
            p.entity = createBlockEntity(sceneManager, p.size);
        } else if (database != nullptr) {
            p.entity = database->createEntity(sceneManager, p.item);
        }
        if (p.entity != nullptr) {
            p.entity->setRenderQueueGroup(HighlightQueue);
            p.node->attachObject(p.entity);
            made = true;
        }
    }
    // A new entity comes without the good or bad material, so it is always given one; a kept
    // entity gets it again only when the state differs from what was shown.
    if (p.entity != nullptr && (made || p.visible != p.shownVisible || p.bad != p.shownBad)) {
        p.entity->setMaterialName(p.bad ? BadMaterial : GoodMaterial);
    }
    p.arrowsNode->setOrientation(toOgre(p.arrowsOrientation));
    if (p.arrows != nullptr) {
        // The arrows appear for blocks only, not for other parts.
        p.arrows->setVisible(block);
    }
    if (p.entity != nullptr) {
        p.entity->setVisible(true);
    }
    p.shownVisible = p.visible;
    p.shownBad = p.bad;
    p.shownItem = p.item;
    p.shownSize = p.size;
}

// Mode 0 means hidden; any other mode shows the box.
void Visualization::updateBox(HighlightBox& box) {
    if (!highlightsEnabled || box.mode == 0) {
        if (box.entity != nullptr) {
            box.entity->setVisible(false);
        }
        return;
    }
    box.node->setOrientation(toOgre(box.orientation));
    box.node->setPosition(toOgre(box.position));
    bool made = false;
    // The null test retries a failed creation at each update, unlike the placement, because the
    // shown size is recorded only once an entity exists.
    if (box.size != box.shownSize || box.entity == nullptr) {
        destroyEntity(box.entity);
        box.entity = makeBoxEntity(box.size);
        if (box.entity != nullptr) {
            box.node->attachObject(box.entity);
            made = true;
        }
    }
    if (box.entity == nullptr) {
        return;
    }
    // Only mode 1 applies the box's own material, on a new entity or on coming from another shown
    // mode; other modes leave the entity's material as it is.
    if (box.mode == 1 && (box.mode != box.shownMode || made)) {
        box.entity->setMaterialName(box.material);
    }
    box.entity->setVisible(true);
    box.shownMode = box.mode;
    box.shownSize = box.size;
}
