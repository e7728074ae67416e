// Players' requests against a host with real physics and the game's part data: what the host
// builds, removes, paints, links and welds, what it refuses, and what reaches the clients.

#include "NetworkTestDoubles.h"
#include "ReplicationTestSupport.h"
#include "SlabHostFixture.h"
#include "support/LogCapture.h"

#include "app/Aligned16Base.h"
#include "app/console/GlobalHooks.h"
#include "app/settings/WorldSettings.h"
#include "net/ClientCommunication.h"
#include "net/ClientInstance.h"
#include "net/GameMessages.h"
#include "net/LogRateLimit.h"
#include "net/NetObjManager.h"
#include "net/RequestBodyOperations.h"
#include "objects/database/JointData.h"
#include "objects/model/DynamicBody.h"
#include "objects/model/Joint.h"
#include "objects/model/RevisionCounter.h"
#include "objects/model/RotationalJoint.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "objects/physics/PhysicsBase.h"
#include "parts/ControllerHooks.h"
#include "parts/driving/SeatController.h"
#include "parts/driving/SteeringController.h"
#include "parts/engines/PetrolMotor.h"
#include "parts/engines/ThrusterController.h"
#include "parts/logic/ButtonController.h"
#include "parts/logic/LogicController.h"
#include "parts/logic/SequenceController.h"
#include "parts/logic/TimerController.h"
#include "parts/sound/HornController.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

using namespace repltest;

namespace {

const ItemUuid seatUuid = makeItemUuid("ac592bc5-78ad-4f33-b8fe-37485a195f25");
const ItemUuid steeringUuid = makeItemUuid("cf3fdcfc-a7e5-4497-b000-ffda67dd8db7");
const ItemUuid engineUuid = makeItemUuid("d5e36413-b3c1-4636-8447-3410c352ec7b");
const ItemUuid sensorUuid = makeItemUuid("66b204f8-c77c-42ef-adf5-b2d5e28cec6c");
const ItemUuid thrusterUuid = makeItemUuid("3f628eea-63cb-49ff-9dc8-9869a9567bf4");

constexpr uint32_t Red = 0xFF0000FFu;
constexpr uint32_t Blue = 0xFFFF0000u;

// An interactive part of any type for the connection and limit rules: it takes inputs and
// drives joints, and remembers which joints it runs reversed.
class TestDriver : public ControllerBase {
public:
    explicit TestDriver(int32_t kind) {
        type = kind;
        maxInputs = 4;
    }
    uint8_t getTypeId() const override { return TestLogicNetType; }
    // It takes joints of every kind and parts of every type, as many as a steering seat.
    int32_t jointRoom(int32_t) const override { return roomLeft(true, 255, int32_t(joints.size())); }
    int32_t outputRoom(int32_t) const override { return roomLeft(true, 255, int32_t(outputs.size())); }
    bool toggleJointReversed(const std::shared_ptr<Joint>& joint) override {
        if (!hasJoint(joint)) {
            return false;
        }
        reversed = !reversed;
        return true;
    }
    bool isJointReversed(const std::shared_ptr<Joint>&) const override { return reversed; }
    // Settings: one byte, read within the request's own bytes.
    void deserializeRequest(BitStream& stream) override {
        uint8_t value = 0;
        if (stream.read(value)) {
            setting = value;
        }
    }
    bool reversed = false;
    int setting = -1;
};

struct Sound {
    std::string event;
    bool network = false;
    bool operator==(const Sound&) const = default;
};

// Height of the centre of the part in the world.
float heightOf(const std::shared_ptr<ChildShape>& part) {
    return (RequestBodyOperations::worldTransformOf(part->getBody()) * part->getLocalTransform())
        .getOrigin()
        .z();
}

BuildRequest block(int32_t target, const Vec3i& cell, const Vec3i& size = {1, 1, 1}, uint32_t colour = 0) {
    return buildRequest(target, -1, woodUuid, cell, size, colour);
}

TransformRecord transformOf(const btMatrix3x3& basis, const btVector3& origin) {
    return TransformRecord::fromTransform(btTransform(basis, origin));
}

// A quarter turn about z: (x, y) to (-y, x).
const btMatrix3x3 QuarterTurn(0.0f, -1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);

Vec3i sizeOf(const std::shared_ptr<ChildShape>& part) {
    return dynamic_cast<const BoxShape&>(*part->getShape()).getSize();
}

// The host on its slab with Ada and Brin joined; the sounds it asks for are noted.
class ServerRequestTest : public SlabHostFixture {
protected:
    void SetUp() override {
        SlabHostFixture::SetUp();
        communication().setSoundRequest([this](const std::string& event,
                                               const ClientCommunication::SoundParameters&, const Vec3f&,
                                               bool network) {
            sounds.push_back({event, network});
        });
        network.clearLog();
    }

    // Applies the object messages a player was sent, in order, to a client's world.
    static void replayInto(Client& client, const std::vector<std::vector<uint8_t>>& messages) {
        for (const auto& message : messages) {
            EXPECT_TRUE(client.apply(message));
        }
    }

    // The object messages the host sent a player so far, to be replayed into a client's world.
    std::vector<std::vector<uint8_t>> objectBlocksSentTo(uint64_t peer) {
        std::vector<std::vector<uint8_t>> messages;
        for (const LoopbackPacket& packet : network.sentTo(peer, MSG_OBJECT_BLOCKS)) {
            messages.push_back(packet.bytes);
        }
        return messages;
    }

    template <class Message>
    void send(uint64_t peer, const Message& message) {
        sendRaw(peer, encode(message));
    }
    void sendBuild(uint64_t peer, const BuildRequest& request) { send(peer, BuildMessage{request}); }

    // One host frame with the interactive parts at work, in the running game's order: the
    // registry's pass and the server's sends, the parts' fixed steps (World task), the
    // pre-physics pass and a physics step with the parts' substep work, the finishing pass (the
    // parts' synchronize) and the states.
    void driveFrame(int count = 1) {
        physics->setTickCallback([this](float step) { registry->physicsTick(step); });
        for (int i = 0; i < count; ++i) {
            registry->synchronizedUpdate(PhysicsBase::FixedStep);
            communication().update(*server.getSendInterface());
            registry->update(PhysicsBase::FixedStep);
            registry->prePhysics(PhysicsBase::FixedStep);
            physics->step(PhysicsBase::FixedStep);
            registry->finishUpdate(PhysicsBase::FixedStep);
            communication().sendStateUpdates(*server.getSendInterface());
        }
        physics->setTickCallback(nullptr);
    }

    // Live bodies (not marked removed).
    std::vector<std::shared_ptr<RigidBody>> liveBodies() const {
        std::vector<std::shared_ptr<RigidBody>> out;
        for (const auto& [id, body] : registry->getBodies()) {
            if (body->getRevision() >= 0) {
                out.push_back(body);
            }
        }
        return out;
    }
    std::vector<std::shared_ptr<ChildShape>> liveParts() const {
        std::vector<std::shared_ptr<ChildShape>> out;
        for (const auto& [id, part] : registry->getChildShapes()) {
            if (part->getRevision() >= 0) {
                out.push_back(part);
            }
        }
        return out;
    }
    // The live part at that cell of its body, or empty.
    std::shared_ptr<ChildShape> partAt(const Vec3i& cell) const {
        for (const auto& part : liveParts()) {
            if (part->getPosition() == cell) {
                return part;
            }
        }
        return nullptr;
    }

    // The alert texts the peer was sent.
    std::vector<std::string> alertsTo(uint64_t peer) const {
        std::vector<std::string> texts;
        for (const LoopbackPacket& packet : network.sentTo(peer, MSG_CHAT_LINE)) {
            const auto line = std::get<ChatLineMessage>(decodeToClient(packet.bytes));
            if (line.tag == ChatLineMessage::AlertTag) {
                texts.push_back(line.text);
            }
        }
        return texts;
    }

    std::shared_ptr<TestDriver> addDriver(const std::shared_ptr<RigidBody>& body, const Vec3i& cell,
                                          int32_t type) {
        auto part = registry->createChildShape(cell, PosX, PosZ,
                                               ShapeManager::getInstance()->createShape(logicUuid, 0));
        registry->attachChildShape(body, part);
        auto controller = makeAligned<TestDriver>(type);
        controller->init(controller);
        controller->setChildShapeId(part->getId());
        part->setController(controller);
        registry->addController(controller);
        return controller;
    }

    // A new dynamic body of one part hung from `parent` on a new bearing: frame A at cellA of the
    // parent (z axis zA, x axis xA), frame B at cellB of the new part, and the body placed so
    // that both frames meet.
    std::pair<std::shared_ptr<ChildShape>, std::shared_ptr<Joint>>
    hangOnBearing(const std::shared_ptr<ChildShape>& parent, const Vec3i& cellA, const Vec3i& zA,
                  const Vec3i& xA, const std::shared_ptr<Shape>& shape, const Vec3i& partCell,
                  const Vec3i& cellB) {
        const btTransform frameA =
            RequestBodyOperations::worldTransformOf(parent->getBody()) * Joint::makeCellFrame(cellA, zA, xA);
        const btTransform frameB = Joint::makeCellFrame(cellB, PosZ, PosX);
        const auto body = registry->createDynamicBody(frameA * frameB.inverse());
        const auto part = registry->createChildShape(partCell, PosX, PosZ, shape);
        registry->attachChildShape(body, part);
        const auto bearing = registry->createRotationalJoint(JointData{bearingUuid, 0u});
        bearing->setAttachmentA(cellA, zA, xA, parent);
        parent->addJoint(cellA, bearing);
        bearing->setAttachmentB(cellB, PosZ, PosX, part);
        part->addJoint(cellB, bearing);
        bearing->markChanged();
        return std::make_pair(part, bearing);
    }

