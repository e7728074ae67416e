#pragma once

#include "app/Vec3f.h"
#include "objects/geometry/BlockBox.h"
#include "objects/geometry/Vec3i.h"
#include "tools/Tool.h"
#include "tools/ToolEffect.h"
#include "tools/WeldToolState.h"

#include <LinearMath/btQuaternion.h>
#include <LinearMath/btTransform.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class AudioEventInterface;
class ChildShape;
class WeldPreviewSink;
class Joint;
class RigidBody;
struct ClientRequestQueues;

// The hand tool that joins creations. Carry and weld: a press on a loose creation takes it at
// the aimed face; its ghost follows the aim, turns in quarter turns about the aimed face's
// normal, and a release where it fits welds it onto the aimed body (or onto a joint's free
// end). Merge: a press on a static creation on a lift holds it; a release on another one on a
// lift that touches it merges the second into the first. The tool moves nothing itself: each
// weld is one request the host carries out.
//
// Threads: use on the World task (the aimed body's physics pose read under the physics world's
// lock), prePhysics on the physics task (reads only the shown state, writes only worldFree), the
// rest on the main thread; working and shown meet in synchronize.
class WeldTool : public Tool {
public:
    static constexpr float ErrorInterval = 0.5f;

    WeldTool();
    ~WeldTool() override;

    void createGraphics() override;
    void destroyGraphics() override;
    bool use(const int32_t* attackAction, const int32_t* createAction, const AimHit* aim, float dt) override;
    bool rotate(int32_t direction) override;
    void onUnequip() override;
    void onEquipBegin() override;
    void prePhysics(float dt) override;
    void synchronize() override;
    // Main thread: the ghost follows the shown state; unequipped, it is hidden and emptied.
    void updateCurrent(float dt) override;
    void onUnequipped(float dt) override;

    // Ends any hold; with wasActive the hold-dropped event and the hold sounds' ends.
    void reset(bool wasActive);

    void setRequestQueues(ClientRequestQueues* value) { queues = value; }
    void setEffectSink(ToolEffectSink sink) { effectSink = std::move(sink); }
    // Where the ghost is drawn; empty draws nothing.
    void setPreviewSink(std::shared_ptr<WeldPreviewSink> sink) { preview = std::move(sink); }
    const WeldToolState& getWorkingState() const { return working; }
    const WeldToolState& getShownState() const { return shown; }
    bool isWorldFree() const { return worldFreeShown; }
    float getRotationAngle() const { return rotationAngle; }
    const std::vector<Vec3f>& getSparkPoints() const { return sparkPoints; }
    const btQuaternion& getGrabRotation() const { return grabRotation; }
    const Vec3i& getGrabAnchor() const { return grabAnchor; }
    const Vec3i& getGrabBoxMin() const { return grabBoxMin; }
    const ToolEffects& getEffects() const { return effects; }

    // ---- the hold's geometry (World task; public for the tests and the bench) ----
    // The body and every body joined to it into pickedBodies; false (and empty) when any is
    // static.
    bool collectCreation(const std::shared_ptr<RigidBody>& body);
    // The same walk into targetBodies; false (and empty) when it reaches a carried body.
    bool collectTargetCreation(const std::shared_ptr<RigidBody>& body);
    // pickedMin and pickedMax over the block bounds of the picked bodies.
    void computePickedBounds();
    // Takes hold of the aimed loose creation at the face with the normal n through the point
    // (both in the body's grid).
    bool beginPlacement(const btVector3& point, const Vec3i& normal, const std::shared_ptr<RigidBody>& body,
                        const std::shared_ptr<ChildShape>& part, const std::shared_ptr<Joint>& joint);
    // Places the carried creation against the aimed face (placement) and tells whether it may be
    // welded there; collects the seam's spark points.
    bool fitCreation(const Vec3i& normal, const btVector3& point, const std::shared_ptr<RigidBody>& target,
                     const std::shared_ptr<ChildShape>& part, const std::shared_ptr<Joint>& joint);
    // True when the carried creation, placed, would overlap the target creation or a joint cell
    // on a touching part (the aimed joint's excepted); aimedPose is the aimed body's stored
    // transform. usePairTest false skips the coarse body-pair test (the bench compares both).
    bool transformShapesToTarget(const btTransform& placement, const btTransform& aimedPose,
                                 const std::shared_ptr<Joint>& aimedJoint, bool usePairTest = true);
    // Merge mode: the two static creations touch and no joint links them.
    bool mergeContact(const std::shared_ptr<RigidBody>& target, const std::shared_ptr<RigidBody>& held);
    // The border lattice points of the contact region (cells, lower corner then upper) on its
    // face across the axis (0 x, 1 y, 2 z), taken into the world by the transform.
    void addSeamPoints(const std::array<float, 6>& region, int axis, const btTransform& transform);

    // The rotation that turns the outward normal to point down (-Z).
    static btQuaternion rotationToDown(const Vec3i& normal);
    // The axis (0 x, 1 y, 2 z) across which a contact region is thinnest; on a tie z, then y.
    static int thinnestAxis(const std::array<float, 6>& region);

private:
    void raise(ECharacterEvent event);
    void showError();
    void showSparks();
    void sendWeld(const std::shared_ptr<RigidBody>& aimedBody, const std::shared_ptr<ChildShape>& aimedPart,
                  const std::shared_ptr<Joint>& aimedJoint);
    // The body's world pose: its physics proxy's shown pose, read under the physics world's lock
    // (the physics task steps beside the World task), else its stored transform.
    static btTransform poseOf(const std::shared_ptr<RigidBody>& body);

    WeldToolState working;
    WeldToolState shown;
    std::shared_ptr<Joint> grabJoint;
    std::shared_ptr<ChildShape> grabShape;
    btQuaternion grabRotation = btQuaternion::getIdentity();
    Vec3i grabBoxMin;
    Vec3i grabOffset;
    Vec3i grabAnchor;
    Vec3i pickedMin;
    Vec3i pickedMax;
    float rotationAngle = 0.0f;
    std::vector<Vec3f> sparkPoints;
    bool worldFree = false;
    bool worldFreeShown = false;
    float errorTimer = 0.0f;
    std::shared_ptr<AudioEventInterface> soundMerge;
    std::shared_ptr<AudioEventInterface> soundCarry;
    std::shared_ptr<AudioEventInterface> soundWeld;
    std::shared_ptr<AudioEventInterface> soundRotate;
    ClientRequestQueues* queues = nullptr;
    ToolEffects effects;
    ToolEffectSink effectSink;
    std::shared_ptr<WeldPreviewSink> preview;
};
