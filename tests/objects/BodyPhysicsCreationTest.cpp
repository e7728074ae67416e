// Physics of the three body kinds built from their parts, and the kind changes between them
// through the registry.

#include "ObjectModelTestSupport.h"

#include "objects/model/GOMBase.h"
#include "objects/model/GhostBody.h"
#include "objects/physics/BodyPhysicsBuilder.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "objects/physics/DynamicMotionState.h"
#include "objects/physics/PhysicsBase.h"
#include "objects/shapes/CylinderShape.h"
#include "platform/peer/BitStream.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace objtest;

namespace {

btTransform at(float x, float y, float z) {
    return btTransform(btQuaternion::getIdentity(), btVector3(x, y, z));
}

void expectNear(const btVector3& actual, const btVector3& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
    EXPECT_NEAR(actual.z(), expected.z(), tolerance);
}

// Compares rotations as matrix rows, not quaternions, because q and -q describe the same rotation
// and would differ component by component.
void expectNear(const btTransform& actual, const btTransform& expected, float tolerance = 1e-5f) {
    for (int row = 0; row < 3; ++row) {
        expectNear(actual.getBasis()[row], expected.getBasis()[row], tolerance);
    }
    expectNear(actual.getOrigin(), expected.getOrigin(), tolerance);
}

// The part is given its own shared pointer after construction, since no such pointer exists while
// the constructor runs.
std::shared_ptr<ChildShape> makeCylinderPart(const Vec3i& cell) {
    auto shape = makeAligned<CylinderShape>(blockUuid, 0u, 4, 1, 0.1f, 0, 1000.0f);
    auto part = makeAligned<ChildShape>(cell, Vec3i(0, 0, 1), Vec3i(1, 0, 0), shape, 0);
    part->setSelf(part);
    return part;
}

// A pose with an oblique rotation and three different offsets. A product taken in the wrong order,
// or a rotation left out, changes the result here, whereas it could go unnoticed with an
// axis-aligned pose.
const btTransform Turned(btQuaternion(btVector3(0.3f, -1.0f, 0.5f).normalized(), 1.1f),
                         btVector3(3.0f, -2.0f, 7.5f));

} // namespace

// ---- dynamic bodies ------------------------------------------------------------------------

