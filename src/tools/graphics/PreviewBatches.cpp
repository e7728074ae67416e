/*
 * Makes, dresses, fills and destroys the batches that tool ghosts are drawn with. Both create
 * functions give the batch a fresh name and pass it through setPreviewMaterial, which also
 * connects the transform texture to the material. addPreviewParts then turns a body's description
 * into box and mesh records that all carry the same slot number. The caller holds the batch,
 * attaches it, builds the mesh batch after filling it, and hands it back to destroyPreviewBatch.
 * The only state kept here is the name counter.
 */
#include "tools/graphics/PreviewBatches.h"

#include "objects/client/BodyGraphicsProxy.h"
#include "objects/database/ShapeManager.h"
#include "plugin/BoxInstanceBatch.h"
#include "plugin/MeshBatch.h"
#include "render/batches/BatchManager.h"
#include "render/batches/MaterialTextures.h"

#include <OgreException.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubMesh.h>

#include <algorithm>
#include <cstdlib>

namespace PreviewBatches {

namespace {

constexpr float CellSize = 0.25f;
constexpr float PartScale = 0.25f;

// Shared by both kinds and never reset, since Ogre refuses two movable objects of one type with
// the same name. A first box batch and a mesh batch after it are named Preview/Box/0 and
// Preview/Mesh/1.
uint64_t nextBatchNumber = 0;

std::string nextName(const char* kind) {
    return std::string("Preview/") + kind + "/" + std::to_string(nextBatchNumber++);
}

// The part's mesh, loaded once and shared; empty for an unknown type or a mesh that cannot be
// loaded.
Ogre::MeshPtr partMesh(const ItemUuid& type) {
    const ShapeManager* shapes = ShapeManager::getInstance();
    const ItemDefinition* item = shapes != nullptr ? shapes->getItem(type) : nullptr;
    if (item == nullptr || item->mesh.empty() || Ogre::MeshManager::getSingletonPtr() == nullptr) {
        return {};
    }
    try {
        return Ogre::MeshManager::getSingleton().load(item->mesh, Ogre::RGN_AUTODETECT);
    } catch (const Ogre::Exception&) {
        return {};
    }
}

} // namespace

bool setPreviewMaterial(Ogre::MovableObject* batch, const std::string& material) {
    // A null batch, or one that is not a BatchRenderable, gives null here and ends in false.
    auto* renderable = dynamic_cast<BatchRenderable*>(batch);
    if (renderable == nullptr || Ogre::MaterialManager::getSingletonPtr() == nullptr) {
        return false;
    }
    const Ogre::MaterialPtr found =
        Ogre::MaterialManager::getSingleton().getByName(material, Ogre::RGN_AUTODETECT);
    if (!found) {
        return false;
    }
    // The material found is the manager's shared one, not a copy, so the binding concerns
    // everything drawn with it. Without a batch manager this step is skipped and the material is
    // still set.
    if (const BatchManager* batches = BatchManager::getInstance(); batches != nullptr) {
        bindTextureToUnits(BatchManager::TransformTextureName, found, batches->getTransformTexture());
    }
    renderable->setMaterial(found);
    return true;
}

BoxInstanceBatch* createPreviewBoxBatch(Ogre::SceneManager* sceneManager, const std::string& material,
                                        int32_t capacity, uint8_t queueGroup) {
    if (sceneManager == nullptr) {
        return nullptr;
    }
    // Ogre passes factory parameters as text; a capacity of 0 or less becomes "1".
    const Ogre::NameValuePairList params{{"MaxBoxes", std::to_string(std::max(capacity, 1))}};
    // The cast relies on the plug-in's factory being registered under this type name; Ogre throws
    // if there is none. ToolGraphics checks for the factories before it makes its ghosts.
    auto* batch = static_cast<BoxInstanceBatch*>(
        sceneManager->createMovableObject(nextName("Box"), BoxInstanceBatch::ms_movableType, &params));
    setPreviewMaterial(batch, material);
    batch->setRenderQueueGroup(queueGroup);
    return batch;
}

MeshBatch* createPreviewMeshBatch(Ogre::SceneManager* sceneManager, const std::string& material) {
    if (sceneManager == nullptr) {
        return nullptr;
    }
    auto* batch = static_cast<MeshBatch*>(
        sceneManager->createMovableObject(nextName("Mesh"), MeshBatch::ms_movableType));
    setPreviewMaterial(batch, material);
    batch->setRenderQueueGroup(GhostQueue);
    return batch;
}

void destroyPreviewBatch(Ogre::SceneManager* sceneManager, Ogre::MovableObject* batch) {
    if (sceneManager == nullptr || batch == nullptr) {
        return;
    }
    if (batch->isAttached()) {
        batch->detachFromParent();
    }
    sceneManager->destroyMovableObject(batch);
}

AddedParts addPreviewParts(BoxInstanceBatch& boxes, MeshBatch& meshes, int32_t slot,
                           const BodyGraphicsProxy& proxy) {
    AddedParts added;
    for (const BodyGraphicsProxy::BoxEntry& block : proxy.boxes) {
        BoxInstanceBatch::Box box;
        const int32_t size[3] = {block.extents.x, block.extents.y, block.extents.z};
        const int32_t cell[3] = {block.cell.x, block.cell.y, block.cell.z};
        for (int i = 0; i < 3; ++i) {
            // A negative extent runs backwards from the cell, so the lowest corner moves by it.
            // Cell 4 with extent -2 gives size 0.5 at position 0.5; cell 4 with extent 3 gives
            // size 0.75 at position 1.0.
            box.size[i] = static_cast<float>(std::abs(size[i])) * CellSize;
            box.position[i] = static_cast<float>(cell[i] + std::min(size[i], 0)) * CellSize;
        }
        box.colour = 0xFFFFFFFFu;
        box.slot = slot;
        box.layer = 0;
        // A refused box is counted and the loop goes on, so a full box batch does not keep the
        // meshes out.
        if (boxes.addBox(GhostGroup, box)) {
            ++added.boxes;
        } else {
            ++added.refusedBoxes;
        }
    }
    for (const BodyGraphicsProxy::MeshEntry& part : proxy.meshes) {
        const Ogre::MeshPtr mesh = partMesh(part.uuid);
        if (!mesh) {
            continue;
        }
        for (uint16_t i = 0; i < mesh->getNumSubMeshes(); ++i) {
            MeshBatch::Mesh record;
            // The sub-mesh is owned by its mesh, which the mesh manager still holds after the
            // local pointer is gone.
            record.subMesh = mesh->getSubMesh(i);
            record.scale = Ogre::Vector3(PartScale, PartScale, PartScale);
            record.position = Ogre::Vector3(part.origin[0], part.origin[1], part.origin[2]);
            // The description stores x, y, z, w while Ogre's constructor takes w first, so index 3
            // leads: {0, 0, 0, 1} becomes the identity (1, 0, 0, 0).
            record.orientation =
                Ogre::Quaternion(part.rotation[3], part.rotation[0], part.rotation[1], part.rotation[2]);
            record.layer = 0;
            record.colour = 0xFFFFFFFFu;
            record.slot = slot;
            meshes.addMesh(GhostGroup, record);
            ++added.meshes;
        }
    }
    return added;
}

} // namespace PreviewBatches
