#include "../objects/ObjectModelTestSupport.h"
#include "../objects/PhysicsTestSupport.h"
#include "RecordingClient.h"

#include "character/Character.h"
#include "character/CharacterGraphics.h"
#include "character/CharacterModel.h"
#include "net/GameMessages.h"
#include "net/NetObjReceiver.h"
#include "net/NetworkClient.h"
#include "net/NetworkSendInterface.h"
#include "net/PlayerNameMap.h"
#include "objects/client/BodyGraphicsProxy.h"
#include "objects/client/BodyGraphicsSink.h"
#include "objects/client/GameObjectManager.h"
#include "objects/lift/Lift.h"
#include "objects/model/SpringJoint.h"
#include "objects/physics/AimHit.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "objects/physics/Physics.h"
#include "parts/ControllerBase.h"
#include "parts/driving/SeatController.h"
#include "platform/peer/BitStream.h"
#include "tools/LiftGraphics.h"
#include "tools/LiftModel.h"

#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace objtest;
using namespace clienttest;

namespace {

// An interactive part whose change request is a two-byte value.
class RequestingController : public ControllerBase {
public:
    uint8_t getTypeId() const override { return 200; }
    bool hasPendingRequest() const override { return pending; }
    void clearPendingRequest() override { pending = false; }
    void serializeRequest(BitStream& stream) override { stream.write(setting); }

    bool pending = false;
    uint16_t setting = 0;
};

// What the part batches were handed, in order.
class RecordingSink : public BodyGraphicsSink {
public:
    std::shared_ptr<const BodyGraphicsProxy> findBody(int32_t bodyId) const override {
        const auto found = bodies.find(bodyId);
        return found != bodies.end() ? found->second : nullptr;
    }
    void addBody(int32_t bodyId, const btTransform& transform,
                 const std::shared_ptr<const BodyGraphicsProxy>& proxy) override {
        bodies[bodyId] = proxy;
        transforms[bodyId] = transform;
        log.push_back("add " + std::to_string(bodyId));
    }
    void removeBody(int32_t bodyId) override {
        bodies.erase(bodyId);
        log.push_back("remove " + std::to_string(bodyId));
    }
    void setBodyTransform(int32_t bodyId, const btTransform& transform) override {
        transforms[bodyId] = transform;
        log.push_back("move " + std::to_string(bodyId));
    }
    void addTransformSlot(int32_t key) override { log.push_back("slot " + std::to_string(key)); }
    void removeTransformSlot(int32_t key) override { log.push_back("free slot " + std::to_string(key)); }
    void setTransform(int32_t, const btTransform&) override {}
    bool findSteeringBones(const ItemUuid&, btVector3&, btVector3&) override { return false; }
    void setPoseWeight(int32_t key, int32_t index, float weight) override {
        poseWeights[{key, index}] = weight;
    }
    void setInstanceParameter(int32_t, float) override {}
    void update(float) override { ++updates; }

    std::map<int32_t, std::shared_ptr<const BodyGraphicsProxy>> bodies;
    std::map<int32_t, btTransform> transforms;
    std::vector<std::string> log;
    std::map<std::pair<int32_t, int32_t>, float> poseWeights;
    int updates = 0;
};

btTransform at(float x, float y, float z) {
    return btTransform(btQuaternion::getIdentity(), btVector3(x, y, z));
}

class GameObjectManagerTest : public ::testing::Test {
protected:
    static constexpr uint64_t OwnId = 77;

    GameObjectManagerTest() : physics(makeAligned<Physics>()) {
        physics->initWithWorkers(1);
        manager = std::make_unique<GameObjectManager>(physics);
        manager->initialize();
        manager->setOwnId(OwnId);
        client.setGame(manager.get());
    }
    ~GameObjectManagerTest() override {
        client.setGame(nullptr);
        manager->shutdown();
        manager.reset();
        physics->shutdown();
    }

    std::shared_ptr<Physics> physics;
    std::unique_ptr<GameObjectManager> manager;
    RecordingClient client;
};

} // namespace

TEST_F(GameObjectManagerTest, IsTheProgramWideManagerWhileItLives) {
    EXPECT_EQ(GameObjectManager::getInstance(), manager.get());
    EXPECT_EQ(GOMBase::getInstance(), manager.get());
    EXPECT_EQ(manager->getOwnId(), OwnId);
    manager.reset();
    EXPECT_EQ(GameObjectManager::getInstance(), nullptr);
    manager = std::make_unique<GameObjectManager>(physics);
}

// The tools' records leave through the network client in queue order, oldest first, and the
// queues are empty afterwards.
TEST_F(GameObjectManagerTest, QueuedRequestsLeaveThroughTheNetworkClientInOrder) {
    ClientRequestQueues& queues = manager->getQueues();
    BuildRequest first;
    first.target = 4;
    first.targetSub = 2;
    first.xAxis = {1, 0, 0};
    first.zAxis = {0, 0, 1};
    BuildRequest second = first;
    second.target = BuildRequest::TargetLift;
    second.targetSub = 9;
    queues.build.push(first);
    queues.build.push(second);
    queues.removeJoint.push(31);
    RemoveRequest removal;
    removal.target = 5;
    removal.targetSub = 6;
    queues.remove.push(removal);

    client.sendQueuedRequests();

    const auto sent = client.decodeSent();
    ASSERT_EQ(sent.size(), 4u);
    std::vector<uint8_t> ids;
    for (const auto& message : sent) {
        ids.push_back(getGameMessageId(message));
    }
    EXPECT_EQ(ids, (std::vector<uint8_t>{MSG_BUILD, MSG_BUILD, MSG_REMOVE, MSG_REMOVE_JOINT}));
    EXPECT_EQ(std::get<BuildMessage>(sent[0]).record.target, 4);
    EXPECT_EQ(std::get<BuildMessage>(sent[0]).record.targetSub, 2);
    EXPECT_EQ(std::get<BuildMessage>(sent[1]).record.target, BuildRequest::TargetLift);
    EXPECT_EQ(std::get<RemoveMessage>(sent[2]).record.targetSub, 6);
    EXPECT_EQ(std::get<RemoveJointMessage>(sent[3]).value, 31u);
    EXPECT_TRUE(queues.build.empty());
    EXPECT_TRUE(queues.removeJoint.empty());
}