TEST(BodyPhysicsCreationTest, TwoEqualBlocksAreSimulatedAboutTheirMidpoint) {
    auto body = makeBody<DynamicBody>(12, Turned);
    body->addChildShape(makePart({0, 0, 0}));
    body->addChildShape(makePart({1, 0, 0}));
    body->setConnectedGroup(6);

    auto proxy = body->createPhysics();
    ASSERT_NE(proxy, nullptr);
    const btRigidBody& simulated = *proxy->getRigidBody();

    // The parts' centres lie at x 0.125 and 0.375 (cells of 0.25): the centre of mass is 0.25.
    const btTransform principal = at(0.25f, 0.125f, 0.125f);
    // The local offset is the inverse of the centre-of-mass frame, so the simulated pose times the
    // offset leads back to the body's origin: Turned * principal * principal inverse = Turned. The
    // two getWorldTransform checks below rely on this.
    expectNear(proxy->getLocalOffset(), principal.inverse());
    const btCompoundShape& compound = *proxy->getShape();
    ASSERT_EQ(compound.getNumChildShapes(), 2);
    // Child positions are relative to the centre of mass: 0.125 - 0.25 = -0.125 for the first
    // block and 0.375 - 0.25 = 0.125 for the second. There is no rotation, as the body's axes are
    // already principal.
    expectNear(compound.getChildTransform(0), at(-0.125f, 0, 0));
    expectNear(compound.getChildTransform(1), at(0.125f, 0, 0));
    // The compound refers to the shape's own stored collision shape, not to a copy. Bullet's
    // compound does not own its children, so a part's shape has to stay alive as long as a
    // compound uses it.
    EXPECT_EQ(compound.getChildShape(0), body->getChildShape(0)->getShape()->getStoredCollisionShape());

    auto* motionState = dynamic_cast<DynamicMotionState*>(proxy->getMotionState());
    ASSERT_NE(motionState, nullptr);
    EXPECT_EQ(motionState->getBodyId(), 12);
    // The motion state and the rigid body both hold the centre-of-mass pose, not the body's
    // origin. Code that needs the origin has to go through the proxy, which applies the local
    // offset.
    expectNear(motionState->getTransform(), Turned * principal);
    expectNear(simulated.getWorldTransform(), Turned * principal);
    expectNear(proxy->getWorldTransform(false), Turned);
    expectNear(proxy->getWorldTransform(true), Turned);

    // Mass summed over the parts (two blocks of 1000 per cubic unit, 1/64 each).
    EXPECT_FLOAT_EQ(body->getMass(), 31.25f);
    // Bullet stores the inverse of the mass, and zero there means a body that forces cannot move.
    EXPECT_FLOAT_EQ(simulated.getInvMass(), 1.0f / 31.25f);
    // Two boxes of half extent h (the collision box, a little inside the cell) 0.125 either side
    // of the centre of mass.
    const float h = 0.121f;
    // A box's moment about its own centre is m/12 times the sum of two squared edges. With edges
    // of 2h that sum is 8h², which gives about 0.1525 for a block of 15.625.
    const float own = 15.625f / 12.0f * (8.0f * h * h);
    // The parallel axis theorem adds m·d² = 15.625 · 0.125² ≈ 0.2441. It applies to y and z alone:
    // the x axis runs through both centres, so the x moment stays at twice the block's own value.
    // The totals are about 0.305 for x and 0.793 for y and z.
    const float shifted = own + 15.625f * 0.125f * 0.125f;
    expectNear(simulated.getLocalInertia(), btVector3(2 * own, 2 * shifted, 2 * shifted), 1e-4f);

    EXPECT_FLOAT_EQ(simulated.getLinearDamping(), 0.2f);
    EXPECT_FLOAT_EQ(simulated.getAngularDamping(), 0.3f);
    EXPECT_FLOAT_EQ(simulated.getFriction(), 2.35f);
    EXPECT_FLOAT_EQ(simulated.getRestitution(), 0.0f);
    EXPECT_FLOAT_EQ(simulated.getRollingFriction(), 0.0f);
    EXPECT_FLOAT_EQ(simulated.getLinearSleepingThreshold(), 0.8f);
    EXPECT_FLOAT_EQ(simulated.getAngularSleepingThreshold(), 0.5f);
    EXPECT_FLOAT_EQ(simulated.getContactProcessingThreshold(), 0.02f);
    // The comparison is exact, so the static and kinematic flags must be absent as well as the
    // callback flag present.
    EXPECT_EQ(simulated.getCollisionFlags(), btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    // Bullet's callbacks deliver collision objects, and this pointer leads from one of them back
    // to its proxy. It is a raw pointer and keeps nothing alive.
    EXPECT_EQ(simulated.getUserPointer(), proxy.get());

    EXPECT_EQ(proxy->getBodyId(), 12);
    // The proxy carries the revision of the body it was built from, so a body that has changed
    // since can be told from its physics.
    EXPECT_EQ(proxy->getRevision(), body->getRevision());
    EXPECT_EQ(proxy->getConnectedGroup(), 6);
    EXPECT_TRUE(proxy->isDynamic());
    EXPECT_FALSE(proxy->isOutsideWorld());
}

// Uses blocks of different length, so that the centre of mass lies off the geometric middle of the
// pair. An average of the centres without weights would give 0.375 instead of the right value.
TEST(BodyPhysicsCreationTest, PrincipalAxesFollowUnequalMasses) {
    auto body = makeBody<DynamicBody>(1);
    body->addChildShape(makePart({0, 0, 0}, {1, 1, 1})); // 15.625
    body->addChildShape(makePart({1, 0, 0}, {3, 1, 1})); // 46.875, centre x 0.625
    auto proxy = body->createPhysics();
    // Weighted by mass: (1.953125 + 29.296875) / 62.5 = 0.5. The second block starts at x 0.25 and
    // is 0.75 long, hence its centre at 0.625.
    const float centre = (15.625f * 0.125f + 46.875f * 0.625f) / 62.5f;
    EXPECT_FLOAT_EQ(1.0f / proxy->getRigidBody()->getInvMass(), 62.5f);
    // The body's origin stays at identity although the simulated frame sits at x 0.5, because the
    // local offset cancels the shift.
    expectNear(proxy->getWorldTransform(false), btTransform::getIdentity());
    expectNear(proxy->getRigidBody()->getWorldTransform().getOrigin(), btVector3(centre, 0.125f, 0.125f));
}

// Two blocks whose masses have two equal principal moments, so that every pair of axes in their
// plane is principal. The host and a player hold a body's parts in different orders (a player
// attaches them in the order their updates come), and a player reads the host's centre-of-mass
// states with its own local offset: the frame must be the same whichever order the parts are in,
// while the compound keeps the parts' index order.
TEST(BodyPhysicsCreationTest, TheSimulatedFrameDoesNotDependOnTheOrderOfTheParts) {
    struct Case {
        const char* what;
        Vec3i firstCell, firstSize, secondCell, secondSize;
    };
    // The two cubes show the ambiguity plainly. The line through their centres has the smallest
    // moment, and the two directions across it have equal ones, so a solver may return those at
    // any angle around that line.
    const Case cases[] = {
        {"a bar across the top of a slab", {0, 0, 0}, {4, 2, 1}, {2, 0, 1}, {2, 4, 1}},
        {"a slab under a bar, reaching back", {0, 0, 0}, {2, 4, 1}, {-2, 0, 1}, {4, 2, 1}},
        {"two cubes apart on a diagonal", {0, 0, 0}, {1, 1, 1}, {-4, 4, 0}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::shared_ptr<BodyPhysicsProxy> proxies[2];
        for (int order = 0; order < 2; ++order) {
            auto body = makeBody<DynamicBody>(3, Turned);
            // The values 40 and 41 belong to the parts and not to their places in the list, so
            // each part is identical in both passes and nothing but the order of attaching
            // differs.
            auto first = makePart(c.firstCell, c.firstSize, FacesAll, 40);
            auto second = makePart(c.secondCell, c.secondSize, FacesAll, 41);
            body->addChildShape(order == 0 ? first : second);
            body->addChildShape(order == 0 ? second : first);
            // The body goes out of scope at the end of the pass while its proxy stays in the
            // array. The comparisons after the loop therefore read just the offset and the poses,
            // not the parts' shapes.
            proxies[order] = body->createPhysics();
            ASSERT_NE(proxies[order], nullptr);
            const btCompoundShape& compound = *proxies[order]->getShape();
            ASSERT_EQ(compound.getNumChildShapes(), 2);
            for (int i = 0; i < 2; ++i) {
                EXPECT_EQ(compound.getChildShape(i),
                          body->getChildShape(uint32_t(i))->getShape()->getStoredCollisionShape());
            }
        }
        expectNear(proxies[1]->getLocalOffset(), proxies[0]->getLocalOffset(), 1e-6f);
        // The tolerance is wider than for the offset, since multiplying by Turned adds rounding at
        // coordinates of up to 7.5.
        expectNear(proxies[1]->getRigidBody()->getWorldTransform(),
                   proxies[0]->getRigidBody()->getWorldTransform(), 1e-5f);
        expectNear(proxies[1]->getWorldTransform(false), Turned);
    }
}

// Only a lone cylinder gets rolling friction along its axis.
TEST(BodyPhysicsCreationTest, LoneCylinderGetsAnisotropicRollingFriction) {
    struct Case {
        const char* name;
        int cylinders;
        int boxes;
        bool anisotropic;
    };
    const Case cases[] = {{"one cylinder", 1, 0, true},
                          {"one box", 0, 1, false},
                          {"two cylinders", 2, 0, false},
                          {"cylinder and box", 1, 1, false}};
    for (const Case& c : cases) {
        auto body = makeBody<DynamicBody>(1);
        for (int i = 0; i < c.cylinders; ++i) {
            // Ten cells between neighbours, or 2.5 units, with the boxes in a row of their own at
            // y cell 10, so that the mixed case does not put both parts in one cell.
            body->addChildShape(makeCylinderPart({i * 10, 0, 0}));
        }
        for (int i = 0; i < c.boxes; ++i) {
            body->addChildShape(makePart({i * 10, 10, 0}));
        }
        auto proxy = body->createPhysics();
        const btRigidBody& simulated = *proxy->getRigidBody();
        // Bullet keeps separate bits for ordinary and rolling anisotropic friction. Asking for the
        // rolling bit means that ordinary anisotropy alone would not pass.
        EXPECT_EQ(simulated.hasAnisotropicFriction(btCollisionObject::CF_ANISOTROPIC_ROLLING_FRICTION),
                  c.anisotropic)
            << c.name;
        // The vector is checked only when the flag is set. It scales friction by local axis,
        // keeping it in full on x and removing it on y and z, and it differs from Bullet's default
        // of (1, 1, 1).
        if (c.anisotropic) {
            // The cylinder's axis is x.
            EXPECT_EQ(simulated.getAnisotropicFriction(), btVector3(1, 0, 0));
        }
    }
}

// Without parts the total mass is zero, so a centre of mass found by dividing by it would be 0/0.
// The build has to handle this case and still return a usable proxy.
TEST(BodyPhysicsCreationTest, DynamicBodyWithoutPartsHasNoNaN) {
    auto body = makeBody<DynamicBody>(1, at(1, 2, 3));
    auto proxy = body->createPhysics();
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->getShape()->getNumChildShapes(), 0);
    // This also catches NaN: the difference test inside EXPECT_NEAR is false for NaN, so the check
    // fails.
    expectNear(proxy->getWorldTransform(false), at(1, 2, 3));
    EXPECT_EQ(proxy->getRigidBody()->getInvMass(), 0.0f);
}

// A part whose shape was resized gets a fresh collision shape at the next build; an up-to-date
// one is reused.
TEST(BodyPhysicsCreationTest, OutdatedCollisionShapeIsMadeAnew) {
    auto part = makePart({0, 0, 0}, {1, 1, 1});
    // The downcast is unchecked and holds because makePart builds box shapes. setSize below needs
    // the concrete type.
    auto& shape = static_cast<BoxShape&>(*part->getShape());
    btCollisionShape* first = BodyPhysicsBuilder::partCollisionShape(*part);
    ASSERT_NE(first, nullptr);
    // With nothing changed in between, the second call returns the same pointer, so repeated
    // builds share one collision shape.
    EXPECT_EQ(BodyPhysicsBuilder::partCollisionShape(*part), first);
    // Resizing marks the stored collision shape as outdated without replacing it. The replacement
    // happens in partCollisionShape, which also clears the mark.
    ASSERT_TRUE(shape.setSize({2, 1, 1}));
    ASSERT_TRUE(shape.isCollisionShapeOutdated());
    // The new pointer is not compared with the first, because an allocator may reuse a freed
    // address. The box's size is checked instead.
    btCollisionShape* second = BodyPhysicsBuilder::partCollisionShape(*part);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(shape.isCollisionShapeOutdated());
    const auto* box = static_cast<const btBoxShape*>(second);
    // Two cells give a half extent of 0.25, less the same 0.004 inset that turns 0.125 into 0.121
    // for one cell. The getter with margin is the right one, as Bullet keeps the box's inner
    // extents reduced by the collision margin.
    EXPECT_NEAR(box->getHalfExtentsWithMargin().x(), 0.246f, 1e-6f);
}

// ---- static and ghost bodies ---------------------------------------------------------------

TEST(BodyPhysicsCreationTest, StaticBodyKeepsItsFrameAndHasNoMass) {
    struct Case {
        int32_t liftId;
        int flags;
    };
    // The expected flags are sums of Bullet's bits: 9 is static (1) plus custom material callback
    // (8), and 10 is kinematic (2) plus the same 8. Lift ids -1 and 0 both give a static body, and
    // the positive id 5 gives a kinematic one.
    for (const Case c : {Case{-1, 9}, Case{0, 9}, Case{5, 10}}) {
        auto body = makeBody<StaticBody>(4, Turned);
        // The lift id is set before createPhysics, because the collision flags are chosen from it
        // during the build.
        static_cast<StaticBody&>(*body).setLiftId(c.liftId);
        body->addChildShape(makePart({0, 0, 0}));
        body->addChildShape(makePart({4, 0, 0}, {1, 2, 1}));
        auto proxy = body->createPhysics();
        const btRigidBody& simulated = *proxy->getRigidBody();
        EXPECT_EQ(simulated.getCollisionFlags(), c.flags) << "lift id " << c.liftId;
        EXPECT_EQ(simulated.getInvMass(), 0.0f);
        EXPECT_EQ(proxy->getMotionState(), nullptr);
        // Exact equality is right here: a static body is not moved to its centre of mass, so its
        // pose reaches the rigid body with no arithmetic that could round it.
        EXPECT_TRUE(proxy->getLocalOffset() == btTransform::getIdentity());
        EXPECT_TRUE(simulated.getWorldTransform() == Turned);
        EXPECT_FLOAT_EQ(simulated.getFriction(), 2.35f);
        EXPECT_FALSE(proxy->isDynamic());
        EXPECT_FALSE(proxy->isOutsideWorld());
        const btCompoundShape& compound = *proxy->getShape();
        // Children are placed straight in the body's frame, with no centre of mass subtracted: x
        // is 4 · 0.25 + 0.125 = 1.125, and y is half of two cells, 0.25.
        ASSERT_EQ(compound.getNumChildShapes(), 2);
        // The centre of a part at cell (4, 0, 0) of half extents (0.125, 0.25, 0.125).
        expectNear(compound.getChildTransform(1), at(1.125f, 0.25f, 0.125f));
        expectNear(proxy->getWorldTransform(false), Turned);
    }
}

// A ghost still gets a proxy and a rigid body, but the proxy is marked to stay out of the world.
// Its flags are the static bit alone, without the material callback that static and dynamic bodies
// carry.
TEST(BodyPhysicsCreationTest, GhostBodyStaysOutsideTheWorld) {
    auto body = makeBody<GhostBody>(8, at(0, 0, 5));
    body->addChildShape(makePart({0, 0, 0}));
    auto proxy = body->createPhysics();
    EXPECT_TRUE(proxy->isOutsideWorld());
    EXPECT_EQ(proxy->getRigidBody()->getCollisionFlags(), btCollisionObject::CF_STATIC_OBJECT);
    EXPECT_EQ(proxy->getRigidBody()->getInvMass(), 0.0f);
    EXPECT_EQ(proxy->getBodyId(), 8);
}

// ---- update data with physics --------------------------------------------------------------

TEST(BodyPhysicsCreationTest, DynamicUpdateUsesAndMovesThePhysics) {
    auto physics = makeAligned<PhysicsBase>();
    GOMBase registry(physics);
    registry.initialize();
    auto body = makeBody<DynamicBody>(3, at(0, 0, 0));
    body->addChildShape(makePart({0, 0, 0}));
    // The body is entered in the registry and its proxy in the physics before any update is
    // written or read. The replica and the host below are in neither, so they work from their own
    // transforms.
    registry.addBody(body);
    auto proxy = body->createPhysics();
    physics->addBody(proxy);

    // The update carries the body origin that the physics reports, not the stale transform.
    proxy->getRigidBody()->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(5, 6, 7)));
    BitStream out;
    body->serializeUpdate(0, out, false);
    auto replica = makeBody<DynamicBody>(3);
    replica->addChildShape(makePart({0, 0, 0}));
    replica->deserializeUpdate(out);
    // The simulated centre was put at (5, 6, 7), and a single block's centre lies 0.125 from the
    // body's origin on each axis, so the origin sent is (4.875, 5.875, 6.875). The body's own
    // transform is still zero at that point, and sending it would fail here.
    expectNear(replica->getTransform(), at(4.875f, 5.875f, 6.875f));

    // Reading an update places the simulated body and the motion state at its centre of mass.
    const btTransform pose(btQuaternion(btVector3(0, 0, 1), SIMD_HALF_PI), btVector3(10, 0, 2));
    // The host has no physics, so its update carries the pose it was made with. Its id is 9 while
    // the reader's is 3, and the pose is still applied: matching an update to its body is not left
    // to deserializeUpdate.
    auto host = makeBody<DynamicBody>(9, pose);
    BitStream in;
    host->serializeUpdate(0, in, false);
    body->setAuthoritative(false);
    body->deserializeUpdate(in);
    // The quarter turn about z takes the offset (0.125, 0.125) to (-0.125, 0.125), so the centre
    // lands at (9.875, 0.125, 2.125).
    const btTransform centre = pose * at(0.125f, 0.125f, 0.125f);
    expectNear(proxy->getRigidBody()->getWorldTransform(), centre);
    // The motion state has to move along with the rigid body. If just one were updated, the two
    // would report different poses until the next time they were synchronised.
    expectNear(static_cast<DynamicMotionState*>(proxy->getMotionState())->getTransform(), centre);
    expectNear(proxy->getWorldTransform(false), pose);
    physics->removeBody(proxy);
}

