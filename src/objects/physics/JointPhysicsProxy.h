#pragma once

#include <cstdint>

class btGeneric6DofSpring2Constraint;
class btHingeConstraint;
class btTypedConstraint;

// The physics side of one joint: the constraint built for a joint revision. Kept by the
// physics world's joint registry under the joint id (PhysicsBase::addJoint). The proxy owns
// the constraint and deletes it when it is destroyed; the physics world must have removed the
// constraint before that.
class JointPhysicsProxy {
public:
    JointPhysicsProxy(int32_t jointId, int32_t revision, btTypedConstraint* constraint);
    ~JointPhysicsProxy();
    JointPhysicsProxy(const JointPhysicsProxy&) = delete;
    JointPhysicsProxy& operator=(const JointPhysicsProxy&) = delete;

    int32_t getJointId() const { return jointId; }
    // The joint revision the constraint was built for.
    int32_t getRevision() const { return revision; }
    void setRevision(int32_t value) { revision = value; }
    btTypedConstraint* getConstraint() const { return constraint; }
    // The constraint as a bearing's hinge or a spring's 6-degree-of-freedom spring; null when
    // the proxy holds a constraint of another type (or none).
    btHingeConstraint* getHinge() const;
    btGeneric6DofSpring2Constraint* getSpring() const;

private:
    int32_t revision;
    int32_t jointId;
    btTypedConstraint* constraint;
};
