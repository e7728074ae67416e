/*
 * Draws the weld tool's preview from a WeldToolState into five batches that hang on one scene
 * node. The constructor creates the batches and leaves the node hidden; each update empties and
 * refills the batches whose inputs changed, picks materials, and sets the node's visibility last.
 * A refill turns each body into a drawing description, chooses the transform slot it is drawn
 * through, enlarges the box batch if needed, and then adds the parts. previewNode also tells
 * whether the object is usable: it is null without a scene manager and after release, and update
 * and hide then return at once.
 */
#include "tools/graphics/WeldPreview.h"

#include "objects/client/BodyGraphicsProxy.h"
#include "objects/client/GameObjectManager.h"
#include "objects/model/RigidBody.h"
#include "plugin/BoxInstanceBatch.h"
#include "plugin/MeshBatch.h"
#include "render/batches/BatchManager.h"
#include "tools/graphics/PreviewBatches.h"

#include <OgreMaterial.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <cmath>
#include <vector>

namespace {

constexpr float CellSize = 0.25f;

// Sets the material unless the batch already draws with it.
void useMaterial(Ogre::MovableObject* batch, const char* material) {
    // A cross-cast: MovableObject and Renderable are unrelated Ogre bases, so it takes a
    // dynamic_cast to get from one to the other. An object that is not a Renderable is left as it
    // is.
    auto* renderable = dynamic_cast<Ogre::Renderable*>(batch);
    if (renderable == nullptr) {
        return;
    }
    const Ogre::MaterialPtr& current = renderable->getMaterial();
    // update comes through here twice on every call, so comparing names keeps the usual call down
    // to a lookup.
    if (!current || current->getName() != material) {
        PreviewBatches::setPreviewMaterial(batch, material);
    }
}

// The smallest power of two at or above count (at least 1).
int32_t powerOfTwoAtLeast(int32_t count) {
    int32_t capacity = 1;
    // The second condition stops at 2^30, the largest power of two an int32_t holds; one more
    // shift would overflow. A count of 129 passes 128 and gives 256, while zero or a negative
    // count gives 1.
    while (capacity < count && capacity < (1 << 30)) {
        capacity <<= 1;
    }
    return capacity;
}

} // namespace

WeldPreview::WeldPreview(Ogre::SceneManager* manager) : sceneManager(manager) {
    if (sceneManager == nullptr) {
        return;
    }
    pickupBatch = PreviewBatches::createPreviewBoxBatch(sceneManager, PickupMaterial, 1, PickupQueue);
    goodBoxBatch =
        PreviewBatches::createPreviewBoxBatch(sceneManager, GoodBoxMaterial, InitialBoxCapacity, GhostQueue);
    badBoxBatch =
        PreviewBatches::createPreviewBoxBatch(sceneManager, BadBoxMaterial, InitialBoxCapacity, GhostQueue);
    goodMeshBatch = PreviewBatches::createPreviewMeshBatch(sceneManager, GoodMeshMaterial);
    badMeshBatch = PreviewBatches::createPreviewMeshBatch(sceneManager, BadMeshMaterial);
    previewNode = sceneManager->getRootSceneNode()->createChildSceneNode();
    // The list type is spelled out because the pointers are of two different classes, from which a
    // plain braced list could not deduce one element type.
    for (Ogre::MovableObject* batch : std::initializer_list<Ogre::MovableObject*>{
             pickupBatch, goodBoxBatch, badBoxBatch, goodMeshBatch, badMeshBatch}) {
        batch->setCastShadows(false);
        previewNode->attachObject(batch);
    }
    previewNode->setVisible(false, true);
}

WeldPreview::~WeldPreview() {
    release();
}

// May be called before the destructor, which calls it again: sceneManager is nulled at the end, so
// the second call returns at once.
void WeldPreview::release() {
    if (sceneManager == nullptr) {
        return;
    }
    if (previewNode != nullptr) {
        // The batches are taken off the node and the node destroyed first, so that no node still
        // refers to a batch when it is destroyed below.
        previewNode->detachAllObjects();
        sceneManager->destroySceneNode(previewNode);
        previewNode = nullptr;
    }
    for (Ogre::MovableObject* batch : std::initializer_list<Ogre::MovableObject*>{
             pickupBatch, goodBoxBatch, badBoxBatch, goodMeshBatch, badMeshBatch}) {
        PreviewBatches::destroyPreviewBatch(sceneManager, batch);
    }
    pickupBatch = goodBoxBatch = badBoxBatch = nullptr;
    goodMeshBatch = badMeshBatch = nullptr;
    sceneManager = nullptr;
}

