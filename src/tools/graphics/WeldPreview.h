#pragma once

#include "tools/WeldPreviewSink.h"

#include <OgrePrerequisites.h>

#include <cstdint>
#include <memory>

struct BodyGraphicsProxy;
class BoxInstanceBatch;
class MeshBatch;
class RigidBody;

// The weld tool's ghost: the hovered or carried creation drawn in Good, low-alpha Good or Bad
// materials, a Bad ghost for a static creation that cannot be merged, and the pickup marker, a
// flat square on the grabbed face. Five batches under one scene node; the carried creation is
// drawn through transform slot 5, which follows the aimed body and the placement every frame.
// Contents are rebuilt only when the shown state says the target or the hold changed; the box
// batches grow to the next power of two that holds a creation and never shrink.
//
// Main thread only.
class WeldPreview : public WeldPreviewSink {
public:
    static constexpr const char* PickupMaterial = "Materials/Place/WeldTool/Pickup";
    static constexpr const char* GoodBoxMaterial = "Materials/Place/LiftBox/Good";
    static constexpr const char* GoodBoxLowAlphaMaterial = "Materials/Place/LiftBox/Good_LowAlpha";
    static constexpr const char* BadBoxMaterial = "Materials/Place/LiftBox/Bad";
    static constexpr const char* GoodMeshMaterial = "Materials/Place/LiftMesh/Good";
    static constexpr const char* GoodMeshLowAlphaMaterial = "Materials/Place/LiftMesh/Good_LowAlpha";
    static constexpr const char* BadMeshMaterial = "Materials/Place/LiftMesh/Bad";
    // The transform slot the carried ghost is drawn through (shared with the lift tool).
    static constexpr int32_t GhostSlot = 5;
    static constexpr int32_t InitialBoxCapacity = 128;
    static constexpr uint8_t PickupQueue = 20;
    static constexpr uint8_t GhostQueue = 90;

    explicit WeldPreview(Ogre::SceneManager* sceneManager);
    ~WeldPreview() override;
    WeldPreview(const WeldPreview&) = delete;
    WeldPreview& operator=(const WeldPreview&) = delete;

    void update(const WeldToolState& shown, bool worldFree) override;
    void hide() override;
    // Destroys the node and the batches; nothing is drawn afterwards.
    void release();

    Ogre::SceneNode* getNode() const { return previewNode; }
    BoxInstanceBatch* getPickupBatch() const { return pickupBatch; }
    BoxInstanceBatch* getGoodBoxBatch() const { return goodBoxBatch; }
    BoxInstanceBatch* getBadBoxBatch() const { return badBoxBatch; }
    MeshBatch* getGoodMeshBatch() const { return goodMeshBatch; }
    MeshBatch* getBadMeshBatch() const { return badMeshBatch; }

private:
    void rebuildPreview(const WeldToolState& shown);
    void rebuildPickupMarker(const WeldToolState& shown);
    // Replaces the batch by one of the next power of two at or above count, same material.
    void growBoxBatch(BoxInstanceBatch*& batch, int32_t count);
    // The body's drawing description, empty when the object manager cannot give one.
    static std::shared_ptr<BodyGraphicsProxy> describe(const RigidBody& body);
    // The body's own transform slot, -1 when it has none.
    static int32_t slotOf(const RigidBody& body);

    Ogre::SceneManager* sceneManager = nullptr;
    Ogre::SceneNode* previewNode = nullptr;
    BoxInstanceBatch* pickupBatch = nullptr;
    BoxInstanceBatch* goodBoxBatch = nullptr;
    BoxInstanceBatch* badBoxBatch = nullptr;
    MeshBatch* goodMeshBatch = nullptr;
    MeshBatch* badMeshBatch = nullptr;
};
