// The registry's block merging when a part is attached, and the joint constraints of a body
// whose physics is rebuilt.

#include "ObjectModelTestSupport.h"
#include "PhysicsTestSupport.h"

#include "objects/model/GOMBase.h"
#include "objects/model/RotationalJoint.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "objects/physics/JointPhysicsProxy.h"
#include "objects/physics/MyDiscreteDynamicsWorld.h"
#include "objects/physics/PhysicsBase.h"
#include "platform/peer/BitStream.h"

#include <BulletDynamics/ConstraintSolver/btHingeConstraint.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace objtest;

namespace {

const ItemUuid bearingUuid = makeItemUuid("4e5f6071-8293-4a41-b5c6-d7e8f90a1b2c");
const Vec3i PosX(1, 0, 0);
const Vec3i PosZ(0, 0, 1);

std::shared_ptr<RotationalJoint> makeBearing(int32_t id) {
    auto joint = makeAligned<RotationalJoint>(id, bearingUuid, 0u);
    joint->init(joint);
    return joint;
}

std::shared_ptr<BoxShape> blockShape(uint32_t colour = 0u) {
    return makeAligned<BoxShape>(blockUuid, colour, Vec3i(1, 1, 1), 1000.0f, true);
}

BoxShape& boxOf(const ChildShape& part) {
    return dynamic_cast<BoxShape&>(*part.getShape());
}

} // namespace

// ---- block merging on attach ----------------------------------------------------------------

TEST(RegistryBlockMerging, ThreeBlocksAttachedOnTheHostBecomeOnePart) {
    RecordingHost host;
    GOMBase registry(nullptr);
    registry.initialize();
    auto body = registry.createDynamicBody(btTransform::getIdentity());
    auto left = registry.createChildShape({0, 0, 0}, PosX, PosZ, blockShape());
    auto right = registry.createChildShape({2, 0, 0}, PosX, PosZ, blockShape());
    auto middle = registry.createChildShape({1, 0, 0}, PosX, PosZ, blockShape());
    // A bearing on the right block moves to the block that absorbs it.
    auto bearing = makeBearing(5);
    bearing->setAttachmentA({2, 0, 0}, PosZ, PosX, right);
    right->addJoint({2, 0, 0}, bearing);

    registry.attachChildShape(body, left);
    registry.attachChildShape(body, right);
    ASSERT_EQ(body->getChildShapeCount(), 2u); // not touching: nothing merges yet
    registry.attachChildShape(body, middle);

    ASSERT_EQ(body->getChildShapeCount(), 1u);
    EXPECT_EQ(body->getChildShape(0), middle);
    EXPECT_EQ(middle->getPosition(), Vec3i(0, 0, 0));
    EXPECT_EQ(boxOf(*middle).getSize(), Vec3i(3, 1, 1));
    EXPECT_EQ(left->getRevision(), -1);
    EXPECT_EQ(right->getRevision(), -1);
    EXPECT_EQ(left->getBody(), nullptr);
    EXPECT_EQ(bearing->getChildShapeA(), middle);
    EXPECT_EQ(middle->getJointAt({2, 0, 0}), bearing);

    registry.synchronizedUpdate(0.0f);
    EXPECT_EQ(registry.getChildShape(left->getId()), nullptr);
    EXPECT_EQ(registry.getChildShape(right->getId()), nullptr);
    EXPECT_EQ(registry.getChildShape(middle->getId()), middle);
    right->removeAllJoints();
    middle->removeAllJoints();
}

TEST(RegistryBlockMerging, OtherColoursAndClientsAndLoadedPartsStayApart) {
    {
        RecordingHost host;
        GOMBase registry(nullptr);
        registry.initialize();
        auto body = registry.createDynamicBody(btTransform::getIdentity());
        registry.attachChildShape(body, registry.createChildShape({0, 0, 0}, PosX, PosZ, blockShape(0u)));
        registry.attachChildShape(body, registry.createChildShape({1, 0, 0}, PosX, PosZ, blockShape(7u)));
        EXPECT_EQ(body->getChildShapeCount(), 2u);
    }
    {
        GOMBase registry(nullptr); // a client
        registry.initialize();
        auto body = makeBody<DynamicBody>(1);
        registry.addBody(body);
        registry.attachChildShape(body, makePart({0, 0, 0}, {1, 1, 1}, FacesAll, 1));
        registry.attachChildShape(body, makePart({1, 0, 0}, {1, 1, 1}, FacesAll, 2));
        EXPECT_EQ(body->getChildShapeCount(), 2u);
    }
    {
        // The host loading a saved world: parts placed by their update data keep their layout.
        RecordingHost host;
        GOMBase registry(nullptr);
        registry.initialize();
        auto body = makeBody<DynamicBody>(3);
        registry.addBody(body);
        std::vector<std::shared_ptr<ChildShape>> parts;
        for (int32_t x = 0; x < 3; ++x) {
            auto part = makePart({0, 0, 0}, {1, 1, 1}, FacesAll, 10 + x);
            parts.push_back(part);
            ASSERT_TRUE(registry.addChildShape(part));
            BitStream update;
            update.write(int32_t(3));
            update.write(Vec3i(x, 0, 0));
            update.write(0u);
            update.write(Vec3i(1, 1, 1));
            part->deserializeUpdate(update);
        }
        ASSERT_EQ(body->getChildShapeCount(), 3u);
        for (int32_t x = 0; x < 3; ++x) {
            const std::shared_ptr<ChildShape>& part = parts[static_cast<size_t>(x)];
            // Not merged away: still the registry's part of its id, in the body, its revision
            // raised once by the update it read and once by entering the body on the host (a
            // merged-away part has revision -1).
            EXPECT_EQ(registry.getChildShape(10 + x), part);
            EXPECT_EQ(part->getBody(), body);
            EXPECT_EQ(part->getRevision(), 2);
            EXPECT_EQ(body->getChildShape(static_cast<uint32_t>(x)), part);
            EXPECT_EQ(part->getPosition(), Vec3i(x, 0, 0));
        }
    }
}

