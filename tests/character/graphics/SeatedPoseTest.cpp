// The seated pose on the game's own seats: the driver's seat and the steering seat of the part
// database, built as a player can build them (turned with Q, on a wall, on a turned, tilted or
// moving creation), with the generated character sat on each for four seconds. The pose is read
// from the skeleton, as it is drawn (the driving poses applied on top, as the engine does before
// it draws), in the seat part's own frame: the part's centre, its front -Y (the back rest is on
// the +Y side of the part's mesh) and +Z up.
#include "BrasswickPaths.h"
#include "app/console/GlobalHooks.h"
#include "character/Character.h"
#include "character/CharacterInput.h"
#include "character/graphics/AnimatedCharacter.h"
#include "character/graphics/RagDoll2.h"
#include "character/graphics/RagDollModel.h"
#include "objects/database/ItemUuid.h"
#include "objects/database/ShapeManager.h"
#include "objects/model/ChildShape.h"
#include "objects/model/GOMBase.h"
#include "objects/model/NetObjManagerBase.h"
#include "objects/model/RigidBody.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "objects/physics/PhysicsBase.h"
#include "parts/FunctionalPartData.h"
#include "parts/driving/SeatController.h"
#include "support/HeadlessOgreScene.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <OgreBone.h>
#include <OgreEntity.h>
#include <OgreSkeletonInstance.h>
#include <OgreSkeletonManager.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

const ItemUuid seatUuid = makeItemUuid("ac592bc5-78ad-4f33-b8fe-37485a195f25");
const ItemUuid steeringUuid = makeItemUuid("cf3fdcfc-a7e5-4497-b000-ffda67dd8db7");

class Host : public NetObjManagerBase {
public:
    void addNetObj(const std::shared_ptr<NetObj>&) override {}
    void updateNetObj(const std::shared_ptr<NetObj>&, float) override {}
};

class Registry : public GOMBase {
public:
    explicit Registry(std::shared_ptr<PhysicsBase> physics) : GOMBase(std::move(physics)) { initialize(); }
};

// No motion. btVector3's default constructor leaves its floats unset, so a case's velocity and spin
// are always given their values.
const btVector3 Still(0.0f, 0.0f, 0.0f);

struct SeatCase {
    const char* name;
    bool steering;
    // The part's axes in its body, as a build turns it.
    Vec3i xAxis;
    Vec3i zAxis;
    // The creation's turn in the world, and how it moves.
    btQuaternion bodyTurn;
    btVector3 velocity;
    btVector3 spin;
};

void PrintTo(const SeatCase& c, std::ostream* out) {
    *out << c.name;
}

std::string text(const btVector3& v) {
    std::ostringstream out;
    out << "(" << v.x() << ", " << v.y() << ", " << v.z() << ")";
    return out.str();
}

class SeatedPoseTest : public ::testing::TestWithParam<SeatCase> {
protected:
    SeatedPoseTest()
        : database(ShapeManager::Paths::inFolder(fs::path(BRASSWICK_SOURCE_DIR) / "data" / "Objects" /
                                                 "Database")) {
        database.loadShapeSets();
        FunctionalPartData::install(database);
        model = loadRagDollModel(scene);
    }
    ~SeatedPoseTest() override {
        model.reset();
        for (auto& wall : walls) {
            physics->removeStaticObject(wall.get());
        }
        walls.clear();
        if (part) {
            part->removeController();
        }
        registry.reset();
        Ogre::SkeletonManager::getSingleton().removeAll();
        resetGlobalHooks();
    }

    // The seat of the case alone on a creation that floats (no gravity on it) where the case
    // puts it; its physics built.
    void build(const SeatCase& c, const btVector3& at = btVector3(4.0f, -3.0f, 12.0f)) {
        physics = makeAligned<PhysicsBase>();
        physics->initWithWorkers(1);
        registry = std::make_unique<Registry>(physics);
        const ItemUuid& item = c.steering ? steeringUuid : seatUuid;
        body = registry->createDynamicBody(btTransform(c.bodyTurn, at));
        part = registry->createChildShape(Vec3i(0, 0, 0), c.xAxis, c.zAxis, database.createShape(item, 0));
        ASSERT_TRUE(part && part->hasShape());
        registry->attachChildShape(body, part);
        seat = std::dynamic_pointer_cast<SeatController>(database.createController(item));
        ASSERT_TRUE(seat);
        seat->init(seat);
        seat->setChildShapeId(part->getId());
        part->setController(seat);
        registry->addController(seat);
        registry->synchronizedUpdate(PhysicsBase::FixedStep);
        proxy = registry->getBodyPhysics(body->getId());
        ASSERT_TRUE(proxy && proxy->getRigidBody());
        proxy->getRigidBody()->setGravity(btVector3(0.0f, 0.0f, 0.0f));
        ASSERT_FALSE(seat->getRagdollPose().empty());
    }

