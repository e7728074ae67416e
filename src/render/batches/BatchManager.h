#pragma once

#include "objects/client/BodyGraphicsSink.h"
#include "objects/database/ItemUuid.h"
#include "platform/Concurrency.h"
#include "render/batches/TransformSlotTable.h"

#include <OgreHardwareVertexBuffer.h>
#include <OgreMaterial.h>
#include <OgreMesh.h>
#include <OgreTexture.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Ogre {
class MovableObject;
class SceneManager;
class SceneNode;
} // namespace Ogre

class BoxInstanceBatch;
class MeshBatch;
class PartTextureArrays;
class PoseMeshInstanceBatch;
class TransparentFaceMerge;
struct BodyGraphicsProxy;

// Draws the bodies that the game's object manager hands over: every body gets a transform slot
// in the float texture "TransformTex" and its blocks and parts go into batches shared by all
// bodies, chosen by material. Blocks become boxes of box batches (512 per batch), transparent
// blocks are also merged into their visible faces, ordinary parts are merged into one mesh
// batch per material, and posed parts become instances of one pose batch per mesh, sub-mesh
// and material, placed anew each frame. Moving a body writes its slot only.
//
// Merging a large body's transparent blocks into faces runs as a background job: the body's
// earlier faces (when it is replaced by removeBody and addBody) stay drawn until the new ones
// are merged and uploaded, then swapped in, in one frame. The upload goes a slice a frame
// (UploadSliceBytes) into second vertex buffers while the earlier faces are drawn from the
// first; buffers let go are kept as spares for the next upload. A batch's faces lie in buffers
// of at most 256 KiB each (BoxInstanceBatch::FaceBufferVertices), made as the upload reaches
// them, one a frame whatever the bodies uploading: a new buffer is memory the driver faults in
// page by page, 2.4-4 ms a MiB on a virtual machine. A newer description replaces a merge or
// upload still running (its result is dropped), and so does taking the body out. The faces'
// arrays let go of, and merges no body waits for, are freed on a background job: handing 20 MiB
// back to the system costs 2-5 ms there.
//
// One instance at a time (getInstance); main thread only.
class BatchManager : public BodyGraphicsSink {
public:
    static constexpr int32_t MaxBoxesPerBatch = 512;
    static constexpr const char* TransformTextureName = "TransformTex";
    static constexpr const char* TextureArrayUnitName = "TextureArray";
    // Render queue groups: opaque batches, boxes of transparent block types, transparent meshes.
    static constexpr uint8_t OpaqueQueue = 50;
    static constexpr uint8_t TransparentBoxQueue = 80;
    static constexpr uint8_t TransparentMeshQueue = 81;

    // A posed part's instance: the batch it is in and its id there.
    struct PosedPart {
        PoseMeshInstanceBatch* batch = nullptr;
        uint32_t instanceId = 0;
        int32_t key = 0;
    };

    // Transparent cells of a body up to which its faces are merged at once, on the main thread.
    static constexpr size_t BackgroundMergeCells = 2048;
    // Bytes of merged faces written into vertex buffers per frame, for all bodies together.
    static constexpr size_t UploadSliceBytes = size_t(2) << 20;
    // Bytes of spare face buffers kept for the next upload (the largest first).
    static constexpr size_t MaxSpareFaceBytes = size_t(32) << 20;

    struct BodyEntry {
        // Also the group key of the body's boxes in the box batches.
        int32_t slot = -1;
        std::shared_ptr<const BodyGraphicsProxy> owner;
        std::set<MeshBatch*> meshBatches;
        std::set<BoxInstanceBatch*> boxBatches;
        // Box batches emptied since the last update (no longer in boxBatches, drawing nothing).
        std::vector<BoxInstanceBatch*> idleBoxBatches;
        // The box batches of its transparent blocks, the cells merged into their faces, and the
        // merge still running for them (null once the faces are in the batches).
        std::set<BoxInstanceBatch*> transparentBatches;
        size_t transparentCells = 0;
        std::shared_ptr<TransparentFaceMerge> pendingFaces;
        // By the index of the part record in the owner's mesh list, then sub-mesh index.
        std::map<std::pair<size_t, size_t>, PosedPart> posedParts;
    };

    struct PoseValues {
        int32_t uses = 0;
        std::array<float, 3> weights{0, 0, 0};
    };
    struct PoseExtra {
        int32_t uses = 0;
        int32_t value = 0;
    };

    explicit BatchManager(Ogre::SceneManager* sceneManager);
    ~BatchManager() override;
    BatchManager(const BatchManager&) = delete;
    BatchManager& operator=(const BatchManager&) = delete;