// ---- joint constraints across a body rebuild --------------------------------------------------

namespace {

// A client's world: a static base (body 1) and a dynamic load (body 2) joined by a bearing, all
// made as the receiver makes replicas, with the registry's passes building their physics.
class ClientRebuild : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        physics = makeAligned<PhysicsBase>();
        physics->initWithWorkers(1);
    }
    static void TearDownTestSuite() { physics.reset(); }

    ClientRebuild() : registry(physics) {
        registry.initialize();
        base = makeBody<StaticBody>(1);
        load = makeBody<DynamicBody>(2, phystest::at(0, 0, 0.25f));
        basePart = makePart({0, 0, 0}, {1, 1, 1}, FacesAll, 11);
        loadPart = makePart({0, 0, 0}, {1, 1, 1}, FacesAll, 12);
        for (const auto& object :
             {std::static_pointer_cast<NetObj>(base), std::static_pointer_cast<NetObj>(load),
              std::static_pointer_cast<NetObj>(basePart), std::static_pointer_cast<NetObj>(loadPart)}) {
            object->setAuthoritative(false);
        }
        base->addChildShape(basePart);
        load->addChildShape(loadPart);
        base->setRevision(1);
        load->setRevision(1);
        registry.addBody(base);
        registry.addBody(load);
        registry.addChildShape(basePart);
        registry.addChildShape(loadPart);

        bearing = makeBearing(7);
        bearing->setAuthoritative(false);
        bearing->setAttachmentA({0, 0, 0}, PosZ, PosX, basePart);
        bearing->setAttachmentB({0, 0, 0}, PosZ, PosX, loadPart);
        basePart->addJoint({0, 0, 0}, bearing);
        loadPart->addJoint({0, 0, 0}, bearing);
        bearing->setRevision(1);
        registry.addJoint(bearing);
    }

    ~ClientRebuild() override {
        basePart->removeAllJoints();
        loadPart->removeAllJoints();
        phystest::removeAllJointsAndBodies(*physics);
    }

    static std::shared_ptr<PhysicsBase> physics;
    GOMBase registry;
    std::shared_ptr<RigidBody> base;
    std::shared_ptr<RigidBody> load;
    std::shared_ptr<ChildShape> basePart;
    std::shared_ptr<ChildShape> loadPart;
    std::shared_ptr<RotationalJoint> bearing;
};

std::shared_ptr<PhysicsBase> ClientRebuild::physics;

} // namespace

TEST_F(ClientRebuild, ABodyUpdateWithoutAJointUpdateRebuildsTheBearingOnTheNewBody) {
    ASSERT_FALSE(GOMBase::isHost());
    registry.synchronizedUpdate(0.016f);
    const auto oldJoint = registry.getJointPhysics(7);
    const auto oldLoad = registry.getBodyPhysics(2);
    ASSERT_NE(oldJoint, nullptr);
    ASSERT_NE(oldLoad, nullptr);
    ASSERT_EQ(&oldJoint->getConstraint()->getRigidBodyB(), oldLoad->getRigidBody());
    physics->step(PhysicsBase::FixedStep);

    // An update of the load body arrives: its revision moves, its physics is rebuilt.
    load->setRevision(load->getRevision() + 1);
    registry.synchronizedUpdate(0.016f);

    const auto newLoad = registry.getBodyPhysics(2);
    ASSERT_NE(newLoad, nullptr);
    ASSERT_NE(newLoad, oldLoad);
    const auto newJoint = registry.getJointPhysics(7);
    ASSERT_NE(newJoint, nullptr);
    EXPECT_NE(newJoint, oldJoint);
    EXPECT_EQ(&newJoint->getConstraint()->getRigidBodyB(), newLoad->getRigidBody());
    EXPECT_EQ(&newJoint->getConstraint()->getRigidBodyA(), registry.getBodyPhysics(1)->getRigidBody());
    EXPECT_EQ(physics->getDynamicsWorld()->getNumConstraints(), 1);
    // A client's revisions follow the host's: the rebuild raised none.
    EXPECT_EQ(bearing->getRevision(), 1);
    EXPECT_EQ(newJoint->getRevision(), 1);

    for (int i = 0; i < 5; ++i) {
        physics->step(PhysicsBase::FixedStep);
    }

    // The load goes away without the bearing being told: its constraint goes with the body.
    load->setRevision(-1);
    registry.synchronizedUpdate(0.016f);
    EXPECT_EQ(registry.getBodyPhysics(2), nullptr);
    EXPECT_EQ(registry.getJointPhysics(7), nullptr);
    EXPECT_EQ(physics->getDynamicsWorld()->getNumConstraints(), 0);
    physics->step(PhysicsBase::FixedStep);
}
