/*
 * Draws bodies by gathering their blocks and parts into batches shared by material. A body owns a
 * slot in a table of transforms uploaded as a texture; block and mesh records carry the slot's
 * number, so moving a body rewrites the slot and not the batches, while posed meshes get a matrix
 * of their own each frame. Transparent blocks are also merged into faces, for large bodies by a
 * background job whose result goes up in slices. The update call ties this together: it swaps in
 * finished faces, rebuilds changed mesh batches, refreshes poses and then uploads the transforms.
 */
#include "render/batches/BatchManager.h"

#include "app/settings/GameSettings.h"
#include "app/console/GlobalHooks.h"
#include "objects/client/BodyGraphicsProxy.h"
#include "objects/database/ItemDefinition.h"
#include "objects/database/ShapeManager.h"
#include "objects/geometry/BoxTessellator.h"
#include "plugin/BoxInstanceBatch.h"
#include "plugin/MeshBatch.h"
#include "plugin/PoseMeshInstanceBatch.h"
#include "render/batches/MaterialTextures.h"
#include "render/batches/SubMeshGeometry.h"
#include "render/batches/TransparentFaceMerge.h"
#include "render/textures/PartTextureArrays.h"

#include <OgreBone.h>
#include <OgreEntity.h>
#include <OgreException.h>
#include <OgreGpuProgramManager.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSkeletonInstance.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <iterator>
#include <vector>

namespace {

BatchManager* instance = nullptr;

constexpr float PartScale = 0.25f;
// Bytes below which a face buffer let go is not kept as a spare.
constexpr size_t SmallestSpareFaceBuffer = size_t(64) << 10;
constexpr float CellSize = 0.25f;
// The vertex program of merged part meshes and its stand-in for instances of posed meshes.
constexpr const char* PartMeshProgram = "Parts/Mesh_vp";
constexpr const char* PartPoseProgram = "Parts/PoseMesh_vp";

// Source-mesh marker values of the two posed part types that use them.
constexpr ItemUuid SpringType = makeItemUuid("8f7fd0e7-c46e-4944-a414-7ce2437bb30f");
constexpr ItemUuid PistonType = makeItemUuid("9f0f56e8-2c31-4d83-996c-d00a9b296c3f");

const ItemDefinition* itemOf(const ItemUuid& uuid) {
    const ShapeManager* shapes = ShapeManager::getInstance();
    return shapes != nullptr ? shapes->getItem(uuid) : nullptr;
}

// The engine material of the item's sub-mesh (the first for an index past its list) as the
// texture arrays made it, else as the database names it; empty for an unknown item.
std::string materialOf(const ItemUuid& uuid, size_t subMesh) {
    const ShapeManager* shapes = ShapeManager::getInstance();
    return shapes != nullptr ? shapes->getDrawnMaterial(uuid, subMesh) : std::string();
}

// Slots of the table of a body's recent block types, and the slot of a type: both halves of
// the uuid mixed, so that types differing in any byte spread over the slots.
constexpr size_t RecentTypeSlots = 64;
// The shift by 58 leaves the top 6 bits, a slot from 0 to 63, so it has to change together with
// RecentTypeSlots. Two types in one slot only cost a map lookup, because the caller compares the
// full uuid.
size_t recentTypeSlot(const ItemUuid& uuid) {
    uint64_t halves[2];
    std::memcpy(halves, uuid.data, sizeof halves);
    return size_t(((halves[0] ^ halves[1]) * 0x9E3779B97F4A7C15ull) >> 58);
}

// The item's packed texture-array layers; 0 without textures.
int32_t layersOf(const ItemUuid& uuid) {
    const ShapeManager* shapes = ShapeManager::getInstance();
    return shapes != nullptr ? shapes->getPackedTextureIndex(uuid) : 0;
}

} // namespace

BatchManager::BatchManager(Ogre::SceneManager* scene) : sceneManager(scene) {
    instance = this;
}

BatchManager::~BatchManager() {
    // Merge and freeing jobs must have ended before the members they were started from are
    // destroyed.
    waitForMerges();
    if (instance == this) {
        instance = nullptr;
    }
}

BatchManager* BatchManager::getInstance() {
    return instance;
}

int32_t BatchManager::currentTextureDivisor() {
    int quality = 0;
    const GameSettings* settings = GameSettings::getInstance();
    if (settings != nullptr && settings->getInt("TextureQuality", quality)) {
        const int32_t value = quality;
        return PartTextureArrays::divisorForQuality(&value);
    }
    return PartTextureArrays::divisorForQuality(nullptr);
}

void BatchManager::init() {
    // A large body's merge and the freeing of the faces it replaced run side by side.
    Concurrency::CurrentScheduler::Get()->ReserveBackgroundThreads(2);
    // The table's capacity follows the texture's real width, so the texture has to come first.
    transformTexture = getOrCreateTransformTexture(TransformTextureName);
    // Without a texture (no render system) the table still works; nothing is uploaded.
    slots.reset(transformTexture ? int32_t(transformTexture->getWidth()) : TransformTextureTexels);
    if (Ogre::TextureManager::getSingletonPtr() != nullptr) {
        const std::string blankName = "BatchManager/BlankTextureArray";
        blankTextureArray = Ogre::TextureManager::getSingleton().getByName(blankName, Ogre::RGN_AUTODETECT);
        // The name is looked up first because creating a second texture of the same name throws.
        if (!blankTextureArray) {
            try {
                blankTextureArray = Ogre::TextureManager::getSingleton().createManual(
                    blankName, Ogre::RGN_DEFAULT, Ogre::TEX_TYPE_2D_ARRAY, 1, 1, 1, 0, Ogre::PF_BYTE_RGBA);
                const uint32_t white = 0xFFFFFFFFu;
                blankTextureArray->getBuffer()->blitFromMemory(
                    Ogre::PixelBox(1, 1, 1, Ogre::PF_BYTE_RGBA, const_cast<uint32_t*>(&white)));
            } catch (const Ogre::Exception&) {
                blankTextureArray.reset();
            }
        }
    }
    if (ShapeManager* shapes = ShapeManager::getInstance(); shapes != nullptr && !textureArrays) {
        textureArrays = std::make_unique<PartTextureArrays>(*shapes);
    }
    // Texture arrays need a render system; without one parts still get their entities.
    if (textureArrays && Ogre::TextureManager::getSingletonPtr() != nullptr) {
        const int32_t divisor = currentTextureDivisor();
        textureArrays->buildBlockTextureArray(divisor);
        textureArrays->buildPartTextureArray(divisor);
    }
}