    std::vector<Sound> sounds;
};

TEST_F(ServerRequestTest, BlockOnTheGroundMakesAStaticBodyAndANeighbourJoinsIt) {
    sendBuild(Ada, block(BuildRequest::TargetGround, {5, -5, 2}, {1, 1, 1}, Red));
    ASSERT_EQ(liveBodies().size(), 1u);
    const std::shared_ptr<RigidBody> body = liveBodies()[0];
    EXPECT_TRUE(body->isStatic());
    EXPECT_EQ(body->getTransform().getOrigin(), btVector3(1.0f, -1.0f, 0.0f));
    ASSERT_EQ(body->getChildShapeCount(), 1u);
    EXPECT_EQ(body->getChildShape(0)->getPosition(), Vec3i(1, -1, 2));
    // Everyone hears the placing; only the host process plays the knock.
    EXPECT_EQ(sounds,
              (std::vector<Sound>{{"Construction - Block placed", true}, {"Collision - Single", false}}));
    frame();

    // A block in the same place does not fit and is dropped; its sender, and only it, is told.
    sendBuild(Ada, block(BuildRequest::TargetGround, {5, -5, 2}, {1, 1, 1}, Blue));
    EXPECT_EQ(liveParts().size(), 1u);
    frame();
    EXPECT_EQ(alertsTo(Ada), std::vector<std::string>{ClientCommunication::BuildBlockedText});
    EXPECT_TRUE(alertsTo(Brin).empty());

    // A block face to face with it, built on the ground, starts a body of its own, which takes
    // the first body's part over; the emptied first body goes.
    const auto first = body->getChildShape(0);
    sendBuild(Brin, block(BuildRequest::TargetGround, {6, -5, 2}, {1, 1, 1}, Blue));
    ASSERT_EQ(liveBodies().size(), 1u);
    const std::shared_ptr<RigidBody> joined = liveBodies()[0];
    EXPECT_EQ(body->getRevision(), -1);
    EXPECT_NE(joined, body);
    EXPECT_EQ(joined->getTransform().getOrigin(), btVector3(1.0f, -1.0f, 0.0f));
    ASSERT_EQ(joined->getChildShapeCount(), 2u);
    EXPECT_EQ(first->getBody(), joined);
    EXPECT_EQ(first->getPosition(), Vec3i(1, -1, 2));
    EXPECT_TRUE(partAt({2, -1, 2}));
    frame();
    EXPECT_EQ(registry->getBodies().size(), 1u);

    // A block that only meets it along an edge keeps its own body.
    sendBuild(Brin, block(BuildRequest::TargetGround, {7, -4, 2}, {1, 1, 1}, Red));
    EXPECT_EQ(liveBodies().size(), 2u);

    // A block built onto the body joins that body.
    sendBuild(Ada, block(joined->getId(), {1, -1, 3}));
    EXPECT_EQ(joined->getChildShapeCount(), 3u);
}

TEST_F(ServerRequestTest, LimitRefusalsReachOnlyTheSenderAsAlertsAndBuildNothing) {
    const auto creation = registry->createStaticBody(at(0.0f, 0.0f, 0.0f));
    auto base = addBlock(*registry, creation, {0, 0, 0}, {4, 4, 1});
    addDriver(creation, {0, 0, 1}, ControllerTypeSeat);
    addDriver(creation, {2, 0, 1}, ControllerTypeSteering);
    addDriver(creation, {0, 2, 1}, ControllerTypeElectricMotor);
    auto wheelBody = registry->createStaticBody(at(0.0f, 2.0f, 0.0f));
    auto wheel = addBlock(*registry, wheelBody, {0, 0, 0});
    auto bearing = registry->createRotationalJoint(JointData{bearingUuid, 0u});
    link(bearing, base, {0, 4, 0}, wheel, {0, 0, 0});
    frame();

    struct Case {
        const char* name;
        WorldSettings limits;
        BuildRequest request;
        const char* refusal; // null: built
    };
    WorldSettings seats;
    seats.seats = 2;
    WorldSettings engines;
    engines.gasengines = 1;
    WorldSettings sensors;
    sensors.electricengines = 0;
    WorldSettings bothBearingLimits;
    bothBearingLimits.bearings = 1;
    bothBearingLimits.bearingsperobject = 0;
    WorldSettings perObject;
    perObject.bearingsperobject = 1;
    WorldSettings none;
    WorldSettings roomy;
    roomy.seats = 3;
    roomy.thrusters = 1;
    const Case cases[] = {
        {"third seat", seats, buildRequest(0, -1, seatUuid, {20, 0, 1}),
         "The settings doesn't allow more seats in the world"},
        {"third steering seat", seats, buildRequest(0, -1, steeringUuid, {20, 0, 1}),
         "The settings doesn't allow more seats in the world"},
        {"second engine of the other kind", engines, buildRequest(0, -1, engineUuid, {20, 0, 1}),
         "The settings doesn't allow more engines in the world"},
        {"first sensor under limit 0", sensors, buildRequest(0, -1, sensorUuid, {20, 0, 1}),
         "The settings doesn't allow more sensors in the world"},
        {"bearing under both bearing limits", bothBearingLimits,
         buildRequest(creation->getId(), base->getId(), bearingUuid, {3, 0, 1}),
         "The settings doesn't allow more bearings in the world"},
        {"bearing on a creation that has one", perObject,
         buildRequest(wheelBody->getId(), wheel->getId(), bearingUuid, {0, 0, 1}),
         "The settings doesn't allow more bearings on the same object"},
        {"seat with room", roomy, buildRequest(0, -1, seatUuid, {20, 0, 1}), nullptr},
        {"thruster with room", roomy, buildRequest(0, -1, thrusterUuid, {40, 0, 1}), nullptr},
        {"sensor without limits", none, buildRequest(0, -1, sensorUuid, {60, 0, 1}), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        communication().setWorldLimits(c.limits);
        const std::string before = describe(*registry);
        network.clearLog();
        sendBuild(Ada, c.request);
        const std::string after = describe(*registry);
        frame();
        if (c.refusal != nullptr) {
            EXPECT_EQ(after, before);
            EXPECT_EQ(alertsTo(Ada), std::vector<std::string>{c.refusal});
        } else {
            EXPECT_NE(after, before);
            EXPECT_TRUE(alertsTo(Ada).empty());
        }
        EXPECT_TRUE(alertsTo(Brin).empty());
    }
}

TEST_F(ServerRequestTest, JointsAreBuiltAndPartsOnTheirFreeSideAreTestedWhereTheyWillStand) {
    // A static body far from the world's origin with a bearing and a spring on it.
    sendBuild(Ada, block(BuildRequest::TargetGround, {40, 40, 0}, {4, 1, 1}));
    ASSERT_EQ(liveBodies().size(), 1u);
    const auto body = liveBodies()[0];
    const auto base = body->getChildShape(0);
    frame();
    BuildRequest bearingRequest = buildRequest(body->getId(), base->getId(), bearingUuid, {0, 0, 1});
    sendBuild(Ada, bearingRequest);
    BuildRequest springRequest = buildRequest(body->getId(), base->getId(), springUuid, {3, 0, 1});
    sendBuild(Ada, springRequest);
    ASSERT_EQ(registry->getJoints().size(), 2u);
    const auto bearing = base->getJointAt({0, 0, 1});
    const auto spring = base->getJointAt({3, 0, 1});
    ASSERT_TRUE(bearing && spring);
    EXPECT_EQ(bearing->getJointKind(), Joint::KindBearing);
    // A second joint on a taken cell is not made.
    sendBuild(Ada, bearingRequest);
    EXPECT_EQ(registry->getJoints().size(), 2u);
    frame();

    // An obstacle right where a part on the bearing's free side would stand: nothing is built.
    // The same obstacle around the world's origin does not stop the spring's part.
    const auto obstacle = registry->createStaticBody(at(10.0f, 10.0f, 0.0f));
    addBlock(*registry, obstacle, {0, 0, 0}, {1, 1, 2});
    const auto origin = registry->createStaticBody(at(0.0f, 0.0f, 0.0f));
    addBlock(*registry, origin, {0, 0, 1}, {4, 4, 8});
    frame();
    sounds.clear();
    sendBuild(Ada, block(BuildRequest::TargetJoint, {0, 0, 1}));
    EXPECT_EQ(bearing->getChildShapeB(), nullptr);
    sendBuild(Ada, buildRequest(BuildRequest::TargetJoint, bearing->getId(), woodUuid, {0, 0, 1}, {1, 1, 1}));
    EXPECT_EQ(bearing->getChildShapeB(), nullptr);
    EXPECT_TRUE(sounds.empty());

    const Vec3i freeEnd = Vec3i(3, 0, 1) + PosZ * spring->getLength();
    sendBuild(Ada, buildRequest(BuildRequest::TargetJoint, spring->getId(), woodUuid, freeEnd, {1, 1, 1}));
    const auto hung = spring->getChildShapeB();
    ASSERT_TRUE(hung);
    EXPECT_EQ(spring->getPositionB(), freeEnd);
    EXPECT_EQ(hung->getPosition(), freeEnd);
    const auto hangingBody = hung->getBody();
    ASSERT_TRUE(hangingBody);
    EXPECT_TRUE(hangingBody->isDynamic());
    EXPECT_EQ(hangingBody->getTransform().getOrigin(), body->getTransform().getOrigin());
    EXPECT_EQ(sounds,
              (std::vector<Sound>{{"Construction - Block placed", true}, {"Collision - Single", true}}));

    // With the obstacle gone the bearing's free side takes a part, with its own sound.
    obstacle->setRevision(-1);
    frame();
    sounds.clear();
    sendBuild(Ada, buildRequest(BuildRequest::TargetJoint, bearing->getId(), woodUuid, {0, 0, 1}, {1, 1, 1}));
    ASSERT_TRUE(bearing->getChildShapeB());
    EXPECT_EQ(sounds.front(), (Sound{"Construction - Block attached to joint", true}));

    // A bearing holding parts on both sides stays; a spring goes, even with a part on it.
    send(Brin, RemoveJointMessage{uint32_t(bearing->getId())});
    EXPECT_EQ(base->getJointAt({0, 0, 1}), bearing);
    send(Brin, RemoveJointMessage{uint32_t(spring->getId())});
    EXPECT_EQ(base->getJointAt({3, 0, 1}), nullptr);
    EXPECT_EQ(spring->getRevision(), -1);
}

TEST_F(ServerRequestTest, RemovingTheMiddleOfABarSplitsItAndTheLooseEndFalls) {
    // A post standing on the ground with a bar across its top.
    sendBuild(Ada, block(BuildRequest::TargetGround, {0, 0, 0}, {1, 1, 8}, Blue));
    ASSERT_EQ(liveBodies().size(), 1u);
    const auto body = liveBodies()[0];
    sendBuild(Ada, block(body->getId(), {1, 0, 7}, {12, 1, 1}, Red));
    ASSERT_EQ(body->getChildShapeCount(), 2u);
    frame();
    sounds.clear();

    // The box [5, 7) x [0, 1) x [7, 8) goes: the bar leaves a piece on the post and a loose end.
    RemoveRequest removal;
    removal.target = body->getId();
    removal.minCell = {5, 0, 7};
    removal.endCell = {7, 1, 8};
    send(Brin, RemoveMessage{removal});
    EXPECT_EQ(sounds, (std::vector<Sound>{{"Destruction - Block destroyed", true}}));
    const auto kept = partAt({1, 0, 7});
    const auto loose = partAt({7, 0, 7});
    ASSERT_TRUE(kept && loose);
    EXPECT_EQ(kept->getBody(), body);
    EXPECT_EQ(dynamic_cast<const BoxShape&>(*kept->getShape()).getSize(), Vec3i(4, 1, 1));
    EXPECT_EQ(dynamic_cast<const BoxShape&>(*loose->getShape()).getSize(), Vec3i(6, 1, 1));
    EXPECT_TRUE(body->isStatic());
    const auto falling = loose->getBody();
    ASSERT_TRUE(falling);
    EXPECT_TRUE(falling->isDynamic());

    // The loose end falls onto the ground and lies there.
    EXPECT_NEAR(heightOf(loose), 1.875f, 0.001f);
    frame(120);
    // It came down to the ground and rests there (how deep a resting body sinks in is the
    // physics' business).
    EXPECT_LT(heightOf(loose), 0.3f);
    const auto proxy = registry->getBodyPhysics(loose->getBody()->getId());
    ASSERT_TRUE(proxy && proxy->getRigidBody());
    EXPECT_LT(proxy->getRigidBody()->getLinearVelocity().length(), 0.05f);
    EXPECT_TRUE(body->isStatic());

    // Removing the last parts of a body removes the body.
    RemoveRequest whole;
    whole.target = loose->getBody()->getId();
    whole.targetSub = loose->getId();
    const auto looseBody = loose->getBody();
    send(Brin, RemoveMessage{whole});
    EXPECT_EQ(looseBody->getRevision(), -1);
    frame();
    EXPECT_EQ(registry->getBody(whole.target), nullptr);
}

TEST_F(ServerRequestTest, PaintingAndErasingChangeTheColoursTheClientsReceive) {
    const auto body = registry->createStaticBody(at(0.0f, 0.0f, 0.0f));
    const auto small = addBlock(*registry, body, {0, 0, 0});
    const auto bar = addBlock(*registry, body, {0, 1, 0}, {4, 1, 1});
    small->getShape()->setColour(Red);
    bar->getShape()->setColour(Red);
    frame();
    const uint32_t wood = ShapeManager::getInstance()->getDefaultColor(woodUuid);

    PaintRequest paint;
    paint.target = body->getId();
    paint.targetSub = small->getId();
    paint.colour = Blue;
    send(Brin, PaintMessage{paint});
    EXPECT_EQ(small->getShape()->getColour(), Blue);
    frame();
    paint.colour = 0; // erase: back to the item's own colour
    send(Brin, PaintMessage{paint});
    EXPECT_EQ(small->getShape()->getColour(), wood);
    frame();

    // A box across the bar: the inside piece takes the colour, the ends keep theirs, and all
    // stay in the body.
    PaintRequest box;
    box.target = body->getId();
    box.minCell = {1, 1, 0};
    box.endCell = {3, 2, 1};
    box.colour = Blue;
    send(Brin, PaintMessage{box});
    EXPECT_EQ(sounds,
              (std::vector<Sound>{
                  {"PaintTool - Paint", true}, {"PaintTool - Erase", true}, {"PaintTool - Paint", true}}));
    struct Piece {
        Vec3i cell;
        Vec3i size;
        uint32_t colour;
    };
    for (const Piece& piece : {Piece{{0, 1, 0}, {1, 1, 1}, Red}, Piece{{1, 1, 0}, {2, 1, 1}, Blue},
                               Piece{{3, 1, 0}, {1, 1, 1}, Red}}) {
        const auto part = partAt(piece.cell);
        ASSERT_TRUE(part) << text(piece.cell);
        EXPECT_EQ(sizeOf(part), piece.size);
        EXPECT_EQ(part->getShape()->getColour(), piece.colour);
        EXPECT_EQ(part->getBody(), body);
    }
    frame();

    // A client that followed the host's messages sees the same parts in the same colours (the
    // players' characters move by their states, which are not followed here).
    const std::string hostWorld = withoutCharacters(describe(*registry));
    const std::vector<std::vector<uint8_t>> messages = objectBlocksSentTo(Ada);
    ASSERT_FALSE(messages.empty());
    endHost();
    Client client;
    replayInto(client, messages);
    EXPECT_EQ(withoutCharacters(describe(client.world.registry)), hostWorld);
    EXPECT_NE(hostWorld.find("colour " + std::to_string(wood)), std::string::npos);
}

TEST_F(ServerRequestTest, ConnectRequestsLinkUnlinkAndTurnAndSettingsReachTheirPart) {
    // Seats and engines have no classes yet: drivers of those types stand in for them.
    const auto body = registry->createStaticBody(at(0.0f, 0.0f, 0.0f));
    const auto base = addBlock(*registry, body, {0, 0, 0}, {4, 4, 1});
    const auto seat = addDriver(body, {0, 0, 1}, ControllerTypeSeat);
    const auto engine = addDriver(body, {2, 0, 1}, ControllerTypeElectricMotor);
    const auto wheelBody = registry->createDynamicBody(at(0.0f, 1.25f, 0.0f));
    const auto wheel = addBlock(*registry, wheelBody, {0, 0, 0});
    const auto bearing = registry->createRotationalJoint(JointData{bearingUuid, 0u});
    link(bearing, base, {0, 4, 0}, wheel, {0, 0, 0});
    frame();

    struct Step {
        uint8_t op;
        bool linked;   // seat drives the engine afterwards
        bool drives;   // seat drives the bearing afterwards
        bool reversed; // the bearing runs reversed afterwards
    };
    const Step steps[] = {
        {0x11, true, false, false},  {0x11, true, false, false}, {0x21, false, false, false},
        {0x21, false, false, false}, {0x12, false, true, false}, {0x42, false, true, true},
        {0x42, false, true, false},  {0x42, false, true, true},  {0x22, false, false, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(int(step.op));
        const int32_t target =
            (step.op & 0x0F) == ConnectRequest::TargetPart ? engine->getId() : bearing->getId();
        send(Ada, ConnectMessage{ConnectRequest(step.op, seat->getId(), target)});
        EXPECT_EQ(seat->hasOutput(engine), step.linked);
        EXPECT_EQ(engine->hasInput(seat), step.linked);
        EXPECT_EQ(seat->hasJoint(bearing), step.drives);
        EXPECT_EQ(seat->reversed, step.reversed);
    }
    // A missing part links nothing.
    send(Ada, ConnectMessage{ConnectRequest(0x11, 9999, engine->getId())});
    send(Ada, ConnectMessage{ConnectRequest(0x11, seat->getId(), 9999)});
    EXPECT_FALSE(seat->hasOutput(engine));

    // Settings go to the named part, which reads them from the request's own bytes.
    ControllerRequestMessage settings;
    settings.hasController = true;
    settings.controllerId = uint32_t(engine->getId());
    settings.settings = {7};
    send(Brin, settings);
    EXPECT_EQ(engine->setting, 7);
    EXPECT_EQ(seat->setting, -1);
    settings.controllerId = 9999;
    send(Brin, settings);
    settings.controllerId = uint32_t(seat->getId());
    settings.settings = {};
    send(Brin, settings); // nothing to read: the part keeps its settings
    EXPECT_EQ(seat->setting, -1);
}

TEST_F(ServerRequestTest, ASeatRequestSeatsOrUnseatsOnlyTheSendersOwnCharacter) {
    const auto body = registry->createStaticBody(at(0.0f, 0.0f, 0.0f));
    addBlock(*registry, body, {0, 0, 0}, {4, 4, 1});
    auto part = registry->createChildShape({0, 0, 1}, PosX, PosZ,
                                           ShapeManager::getInstance()->createShape(seatUuid, 0));
    registry->attachChildShape(body, part);
    auto seat = makeAligned<SeatController>();
    seat->init(seat);
    seat->setChildShapeId(part->getId());
    part->setController(seat);
    registry->addController(seat);
    frame();
    const int32_t ada = communication().getClient(Ada)->getCharacterId();
    const int32_t brin = communication().getClient(Brin)->getCharacterId();
    ASSERT_GT(ada, 0);
    ASSERT_GT(brin, 0);

    struct Step {
        const char* name;
        uint64_t sender;
        int32_t requested;
        int32_t seated; // afterwards, -1 nobody
    };
    const Step steps[] = {
        {"Brin asks to seat Ada", Brin, ada, -1},
        {"Ada sits", Ada, ada, ada},
        {"Brin asks Ada out", Brin, ada, ada},
        {"Brin asks for himself", Brin, brin, ada},
        {"Ada leaves", Ada, ada, -1},
        {"Brin sits", Brin, brin, brin},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ControllerRequestMessage request;
        request.hasController = true;
        request.controllerId = uint32_t(seat->getId());
        const auto id = uint32_t(step.requested);
        request.settings = {uint8_t(id >> 24), uint8_t(id >> 16), uint8_t(id >> 8), uint8_t(id)};
        send(step.sender, request);
        const std::shared_ptr<Character> occupant = seat->getSeatedCharacter();
        EXPECT_EQ(occupant ? occupant->getId() : -1, step.seated);
    }
    part->removeController();
}

TEST_F(ServerRequestTest, AWeldMovesPartsThroughTheTransformOntoTheTargetsGrid) {
    const auto target = registry->createStaticBody(at(0.0f, 0.0f, 0.0f));
    addBlock(*registry, target, {0, 0, 0}, {4, 4, 1});
    // The picked creation: a block and a turned bar in one body, and a wheel on a bearing.
    const auto picked = registry->createDynamicBody(at(5.0f, 5.0f, 3.0f));
    const auto cube = addBlock(*registry, picked, {0, 0, 0});
    auto barShape = ShapeManager::getInstance()->createBoxShape(woodUuid, Red, {2, 1, 1});
    const auto bar = registry->createChildShape({2, 0, 0}, Vec3i(0, 1, 0), PosZ, barShape);
    registry->attachChildShape(picked, bar);
    const auto wheelBody = registry->createDynamicBody(at(5.0f, 5.0f, 3.0f));
    const auto wheel = addBlock(*registry, wheelBody, {0, -1, 0});
    const auto bearing = registry->createRotationalJoint(JointData{bearingUuid, 0u});
    bearing->setAttachmentA({0, -1, 0}, Vec3i(0, -1, 0), PosX, cube);
    cube->addJoint({0, -1, 0}, bearing);
    bearing->setAttachmentB({0, -1, 0}, Vec3i(0, -1, 0), PosX, wheel);
    wheel->addJoint({0, -1, 0}, bearing);
    frame();

    // A quarter turn about z and an origin of half cells: cell' = round(R cell + (0.5, -1.5, 1)),
    // halves going away from zero.
    WeldRequest weld;
    weld.target = uint32_t(target->getId());
    weld.moved = uint32_t(picked->getId());
    weld.transform = transformOf(QuarterTurn, btVector3(0.125f, -0.375f, 0.25f));
    send(Ada, WeldMessage{weld});

    EXPECT_EQ(picked->getRevision(), -1);
    EXPECT_EQ(cube->getBody(), target);
    EXPECT_EQ(bar->getBody(), target);
    // The cube lands at (1, -2, 1) turned, stored from its lower corner with the default axes.
    EXPECT_EQ(cube->getPosition(), Vec3i(0, -2, 1));
    EXPECT_EQ(cube->getXAxis(), PosX);
    EXPECT_EQ(cube->getZAxis(), PosZ);
    // The bar's anchor lands at (1, 1, 1); turned twice it reaches two cells toward -x.
    EXPECT_EQ(bar->getPosition(), Vec3i(-1, 0, 1));
    EXPECT_EQ(sizeOf(bar), Vec3i(2, 1, 1));
    EXPECT_EQ(bar->getXAxis(), PosX);
    EXPECT_EQ(bar->getShape()->getColour(), Red);
    // The wheel stays a body of its own, now on the target's grid and at its place, still on the
    // bearing.
    EXPECT_EQ(wheelBody->getRevision() >= 0, true);
    EXPECT_EQ(wheel->getBody(), wheelBody);
    EXPECT_EQ(wheelBody->getTransform().getOrigin(), target->getTransform().getOrigin());
    EXPECT_EQ(wheel->getPosition(), Vec3i(1, -2, 1));
    EXPECT_EQ(bearing->getChildShapeA(), cube);
    EXPECT_EQ(bearing->getChildShapeB(), wheel);
    EXPECT_EQ(cube->getJointAt(bearing->getPositionA()), bearing);
    EXPECT_EQ(wheel->getJointAt(bearing->getPositionB()), bearing);
    frame();
    EXPECT_EQ(registry->getBody(int32_t(weld.moved)), nullptr);

    // Two static bodies merge into the target; the source goes.
    const auto other = registry->createStaticBody(at(2.0f, 0.0f, 0.0f));
    const auto post = addBlock(*registry, other, {0, 0, 0});
    frame();
    send(Brin, MergeBodiesMessage{WeldStaticRequest{uint32_t(target->getId()), uint32_t(other->getId())}});
    EXPECT_EQ(post->getBody(), target);
    EXPECT_EQ(post->getPosition(), Vec3i(8, 0, 0));
    EXPECT_EQ(other->getRevision(), -1);
}

TEST_F(ServerRequestTest, RefusedWeldsAndMergesChangeNothing) {
    const auto fixedA = registry->createStaticBody(at(0.0f, 0.0f, 0.0f));
    const auto partA = addBlock(*registry, fixedA, {0, 0, 0}, {2, 2, 1});
    const auto moving = registry->createDynamicBody(at(0.0f, 3.0f, 1.0f));
    const auto partM = addBlock(*registry, moving, {0, 0, 0});
    const auto wheelBody = registry->createDynamicBody(at(0.0f, 3.0f, 1.0f));
    const auto wheel = addBlock(*registry, wheelBody, {1, 0, 0});
    const auto bearing = registry->createRotationalJoint(JointData{bearingUuid, 0u});
    link(bearing, partM, {1, 0, 0}, wheel, {1, 0, 0});
    const auto fixedB = registry->createStaticBody(at(6.0f, 0.0f, 0.0f));
    const auto partB = addBlock(*registry, fixedB, {0, 0, 0});
    const auto loose = registry->createRotationalJoint(JointData{bearingUuid, 0u});
    loose->setAttachmentA({0, 0, 1}, PosZ, PosX, partA);
    partA->addJoint({0, 0, 1}, loose);
    frame();

    const TransformRecord identity = transformOf(btMatrix3x3::getIdentity(), btVector3(0.0f, 0.0f, 0.0f));
    const auto weldOf = [](int32_t target, int32_t moved, const TransformRecord& transform) {
        WeldRequest request;
        request.target = uint32_t(target);
        request.moved = uint32_t(moved);
        request.transform = transform;
        return WeldMessage{request};
    };
    const auto jointWeldOf = [&](int32_t aimed, int32_t grabbed, int32_t joint) {
        WeldJointRequest request;
        request.aimedPart = uint32_t(aimed);
        request.grabbedPart = uint32_t(grabbed);
        request.joint = uint32_t(joint);
        request.transform = identity;
        return JointWeldMessage{request};
    };
    TransformRecord notFinite = identity;
    notFinite.values[12] = std::numeric_limits<float>::infinity();
    TransformRecord skewed = identity;
    skewed.values[1] = 0.7f;
    TransformRecord mirrored = identity;
    mirrored.values[10] = -1.0f;
    TransformRecord faraway = identity;
    faraway.values[13] = 1.0e9f;
    struct Case {
        const char* name;
        Bytes message;
    };
    const Case cases[] = {
        {"merge a body with itself",
         encode(MergeBodiesMessage{WeldStaticRequest{uint32_t(fixedA->getId()), uint32_t(fixedA->getId())}})},
        {"merge a dynamic body in",
         encode(MergeBodiesMessage{WeldStaticRequest{uint32_t(fixedA->getId()), uint32_t(moving->getId())}})},
        {"merge into a dynamic body",
         encode(MergeBodiesMessage{WeldStaticRequest{uint32_t(moving->getId()), uint32_t(fixedA->getId())}})},
        {"weld a body onto itself", encode(weldOf(moving->getId(), moving->getId(), identity))},
        {"weld a creation onto its own wheel", encode(weldOf(wheelBody->getId(), moving->getId(), identity))},
        {"weld through an infinite origin", encode(weldOf(fixedA->getId(), moving->getId(), notFinite))},
        {"weld through a skewed rotation", encode(weldOf(fixedA->getId(), moving->getId(), skewed))},
        {"weld through a mirror", encode(weldOf(fixedA->getId(), moving->getId(), mirrored))},
        {"weld far out of reach", encode(weldOf(fixedA->getId(), moving->getId(), faraway))},
        {"joint weld of a part onto itself",
         encode(jointWeldOf(partA->getId(), partA->getId(), loose->getId()))},
        {"joint weld with a joint of neither part",
         encode(jointWeldOf(partB->getId(), partM->getId(), loose->getId()))},
        {"joint weld of a creation onto itself",
         encode(jointWeldOf(wheel->getId(), partM->getId(), bearing->getId()))},
        {"weld naming a missing body", encode(weldOf(fixedA->getId(), 9999, identity))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = describe(*registry);
        sendRaw(Ada, c.message);
        EXPECT_EQ(describe(*registry), before);
    }
    // The same joint weld the right way round does move the creation onto the free side.
    send(Ada, jointWeldOf(partA->getId(), partM->getId(), loose->getId()));
    EXPECT_EQ(loose->getChildShapeB(), partM);
}

// The parts of a body on its grid, with the joint cells each holds, and whether every joint of
// theirs is held at its own cell by the parts it names: what a weld must leave whole. Ids are
// left out, so that two creations welded alike read the same.
std::string gridOf(const std::shared_ptr<RigidBody>& body) {
    std::vector<std::string> lines;
    for (const auto& part : body->getChildShapes()) {
        std::ostringstream line;
        line << text(part->getPosition()) << " z " << text(part->getZAxis()) << " x "
             << text(part->getXAxis()) << " size " << text(sizeOf(part)) << " joints";
        for (const auto& [cell, joint] : part->getJoints()) {
            line << " " << text(cell);
            const bool held =
                (joint->getChildShapeA() != part || part->getJointAt(joint->getPositionA()) == joint) &&
                (joint->getChildShapeB() != part || part->getJointAt(joint->getPositionB()) == joint);
            line << (held ? "" : " (not held)");
        }
        lines.push_back(line.str());
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& line : lines) {
        out += line + "\n";
    }
    return out;
}

// A weld takes the rotation it is sent rounded onto the grid: float noise, and anything else the
// reader lets through, lands the creation exactly where the meant turn puts it. Cells stay cells:
// none fold onto one another (a scale below one) and none grow (a scale above one), and no cell
// of the creation may land beyond the bound of the requests' cells.
TEST_F(ServerRequestTest, AWeldTurnsByTheRoundedRotationAndKeepsEveryCellWithinTheBound) {
    // A target, and a creation of a bar with two bearings side by side on its top (cells 2 and 3
    // along x, which a scale of 0.75 would fold onto one) and a cube on a third bearing.
    float place = 0.0f;
    const auto makeCreation = [&] {
        place += 10.0f;
        const auto target = registry->createStaticBody(at(place, 0.0f, 0.0f));
        addBlock(*registry, target, {0, 0, 0}, {2, 2, 1});
        const auto picked = registry->createDynamicBody(at(place, 3.0f, 1.0f));
        const auto bar = addBlock(*registry, picked, {0, 0, 0}, {4, 1, 1});
        for (const Vec3i cell : {Vec3i(2, 0, 1), Vec3i(3, 0, 1)}) {
            const auto bearing = registry->createRotationalJoint(JointData{bearingUuid, 0u});
            bearing->setAttachmentA(cell, PosZ, PosX, bar);
            bar->addJoint(cell, bearing);
        }
        const auto cubeBody = registry->createDynamicBody(at(place, 3.0f, 1.0f));
        const auto cube = addBlock(*registry, cubeBody, {0, 1, 0});
        link(registry->createRotationalJoint(JointData{bearingUuid, 0u}), bar, {0, 1, 0}, cube, {0, 1, 0});
        return std::make_tuple(target, picked, bar, cube);
    };
    const auto weldOf = [](const std::shared_ptr<RigidBody>& target, const std::shared_ptr<RigidBody>& moved,
                           const TransformRecord& transform) {
        WeldRequest request;
        request.target = uint32_t(target->getId());
        request.moved = uint32_t(moved->getId());
        request.transform = transform;
        return WeldMessage{request};
    };
    const auto withRotation = [](const float(&rows)[9], const btVector3& origin) {
        TransformRecord record = transformOf(btMatrix3x3::getIdentity(), origin);
        for (int i = 0; i < 9; ++i) {
            record.values[(i / 3) * 4 + i % 3] = rows[i];
        }
        return record;
    };
    // Half cells off the grid but for x, where a scale of 0.75 folds cells 2 and 3 onto one.
    const btVector3 offset(0.0f, -0.375f, 0.25f);
    const TransformRecord identity = transformOf(btMatrix3x3::getIdentity(), offset);
    const TransformRecord quarter = transformOf(QuarterTurn, offset);
    // The furthest origin the reader takes, and one that carries the bar's far end (cell 4)
    // two cells past the bound.
    const float reach = float(RequestCellLimit) * 0.25f;
    const float edge = reach - 0.5f;

    struct Case {
        const char* name;
        TransformRecord sent;
        std::optional<TransformRecord> meant; // empty: refused
    };
    const Case cases[] = {
        {"an exact quarter turn", quarter, quarter},
        {"a quarter turn with float noise",
         withRotation({1.0e-7f, -0.9999999f, 0.0f, 1.0000001f, -2.0e-8f, 0.0f, 0.0f, 0.0f, 1.0f}, offset),
         quarter},
        {"a quarter turn off by a fifth",
         withRotation({0.2f, -0.8f, -0.2f, 1.2f, 0.2f, 0.0f, -0.2f, 0.0f, 0.8f}, offset), quarter},
        {"a scale of 0.75", withRotation({0.75f, 0, 0, 0, 0.75f, 0, 0, 0, 0.75f}, offset), identity},
        {"a scale of 1.25", withRotation({1.25f, 0, 0, 0, 1.25f, 0, 0, 0, 1.25f}, offset), identity},
        {"a scale of 2", withRotation({2.0f, 0, 0, 0, 2.0f, 0, 0, 0, 2.0f}, offset), std::nullopt},
        {"a mirror", withRotation({1.0f, 0, 0, 0, 1.0f, 0, 0, 0, -1.0f}, offset), std::nullopt},
        {"a turn of 45 degrees",
         withRotation({0.7071f, -0.7071f, 0, 0.7071f, 0.7071f, 0, 0, 0, 1.0f}, offset), std::nullopt},
        {"an origin that carries the creation past the bound",
         transformOf(btMatrix3x3::getIdentity(), btVector3(edge, 0.0f, 0.0f)), std::nullopt},
        {"a scaled half turn that carries the creation past the bound",
         withRotation({-0.75f, 0, 0, 0, -0.75f, 0, 0, 0, 0.75f}, btVector3(-edge, 0.0f, 0.0f)), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [target, picked, bar, cube] = makeCreation();
        const std::string before = describe(*registry);
        send(Ada, weldOf(target, picked, c.sent));
        if (!c.meant) {
            EXPECT_EQ(describe(*registry), before);
            continue;
        }
        ASSERT_EQ(bar->getBody(), target);
        const auto [twinTarget, twinPicked, twinBar, twinCube] = makeCreation();
        send(Ada, weldOf(twinTarget, twinPicked, *c.meant));
        ASSERT_EQ(twinBar->getBody(), twinTarget);
        EXPECT_EQ(gridOf(target), gridOf(twinTarget));
        EXPECT_EQ(gridOf(cube->getBody()), gridOf(twinCube->getBody()));
        EXPECT_EQ(gridOf(target).find("not held"), std::string::npos) << gridOf(target);
        EXPECT_EQ(bar->getJoints().size(), 3u);
    }

    // A joint weld takes the same rounding and the same bound.
    const auto [target, picked, bar, cube] = makeCreation();
    const auto loose = bar->getJointAt({2, 0, 1});
    ASSERT_TRUE(loose);
    WeldJointRequest jointWeld;
    jointWeld.aimedPart = uint32_t(bar->getId());
    const std::shared_ptr<ChildShape> grabbed = target->getChildShape(0);
    jointWeld.grabbedPart = uint32_t(grabbed->getId());
    jointWeld.joint = uint32_t(loose->getId());
    jointWeld.transform = transformOf(btMatrix3x3::getIdentity(), btVector3(0.0f, reach, 0.0f));
    const std::string before = describe(*registry);
    send(Ada, JointWeldMessage{jointWeld});
    EXPECT_EQ(describe(*registry), before);
    jointWeld.transform = withRotation({1.25f, 0, 0, 0, 1.25f, 0, 0, 0, 1.25f}, btVector3(0.5f, 0.0f, 0.5f));
    send(Ada, JointWeldMessage{jointWeld});
    // The grabbed static body goes to the players anew at its new pose: the part is followed,
    // not the body.
    EXPECT_EQ(loose->getChildShapeB(), grabbed);
    EXPECT_EQ(grabbed->getPosition(), Vec3i(2, 0, 2));
    EXPECT_EQ(sizeOf(grabbed), Vec3i(2, 2, 1));
}

// A build request's block is at most as long as the build mode drags one out: a longer one is
// refused where the request is read, before any client is sent a block it would draw one
// record per cell of.
TEST_F(ServerRequestTest, BlocksUpToTheBuildModesLongestAreBuiltAndLongerOnesRefused) {
    const ItemUuid glassUuid = makeItemUuid("2cdef286-f68d-4f97-8079-5ffbe7d313d8");
    struct Case {
        Vec3i size;
        bool built;
    };
    const Case cases[] = {
        {{16, 16, 16}, true},  {{16, 1, 1}, true},         {{1, 16, 3}, true},
        {{17, 1, 1}, false},   {{1, 1, 17}, false},        {{16, 17, 16}, false},
        {{1, 1, 4096}, false}, {{4096, 4096, 127}, false}, {{0x7FFFFFFF, 1, 1}, false},
    };
    int32_t x = -160;
    for (const Case& c : cases) {
        SCOPED_TRACE(text(c.size));
        x += 40;
        const std::string before = describe(*registry);
        const uint64_t refused = getRefusedMessageCount();
        const size_t parts = registry->getChildShapes().size();
        sendBuild(Ada, buildRequest(BuildRequest::TargetGround, -1, glassUuid, {x, 40, 0}, c.size));
        if (c.built) {
            ASSERT_EQ(registry->getChildShapes().size(), parts + 1);
            const auto part = registry->getChildShapes().rbegin()->second; // the newest id
            EXPECT_EQ(sizeOf(part), c.size);
            EXPECT_EQ(getRefusedMessageCount(), refused);
            frame();
        } else {
            EXPECT_EQ(describe(*registry), before);
            EXPECT_EQ(getRefusedMessageCount(), refused + 1);
        }
    }
}

// A joint goes in the cell in front of a face of the part it is built on, pointing away from
// the part: nowhere else on the part's grid, whatever cell the request names.
TEST_F(ServerRequestTest, AJointIsBuiltOnlyInFrontOfAFaceOfItsPart) {
    const auto body = registry->createStaticBody(at(0.0f, 0.0f, 0.0f));
    const auto bar = addBlock(*registry, body, {0, 0, 0}, {2, 1, 1});
    // A bar given a half turn about z at cell (5, 4, 0): it covers cells 3 and 4 along x, at y 3.
    const auto turned =
        registry->createChildShape({5, 4, 0}, Vec3i(-1, 0, 0), PosZ,
                                   ShapeManager::getInstance()->createBoxShape(woodUuid, 0, {2, 1, 1}));
    registry->attachChildShape(body, turned);
    frame();

    struct Case {
        const char* name;
        std::shared_ptr<ChildShape> part;
        Vec3i cell;
        Vec3i zAxis;
        bool built;
    };
    const Case cases[] = {
        {"on top", bar, {1, 0, 1}, PosZ, true},
        {"underneath", bar, {0, 0, -1}, Vec3i(0, 0, -1), true},
        {"at the end", bar, {2, 0, 0}, PosX, true},
        {"at the side", bar, {1, -1, 0}, Vec3i(0, -1, 0), true},
        {"at the turned bar's end", turned, {5, 3, 0}, PosX, true},
        {"at the turned bar's other end", turned, {2, 3, 0}, Vec3i(-1, 0, 0), true},
        {"inside the part", bar, {0, 0, 0}, PosZ, false},
        {"in front of a face, pointing along it", bar, {0, 0, 1}, PosX, false},
        {"in front of a face, pointing into the part", bar, {0, 0, 1}, Vec3i(0, 0, -1), false},
        {"a cell away from the face", bar, {0, 0, 2}, PosZ, false},
        {"beside an edge", bar, {2, 1, 0}, PosX, false},
        {"where the bar would end unturned", turned, {7, 4, 0}, PosX, false},
        {"a cell beyond the turned bar's end", turned, {6, 3, 0}, PosX, false},
        {"as far as a request reaches", bar, {RequestCellLimit, 0, 0}, PosX, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuildRequest request = buildRequest(body->getId(), c.part->getId(), bearingUuid, c.cell);
        request.zAxis = c.zAxis;
        request.xAxis = c.zAxis.x != 0 ? Vec3i(0, 1, 0) : PosX;
        const size_t joints = registry->getJoints().size();
        sendBuild(Ada, request);
        if (c.built) {
            const auto joint = c.part->getJointAt(c.cell);
            ASSERT_TRUE(joint);
            EXPECT_EQ(joint->getPositionA(), c.cell);
            EXPECT_EQ(joint->getZAxisA(), c.zAxis);
            EXPECT_EQ(registry->getJoints().size(), joints + 1);
        } else {
            EXPECT_EQ(registry->getJoints().size(), joints);
            EXPECT_EQ(c.part->getJointAt(c.cell), nullptr);
        }
    }
}

TEST_F(ServerRequestTest, HammerPushesSidewaysAndUpButNeverDownAndNoHarderThanTheTool) {
    const auto crate = registry->createDynamicBody(at(0.0f, 0.0f, 0.5f));
    addBlock(*registry, crate, {0, 0, 0}, {2, 2, 2});
    const auto wall = registry->createStaticBody(at(4.0f, 0.0f, 0.0f));
    addBlock(*registry, wall, {0, 0, 0}, {2, 2, 2});
    frame();
    const auto proxy = registry->getBodyPhysics(crate->getId());
    ASSERT_TRUE(proxy && proxy->getRigidBody());
    btRigidBody& simulated = *proxy->getRigidBody();
    const float mass = crate->getMass();
    ASSERT_GT(mass, 0.0f);

    struct Case {
        const char* name;
        Vec3f direction;
        float strength;
        btVector3 velocity; // of the centre of mass right after the hit
    };
    const Case cases[] = {
        {"along x", {1.0f, 0.0f, 0.0f}, 10.0f, btVector3(10.0f / mass, 0.0f, 0.0f)},
        {"along y", {0.0f, -1.0f, 0.0f}, 10.0f, btVector3(0.0f, -10.0f / mass, 0.0f)},
        {"down and sideways", {0.6f, 0.0f, -0.8f}, 10.0f, btVector3(6.0f / mass, 0.0f, 0.0f)},
        {"up and sideways", {0.0f, 0.6f, 0.8f}, 10.0f, btVector3(0.0f, 6.0f / mass, 8.0f / mass)},
        {"straight up", {0.0f, 0.0f, 1.0f}, 10.0f, btVector3(0.0f, 0.0f, 0.0f)},
        {"straight down", {0.0f, 0.0f, -1.0f}, 10.0f, btVector3(0.0f, 0.0f, 0.0f)},
        {"beyond the tool's strength", {1.0f, 0.0f, 0.0f}, 1.0e12f, btVector3(5000.0f / mass, 0.0f, 0.0f)},
        {"longer than a direction", {300.0f, 0.0f, 0.0f}, 10.0f, btVector3(10.0f / mass, 0.0f, 0.0f)},
        {"negative strength", {1.0f, 0.0f, 0.0f}, -50.0f, btVector3(0.0f, 0.0f, 0.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        simulated.setLinearVelocity(btVector3(0.0f, 0.0f, 0.0f));
        simulated.setAngularVelocity(btVector3(0.0f, 0.0f, 0.0f));
        sounds.clear();
        HammerHitRequest hit;
        hit.target = crate->getId();
        hit.item = woodUuid;
        hit.point = {0.25f, 0.25f, 0.75f}; // the crate's centre
        hit.direction = c.direction;
        hit.strength = c.strength;
        send(Brin, HammerHitMessage{hit});
        const btVector3 v = simulated.getLinearVelocity();
        EXPECT_NEAR(v.x(), c.velocity.x(), 1e-4f);
        EXPECT_NEAR(v.y(), c.velocity.y(), 1e-4f);
        EXPECT_NEAR(v.z(), c.velocity.z(), 1e-4f);
        EXPECT_EQ(sounds, (std::vector<Sound>{{"Collision - Single", true}, {"Collision - Single", true}}));
    }

    // A hit far outside the body turns it no harder than a hit on its edge.
    simulated.setLinearVelocity(btVector3(0.0f, 0.0f, 0.0f));
    simulated.setAngularVelocity(btVector3(0.0f, 0.0f, 0.0f));
    HammerHitRequest lever;
    lever.target = crate->getId();
    lever.point = {0.25f, 0.25f, 1.0e6f};
    lever.direction = {1.0f, 0.0f, 0.0f};
    lever.strength = 10.0f;
    send(Brin, HammerHitMessage{lever});
    EXPECT_LT(simulated.getAngularVelocity().length(), 100.0f);

    // A static body is not pushed but sounds; a hit that is not finite is refused whole.
    sounds.clear();
    HammerHitRequest onWall = lever;
    onWall.target = wall->getId();
    send(Brin, HammerHitMessage{onWall});
    EXPECT_EQ(sounds.size(), 2u);
    sounds.clear();
    HammerHitRequest broken = lever;
    broken.strength = std::numeric_limits<float>::quiet_NaN();
    send(Brin, HammerHitMessage{broken});
    EXPECT_TRUE(sounds.empty());
}

TEST_F(ServerRequestTest, BlocksGoOnAnEmptyLiftAndOnlyItsOwnerRemovesIt) {
    const auto lift = registry->createLift(Ada, btVector3(20.0f, 0.0f, 0.0f), 2);
    ASSERT_TRUE(lift);
    std::vector<int32_t> removedLifts;
    communication().addRemovedCallback(NetObjKindLift, [&](const std::shared_ptr<NetObj>& object) {
        removedLifts.push_back(object->getId());
    });
    frame();
    // The platform's top is at cell height 4 above the lift's cell.
    sendBuild(Ada, buildRequest(BuildRequest::TargetLift, lift->getId(), woodUuid, {20, 0, 4}, {1, 1, 1}));
    ASSERT_EQ(lift->getBodies().size(), 1u);
    const auto carried = *lift->getBodies().begin();
    EXPECT_TRUE(carried->isStatic());
    EXPECT_EQ(static_cast<const StaticBody&>(*carried).getLiftId(), lift->getId());
    EXPECT_EQ(carried->getTransform().getOrigin(), btVector3(5.0f, 0.0f, 1.0f));
    frame();

    // A lift that carries a creation takes no new one.
    sendBuild(Brin,
              buildRequest(BuildRequest::TargetLift, lift->getId(), woodUuid, {22, 0, 4}, {1, 1, 1}, Red));
    EXPECT_EQ(liveBodies().size(), 1u);
    EXPECT_EQ(liveParts().size(), 1u);

    // Only the lift's owner takes it away; its creation then falls as a dynamic body.
    RemoveRequest removal;
    removal.target = RemoveRequest::TargetLift;
    removal.targetSub = lift->getId();
    send(Brin, RemoveMessage{removal});
    EXPECT_NE(lift->getSyncState(), SyncStateRemoved);
    EXPECT_TRUE(removedLifts.empty());
    send(Ada, RemoveMessage{removal});
    EXPECT_EQ(lift->getSyncState(), SyncStateRemoved);
    EXPECT_EQ(removedLifts, std::vector<int32_t>{lift->getId()});
    EXPECT_TRUE(lift->getBodies().empty());
    ASSERT_EQ(liveBodies().size(), 1u);
    EXPECT_TRUE(liveBodies()[0]->isDynamic());
    frame();
    EXPECT_EQ(registry->getLift(removal.targetSub), nullptr);
}

// A player builds on its empty lift from its own copy, which follows the host's a latency behind:
// the block's cell stands on the platform's top where the player saw it. Built while the host's
// platform travels, a block standing on the top of a level the platform passed on this travel
// goes onto the top at the host's level; once the platform stands, it stands on it. Blocks aimed
// anywhere else, and blocks on a lift that stands still, are built where they were asked for.
TEST_F(ServerRequestTest, ABlockOnATravellingLiftGoesOntoThePlatformTopAtTheHostsLevel) {
    struct Step {
        int32_t move;  // the owner's lift key: up 1, down -1
        int32_t until; // held until the host's level is this
    };
    struct Case {
        const char* what;
        int32_t start; // the level the lift is put down at
        std::vector<Step> steps;
        bool standStill; // the key is let go and the platform stands before the build
        Vec3i cell;      // the block's cell, from the lift's cell
        Vec3i size;
        // Where the block's foot stands once the platform stands, in cells above its top.
        int32_t footAboveTop;
    };
    const std::vector<Case> cases = {
        // The player saw the platform a level behind the host's: going up, the block would stand
        // in the platform; going down, a level above it.
        {"up, a level behind", 2, {{1, 5}}, false, {0, 0, 6}, {2, 2, 1}, 0},
        {"down, a level behind", 8, {{-1, 5}}, false, {-2, -2, 8}, {4, 4, 1}, 0},
        // A tall block on the top of the level the travel started from.
        {"up, where the travel started", 2, {{1, 5}}, false, {-1, 0, 4}, {1, 1, 4}, 0},
        // The platform went up to 6 and turned back: the player may still see it at 6.
        {"turned back from above", 2, {{1, 6}, {-1, 5}}, false, {0, 0, 8}, {2, 2, 1}, 0},
        // Under the platform, off its column, a level behind the host's (its top at the underside
        // the player saw).
        {"under the platform", 2, {{1, 6}}, false, {1, 0, 5}, {1, 1, 1}, -3},
        // Beside the platform's top, on the top of a level the platform passed.
        {"beside the platform", 2, {{1, 5}}, false, {2, 0, 6}, {1, 1, 1}, -1},
        // The platform came down to 5 and stands: a block above its top stays in the air.
        {"a lift that stands still", 8, {{-1, 5}}, true, {0, 0, 8}, {2, 2, 1}, 1},
    };
    // Each case on a lift of its own, side by side.
    Vec3i liftCell(20, 0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto lift = registry->createLift(Ada, btVector3(float(liftCell.x), 0.0f, 0.0f), c.start);
        ASSERT_TRUE(lift);
        ASSERT_EQ(lift->getCell(), liftCell);
        frame();
        const auto key = [&](int32_t move) {
            send(Ada, LiftLevelMessage{true, uint32_t(lift->getId()), uint32_t(move)});
        };
        for (const Step& step : c.steps) {
            key(step.move);
            for (int i = 0; i < 400 && lift->getLevel() != step.until; ++i) {
                driveFrame();
            }
            ASSERT_EQ(lift->getLevel(), step.until);
        }
        if (c.standStill) {
            key(0);
            for (int i = 0; i < 400 && lift->getHeight() != float(lift->getLevel()); ++i) {
                driveFrame();
            }
        }
        ASSERT_EQ(lift->getHeight() == float(lift->getLevel()), c.standStill);

        sendBuild(Ada,
                  buildRequest(BuildRequest::TargetLift, lift->getId(), woodUuid, liftCell + c.cell, c.size));
        ASSERT_EQ(lift->getBodies().size(), 1u);
        const auto body = *lift->getBodies().begin();
        ASSERT_EQ(body->getChildShapeCount(), 1u);
        key(0);
        for (int i = 0; i < 400 && lift->getHeight() != float(lift->getLevel()); ++i) {
            driveFrame();
        }
        ASSERT_EQ(lift->getHeight(), float(lift->getLevel()));
        const float foot = RequestBodyOperations::worldTransformOf(body).getOrigin().z() +
                           0.25f * float(body->getChildShapes()[0]->getPosition().z);
        EXPECT_NEAR(foot, lift->getLiftTop().z() + 0.25f * float(c.footAboveTop), 1e-4f);

        liftCell.x += 16;
    }
}

TEST_F(ServerRequestTest, ABoxRemovalCutsEveryBlockItCrossesAndHalvesOnTheGroundStayStatic) {
    sendBuild(Ada, block(BuildRequest::TargetGround, {0, 0, 0}, {4, 1, 1}, Red));
    ASSERT_EQ(liveBodies().size(), 1u);
    const auto body = liveBodies()[0];
    sendBuild(Ada, block(body->getId(), {0, 1, 0}, {4, 1, 1}, Blue));
    ASSERT_EQ(body->getChildShapeCount(), 2u);
    frame();

    RemoveRequest removal;
    removal.target = body->getId();
    removal.minCell = {1, 0, 0};
    removal.endCell = {3, 2, 1};
    send(Brin, RemoveMessage{removal});
    // Both blocks lose their middle; their ends stay as new parts with their colours, in two
    // halves that both still stand in the ground, so both stay static.
    struct Piece {
        Vec3i cell;
        uint32_t colour;
    };
    std::set<std::shared_ptr<RigidBody>> halves;
    for (const Piece& piece :
         {Piece{{0, 0, 0}, Red}, Piece{{3, 0, 0}, Red}, Piece{{0, 1, 0}, Blue}, Piece{{3, 1, 0}, Blue}}) {
        const auto part = partAt(piece.cell);
        ASSERT_TRUE(part) << text(piece.cell);
        EXPECT_EQ(sizeOf(part), Vec3i(1, 1, 1));
        EXPECT_EQ(part->getShape()->getColour(), piece.colour);
        ASSERT_TRUE(part->getBody());
        EXPECT_TRUE(part->getBody()->isStatic());
        halves.insert(part->getBody());
    }
    EXPECT_EQ(halves.size(), 2u);
    EXPECT_EQ(liveParts().size(), 4u);
    EXPECT_EQ(liveBodies().size(), 2u);
}

TEST_F(ServerRequestTest, WeldingOntoACreationOnALiftPutsEveryMovedBodyOnTheLift) {
    const auto lift = registry->createLift(Ada, btVector3(20.0f, 0.0f, 0.0f), 2);
    ASSERT_TRUE(lift);
    frame();
    sendBuild(Ada, buildRequest(BuildRequest::TargetLift, lift->getId(), woodUuid, {20, 0, 4}, {2, 2, 1}));
    ASSERT_EQ(lift->getBodies().size(), 1u);
    const auto target = *lift->getBodies().begin();
    const auto picked = registry->createDynamicBody(at(0.0f, 5.0f, 1.0f));
    const auto cube = addBlock(*registry, picked, {0, 0, 0});
    const auto wheelBody = registry->createDynamicBody(at(0.0f, 5.0f, 1.0f));
    const auto wheel = addBlock(*registry, wheelBody, {1, 0, 0});
    const auto bearing = registry->createRotationalJoint(JointData{bearingUuid, 0u});
    link(bearing, cube, {1, 0, 0}, wheel, {1, 0, 0});
    frame();

    WeldRequest weld;
    weld.target = uint32_t(target->getId());
    weld.moved = uint32_t(picked->getId());
    weld.transform = transformOf(btMatrix3x3::getIdentity(), btVector3(0.0f, 0.0f, 0.25f));
    send(Ada, WeldMessage{weld});
    EXPECT_EQ(picked->getRevision(), -1);
    EXPECT_EQ(cube->getBody(), target);
    EXPECT_EQ(cube->getPosition(), Vec3i(0, 0, 1));
    // The wheel's body became a static body on the lift, still on the bearing.
    EXPECT_EQ(wheelBody->getRevision(), -1);
    const auto carried = wheel->getBody();
    ASSERT_TRUE(carried);
    EXPECT_TRUE(carried->isStatic());
    EXPECT_EQ(static_cast<const StaticBody&>(*carried).getLiftId(), lift->getId());
    EXPECT_EQ(lift->getBodies(), (Lift::BodySet{target, carried}));
    EXPECT_EQ(bearing->getChildShapeB(), wheel);
    frame(3);
    EXPECT_TRUE(registry->getBodyPhysics(carried->getId()));
    EXPECT_EQ(registry->getBody(wheelBody->getId()), nullptr);
}

} // namespace

// ---- a creation that drives -------------------------------------------------------------------

namespace {

const ItemUuid largeWheelUuid = makeItemUuid("66ceb08a-1eae-4d28-ae7e-ba55f2ec9256");
constexpr Vec3i NegX{-1, 0, 0};
constexpr Vec3i PosY{0, 1, 0};
constexpr Vec3i NegZ{0, 0, -1};

} // namespace

// A car as a player builds it: a chassis plate, a steering seat and a gas engine placed through
// build requests, front wheels on steering knuckles (a bearing about the vertical) and rear
// wheels on bearings, linked through connect requests. Ada sits down and holds forward, then
// forward and left: the car drives forward and turns, and a client following the host's messages
// sees the same steering and drive.
TEST_F(ServerRequestTest, ASteeringSeatEngineAndFourWheelsDriveAndTurn) {

    // The chassis: a plate of 2 x 4 x 0.5 units with a block under each rear corner, its
    // forward direction +y.
    const auto chassis = registry->createDynamicBody(at(-1.0f, -2.0f, 1.8f));
    const auto plate = addBlock(*registry, chassis, {0, 0, 0}, {8, 16, 2});
    const auto rearLeft = addBlock(*registry, chassis, {-1, 1, -3}, {2, 2, 3});
    const auto rearRight = addBlock(*registry, chassis, {7, 1, -3}, {2, 2, 3});

    const auto wheel = [&] { return ShapeManager::getInstance()->createShape(largeWheelUuid, 0); };
    const auto knuckle = [&] { return ShapeManager::getInstance()->createBoxShape(woodUuid, 0, {2, 2, 2}); };
    // Front: a knuckle under each front corner turning about the vertical, its wheel outside it;
    // each hung part keeps a cell's gap to what it hangs on.
    const auto [leftKnuckle, leftSteer] =
        hangOnBearing(plate, {0, 13, -1}, NegZ, NegX, knuckle(), {0, 0, 1}, {0, 0, 0});
    const auto [rightKnuckle, rightSteer] =
        hangOnBearing(plate, {7, 13, -1}, NegZ, PosX, knuckle(), {0, 0, 1}, {0, 0, 0});
    const auto [frontLeft, frontLeftAxle] =
        hangOnBearing(leftKnuckle, {2, 0, 2}, PosX, PosY, wheel(), {0, 0, 1}, {4, 4, 0});
    const auto [frontRight, frontRightAxle] =
        hangOnBearing(rightKnuckle, {2, 0, 2}, PosX, PosY, wheel(), {0, 0, 1}, {4, 4, 0});
    // Rear: a wheel outside each rear block, on the front wheels' axle height.
    const auto [backLeft, backLeftAxle] =
        hangOnBearing(rearLeft, {-2, 2, -3}, NegX, PosY, wheel(), {0, 0, 1}, {4, 4, 0});
    const auto [backRight, backRightAxle] =
        hangOnBearing(rearRight, {9, 2, -3}, PosX, PosY, wheel(), {0, 0, 1}, {4, 4, 0});
    (void)frontLeft;
    (void)frontRight;
    (void)backLeft;
    (void)backRight;
    frame();

    // Ada places the seat and the engine on the plate and links them.
    sendBuild(Ada, buildRequest(chassis->getId(), plate->getId(), steeringUuid, {2, 6, 2}));
    sendBuild(Ada, buildRequest(chassis->getId(), plate->getId(), engineUuid, {2, 11, 2}));
    const auto seatPart = partAt({2, 6, 2});
    const auto enginePart = partAt({2, 11, 2});
    ASSERT_TRUE(seatPart && enginePart);
    const auto seat = std::dynamic_pointer_cast<SteeringController>(seatPart->getController());
    const auto engine = std::dynamic_pointer_cast<PetrolMotor>(enginePart->getController());
    ASSERT_TRUE(seat && engine) << "the part database gives both their interactive parts";
    EXPECT_EQ(engine->getGears().size(), 5u);
    EXPECT_EQ(engine->getGear(), 0);
    send(Ada, ConnectMessage{ConnectRequest(0x11, seat->getId(), engine->getId())});
    EXPECT_EQ(engine->getGear(), 1) << "a steering seat as input selects the first gear";
    // The knuckles' bearings point down, so Ada marks them reversed: left then turns left.
    for (const auto& steer : {leftSteer, rightSteer}) {
        send(Ada, ConnectMessage{ConnectRequest(0x12, seat->getId(), steer->getId())});
        send(Ada, ConnectMessage{ConnectRequest(0x42, seat->getId(), steer->getId())});
        EXPECT_TRUE(seat->hasJoint(steer));
        EXPECT_TRUE(seat->isJointReversed(steer));
    }
    for (const auto& axle : {backLeftAxle, backRightAxle}) {
        send(Ada, ConnectMessage{ConnectRequest(0x12, engine->getId(), axle->getId())});
        EXPECT_TRUE(engine->hasJoint(axle));
    }
    // The left axle points the other way: Ada marks it reversed so that both wheels drive forward.
    send(Ada, ConnectMessage{ConnectRequest(0x42, engine->getId(), backLeftAxle->getId())});
    EXPECT_TRUE(engine->isJointReversed(backLeftAxle));
    EXPECT_FALSE(engine->isJointReversed(backRightAxle));
    // The car settles on its wheels.
    driveFrame(40);
    const btTransform rest = RequestBodyOperations::worldTransformOf(chassis);

    // Ada sits down (her own character; the seat is free).
    const int32_t ada = communication().getClient(Ada)->getCharacterId();
    send(Ada, steeringRequest(seat->getId(), ada, 0));
    ASSERT_TRUE(seat->getSeatedCharacter());
    EXPECT_EQ(seat->getSeatedCharacter()->getId(), ada);

    // Forward held for 80 steps: the car rolls forward along +y and keeps its heading.
    send(Ada, steeringRequest(seat->getId(), -1, 4));
    driveFrame(80);
    EXPECT_EQ(seat->getDrive(), 1.0f);
    EXPECT_EQ(seat->getSteer(), 0.0f);
    const btTransform forward = RequestBodyOperations::worldTransformOf(chassis);
    const btVector3 moved = forward.getOrigin() - rest.getOrigin();
    EXPECT_GT(moved.y(), 1.0f) << "moved " << moved.x() << " " << moved.y() << " " << moved.z();
    EXPECT_LT(std::abs(moved.x()), 0.5f * moved.y());
    // Still on its wheels: its up axis points up. The rear wheels turn forward, each bearing
    // the way its reversed flag says.
    EXPECT_GT(forward.getBasis().getColumn(2).z(), 0.9f);
    const float leftSpeed = std::static_pointer_cast<RotationalJoint>(backLeftAxle)->getAngularVelocity();
    const float rightSpeed = std::static_pointer_cast<RotationalJoint>(backRightAxle)->getAngularVelocity();
    EXPECT_GT(leftSpeed, 0.3f);
    EXPECT_LT(rightSpeed, -0.3f);

    // Forward and left: the front knuckles turn and the car's heading turns left (about +z).
    send(Ada, steeringRequest(seat->getId(), -1, 4 | 1));
    driveFrame(80);
    EXPECT_EQ(seat->getSteer(), -1.0f);
    const btTransform turned = RequestBodyOperations::worldTransformOf(chassis);
    const btVector3 headingBefore = forward.getBasis().getColumn(1);
    const btVector3 headingAfter = turned.getBasis().getColumn(1);
    EXPECT_GT(headingBefore.cross(headingAfter).z(), 0.1f) << "turned to the left";

    // A client that followed the host's messages has the same steering and drive; its engine,
    // stepped with them, aims its wheels at the host's speed.
    const float hostSteer = seat->getSteer();
    const float hostDrive = seat->getDrive();
    const int32_t hostGear = engine->getGear();
    const float hostTarget = engine->getTargetVelocity();
    const int32_t seatId = seat->getId();
    const int32_t engineId = engine->getId();
    const int32_t leftAxleId = backLeftAxle->getId();
    const int32_t leftSteerId = leftSteer->getId();
    const std::vector<std::vector<uint8_t>> messages = objectBlocksSentTo(Ada);
    endHost();
    Client client;
    replayInto(client, messages);
    const auto seen =
        std::dynamic_pointer_cast<SteeringController>(client.world.registry.getController(seatId));
    const auto seenEngine =
        std::dynamic_pointer_cast<PetrolMotor>(client.world.registry.getController(engineId));
    ASSERT_TRUE(seen && seenEngine);
    EXPECT_EQ(seen->getSteer(), hostSteer);
    EXPECT_EQ(seen->getDrive(), hostDrive);
    EXPECT_EQ(seenEngine->getGear(), hostGear);
    EXPECT_EQ(seen->getSeatedCharacter() ? seen->getSeatedCharacter()->getId() : -1, ada);
    const auto seenAxle = std::dynamic_pointer_cast<Joint>(client.world.registry.getJoint(leftAxleId));
    const auto seenSteer = std::dynamic_pointer_cast<Joint>(client.world.registry.getJoint(leftSteerId));
    ASSERT_TRUE(seenAxle && seenSteer);
    EXPECT_TRUE(seenEngine->isJointReversed(seenAxle));
    EXPECT_TRUE(seen->isJointReversed(seenSteer));
    for (int i = 0; i < 4; ++i) {
        client.world.registry.update(PhysicsBase::FixedStep);
    }
    EXPECT_EQ(seenEngine->getTargetVelocity(), hostTarget);
}

// A light creation of a steering seat and a thruster facing down: set to its strongest level and
// fed by the seat's drive, the thruster lifts it off the ground; released, it comes down again.
TEST_F(ServerRequestTest, AThrusterFedByTheSeatLiftsALightCreation) {
    // A small plate with the seat on it and the thruster under it, its z axis down: it pushes up.
    const auto body = registry->createDynamicBody(at(0.0f, 0.0f, 1.3f));
    const auto plate = addBlock(*registry, body, {0, 0, 0}, {4, 4, 1});
    frame();
    sendBuild(Ada, buildRequest(body->getId(), plate->getId(), steeringUuid, {0, 0, 1}));
    BuildRequest under = buildRequest(body->getId(), plate->getId(), thrusterUuid, {0, 3, -1});
    under.zAxis = {0, 0, -1};
    sendBuild(Ada, under);
    const auto seatPart = partAt({0, 0, 1});
    const auto thrusterPart = partAt({0, 3, -1});
    ASSERT_TRUE(seatPart && thrusterPart);
    const auto seat = std::dynamic_pointer_cast<SteeringController>(seatPart->getController());
    const auto thruster = std::dynamic_pointer_cast<ThrusterController>(thrusterPart->getController());
    ASSERT_TRUE(seat && thruster);
    send(Ada, ConnectMessage{ConnectRequest(0x11, seat->getId(), thruster->getId())});
    ASSERT_TRUE(thruster->hasInput(seat));
    // The strongest of its five levels, asked for as the thruster panel asks.
    ControllerRequestMessage level;
    level.hasController = true;
    level.controllerId = uint32_t(thruster->getId());
    level.settings = {4};
    send(Ada, level);
    driveFrame(40);
    const float resting = RequestBodyOperations::worldTransformOf(body).getOrigin().z();

    const int32_t ada = communication().getClient(Ada)->getCharacterId();
    send(Ada, steeringRequest(seat->getId(), ada, 4));
    float highest = resting;
    for (int i = 0; i < 60; ++i) {
        driveFrame(1);
        highest = std::max(highest, RequestBodyOperations::worldTransformOf(body).getOrigin().z());
    }
    EXPECT_GT(highest, resting + 1.0f);

    send(Ada, steeringRequest(seat->getId(), -1, 0));
    driveFrame(120);
    EXPECT_LT(RequestBodyOperations::worldTransformOf(body).getOrigin().z(), resting + 0.3f);
}

// ---- logic that turns a bearing -----------------------------------------------------------------

namespace {

const ItemUuid buttonUuid = makeItemUuid("eb383a38-f4ad-4449-a111-8659a176a741");
const ItemUuid timerUuid = makeItemUuid("8f7fd0e7-c46e-4944-a414-7ce2437bb30f");
const ItemUuid hornUuid = makeItemUuid("113d57d9-3236-49e9-8347-79a64eec5c4f");
const ItemUuid sequenceUuid = makeItemUuid("60b4c51c-f5cc-4362-b1ed-823e2d079d65");

ControllerRequestMessage settingsOf(int32_t controllerId, std::vector<uint8_t> bytes) {
    ControllerRequestMessage request;
    request.hasController = true;
    request.controllerId = uint32_t(controllerId);
    request.settings = std::move(bytes);
    return request;
}

// The first of the recorded steps at which the flag was set; -1 when it never was.
int firstSet(const std::vector<bool>& flags) {
    for (size_t i = 0; i < flags.size(); ++i) {
        if (flags[i]) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The turn of a body about the world's z axis, degrees.
float turnAboutZ(const std::shared_ptr<RigidBody>& body) {
    const btQuaternion rotation = RequestBodyOperations::worldTransformOf(body).getRotation();
    return rotation.getAngle() * (rotation.getAxis().z() < 0.0f ? -1.0f : 1.0f) * 180.0f / SIMD_PI;
}

} // namespace

// Logic a player wires: a button drives a timer of four ticks, the timer a logic gate, the gate
// a horn and a sequence controller that turns a box on a bearing a quarter turn in half a second.
// Each part follows the one before it on the step its rules give (the timer d + 1 steps after
// its input, every other part one step after), the box turns and turns back when the button is
// let go, and a client that followed the host's messages has the same states and aims the
// bearing where the host does.
TEST_F(ServerRequestTest, AButtonThroughATimerAndAGateSoundsAHornAndTurnsABearing) {
    const auto body = registry->createStaticBody(at(0.0f, 0.0f, 0.0f));
    const auto base = addBlock(*registry, body, {0, 0, 0}, {16, 8, 1});
    const auto [box, bearing] = hangOnBearing(
        base, {12, 4, 1}, PosZ, PosX, ShapeManager::getInstance()->createBoxShape(woodUuid, 0, {2, 2, 2}),
        {0, 0, 1}, {0, 0, 0});
    frame();

    const auto place = [&](const ItemUuid& item, const Vec3i& cell) {
        sendBuild(Ada, buildRequest(body->getId(), base->getId(), item, cell));
        for (const auto& part : liveParts()) {
            if (part->getBody() == body && part->getPosition() == cell) {
                return part->getController();
            }
        }
        return std::shared_ptr<ControllerBase>();
    };
    const auto button = std::dynamic_pointer_cast<ButtonController>(place(buttonUuid, {0, 0, 1}));
    const auto timer = std::dynamic_pointer_cast<TimerController>(place(timerUuid, {3, 0, 1}));
    const auto gate = std::dynamic_pointer_cast<LogicController>(place(logicUuid, {8, 0, 1}));
    const auto horn = std::dynamic_pointer_cast<HornController>(place(hornUuid, {0, 4, 1}));
    const auto sequence = std::dynamic_pointer_cast<SequenceController>(place(sequenceUuid, {4, 4, 1}));
    ASSERT_TRUE(button && timer && gate && horn && sequence) << "the part database gives each its part";

    for (const auto& [from, to] : {std::pair<int32_t, int32_t>{button->getId(), timer->getId()},
                                   {timer->getId(), gate->getId()},
                                   {gate->getId(), horn->getId()},
                                   {gate->getId(), sequence->getId()}}) {
        send(Ada, ConnectMessage{ConnectRequest(0x11, from, to)});
    }
    send(Ada, ConnectMessage{ConnectRequest(0x12, sequence->getId(), bearing->getId())});
    ASSERT_TRUE(timer->hasInput(button) && gate->hasInput(timer) && horn->hasInput(gate) &&
                sequence->hasInput(gate) && sequence->hasJoint(bearing));
    EXPECT_EQ(sequence->getJointIndex(bearing), 0);

    // The panels' settings: a delay of four ticks, the gate as OR, and the box's sequence.
    send(Ada, settingsOf(timer->getId(), {0, 4}));
    send(Ada, settingsOf(gate->getId(), {LogicController::ModeOr}));
    auto panel = makeAligned<SequenceController>();
    SequenceController::SequenceData edit;
    edit.playMode = SequenceController::PlayOnce;
    edit.timePerFrame = 0.5f;
    edit.joints[bearing->getId()] = {0, 90, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    panel->setSequence(edit);
    BitStream sequenceRequest;
    panel->serializeRequest(sequenceRequest);
    send(Ada,
         settingsOf(sequence->getId(), std::vector<uint8_t>(sequenceRequest.getData(),
                                                            sequenceRequest.getData() +
                                                                sequenceRequest.getNumberOfBytesUsed())));
    EXPECT_EQ(timer->getDelay(), 4);
    EXPECT_EQ(gate->getMode(), LogicController::ModeOr);
    EXPECT_EQ(sequence->getFrameCount(), 2);
    driveFrame(10);
    EXPECT_NEAR(turnAboutZ(box->getBody()), 0.0f, 1.0f);

    // Ada presses the button and holds it; each step records who is on.
    std::vector<bool> timerOn, gateOn, hornOn, sequenceOn;
    const auto record = [&](int steps) {
        for (int i = 0; i < steps; ++i) {
            driveFrame(1);
            timerOn.push_back(timer->isActive());
            gateOn.push_back(gate->isActive());
            hornOn.push_back(horn->wasInputOn());
            sequenceOn.push_back(sequence->isInputActive());
        }
    };
    send(Ada, settingsOf(button->getId(), {0x00}));
    ASSERT_TRUE(button->isActive());
    record(40);
    // The button is on from the first step: the timer repeats it d + 1 = 5 steps later.
    EXPECT_EQ(firstSet(timerOn), 5);
    EXPECT_EQ(firstSet(gateOn), firstSet(timerOn) + 1);
    EXPECT_EQ(firstSet(hornOn), firstSet(gateOn) + 1);
    EXPECT_EQ(firstSet(sequenceOn), firstSet(gateOn) + 1);
    EXPECT_NEAR(std::fabs(turnAboutZ(box->getBody())), 90.0f, 3.0f);
    const float turned = turnAboutZ(box->getBody());
    const double hostTarget = std::static_pointer_cast<RotationalJoint>(bearing)->getMotorTarget();
    EXPECT_NEAR(std::fabs(hostTarget), SIMD_HALF_PI, 1e-5);
    const std::vector<std::vector<uint8_t>> messages = objectBlocksSentTo(Ada);

    // Let go: the off state walks the same way, and the box turns back.
    send(Ada, settingsOf(button->getId(), {0x80}));
    EXPECT_FALSE(button->isActive());
    timerOn.clear();
    gateOn.clear();
    hornOn.clear();
    sequenceOn.clear();
    record(50);
    const auto firstOff = [](const std::vector<bool>& flags) {
        std::vector<bool> off(flags.size());
        for (size_t i = 0; i < flags.size(); ++i) {
            off[i] = !flags[i];
        }
        return firstSet(off);
    };
    EXPECT_EQ(firstOff(timerOn), 5);
    EXPECT_EQ(firstOff(gateOn), firstOff(timerOn) + 1);
    EXPECT_EQ(firstOff(hornOn), firstOff(gateOn) + 1);
    EXPECT_EQ(firstOff(sequenceOn), firstOff(gateOn) + 1);
    EXPECT_NEAR(turnAboutZ(box->getBody()), 0.0f, 3.0f);
    EXPECT_GT(std::fabs(turned), 80.0f);

    // The client as it was while the button was held.
    const int32_t ids[] = {button->getId(), timer->getId(), gate->getId(), horn->getId(), sequence->getId()};
    const int32_t bearingId = bearing->getId();
    endHost();
    Client client;
    replayInto(client, messages);
    GOMBase& seen = client.world.registry;
    const auto seenButton = std::dynamic_pointer_cast<ButtonController>(seen.getController(ids[0]));
    const auto seenTimer = std::dynamic_pointer_cast<TimerController>(seen.getController(ids[1]));
    const auto seenGate = std::dynamic_pointer_cast<LogicController>(seen.getController(ids[2]));
    const auto seenHorn = std::dynamic_pointer_cast<HornController>(seen.getController(ids[3]));
    const auto seenSequence = std::dynamic_pointer_cast<SequenceController>(seen.getController(ids[4]));
    const auto seenBearing = std::dynamic_pointer_cast<RotationalJoint>(seen.getJoint(bearingId));
    ASSERT_TRUE(seenButton && seenTimer && seenGate && seenHorn && seenSequence && seenBearing);
    EXPECT_TRUE(seenButton->isActive());
    EXPECT_TRUE(seenTimer->isActive());
    EXPECT_EQ(seenTimer->getDelay(), 4);
    EXPECT_TRUE(seenGate->isActive());
    EXPECT_EQ(seenGate->getMode(), LogicController::ModeOr);
    EXPECT_TRUE(seenSequence->hasJoint(seenBearing));
    EXPECT_EQ(seenSequence->getFrameCount(), 2);
    EXPECT_EQ(seenSequence->getTimePerFrame(), 0.5f);
    EXPECT_EQ(seenSequence->getJointFrames(seenBearing),
              (std::vector<int32_t>{0, 90, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(seenSequence->getJointIndex(seenBearing), 0);
    // Stepped on the client, the horn hears its gate and the sequence aims where the host's did.
    seen.update(PhysicsBase::FixedStep);
    seen.physicsTick(PhysicsBase::FixedStep);
    EXPECT_TRUE(seenHorn->wasInputOn());
    EXPECT_TRUE(seenSequence->isInputActive());
    EXPECT_NEAR(seenBearing->getMotorTarget(), hostTarget, 1e-6);
}

namespace {

// A joint standing on `cell` of the part with nothing on its free side, as a player's build
// leaves it.
std::shared_ptr<Joint> addOpenJoint(GOMBase& registry, const std::shared_ptr<ChildShape>& part,
                                    const Vec3i& cell, bool spring) {
    const std::shared_ptr<Joint> joint = spring ? registry.createSpringJoint(JointData{springUuid, 0u})
                                                : registry.createRotationalJoint(JointData{bearingUuid, 0u});
    joint->setAttachmentA(cell, PosZ, PosX, part);
    part->addJoint(cell, joint);
    joint->markChanged();
    return joint;
}

// The settings of a sequence request: play mode once, a second per frame, and the values for
// one joint.
ControllerRequestMessage sequenceRequest(int32_t sequenceId, int32_t jointId,
                                         const std::vector<int32_t>& values) {
    BitStream stream;
    stream.write(int32_t(SequenceController::PlayOnce));
    stream.write(1.0f);
    stream.write(uint32_t(1));
    stream.write(jointId);
    stream.write(uint32_t(values.size()));
    for (const int32_t value : values) {
        stream.write(value);
    }
    return settingsOf(
        sequenceId, std::vector<uint8_t>(stream.getData(), stream.getData() + stream.getNumberOfBytesUsed()));
}

} // namespace

// A player links what a part takes: bearings (not springs) to an engine, a sequence controller
// or a steering seat, at most five to an engine, a joint to one controller only, at most ten
// buttons, switches and radios to a seat. Requests past that change nothing, and neither the
// sender nor the host's screen is told anything.
// Every link asked for is a line of the host's game log naming both ends: made, removed, or
// refused with the reason, which a refusal by the parts' rules also tells the sender.
TEST_F(ServerRequestTest, ConnectRequestsLinkOnlyWhatThePartTakesAndTheLogNamesEachOutcome) {
    const auto body = registry->createStaticBody(at(0.0f, 0.0f, 0.0f));
    const auto base = addBlock(*registry, body, {0, 0, 0}, {24, 16, 1});
    const auto seat = addGamePart(*registry, body, seatUuid, {0, 0, 1});
    const auto steering = addGamePart(*registry, body, steeringUuid, {4, 0, 1});
    const auto engine = addGamePart(*registry, body, engineUuid, {8, 0, 1});
    const auto sequence = addGamePart(*registry, body, sequenceUuid, {12, 0, 1});
    const auto horn = addGamePart(*registry, body, hornUuid, {16, 0, 1});
    const auto secondSteering = addGamePart(*registry, body, steeringUuid, {20, 0, 1});
    std::vector<std::shared_ptr<ControllerBase>> buttons;
    for (int32_t i = 0; i <= SeatController::SlotCount; ++i) {
        buttons.push_back(addGamePart(*registry, body, buttonUuid, {2 * i, 6, 1}));
    }
    std::vector<std::shared_ptr<Joint>> bearings;
    for (int32_t i = 0; i <= MotorController::MaxBearings; ++i) {
        bearings.push_back(addOpenJoint(*registry, base, {2 * i, 12, 1}, false));
    }
    const auto spring = addOpenJoint(*registry, base, {20, 12, 1}, true);
    frame();
    // Brin links at a player's pace, a second a request: the log's bound on a peer (which the
    // flood test meets) holds none of his lines back.
    communication().setClock(
        [paced = LogRateLimit::Clock::now()]() mutable { return paced += std::chrono::seconds(1); });
    const auto connect = [&](uint8_t op, const std::shared_ptr<ControllerBase>& source, int32_t target) {
        send(Brin, ConnectMessage{ConnectRequest(op, source->getId(), target)});
    };
    const auto id = [](const auto& object) { return std::to_string(object->getId()); };
    LogCapture log;

    // What a part takes, up to its room: the engine drives five bearings, the seat takes ten
    // buttons, the steering seat the engine.
    for (int32_t i = 0; i < MotorController::MaxBearings; ++i) {
        connect(0x12, engine, bearings[size_t(i)]->getId());
        EXPECT_EQ(bearings[size_t(i)]->getController(), engine);
    }
    for (int32_t i = 0; i < SeatController::SlotCount; ++i) {
        connect(0x11, seat, buttons[size_t(i)]->getId());
        EXPECT_TRUE(seat->hasOutput(buttons[size_t(i)]));
    }
    connect(0x11, steering, engine->getId());
    EXPECT_TRUE(steering->hasOutput(engine));
    EXPECT_TRUE(log.contains("Link made: gas engine " + id(engine) + " -> bearing " + id(bearings[4]) + "\n"))
        << log.all();
    EXPECT_TRUE(log.contains("Link made: seat " + id(seat) + " -> button " + id(buttons[9]) + "\n"))
        << log.all();
    EXPECT_TRUE(
        log.contains("Link made: steering seat " + id(steering) + " -> gas engine " + id(engine) + "\n"))
        << log.all();
    frame();
    std::vector<std::string> shown;
    showMessage = [&](const std::string& text, float) { shown.push_back(text); };
    network.clearLog();
    log.lines.clear();
    const size_t refusedBefore = communication().getRefusedLinkCount();

    struct Refusal {
        const char* name;
        uint8_t op;
        std::shared_ptr<ControllerBase> source;
        int32_t target;
        std::string line;
        std::string alert; // empty: the sender is not told
    };
    const std::string drivenByEngine = "the bearing is already driven by gas engine " + id(engine);
    const Refusal refusals[] = {
        {"a second controller for a driven bearing", 0x12, sequence, bearings[0]->getId(),
         "sequence controller " + id(sequence) + " -> bearing " + id(bearings[0]) + ": " + drivenByEngine,
         "The bearing is already driven by gas engine " + id(engine)},
        {"the steering seat for a driven bearing", 0x12, steering, bearings[1]->getId(),
         "steering seat " + id(steering) + " -> bearing " + id(bearings[1]) + ": " + drivenByEngine,
         "The bearing is already driven by gas engine " + id(engine)},
        {"a sixth bearing for the engine", 0x12, engine, bearings[5]->getId(),
         "gas engine " + id(engine) + " -> bearing " + id(bearings[5]) +
             ": the gas engine has no room for more links",
         "The gas engine has no room for more links"},
        {"a spring for the sequence controller", 0x12, sequence, spring->getId(),
         "sequence controller " + id(sequence) + " -> spring " + id(spring) +
             ": a sequence controller cannot drive a spring",
         "A sequence controller cannot drive a spring"},
        {"a spring for the steering seat", 0x12, steering, spring->getId(),
         "steering seat " + id(steering) + " -> spring " + id(spring) +
             ": a steering seat cannot drive a spring",
         "A steering seat cannot drive a spring"},
        {"a bearing for the driver's seat", 0x12, seat, bearings[5]->getId(),
         "seat " + id(seat) + " -> bearing " + id(bearings[5]) + ": a seat cannot drive a bearing",
         "A seat cannot drive a bearing"},
        {"an eleventh button for the seat", 0x11, seat, buttons[10]->getId(),
         "seat " + id(seat) + " -> button " + id(buttons[10]) + ": the seat has no room for more links",
         "The seat has no room for more links"},
        {"a horn for the seat", 0x11, seat, horn->getId(),
         "seat " + id(seat) + " -> horn " + id(horn) + ": a seat cannot drive a horn",
         "A seat cannot drive a horn"},
        {"a horn for the steering seat", 0x11, steering, horn->getId(),
         "steering seat " + id(steering) + " -> horn " + id(horn) + ": a steering seat cannot drive a horn",
         "A steering seat cannot drive a horn"},
        {"a second steering seat for an engine that has one", 0x11, secondSteering, engine->getId(),
         "steering seat " + id(secondSteering) + " -> gas engine " + id(engine) +
             ": the gas engine is already driven by steering seat " + id(steering),
         "The gas engine is already driven by steering seat " + id(steering)},
        {"an engine for the seat that drives it", 0x11, engine, steering->getId(),
         "gas engine " + id(engine) + " -> steering seat " + id(steering) +
             ": the steering seat already drives the gas engine",
         "The steering seat already drives the gas engine"},
        {"a link that is there", 0x11, steering, engine->getId(),
         "steering seat " + id(steering) + " -> gas engine " + id(engine) + ": they are linked already", ""},
        {"an unlink of what is not linked", 0x21, secondSteering, engine->getId(),
         "steering seat " + id(secondSteering) + " -> gas engine " + id(engine) + ": they are not linked",
         ""},
        {"a part that is not there", 0x11, seat, 9999, "seat " + id(seat) + " -> part 9999: no such part",
         ""},
        {"a bearing that is not there", 0x12, engine, 9999,
         "gas engine " + id(engine) + " -> joint 9999: no such part", ""},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        log.lines.clear();
        network.clearLog();
        const std::string before = describe(*registry);
        connect(refusal.op, refusal.source, refusal.target);
        EXPECT_EQ(describe(*registry), before);
        EXPECT_EQ(log.all(), "Link refused: " + refusal.line + "\n");
        frame();
        EXPECT_EQ(alertsTo(Brin), refusal.alert.empty() ? std::vector<std::string>{}
                                                        : std::vector<std::string>{refusal.alert});
        EXPECT_TRUE(alertsTo(Ada).empty());
        EXPECT_TRUE(network.sentTo(Brin, MSG_OBJECT_BLOCKS).empty()) << "nothing changed, so nothing is sent";
    }
    EXPECT_EQ(communication().getRefusedLinkCount() - refusedBefore, std::size(refusals));
    EXPECT_EQ(bearings[0]->getController(), engine);
    EXPECT_EQ(bearings[1]->getController(), engine);
    EXPECT_EQ(seat->getOutputs().size(), 10u);
    EXPECT_TRUE(shown.empty()) << "the host's checks show no part's own text";

    // A bearing the engine lets go is free for another controller, and the engine has room for
    // the sixth again.
    log.lines.clear();
    connect(0x22, engine, bearings[0]->getId());
    EXPECT_EQ(log.all(), "Link removed: gas engine " + id(engine) + " -> bearing " + id(bearings[0]) + "\n");
    connect(0x12, sequence, bearings[0]->getId());
    EXPECT_EQ(bearings[0]->getController(), sequence);
    EXPECT_TRUE(sequence->hasJoint(bearings[0]));
    connect(0x12, engine, bearings[5]->getId());
    EXPECT_EQ(bearings[5]->getController(), engine);
    EXPECT_FALSE(engine->hasJoint(bearings[0]));
    log.lines.clear();
    connect(0x42, engine, bearings[5]->getId());
    EXPECT_EQ(log.all(), "Link reversed: gas engine " + id(engine) + " -> bearing " + id(bearings[5]) + "\n");

    // The toggle and the other mode of a link (which the connect tool never sends) are logged
    // as well: a bearing's other mode is its direction, a link between parts has no mode.
    struct Mode {
        const char* name;
        uint8_t op;
        std::shared_ptr<ControllerBase> source;
        int32_t target;
        std::string line;
    };
    const std::string engineToBearing = "gas engine " + id(engine) + " -> bearing " + id(bearings[5]);
    const std::string steeringToEngine = "steering seat " + id(steering) + " -> gas engine " + id(engine);
    const bool reversedBefore = engine->isJointReversed(bearings[5]);
    const Mode modes[] = {
        {"the other mode of a bearing", 0x82, engine, bearings[5]->getId(),
         "Link reversed: " + engineToBearing},
        {"the other mode of a bearing not linked", 0x82, engine, bearings[0]->getId(),
         "Link refused: gas engine " + id(engine) + " -> bearing " + id(bearings[0]) +
             ": they are not linked"},
        {"the toggle of a link between parts", 0x41, steering, engine->getId(),
         "Link refused: " + steeringToEngine + ": the link has no other mode"},
        {"the other mode of a link between parts", 0x81, steering, engine->getId(),
         "Link refused: " + steeringToEngine + ": the link has no other mode"},
        {"the toggle of parts not linked", 0x41, secondSteering, engine->getId(),
         "Link refused: steering seat " + id(secondSteering) + " -> gas engine " + id(engine) +
             ": they are not linked"},
    };
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        log.lines.clear();
        connect(mode.op, mode.source, mode.target);
        EXPECT_EQ(log.all(), mode.line + "\n");
    }
    EXPECT_NE(engine->isJointReversed(bearings[5]), reversedBefore);
    EXPECT_TRUE(steering->hasOutput(engine));
    resetControllerHooks();
}

// A driver holds forward and left and then leaves without standing up: his player leaves the
// game, or his character is taken out of the world. The seat lets go of the held controls, so
// the steering bearing and the engine fed by the seat come to rest, and the clients see the seat
// free and at rest.
TEST_F(ServerRequestTest, ADriverWhoLeavesWithoutStandingUpLetsGoOfTheControls) {
    const auto body = registry->createStaticBody(at(0.0f, 0.0f, 0.0f));
    const auto base = addBlock(*registry, body, {0, 0, 0}, {16, 8, 1});
    const auto box = [] { return ShapeManager::getInstance()->createBoxShape(woodUuid, 0, {2, 2, 2}); };
    const auto [knuckle, steer] = hangOnBearing(base, {12, 0, 1}, PosZ, PosX, box(), {0, 0, 1}, {0, 0, 0});
    const auto [wheel, axle] = hangOnBearing(base, {12, 5, 1}, PosZ, PosX, box(), {0, 0, 1}, {0, 0, 0});
    (void)knuckle;
    (void)wheel;
    const auto seat =
        std::dynamic_pointer_cast<SteeringController>(addGamePart(*registry, body, steeringUuid, {0, 0, 1}));
    const auto engine =
        std::dynamic_pointer_cast<PetrolMotor>(addGamePart(*registry, body, engineUuid, {6, 0, 1}));
    ASSERT_TRUE(seat && engine);
    const auto bearing = std::static_pointer_cast<RotationalJoint>(steer);
    send(Ada, ConnectMessage{ConnectRequest(0x11, seat->getId(), engine->getId())});
    send(Ada, ConnectMessage{ConnectRequest(0x12, seat->getId(), steer->getId())});
    send(Ada, ConnectMessage{ConnectRequest(0x12, engine->getId(), axle->getId())});
    ASSERT_TRUE(seat->hasOutput(engine) && seat->hasJoint(steer) && engine->hasJoint(axle));
    driveFrame(2);

    struct Leaving {
        const char* name;
        uint64_t driver;
        std::function<void()> leave;
    };
    const Leaving leavings[] = {
        {"the driver's player leaves the game", Ada, [&] { server.onClientLeft(Ada); }},
        {"the driver's character is taken out of the world", Brin,
         [&] { registry->removeCharacter(communication().getClient(Brin)->getCharacter()); }},
    };
    for (const Leaving& leaving : leavings) {
        SCOPED_TRACE(leaving.name);
        const int32_t driver = communication().getClient(leaving.driver)->getCharacterId();
        send(leaving.driver, steeringRequest(seat->getId(), driver, 0));
        ASSERT_TRUE(seat->getSeatedCharacter());
        send(leaving.driver,
             steeringRequest(seat->getId(), -1,
                             SteeringController::InputForward | SteeringController::InputLeft));
        driveFrame(2);
        EXPECT_EQ(seat->getDrive(), 1.0f);
        EXPECT_EQ(seat->getSteer(), -1.0f);
        EXPECT_NE(engine->getTargetVelocity(), 0.0f);
        EXPECT_NE(bearing->getMotorTarget(), 0.0);

        leaving.leave();
        EXPECT_EQ(seat->getSeatedCharacter(), nullptr);
        EXPECT_EQ(seat->getInputBits(), 0);
        driveFrame(2);
        EXPECT_EQ(seat->getDrive(), 0.0f);
        EXPECT_EQ(seat->getSteer(), 0.0f);
        EXPECT_EQ(engine->getTargetVelocity(), 0.0f);
        EXPECT_EQ(bearing->getMotorTarget(), 0.0);
    }

    // Brin is still in the game (his character is gone): what he was sent shows the seat free,
    // steering and driving nothing.
    const int32_t seatId = seat->getId();
    const std::vector<std::vector<uint8_t>> messages = objectBlocksSentTo(Brin);
    endHost();
    Client client;
    replayInto(client, messages);
    const auto seen =
        std::dynamic_pointer_cast<SteeringController>(client.world.registry.getController(seatId));
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->getSeatedCharacter(), nullptr);
    EXPECT_EQ(seen->getSteer(), 0.0f);
    EXPECT_EQ(seen->getDrive(), 0.0f);
}

// A long flood of paint requests brings the revisions of the painted part and its body to the
// highest count: the next paints count on from 1. The part and the body stay live, take every
// paint, have their physics rebuilt and their change sent, and a client sees the last colour.
TEST_F(ServerRequestTest, PaintingPastTheHighestRevisionKeepsPartAndBodyLive) {
    const auto body = registry->createStaticBody(at(0.0f, 0.0f, 0.0f));
    const auto part = addBlock(*registry, body, {0, 0, 0}, {2, 2, 1});
    frame();
    // Everything sent and built at one short of the highest count.
    const int32_t nearTop = RevisionCounter::Highest - 1;
    body->setRevision(nearTop);
    body->setSentRevision(nearTop);
    part->setRevision(nearTop);
    part->setSentRevision(nearTop);
    registry->getBodyPhysics(body->getId())->setRevision(nearTop);

    PaintRequest paint;
    paint.target = body->getId();
    paint.targetSub = part->getId();
    for (const uint32_t colour : {Blue, Red, Blue, Red, Blue}) {
        SCOPED_TRACE(colour);
        paint.colour = colour;
        send(Brin, PaintMessage{paint});
        EXPECT_EQ(part->getShape()->getColour(), colour);
        EXPECT_EQ(body->getSyncState(), SyncStateChanged);
        EXPECT_EQ(part->getSyncState(), SyncStateChanged);
        frame();
        EXPECT_GT(body->getRevision(), 0);
        EXPECT_GT(part->getRevision(), 0);
        ASSERT_EQ(registry->getBody(body->getId()), body);
        const auto physics = registry->getBodyPhysics(body->getId());
        ASSERT_TRUE(physics);
        EXPECT_EQ(physics->getRevision(), body->getRevision());
        EXPECT_EQ(body->getSyncState(), SyncStateNone);
        EXPECT_EQ(part->getSyncState(), SyncStateNone);
    }
    EXPECT_LT(body->getRevision(), nearTop) << "the count started again";

    const std::vector<std::vector<uint8_t>> messages = objectBlocksSentTo(Ada);
    const int32_t partId = part->getId();
    endHost();
    Client client;
    replayInto(client, messages);
    const auto seen = client.world.registry.getChildShape(partId);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->getShape()->getColour(), Blue);
}

// The values of a sequence lie within a full turn either way: a request with any value past
// that, as far as the integer limits, is refused whole; one at the limits is taken.
TEST_F(ServerRequestTest, SequenceRequestsTakeValuesWithinAFullTurnOnly) {
    const auto body = registry->createStaticBody(at(0.0f, 0.0f, 0.0f));
    const auto base = addBlock(*registry, body, {0, 0, 0}, {8, 8, 1});
    const auto sequence =
        std::dynamic_pointer_cast<SequenceController>(addGamePart(*registry, body, sequenceUuid, {0, 0, 1}));
    ASSERT_TRUE(sequence);
    const auto bearing = addOpenJoint(*registry, base, {6, 6, 1}, false);
    send(Ada, ConnectMessage{ConnectRequest(0x12, sequence->getId(), bearing->getId())});
    ASSERT_TRUE(sequence->hasJoint(bearing));
    send(Ada, sequenceRequest(sequence->getId(), bearing->getId(), {0, 90, -45}));
    const std::vector<int32_t> kept = sequence->getJointFrames(bearing);
    ASSERT_EQ(kept[1], 90);

    constexpr int32_t Max = std::numeric_limits<int32_t>::max();
    constexpr int32_t Min = std::numeric_limits<int32_t>::min();
    const std::vector<int32_t> refused[] = {
        {361}, {-361}, {0, 90, 361}, {Max}, {Min}, {Max, Max}, {Min, Min}, {Max, 1}, {Min, -1}, {0, 360, Max},
    };
    for (const auto& values : refused) {
        SCOPED_TRACE(::testing::PrintToString(values));
        send(Ada, sequenceRequest(sequence->getId(), bearing->getId(), values));
        EXPECT_EQ(sequence->getJointFrames(bearing), kept);
        EXPECT_EQ(sequence->getFrameCount(), 3);
    }
    send(Ada, sequenceRequest(sequence->getId(), bearing->getId(), {-360, 360, 360, -360}));
    EXPECT_EQ(sequence->getJointFrames(bearing),
              (std::vector<int32_t>{-360, 360, 360, -360, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(sequence->getTracks().at(bearing).endAngle, 0);
}