    // One frame as the game runs it: the seat pins its bones before the physics step, the bodies
    // are stored and the bones posed, then the engine applies the enabled animations.
    void frame(const SeatCase& c) {
        btRigidBody* rigid = proxy->getRigidBody();
        rigid->setLinearVelocity(c.velocity);
        rigid->setAngularVelocity(c.spin);
        model->applySeatPose();
        physics->step(PhysicsBase::FixedStep);
        model->processJumpLand();
        model->update(PhysicsBase::FixedStep);
        Ogre::Entity* entity = model->getEntity();
        entity->getSkeleton()->setAnimationState(*entity->getAllAnimationStates());
    }

    btTransform seatFrame() const { return proxy->getWorldTransform(false) * part->getLocalTransform(); }

    // A bone's place in the seat's frame, world units (the model's node is at the origin,
    // unturned, while it sits).
    btVector3 inSeat(const char* bone) const {
        const Ogre::Vector3 p =
            model->getEntity()->getSkeleton()->getBone(bone)->_getDerivedPosition() * RagDoll2::Scale;
        return seatFrame().inverse() * btVector3(p.x, p.y, p.z);
    }

    // Where the body faces, in the seat's frame.
    btVector3 facingInSeat() const {
        const Ogre::Vector3 f =
            model->getEntity()->getSkeleton()->getBone("Pelvis")->_getDerivedOrientation() *
            Ogre::Vector3::UNIT_Y;
        return seatFrame().getBasis().transpose() * btVector3(f.x, f.y, f.z);
    }

    // How far, in degrees, a bone points away from its child as drawn: the bone's turn carries
    // the child's joint (its offset in the bone's own space) along one line from the bone, and the
    // child is drawn on another. A limb bent to reach its end points each bone at the next joint.
    float aimError(const char* bone, const char* child) const {
        Ogre::SkeletonInstance* skeleton = model->getEntity()->getSkeleton();
        Ogre::Bone* from = skeleton->getBone(bone);
        Ogre::Bone* to = skeleton->getBone(child);
        const Ogre::Vector3 origin = from->_getDerivedPosition();
        const Ogre::Vector3 carried = from->convertLocalToWorldPosition(to->getInitialPosition()) - origin;
        const Ogre::Vector3 drawn = to->_getDerivedPosition() - origin;
        return carried.angleBetween(drawn).valueDegrees();
    }

    // The length of the bone the foot hangs from (the foot's offset in it), world units.
    float shinLength(const char* foot) const {
        return model->getEntity()->getSkeleton()->getBone(foot)->getInitialPosition().length() *
               RagDoll2::Scale;
    }

    HeadlessOgreScene scene;
    Host host;
    ShapeManager database;
    std::shared_ptr<PhysicsBase> physics;
    std::unique_ptr<Registry> registry;
    std::unique_ptr<AnimatedCharacter> model;
    std::shared_ptr<RigidBody> body;
    std::shared_ptr<ChildShape> part;
    std::shared_ptr<SeatController> seat;
    std::shared_ptr<BodyPhysicsProxy> proxy;
    // Static boxes: the ground and what stands round the seat.
    std::vector<std::unique_ptr<btBoxShape>> wallShapes;
    std::vector<std::unique_ptr<btRigidBody>> walls;

    void addWall(const btVector3& centre, const btVector3& half) {
        wallShapes.push_back(std::make_unique<btBoxShape>(half));
        walls.push_back(std::make_unique<btRigidBody>(
            btRigidBody::btRigidBodyConstructionInfo(0.0f, nullptr, wallShapes.back().get())));
        walls.back()->setWorldTransform(btTransform(btMatrix3x3::getIdentity(), centre));
        physics->addStaticObject(walls.back().get());
    }
};

