#pragma once

#include "app/Vec3f.h"
#include "tools/LiftToolState.h"

#include <LinearMath/btTransform.h>

// Where the lift tool's ghosts go: the ghost lift and the ghost creation in the engine
// (tools_graphics), or a recording in a test.
//
// Main thread only.
class LiftPreviewSink {
public:
    // The transform slot of the batch manager that places the carried creation's ghost.
    static constexpr int32_t CarriedSlot = 5;

    static constexpr const char* LookMaterial = "Materials/Place/Look";
    static constexpr const char* LiftGood = "Materials/Place/Good";
    static constexpr const char* LiftBad = "Materials/Place/Bad";
    static constexpr const char* BoxGood = "Materials/Place/LiftBox/Good";
    static constexpr const char* BoxBad = "Materials/Place/LiftBox/Bad";
    static constexpr const char* MeshGood = "Materials/Place/LiftMesh/Good";
    static constexpr const char* MeshBad = "Materials/Place/LiftMesh/Bad";

    // What one frame shows.
    struct Look {
        bool liftVisible = false;
        bool creationVisible = false;
        // The ghost lift's material; null keeps the one it has (the lift is hidden then).
        const char* liftMaterial = nullptr;
        const char* boxMaterial = BoxGood;
        const char* meshMaterial = MeshGood;
        // Where the ghost lift stands and how high its platform is raised, in world units.
        Vec3f liftPosition;
        float topHeight = 0.0f;
    };

    virtual ~LiftPreviewSink() = default;
    // Both ghosts hidden.
    virtual void hide() = 0;
    virtual void show(const Look& look) = 0;
    // The ghost creation is emptied (its batches keep their capacity).
    virtual void clear() = 0;
    // Files these bodies' ghost: the carried creation in CarriedSlot, an aimed one (aimed) in
    // each body's own slot so that it covers the real creation.
    virtual void rebuild(const LiftToolState::BodyMap& bodies, bool aimed) = 0;
    // Where the carried creation's ghost is drawn.
    virtual void setCarriedTransform(const btTransform& transform) = 0;
};
