#pragma once

#include "objects/geometry/Vec3i.h"
#include "tools/PlacementState.h"
#include "tools/PlayerMode.h"

#include <LinearMath/btTransform.h>
#include <LinearMath/btVector3.h>

#include <cstdint>
#include <memory>

class BodyPhysicsProxy;
class ChildShape;
class Joint;
class RigidBody;
struct AimHit;

// The player's build mode: whenever the selected item is a buildable part or block and no tool
// took the actions, it shows where the item would go, turns it with the rotation keys, drags a
// block out to a larger box and on release asks the host to build it.
//
// States: 0 aiming (the preview follows the aim), 1 pressed this frame, 2 dragging (a block
// grows, a part stays where it was fitted), 3 released (built when the check said free), 4 the
// fit failed (parked until the release).
//
// Threads: update on the World task writes `working`; checkPlacement on the physics task reads
// `shown` and writes only the working check result and target transform; updateVisual,
// synchronize and the rotation keys on the main thread (synchronize while no task runs copies
// `working` to `shown`).
class Construction : public PlayerMode {
public:
    static constexpr int32_t StateAiming = 0;
    static constexpr int32_t StatePressed = 1;
    static constexpr int32_t StateDragging = 2;
    static constexpr int32_t StateReleased = 3;
    static constexpr int32_t StateFailed = 4;
    static constexpr int32_t RotationCount = 24;
    // A dragged block is at most this many cells longer than one on each axis.
    static constexpr int32_t MaxDrag = 15;
    // How far the search for a free place moves a blocked part along the face, in cells.
    static constexpr int32_t NudgeReach = 3;
    // On the ground and on lifts the aim point is lowered by this before snapping, so a point
    // lying on the surface falls into the cell above it rather than onto a boundary.
    static constexpr float SurfaceDrop = 0.094f;
    static constexpr float AimReach = 7.5f;
    static constexpr uint32_t BuildableFlags = 0xE7;
    static constexpr const char* RotateSound = "GUI Shape rotate";
    // Told once in a world, when the player starts a creation on the ground: such a creation
    // is fixed there for good, and only one built on the lift can drive.
    static constexpr const char* GroundCreationAlert = "#{ALERT_GROUND_CREATION}";
    static constexpr float GroundCreationAlertSeconds = 8.0f;

    Construction();
    ~Construction() override;

    // World task: the create action and the aim; true only in the frame a build was asked for.
    bool update(int32_t createAction, const AimHit& aim);
    // Physics task, after the step: the placement test of the shown preview.
    void checkPlacement(float dt);
    // The rotation keys when no tool took them.
    void rotateNext();
    void rotatePrevious();
    // Main thread: the preview for the highlights.
    virtual void updateVisual(float dt);
    // Main thread, after the frame's tasks: the working state becomes the shown state.
    virtual void synchronize();
    int32_t getState() const { return state; }
    int32_t getRotation() const { return rotation; }
    bool isFitOk() const { return fitOk; }
    const Vec3i& getAttachCell() const { return attachCell; }
    const Vec3i& getFaceNormal() const { return faceNormal; }
    const PlacementState& getWorking() const { return working; }
    const PlacementState& getShown() const { return shown; }
    // The preview block's size, (0, 0, 0) when the preview is no block.
    Vec3i getPreviewBlockSize() const;

    // The placement check itself: 1 free, 2 blocked, 0 for no target to test against.
    int32_t isPlacementValid();

private:
    void aimAt(const AimHit& aim, uint32_t flags);
    bool fitShape(const btVector3& start, const btVector3& direction);
    bool isTargetBlocked() const;
    bool fitBlock(const btVector3& start, const btVector3& direction, Vec3i& position);
    bool fitPart(const btVector3& start, const btVector3& direction, Vec3i& position);
    bool fitOnGround(const btVector3& start, const btVector3& direction, Vec3i& position);
    // The placement test of a part at the cell against the target body.
    bool testOnBody(const RigidBody& body, const ChildShape& candidate) const;
    // The joint whose free side a part at the attach cell goes onto: the aimed joint, or the one
    // the aimed part holds at that cell; none when its free side is taken.
    std::shared_ptr<Joint> jointTaking(int32_t jointId) const;
    void place();
    void takeRotation();
    void rotate(int32_t step);

    int32_t rotation = 0;
    int32_t state = StateAiming;
    uint32_t itemFlags = 0;
    int32_t aimedChildId = -1;
    btVector3 localHitPoint{0.0f, 0.0f, 0.0f};
    Vec3i faceNormal{0, 0, 1};
    Vec3i attachCell;
    bool fitOk = false;
    btTransform previewLocalTransform = btTransform::getIdentity();
    uint32_t cachedColour = 0;
    // A block resize to sound at the next synchronize (the World task plays no sound itself).
    bool resizePending = false;
    bool resizeStart = false;
    float resizeVolume = 1.0f;
    btVector3 resizePosition{0.0f, 0.0f, 0.0f};
    // The ground creation's alert has been shown.
    bool groundCreationTold = false;
    PlacementState working;
    PlacementState shown;
    // The record the placement check's probe carries (it is never in the world).
    std::shared_ptr<BodyPhysicsProxy> probeRecord;
};