void BatchManager::shutdown() {
    // removeBody erases from the map, so the ids are copied before the loop.
    std::vector<int32_t> ids;
    ids.reserve(bodies.size());
    for (const auto& [id, entry] : bodies) {
        ids.push_back(id);
    }
    for (int32_t id : ids) {
        removeBody(id);
    }
    // Removing a large body only retires its faces, so what the loop above retired is dropped
    // here, before the batches go.
    while (!retiredFaces.empty()) {
        dropRetiredFaces(retiredFaces.begin()->first);
    }
    facesRemovedAtOnce.clear();
    // The merges were given pointers to batches: they end before the batches are destroyed.
    waitForMerges();
    spareFaceBuffers.clear();
    destroyAllBatches();
    if (transformTexture) {
        Ogre::TextureManager::getSingleton().remove(transformTexture);
        transformTexture.reset();
    }
    if (blankTextureArray) {
        Ogre::TextureManager::getSingleton().remove(blankTextureArray);
        blankTextureArray.reset();
    }
    if (textureArrays) {
        textureArrays->clear();
    }
}

void BatchManager::applyTextureQuality(bool rebuild) {
    if (textureArrays && Ogre::TextureManager::getSingletonPtr() != nullptr) {
        textureArrays->rebuild(currentTextureDivisor(), rebuild);
    }
}

std::shared_ptr<const BodyGraphicsProxy> BatchManager::findBody(int32_t bodyId) const {
    const auto found = bodies.find(bodyId);
    return found != bodies.end() ? found->second.owner : nullptr;
}

void BatchManager::warnOnce(const std::string& what, const std::string& text) {
    // The key, not the text, decides: a missing material is reported under one key from both
    // prepareMaterial and getPoseBatch, so it is printed once.
    if (warned.insert(what).second) {
        consolePrint(text.c_str());
    }
}

void BatchManager::addBody(int32_t bodyId, const btTransform& transform,
                           const std::shared_ptr<const BodyGraphicsProxy>& proxy) {
    // A body already drawn is left as it is; to change its description it is removed and added
    // again.
    if (!proxy || bodies.count(bodyId) != 0) {
        return;
    }
    BodyEntry entry;
    entry.slot = slots.allocate();
    // A body without a slot is not recorded, so a later addBody with its id starts afresh.
    // slotsShort holds the message back until some slot is released, then the next shortage is
    // reported again.
    if (entry.slot < 0) {
        if (!slotsShort) {
            slotsShort = true;
            consolePrint(("Drawing: all " + std::to_string(slots.getCapacity()) +
                          " transform slots are taken; further bodies are not drawn until one is freed\n")
                             .c_str());
        }
        return;
    }
    entry.owner = proxy;
    slots.setTransform(entry.slot, transform);
    addBodyToBatches(bodyId, entry);
    bodies.emplace(bodyId, std::move(entry));
}

// What happens to the transparent faces depends on their state: still merging, the merge is
// abandoned; merged and large, they are set aside with their slot to hide the gap until a
// replacement is ready; small, they go at once and the id is noted for addBlocks. The first and
// last release the slot here, the middle one leaves that to dropRetiredFaces.
void BatchManager::removeBody(int32_t bodyId) {
    const auto found = bodies.find(bodyId);
    if (found == bodies.end()) {
        return;
    }
    BodyEntry& entry = found->second;
    if (entry.pendingFaces) {
        // Faces never drawn: the merge's result (and its upload) is dropped. Faces of an earlier description
        // that are still drawn stay until a newer one's are merged.
        entry.pendingFaces->cancelUpload(spareFaceBuffers);
        // The job may still be running, so the merge is kept until applyMergedFaces finds it done.
        abandonedMerges.push_back(std::move(entry.pendingFaces));
    } else if (entry.transparentCells > BackgroundMergeCells) {
        // The drawn faces, their boxes and their slot stay until the body's next faces are
        // merged, or until the next update when the body does not come back.
        dropRetiredFaces(bodyId);
        retiredFaces.emplace(bodyId, RetiredFaces{entry.slot, entry.transparentBatches});
        removeBodyFromBatches(bodyId, entry, true);
        bodies.erase(found);
        return;
    } else if (!entry.transparentBatches.empty()) {
        // Tells addBlocks, should the body come back before the next update, to merge in place:
        // nothing is left on screen to bridge a background merge.
        facesRemovedAtOnce.insert(bodyId);
    }
    removeBodyFromBatches(bodyId, entry);
    slots.release(entry.slot);
    slotsShort = false;
    bodies.erase(found);
}

int32_t BatchManager::getTransformSlot(int32_t bodyId) const {
    const auto found = bodies.find(bodyId);
    return found != bodies.end() ? found->second.slot : -1;
}

int32_t BatchManager::getControllerSlot(int32_t key) const {
    const auto found = controllerSlots.find(key);
    return found != controllerSlots.end() ? found->second : -1;
}

void BatchManager::setBodyTransform(int32_t bodyId, const btTransform& transform) {
    const auto found = bodies.find(bodyId);
    if (found != bodies.end()) {
        slots.setTransform(found->second.slot, transform);
    }
    // Faces still drawn for the body's previous description move with it.
    if (const auto retired = retiredFaces.find(bodyId); retired != retiredFaces.end()) {
        slots.setTransform(retired->second.slot, transform);
    }
}

bool BatchManager::isMergingFaces(int32_t bodyId) const {
    const auto found = bodies.find(bodyId);
    return found != bodies.end() && found->second.pendingFaces != nullptr;
}

bool BatchManager::isUploadingFaces(int32_t bodyId) const {
    const auto found = bodies.find(bodyId);
    return found != bodies.end() && found->second.pendingFaces != nullptr &&
           found->second.pendingFaces->isUploading();
}