void WeldPreview::hide() {
    if (previewNode == nullptr) {
        return;
    }
    previewNode->setVisible(false, true);
    // After this the batches are empty, and update refills them only on its change flags. The next
    // update therefore needs targetChanged for the ghost and previewChanged for the marker, or the
    // node is shown with nothing in it.
    for (BoxInstanceBatch* batch : {pickupBatch, goodBoxBatch, badBoxBatch}) {
        batch->removeBoxGroup(PreviewBatches::GhostGroup, 0);
    }
    goodMeshBatch->clear();
    badMeshBatch->clear();
}

void WeldPreview::update(const WeldToolState& shown, bool worldFree) {
    if (previewNode == nullptr) {
        return;
    }
    // The rebuild only adds parts and may return without adding any, so the old ghost has to be
    // removed here first. That is also how the ghost disappears when there is no body to show.
    if (shown.targetChanged) {
        goodBoxBatch->removeBoxGroup(PreviewBatches::GhostGroup, 0);
        badBoxBatch->removeBoxGroup(PreviewBatches::GhostGroup, 0);
        goodMeshBatch->clear();
        badMeshBatch->clear();
        rebuildPreview(shown);
    }
    if (shown.previewChanged) {
        pickupBatch->removeBoxGroup(PreviewBatches::GhostGroup, 0);
        rebuildPickupMarker(shown);
    }
    if (shown.mode == WeldToolState::ModeCarrying) {
        // A carried creation that does not fit is shown by giving the good batches the Bad
        // materials; the bad batches are filled only with a refused target. The material can thus
        // change on any call without a rebuild.
        const bool good = shown.fitOk && worldFree;
        useMaterial(goodMeshBatch, good ? GoodMeshLowAlphaMaterial : BadMeshMaterial);
        useMaterial(goodBoxBatch, good ? GoodBoxLowAlphaMaterial : BadBoxMaterial);
        if (BatchManager* batches = BatchManager::getInstance()) {
            // The carried parts were all added under GhostSlot, so writing this one transform
            // moves the whole ghost while the batch contents stay as they are.
            batches->setSlotTransform(GhostSlot, shown.targetTransform * shown.placement);
        }
    } else {
        const bool held = shown.heldBody != nullptr;
        useMaterial(goodMeshBatch, held ? GoodMeshMaterial : GoodMeshLowAlphaMaterial);
        useMaterial(goodBoxBatch, held ? GoodBoxMaterial : GoodBoxLowAlphaMaterial);
    }
    // An invalid state hides the node but keeps the batch contents, unlike hide, so a later valid
    // state can show them again without a rebuild.
    previewNode->setVisible(!shown.invalid, true);
}

// Adds the parts for the body that the mode selects: the aimed one in ModeAiming, the held one
// otherwise. A dynamic body brings in all picked bodies, a body on the lift brings its merge
// partner and refused target, and any other body adds nothing.
void WeldPreview::rebuildPreview(const WeldToolState& shown) {
    const std::shared_ptr<RigidBody>& body =
        shown.mode == WeldToolState::ModeAiming ? shown.targetBody : shown.heldBody;
    if (!body) {
        return;
    }
    if (body->isDynamic()) {
        // Two passes are needed: growing replaces the batch and loses its boxes, so the total must
        // be known before the first part is added.
        std::vector<std::pair<std::shared_ptr<BodyGraphicsProxy>, int32_t>> shownBodies;
        int32_t total = 0;
        for (const auto& [id, picked] : shown.pickedBodies) {
            if (!picked) {
                continue;
            }
            std::shared_ptr<BodyGraphicsProxy> proxy = describe(*picked);
            if (!proxy) {
                continue;
            }
            total += static_cast<int32_t>(proxy->boxes.size());
            // While carrying, all bodies share GhostSlot and move as one; otherwise each uses its
            // own slot and so lies over the real body.
            const int32_t slot = shown.mode == WeldToolState::ModeCarrying ? GhostSlot : slotOf(*picked);
            shownBodies.emplace_back(std::move(proxy), slot);
        }
        if (total > 0 && total > goodBoxBatch->getMaxBoxCount()) {
            growBoxBatch(goodBoxBatch, total);
        }
        for (const auto& [proxy, slot] : shownBodies) {
            PreviewBatches::addPreviewParts(*goodBoxBatch, *goodMeshBatch, slot, *proxy);
        }
    } else if (body->isOnLift()) {
        const std::shared_ptr<BodyGraphicsProxy> own = describe(*body);
        const std::shared_ptr<BodyGraphicsProxy> merge =
            shown.mergeTarget ? describe(*shown.mergeTarget) : nullptr;
        // The merge partner counts towards the capacity in every mode, though its parts are added
        // only in ModeMerging.
        const int32_t total = (own ? static_cast<int32_t>(own->boxes.size()) : 0) +
                              (merge ? static_cast<int32_t>(merge->boxes.size()) : 0);
        if (total > goodBoxBatch->getMaxBoxCount()) {
            growBoxBatch(goodBoxBatch, total);
        }
        if (own) {
            PreviewBatches::addPreviewParts(*goodBoxBatch, *goodMeshBatch, slotOf(*body), *own);
        }
        if (merge && shown.mode == WeldToolState::ModeMerging) {
            PreviewBatches::addPreviewParts(*goodBoxBatch, *goodMeshBatch, slotOf(*shown.mergeTarget),
                                            *merge);
        }
        if (shown.refusedTarget) {
            if (const std::shared_ptr<BodyGraphicsProxy> refused = describe(*shown.refusedTarget)) {
                const auto count = static_cast<int32_t>(refused->boxes.size());
                if (count > badBoxBatch->getMaxBoxCount()) {
                    growBoxBatch(badBoxBatch, count);
                }
                PreviewBatches::addPreviewParts(*badBoxBatch, *badMeshBatch, slotOf(*shown.refusedTarget),
                                                *refused);
            }
        }
    } else {
        return;
    }
    // Both branches above only add mesh parts; the mesh batches are built once, after the last
    // part is in.
    goodMeshBatch->build();
    badMeshBatch->build();
}

