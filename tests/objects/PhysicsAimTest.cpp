#include "ObjectModelTestSupport.h"
#include "PhysicsTestSupport.h"

#include "objects/model/GOMBase.h"
#include "objects/model/RotationalJoint.h"
#include "objects/physics/AimHit.h"
#include "objects/physics/MyDiscreteDynamicsWorld.h"
#include "objects/physics/Physics.h"

#include <gtest/gtest.h>

#include <memory>

using namespace objtest;

namespace {

const Vec3i PosX(1, 0, 0);
const Vec3i PosZ(0, 0, 1);

// The library's ray test against a convex shape may stop up to about a hundredth short of the
// surface.
void expectNear(const btVector3& actual, const btVector3& expected, float tolerance = 1e-4f) {
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
    EXPECT_NEAR(actual.z(), expected.z(), tolerance);
}

bool isIdentity(const btTransform& transform) {
    const btMatrix3x3 difference = transform.getBasis() - btMatrix3x3::getIdentity();
    for (int row = 0; row < 3; ++row) {
        if (difference[row].length2() > 1e-10f) {
            return false;
        }
    }
    return transform.getOrigin().length2() < 1e-10f;
}

// The block: static body 1 at (0, 0, 2) of two parts side by side (cells (0,0,0) and
// (1,0,0), compound children 0 and 1); a second body 2 elsewhere; bearing 7 from the block's
// first part to body 2's part. The terrain's top lies at z = 0. The registry is the game's.
class AimWorld : public ::testing::Test {
protected:
    AimWorld() : physics(makeAligned<Physics>()), slab(btVector3(20, 20, 1), phystest::at(0, 0, -1)) {
        physics->initWithWorkers(1);
        physics->addStaticObject(&slab.body);
        registry = std::make_unique<GOMBase>(physics);
        registry->initialize();

        block = makeBody<StaticBody>(1, phystest::at(0, 0, 2));
        other = makeBody<StaticBody>(2, phystest::at(5, 5, 2));
        blockPart = makePart({0, 0, 0}, {1, 1, 1}, FacesAll, 11);
        auto secondPart = makePart({1, 0, 0}, {1, 1, 1}, FacesAll, 12);
        otherPart = makePart({0, 0, 0}, {1, 1, 1}, FacesAll, 13);
        block->addChildShape(blockPart);
        block->addChildShape(secondPart);
        other->addChildShape(otherPart);
        registry->addBody(block);
        registry->addBody(other);

        auto* compound = new btCompoundShape(true);
        btBoxShape* cell = shapes.box(btVector3(0.125f, 0.125f, 0.125f));
        compound->addChildShape(phystest::at(0.125f, 0.125f, 0.125f), cell);
        compound->addChildShape(phystest::at(0.375f, 0.125f, 0.125f), cell);
        blockProxy = std::make_shared<BodyPhysicsProxy>(phystest::at(0, 0, 2));
        blockProxy->setShape(compound);
        btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, compound);
        info.m_startWorldTransform = phystest::at(0, 0, 2);
        blockProxy->setRigidBody(new btRigidBody(info));
        blockProxy->setBodyId(1);
        physics->addBody(blockProxy);

        bearing = makeAligned<RotationalJoint>(7, blockUuid, 0u);
        bearing->init(bearing);
        bearing->setAttachmentA({0, 0, 0}, PosZ, PosX, blockPart);
        bearing->setAttachmentB({0, 0, 0}, PosZ, PosX, otherPart);
        registry->addJoint(bearing);
    }

    ~AimWorld() override {
        btCollisionWorld* query = physics->getQueryWorld();
        for (const auto& volume : volumes) {
            if (query->getCollisionObjectArray().findLinearSearch(volume->getRigidBody()) <
                query->getNumCollisionObjects()) {
                query->removeCollisionObject(volume->getRigidBody());
            }
            physics->removeBody(volume);
        }
        physics->removeBody(blockProxy);
        physics->removeStaticObject(&slab.body);
        registry.reset();
        physics->shutdown();
    }

