#pragma once

#include "app/Aligned16Base.h"

#include <LinearMath/btMotionState.h>
#include <LinearMath/btTransform.h>

#include <cstdint>

// Motion state of a dynamic body. The physics engine reads the start pose from it when the
// simulated body is built and writes the interpolated centre-of-mass pose into it after each
// step (on the thread that steps the world); every write is reported to the object registry
// (BodyRegistryHooks::notifyBodyMoved) with the body id, so that the body's graphics follow.
class DynamicMotionState : public btMotionState, public Aligned16Base {
public:
    using Aligned16Base::operator new;
    using Aligned16Base::operator delete;

    DynamicMotionState(const btTransform& transform, int32_t bodyId);
    ~DynamicMotionState() override;

    // Copies the stored transform out.
    void getWorldTransform(btTransform& out) const override;
    // Stores the transform, then reports the body id to the registry when one is installed.
    void setWorldTransform(const btTransform& transform) override;

    const btTransform& getTransform() const { return transform; }
    int32_t getBodyId() const { return bodyId; }
    void setBodyId(int32_t value) { bodyId = value; }

private:
    btTransform transform;
    int32_t bodyId;
};