class StandUpTest : public SeatedPoseTest {
protected:
    // One frame of the host's world: the character rides its seat or walks.
    void step() {
        proxy->getRigidBody()->setLinearVelocity(btVector3(0.0f, 0.0f, 0.0f));
        proxy->getRigidBody()->setAngularVelocity(btVector3(0.0f, 0.0f, 0.0f));
        registry->synchronizedUpdate(PhysicsBase::FixedStep);
        registry->prePhysics(PhysicsBase::FixedStep);
        physics->step(PhysicsBase::FixedStep);
        registry->finishUpdate(PhysicsBase::FixedStep);
    }

    // A seat turned by xAxis standing on the ground (top at z = 0), the character sat on it
    // for half a second, then standing up for two seconds; the character's place in the seat's
    // frame afterwards.
    std::shared_ptr<Character> sitAndStand(const Vec3i& xAxis, btVector3& standing,
                                           const std::function<void()>& surroundings = {}) {
        build(SeatCase{"", false, xAxis, {0, 0, 1}, btQuaternion::getIdentity(), Still, Still},
              btVector3(0.0f, 0.0f, 0.0f));
        addWall(btVector3(0.0f, 0.0f, -0.5f), btVector3(20.0f, 20.0f, 0.5f));
        if (surroundings) {
            surroundings();
        }
        auto character = std::dynamic_pointer_cast<Character>(
            registry->createCharacter(7, CharacterCustomization{}, btVector3(0.0f, -3.0f, 0.7f), 0.0f, 0.0f));
        EXPECT_TRUE(character);
        if (!character) {
            return nullptr;
        }
        EXPECT_TRUE(seat->sitDown(character));
        for (int i = 0; i < 20; ++i) {
            step();
        }
        EXPECT_TRUE(character->isSeated());
        seat->standUp();
        for (int i = 0; i < 80; ++i) {
            step();
        }
        EXPECT_FALSE(character->isSeated());
        const Vec3f p = character->getPosition();
        standing = seatFrame().inverse() * btVector3(p.x, p.y, p.z);
        return character;
    }

    // The character walks forward for a second: it moves over the ground as before.
    void expectWalks(const std::shared_ptr<Character>& character) {
        const Vec3f from = character->getPosition();
        CharacterInput walk;
        walk.moveDirection = {0.0f, 1.0f, 0.0f};
        character->applyInput(walk);
        for (int i = 0; i < 40; ++i) {
            step();
        }
        const Vec3f to = character->getPosition();
        EXPECT_GT(std::hypot(to.x - from.x, to.y - from.y), 2.5f);
        EXPECT_NEAR(to.z, 0.7f, 0.05f);
        EXPECT_TRUE(character->isOnGround());
    }
};

const char* const Watched[] = {"Pelvis", "Head", "Hand_L", "Hand_R", "Foot_L", "Foot_R"};

} // namespace