    // A collision object carrying a proxy of that id and group: a box of half size 0.1 at
    // `pose`, in the query world (joint pick volumes) or the dynamics world.
    std::shared_ptr<BodyPhysicsProxy> volume(int32_t id, int32_t group, const btTransform& pose, bool query) {
        auto proxy = std::make_shared<BodyPhysicsProxy>(pose);
        btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, shapes.box(btVector3(0.1f, 0.1f, 0.1f)));
        info.m_startWorldTransform = pose;
        proxy->setRigidBody(new btRigidBody(info));
        proxy->setBodyId(id);
        proxy->setConnectedGroup(group);
        if (query) {
            physics->getQueryWorld()->addCollisionObject(proxy->getRigidBody());
        } else {
            physics->addBody(proxy);
        }
        volumes.push_back(proxy);
        return proxy;
    }

    AimHit aimDown(float x, float y, const btCollisionObject* ignore = nullptr) {
        AimHit hit;
        physics->rayTestAim(btVector3(x, y, 5), btVector3(0, 0, -10), ignore, hit);
        return hit;
    }

    std::shared_ptr<Physics> physics;
    phystest::Terrain slab;
    phystest::ShapeStore shapes;
    std::unique_ptr<GOMBase> registry;
    std::shared_ptr<RigidBody> block;
    std::shared_ptr<RigidBody> other;
    std::shared_ptr<ChildShape> blockPart;
    std::shared_ptr<ChildShape> otherPart;
    std::shared_ptr<BodyPhysicsProxy> blockProxy;
    std::shared_ptr<RotationalJoint> bearing;
    std::vector<std::shared_ptr<BodyPhysicsProxy>> volumes;
};

} // namespace

// A joint's pick volume in front of the block wins: kind -6, the joint id, the pose of the body
// holding the joint's first part. Aiming past it hits the block: its id and the hit child.
TEST_F(AimWorld, PickVolumeBeforeTheBlockBehindIt) {
    volume(AimHit::KindJointPick, 7, phystest::at(0.125f, 0.125f, 2.6f), true);

    const AimHit joint = aimDown(0.125f, 0.125f);
    EXPECT_TRUE(joint.hit);
    EXPECT_EQ(joint.kind, AimHit::KindJointPick);
    EXPECT_EQ(joint.subId, 7);
    expectNear(joint.bodyTransform.getOrigin(), btVector3(0, 0, 2));
    expectNear(joint.interpolatedBodyTransform.getOrigin(), btVector3(0, 0, 2));
    expectNear(joint.hitPoint, btVector3(0.125f, 0.125f, 2.7f), 0.01f);
    expectNear(joint.hitPointLocal, joint.hitPoint - btVector3(0, 0, 2));
    EXPECT_NEAR(joint.fraction, (5.0f - joint.hitPoint.z()) / 10.0f, 1e-4f);
    expectNear(joint.from, btVector3(0.125f, 0.125f, 5));
    expectNear(joint.to, btVector3(0.125f, 0.125f, -5));

    const AimHit blockHit = aimDown(0.375f, 0.125f);
    EXPECT_TRUE(blockHit.hit);
    EXPECT_EQ(blockHit.kind, 1);
    EXPECT_EQ(blockHit.subId, 1);
    expectNear(blockHit.hitPoint, btVector3(0.375f, 0.125f, 2.25f));
    expectNear(blockHit.hitPointLocal, btVector3(0.375f, 0.125f, 0.25f));
    expectNear(blockHit.hitNormalLocal, btVector3(0, 0, 1));
    expectNear(blockHit.bodyTransform.getOrigin(), btVector3(0, 0, 2));

    // A pick volume behind the block loses to it.
    volume(AimHit::KindJointPick, 7, phystest::at(0.375f, 0.125f, 1.5f), true);
    EXPECT_EQ(aimDown(0.375f, 0.125f).kind, 1);

    float fraction = 0.0f;
    int32_t id = -1;
    ASSERT_TRUE(physics->castRay(btVector3(0.375f, 0.125f, 5), btVector3(0, 0, -10), fraction, id));
    EXPECT_EQ(id, 1);
    EXPECT_NEAR(fraction, (5.0f - 2.25f) / 10.0f, 1e-4f);
}

// A pick volume whose joint is gone (or whose first part's body has no physics) aims at
// nothing.
TEST_F(AimWorld, PickVolumeOfAMissingJointIsNoHit) {
    volume(AimHit::KindJointPick, 99, phystest::at(3, 3, 2), true);
    const AimHit hit = aimDown(3, 3);
    EXPECT_FALSE(hit.hit);
    EXPECT_EQ(hit.kind, AimHit::KindJointPick);
    EXPECT_TRUE(isIdentity(hit.bodyTransform));
}