// The key's slot has to exist before the body with the steering part is added, since addParts
// copies the number into the mesh record and looks it up only then. A second call for a key keeps
// its slot.
void BatchManager::addTransformSlot(int32_t key) {
    if (controllerSlots.count(key) != 0) {
        return;
    }
    const int32_t slot = slots.allocate();
    if (slot < 0) {
        warnOnce("controller slots",
                 "Drawing: no transform slot is free for a steering part; it is drawn unturned\n");
        return;
    }
    // Unturned until the first transform arrives (a freed slot may still hold an old body's).
    slots.setTransform(slot, btTransform::getIdentity());
    controllerSlots.emplace(key, slot);
}

void BatchManager::removeTransformSlot(int32_t key) {
    const auto found = controllerSlots.find(key);
    if (found == controllerSlots.end()) {
        return;
    }
    // Once released, the slot can go to another body or part, so no drawn mesh should still carry
    // its number.
    slots.release(found->second);
    slotsShort = false;
    controllerSlots.erase(found);
}

void BatchManager::setTransform(int32_t key, const btTransform& transform) {
    const auto found = controllerSlots.find(key);
    if (found != controllerSlots.end()) {
        slots.setTransform(found->second, transform);
    }
}

// Makes an entity of the part type just to read two bone positions, and destroys it before
// returning. Both outputs stay untouched when the result is false. A type whose entity cannot be
// made joins entitylessTypes, the list addParts consults too, so neither method tries it again.
bool BatchManager::findSteeringBones(const ItemUuid& item, btVector3& root, btVector3& turnAxis) {
    ShapeManager* shapes = ShapeManager::getInstance();
    if (shapes == nullptr || sceneManager == nullptr || entitylessTypes.count(item) != 0) {
        return false;
    }
    Ogre::Entity* entity = nullptr;
    try {
        entity = shapes->createEntity(sceneManager, item);
    } catch (const Ogre::Exception& error) {
        warnOnce("entity " + itemUuidToString(item),
                 std::string("Drawing: ") + error.getDescription() + "\n");
        entity = nullptr;
    }
    if (entity == nullptr) {
        entitylessTypes.insert(item);
        return false;
    }
    bool found = false;
    if (entity->hasSkeleton()) {
        const Ogre::SkeletonInstance* skeleton = entity->getSkeleton();
        if (skeleton->hasBone("j_root") && skeleton->hasBone("j_ratt")) {
            const Ogre::Vector3 centre = skeleton->getBone("j_root")->getPosition();
            const Ogre::Vector3 axis = skeleton->getBone("j_ratt")->getPosition();
            root.setValue(centre.x, centre.y, centre.z);
            turnAxis.setValue(axis.x, axis.y, axis.z);
            found = true;
        }
    }
    sceneManager->destroyEntity(entity);
    return found;
}

void BatchManager::setSlotTransform(int32_t slot, const btTransform& transform) {
    slots.setTransform(slot, transform);
}

// Values exist only for keys in use by a drawn posed part: a weight set before the part is added,
// or for an index outside 0 to 2, is dropped.
void BatchManager::setPoseWeight(int32_t key, int32_t index, float weight) {
    const auto found = poseWeights.find(key);
    if (found != poseWeights.end() && index >= 0 && index < 3) {
        found->second.weights[size_t(index)] = weight;
    }
}

void BatchManager::setInstanceParameter(int32_t key, float value) {
    const auto found = poseExtras.find(key);
    if (found != poseExtras.end() && std::isfinite(value)) {
        // Clamping comes first so that the rounded number fits the integer: 70000 becomes 65535
        // and 2.5 becomes 3.
        found->second.value = int32_t(std::lround(std::clamp(value, -32768.0f, 65535.0f)));
    }
}

void BatchManager::update(float dt) {
    time += dt;
    applyMergedFaces();
    // However many bodies changed a batch since the last update, it is built once.
    for (MeshBatch* batch : rebuildSet) {
        batch->build();
        ++meshBuilds;
    }
    rebuildSet.clear();
    updatePoseInstances();
    // Three rows of four, the last column being the shift. Slot 1 shakes by up to 0.1 along each
    // axis, at three different rates; slot 2 turns about X by one radian per unit of time. Both
    // are rewritten every update, so a transform stored there by anything else would not last.
    const float wobble[TransformSlotTable::FloatsPerSlot] = {1, 0, 0, 0.1f * std::sin(11.0f * time),
                                                             0, 1, 0, 0.1f * std::sin(13.0f * time),
                                                             0, 0, 1, 0.1f * std::sin(17.0f * time)};
    slots.setRows(1, wobble);
    const float c = std::cos(time);
    const float s = std::sin(time);
    const float turn[TransformSlotTable::FloatsPerSlot] = {1, 0, 0, 0, 0, c, -s, 0, 0, s, c, 0};
    slots.setRows(2, turn);
    // Runs after the last change to the table, because it copies the table as it stands.
    uploadTransforms();
    destroyIdleBoxBatches();
    freeReleased();
}

void BatchManager::freeReleased() {
    // One job at a time, so that it and a merge find the threads kept for them.
    if (!freeing.is_done() || (releasedArrays->empty() && releasedMerges.empty())) {
        return;
    }
    // Batches put their arrays into the vector behind releasedArrays, so its contents are moved
    // out and the vector itself stays. Shared pointers carry them because the job must be copyable
    // and unique pointers are not.
    auto arrays = std::make_shared<std::vector<std::unique_ptr<float[]>>>(std::move(*releasedArrays));
    releasedArrays->clear();
    auto merges =
        std::make_shared<std::vector<std::shared_ptr<TransparentFaceMerge>>>(std::move(releasedMerges));
    releasedMerges.clear();
    freeing = Concurrency::create_task([arrays, merges] {
        // Emptied inside the job, so the memory is freed there rather than by whichever thread
        // drops the task last.
        arrays->clear();
        merges->clear();
    });
}

