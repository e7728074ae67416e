/*
 * Holds a joint's constraint for as long as the proxy lives and gives typed access to it, telling
 * the kinds apart by Bullet's own type tag.
 */
#include "objects/physics/JointPhysicsProxy.h"

#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>
#include <BulletDynamics/ConstraintSolver/btHingeConstraint.h>
#include <BulletDynamics/ConstraintSolver/btTypedConstraint.h>

JointPhysicsProxy::JointPhysicsProxy(int32_t jointId, int32_t revision, btTypedConstraint* constraint)
    : revision(revision), jointId(jointId), constraint(constraint) {}

JointPhysicsProxy::~JointPhysicsProxy() {
    delete constraint;
}

btHingeConstraint* JointPhysicsProxy::getHinge() const {
    // static_cast checks nothing at run time, so the tag must match first; null is tested before
    // that because reading the tag needs an object.
    if (constraint == nullptr || constraint->getConstraintType() != HINGE_CONSTRAINT_TYPE) {
        return nullptr;
    }
    return static_cast<btHingeConstraint*>(constraint);
}

btGeneric6DofSpring2Constraint* JointPhysicsProxy::getSpring() const {
    if (constraint == nullptr || constraint->getConstraintType() != D6_SPRING_2_CONSTRAINT_TYPE) {
        return nullptr;
    }
    return static_cast<btGeneric6DofSpring2Constraint*>(constraint);
}
