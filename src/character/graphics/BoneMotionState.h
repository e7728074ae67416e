#pragma once

#include "app/Aligned16Base.h"

#include <LinearMath/btMotionState.h>
#include <LinearMath/btTransform.h>

// The motion state of one ragdoll body: it only keeps the transform the physics world last
// gave the body (or the start transform), for the ragdoll to copy into the skeleton.
class BoneMotionState : public btMotionState, public Aligned16Base {
public:
    explicit BoneMotionState(const btTransform& start) : transform(start) {}
    ~BoneMotionState() override = default;

    void getWorldTransform(btTransform& out) const override { out = transform; }
    void setWorldTransform(const btTransform& value) override { transform = value; }

    btTransform transform;
};