void BatchManager::uploadTransforms() {
    lastUploadBytes = 0;
    if (!transformTexture) {
        return;
    }
    const int32_t texels = std::min(slots.getUsedTexels(), int32_t(transformTexture->getWidth()));
    if (texels <= 0) {
        return;
    }
    // Discarding lets the driver hand out new memory with undefined contents, so the used part of
    // the table is written whole, from its first texel, even when one body moved.
    const Ogre::HardwarePixelBufferSharedPtr buffer = transformTexture->getBuffer();
    const Ogre::PixelBox& box =
        buffer->lock(Ogre::Box(0, 0, Ogre::uint32(texels), 1), Ogre::HardwareBuffer::HBL_DISCARD);
    lastUploadBytes = slots.copyUsedPrefix(box.data, texels);
    buffer->unlock();
}

// ---------------------------------------------------------------------------------------------
// Batches

void BatchManager::addBodyToBatches(int32_t bodyId, BodyEntry& entry) {
    addBlocks(bodyId, entry);
    addParts(bodyId, entry);
}

// Turns the body's blocks into boxes in per-material batches and hands the transparent ones to a
// face merge as well. By the end the entry knows which batches hold its boxes, which of those hold
// transparent ones, and how many transparent cells it has; removeBody later relies on all three.
void BatchManager::addBlocks(int32_t bodyId, BodyEntry& entry) {
    const int32_t slot = entry.slot;
    auto faces = std::make_shared<TransparentFaceMerge>(slot);
    // A large body has thousands of blocks of a few types, often alternating (rows of two or
    // three kinds): each type is looked up in the database once, then found again through a
    // table of 64 slots by a hash of its whole uuid before the map (only types that share a
    // slot go to the map). The batch that takes a material's next box is kept until it is full,
    // and filed into the body's sets once.
    struct OpenBatch {
        BoxInstanceBatch* batch = nullptr;
        bool filed = false;
        bool filedTransparent = false;
    };
    struct BlockType {
        ItemUuid uuid{};
        std::string material;
        bool transparent = true;
        int32_t layer = 0;
        // Points into openBatches; an unordered_map keeps its elements in place when it grows, and
        // so does the map of types that recentTypes points into.
        OpenBatch* open = nullptr;
    };
    std::map<ItemUuid, BlockType> types;
    std::unordered_map<std::string, OpenBatch> openBatches;
    std::array<BlockType*, RecentTypeSlots> recentTypes{};
    for (const BodyGraphicsProxy::BoxEntry& block : entry.owner->boxes) {
        BlockType*& recent = recentTypes[recentTypeSlot(block.uuid)];
        if (recent == nullptr || recent->uuid != block.uuid) {
            auto found = types.find(block.uuid);
            if (found == types.end()) {
                const ItemDefinition* item = itemOf(block.uuid);
                found = types
                            .emplace(block.uuid,
                                     BlockType{block.uuid, materialOf(block.uuid, 0),
                                               item == nullptr || item->transparent, layersOf(block.uuid)})
                            .first;
                found->second.open = &openBatches[found->second.material];
            }
            recent = &found->second;
        }
        const BlockType& type = *recent;
        OpenBatch& open = *type.open;
        if (open.batch == nullptr || open.batch->isFull()) {
            // Assigning a new record also clears both filed flags, so the next batch is entered
            // into the body's sets in turn. When no batch can be had the block is skipped, and the
            // next block of the material tries again.
            open = OpenBatch{getBoxBatch(block.uuid, type.material)};
            if (open.batch == nullptr) {
                continue;
            }
        }
        BoxInstanceBatch::Box box;
        const int32_t size[3] = {block.extents.x, block.extents.y, block.extents.z};
        const int32_t cell[3] = {block.cell.x, block.cell.y, block.cell.z};
        // An extent may be negative and then reaches back from the cell: cell 5 with extent -3
        // gives position (5 - 3) * 0.25 = 0.5 and size 0.75, while extent 3 gives position 1.25
        // and the same size.
        for (int i = 0; i < 3; ++i) {
            box.size[i] = float(std::abs(size[i])) * CellSize;
            box.position[i] = float(cell[i] + std::min(size[i], 0)) * CellSize;
        }
        box.colour = Ogre::RGBA(uint32_t(block.colour));
        box.slot = slot;
        box.layer = type.layer;
        if (!open.batch->addBox(slot, box)) {
            continue;
        }
        if (!open.filed) {
            entry.boxBatches.insert(open.batch);
            open.filed = true;
        }
        if (type.transparent) {
            TransparentFaceMerge::Block cells;
            for (int i = 0; i < 3; ++i) {
                // The corner is in scaled units like the box, the size in whole cells.
                cells.corner[i] = box.position[i];
                cells.cells[i] = std::abs(size[i]);
            }
            cells.layer = box.layer;
            cells.colour = block.colour;
            faces->addBlock(type.material, open.batch, cells);
            if (!open.filedTransparent) {
                entry.transparentBatches.insert(open.batch);
                open.filedTransparent = true;
            }
        }
    }
    entry.transparentCells = faces->cellCount();
    // Without transparent blocks nothing will replace the old faces, so they go now.
    if (faces->empty()) {
        dropRetiredFaces(bodyId);
        return;
    }
    // Waiting for a job would leave the body without transparent faces for some frames when its
    // old ones are already gone, so the merge then runs here whatever its size.
    const bool replacesFacesGoneAtOnce = facesRemovedAtOnce.count(bodyId) != 0;
    if (!backgroundMerges || entry.transparentCells <= BackgroundMergeCells || replacesFacesGoneAtOnce) {
        faces->run();
        faces->apply();
        dropRetiredFaces(bodyId);
        return;
    }
    // Until the merge is swapped in, a batch new to transparent blocks draws nothing rather than
    // boxes with the program of merged faces.
    for (BoxInstanceBatch* batch : entry.transparentBatches) {
        if (!batch->isOverrideMode()) {
            batch->forceOverwriteVertexBuffer(new float[0], slot, 0);
        }
    }
    // From here applyMergedFaces watches the merge through pendingFaces and drops the retired
    // faces once the new ones are in.
    faces->start();
    entry.pendingFaces = std::move(faces);
}

