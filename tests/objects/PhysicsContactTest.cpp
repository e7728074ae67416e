#include "PhysicsTestSupport.h"

#include "objects/physics/CollisionSoundRing.h"
#include "objects/physics/ContactCallbacks.h"
#include "objects/physics/MyCollisionDispatcher.h"
#include "objects/physics/Physics.h"

#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace phystest;

namespace {

constexpr float Frame = PhysicsBase::FixedStep;

// Installs a collision-sound ring while it lives.
struct InstalledRing {
    InstalledRing() { CollisionSoundRing::install(&ring); }
    ~InstalledRing() { CollisionSoundRing::install(nullptr); }
    std::vector<CollisionContactRecord> current() const {
        std::vector<CollisionContactRecord> out;
        const int index = ring.getCurrentIndex();
        for (int i = 0; i < ring.getCount(index); ++i) {
            out.push_back(ring.getRecord(index, i));
        }
        return out;
    }
    CollisionSoundRing ring;
};

// A physics task on two workers over a slab of terrain whose top lies at z = 0.
class ContactWorld : public ::testing::Test {
protected:
    ContactWorld() : slab(btVector3(20, 20, 1), at(0, 0, -1)) {
        physics = makeAligned<Physics>();
        physics->initWithWorkers(2);
        physics->addStaticObject(&slab.body);
        physics->synchronize(0.0f); // nothing left over from an earlier world
    }
    ~ContactWorld() override {
        const PhysicsBase::BodyMap bodies = physics->getBodies();
        for (const auto& [id, proxy] : bodies) {
            physics->removeBody(proxy);
        }
        physics->removeStaticObject(&slab.body);
        physics->shutdown();
    }

    std::shared_ptr<BodyPhysicsProxy> addBox(int32_t id, const btTransform& pose, const btVector3& velocity,
                                             const btVector3& half = btVector3(0.25f, 0.25f, 0.25f)) {
        auto proxy = makeDynamicBox(id, pose, shapes.box(half));
        proxy->getRigidBody()->setLinearVelocity(velocity);
        EXPECT_TRUE(physics->addBody(proxy));
        return proxy;
    }

    // One frame as the task manager runs it: the task's run, then its synchronize.
    const std::vector<PhysicsImpact>& frame() {
        physics->run(Frame);
        physics->synchronize(Frame);
        return physics->getImpacts();
    }

    // The contact points between two rigid bodies in the dispatcher's manifolds.
    std::vector<btManifoldPoint> contactsBetween(const btCollisionObject* a,
                                                 const btCollisionObject* b) const {
        std::vector<btManifoldPoint> points;
        MyCollisionDispatcher* dispatcher = physics->getDispatcher();
        for (int m = 0; m < dispatcher->getNumManifolds(); ++m) {
            const btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(m);
            if ((manifold->getBody0() == a && manifold->getBody1() == b) ||
                (manifold->getBody0() == b && manifold->getBody1() == a)) {
                for (int c = 0; c < manifold->getNumContacts(); ++c) {
                    points.push_back(manifold->getContactPoint(c));
                }
            }
        }
        return points;
    }

    Terrain slab;
    ShapeStore shapes;
    std::shared_ptr<Physics> physics;
};

} // namespace

// A body dropping onto the terrain faster than 6 units per second leaves impact records; one at 5
// leaves none.
TEST_F(ContactWorld, DroppingAtSevenUnitsASecondMakesImpactsAndAtFiveNone) {
    struct Case {
        float speed;
        bool impacts;
    };
    for (const Case c : {Case{7.0f, true}, Case{5.0f, false}}) {
        SCOPED_TRACE(c.speed);
        auto box = addBox(3, at(5, 5, 0.27f), btVector3(0, 0, -c.speed));
        std::vector<PhysicsImpact> seen;
        for (int i = 0; i < 10; ++i) {
            const auto& impacts = frame();
            seen.insert(seen.end(), impacts.begin(), impacts.end());
        }
        EXPECT_EQ(!seen.empty(), c.impacts);
        for (const PhysicsImpact& impact : seen) {
            EXPECT_EQ(impact.bodyId, 3);
            EXPECT_EQ(impact.kind, PhysicsImpact::KindBody);
            EXPECT_LT(impact.direction.z, -0.99f); // from the body into the ground
            EXPECT_NEAR(impact.point.z, 0.0f, 0.2f);
            EXPECT_LT(impact.linearVelocity.z, -6.0f);
            EXPECT_FLOAT_EQ(impact.point.w, 0.0f);
        }
        physics->removeBody(box);
    }
}