// ---- through the registry: physics built, and kind changes ---------------------------------

namespace {

// Runs conversions against a real physics world that the whole suite shares, while the registry is
// new for each test. Body counts in that world are meaningful only if each test leaves it empty,
// which the destructor sees to.
class BodyKindChangeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        physics = makeAligned<PhysicsBase>();
        physics->initWithWorkers(1);
    }
    static void TearDownTestSuite() { physics.reset(); }

    // The registry can take the shared world here because GoogleTest runs SetUpTestSuite before it
    // constructs the first fixture.
    BodyKindChangeTest() : registry(physics) { registry.initialize(); }
    ~BodyKindChangeTest() override {
        // Iterates over a copy of the map, since removeBody changes the original and would
        // invalidate the loop's iterators.
        const PhysicsBase::BodyMap left = physics->getBodies();
        for (const auto& [id, proxy] : left) {
            physics->removeBody(proxy);
        }
    }

    std::shared_ptr<ChildShape> block(const Vec3i& cell) {
        auto shape = makeAligned<BoxShape>(blockUuid, 0u, Vec3i(1, 1, 1), 1000.0f, false);
        return registry.createChildShape(cell, {1, 0, 0}, {0, 0, 1}, shape);
    }

    // A body of the kind with two box parts side by side, its physics built.
    std::shared_ptr<RigidBody> twoBoxBody(std::shared_ptr<RigidBody> body) {
        registry.attachChildShape(body, block({0, 0, 0}));
        registry.attachChildShape(body, block({1, 0, 0}));
        // The registry builds the missing physics in this update, so a test can ask for the proxy
        // right after. A time of zero keeps the body at the pose it was created with.
        registry.synchronizedUpdate(0.0f);
        return body;
    }

    static std::shared_ptr<PhysicsBase> physics;
    RecordingHost host;
    GOMBase registry;
};

