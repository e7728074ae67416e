#pragma once

// A static base (body 1) and a plate (body 2, 1 x 1 x 0.4, mass 5) joined by a bearing (joint 7)
// about z, both at (0, 0, 1) with the plate's top above the base's: the registry's objects and
// their physics, for the tests that drive the bearing from the World and physics tasks.
#include "ObjectModelTestSupport.h"
#include "PhysicsTestSupport.h"

#include "objects/model/DynamicBody.h"
#include "objects/model/GOMBase.h"
#include "objects/model/RotationalJoint.h"
#include "objects/model/StaticBody.h"

#include <gtest/gtest.h>

#include <memory>

namespace phystest {

// The base, the plate and the bearing in the registry and in the physics world; null when the
// bearing got no physics.
inline std::shared_ptr<RotationalJoint> addPlateOnBearing(GOMBase& registry, PhysicsBase& physics,
                                                          ShapeStore& shapes) {
    const Vec3i posX(1, 0, 0);
    const Vec3i posZ(0, 0, 1);
    auto base = objtest::makeBody<StaticBody>(1);
    auto plate = objtest::makeBody<DynamicBody>(2);
    auto basePart = objtest::makePart({0, 0, 0}, {1, 1, 1}, FacesAll, 11);
    auto platePart = objtest::makePart({0, 0, 0}, {1, 1, 1}, FacesAll, 12);
    base->addChildShape(basePart);
    plate->addChildShape(platePart);
    registry.addBody(base);
    registry.addBody(plate);
    registry.addChildShape(basePart);
    registry.addChildShape(platePart);
    auto baseProxy = makeStaticBox(1, at(0, 0, 1), shapes.box(btVector3(0.125f, 0.125f, 0.125f)));
    baseProxy->setRevision(base->getRevision());
    physics.addBody(baseProxy);
    auto plateProxy = makeDynamicBox(2, at(0, 0, 1), shapes.box(btVector3(0.5f, 0.5f, 0.2f)), 5.0f);
    plateProxy->setRevision(plate->getRevision());
    physics.addBody(plateProxy);

    auto bearing = makeAligned<RotationalJoint>(7, objtest::blockUuid, 0u);
    bearing->init(bearing);
    bearing->setAttachmentA({0, 0, 0}, posZ, posX, basePart);
    bearing->setAttachmentB({0, 0, 0}, posZ, posX, platePart);
    basePart->addJoint({0, 0, 0}, bearing);
    platePart->addJoint({0, 0, 0}, bearing);
    registry.addJoint(bearing);
    registry.updateJointPhysics(bearing);
    return registry.getJointPhysics(7) ? bearing : nullptr;
}

} // namespace phystest
