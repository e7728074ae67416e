// A seated character's ragdoll in a physics world: built from the generated character and its
// ragdoll file, pinned to a real seat on a moving body, posing the skeleton from the bodies.
#include "character/graphics/RagDoll2.h"
#include "BrasswickPaths.h"
#include "app/console/GlobalHooks.h"
#include "character/graphics/AnimatedCharacter.h"
#include "character/graphics/RagDollModel.h"
#include "objects/database/ItemUuid.h"
#include "objects/model/ChildShape.h"
#include "objects/model/GOMBase.h"
#include "objects/model/NetObjManagerBase.h"
#include "objects/model/RigidBody.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "objects/physics/MyDiscreteDynamicsWorld.h"
#include "objects/physics/PhysicsBase.h"
#include "objects/shapes/BoxShape.h"
#include "parts/driving/SeatController.h"
#include "support/HeadlessOgreScene.h"
#include "support/TempFolder.h"

#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletDynamics/ConstraintSolver/btConeTwistConstraint.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <OgreBone.h>
#include <OgreEntity.h>
#include <OgreSkeletonInstance.h>
#include <OgreSkeletonManager.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

const ItemUuid boxUuid = makeItemUuid("718293a4-b5c6-4d74-a8f9-0a1b2c3d4e5f");

// While it lives this process is the host: the registry makes objects itself.
class Host : public NetObjManagerBase {
public:
    void addNetObj(const std::shared_ptr<NetObj>&) override {}
    void updateNetObj(const std::shared_ptr<NetObj>&, float) override {}
};

class Registry : public GOMBase {
public:
    explicit Registry(std::shared_ptr<PhysicsBase> physics) : GOMBase(std::move(physics)) { initialize(); }
};

void expectNear(const Ogre::Vector3& actual, const btVector3& expected, float tolerance, const char* what) {
    EXPECT_NEAR(actual.x, expected.x(), tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y(), tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z(), tolerance) << what;
}

class RagDoll2Test : public ::testing::Test {
protected:
    RagDoll2Test() {
        model = loadRagDollModel(scene);
    }
    ~RagDoll2Test() override {
        model.reset();
        if (seatPart) {
            seatPart->removeController();
        }
        registry.reset();
        Ogre::SkeletonManager::getSingleton().removeAll();
        resetGlobalHooks();
    }

    // A box body high above the ground with a seat part on it, its physics built; the seat holds
    // the pelvis (turned with the seat) and the right hand (free to turn).
    void makeSeat() {
        physics = makeAligned<PhysicsBase>();
        physics->initWithWorkers(1);
        registry = std::make_unique<Registry>(physics);
        auto shape = makeAligned<BoxShape>(boxUuid, 0u, Vec3i(1, 1, 1), 1000.0f, false);
        body = registry->createDynamicBody(
            btTransform(btQuaternion(btVector3(0, 0, 1), 0.5f), btVector3(5, 5, 20)));
        seatPart = registry->createChildShape(Vec3i(2, 0, 0), {1, 0, 0}, {0, 0, 1}, shape);
        registry->attachChildShape(body, seatPart);
        seat = makeAligned<SeatController>();
        seat->init(seat);
        seat->setChildShapeId(seatPart->getId());
        seat->setRagdollPose("Sitting");
        seat->setBone("Pelvis", SeatBone{Vec3f(0.0f, 0.1f, 0.3f), 0, 0});
        seat->setBone("Hand_R", SeatBone{Vec3f(0.2f, 0.5f, 0.6f), 1, 0});
        registry->addController(seat);
        seatPart->setController(seat);
        registry->synchronizedUpdate(PhysicsBase::FixedStep); // builds the body's physics
        proxy = registry->getBodyPhysics(body->getId());
        ASSERT_TRUE(proxy && proxy->getRigidBody());
    }

    btTransform seatFrame() const { return proxy->getWorldTransform(false) * seatPart->getLocalTransform(); }

    // One frame as the game runs it: substeps pin the seat, then the bodies are stored and the
    // bones posed.
    void frame() {
        model->applySeatPose();
        physics->step(PhysicsBase::FixedStep);
        model->processJumpLand();
        model->update(PhysicsBase::FixedStep);
    }