// A controller's change request is queued by the synchronise pass once, however many passes run
// before the client sends, and goes out with the controller's settings; the request is then
// cleared. A controller that went before the send goes as the id alone.
TEST_F(GameObjectManagerTest, ControllerRequestIsQueuedOnceAndSentWithItsSettings) {
    auto controller = makeAligned<RequestingController>();
    controller->setChildShapeId(12);
    controller->init(controller);
    ASSERT_TRUE(manager->addController(controller));
    auto gone = makeAligned<RequestingController>();
    gone->setChildShapeId(13);
    gone->init(gone);
    ASSERT_TRUE(manager->addController(gone));
    controller->pending = true;
    controller->setting = 0x1234;
    gone->pending = true;

    manager->synchronizedUpdate(0.016f);
    manager->synchronizedUpdate(0.016f);
    EXPECT_EQ(manager->getQueues().controllerRequests.size(), 2u);
    ASSERT_TRUE(manager->removeController(gone));

    client.sendQueuedRequests();
    const auto sent = client.decodeSent();
    ASSERT_EQ(sent.size(), 2u);
    const auto& request = std::get<ControllerRequestMessage>(sent[0]);
    EXPECT_TRUE(request.hasController);
    EXPECT_EQ(request.controllerId, 12u);
    EXPECT_EQ(request.settings, (std::vector<uint8_t>{0x12, 0x34}));
    EXPECT_FALSE(controller->pending);
    EXPECT_FALSE(std::get<ControllerRequestMessage>(sent[1]).hasController);

    // Sent and cleared: the next pass queues nothing.
    manager->synchronizedUpdate(0.016f);
    EXPECT_TRUE(manager->getQueues().controllerRequests.empty());
}

// The own lift's requested move goes out as message 158; another player's lift is not asked
// for.
TEST_F(GameObjectManagerTest, OwnLiftRequestGoesOutAsLiftLevel) {
    auto own = makeAligned<Lift>(3, OwnId);
    own->init(own);
    auto other = makeAligned<Lift>(4, OwnId + 1);
    other->init(other);
    ASSERT_TRUE(manager->addLift(own));
    ASSERT_TRUE(manager->addLift(other));
    own->setRequestedMove(1);
    other->setRequestedMove(-1);

    manager->synchronizedUpdate(0.016f);
    client.sendQueuedRequests();

    const auto sent = client.decodeSent();
    ASSERT_EQ(sent.size(), 1u);
    const auto& level = std::get<LiftLevelMessage>(sent[0]);
    EXPECT_TRUE(level.hasLift);
    EXPECT_EQ(level.liftId, 3u);
    EXPECT_EQ(level.level, 1u);
    EXPECT_FALSE(own->hasPendingRequest());
}

namespace {

const Vec3i PosX(1, 0, 0);
const Vec3i PosZ(0, 0, 1);

// A client's world as the receiver makes it: a static body 1 of two blocks side by side (parts
// 11, 12) and, on the first, spring 9 whose free end stands up out of the block.
class ClientWorldTest : public GameObjectManagerTest {
protected:
    ClientWorldTest() {
        sink = std::make_shared<RecordingSink>();
        manager->setGraphicsSink(sink);
        base = makeBody<StaticBody>(1);
        firstPart = makePart({0, 0, 0}, {1, 1, 1}, FacesAll, 11);
        secondPart = makePart({1, 0, 0}, {1, 1, 1}, FacesAll, 12);
        for (const auto& object :
             {std::static_pointer_cast<NetObj>(base), std::static_pointer_cast<NetObj>(firstPart),
              std::static_pointer_cast<NetObj>(secondPart)}) {
            object->setAuthoritative(false);
        }
        base->addChildShape(firstPart);
        base->addChildShape(secondPart);
        base->setRevision(1);
        manager->addBody(base);
        manager->addChildShape(firstPart);
        manager->addChildShape(secondPart);

        JointData data;
        data.length = 2;
        spring = makeAligned<SpringJoint>(9, data);
        spring->init(spring);
        spring->setAuthoritative(false);
        spring->setAttachmentA({0, 0, 0}, PosZ, PosX, firstPart);
        firstPart->addJoint({0, 0, 0}, spring);
        spring->setRevision(1);
        manager->addJoint(spring);
    }

    ~ClientWorldTest() override {
        firstPart->removeAllJoints();
        manager->shutdown();
        phystest::removeAllJointsAndBodies(*physics);
    }

    std::shared_ptr<RecordingSink> sink;
    std::shared_ptr<RigidBody> base;
    std::shared_ptr<ChildShape> firstPart;
    std::shared_ptr<ChildShape> secondPart;
    std::shared_ptr<SpringJoint> spring;
};

} // namespace