// Twenty-five boxes hit the ground in the same substep with four contact points each: the
// frame hands over 64 impacts, the rest are dropped, and the count starts from 0 again.
TEST_F(ContactWorld, TheSixtyFifthImpactOfAFrameIsDropped) {
    int32_t id = 1;
    for (int x = 0; x < 5; ++x) {
        for (int y = 0; y < 5; ++y) {
            addBox(id++, at(x * 1.0f, y * 1.0f, 0.27f), btVector3(0, 0, -10));
        }
    }
    size_t most = 0;
    size_t last = 0;
    for (int i = 0; i < 20; ++i) {
        last = frame().size();
        most = std::max(most, last);
        EXPECT_EQ(recordedImpactCount(), 0);
    }
    EXPECT_EQ(most, static_cast<size_t>(MaxImpactsPerFrame));
    EXPECT_EQ(last, 0u); // at rest: no more impacts
}

// Two bodies that meet in the air make no impact but contact records, the lower id first and the
// normal pointing from it to the other, whichever order the library has them in.
TEST_F(ContactWorld, TwoBodiesColliding) {
    for (const bool lowFirst : {true, false}) {
        SCOPED_TRACE(lowFirst);
        InstalledRing ring;
        std::shared_ptr<BodyPhysicsProxy> low;
        std::shared_ptr<BodyPhysicsProxy> high;
        if (lowFirst) {
            low = addBox(4, at(-0.3f, 0, 5), btVector3(3, 0, 0));
            high = addBox(9, at(0.3f, 0, 5), btVector3(-3, 0, 0));
        } else {
            high = addBox(9, at(0.3f, 0, 5), btVector3(-3, 0, 0));
            low = addBox(4, at(-0.3f, 0, 5), btVector3(3, 0, 0));
        }
        low->setRevision(3);
        high->setRevision(5);
        high->setConnectedGroup(2);
        std::vector<PhysicsImpact> impacts;
        for (int i = 0; i < 4; ++i) {
            const auto& frameImpacts = frame();
            impacts.insert(impacts.end(), frameImpacts.begin(), frameImpacts.end());
        }
        EXPECT_TRUE(impacts.empty());
        const std::vector<CollisionContactRecord> records = ring.current();
        ASSERT_FALSE(records.empty());
        for (const CollisionContactRecord& r : records) {
            EXPECT_EQ(r.firstId, 4);
            EXPECT_EQ(r.secondId, 9);
            EXPECT_EQ(r.firstRevision, 3);
            EXPECT_EQ(r.secondRevision, 5);
            EXPECT_EQ(r.firstChild, 0);
            EXPECT_EQ(r.secondChild, 0);
            EXPECT_EQ(r.firstGroup, 0);
            EXPECT_EQ(r.secondGroup, 2);
            EXPECT_GT(r.normal.x, 0.99f);
            EXPECT_LT(r.firstPoint.x, r.secondPoint.x + 0.05f);
            EXPECT_FLOAT_EQ(r.weight, 1.0f);
            EXPECT_EQ(r.surface, 0);
        }
        physics->removeBody(low);
        physics->removeBody(high);
    }
}