void WeldPreview::rebuildPickupMarker(const WeldToolState& shown) {
    if (shown.mode != WeldToolState::ModeAiming && shown.mode != WeldToolState::ModeCarrying) {
        return;
    }
    const std::shared_ptr<RigidBody>& body =
        shown.mode == WeldToolState::ModeAiming ? shown.targetBody : shown.heldBody;
    if (!body || body->isOnLift()) {
        return;
    }
    const float normal[3] = {shown.grabNormal.x, shown.grabNormal.y, shown.grabNormal.z};
    // Finds the axis with the largest absolute component of the normal. The comparison is strict,
    // so a tie keeps the earlier axis and a zero normal gives axis 0.
    int axis = 0;
    for (int i = 1; i < 3; ++i) {
        if (std::fabs(normal[i]) > std::fabs(normal[axis])) {
            axis = i;
        }
    }
    int32_t cell[3] = {shown.grabCell.x, shown.grabCell.y, shown.grabCell.z};
    // A positive normal means the face on the far side of the cell, one cell further along the
    // axis. Cell (2, 3, 4) with normal (0, 0, 1) gives position (0.5, 0.75, 1.25) and size (0.25,
    // 0.25, 0); with normal (0, 0, -1) the last coordinate stays 1.0.
    if (normal[axis] > 0.0f) {
        ++cell[axis];
    }
    BoxInstanceBatch::Box marker;
    for (int i = 0; i < 3; ++i) {
        marker.size[i] = i == axis ? 0.0f : CellSize;
        marker.position[i] = static_cast<float>(cell[i]) * CellSize;
    }
    marker.slot = shown.mode == WeldToolState::ModeCarrying ? GhostSlot : slotOf(*body);
    marker.colour = 0xFFFFFFFFu;
    marker.layer = 0;
    pickupBatch->addBox(PreviewBatches::GhostGroup, marker);
}

// Takes the pointer by reference so that the member itself is replaced. Boxes already in the batch
// are lost, so call it before adding parts. A count of 160 against a maximum of 128 gives a new
// batch of 256.
void WeldPreview::growBoxBatch(BoxInstanceBatch*& batch, int32_t count) {
    const int32_t capacity = powerOfTwoAtLeast(count);
    if (capacity <= batch->getMaxBoxCount()) {
        return;
    }
    const Ogre::MaterialPtr& material = batch->getMaterial();
    // Copied, because the material reference belongs to the batch that the next line destroys.
    const std::string name = material ? material->getName() : std::string();
    PreviewBatches::destroyPreviewBatch(sceneManager, batch);
    batch = PreviewBatches::createPreviewBoxBatch(sceneManager, name, capacity, GhostQueue);
    // A new batch starts without the constructor's setup, so the shadow flag and the attachment to
    // the node are repeated here.
    batch->setCastShadows(false);
    previewNode->attachObject(batch);
}

std::shared_ptr<BodyGraphicsProxy> WeldPreview::describe(const RigidBody& body) {
    const GameObjectManager* objects = GameObjectManager::getInstance();
    return objects != nullptr ? objects->createBodyGraphics(body) : nullptr;
}

int32_t WeldPreview::slotOf(const RigidBody& body) {
    const BatchManager* batches = BatchManager::getInstance();
    return batches != nullptr ? batches->getTransformSlot(body.getId()) : -1;
}