AimHit aimDown(Physics& physics, float x, float y) {
    AimHit hit;
    physics.rayTestAim(btVector3(x, y, 5), btVector3(0, 0, -10), nullptr, hit);
    return hit;
}

// The synchronise pass hands each body to the part batches once, with a box per block; a new
// revision replaces the description, a negative one takes the body out.
TEST_F(ClientWorldTest, BodiesAreHandedToThePartBatchesByRevision) {
    manager->synchronizedUpdate(0.016f);
    ASSERT_EQ(sink->log, (std::vector<std::string>{"add 1"}));
    const auto first = sink->bodies.at(1);
    EXPECT_EQ(first->revision, 1);
    EXPECT_EQ(first->dynamic, 0);
    ASSERT_EQ(first->boxes.size(), 2u);
    EXPECT_EQ(first->boxes[0].uuid, blockUuid);
    EXPECT_EQ(first->boxes[1].cell, Vec3i(1, 0, 0));
    EXPECT_EQ(first->boxes[1].extents, Vec3i(1, 1, 1));
    // The spring is drawn with the body it starts on.
    ASSERT_EQ(first->meshes.size(), 1u);
    EXPECT_EQ(first->meshes[0].graphicsKey, manager->getJointKey(9));
    EXPECT_NE(manager->getJointKey(9), 0);

    manager->synchronizedUpdate(0.016f);
    EXPECT_EQ(sink->log.size(), 1u);
    // The spring's compression is its pose weight 0.
    ASSERT_EQ(sink->poseWeights.count({manager->getJointKey(9), 0}), 1u);
    EXPECT_FLOAT_EQ((sink->poseWeights[{manager->getJointKey(9), 0}]), spring->getCompression());

    base->setRevision(2);
    manager->synchronizedUpdate(0.016f);
    EXPECT_EQ(sink->log, (std::vector<std::string>{"add 1", "remove 1", "add 1"}));
    EXPECT_EQ(sink->bodies.at(1)->revision, 2);

    base->setRevision(-1);
    manager->synchronizedUpdate(0.016f);
    EXPECT_EQ(sink->log.back(), "remove 1");
    EXPECT_TRUE(sink->bodies.empty());
}

// The open-ended spring gets a pick volume in the query world that the aim ray finds before the
// block it stands on; once the spring is removed the ray finds the block.
TEST_F(ClientWorldTest, AimRayFindsTheOpenEndedJointUntilItIsRemoved) {
    manager->synchronizedUpdate(0.016f);
    ASSERT_EQ(manager->getJointPickObjects().count(9), 1u);
    EXPECT_EQ(physics->getQueryWorld()->getNumCollisionObjects(), 1);

    const AimHit joint = aimDown(*physics, 0.125f, 0.125f);
    ASSERT_TRUE(joint.hit);
    EXPECT_EQ(joint.kind, AimHit::KindJointPick);
    EXPECT_EQ(joint.subId, 9);

    // A second pass keeps the one volume.
    manager->synchronizedUpdate(0.016f);
    EXPECT_EQ(physics->getQueryWorld()->getNumCollisionObjects(), 1);

    firstPart->removeAllJoints();
    spring->setRevision(-1);
    manager->synchronizedUpdate(0.016f);
    EXPECT_TRUE(manager->getJointPickObjects().empty());
    EXPECT_EQ(physics->getQueryWorld()->getNumCollisionObjects(), 0);
    const AimHit block = aimDown(*physics, 0.125f, 0.125f);
    ASSERT_TRUE(block.hit);
    EXPECT_EQ(block.kind, 1);
}

// Joints and controllers get graphics keys from one id space, never reused; the connect tool's
// lists come in id order.
TEST_F(ClientWorldTest, GraphicsKeysAreDistinctAndListsInIdOrder) {
    auto later = makeAligned<RequestingController>();
    later->setChildShapeId(40);
    later->init(later);
    auto earlier = makeAligned<RequestingController>();
    earlier->setChildShapeId(30);
    earlier->init(earlier);
    ASSERT_TRUE(manager->addController(later));
    ASSERT_TRUE(manager->addController(earlier));
    EXPECT_FALSE(manager->addController(earlier));
    const int32_t keys[] = {manager->getJointKey(9), manager->getControllerKey(40),
                            manager->getControllerKey(30)};
    EXPECT_NE(keys[0], keys[1]);
    EXPECT_NE(keys[1], keys[2]);
    EXPECT_NE(keys[0], keys[2]);
    for (const int32_t key : keys) {
        EXPECT_GT(key, 0);
    }

    std::vector<int32_t> ids;
    manager->listControllerIds(ids);
    EXPECT_EQ(ids, (std::vector<int32_t>{30, 40}));
    ids.clear();
    manager->listJointIds(ids);
    EXPECT_EQ(ids, (std::vector<int32_t>{9}));
}

// A body taken out without a negative revision (the server removed the replica) leaves the part
// batches too.
TEST_F(ClientWorldTest, ARemovedBodyIsNoLongerDrawn) {
    manager->synchronizedUpdate(0.016f);
    ASSERT_EQ(sink->bodies.count(1), 1u);
    firstPart->removeAllJoints();
    manager->removeJoint(spring);
    ASSERT_TRUE(manager->removeBody(base));
    EXPECT_TRUE(sink->bodies.empty());
    EXPECT_EQ(sink->log.back(), "remove 1");
}