std::shared_ptr<PhysicsBase> BodyKindChangeTest::physics;

} // namespace

TEST_F(BodyKindChangeTest, StaticToDynamicMovesThePartsAndRebuildsThePhysics) {
    auto old = twoBoxBody(registry.createStaticBody(Turned));
    auto oldProxy = registry.getBodyPhysics(old->getId());
    ASSERT_NE(oldProxy, nullptr);
    EXPECT_EQ(oldProxy->getRigidBody()->getCollisionFlags(), StaticBody::StaticCollisionFlags);
    // This copies the list. The conversion empties the old body, and the parts are needed
    // afterwards to check their new owner.
    auto parts = old->getChildShapes();

    // The vector is a shift in world axes and is not turned by the body's rotation: the origin
    // goes from z 7.5 to 8.5 with x and y unchanged.
    auto converted = convertToDynamicBody(old, btVector3(0, 0, 1));
    ASSERT_NE(converted, nullptr);
    EXPECT_TRUE(converted->isDynamic());
    EXPECT_NE(converted->getId(), old->getId());
    EXPECT_EQ(old->getChildShapeCount(), 0u);
    EXPECT_EQ(converted->getChildShapeCount(), 2u);
    for (const auto& part : parts) {
        EXPECT_EQ(part->getBody(), converted);
    }
    btTransform expected = Turned;
    expected.getOrigin() += btVector3(0, 0, 1);
    EXPECT_TRUE(converted->getTransform() == expected);
    EXPECT_FLOAT_EQ(converted->getMass(), 31.25f);

    // The conversion moves the parts but leaves the empty body registered. A revision of -1 makes
    // the next update drop the body together with its physics.
    old->setRevision(-1); // the caller removes the emptied body
    registry.synchronizedUpdate(0.0f);

    // The test's own pointer keeps the old body alive, so its id can still be read after the
    // registry has let go of it.
    EXPECT_EQ(registry.getBody(old->getId()), nullptr);
    EXPECT_EQ(registry.getBodyPhysics(old->getId()), nullptr);
    auto proxy = registry.getBodyPhysics(converted->getId());
    ASSERT_NE(proxy, nullptr);
    EXPECT_TRUE(proxy->isDynamic());
    EXPECT_EQ(proxy->getRevision(), converted->getRevision());
    EXPECT_FLOAT_EQ(proxy->getRigidBody()->getInvMass(), 1.0f / 31.25f);
    expectNear(proxy->getWorldTransform(false), expected);
    EXPECT_TRUE(proxy->getRigidBody()->isInWorld());
}

