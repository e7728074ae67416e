#pragma once

#include <LinearMath/btTransform.h>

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

    // Transform slots of steering visuals, addressed by graphics key.
    virtual void addTransformSlot(int32_t key) = 0;
    virtual void removeTransformSlot(int32_t key) = 0;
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