TEST_P(SeatedPoseTest, TheCharacterSitsOnTheCushionFacingTheFront) {
    const SeatCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(build(c));
    model->startRagDoll(seat->getRagdollPose(), part->getId());
    ASSERT_TRUE(model->getRagDoll());
    ASSERT_FALSE(model->getRagDoll()->getBones().empty());

    // The part's box and the places of its mesh (the part designs of the data generator): the
    // cushion's top at 0.45 of the height, the back rest over the back quarter, the wheel's
    // centre 0.275 of the depth from the front and 0.75 of the height up, 0.26 of the width
    // round.
    const btVector3 h = part->getShape()->getHalfExtents();
    const float cushionTop = -h.z() + 0.9f * h.z();
    const float backRestFront = h.y() - 0.5f * h.y();
    const btVector3 wheel(0.0f, -h.y() + 0.55f * h.y(), -h.z() + 1.5f * h.z());
    const float wheelRadius = 0.52f * std::min(h.x(), h.z());

    std::map<std::string, btVector3> settled;
    for (int i = 0; i < 160; ++i) {
        frame(c);
        if (i == 79) {
            for (const char* bone : Watched) {
                settled[bone] = inSeat(bone);
            }
        }
    }
    const btVector3 pelvis = inSeat("Pelvis");
    const btVector3 head = inSeat("Head");
    SCOPED_TRACE(::testing::Message()
                 << "pelvis " << text(pelvis) << " head " << text(head) << " feet " << text(inSeat("Foot_L"))
                 << " " << text(inSeat("Foot_R")) << " hands " << text(inSeat("Hand_L")) << " "
                 << text(inSeat("Hand_R")) << " facing " << text(facingInSeat()));

    // On the cushion, inside the seat's box, before the back rest.
    EXPECT_LT(std::fabs(pelvis.x()), h.x());
    EXPECT_GT(pelvis.y(), -h.y());
    EXPECT_LT(pelvis.y(), backRestFront);
    EXPECT_GT(pelvis.z(), cushionTop);
    EXPECT_LT(pelvis.z(), h.z());
    // Facing the front.
    EXPECT_LT(facingInSeat().y(), -0.9f);
    // Upright: the head well above the pelvis and not behind the back rest.
    EXPECT_GT(head.z() - pelvis.z(), 0.4f);
    EXPECT_LT(head.y(), backRestFront);
    EXPECT_LT(std::fabs(head.x()), h.x());
    // The feet before the seat's front, below the pelvis, on the creation's side of the seat.
    for (const char* foot : {"Foot_L", "Foot_R"}) {
        const btVector3 at = inSeat(foot);
        EXPECT_LT(at.y(), -h.y()) << foot;
        EXPECT_LT(at.z(), pelvis.z() - 0.15f) << foot;
        EXPECT_GT(at.z(), -h.z() - 0.05f) << foot;
        EXPECT_LT(std::fabs(at.x()), h.x()) << foot;
    }
    // The limbs bent to their held ends: each arm (one bone) points at its hand; each knee
    // stands before the hip and above the foot, and the shin points at the foot and reaches it
    // (the foot its length away from the knee). The hands and feet are placed at their bodies
    // whatever the limbs do: a limb left unbent hangs straight down from the body, away from them.
    for (const char* side : {"_L", "_R"}) {
        const std::string arm = std::string("UpperArm") + side;
        const std::string hand = std::string("Hand") + side;
        const std::string thigh = std::string("Thigh") + side;
        const std::string calf = std::string("Calf") + side;
        const std::string foot = std::string("Foot") + side;
        const btVector3 hip = inSeat(thigh.c_str());
        const btVector3 knee = inSeat(calf.c_str());
        SCOPED_TRACE(::testing::Message() << "hip " << text(hip) << " knee " << text(knee));
        EXPECT_LT(aimError(arm.c_str(), hand.c_str()), 5.0f) << arm;
        EXPECT_LT(aimError(calf.c_str(), foot.c_str()), 5.0f) << calf;
        EXPECT_NEAR(knee.distance(inSeat(foot.c_str())), shinLength(foot.c_str()), 0.02f) << calf;
        EXPECT_LT(knee.y(), hip.y() - 0.15f) << calf;
        EXPECT_GT(knee.z(), inSeat(foot.c_str()).z() + 0.15f) << calf;
    }
    // The left foot and hand on the body's left, which is the seat's +X once it faces -Y.
    EXPECT_GT(inSeat("Foot_L").x(), inSeat("Foot_R").x());
    EXPECT_GT(inSeat("Hand_L").x(), inSeat("Hand_R").x());
    if (c.steering) {
        // The hands at the wheel's rim.
        for (const char* hand : {"Hand_L", "Hand_R"}) {
            EXPECT_LT(inSeat(hand).distance(wheel), wheelRadius + 0.05f) << hand;
        }
    }
    // Still: the pose two seconds on is the pose it had (on a tilted creation that turns, the
    // upper body sways a little about its rest and settles; a drift or a fold goes further).
    for (const char* bone : Watched) {
        EXPECT_LT(inSeat(bone).distance(settled[bone]), 0.05f) << bone;
    }
    model->stopRagDoll();
}