// Sends the parts' sub-meshes either to a merged mesh batch, where the body's slot moves them, or,
// when the mesh has poses, to an instance batch that updatePoseInstances refreshes each frame.
// Entities are only a way to the mesh and its material names and are gone by the end.
void BatchManager::addParts(int32_t bodyId, BodyEntry& entry) {
    ShapeManager* shapes = ShapeManager::getInstance();
    const std::vector<BodyGraphicsProxy::MeshEntry>& parts = entry.owner->meshes;
    std::map<ItemUuid, Ogre::Entity*> entities;
    for (size_t index = 0; index < parts.size(); ++index) {
        const BodyGraphicsProxy::MeshEntry& part = parts[index];
        if (shapes == nullptr || sceneManager == nullptr) {
            return;
        }
        // A type whose entity could not be made once (its mesh is missing) is not tried again:
        // the part database's entity factory has said why, once.
        if (entitylessTypes.count(part.uuid) != 0) {
            continue;
        }
        // One entity per part type serves all the body's parts of the type.
        Ogre::Entity*& entity = entities[part.uuid];
        if (entity == nullptr) {
            try {
                entity = shapes->createEntity(sceneManager, part.uuid);
            } catch (const Ogre::Exception& error) {
                warnOnce("entity " + itemUuidToString(part.uuid),
                         std::string("Drawing: ") + error.getDescription() + "\n");
                entity = nullptr;
            }
        }
        if (entity == nullptr) {
            entitylessTypes.insert(part.uuid);
            continue;
        }
        const int32_t layer = layersOf(part.uuid);
        const Ogre::MeshPtr& mesh = entity->getMesh();
        const bool posed = !mesh->getPoseList().empty();
        for (size_t i = 0; i < entity->getNumSubEntities(); ++i) {
            std::string material = materialOf(part.uuid, i);
            if (material.empty()) {
                material = entity->getSubEntity(i)->getMaterialName();
            }
            if (posed) {
                // These two values reach the batch only when it is first made: getPoseBatch finds
                // an existing one by mesh, sub-mesh and material alone.
                float a = 1.0f;
                float b = 1.0f;
                if (part.uuid == SpringType) {
                    a = 0.00390625f;
                    b = 0.189453125f;
                } else if (part.uuid == PistonType) {
                    a = b = 1.0f / 6.0f;
                }
                PoseMeshInstanceBatch* batch = getPoseBatch(i, material, mesh, a, b);
                if (batch == nullptr) {
                    continue;
                }
                PoseMeshInstanceBatch::Instance record;
                record.layer = layer;
                record.colour = Ogre::RGBA(uint32_t(part.colour));
                const uint32_t id = poseInstanceId(part.graphicsKey);
                // The record has no transform yet; the next update fills it in from the body's
                // slot and the part's placement.
                batch->addInstance(id, record);
                // The first number leads updatePoseInstances back to the part, the second keeps
                // the part's sub-meshes apart.
                entry.posedParts[{index, i}] = PosedPart{batch, id, part.graphicsKey};
                PoseValues& weights = poseWeights[part.graphicsKey];
                // Counts sub-meshes, not parts: two parts with one key and three sub-meshes each
                // make six uses, and the values live until the last is removed.
                ++weights.uses;
                PoseExtra& extra = poseExtras[part.graphicsKey];
                ++extra.uses;
            } else {
                MeshBatch* batch = getMeshBatch(material);
                if (batch == nullptr) {
                    continue;
                }
                MeshBatch::Mesh record;
                record.subMesh = mesh->getSubMesh(uint16_t(i));
                record.scale = Ogre::Vector3(PartScale, PartScale, PartScale);
                record.position = Ogre::Vector3(part.origin[0], part.origin[1], part.origin[2]);
                // Rotations are stored x, y, z, w, while Ogre's constructor takes w first.
                record.orientation =
                    Ogre::Quaternion(part.rotation[3], part.rotation[0], part.rotation[1], part.rotation[2]);
                record.layer = layer;
                record.colour = Ogre::RGBA(uint32_t(part.colour));
                record.slot = entry.slot;
                if (entity->hasSkeleton()) {
                    // Key 0 is shared by parts without a controller, so it is not taken for a
                    // steering part. The slot's number is fixed into the record here.
                    const int32_t steering = getControllerSlot(part.graphicsKey);
                    if (part.graphicsKey != 0 && steering >= 0) {
                        record.blendSlots[1] = steering;
                    }
                }
                // Grouped by body id, so removeBodyFromBatches can take the body's meshes out
                // together; the geometry itself changes at the next update's build.
                batch->addMesh(bodyId, record);
                entry.meshBatches.insert(batch);
                rebuildSet.insert(batch);
            }
        }
    }
    // The entities served only to find the parts' sub-meshes and materials; the meshes stay
    // loaded for the batches.
    for (const auto& [type, entity] : entities) {
        if (entity != nullptr) {
            sceneManager->destroyEntity(entity);
        }
    }
}

uint32_t BatchManager::poseInstanceId(int32_t key) {
    // Every posed part has an instance of its own, whatever its key (parts without a controller
    // all have key 0): the key only selects the pose values.
    (void)key;
    // Keeps 0 out of use when the counter wraps: after 4294967295 comes 1.
    if (nextInstanceId == 0) {
        nextInstanceId = 1;
    }
    return nextInstanceId++;
}

// Takes the body's records out of the batches listed in its entry and empties those lists, but
// leaves its slot to the caller. With keepTransparent the batches of transparent blocks are passed
// over: their boxes stay in place under the old slot, and the caller must have stored the batch
// list elsewhere first, as removeBody does.
void BatchManager::removeBodyFromBatches(int32_t bodyId, BodyEntry& entry, bool keepTransparent) {
    if (keepTransparent) {
        std::set<BoxInstanceBatch*> others;
        std::set_difference(entry.boxBatches.begin(), entry.boxBatches.end(),
                            entry.transparentBatches.begin(), entry.transparentBatches.end(),
                            std::inserter(others, others.end()));
        removeBoxes(entry.slot, others);
    } else {
        removeBoxes(entry.slot, entry.boxBatches);
    }
    entry.boxBatches.clear();
    entry.transparentBatches.clear();
    for (MeshBatch* batch : entry.meshBatches) {
        batch->removeMeshGroup(bodyId);
        if (batch->getMeshCount() > 0) {
            rebuildSet.insert(batch);
        } else {
            // The map is keyed by material name, which is not at hand here, so the batch is found
            // by its pointer.
            for (auto it = meshBatches.begin(); it != meshBatches.end();) {
                it = it->second == batch ? meshBatches.erase(it) : std::next(it);
            }
            // Left in the set, the destroyed batch would be built by the next update.
            rebuildSet.erase(batch);
            destroyBatch(batch);
        }
    }
    entry.meshBatches.clear();
    for (const auto& [record, posed] : entry.posedParts) {
        // Pose batches are kept when their last instance goes; only destroyAllBatches ends them.
        posed.batch->removeInstance(posed.instanceId);
        if (auto found = poseWeights.find(posed.key);
            found != poseWeights.end() && --found->second.uses < 1) {
            poseWeights.erase(found);
        }
        if (auto found = poseExtras.find(posed.key); found != poseExtras.end() && --found->second.uses < 1) {
            poseExtras.erase(found);
        }
    }
    entry.posedParts.clear();
}