// A ray that only meets the terrain: kind 0, identity poses, body-frame values equal to the world
// values.
TEST_F(AimWorld, TerrainHit) {
    const AimHit hit = aimDown(8, -3);
    EXPECT_TRUE(hit.hit);
    EXPECT_EQ(hit.kind, AimHit::KindTerrain);
    EXPECT_TRUE(isIdentity(hit.bodyTransform));
    EXPECT_TRUE(isIdentity(hit.interpolatedBodyTransform));
    expectNear(hit.hitPoint, btVector3(8, -3, 0));
    expectNear(hit.hitPointLocal, hit.hitPoint);
    expectNear(hit.hitNormal, btVector3(0, 0, 1));
    expectNear(hit.hitNormalLocal, hit.hitNormal);
    EXPECT_NEAR(hit.fraction, 0.5f, 1e-4f);

    float fraction = 0.0f;
    int32_t id = -1;
    ASSERT_TRUE(physics->castRay(btVector3(8, -3, 5), btVector3(0, 0, -10), fraction, id));
    EXPECT_EQ(id, 0);
    EXPECT_FALSE(physics->castRay(btVector3(8, -3, 5), btVector3(0, 0, 1), fraction, id));
}

// Lift parts and characters give their owner (the connected group) as sub id.
TEST_F(AimWorld, LiftPartsAndCharactersGiveTheirOwner) {
    for (const int32_t kind : {AimHit::KindLiftPlatform, AimHit::KindLiftBase, AimHit::KindCharacter}) {
        SCOPED_TRACE(kind);
        const float x = -2.0f + static_cast<float>(kind);
        volume(kind, 40 - kind, phystest::at(x, 0, 1), false);
        const AimHit hit = aimDown(x, 0);
        EXPECT_TRUE(hit.hit);
        EXPECT_EQ(hit.kind, kind);
        EXPECT_EQ(hit.subId, 40 - kind);
        EXPECT_TRUE(isIdentity(hit.bodyTransform));
    }
}

// The aim passes through the object it is told to ignore and through objects without contact
// response.
TEST_F(AimWorld, PassesThroughTheIgnoredObjectAndSensors) {
    EXPECT_EQ(aimDown(0.375f, 0.125f, blockProxy->getRigidBody()).kind, AimHit::KindTerrain);

    auto sensor = volume(AimHit::KindCharacter, 3, phystest::at(0.375f, 0.125f, 3), false);
    EXPECT_EQ(aimDown(0.375f, 0.125f).kind, AimHit::KindCharacter);
    sensor->getRigidBody()->setCollisionFlags(sensor->getRigidBody()->getCollisionFlags() |
                                              btCollisionObject::CF_NO_CONTACT_RESPONSE);
    EXPECT_EQ(aimDown(0.375f, 0.125f).kind, 1);
}

// A ray that passes through the object it ignores sees what lies behind it; one that ends short
// of everything sees nothing.
TEST_F(AimWorld, CastRayNotMeSeesPastTheIgnoredObject) {
    struct Case {
        btVector3 start;
        btVector3 direction;
        const btCollisionObject* ignore;
        bool hit;
        float fraction;
    };
    const btCollisionObject* block = blockProxy->getRigidBody();
    const Case cases[] = {
        {{0.375f, 0.125f, 5.0f}, {0, 0, -10}, nullptr, true, 0.275f},    // the block's top at z 2.25
        {{0.375f, 0.125f, 5.0f}, {0, 0, -10}, block, true, 0.5f},        // through it to the ground
        {{0.375f, 0.125f, 5.0f}, {0, 0, -2}, nullptr, false, 0.0f},      // ends above the block
        {{0.375f, 0.125f, 5.0f}, {0, 0, 10}, nullptr, false, 0.0f},      // looks up
        {{0.375f, 0.125f, 5.0f}, {0, 0, -10}, &slab.body, true, 0.275f}, // the block is still there
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        AimHit hit;
        EXPECT_EQ(physics->castRayNotMe(cases[i].start, cases[i].direction, cases[i].ignore, hit),
                  cases[i].hit)
            << "case " << i;
        if (cases[i].hit) {
            EXPECT_NEAR(hit.fraction, cases[i].fraction, 0.002f) << "case " << i;
        }
    }
}