// A dynamic body falling in the physics step reports itself moved; the finish pass gives the
// part batches its new pose once, and nothing more until it moves again.
TEST_F(GameObjectManagerTest, AFallingBodyIsDrawnWhereThePhysicsStepPutIt) {
    auto sink = std::make_shared<RecordingSink>();
    manager->setGraphicsSink(sink);
    auto body = makeBody<DynamicBody>(2, at(0, 0, 3));
    auto part = makePart({0, 0, 0}, {1, 1, 1}, FacesAll, 21);
    body->setAuthoritative(false);
    part->setAuthoritative(false);
    body->addChildShape(part);
    body->setRevision(1);
    manager->addBody(body);
    manager->addChildShape(part);
    manager->synchronizedUpdate(0.016f);
    ASSERT_EQ(sink->bodies.count(2), 1u);
    EXPECT_EQ(sink->bodies.at(2)->dynamic, 1);

    physics->run(0.1f);
    manager->finishUpdate(0.1f);
    ASSERT_FALSE(sink->log.empty());
    EXPECT_EQ(sink->log.back(), "move 2");
    EXPECT_LT(sink->transforms.at(2).getOrigin().z(), 3.0f);
    const size_t entries = sink->log.size();
    manager->finishUpdate(0.1f);
    EXPECT_EQ(sink->log.size(), entries);

    manager->updateGraphics(0.016f);
    EXPECT_EQ(sink->updates, 1);
    for (const auto& [id, proxy] : PhysicsBase::BodyMap(physics->getBodies())) {
        physics->removeBody(proxy);
    }
}

// The character of the own id becomes the local one: the network client sends its input, and a
// remote player's character is not taken for it. Removing the local character ends that.
TEST_F(GameObjectManagerTest, TheOwnCharacterIsTheLocalOne) {
    auto remote = makeAligned<Character>(5, OwnId + 1);
    remote->init(remote);
    remote->setAuthoritative(false);
    ASSERT_TRUE(manager->addCharacter(remote));
    CharacterInput input;
    EXPECT_FALSE(manager->getLocalInput(input));
    EXPECT_EQ(manager->getLocalCharacter(), nullptr);

    auto own = makeAligned<Character>(6, OwnId);
    own->init(own);
    own->setAuthoritative(false);
    ASSERT_TRUE(manager->addCharacter(own));
    EXPECT_EQ(manager->getLocalCharacter(), own);
    own->getLocalInput().jump = true;

    client.sendCharacterInput(0.016f);
    bool sentInput = false;
    for (const auto& message : client.decodeSent()) {
        if (const auto* sent = std::get_if<CharacterInputMessage>(&message)) {
            sentInput = true;
            EXPECT_TRUE(sent->record.jump);
        }
    }
    EXPECT_TRUE(sentInput);
    EXPECT_TRUE(manager->getLastSentInput().jump);
    // The jump request went out once and is cleared.
    EXPECT_FALSE(own->getLocalInput().jump);

    ASSERT_TRUE(manager->removeCharacter(own));
    EXPECT_EQ(manager->getLocalCharacter(), nullptr);
    ASSERT_TRUE(manager->removeCharacter(remote));
}

// A steering controller's visual gets a transform slot under its key, freed when it goes; other
// controllers get none.
TEST_F(ClientWorldTest, SteeringControllersHoldATransformSlot) {
    class Steering : public RequestingController {
    public:
        Steering() { type = ControllerTypeSteering; }
    };
    auto steering = makeAligned<Steering>();
    steering->setChildShapeId(50);
    steering->init(steering);
    auto other = makeAligned<RequestingController>();
    other->setChildShapeId(51);
    other->init(other);
    ASSERT_TRUE(manager->addController(steering));
    ASSERT_TRUE(manager->addController(other));
    const int32_t key = manager->getControllerKey(50);
    EXPECT_EQ(sink->log, (std::vector<std::string>{"slot " + std::to_string(key)}));

    ASSERT_TRUE(manager->removeController(steering));
    ASSERT_TRUE(manager->removeController(other));
    EXPECT_EQ(sink->log.back(), "free slot " + std::to_string(key));
    EXPECT_EQ(sink->log.size(), 2u);
    EXPECT_EQ(manager->getControllerKey(50), 0);
}

// ---- visuals of remote characters and lifts ----------------------------------------------------

// Every other player's character gets a visual attached to it, which takes the character's
// events to be shown each frame; the own character never gets one, its events stay for the
// local player. Removing a character lets its visual go.
TEST_F(GameObjectManagerTest, RemoteCharactersGetAVisualTheOwnOneNever) {
    auto remote = makeAligned<Character>(5, OwnId + 1);
    remote->init(remote);
    remote->setAuthoritative(false);
    auto own = makeAligned<Character>(6, OwnId);
    own->init(own);
    own->setAuthoritative(false);
    ASSERT_TRUE(manager->addCharacter(remote));
    ASSERT_TRUE(manager->addCharacter(own));

    ASSERT_EQ(manager->getCharacterGraphics().size(), 1u);
    const std::shared_ptr<CharacterGraphics> visual = manager->getCharacterGraphics().at(5);
    EXPECT_EQ(visual->getCharacter(), remote);
    EXPECT_EQ(visual->getSelf(), visual);

    remote->pushEvent(CE_LANDED);
    own->pushEvent(CE_LANDED);
    manager->synchronizedUpdate(0.016f);
    manager->finishUpdate(0.016f);
    manager->forEachCharacterGraphics();
    EXPECT_TRUE(remote->getEvents().empty());
    EXPECT_EQ(own->getEvents(), (std::vector<ECharacterEvent>{CE_LANDED}));
    EXPECT_EQ(visual->getSurface(), 0);

    ASSERT_TRUE(manager->removeCharacter(own));
    EXPECT_EQ(manager->getCharacterGraphics().size(), 1u);
    // The server tells that the other player left.
    NetObjReceiver receiver;
    BitStream none;
    ASSERT_TRUE(receiver.removeNetObj(NetObjKindCharacter, 5, none));
    EXPECT_TRUE(manager->getCharacterGraphics().empty());
    EXPECT_EQ(visual->getCharacter(), nullptr);
    EXPECT_TRUE(visual->isReleased());
    // A second removal finds nothing to release.
    EXPECT_FALSE(manager->removeCharacter(remote));
}