    static BatchManager* getInstance();

    // The transform texture and the slot table; then the part textures at the quality setting.
    void init();
    // Takes every body out, destroys the batches, removes the transform texture and clears the
    // part textures. Call before the scene manager goes.
    void shutdown();

    // BodyGraphicsSink
    std::shared_ptr<const BodyGraphicsProxy> findBody(int32_t bodyId) const override;
    // A body that finds no free slot is not drawn (one warning while slots are short).
    void addBody(int32_t bodyId, const btTransform& transform,
                 const std::shared_ptr<const BodyGraphicsProxy>& proxy) override;
    void removeBody(int32_t bodyId) override;
    void setBodyTransform(int32_t bodyId, const btTransform& transform) override;
    void addTransformSlot(int32_t key) override;
    void removeTransformSlot(int32_t key) override;
    void setPoseWeight(int32_t key, int32_t index, float weight) override;
    void setInstanceParameter(int32_t key, float value) override;
    void update(float dt) override;
    void applyTextureQuality(bool rebuild) override;

    std::shared_ptr<const BodyGraphicsProxy> getBodyOwner(int32_t bodyId) const { return findBody(bodyId); }
    // -1 for a body that is not held.
    int32_t getTransformSlot(int32_t bodyId) const;
    // -1 for a key without a slot.
    int32_t getControllerSlot(int32_t key) const;
    void setTransform(int32_t key, const btTransform& transform) override;
    bool findSteeringBones(const ItemUuid& item, btVector3& root, btVector3& turnAxis) override;
    // Writes a reserved slot (the tool ghosts, the creation preview); a slot outside the table
    // is ignored.
    void setSlotTransform(int32_t slot, const btTransform& transform);
    Ogre::TexturePtr getTransformTexture() const { return transformTexture; }

    TransformSlotTable& getSlots() { return slots; }
    const TransformSlotTable& getSlots() const { return slots; }
    const std::unordered_map<int32_t, BodyEntry>& getBodies() const { return bodies; }
    const std::set<BoxInstanceBatch*>& getBoxBatches() const { return boxBatches; }
    const std::unordered_map<std::string, MeshBatch*>& getMeshBatches() const { return meshBatches; }
    const std::unordered_map<std::string, PoseMeshInstanceBatch*>& getPoseBatches() const {
        return poseBatches;
    }
    const std::unordered_map<int32_t, PoseValues>& getPoseWeights() const { return poseWeights; }
    const std::unordered_map<int32_t, PoseExtra>& getPoseExtras() const { return poseExtras; }
    float getTime() const { return time; }
    // Mesh batch builds since construction.
    int64_t getMeshBuildCount() const { return meshBuilds; }
    // Whether the body's transparent faces are still being merged (its earlier faces, if any,
    // are drawn meanwhile).
    bool isMergingFaces(int32_t bodyId) const;
    // Whether the body's merged faces are being written into vertex buffers (a part of the
    // time isMergingFaces is true).
    bool isUploadingFaces(int32_t bodyId) const;
    // Bytes of faces uploaded per frame (UploadSliceBytes by default; at least 1).
    void setUploadSliceBytes(size_t bytes) { uploadSliceBytes = std::max<size_t>(bytes, 1); }
    // Vertices of faces per vertex buffer of a box batch, for the batches' next builds and
    // uploads (BoxInstanceBatch::FaceBufferVertices by default).
    void setFaceBufferVertices(size_t vertices);
    // Spare face buffers kept for the next upload.
    const std::vector<Ogre::HardwareVertexBufferSharedPtr>& getSpareFaceBuffers() const {
        return spareFaceBuffers;
    }
    // Off: every merge runs at once on the calling thread (on by default).
    void setBackgroundMerges(bool on) { backgroundMerges = on; }
    // Bytes copied into the transform texture by the last frame's upload.
    size_t getLastUploadBytes() const { return lastUploadBytes; }

    // The block and part texture arrays of the part database; null without a part database.
    PartTextureArrays* getTextureArrays() const { return textureArrays.get(); }

    // The divisor of the texture arrays that the setting "TextureQuality" gives now.
    static int32_t currentTextureDivisor();

private:
    // Faces of a replaced body kept drawn (with the boxes and the slot that hold them) until
    // the next description's faces are merged.
    struct RetiredFaces {
        int32_t slot = -1;
        std::set<BoxInstanceBatch*> batches;
    };