INSTANTIATE_TEST_SUITE_P(
    Seats, SeatedPoseTest,
    ::testing::Values(
        SeatCase{"SeatOnTheGround", false, {1, 0, 0}, {0, 0, 1}, btQuaternion::getIdentity(), Still, Still},
        SeatCase{"SeatTurnedOnce", false, {0, 1, 0}, {0, 0, 1}, btQuaternion::getIdentity(), Still, Still},
        SeatCase{"SeatTurnedTwiceOnATurnedCreation",
                 false,
                 {-1, 0, 0},
                 {0, 0, 1},
                 btQuaternion(btVector3(0, 0, 1), 0.5f),
                 Still,
                 Still},
        SeatCase{"SeatOnAWallBackUp", false, {0, 1, 0}, {1, 0, 0}, btQuaternion::getIdentity(), Still, Still},
        SeatCase{
            "SeatOnAWallOnItsSide", false, {0, 0, 1}, {0, -1, 0}, btQuaternion::getIdentity(), Still, Still},
        SeatCase{"SeatOnAMovingCreation",
                 false,
                 {0, -1, 0},
                 {0, 0, 1},
                 btQuaternion::getIdentity(),
                 {3.0f, 1.0f, 0.0f},
                 {0.0f, 0.0f, 0.8f}},
        SeatCase{
            "SteeringOnTheGround", true, {1, 0, 0}, {0, 0, 1}, btQuaternion::getIdentity(), Still, Still},
        SeatCase{
            "SteeringTurnedThrice", true, {0, -1, 0}, {0, 0, 1}, btQuaternion::getIdentity(), Still, Still},
        SeatCase{"SteeringOnAWallBackDown",
                 true,
                 {-1, 0, 0},
                 {0, -1, 0},
                 btQuaternion::getIdentity(),
                 Still,
                 Still},
        SeatCase{"SteeringOnATiltedMovingCreation",
                 true,
                 {-1, 0, 0},
                 {0, 0, 1},
                 btQuaternion(btVector3(1, 0, 0), 0.3f),
                 {-2.0f, 4.0f, 0.5f},
                 {0.0f, 0.0f, -0.7f}}),
    [](const ::testing::TestParamInfo<SeatCase>& info) { return std::string(info.param.name); });

// Standing up in the open: on the feet on the ground at the sitter's left (the seat's +X), just
// clear of the seat's box, and walking as before.
TEST_F(StandUpTest, StandingUpPutsTheCharacterOnItsFeetBesideTheSeat) {
    btVector3 standing;
    const std::shared_ptr<Character> character = sitAndStand({1, 0, 0}, standing);
    ASSERT_TRUE(character);
    const btVector3 h = part->getShape()->getHalfExtents();
    SCOPED_TRACE(::testing::Message() << "standing at " << text(standing) << " in the seat's frame");
    EXPECT_TRUE(character->isOnGround());
    EXPECT_NEAR(character->getPosition().z, 0.7f, 0.05f); // the feet on the ground
    EXPECT_GT(standing.x(), h.x() + 0.3f - 0.01f);        // beside the box, not in or on it
    EXPECT_LT(standing.x(), h.x() + 1.0f);
    EXPECT_LT(std::fabs(standing.y()), h.y());
    expectWalks(character);
}

// With a wall at the sitter's left the character stands up at its right; the seat is turned a
// quarter (Q), so its +X, the sitter's left, is the world's +Y.
TEST_F(StandUpTest, ABlockedSideIsPassedOverForTheNextFreeOne) {
    btVector3 standing;
    const std::shared_ptr<Character> character = sitAndStand({0, 1, 0}, standing, [this] {
        const btVector3 left =
            seatFrame() * btVector3(part->getShape()->getHalfExtents().x() + 0.4f, 0.0f, 0.0f);
        addWall(btVector3(left.x(), left.y(), 1.0f), btVector3(0.4f, 0.4f, 1.0f));
    });
    ASSERT_TRUE(character);
    const btVector3 h = part->getShape()->getHalfExtents();
    SCOPED_TRACE(::testing::Message() << "standing at " << text(standing) << " in the seat's frame");
    EXPECT_TRUE(character->isOnGround());
    EXPECT_NEAR(character->getPosition().z, 0.7f, 0.05f);
    EXPECT_LT(standing.x(), -h.x() - 0.3f + 0.01f);
    EXPECT_GT(standing.x(), -h.x() - 1.0f);
    EXPECT_LT(std::fabs(standing.y()), h.y());
}
