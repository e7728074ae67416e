#include "PhysicsTestSupport.h"

#include "objects/physics/CharacterController.h"
#include "objects/physics/FiniteMotion.h"
#include "objects/physics/MyDiscreteDynamicsWorld.h"
#include "objects/shapes/CharacterCapsuleShape.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

using namespace phystest;

namespace {

constexpr float Step = PhysicsBase::FixedStep;
// Capsule centre above flat ground for a standing character.
constexpr float StandingCentre = CharacterCapsuleShape::StandingHalfHeight;

// A ramp rising toward +x at 30 degrees whose top surface passes through (10, 0, 0).
constexpr float RampRadians = 0.5235988f;
const btVector3 RampNormal(-std::sin(RampRadians), 0.0f, std::cos(RampRadians));
const btVector3 RampPoint(10.0f, 0.0f, 0.0f);

float rampHeightAt(float x) {
    return (x - RampPoint.x()) * std::tan(RampRadians);
}

// Capsule centre of a character standing on the ramp at x.
btVector3 onRamp(float x) {
    return btVector3(x, 0.0f, rampHeightAt(x) + 0.3f / std::cos(RampRadians) + 0.4f);
}

btTransform turnedAboutY(float radians, const btVector3& origin) {
    return btTransform(btQuaternion(btVector3(0.0f, 1.0f, 0.0f), radians), origin);
}

// A character's capsule on a ghost object, moved by its controller, set up as a character sets
// them up.
struct Walker {
    explicit Walker(const btVector3& at) : shape(CharacterCapsuleShape::StandingHeight) {
        ghost.setWorldTransform(btTransform(btMatrix3x3::getIdentity(), at));
        ghost.setCollisionShape(&shape);
        ghost.setCollisionFlags(btCollisionObject::CF_KINEMATIC_OBJECT |
                                btCollisionObject::CF_NO_CONTACT_RESPONSE);
        ghost.setActivationState(DISABLE_DEACTIVATION);
        controller = makeAligned<CharacterController>(1, &ghost, &shape);
        controller->warp(at);
    }
    btVector3 position() const { return ghost.getWorldTransform().getOrigin(); }

    CharacterCapsuleShape shape;
    btPairCachingGhostObject ghost;
    std::shared_ptr<CharacterController> controller;
};

// The project's physics world with flat ground whose top face is at z = 0, stepped in 0.025 s
// substeps; the controller runs as the world's action, as in the game.
class CharacterControllerWorld : public ::testing::Test {
protected:
    void SetUp() override {
        physics = makeAligned<PhysicsBase>();
        physics->initWithWorkers(1);
        physics->addStaticObject(&ground.body);
    }
    void TearDown() override {
        if (walker) {
            physics->removeCharacter(walker->controller);
        }
        for (const auto& proxy : bodies) {
            physics->removeBody(proxy);
        }
        for (btRigidBody* body : terrain) {
            physics->removeStaticObject(body);
        }
        physics->removeStaticObject(&ground.body);
        physics->shutdown();
        walker.reset();
        bodies.clear();
        terrain.clear();
        blocks.clear();
    }
    // A new world for the next case of a table.
    void freshWorld() {
        TearDown();
        SetUp();
    }