// Takes one slot's boxes out of the given batches. A batch left without boxes goes one of two
// ways: one not in override mode waits in the idle list for reuse, one in override mode gives up
// its buffers and is destroyed. A body's entry must therefore not keep pointers to batches its
// boxes have left.
void BatchManager::removeBoxes(int32_t slot, const std::set<BoxInstanceBatch*>& batches) {
    for (BoxInstanceBatch* batch : batches) {
        batch->removeBoxGroup(slot, slot);
        // A batch whose triangles all went lends their buffer to the next upload.
        if (batch->isOverrideMode() && !batch->hasOverrideTriangles() && !batch->hasStagedOverwrite()) {
            for (Ogre::HardwareVertexBufferSharedPtr& faces : batch->releaseOverrideBuffers()) {
                spareFaceBuffers.push_back(std::move(faces));
            }
        }
        if (batch->getBoxCount() == 0) {
            boxBatches.erase(batch);
            if (!batch->isOverrideMode()) {
                // Kept until the frame's update: a body replaced by removeBody and addBody
                // fills it again rather than a new one.
                idleBoxBatches.push_back(batch);
                continue;
            }
            for (Ogre::HardwareVertexBufferSharedPtr& faces : batch->releaseOverrideBuffers()) {
                spareFaceBuffers.push_back(std::move(faces));
            }
            destroyBatch(batch);
        }
    }
}

void BatchManager::dropRetiredFaces(int32_t bodyId) {
    const auto found = retiredFaces.find(bodyId);
    if (found == retiredFaces.end()) {
        return;
    }
    // The boxes are grouped by this slot, so they go before the number can be given to another
    // body.
    removeBoxes(found->second.slot, found->second.batches);
    slots.release(found->second.slot);
    slotsShort = false;
    retiredFaces.erase(found);
}

// Moves finished merges onto the screen, within a byte budget shared by the bodies of one frame. A
// merge passes through the stages done, uploading, uploaded and committed, and may stop between
// them and be resumed by the next update. Its body's retired faces stay drawn meanwhile and are
// dropped right after the commit, so no frame shows neither.
void BatchManager::applyMergedFaces() {
    size_t budget = uploadSliceBytes;
    // A new face buffer is fresh memory the driver faults in page by page: one a frame.
    bool mayMakeBuffer = true;
    for (auto& [id, entry] : bodies) {
        TransparentFaceMerge* merge = entry.pendingFaces.get();
        if (merge == nullptr || !merge->isDone()) {
            continue;
        }
        try {
            if (!merge->isUploading()) {
                if (!merge->canBeginUpload()) {
                    continue;
                }
                const auto replaced = retiredFaces.find(id);
                merge->beginUpload(replaced != retiredFaces.end() ? replaced->second.slot : -1,
                                   spareFaceBuffers);
            }
            // With a budget of 1000 bytes and 600 used by the first merge, the second gets 400.
            // uploadSlice has to return no more than it was given, since the budget is unsigned.
            budget -= merge->uploadSlice(budget, spareFaceBuffers, mayMakeBuffer);
            if (!merge->isUploaded()) {
                continue;
            }
            merge->commitUpload(spareFaceBuffers);
        } catch (const std::exception& error) {
            warnOnce("merge",
                     std::string("Drawing: transparent blocks could not be merged: ") + error.what() + "\n");
            // A failed merge is given up and not tried again: it runs on into the lines below like
            // a finished one, and the retired faces go too.
            merge->cancelUpload(spareFaceBuffers);
        }
        entry.pendingFaces.reset();
        dropRetiredFaces(id);
    }
    // Faces of bodies taken out for good, or replaced by a description without a merge running.
    for (auto it = retiredFaces.begin(); it != retiredFaces.end();) {
        const auto body = bodies.find(it->first);
        if (body == bodies.end() || !body->second.pendingFaces) {
            const int32_t id = it->first;
            // Stepped on first, because dropRetiredFaces erases the entry.
            ++it;
            dropRetiredFaces(id);
        } else {
            ++it;
        }
    }
    // Their faces are freed with them, on the job that frees released arrays.
    std::erase_if(abandonedMerges, [this](std::shared_ptr<TransparentFaceMerge>& merge) {
        // A job still running keeps its merge in the list until a later frame.
        if (!merge->isDone()) {
            return false;
        }
        releasedMerges.push_back(std::move(merge));
        return true;
    });
    // The note holds for one frame only: a large body that comes back after this update may merge
    // in the background again.
    facesRemovedAtOnce.clear();
    trimSpareFaceBuffers();
}

void BatchManager::trimSpareFaceBuffers() {
    // Small buffers are cheap to make anew; the largest are worth keeping.
    std::erase_if(spareFaceBuffers,
                  [](const auto& buffer) { return buffer->getSizeInBytes() < SmallestSpareFaceBuffer; });
    size_t total = 0;
    for (const auto& buffer : spareFaceBuffers) {
        total += buffer->getSizeInBytes();
    }
    // Largest first, and a buffer that does not fit is skipped rather than ending the search:
    // under a limit of 100, sizes 70, 40 and 20 keep 70 and 20.
    if (total > MaxSpareFaceBytes) {
        std::sort(spareFaceBuffers.begin(), spareFaceBuffers.end(),
                  [](const auto& a, const auto& b) { return a->getSizeInBytes() > b->getSizeInBytes(); });
        size_t kept = 0;
        std::erase_if(spareFaceBuffers, [&kept](const auto& buffer) {
            if (kept + buffer->getSizeInBytes() > MaxSpareFaceBytes) {
                return true;
            }
            kept += buffer->getSizeInBytes();
            return false;
        });
    }
}