namespace {

// A model that counts what the game-object manager and the visual ask of it.
class CountingModel : public CharacterModel {
public:
    void showJump() override {}
    void showLanding() override {}
    void showEvent(ECharacterEvent) override {}
    void processJumpLand() override {}
    void setMovementState(float, bool) override {}
    void setPose(const Pose&) override { ++poses; }
    void update(float dt) override { animated += dt; }
    void sit(const std::string& pose, int32_t seatPart) override {
        sittingIn = pose + " " + std::to_string(seatPart);
    }
    void stand() override { sittingIn.clear(); }
    bool isSitting() const override { return !sittingIn.empty(); }
    void applySeatPose() override { ++pinned; }
    int poses = 0;
    float animated = 0.0f;
    std::string sittingIn;
    int pinned = 0;
};

} // namespace

// With a model factory installed (as the world does where it draws), every remote character's
// visual gets its model, which is posed in the synchronised pass and animated in the graphics
// update; the visual lets it go when the character leaves.
TEST_F(GameObjectManagerTest, RemoteCharactersGetTheirModelFromTheInstalledFactory) {
    std::vector<std::pair<int32_t, bool>> made;
    std::shared_ptr<CountingModel> model = std::make_shared<CountingModel>();
    manager->setCharacterModelFactory([&](const Character& character, bool local) {
        made.emplace_back(character.getId(), local);
        return model;
    });
    auto remote = makeAligned<Character>(5, OwnId + 1);
    remote->init(remote);
    remote->setAuthoritative(false);
    ASSERT_TRUE(manager->addCharacter(remote));
    EXPECT_EQ(made, (std::vector<std::pair<int32_t, bool>>{{5, false}}));
    const std::shared_ptr<CharacterGraphics> visual = manager->getCharacterGraphics().at(5);
    EXPECT_EQ(visual->getModel(), model);

    manager->synchronizedUpdate(0.016f);
    manager->updateGraphics(0.25f);
    EXPECT_EQ(model->poses, 1);
    EXPECT_FLOAT_EQ(model->animated, 0.25f);

    ASSERT_TRUE(manager->removeCharacter(remote));
    EXPECT_EQ(visual->getModel(), nullptr);
}

// The play state's pass over the name tags: each remote visual gets one box from the installed
// factory, once, captioned with its owner's name between two spaces; the box goes with the
// visual when the character leaves.
TEST_F(GameObjectManagerTest, RemoteCharactersGetANameTagFromTheInstalledFactoryCaptionedWithTheirName) {
    struct HiddenTag : NameTagView {
        explicit HiddenTag(int& alive) : alive(alive) { ++alive; }
        ~HiddenTag() override { --alive; }
        bool getView(NameTagPlacement::View&) const override { return false; }
        void setText(const std::string&, int32_t, int32_t& width, int32_t& height) override {
            width = height = 0;
        }
        void show(int32_t, int32_t, float) override {}
        void hide() override {}
        int& alive;
    };
    int made = 0;
    int alive = 0;
    manager->setNameTagFactory([&]() -> std::unique_ptr<NameTagView> {
        ++made;
        return std::make_unique<HiddenTag>(alive);
    });
    PlayerNameMap::clear();
    PlayerNameMap::addName(OwnId + 1, "Alice");
    auto remote = makeAligned<Character>(5, OwnId + 1);
    remote->init(remote);
    remote->setAuthoritative(false);
    ASSERT_TRUE(manager->addCharacter(remote));
    const std::shared_ptr<CharacterGraphics> visual = manager->getCharacterGraphics().at(5);

    manager->forEachCharacterGraphics();
    manager->forEachCharacterGraphics();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(alive, 1);
    EXPECT_NE(visual->getNameTag(), nullptr);
    EXPECT_EQ(visual->getCaption(), " Alice ");
    EXPECT_FALSE(visual->isNameTagShown()) << "no camera to see it from";

    ASSERT_TRUE(manager->removeCharacter(remote));
    EXPECT_EQ(alive, 0);
    manager->forEachCharacterGraphics();
    EXPECT_EQ(made, 1);
    PlayerNameMap::clear();
}