    Walker& addWalker(const btVector3& at) {
        walker = std::make_unique<Walker>(at);
        physics->addCharacter(walker->controller);
        return *walker;
    }
    // A static block of terrain.
    void addTerrain(const btVector3& halfExtents, const btTransform& transform) {
        blocks.push_back(std::make_unique<Terrain>(halfExtents, transform));
        terrain.push_back(&blocks.back()->body);
        physics->addStaticObject(&blocks.back()->body);
    }
    std::shared_ptr<BodyPhysicsProxy> addBody(const std::shared_ptr<BodyPhysicsProxy>& proxy) {
        EXPECT_TRUE(physics->addBody(proxy));
        bodies.push_back(proxy);
        return proxy;
    }
    void removeBody(const std::shared_ptr<BodyPhysicsProxy>& proxy) {
        physics->removeBody(proxy);
        bodies.erase(std::find(bodies.begin(), bodies.end(), proxy));
    }
    // 20 long up the slope, 10 wide, from RampPoint on.
    void addRamp() {
        const btVector3 along(std::cos(RampRadians), 0.0f, std::sin(RampRadians));
        addTerrain(btVector3(10.0f, 5.0f, 0.5f),
                   turnedAboutY(-RampRadians, RampPoint + along * 10.0f - RampNormal * 0.5f));
    }
    void step(int count = 1) {
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(physics->step(Step), 1);
        }
    }
    // Sets the walk velocity before every substep, as the character does before each batch.
    void walk(const btVector3& velocity, int count) {
        for (int i = 0; i < count; ++i) {
            walker->controller->setWalkVelocity(velocity);
            step();
        }
    }

    ShapeStore store;
    Terrain ground{btVector3(60.0f, 60.0f, 0.5f), at(0.0f, 0.0f, -0.5f)};
    std::vector<std::unique_ptr<Terrain>> blocks;
    std::vector<btRigidBody*> terrain;
    std::vector<std::shared_ptr<BodyPhysicsProxy>> bodies;
    std::shared_ptr<PhysicsBase> physics;
    std::unique_ptr<Walker> walker;
};

} // namespace

TEST_F(CharacterControllerWorld, StandingStillOnFlatGroundNeitherSinksNorDrifts) {
    Walker& w = addWalker(btVector3(2.0f, 3.0f, StandingCentre + 0.05f));
    step(10);
    ASSERT_TRUE(w.controller->onGround());
    const btVector3 rest = w.position();
    EXPECT_NEAR(rest.z(), StandingCentre, 0.01f);
    for (int i = 0; i < 400; ++i) {
        step();
        ASSERT_TRUE(w.controller->onGround()) << "step " << i;
        ASSERT_EQ(w.controller->getVerticalVelocity(), 0.0f) << "step " << i;
    }
    EXPECT_NEAR(w.position().x(), rest.x(), 1e-5f);
    EXPECT_NEAR(w.position().y(), rest.y(), 1e-5f);
    EXPECT_NEAR(w.position().z(), rest.z(), 1e-5f);
    EXPECT_LT(w.controller->getVelocity().length(), 1e-3f);
}

TEST_F(CharacterControllerWorld, ACeilingEndsAJumpInTheStepThatMeetsIt) {
    struct Case {
        const char* name;
        std::optional<float> ceilingBottom;
        float verticalVelocityAfterOneStep;
        float highestCentreAtLeast;
        float highestCentreAtMost;
    };
    // The capsule's top is 1.4 above the ground; 7.0 up lifts the centre by 7^2 / (2 x 20).
    const Case cases[] = {
        {"open sky", std::nullopt, 7.0f - 20.0f * Step, StandingCentre + 1.1f, StandingCentre + 1.3f},
        {"ceiling 0.2 above the head", 1.6f, 0.0f, StandingCentre, 1.6f - StandingCentre},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshWorld();
        if (c.ceilingBottom) {
            addTerrain(btVector3(5.0f, 5.0f, 0.5f), at(0.0f, 0.0f, *c.ceilingBottom + 0.5f));
        }
        Walker& w = addWalker(btVector3(0.0f, 0.0f, StandingCentre));
        step(5);
        ASSERT_TRUE(w.controller->onGround());
        w.controller->setVerticalVelocity(w.controller->getJumpSpeed());
        w.controller->setWasJumping(true);
        step();
        EXPECT_FLOAT_EQ(w.controller->getVerticalVelocity(), c.verticalVelocityAfterOneStep);
        float highest = w.position().z();
        for (int i = 0; i < 60; ++i) {
            step();
            highest = std::max(highest, w.position().z());
        }
        EXPECT_GE(highest, c.highestCentreAtLeast - 0.01f);
        EXPECT_LE(highest, c.highestCentreAtMost + 0.01f);
        EXPECT_NEAR(w.position().z(), StandingCentre, 0.01f);
        EXPECT_TRUE(w.controller->onGround());
    }
}