// A dynamic body that has fallen for a while becomes static where the physics put it.
TEST_F(BodyKindChangeTest, DynamicToStaticKeepsThePoseReachedInTheWorld) {
    auto falling = twoBoxBody(registry.createDynamicBody(at(0, 0, 20)));
    for (int frame = 0; frame < 10; ++frame) {
        physics->step(0.025f);
        // finishUpdate brings the pose reached by the step back into the body's own transform. The
        // conversion below starts from that pose, so without this call the body could jump back
        // towards its starting height.
        registry.finishUpdate(0.025f);
    }
    const btTransform reached = registry.getBodyPhysics(falling->getId())->getWorldTransform(false);
    // Ten steps of 0.025 make a quarter of a second, and the fall has to exceed 0.1 units. This
    // makes sure that the pose compared later differs clearly from the starting one.
    EXPECT_LT(reached.getOrigin().z(), 19.9f);
    expectNear(falling->getTransform(), reached);

    auto converted = convertToStaticBody(falling);
    ASSERT_NE(converted, nullptr);
    EXPECT_TRUE(converted->isStatic());
    EXPECT_EQ(static_cast<StaticBody&>(*converted).getLiftId(), -1);
    falling->setRevision(-1);
    registry.synchronizedUpdate(0.0f);

    auto proxy = registry.getBodyPhysics(converted->getId());
    ASSERT_NE(proxy, nullptr);
    EXPECT_FALSE(proxy->isDynamic());
    EXPECT_EQ(proxy->getRigidBody()->getCollisionFlags(), StaticBody::StaticCollisionFlags);
    // The body's origin is compared, not the rigid body's own transform. The dynamic body was
    // simulated about its centre of mass, 0.25 along x, and the static one about its origin, so
    // the raw transforms differ even when the body has not moved.
    expectNear(proxy->getWorldTransform(false), reached);
    EXPECT_EQ(registry.getBodyPhysics(falling->getId()), nullptr);
}