    void addBodyToBatches(int32_t bodyId, BodyEntry& entry);
    void addBlocks(int32_t bodyId, BodyEntry& entry);
    void addParts(int32_t bodyId, BodyEntry& entry);
    // keepTransparent leaves the boxes of the transparent batches in place.
    void removeBodyFromBatches(int32_t bodyId, BodyEntry& entry, bool keepTransparent = false);
    void removeBoxes(int32_t slot, const std::set<BoxInstanceBatch*>& batches);
    void dropRetiredFaces(int32_t bodyId);
    // Keeps the largest few spare face buffers.
    void trimSpareFaceBuffers();
    // Swaps in the merges that have finished and lets go of faces no body waits for.
    void applyMergedFaces();
    void waitForMerges();
    // Frees on a background job the triangle arrays the box batches let go of since, and the
    // finished merges no body waits for (with the faces they made): freeing a large array hands
    // its pages back to the system, 2-5 ms for 20 MiB on a virtual machine. While the job before
    // still runs, they wait for a later frame.
    void freeReleased();
    BoxInstanceBatch* getBoxBatch(const ItemUuid& type, const std::string& material);
    MeshBatch* getMeshBatch(const std::string& material);
    PoseMeshInstanceBatch* getPoseBatch(size_t subMesh, const std::string& material,
                                        const Ogre::MeshPtr& mesh, float a, float b);
    void updatePoseInstances();
    void uploadTransforms();
    // The batch's material with the transform texture (and a blank texture array while the
    // part textures are missing); null (and one warning) when the material does not exist.
    Ogre::MaterialPtr prepareMaterial(const std::string& name);
    Ogre::SceneNode* attach(Ogre::MovableObject* batch);
    void destroyBatch(Ogre::MovableObject* batch);
    void destroyIdleBoxBatches();
    void destroyAllBatches();
    uint32_t poseInstanceId(int32_t key);
    void warnOnce(const std::string& what, const std::string& text);

    Ogre::SceneManager* sceneManager;
    float time = 0.0f;
    std::unordered_map<int32_t, BodyEntry> bodies;
    TransformSlotTable slots;
    std::unordered_map<std::string, MeshBatch*> meshBatches;
    std::unordered_map<std::string, PoseMeshInstanceBatch*> poseBatches;
    std::set<BoxInstanceBatch*> boxBatches;
    // Box batches emptied since the last update (no longer in boxBatches, drawing nothing).
    std::vector<BoxInstanceBatch*> idleBoxBatches;
    std::unordered_map<int32_t, RetiredFaces> retiredFaces;
    // Merges of bodies taken out before they finished; kept only to be waited for at shutdown.
    std::vector<std::shared_ptr<TransparentFaceMerge>> abandonedMerges;
    // What the next freeReleased frees, and the job freeing what went before (waited for at
    // shutdown). The batches hold the list of arrays too, should the scene destroy one after the
    // manager.
    std::shared_ptr<std::vector<std::unique_ptr<float[]>>> releasedArrays =
        std::make_shared<std::vector<std::unique_ptr<float[]>>>();
    std::vector<std::shared_ptr<TransparentFaceMerge>> releasedMerges;
    Concurrency::task<void> freeing;
    // Bodies taken out since the last update whose faces went at once: a description that
    // replaces one of them is merged at once too, so that no frame lacks the body's faces.
    std::unordered_set<int32_t> facesRemovedAtOnce;
    bool backgroundMerges = true;
    size_t uploadSliceBytes = UploadSliceBytes;
    // 0: the batches' own default.
    size_t faceBufferVertices = 0;
    std::vector<Ogre::HardwareVertexBufferSharedPtr> spareFaceBuffers;
    std::unordered_set<MeshBatch*> rebuildSet;
    Ogre::TexturePtr transformTexture;
    Ogre::TexturePtr blankTextureArray;
    std::unordered_map<int32_t, PoseValues> poseWeights;
    std::unordered_map<int32_t, PoseExtra> poseExtras;
    std::unordered_map<int32_t, int32_t> controllerSlots;
    std::unordered_map<Ogre::MovableObject*, Ogre::SceneNode*> nodes;
    std::unique_ptr<PartTextureArrays> textureArrays;
    // Instance ids of posed parts in their pose batches.
    uint32_t nextInstanceId = 1;
    uint64_t nextBatchName = 0;
    int64_t meshBuilds = 0;
    size_t lastUploadBytes = 0;
    bool slotsShort = false;
    std::set<std::string> warned;
    // Part types that yielded no entity.
    std::set<ItemUuid> entitylessTypes;
};