// A remote character sitting down in a seat sits its model in the seat's ragdoll pose on the
// seat's part, each physics substep pins it to the seat, and standing up stands it.
TEST_F(GameObjectManagerTest, ASeatedRemoteCharacterSitsInTheSeatPoseAndIsPinnedEverySubstep) {
    auto model = std::make_shared<CountingModel>();
    manager->setCharacterModelFactory([&](const Character&, bool) { return model; });
    auto remote = makeAligned<Character>(5, OwnId + 1);
    remote->init(remote);
    remote->setAuthoritative(false);
    ASSERT_TRUE(manager->addCharacter(remote));
    auto part = makePart({0, 0, 0}, {1, 1, 1}, FacesAll, 31);
    ASSERT_TRUE(manager->addChildShape(part));
    auto seat = makeAligned<SeatController>();
    seat->setAuthoritative(false);
    seat->init(seat);
    seat->setChildShapeId(31);
    seat->setRagdollPose("Driving");
    part->setController(seat);
    ASSERT_TRUE(manager->addController(seat));

    manager->physicsTick(0.01f);
    EXPECT_EQ(model->pinned, 1);
    ASSERT_TRUE(remote->setSeat(seat));
    manager->synchronizedUpdate(0.016f);
    EXPECT_EQ(model->sittingIn, "Driving 31");
    manager->physicsTick(0.01f);
    manager->physicsTick(0.01f);
    EXPECT_EQ(model->pinned, 3);

    ASSERT_TRUE(remote->setSeat(nullptr));
    manager->synchronizedUpdate(0.016f);
    EXPECT_FALSE(model->isSitting());
    part->setController(nullptr);
}

// Leaving the game removes every character: no visual stays attached and there is no local
// character any more.
TEST_F(GameObjectManagerTest, ShutdownReleasesEveryCharacterVisual) {
    std::vector<std::shared_ptr<Character>> remotes;
    for (const int32_t id : {5, 7}) {
        auto character = makeAligned<Character>(id, OwnId + static_cast<uint64_t>(id));
        character->init(character);
        character->setAuthoritative(false);
        ASSERT_TRUE(manager->addCharacter(character));
        remotes.push_back(character);
    }
    auto own = makeAligned<Character>(6, OwnId);
    own->init(own);
    ASSERT_TRUE(manager->addCharacter(own));
    std::vector<std::shared_ptr<CharacterGraphics>> visuals;
    for (const auto& [id, visual] : manager->getCharacterGraphics()) {
        visuals.push_back(visual);
    }
    ASSERT_EQ(visuals.size(), 2u);

    manager->shutdown();
    EXPECT_TRUE(manager->getCharacters().empty());
    EXPECT_TRUE(manager->getCharacterGraphics().empty());
    EXPECT_EQ(manager->getLocalCharacter(), nullptr);
    for (const auto& visual : visuals) {
        EXPECT_EQ(visual->getCharacter(), nullptr);
        EXPECT_TRUE(visual->isReleased());
    }
    // Nothing holds the characters but this test.
    for (const auto& character : remotes) {
        EXPECT_EQ(character.use_count(), 1);
    }
}

namespace {

// A lift as a client learns of it: the server's create data read by the network receiver,
// which registers the replica with the manager.
std::shared_ptr<Lift> receiveLift(NetObjReceiver& receiver, int32_t id, const Vec3i& cell, int32_t level) {
    Lift sent(id, 1000 + static_cast<uint64_t>(id));
    sent.setCell(cell);
    sent.setLevel(level);
    BitStream create;
    sent.serializeCreate(0, create);
    EXPECT_TRUE(receiver.createNetObj(NetObjKindLift, NetTypeLift, id, create, false));
    return std::dynamic_pointer_cast<Lift>(receiver.findNetObj(NetObjKindLift, id));
}

} // namespace

// A registered lift gets a visual standing on its cell and showing its level.
TEST_F(GameObjectManagerTest, ALiftGetsAVisualOnItsCell) {
    NetObjReceiver receiver;
    const auto lift = receiveLift(receiver, 3, {8, -4, 2}, 5);
    ASSERT_TRUE(lift);
    ASSERT_EQ(manager->getLiftGraphics().count(3), 1u);
    const auto& visual = manager->getLiftGraphics().at(3);
    EXPECT_EQ(visual->getLift(), lift);
    EXPECT_TRUE(visual->isCreated());
    EXPECT_EQ(visual->getPosition(), Vec3f(2.0f, -1.0f, 0.5f));
    EXPECT_FLOAT_EQ(visual->getDisplayedHeight(), 5.0f);
    manager->updateGraphics(0.016f);
    EXPECT_FLOAT_EQ(visual->getTopHeight(), 1.25f);
}

// The shown height follows the level at 6.5 levels a second and stops at it, whichever way it
// goes and however long the frame; the physics height is not the manager's to move.
TEST_F(GameObjectManagerTest, ShownLiftHeightMovesAtTheLiftSpeedWithoutPassingTheLevel) {
    struct Case {
        const char* name;
        float shown;
        int32_t level;
        float dt;
        float expected;
    };
    const Case cases[] = {
        {"rising", 0.0f, 1, 0.1f, 0.65f},      {"arriving from below", 0.65f, 1, 0.1f, 1.0f},
        {"sinking", 5.0f, 2, 0.2f, 3.7f},      {"arriving from above", 2.1f, 2, 0.1f, 2.0f},
        {"at the level", 3.0f, 3, 0.5f, 3.0f}, {"long frame", 0.0f, 20, 10.0f, 20.0f},
        {"no time", 4.0f, 9, 0.0f, 4.0f},
    };
    NetObjReceiver receiver;
    const auto lift = receiveLift(receiver, 3, {0, 0, 0}, 0);
    ASSERT_TRUE(lift);
    const auto& visual = manager->getLiftGraphics().at(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lift->setLevel(c.level);
        lift->setHeight(1.5f);
        lift->setDisplayedHeight(c.shown);
        manager->finishUpdate(c.dt);
        EXPECT_NEAR(lift->getDisplayedHeight(), c.expected, 1e-5f);
        EXPECT_EQ(visual->getDisplayedHeight(), lift->getDisplayedHeight());
        EXPECT_EQ(lift->getHeight(), 1.5f);
        manager->updateGraphics(c.dt);
        EXPECT_NEAR(visual->getTopHeight(), c.expected * 0.25f, 1e-5f);
    }
}

