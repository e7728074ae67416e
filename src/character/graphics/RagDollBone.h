#pragma once

#include <LinearMath/btTransform.h>

#include <cstdint>
#include <memory>
#include <vector>

class BoneMotionState;
class btCollisionShape;
class btConeTwistConstraint;
class btRigidBody;

namespace Ogre {
class Bone;
}

// One body of a ragdoll: a sphere that moves one skeleton bone, hanging from its parent's body
// by a cone-twist joint (none for a root or an entry without one).
struct RagDollBone {
    // Index into the ragdoll's bones; -1 for a root.
    int32_t parent = -1;
    std::shared_ptr<btRigidBody> body;
    std::shared_ptr<btCollisionShape> shape;
    std::shared_ptr<BoneMotionState> motionState;
    std::shared_ptr<btConeTwistConstraint> joint;
    // Not owned: the character entity's skeleton holds it.
    Ogre::Bone* bone = nullptr;
    // The bone in the body's frame, fixed when loaded (world units).
    btTransform relativeTransform = btTransform::getIdentity();
    // The skeleton bones between this bone and the nearest posed bone above it (one or two,
    // from the top down: an upper arm, or a thigh and a calf), bent each frame so that the limb
    // reaches this bone's body; empty when this bone hangs straight from a posed one.
    std::vector<Ogre::Bone*> limb;
    // The seat holds this bone's place but not its turn: the bone keeps the limb's direction (a
    // hand on the wheel goes on from its arm) instead of its body's.
    bool followsLimb = false;
};