TEST_F(CharacterControllerWorld, ALongFallNeverGoesFasterThanTheMaximumFallSpeed) {
    Walker& w = addWalker(btVector3(0.0f, 0.0f, 300.0f));
    float fastest = 0.0f;
    float fastestMoved = 0.0f;
    for (int i = 0; i < 200; ++i) {
        step();
        fastest = std::min(fastest, w.controller->getVerticalVelocity());
        fastestMoved = std::min(fastestMoved, w.controller->getVelocity().z());
    }
    EXPECT_FLOAT_EQ(fastest, -CharacterController::MaxFallSpeed);
    EXPECT_GE(fastestMoved, -CharacterController::MaxFallSpeed - 1e-2f);
    EXPECT_LE(fastestMoved, -CharacterController::MaxFallSpeed + 1e-2f);
    // Still falling: 200 steps at most 55 x 0.025 each do not cover 300.
    EXPECT_GT(w.position().z(), 10.0f);
}

TEST_F(CharacterControllerWorld, WalkingUpA30DegreeSlopeHalvesTheWalkButDownhillDoesNot) {
    struct Case {
        const char* name;
        btVector3 walk;
        float walkAfterOneStep;
    };
    const Case cases[] = {
        {"uphill", btVector3(4.0f, 0.0f, 0.0f), 2.0f},
        {"downhill", btVector3(-4.0f, 0.0f, 0.0f), 4.0f},
        {"across", btVector3(0.0f, 4.0f, 0.0f), 4.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshWorld();
        addRamp();
        Walker& w = addWalker(onRamp(14.0f));
        step(10);
        ASSERT_TRUE(w.controller->onGround());
        w.controller->setWalkVelocity(c.walk);
        step();
        EXPECT_NEAR(w.controller->getWalkVelocity().length(), c.walkAfterOneStep, 1e-3f);
    }
}

TEST_F(CharacterControllerWorld, WalkingUpTheSlopeClimbsItAndStaysOnIt) {
    addRamp();
    Walker& w = addWalker(onRamp(12.0f));
    step(5);
    walk(btVector3(4.0f, 0.0f, 0.0f), 80);
    EXPECT_GT(w.position().x(), 14.0f);
    EXPECT_NEAR(w.position().z() - onRamp(w.position().x()).z(), 0.0f, 0.05f);
    EXPECT_TRUE(w.controller->onGround());
    // Standing on the slope does not slide the character back down (once the walk has died
    // away).
    walk(btVector3(0.0f, 0.0f, 0.0f), 40);
    const btVector3 stopped = w.position();
    walk(btVector3(0.0f, 0.0f, 0.0f), 80);
    EXPECT_NEAR(w.position().x(), stopped.x(), 1e-3f);
    EXPECT_NEAR(w.position().z(), stopped.z(), 1e-3f);
}

TEST_F(CharacterControllerWorld, AWallStopsAHeadOnWalkAndSlidesAnAngledOne) {
    struct Case {
        const char* name;
        btVector3 walk;
        float minY;
        float maxY;
    };
    // The wall's face is the plane x = 1; the capsule's radius is 0.3.
    const Case cases[] = {
        {"head-on", btVector3(4.0f, 0.0f, 0.0f), -1e-3f, 1e-3f},
        // 45 degrees: 2.83 along the wall, one second of walking.
        {"at 45 degrees", btVector3(2.828427f, 2.828427f, 0.0f), 2.0f, 2.83f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshWorld();
        addTerrain(btVector3(0.5f, 20.0f, 2.0f), at(1.5f, 0.0f, 2.0f));
        Walker& w = addWalker(btVector3(0.0f, 0.0f, StandingCentre));
        step(5);
        float furthestX = 0.0f;
        for (int i = 0; i < 40; ++i) {
            walk(c.walk, 1);
            furthestX = std::max(furthestX, w.position().x());
        }
        EXPECT_LE(furthestX, 1.0f - CharacterCapsuleShape::Radius + 1e-3f);
        EXPECT_GT(w.position().x(), 1.0f - CharacterCapsuleShape::Radius - 0.03f);
        EXPECT_GE(w.position().y(), c.minY);
        EXPECT_LE(w.position().y(), c.maxY);
        EXPECT_NEAR(w.position().z(), StandingCentre, 0.01f);
    }
}

namespace {

// A loose box body of the given mass that nothing slows: no damping, no gravity.
std::shared_ptr<BodyPhysicsProxy> makeFloatingBox(int32_t id, const btTransform& transform, btBoxShape* box,
                                                  float mass) {
    auto proxy = std::make_shared<BodyPhysicsProxy>(transform);
    auto* compound = new btCompoundShape(true);
    compound->addChildShape(btTransform::getIdentity(), box);
    proxy->setShape(compound);
    btVector3 inertia(0.0f, 0.0f, 0.0f);
    compound->calculateLocalInertia(mass, inertia);
    btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, compound, inertia);
    info.m_startWorldTransform = transform;
    auto* body = new btRigidBody(info);
    body->setFlags(body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
    body->setGravity(btVector3(0.0f, 0.0f, 0.0f));
    body->setActivationState(DISABLE_DEACTIVATION);
    proxy->setRigidBody(body);
    proxy->setBodyId(id);
    proxy->setDynamic(true);
    return proxy;
}

} // namespace

TEST_F(CharacterControllerWorld, LeavingAFastPlatformKeepsItsVelocityDampedOnlyAbove17) {
    struct Case {
        const char* name;
        float platformSpeed;
        float afterFirstAirStep;
    };
    const Case cases[] = {
        // 0.025 x (20 / 17 - 1) of the speed goes per step.
        {"20 units/s", 20.0f, 20.0f - 20.0f * 0.025f * (20.0f / 17.0f - 1.0f)},
        {"15 units/s", 15.0f, 15.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshWorld();
        // High above the ground, so the character stays in the air long enough.
        const float top = 60.0f;
        auto platform = addBody(makeFloatingBox(5, at(0.0f, 0.0f, top - 0.5f),
                                                store.box(btVector3(100.0f, 5.0f, 0.5f)), 1000.0f));
        Walker& w = addWalker(btVector3(0.0f, 0.0f, top + StandingCentre));
        step(5);
        ASSERT_TRUE(w.controller->onGround());
        platform->getRigidBody()->setLinearVelocity(btVector3(c.platformSpeed, 0.0f, 0.0f));
        step(10);
        ASSERT_TRUE(w.controller->onGround());
        EXPECT_NEAR(w.controller->getVelocity().x(), c.platformSpeed, 1e-2f);
        const float rideHeight = w.position().z();

        // The platform goes away under the character: it is in the air now.
        removeBody(platform);
        step();
        EXPECT_FALSE(w.controller->onGround());
        EXPECT_NEAR(w.controller->getVelocity().x(), c.afterFirstAirStep, 1e-3f);
        float previous = w.controller->getVelocity().x();
        for (int i = 0; i < 60; ++i) {
            step();
            const float now = w.controller->getVelocity().x();
            EXPECT_LE(now, previous + 1e-4f);
            EXPECT_GT(now, std::min(c.platformSpeed, 17.0f) - 1e-3f);
            previous = now;
        }
        EXPECT_LT(w.position().z(), rideHeight - 1.0f); // it did fall meanwhile
        if (c.platformSpeed > 17.0f) {
            EXPECT_LT(previous, c.afterFirstAirStep - 1.0f);
        } else {
            EXPECT_NEAR(previous, c.platformSpeed, 1e-3f);
        }
    }
}

TEST_F(CharacterControllerWorld, WalkingIntoABodyPushesOnlyLooseOnesByTheirMassUpTo150) {
    struct Case {
        const char* name;
        float mass;
        int flags;
        float pushedSpeed; // impulse / mass along +x
    };
    // Walking at 4: the impulse is 4 x (mass + 1), the factor at most 150.
    const Case cases[] = {
        {"crate of 10", 10.0f, 0, 4.0f * 11.0f / 10.0f},
        {"body of 500", 500.0f, 0, 4.0f * 150.0f / 500.0f},
        {"static body", 10.0f, btCollisionObject::CF_STATIC_OBJECT, 0.0f},
        {"kinematic body", 10.0f, btCollisionObject::CF_KINEMATIC_OBJECT, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshWorld();
        // The box floats just above the ground, its face 0.2 ahead of the capsule.
        auto crate =
            addBody(makeFloatingBox(5, at(1.0f, 0.0f, 0.6f), store.box(btVector3(0.5f, 0.5f, 0.5f)), c.mass));
        btRigidBody* body = crate->getRigidBody();
        body->setCollisionFlags(body->getCollisionFlags() | c.flags);
        Walker& w = addWalker(btVector3(0.0f, 0.0f, StandingCentre));
        step(5);
        ASSERT_TRUE(w.controller->onGround());
        btVector3 fastest(0.0f, 0.0f, 0.0f);
        for (int i = 0; i < 30; ++i) {
            walk(btVector3(4.0f, 0.0f, 0.0f), 1);
            if (body->getLinearVelocity().length() > fastest.length()) {
                fastest = body->getLinearVelocity();
            }
        }
        EXPECT_NEAR(fastest.x(), c.pushedSpeed, 0.05f * std::max(c.pushedSpeed, 1.0f));
        EXPECT_NEAR(fastest.y(), 0.0f, 1e-2f);
        EXPECT_NEAR(fastest.z(), 0.0f, 0.05f);
    }
}

TEST_F(CharacterControllerWorld, TheBodyStoodOnIsNotPushed) {
    auto crate =
        addBody(makeFloatingBox(5, at(0.0f, 0.0f, 0.5f), store.box(btVector3(0.5f, 0.5f, 0.5f)), 10.0f));
    Walker& w = addWalker(btVector3(0.0f, 0.0f, 1.0f + StandingCentre));
    step(5);
    ASSERT_TRUE(w.controller->onGround());
    // Pressed into the crate's top: the deep contact lifts the character but leaves the crate.
    w.controller->warp(w.position() - btVector3(0.0f, 0.0f, 0.03f));
    float fastest = 0.0f;
    for (int i = 0; i < 20; ++i) {
        walk(btVector3(1.0f, 0.0f, 0.0f), 1);
        fastest = std::max(fastest, crate->getRigidBody()->getLinearVelocity().length());
    }
    EXPECT_LT(fastest, 1e-3f);
}

TEST_F(CharacterControllerWorld, OneContactWithALiftPlatformDoesNotPushTheCharacterOut) {
    struct Case {
        const char* name;
        int32_t proxyId;
        bool pushedOut;
    };
    const Case cases[] = {
        {"lift platform", -3, false},
        {"any other kinematic body", 7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshWorld();
        // A kinematic box beside the character's middle, 0.05 into the capsule, as a lift's
        // platform sits in the world.
        auto platform = makeStaticBox(c.proxyId, at(0.75f - 0.05f, 0.0f, 1.2f),
                                      store.box(btVector3(0.5f, 0.5f, 0.125f)), true);
        addBody(platform);
        Walker& w = addWalker(btVector3(0.0f, 0.0f, StandingCentre));
        step(3);
        const float x = w.position().x();
        if (c.pushedOut) {
            EXPECT_LT(x, -0.03f);
        } else {
            EXPECT_NEAR(x, 0.0f, 1e-4f);
        }
    }
}

TEST_F(CharacterControllerWorld, AStandingCharacterAgainstABodyIsOnTheGroundWhicheverItsGhostFoundFirst) {
    struct Case {
        const char* name;
        // The character stands before the body comes (its ghost finds the ground first), or
        // falls beside the body from this high (its ghost finds the body first).
        float drop;
    };
    const Case cases[] = {
        {"the ground found first", 0.0f},
        {"the body found first", 0.5f},
    };
    std::vector<float> ends;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshWorld();
        // A loose box resting on the ground, its face 0.01 into the capsule's side.
        const auto addBox = [&] {
            addBody(makeDynamicBox(5, at(0.3f - 0.01f + 0.5f, 0.0f, 1.0f),
                                   store.box(btVector3(0.5f, 0.5f, 1.0f)), 10.0f));
        };
        if (c.drop > 0.0f) {
            addBox();
        }
        Walker& w = addWalker(btVector3(0.0f, 0.0f, StandingCentre + c.drop));
        if (c.drop == 0.0f) {
            step(5);
            ASSERT_TRUE(w.controller->onGround());
            addBox();
        }
        step(80);
        EXPECT_TRUE(w.controller->onGround());
        EXPECT_NEAR(w.position().z(), StandingCentre, 0.01f);
        EXPECT_LT(w.position().x(), -0.01f) << "pushed out of the box";
        EXPECT_LT(w.controller->getVelocity().length(), 1e-3f);
        ends.push_back(w.position().x());
    }
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_NEAR(ends[0], ends[1], 1e-3f);
}

// Nothing that is not a finite number moves a character, and a character never pushes one into
// a body: a walk or a warp to no number, or a body under or beside her that blew up, leave her
// where she stood, at rest, and the bodies she touches finite.
TEST_F(CharacterControllerWorld, ACharacterStaysWhereSheStoodWhenAskedToMoveByNoNumber) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        btVector3 walk;
        btVector3 warp;
        btVector3 crateSpin;
    };
    const btVector3 none(0.0f, 0.0f, 0.0f);
    const Case cases[] = {
        {"a walk of no number", btVector3(nan, 0.0f, 0.0f), none, none},
        {"an infinite walk", btVector3(inf, inf, 0.0f), none, none},
        {"a warp to no number", none, btVector3(nan, nan, nan), none},
        {"the crate beside her blown up", btVector3(4.0f, 0.0f, 0.0f), none, btVector3(0.0f, 0.0f, inf)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshWorld();
        auto crate =
            addBody(makeFloatingBox(5, at(0.9f, 0.0f, 0.6f), store.box(btVector3(0.5f, 0.5f, 0.5f)), 10.0f));
        btRigidBody* body = crate->getRigidBody();
        Walker& w = addWalker(btVector3(0.0f, 0.0f, StandingCentre));
        step(5);
        ASSERT_TRUE(w.controller->onGround());
        const btVector3 stood = w.position();
        for (int i = 0; i < 10; ++i) {
            if (c.warp != none) {
                w.controller->warp(c.warp);
            }
            if (c.crateSpin != none) {
                body->activate();
                body->setAngularVelocity(c.crateSpin);
            }
            walk(c.walk, 1);
            ASSERT_TRUE(isFiniteVector(w.position())) << "step " << i;
            ASSERT_TRUE(isFiniteVector(w.controller->getVelocity())) << "step " << i;
            ASSERT_TRUE(isFiniteTransform(body->getWorldTransform())) << "step " << i;
            ASSERT_TRUE(isFiniteVector(body->getLinearVelocity())) << "step " << i;
        }
        if (c.crateSpin == none) {
            EXPECT_NEAR(w.position().distance(stood), 0.0f, 1e-4f);
            walk(none, 5);
            EXPECT_TRUE(w.controller->onGround());
            EXPECT_NEAR(w.position().z(), StandingCentre, 0.01f);
        }
    }
}
