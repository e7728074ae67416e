#pragma once

#include <LinearMath/btVector3.h>

class AudioEventInterface;
class ControllerBase;
class Joint;

// Places a part's looping sounds where the part is: position and velocity from the
// controller's world transform, forward (0, 1, 0) and up (0, 0, 1). Either event may be null.
// Runs in the World task while the physics task may be stepping the body, so the body's pose
// is read under the physics world's lock. Answers the part's world velocity (zero when the
// part has no simulated body).
btVector3 placeControllerSounds(const ControllerBase& controller, AudioEventInterface* first,
                                AudioEventInterface* second);

// ControllerBase::getWorldTransform under the physics world's lock (when there is a physics
// world): for the parts' sound placement from the World task.
void readLockedWorldTransform(const ControllerBase& controller, btVector3& position, btVector3& velocity,
                              btVector3& direction1, btVector3& direction2);

// The world position of a joint's centre (frame A on the body of part A) under the physics
// world's lock; the origin when part A, its body or the body's physics is missing.
btVector3 readLockedJointPosition(const Joint& joint);