// A body sliding on the terrain makes records whose second side is the terrain: no id, no
// revision, the terrain shape's surface value, zero velocities.
TEST_F(ContactWorld, ContactWithTheTerrainCarriesItsSurface) {
    InstalledRing ring;
    slab.shape.setUserIndex(6);
    addBox(2, at(0, 0, 0.26f), btVector3(4, 0, 0));
    for (int i = 0; i < 3; ++i) {
        frame();
    }
    const std::vector<CollisionContactRecord> records = ring.current();
    ASSERT_FALSE(records.empty());
    for (const CollisionContactRecord& r : records) {
        EXPECT_EQ(r.firstId, 2);
        EXPECT_EQ(r.secondId, -1);
        EXPECT_EQ(r.secondRevision, 0);
        EXPECT_EQ(r.secondChild, -1);
        EXPECT_EQ(r.secondGroup, -1);
        EXPECT_EQ(r.surface, 6);
        EXPECT_LT(r.normal.z, -0.99f);
        EXPECT_GT(r.firstLinearVelocity.x, 0.5f);
        EXPECT_FLOAT_EQ(r.secondLinearVelocity.x, 0.0f);
        EXPECT_FLOAT_EQ(r.secondPointVelocity.x, 0.0f);
    }
    slab.shape.setUserIndex(0);
}

