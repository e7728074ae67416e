#pragma once

#include "app/Aligned16Base.h"
#include "character/graphics/RagDollBone.h"

#include <LinearMath/btAlignedObjectArray.h>
#include <LinearMath/btTransform.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

class btDynamicsWorld;

namespace Ogre {
class SkeletonInstance;
}

// Poses a seated character's skeleton from sphere bodies in the physics world: one body per
// entry of a pose of the character's ragdoll file, joined to its parent's body by a cone-twist
// joint. The bones the seat holds (pelvis on the seat, hands on the wheel, feet on the floor)
// are pinned to the seat every physics substep, in the seat part's frame (its centre, front -Y,
// up +Z), the model turned to face that front; the others hang from them, and a lift on the
// head keeps the body upright. Each frame the bodies' transforms go back into the bones, and
// the limb bones between a pinned end and the body (upper arm; thigh and calf) are bent so that
// the limb reaches its end, the knees toward the front.
//
// The model is four times larger than the world: lengths go into physics times Scale and come
// back divided by it. Physics world space is the model's space scaled: the character's node
// stays at the origin, unturned, while it sits.
//
// The file comes from the data folder but is checked as it is read (RagDollDescription): an
// entry with an unknown, later or own parent, a bone the skeleton lacks, no sphere or numbers
// that are not finite is left out with a line in the game log; a joint whose directions have no
// length is left off. A missing or broken file gives no bodies.
//
// Threads: load, start, stop and storeBodyTransforms on the main thread while the physics world
// is idle; applySeatPose on the physics task in each substep, touching only its own bodies and
// reading the seat's; update on the main thread while rendering, reading only the stored copy.
class RagDoll2 : public Aligned16Base {
public:
    static constexpr float Scale = 0.25f;
    // Ragdoll bodies collide with each other only.
    static constexpr int CollisionGroup = 64;
    // The lift on the head body.
    static constexpr float HeadLift = 100.0f;

    RagDoll2();
    virtual ~RagDoll2();
    RagDoll2(const RagDoll2&) = delete;
    RagDoll2& operator=(const RagDoll2&) = delete;

    // Builds the bodies, shapes, motion states and joints of that pose at the skeleton's binding
    // pose; nothing enters the physics world yet.
    void load(Ogre::SkeletonInstance* skeleton, const std::filesystem::path& file, const std::string& pose,
              int32_t seatChildShapeId);
    // Hands the bones to manual control, adds bodies and joints to the world, puts the bodies
    // where the seat wants them and stores their transforms. stop undoes it.
    void start(btDynamicsWorld* world);
    void stop();
    // Main thread, physics idle: each body's world transform into the stored copy.
    void storeBodyTransforms();
    // Main thread: the bones from the stored copy.
    void update();
    // Physics task, every substep: the seat-held bodies onto the seat, moving with it.
    void applySeatPose();
    // The entry of that name, or null.
    const RagDollBone* findBone(const std::string& name) const;
    // One weight per bone handle: 0 for the bones this ragdoll poses (its own and the limbs it
    // bends), 1 for those the animations may still move.
    std::vector<float> animationMask(size_t boneCount) const;

    const std::vector<RagDollBone>& getBones() const { return bones; }
    const btAlignedObjectArray<btTransform>& getBodyTransforms() const { return bodyTransforms; }
    int32_t getSeatChildShapeId() const { return seatChildShapeId; }
    bool isStarted() const { return world != nullptr; }

private:
    void findLimbs();
    void placeInitialPose();

    Ogre::SkeletonInstance* skeleton = nullptr;
    std::map<std::string, int32_t> boneIndex;
    std::vector<RagDollBone> bones;
    btAlignedObjectArray<btTransform> bodyTransforms;
    int32_t seatChildShapeId = -1;
    btDynamicsWorld* world = nullptr;
};