    Ogre::Vector3 boneAt(const char* name) const {
        return model->getEntity()->getSkeleton()->getBone(name)->_getDerivedPosition() * RagDoll2::Scale;
    }

    HeadlessOgreScene scene;
    Host host;
    // Only the seat's test makes a physics world (a large one to set up).
    std::shared_ptr<PhysicsBase> physics;
    std::unique_ptr<Registry> registry;
    std::unique_ptr<AnimatedCharacter> model;
    std::shared_ptr<RigidBody> body;
    std::shared_ptr<ChildShape> seatPart;
    std::shared_ptr<SeatController> seat;
    std::shared_ptr<BodyPhysicsProxy> proxy;
};

} // namespace

// Loading builds one sphere per entry at its bone (world units), a root that does not turn and a
// joint per child; starting puts them in the world and the seat's bones on the seat.
TEST_F(RagDoll2Test, SittingDownBuildsTheBodiesAndPinsTheSeatBones) {
    ASSERT_NO_FATAL_FAILURE(makeSeat());
    MyDiscreteDynamicsWorld* world = physics->getDynamicsWorld();
    const int objectsBefore = world->getNumCollisionObjects();
    model->startRagDoll("Sitting", seatPart->getId());
    const std::shared_ptr<RagDoll2> ragdoll = model->getRagDoll();
    ASSERT_TRUE(ragdoll);
    ASSERT_EQ(ragdoll->getBones().size(), 7u);
    EXPECT_EQ(world->getNumCollisionObjects(), objectsBefore + 7);
    EXPECT_EQ(world->getNumConstraints(), 2);
    const RagDollBone* pelvis = ragdoll->findBone("Pelvis");
    ASSERT_NE(pelvis, nullptr);
    EXPECT_EQ(pelvis->parent, -1);
    EXPECT_EQ(pelvis->body->getInvInertiaDiagLocal(), btVector3(0, 0, 0));
    EXPECT_FALSE(pelvis->joint);
    EXPECT_NEAR(static_cast<const btSphereShape*>(pelvis->shape.get())->getRadius(), 0.6f * 0.25f, 1e-6f);
    EXPECT_EQ(pelvis->body->getBroadphaseProxy()->m_collisionFilterGroup, RagDoll2::CollisionGroup);
    EXPECT_EQ(ragdoll->findBone("Nothing"), nullptr);
    EXPECT_TRUE(model->getEntity()->getSkeleton()->getBone("Pelvis")->isManuallyControlled());

    // The seat's body moves and turns; the held bones stay on it and move with it.
    proxy->getRigidBody()->setLinearVelocity(btVector3(2.0f, 0.0f, 0.0f));
    proxy->getRigidBody()->setAngularVelocity(btVector3(0.0f, 0.0f, 1.0f));
    for (int i = 0; i < 30; ++i) {
        frame();
    }
    model->applySeatPose();
    const btTransform frameNow = seatFrame();
    EXPECT_EQ(pelvis->body->getLinearVelocity(), proxy->getRigidBody()->getLinearVelocity());
    EXPECT_EQ(pelvis->body->getAngularVelocity(), proxy->getRigidBody()->getAngularVelocity());
    model->processJumpLand();
    model->update(0.0f);
    // The pelvis sphere is centred on its bone, so the bone lies on the pinned point.
    expectNear(boneAt("Pelvis"), frameNow * btVector3(0.0f, 0.1f, 0.3f), 1e-3f, "pelvis");
    expectNear(Ogre::Vector3(ragdoll->findBone("Hand_R")->body->getWorldTransform().getOrigin().x(),
                             ragdoll->findBone("Hand_R")->body->getWorldTransform().getOrigin().y(),
                             ragdoll->findBone("Hand_R")->body->getWorldTransform().getOrigin().z()),
               frameNow * btVector3(0.2f, 0.5f, 0.6f), 1e-4f, "hand");
    // The free bones hang from the pinned ones: the head stays near the body, above the pelvis.
    const Ogre::Vector3 head = boneAt("Head");
    EXPECT_TRUE(std::isfinite(head.x) && std::isfinite(head.y) && std::isfinite(head.z));
    EXPECT_LT(head.distance(boneAt("Pelvis")), 1.5f);
    EXPECT_GT(head.z, boneAt("Pelvis").z);

    model->stopRagDoll();
    EXPECT_FALSE(model->getRagDoll());
    EXPECT_EQ(world->getNumCollisionObjects(), objectsBefore);
    EXPECT_EQ(world->getNumConstraints(), 0);
    EXPECT_FALSE(model->getEntity()->getSkeleton()->getBone("Pelvis")->isManuallyControlled());
}