// A creation standing on a lift is carried by the physics step at the platform's physics height
// but drawn at the height the platform is shown at, frame by frame, until both arrive; also in
// the frames after the physics platform has arrived and no longer moves it.
TEST_F(GameObjectManagerTest, ABodyOnALiftIsDrawnAtTheShownHeight) {
    auto sink = std::make_shared<RecordingSink>();
    manager->setGraphicsSink(sink);
    NetObjReceiver receiver;
    const auto lift = receiveLift(receiver, 3, {0, 0, 0}, 0);
    ASSERT_TRUE(lift);
    auto body = makeBody<StaticBody>(2, at(-0.125f, -0.125f, 0.5f));
    auto part = makePart({0, 0, 0}, {1, 1, 1}, FacesAll, 21);
    body->setAuthoritative(false);
    part->setAuthoritative(false);
    body->addChildShape(part);
    body->setRevision(1);
    std::static_pointer_cast<StaticBody>(body)->setLiftId(3);
    manager->addBody(body);
    manager->addChildShape(part);
    lift->attachBody(body);
    manager->synchronizedUpdate(0.016f);
    const auto proxy = manager->getBodyPhysics(2);
    ASSERT_TRUE(proxy);
    const float startZ = proxy->getWorldTransform(false).getOrigin().z();

    // The server raised the level; each frame the physics takes two steps while the shown
    // platform follows at the frame's pace.
    lift->setLevel(2);
    bool physicsArrivedFirst = false;
    for (int frame = 0; frame < 40; ++frame) {
        SCOPED_TRACE(frame);
        manager->physicsTick(0.025f);
        manager->physicsTick(0.025f);
        manager->finishUpdate(0.02f);
        ASSERT_EQ(sink->transforms.count(2), 1u);
        const float physicsZ = proxy->getWorldTransform(false).getOrigin().z();
        EXPECT_NEAR(physicsZ, startZ + lift->getHeight() * 0.25f, 1e-5f);
        EXPECT_NEAR(sink->transforms.at(2).getOrigin().z(), startZ + lift->getDisplayedHeight() * 0.25f,
                    1e-5f);
        if (frame == 2) {
            // Mid-way the two differ: the drawing lags the physics.
            EXPECT_LT(lift->getDisplayedHeight(), lift->getHeight());
        }
        physicsArrivedFirst =
            physicsArrivedFirst || (lift->getHeight() == 2.0f && lift->getDisplayedHeight() < 2.0f);
        sink->transforms.erase(2);
        if (lift->getHeight() == 2.0f && lift->getDisplayedHeight() == 2.0f) {
            break;
        }
    }
    EXPECT_TRUE(physicsArrivedFirst);
    EXPECT_EQ(lift->getDisplayedHeight(), 2.0f);
    lift->removeAllBodies();
    for (const auto& [id, physicsBody] : PhysicsBase::BodyMap(physics->getBodies())) {
        physics->removeBody(physicsBody);
    }
}

// However a lift goes, its visual is detached and destroyed and the manager keeps none; the
// other lifts keep theirs unless the game is left.
namespace {

// A lift model that records what its visual asks of it.
struct RecordingLiftModel : LiftModel {
    void place(const Vec3f& value) override { position = value; }
    void setTopHeight(float value) override { top = value; }
    void animate(float dt, bool loaded) override {
        played += dt;
        wasLoaded = loaded;
    }
    void destroy() override { ++destroyed; }
    Vec3f position;
    float top = -1.0f;
    float played = 0.0f;
    bool wasLoaded = true;
    int destroyed = 0;
};

} // namespace

// With a model factory installed every lift's visual gets a model of its own: placed on the
// lift's cell, its top at the shown height, its unfolding played on (an empty lift), and
// destroyed once with its lift.
TEST_F(GameObjectManagerTest, EachLiftVisualDrivesTheModelTheFactoryMade) {
    std::vector<std::shared_ptr<RecordingLiftModel>> made;
    manager->setLiftModelFactory([&made]() {
        made.push_back(std::make_shared<RecordingLiftModel>());
        return made.back();
    });
    NetObjReceiver receiver;
    const auto lift = receiveLift(receiver, 6, {8, -4, 2}, 4);
    ASSERT_TRUE(lift);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(manager->getLiftGraphics().at(6)->getModel(), made[0]);
    EXPECT_EQ(made[0]->position, Vec3f(2.0f, -1.0f, 0.5f));
    manager->updateGraphics(0.25f);
    EXPECT_FLOAT_EQ(made[0]->top, 1.0f);
    EXPECT_FLOAT_EQ(made[0]->played, 0.25f);
    EXPECT_FALSE(made[0]->wasLoaded);

    BitStream none;
    EXPECT_TRUE(receiver.removeNetObj(NetObjKindLift, 6, none));
    EXPECT_EQ(made[0]->destroyed, 1);
    manager->updateGraphics(0.25f);
    EXPECT_FLOAT_EQ(made[0]->played, 0.25f) << "a removed lift's model is not played on";
}