TEST_F(BodyKindChangeTest, GhostBecomesStatic) {
    auto ghost = twoBoxBody(registry.createGhostBody(at(2, 2, 2)));
    auto ghostProxy = registry.getBodyPhysics(ghost->getId());
    ASSERT_NE(ghostProxy, nullptr);
    // Being known to the physics by id and being in the Bullet world are separate things: the
    // ghost has a proxy but takes no part in the simulation until it is converted.
    EXPECT_FALSE(ghostProxy->getRigidBody()->isInWorld());
    auto converted = convertToStaticBody(ghost);
    ASSERT_NE(converted, nullptr);
    EXPECT_EQ(converted->getChildShapeCount(), 2u);
    registry.synchronizedUpdate(0.0f);
    auto proxy = registry.getBodyPhysics(converted->getId());
    ASSERT_NE(proxy, nullptr);
    EXPECT_TRUE(proxy->getRigidBody()->isInWorld());
    EXPECT_FALSE(proxy->isOutsideWorld());
}

TEST_F(BodyKindChangeTest, ConversionsRefuseTheirOwnKindAndClients) {
    auto staticBody = twoBoxBody(registry.createStaticBody(at(0, 0, 0)));
    auto dynamicBody = twoBoxBody(registry.createDynamicBody(at(5, 0, 0)));
    // Counted after both bodies exist, so that a refused conversion that still created an empty
    // body would show up as a higher number.
    const size_t bodies = registry.getBodies().size();
    EXPECT_EQ(convertToStaticBody(staticBody), nullptr);
    EXPECT_EQ(convertToDynamicBody(dynamicBody, btVector3(0, 0, 0)), nullptr);
    // A null body is refused with a null result and does not have to be filtered out by the
    // caller.
    EXPECT_EQ(convertToDynamicBody(nullptr, btVector3(0, 0, 0)), nullptr);
    EXPECT_EQ(registry.getBodies().size(), bodies);
    EXPECT_EQ(staticBody->getChildShapeCount(), 2u);
    EXPECT_EQ(dynamicBody->getChildShapeCount(), 2u);
}