// Without a seat part nothing is pinned: the bodies stay where the bones are in the binding pose,
// in world units around the model's origin. A pose the file lacks makes no bodies.
TEST_F(RagDoll2Test, WithoutASeatPartTheBodiesStayAtTheBindingPose) {
    model->startRagDoll("Sitting", -1);
    const std::shared_ptr<RagDoll2> ragdoll = model->getRagDoll();
    ASSERT_TRUE(ragdoll);
    ASSERT_EQ(ragdoll->getBones().size(), 7u);
    model->applySeatPose();
    const RagDollBone* spine = ragdoll->findBone("Spine");
    const Ogre::Vector3 bind =
        model->getEntity()->getSkeleton()->getBone("Spine")->_getDerivedPosition() * 0.25f;
    expectNear(bind, spine->body->getWorldTransform().getOrigin(), 1e-5f, "spine");
    model->stopRagDoll();

    model->startRagDoll("Kneeling", -1);
    EXPECT_TRUE(model->getRagDoll()->getBones().empty());
    EXPECT_TRUE(model->isSitting());
}

// A ragdoll file is data anyone may edit: entries hanging from an unknown, later or own parent
// and bones the skeleton lacks are left out, with a log line each, instead of hanging from the
// first entry or throwing; joint directions without length leave the joint off.
TEST_F(RagDoll2Test, BrokenEntriesAreLeftOutWithALogLine) {
    TempFolder folder;
    const fs::path file = folder.write("ragdoll.json", R"({"Sitting": {"ragdoll": [
        {"name": "Pelvis", "bone": "Pelvis", "shape": {"sphere": {}}},
        {"name": "Head", "bone": "Head", "parent": "Neck", "shape": {"sphere": {}}},
        {"name": "Spine", "bone": "Spine", "parent": "Hand_R", "shape": {"sphere": {}}},
        {"name": "Hand_R", "bone": "Hand_R", "parent": "Hand_R", "shape": {"sphere": {}}},
        {"name": "Tail", "bone": "Tail", "parent": "Pelvis", "shape": {"sphere": {}}},
        {"name": "Foot_L", "bone": "Foot_L", "parent": "Pelvis", "shape": {"sphere": {}},
         "joint": {"coneTwist": {"boneDir": {}, "centerDir": {"z": 1}, "frontDir": {"y": 1}}}},
        {"name": "Foot_R", "bone": "Foot_R", "parent": "Pelvis", "shape": {"sphere": {}},
         "joint": {"coneTwist": {"boneDir": {"z": -1}, "centerDir": {"z": -1}, "frontDir": {"y": 1}}}}
    ]}})");
    std::string logged;
    consolePrintHook = [&](const char* text) { logged += text; };
    model->setRagDollPath(file);
    ASSERT_NO_THROW(model->startRagDoll("Sitting", -1));
    const std::shared_ptr<RagDoll2> ragdoll = model->getRagDoll();
    ASSERT_TRUE(ragdoll);
    std::vector<std::string> names;
    for (const RagDollBone& bone : ragdoll->getBones()) {
        names.push_back(bone.bone->getName());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Pelvis", "Foot_L", "Foot_R"}));
    EXPECT_FALSE(ragdoll->findBone("Foot_L")->joint);
    EXPECT_TRUE(ragdoll->findBone("Foot_R")->joint);
    EXPECT_NEAR(static_cast<const btSphereShape*>(ragdoll->findBone("Pelvis")->shape.get())->getRadius(),
                0.125f, 1e-6f);
    for (const char* why : {"'Neck' is not an earlier entry", "'Hand_R' is not an earlier entry",
                            "hangs from itself", "no bone 'Tail'", "without length"}) {
        EXPECT_NE(logged.find(why), std::string::npos) << why;
    }
    model->stopRagDoll();
}