TEST_F(GameObjectManagerTest, LiftVisualsGoWithTheirLiftsAndAtShutdown) {
    struct Case {
        const char* name;
        std::function<void(GameObjectManager&, NetObjReceiver&, Lift&)> takeAway;
        bool othersKeepTheirs;
    };
    const Case cases[] = {
        {"removal received",
         [](GameObjectManager&, NetObjReceiver& receiver, Lift& lift) {
             BitStream none;
             EXPECT_TRUE(receiver.removeNetObj(NetObjKindLift, lift.getId(), none));
         },
         true},
        {"marked removed, then the synchronise pass",
         [](GameObjectManager& manager, NetObjReceiver&, Lift& lift) {
             lift.markRemoved();
             manager.synchronizedUpdate(0.016f);
         },
         true},
        {"game left", [](GameObjectManager& manager, NetObjReceiver&, Lift&) { manager.shutdown(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetObjReceiver receiver;
        const auto lift = receiveLift(receiver, 4, {1, 1, 0}, 2);
        ASSERT_TRUE(receiveLift(receiver, 5, {9, 1, 0}, 0));
        ASSERT_EQ(manager->getLiftGraphics().size(), 2u);
        const std::shared_ptr<LiftGraphics> visual = manager->getLiftGraphics().at(4);

        c.takeAway(*manager, receiver, *lift);
        EXPECT_EQ(manager->getLiftGraphics().count(4), 0u);
        EXPECT_FALSE(visual->isCreated());
        EXPECT_EQ(visual->getLift(), nullptr);
        EXPECT_EQ(manager->getLiftGraphics().count(5), c.othersKeepTheirs ? 1u : 0u);

        const std::map<int32_t, std::shared_ptr<NetObj>> left = manager->getLifts();
        for (const auto& [id, registered] : left) {
            EXPECT_TRUE(manager->removeLift(registered));
        }
        EXPECT_TRUE(manager->getLiftGraphics().empty());
    }
}

// On the host, leaving the game removes every lift through the last synchronise pass; their
// visuals go with them.
TEST_F(GameObjectManagerTest, HostFlushTakesTheLiftVisualsWithTheLifts) {
    RecordingHost host;
    const auto lift = manager->createLift(OwnId, btVector3(4, 4, 0), 3);
    ASSERT_TRUE(lift);
    const std::shared_ptr<LiftGraphics> visual = manager->getLiftGraphics().at(lift->getId());
    EXPECT_EQ(visual->getPosition(), Vec3f(1.0f, 1.0f, 0.0f));
    manager->flushForShutdown();
    EXPECT_TRUE(manager->getLifts().empty());
    EXPECT_TRUE(manager->getLiftGraphics().empty());
    EXPECT_FALSE(visual->isCreated());
    EXPECT_EQ(visual->getLift(), nullptr);
}

// The view angles the client sends are the player's own (written every frame), not the ones the
// host last sent back: otherwise the host walks a joined player along the old yaw wherever it
// looks.
TEST_F(GameObjectManagerTest, TheOwnViewAnglesGoOutNotTheReceivedOnes) {
    auto own = makeAligned<Character>(6, OwnId);
    own->init(own);
    own->setAuthoritative(false);
    ASSERT_TRUE(manager->addCharacter(own));
    own->setViewAngles({0.0f, 0.0f});
    const ViewAngles turns[] = {{1.5f, -0.25f}, {4.0f, 1.0f}, {0.0f, 0.5f}};
    for (const ViewAngles& turn : turns) {
        own->setOwnViewAngles(turn.yaw, turn.pitch);
        // Longer than the interval of the view message.
        client.sendCharacterInput(0.05f);
        std::vector<ViewAngles> sent;
        for (const auto& message : client.decodeSent(true)) {
            if (const auto* angles = std::get_if<ViewAnglesMessage>(&message)) {
                sent.push_back(angles->record);
            }
        }
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back(), turn);
    }
    ASSERT_TRUE(manager->removeCharacter(own));
}

// A tool raises its events from the World task while the main thread sends the input and clears
// the sent events: both sides go through the character's event mutex, and every event is
// either sent or still waiting.
TEST_F(GameObjectManagerTest, LocalEventsPushedWhileTheInputIsSentAreSentOrKept) {
    auto own = makeAligned<Character>(6, OwnId);
    own->init(own);
    own->setAuthoritative(false);
    ASSERT_TRUE(manager->addCharacter(own));
    constexpr int Pushes = 400;
    std::atomic<bool> start{false};
    std::thread worldTask([&] {
        while (!start.load()) {
            std::this_thread::yield();
        }
        for (int i = 0; i < Pushes; ++i) {
            own->pushEvent(CE_HAMMER_SWING);
        }
    });
    start.store(true);
    size_t sentEvents = 0;
    for (int frame = 0; frame < 300; ++frame) {
        // Each frame's input differs from the last one sent, so it goes out.
        own->getLocalInput().jump = true;
        client.sendCharacterInput(0.0f);
    }
    worldTask.join();
    client.sendCharacterInput(0.0f);
    for (const auto& message : client.decodeSent()) {
        if (const auto* input = std::get_if<CharacterInputMessage>(&message)) {
            sentEvents += input->record.events.size();
        }
    }
    // The lists are bounded: what a full list pushed out is gone, the rest was sent or waits.
    EXPECT_LE(sentEvents + own->getLocalInput().events.size(), static_cast<size_t>(Pushes));
    EXPECT_FALSE(own->getLocalInput().jump);
    ASSERT_TRUE(manager->removeCharacter(own));
}