// Reaches batches in use and idle ones; getBoxBatch passes the stored number to batches made
// later, unless it is 0.
void BatchManager::setFaceBufferVertices(size_t vertices) {
    faceBufferVertices = vertices;
    for (BoxInstanceBatch* batch : boxBatches) {
        batch->setFaceBufferVertices(vertices);
    }
    for (BoxInstanceBatch* batch : idleBoxBatches) {
        batch->setFaceBufferVertices(vertices);
    }
}

// Blocks until the merges and the freeing job have ended. Merges still pending are waited for but
// stay with their bodies, while the list of abandoned ones is emptied.
void BatchManager::waitForMerges() {
    for (auto& [id, entry] : bodies) {
        if (entry.pendingFaces) {
            abandonedMerges.push_back(entry.pendingFaces);
        }
    }
    for (const auto& merge : abandonedMerges) {
        try {
            merge->wait();
        } catch (const std::exception&) {
            // Nothing is left to draw from it.
        }
    }
    abandonedMerges.clear();
    freeing.wait();
}

// Finds the material and gives its texture units what the batches need. It changes the shared
// material itself, not a copy. The result is null for an empty or unknown name, and callers then
// draw nothing with it.
Ogre::MaterialPtr BatchManager::prepareMaterial(const std::string& name) {
    Ogre::MaterialPtr material;
    if (!name.empty()) {
        material = Ogre::MaterialManager::getSingleton().getByName(name, Ogre::RGN_AUTODETECT);
    }
    if (!material) {
        warnOnce("material " + name,
                 "Drawing: the material \"" + name + "\" does not exist; what uses it is not drawn\n");
        return material;
    }
    bindTextureToUnits(TransformTextureName, material, transformTexture);
    if (blankTextureArray) {
        // Until the part textures are built, the blank array stands in for a missing one.
        for (Ogre::Technique* technique : material->getTechniques()) {
            for (Ogre::Pass* pass : technique->getPasses()) {
                for (Ogre::TextureUnitState* unit : pass->getTextureUnitStates()) {
                    if (unit->getName() == TextureArrayUnitName && unit->getTextureName().empty()) {
                        unit->setTexture(blankTextureArray);
                    }
                }
            }
        }
    }
    return material;
}

// The node is left where it is made, at the root's origin without a turn: the transforms of slots
// and instances, not the node, place what a batch draws.
Ogre::SceneNode* BatchManager::attach(Ogre::MovableObject* batch) {
    Ogre::SceneNode* node = sceneManager->getRootSceneNode()->createChildSceneNode();
    node->attachObject(batch);
    nodes[batch] = node;
    return node;
}

// The caller takes the batch out of the manager's own sets first; this removes just the node, its
// entry and the object. Detaching comes before, as the node must not keep a pointer to an object
// about to go.
void BatchManager::destroyBatch(Ogre::MovableObject* batch) {
    const auto found = nodes.find(batch);
    if (found != nodes.end()) {
        found->second->detachObject(batch);
        sceneManager->destroySceneNode(found->second);
        nodes.erase(found);
    }
    sceneManager->destroyMovableObject(batch);
}

void BatchManager::destroyIdleBoxBatches() {
    for (BoxInstanceBatch* batch : idleBoxBatches) {
        destroyBatch(batch);
    }
    idleBoxBatches.clear();
}

// The bodies must be gone first, as in shutdown, because the batch pointers in their entries are
// not cleared here.
void BatchManager::destroyAllBatches() {
    destroyIdleBoxBatches();
    for (BoxInstanceBatch* batch : boxBatches) {
        destroyBatch(batch);
    }
    boxBatches.clear();
    for (const auto& [name, batch] : meshBatches) {
        destroyBatch(batch);
    }
    meshBatches.clear();
    rebuildSet.clear();
    for (const auto& [name, batch] : poseBatches) {
        destroyBatch(batch);
    }
    poseBatches.clear();
}

// Looks for room in three places: a batch in use of the same material that is not full, an idle
// one of that material, and last a new one. The batch's render queue follows the type that opens
// it; later types with the same material join without changing it. Null means no scene manager or
// no such material.
BoxInstanceBatch* BatchManager::getBoxBatch(const ItemUuid& type, const std::string& material) {
    for (BoxInstanceBatch* batch : boxBatches) {
        if (batch->getBoxCount() < batch->getMaxBoxCount() && batch->getMaterial() &&
            batch->getMaterial()->getName() == material) {
            return batch;
        }
    }
    const ItemDefinition* item = itemOf(type);
    const uint8_t queue = item != nullptr && item->transparent ? TransparentBoxQueue : OpaqueQueue;
    for (auto it = idleBoxBatches.begin(); it != idleBoxBatches.end(); ++it) {
        BoxInstanceBatch* idle = *it;
        if (idle->getMaterial() && idle->getMaterial()->getName() == material) {
            idleBoxBatches.erase(it);
            idle->setRenderQueueGroup(queue);
            boxBatches.insert(idle);
            return idle;
        }
    }
    if (sceneManager == nullptr) {
        return nullptr;
    }
    const Ogre::MaterialPtr prepared = prepareMaterial(material);
    if (!prepared) {
        return nullptr;
    }
    const Ogre::NameValuePairList params{{"MaxBoxes", std::to_string(MaxBoxesPerBatch)}};
    auto* batch = static_cast<BoxInstanceBatch*>(sceneManager->createMovableObject(
        "BatchManager/Box/" + std::to_string(nextBatchName++), BoxInstanceBatch::ms_movableType, &params));
    batch->setMaterial(prepared);
    batch->setRenderQueueGroup(queue);
    if (faceBufferVertices > 0) {
        batch->setFaceBufferVertices(faceBufferVertices);
    }
    // The callback holds the vector by shared pointer, so it stays valid however long the batch
    // lives; freeReleased empties the vector.
    batch->setArrayRelease([released = releasedArrays](std::unique_ptr<float[]> array) {
        released->push_back(std::move(array));
    });
    attach(batch);
    boxBatches.insert(batch);
    return batch;
}

