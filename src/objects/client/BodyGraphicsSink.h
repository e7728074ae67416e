#pragma once

#include "objects/database/ItemUuid.h"

#include <LinearMath/btTransform.h>
#include <LinearMath/btVector3.h>

#include <cstdint>
#include <memory>

struct BodyGraphicsProxy;

// Where the game's object manager hands its graphics: the part batches of the renderer. The
// manager stays free of any render system; the rendering side implements this, and without one
// nothing is drawn. Main thread only.
class BodyGraphicsSink {
public:
    virtual ~BodyGraphicsSink() = default;

    // The description held for the body, or empty.
    virtual std::shared_ptr<const BodyGraphicsProxy> findBody(int32_t bodyId) const = 0;
    virtual void addBody(int32_t bodyId, const btTransform& transform,
                         const std::shared_ptr<const BodyGraphicsProxy>& proxy) = 0;
    virtual void removeBody(int32_t bodyId) = 0;
    // A moved body's drawn transform; ignored for a body that is not held.
    virtual void setBodyTransform(int32_t bodyId, const btTransform& transform) = 0;

    // Transform slots of steering visuals, addressed by graphics key. A slot's transform
    // places the turned wheel of the part in its body; the wheel is drawn through it.
    virtual void addTransformSlot(int32_t key) = 0;
    virtual void removeTransformSlot(int32_t key) = 0;
    // Ignored for a key without a slot.
    virtual void setTransform(int32_t key, const btTransform& transform) = 0;
    // The bones of the wheel in the item's model: the positions (model units, each relative to
    // its parent) of the skeleton's bones "j_root" and "j_ratt", read from an engine entity of
    // the item made for the purpose and destroyed again. False when the item has no entity or
    // its skeleton lacks either bone.
    virtual bool findSteeringBones(const ItemUuid& item, btVector3& root, btVector3& turnAxis) = 0;
    // Pose weight `index` and the instance parameter of the pose-mesh instance of a graphics key;
    // dropped when no instance is held under the key.
    virtual void setPoseWeight(int32_t key, int32_t index, float weight) = 0;
    virtual void setInstanceParameter(int32_t key, float value) = 0;

    // Once per frame before rendering.
    virtual void update(float dt) = 0;

    // The setting "TextureQuality" changed: re-read it and rebuild the part textures (rebuild:
    // also those whose size did not change). Batches without textures have nothing to do.
    virtual void applyTextureQuality(bool rebuild) { (void)rebuild; }
};