// A character's capsule hitting the ground hard makes neither impacts nor contact records.
TEST_F(ContactWorld, ACharacterCapsuleMakesNeither) {
    InstalledRing ring;
    btCapsuleShapeZ capsule(0.3f, 1.0f);
    auto proxy = std::make_shared<BodyPhysicsProxy>(at(0, 0, 0.82f));
    btVector3 inertia;
    capsule.calculateLocalInertia(80.0f, inertia);
    btRigidBody::btRigidBodyConstructionInfo info(80.0f, nullptr, &capsule, inertia);
    info.m_startWorldTransform = at(0, 0, 0.82f);
    proxy->setRigidBody(new btRigidBody(info));
    proxy->getRigidBody()->setCollisionFlags(btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    proxy->getRigidBody()->setLinearVelocity(btVector3(0, 0, -8));
    proxy->setBodyId(-5);
    ASSERT_TRUE(physics->addBody(proxy));
    size_t impacts = 0;
    for (int i = 0; i < 10; ++i) {
        impacts += frame().size();
    }
    EXPECT_FALSE(contactsBetween(proxy->getRigidBody(), &slab.body).empty());
    EXPECT_EQ(impacts, 0u);
    EXPECT_TRUE(ring.current().empty());
    physics->removeBody(proxy); // before the capsule shape goes
}

// A box resting on a static creation: both carry proxies, nothing moves, no contact record.
TEST_F(ContactWorld, RestingBodiesMakeNoContactRecords) {
    InstalledRing ring;
    auto floor = makeStaticBox(1, at(0, 0, 0.5f), shapes.box(btVector3(2, 2, 0.5f)));
    ASSERT_TRUE(physics->addBody(floor));
    auto box = addBox(2, at(0, 0, 1.25f), btVector3(0, 0, 0));
    for (int i = 0; i < 30; ++i) {
        frame();
    }
    ASSERT_EQ(box->getRigidBody()->getActivationState(), ACTIVE_TAG);
    ring.ring.advance();
    frame();
    EXPECT_FALSE(contactsBetween(box->getRigidBody(), floor->getRigidBody()).empty());
    EXPECT_TRUE(ring.current().empty());
}

// Contacts between two bodies of one non-zero group lose friction and restitution; with group
// 0, or two different groups, the library's combined values stay.
TEST_F(ContactWorld, NoFrictionInsideAGroup) {
    struct Case {
        int32_t lowerGroup;
        int32_t upperGroup;
        bool cleared;
    };
    for (const Case c : {Case{7, 7, true}, Case{0, 0, false}, Case{7, 8, false}}) {
        SCOPED_TRACE(c.lowerGroup * 100 + c.upperGroup);
        auto lower = addBox(1, at(0, 0, 0.25f), btVector3(0, 0, 0));
        auto upper = addBox(2, at(0, 0, 0.75f), btVector3(0, 0, 0));
        for (const auto& proxy : {lower, upper}) {
            proxy->getRigidBody()->setRestitution(0.5f);
        }
        lower->setConnectedGroup(c.lowerGroup);
        upper->setConnectedGroup(c.upperGroup);
        for (int i = 0; i < 3; ++i) {
            frame();
        }
        const std::vector<btManifoldPoint> between =
            contactsBetween(lower->getRigidBody(), upper->getRigidBody());
        ASSERT_FALSE(between.empty());
        for (const btManifoldPoint& point : between) {
            EXPECT_FLOAT_EQ(point.m_combinedFriction, c.cleared ? 0.0f : 2.35f * 2.35f);
            EXPECT_FLOAT_EQ(point.m_combinedRestitution, c.cleared ? 0.0f : 0.25f);
        }
        // The terrain contact keeps its friction in every case.
        for (const btManifoldPoint& point : contactsBetween(lower->getRigidBody(), &slab.body)) {
            EXPECT_FLOAT_EQ(point.m_combinedFriction, 2.35f * 2.35f);
        }
        physics->removeBody(upper);
        physics->removeBody(lower);
    }
}

// The ring's current buffer takes 128 records and drops the rest; moving the ring on (as the
// World's step hook does before every substep) empties the next buffer and keeps the full one.
TEST_F(ContactWorld, ContactRecordsBeyondABufferAreDroppedUntilTheRingMovesOn) {
    InstalledRing ring;
    int32_t id = 1;
    for (int x = 0; x < 5; ++x) {
        for (int y = 0; y < 5; ++y) {
            addBox(id++, at(x * 1.0f, y * 1.0f, 0.25f), btVector3(4, 0, 0))
                ->getRigidBody()
                ->setFriction(0.1f);
        }
    }
    for (int i = 0; i < 3; ++i) {
        frame();
    }
    EXPECT_EQ(ring.ring.getCount(0), CollisionSoundRing::RecordsPerBuffer);

    physics->setTickCallback([&ring](float) { ring.ring.advance(); });
    frame();
    EXPECT_EQ(ring.ring.getCurrentIndex(), 1);
    EXPECT_EQ(ring.ring.getCount(0), CollisionSoundRing::RecordsPerBuffer);
    EXPECT_GT(ring.ring.getCount(1), 0);
    EXPECT_LT(ring.ring.getCount(1), CollisionSoundRing::RecordsPerBuffer); // one substep's worth
    for (int i = 0; i < 4; ++i) {
        frame();
    }
    EXPECT_EQ(ring.ring.getCurrentIndex(), 1); // 5 substeps: round the four buffers and one on
    physics->setTickCallback(nullptr);
}

// Bodies of any weight come to rest on the ground instead of sinking into it: one box alone (an
// island the mixed solver takes) and a row of boxes touching each other (one island too large
// for it, solved by the sequential iterations).
TEST_F(ContactWorld, LightAndHeavyBodiesRestOnTheGround) {
    struct Case {
        const char* name;
        float mass;
        int count;
    };
    const Case cases[] = {
        {"one box of mass 1", 1.0f, 1},
        {"one box of mass 500", 500.0f, 1},
        {"one box of mass 5000", 5000.0f, 1},
        {"a row of 30 boxes of mass 500", 500.0f, 30},
    };
    int32_t nextId = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::shared_ptr<BodyPhysicsProxy>> boxes;
        for (int i = 0; i < c.count; ++i) {
            auto proxy = makeDynamicBox(nextId++, at(float(i - c.count / 2), 0.0f, 1.5f),
                                        shapes.box(btVector3(0.5f, 0.5f, 0.5f)), c.mass);
            ASSERT_TRUE(physics->addBody(proxy));
            boxes.push_back(proxy);
        }
        for (int i = 0; i < 160; ++i) {
            frame();
        }
        for (const auto& proxy : boxes) {
            btVector3 low;
            btVector3 high;
            proxy->getRigidBody()->getAabb(low, high);
            // The box's bottom (its bounds reach a margin further) lies on the ground's top at 0.
            EXPECT_NEAR(low.z(), 0.0f, 0.1f);
            EXPECT_LT(proxy->getRigidBody()->getLinearVelocity().length(), 0.05f);
        }
        for (const auto& proxy : boxes) {
            physics->removeBody(proxy);
        }
    }
}