MeshBatch* BatchManager::getMeshBatch(const std::string& material) {
    if (const auto found = meshBatches.find(material); found != meshBatches.end()) {
        return found->second;
    }
    if (sceneManager == nullptr) {
        return nullptr;
    }
    const Ogre::MaterialPtr prepared = prepareMaterial(material);
    if (!prepared) {
        return nullptr;
    }
    auto* batch = static_cast<MeshBatch*>(sceneManager->createMovableObject(
        "BatchManager/Mesh/" + std::to_string(nextBatchName++), MeshBatch::ms_movableType));
    batch->setMaterial(prepared);
    // The queue follows the material's own transparency here, while box batches go by the item's.
    batch->setRenderQueueGroup(prepared->isTransparent() ? TransparentMeshQueue : OpaqueQueue);
    attach(batch);
    meshBatches.emplace(material, batch);
    return batch;
}

PoseMeshInstanceBatch* BatchManager::getPoseBatch(size_t subMesh, const std::string& material,
                                                  const Ogre::MeshPtr& mesh, float a, float b) {
    // Also the clone's name, so a clone that outlived its batch is found again. For sub-mesh 1 of
    // "a.mesh" with material "M" it is "a.mesh:1_M".
    const std::string key = mesh->getName() + ":" + std::to_string(subMesh) + "_" + material;
    if (const auto found = poseBatches.find(key); found != poseBatches.end()) {
        return found->second;
    }
    if (sceneManager == nullptr || subMesh >= mesh->getNumSubMeshes()) {
        return nullptr;
    }
    Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
    Ogre::MaterialPtr clone = materials.getByName(key, Ogre::RGN_AUTODETECT);
    if (!clone) {
        const Ogre::MaterialPtr source = materials.getByName(material, Ogre::RGN_AUTODETECT);
        if (!source) {
            warnOnce("material " + material, "Drawing: the material \"" + material +
                                                 "\" does not exist; what uses it is not drawn\n");
            return nullptr;
        }
        // Changing the program on the source would change the merged meshes that use the same
        // material.
        clone = source->clone(key);
        // Instances carry their own world matrix: the merged-mesh program makes way for the
        // instance program.
        for (Ogre::Technique* technique : clone->getTechniques()) {
            for (Ogre::Pass* pass : technique->getPasses()) {
                if (pass->hasVertexProgram() && pass->getVertexProgramName() == PartMeshProgram &&
                    Ogre::GpuProgramManager::getSingleton().getByName(PartPoseProgram,
                                                                      Ogre::RGN_AUTODETECT)) {
                    pass->setVertexProgram(PartPoseProgram);
                }
            }
        }
    }
    PoseMeshInstanceBatch::SrcMesh source;
    extractSubMeshGeometry(*mesh->getSubMesh(uint16_t(subMesh)), source);
    std::vector<Ogre::Pose*> poses;
    for (Ogre::Pose* pose : mesh->getPoseList()) {
        poses.push_back(pose);
    }
    auto* batch = static_cast<PoseMeshInstanceBatch*>(sceneManager->createMovableObject(
        "BatchManager/Pose/" + std::to_string(nextBatchName++), PoseMeshInstanceBatch::ms_movableType));
    batch->setRenderQueueGroup(OpaqueQueue);
    // The part materials' shadow casters read merged meshes, not instances.
    batch->setCastShadows(false);
    batch->setMaterial(clone);
    try {
        // On failure the batch is still attached and stored below, so the next part finds it and
        // the mesh is not read again.
        batch->setSrcMesh(source, poses, a, b);
    } catch (const Ogre::Exception&) {
        warnOnce("pose mesh " + key,
                 "Drawing: the posed mesh \"" + mesh->getName() + "\" is malformed; it is not drawn\n");
    }
    attach(batch);
    poseBatches.emplace(key, batch);
    return batch;
}

// Writes the posed parts' instances anew from the body's slot, the part's placement and the values
// stored under its key, whether or not anything moved. It runs inside update, so what the setters
// stored since the last frame shows in this one.
void BatchManager::updatePoseInstances() {
    for (const auto& [id, entry] : bodies) {
        if (entry.posedParts.empty()) {
            continue;
        }
        // The slot holds the upper three rows of the body's matrix, four numbers each; the fourth
        // row is always 0, 0, 0, 1.
        const float* rows = slots.getRows(entry.slot);
        if (rows == nullptr) {
            continue;
        }
        const Ogre::Matrix4 body(rows[0], rows[1], rows[2], rows[3], rows[4], rows[5], rows[6], rows[7],
                                 rows[8], rows[9], rows[10], rows[11], 0, 0, 0, 1);
        for (const auto& [record, posed] : entry.posedParts) {
            const BodyGraphicsProxy::MeshEntry& part = entry.owner->meshes[record.first];
            Ogre::Matrix4 local;
            local.makeTransform(
                Ogre::Vector3(part.origin[0], part.origin[1], part.origin[2]),
                Ogre::Vector3(PartScale, PartScale, PartScale),
                Ogre::Quaternion(part.rotation[3], part.rotation[0], part.rotation[1], part.rotation[2]));
            PoseMeshInstanceBatch::Instance instance;
            // Read from the right: the part is scaled, turned and placed within the body, then the
            // body's transform applies.
            instance.transform = body * local;
            if (const auto found = poseWeights.find(posed.key); found != poseWeights.end()) {
                instance.weights = found->second.weights;
            }
            if (const auto found = poseExtras.find(posed.key); found != poseExtras.end()) {
                instance.param = found->second.value;
            }
            // Looked up each frame, while merged meshes keep the layer they had when their body
            // was added.
            instance.layer = layersOf(part.uuid);
            instance.colour = Ogre::RGBA(uint32_t(part.colour));
            posed.batch->updateInstance(posed.instanceId, instance);
        }
    }
}