TEST(BodyKindChangeClientTest, ConversionsOnAClientMakeNothingAndMoveNothing) {
    // A registry without physics plays the client. Conversions are refused there even for a body
    // of the right kind, in contrast to the refusals tested above.
    GOMBase registry(nullptr);
    registry.initialize();
    auto body = makeBody<StaticBody>(1);
    body->addChildShape(makePart({0, 0, 0}));
    registry.addBody(body);
    EXPECT_EQ(convertToDynamicBody(body, btVector3(0, 0, 0)), nullptr);
    auto dynamicBody = makeBody<DynamicBody>(2);
    dynamicBody->addChildShape(makePart({0, 0, 0}));
    EXPECT_EQ(convertToStaticBody(dynamicBody), nullptr);
    EXPECT_EQ(body->getChildShapeCount(), 1u);
    EXPECT_EQ(dynamicBody->getChildShapeCount(), 1u);
    // The dynamic body was never registered, so one is the count before and after. A conversion
    // that went through would have added another.
    EXPECT_EQ(registry.getBodies().size(), 1u);
}

// A static body that a lift let go of turns dynamic on the host and falls in the same frame's
// physics.
TEST_F(BodyKindChangeTest, LiftlessStaticBodyFallsAsADynamicBody) {
    auto old = twoBoxBody(registry.createStaticBody(at(0, 0, 30)));
    auto oldProxy = registry.getBodyPhysics(old->getId());
    ASSERT_NE(oldProxy, nullptr);
    // Zero is what triggers the change. A static body with lift id -1 stays static through an
    // update, as the dynamic-to-static test shows.
    static_cast<StaticBody&>(*old).setLiftId(0);
    // The whole replacement happens in this one call: unlike in the direct conversions, the test
    // does not mark the old body for removal itself.
    registry.synchronizedUpdate(0.0f);
    EXPECT_EQ(registry.getBody(old->getId()), nullptr);
    // The old body's physics left the world with it: nothing holds the new body up.
    EXPECT_EQ(registry.getBodyPhysics(old->getId()), nullptr);
    // The test still holds the old proxy, so its rigid body can be examined after removal. Had it
    // stayed in the world, it would occupy the same space as the new body and could stop its fall.
    EXPECT_FALSE(oldProxy->getRigidBody()->isInWorld());
    EXPECT_EQ(physics->getBodies().size(), 1u);
    ASSERT_EQ(registry.getBodies().size(), 1u);
    // The conversion ran inside the registry and returned nothing to the test, so the new body is
    // found as the single one left.
    auto replacement = registry.getBodies().begin()->second;
    auto proxy = registry.getBodyPhysics(replacement->getId());
    ASSERT_NE(proxy, nullptr);
    EXPECT_TRUE(proxy->isDynamic());
    // Eight steps of 0.025 make 0.2 seconds. finishUpdate is not called, so the height below is
    // read from the proxy and not from the body.
    for (int frame = 0; frame < 8; ++frame) {
        physics->step(0.025f);
    }
    // Free fall over 0.2 s, a little damped.
    EXPECT_LT(proxy->getWorldTransform(false).getOrigin().z(), 29.85f);
}
