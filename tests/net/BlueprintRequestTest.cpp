// Blueprints on the host: the writer's exact text, the readers' refusals (each leaving the
// world as it was), the builders, and message 148 through the server's real dispatch.

#include "NetworkTestDoubles.h"
#include "ReplicationTestSupport.h"
#include "SlabHostFixture.h"

#include "app/console/GlobalHooks.h"
#include "net/ClientCommunication.h"
#include "net/ClientGameServices.h"
#include "net/GameMessages.h"
#include "net/NetObjManager.h"
#include "objects/lift/Lift.h"
#include "objects/model/GhostBody.h"
#include "objects/model/Joint.h"
#include "objects/physics/PhysicsBase.h"
#include "parts/sound/HornController.h"
#include "parts/logic/LogicController.h"
#include "parts/engines/MotorController.h"
#include "parts/logic/SensorController.h"
#include "parts/logic/SequenceController.h"
#include "parts/engines/ThrusterController.h"
#include "parts/logic/TimerController.h"
#include "parts/sound/ToneController.h"
#include "persistence/blueprint/BlueprintBuilder.h"
#include "persistence/blueprint/BlueprintObjects.h"
#include "persistence/blueprint/BlueprintWriter.h"
#include "tools/BlueprintBuildRequest.h"
#include "tools/LiftRequest.h"
#include "tools/LiftTool.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <list>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace repltest;

namespace {

const char* const BearingText = "69e362c3-32aa-4cd1-adc0-dcfc47b92c0d";
const char* const SpringText = "b0b0ff2b-9cf5-40d4-9a74-b21a1aa037a8";
const char* const WoodText = "a6c6ce30-dd47-4587-b475-085d55c6a3b4";
const char* const EngineText = "d5e36413-b3c1-4636-8447-3410c352ec7b";
const char* const SequenceText = "60b4c51c-f5cc-4362-b1ed-823e2d079d65";
const char* const SwitchText = "8eb72c7e-1d38-48ff-a3af-b4fc023e41fc";

Json::Value cell(int x, int y, int z) {
    Json::Value value;
    value["x"] = x;
    value["y"] = y;
    value["z"] = z;
    return value;
}

Json::Value block(const Json::Value& pos, const Json::Value& bounds) {
    Json::Value part;
    part["pos"] = pos;
    part["bounds"] = bounds;
    part["shapeId"] = WoodText;
    part["color"] = "7eddde";
    part["zaxis"] = 3;
    part["xaxis"] = 1;
    return part;
}

// Two bodies: a 2x1x1 block (part 0) and a sequence controller (part 1) on the first, a block
// (part 2) on the second, joined by bearing 7 from cell (2,0,0) of the first to the same cell
// of the second, which the sequence controller drives (reversed, its track at index 0), and a
// switch (part 3) on the second body driving the sequence controller.
Json::Value baseDocument() {
    Json::Value root;
    root["version"] = 1;
    Json::Value first = block(cell(0, 0, 0), cell(2, 1, 1));
    first["joints"][0]["id"] = 7;
    Json::Value sequence;
    sequence["pos"] = cell(0, 0, 4);
    sequence["shapeId"] = SequenceText;
    sequence["color"] = "ffffff";
    sequence["zaxis"] = 3;
    sequence["xaxis"] = 1;
    Json::Value& controller = sequence["controller"];
    controller["id"] = 50;
    controller["controllers"] = Json::Value();
    controller["playMode"] = 2;
    controller["timePerFrame"] = 0.5;
    Json::Value& track = controller["joints"][0];
    track["id"] = 7;
    track["reverse"] = true;
    track["index"] = 0;
    track["startAngle"] = 30;
    track["endAngle"] = 45;
    track["frames"][0]["targetAngle"] = 30;
    track["frames"][1]["targetAngle"] = 60;
    track["frames"][2]["targetAngle"] = -45;
    root["bodies"][0]["childs"][0] = first;
    root["bodies"][0]["childs"][1] = sequence;

    Json::Value second = block(cell(3, 0, 0), cell(1, 1, 1));
    second["joints"][0]["id"] = 7;
    Json::Value lever;
    lever["pos"] = cell(3, 0, 4);
    lever["shapeId"] = SwitchText;
    lever["color"] = "ffffff";
    lever["zaxis"] = 3;
    lever["xaxis"] = 1;
    lever["controller"]["id"] = 60;
    lever["controller"]["controllers"][0]["id"] = 50;
    lever["controller"]["joints"] = Json::Value();
    lever["controller"]["active"] = true;
    root["bodies"][1]["childs"][0] = second;
    root["bodies"][1]["childs"][1] = lever;

    Json::Value& joint = root["joints"][0];
    joint["id"] = 7;
    joint["shapeId"] = BearingText;
    joint["color"] = "ff1000";
    joint["childA"] = 0;
    joint["childB"] = 2;
    joint["posA"] = cell(2, 0, 0);
    joint["posB"] = cell(2, 0, 0);
    joint["zaxisA"] = 1;
    joint["xaxisA"] = 2;
    joint["zaxisB"] = 1;
    joint["xaxisB"] = 2;
    return root;
}

std::string compact(const Json::Value& root) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, root) + "\n";
}

// What a failed build must leave as it was: every object map of the registry and the physics
// world's bodies.
struct WorldCounts {
    size_t bodies, parts, joints, controllers, physicsBodies;
    bool operator==(const WorldCounts&) const = default;
};

class BlueprintRequestTest : public SlabHostFixture {
protected:
    void SetUp() override {
        SlabHostFixture::SetUp();
        network.clearLog();
    }

    WorldCounts counts() const {
        return {registry->getBodies().size(), registry->getChildShapes().size(), registry->getJoints().size(),
                registry->getControllers().size(), physics->getBodies().size()};
    }

    std::vector<BlueprintBuildResult> answersTo(uint64_t peer) const {
        std::vector<BlueprintBuildResult> out;
        for (const LoopbackPacket& packet : network.sentTo(peer, MSG_BLUEPRINT_ON_LIFT)) {
            out.push_back(std::get<BlueprintResultMessage>(decodeToClient(packet.bytes)).record);
        }
        return out;
    }

    void sendBlueprint(uint64_t peer, const BlueprintBuildRequest& request) {
        sendRaw(peer, encode(BlueprintOnLiftMessage{request}));
    }

    std::vector<std::shared_ptr<RigidBody>> ghostBodies() const {
        std::vector<std::shared_ptr<RigidBody>> out;
        for (const auto& [id, body] : registry->getBodies()) {
            if (body->isGhost() && body->getRevision() >= 0) {
                out.push_back(body);
            }
        }
        return out;
    }

    // A block of stone over a lift at (20, 0, 0): no level leaves a creation room.
    struct Stone {
        explicit Stone(PhysicsBase& world)
            : physics(world), shape(btVector3(3.0f, 3.0f, 4.0f)),
              body(btRigidBody::btRigidBodyConstructionInfo(0.0f, nullptr, &shape)) {
            body.setWorldTransform(btTransform(btMatrix3x3::getIdentity(), btVector3(5.0f, 0.0f, 4.0f)));
            physics.addStaticObject(&body);
        }
        ~Stone() { physics.removeStaticObject(&body); }
        PhysicsBase& physics;
        btBoxShape shape;
        btRigidBody body;
    };

    // Ada's lift at (20, 0, 0) under the stone.
    std::shared_ptr<Lift> coveredLift() {
        auto lift = registry->createLift(Ada, btVector3(20.0f, 0.0f, 0.0f), 2);
        stone.emplace(*physics);
        return lift;
    }

    // Ada's creation sent to her covered lift: it waits for her as ghost bodies.
    std::shared_ptr<Lift> sendCreationWithoutRoom() {
        auto lift = coveredLift();
        frame();
        sendBlueprint(Ada, BlueprintBuildRequest::ofText(lift->getId(), compact(baseDocument())));
        frame();
        return lift;
    }

    std::optional<Stone> stone;
};

} // namespace

// The writer's bytes for a small creation on a lift: one line, members sorted, null for the
// empty lists, negative axis codes, the colour's six digits red first and -1 for a joint end
// without a part; then the same file read by an independent JSON reader.
TEST_F(BlueprintRequestTest, TheWriterWritesTheExactTextAnIndependentParserReads) {
    const auto lift = registry->createLift(Ada, btVector3(0.0f, 0.0f, 0.0f), 0);
    const auto body = registry->createStaticBody(btTransform::getIdentity());
    auto part = registry->createChildShape(
        {1, 2, 3}, {1, 0, 0}, {0, -1, 0},
        ShapeManager::getInstance()->createBoxShape(woodUuid, 0xFF0010FFu, {2, 1, 1}));
    registry->attachReadChildShape(body, part);
    auto logic = registry->createChildShape({0, 0, 5}, {1, 0, 0}, {0, 0, 1},
                                            ShapeManager::getInstance()->createShape(logicUuid, 0xFF000000u));
    registry->attachReadChildShape(body, logic);
    auto gate = ShapeManager::getInstance()->createController(logicUuid);
    gate->init(gate);
    gate->setChildShapeId(logic->getId());
    logic->setController(gate);
    registry->addController(gate);
    auto bearing = registry->createRotationalJoint(JointData{bearingUuid, 0xFF0010FFu});
    bearing->setAttachmentA({3, 2, 3}, {1, 0, 0}, {0, 1, 0}, part);
    part->addJoint({3, 2, 3}, bearing);
    lift->attachBody(body);

    const std::string text = blueprintJsonText({body});
    const std::string expected =
        R"({"bodies":[{"childs":[{"bounds":{"x":2,"y":1,"z":1},"color":"ff1000","joints":[{"id":1}],)"
        R"("pos":{"x":1,"y":2,"z":3},"shapeId":"a6c6ce30-dd47-4587-b475-085d55c6a3b4","xaxis":1,"zaxis":-2},)"
        R"({"color":"000000","controller":{"active":false,"controllers":null,"id":2,"joints":null,"mode":0},)"
        R"("pos":{"x":0,"y":0,"z":5},"shapeId":"9f0f56e8-2c31-4d83-996c-d00a9b296c3f","xaxis":1,"zaxis":3}]}],)"
        R"("joints":[{"childA":0,"childB":-1,"color":"ff1000","id":1,"posA":{"x":3,"y":2,"z":3},)"
        R"("posB":{"x":0,"y":0,"z":0},"shapeId":"69e362c3-32aa-4cd1-adc0-dcfc47b92c0d","xaxisA":2,"xaxisB":0,)"
        R"("zaxisA":1,"zaxisB":0}],"version":1})"
        "\n";
    EXPECT_EQ(text, expected);

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("blueprint-golden-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "blueprint.json";
    ASSERT_TRUE(writeBlueprintFile(file, lift));
    const std::string query = "sqlite3 :memory: \"select json_valid(readfile('" + file.string() +
                              "')), json_extract(readfile('" + file.string() +
                              "'), '$.bodies[0].childs[0].zaxis'), json_extract(readfile('" + file.string() +
                              "'), '$.joints[0].childB'), json_extract(readfile('" + file.string() +
                              "'), '$.bodies[0].childs[1].controller.controllers') is null\"";
    FILE* pipe = popen(query.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[256] = {};
    const bool read = fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::string(line), "1|-2|-1|1\n");

    // A lift without bodies, and a file in a folder that does not exist, write nothing.
    const auto empty = registry->createLift(Brin, btVector3(8.0f, 0.0f, 0.0f), 0);
    EXPECT_FALSE(writeBlueprintFile(folder / "empty.json", empty));
    EXPECT_FALSE(std::filesystem::exists(folder / "empty.json"));
    EXPECT_FALSE(writeBlueprintFile(folder / "missing" / "blueprint.json", lift));
    std::filesystem::remove_all(folder);
}

struct ReaderCase {
    const char* name;
    std::function<void(Json::Value&)> change;
    int32_t status;
};

// Every refusal of the readers and the builder: the sender gets its status, and the registry,
// the physics world and what the clients are sent stay as they were.
TEST_F(BlueprintRequestTest, EveryRefusedBlueprintAnswersItsStatusAndLeavesNothing) {
    const auto lift = registry->createLift(Ada, btVector3(20.0f, 0.0f, 0.0f), 2);
    frame();
    const auto childs0 = [](Json::Value& r) -> Json::Value& { return r["bodies"][0]["childs"]; };
    const std::vector<ReaderCase> cases = {
        {"malformed uuid", [&](Json::Value& r) { childs0(r)[0]["shapeId"] = "abc"; }, 3},
        {"text where a number belongs", [&](Json::Value& r) { childs0(r)[0]["pos"]["x"] = "1"; }, 3},
        {"Version of the wrong type", [](Json::Value& r) { r["Version"] = "x"; }, 3},
        {"childs not a list", [](Json::Value& r) { r["bodies"][1]["childs"] = 5; }, 3},
        {"malformed joint uuid", [](Json::Value& r) { r["joints"][0]["shapeId"] = "69e362c3"; }, 3},
        {"bearing ends apart", [](Json::Value& r) { r["joints"][0]["posB"] = cell(2, 0, 1); }, 4},
        {"spring end not at its length", [](Json::Value& r) { r["joints"][0]["shapeId"] = SpringText; }, 4},
        {"joint of a block item", [](Json::Value& r) { r["joints"][0]["shapeId"] = WoodText; }, 4},
        {"part names a joint of other parts", [&](Json::Value& r) { childs0(r)[1]["joints"][0]["id"] = 7; },
         4},
        {"part names a missing joint", [&](Json::Value& r) { childs0(r)[0]["joints"][0]["id"] = 99; }, 4},
        {"joint box away from its part", [&](Json::Value& r) { childs0(r)[0]["bounds"] = cell(1, 1, 1); }, 4},
        {"no part claims the joint's end A", [&](Json::Value& r) { childs0(r)[0].removeMember("joints"); },
         4},
        {"no part claims the joint's end B",
         [](Json::Value& r) { r["bodies"][1]["childs"][0].removeMember("joints"); }, 4},
        {"joint without part A", [](Json::Value& r) { r["joints"][0]["childA"] = -1; }, 4},
        {"two joints at one cell of a part",
         [&](Json::Value& r) {
             Json::Value second = r["joints"][0];
             second["id"] = 8;
             second["childB"] = -1;
             r["joints"][1] = second;
             childs0(r)[0]["joints"][1]["id"] = 8;
         },
         4},
        {"controller on a block", [&](Json::Value& r) { childs0(r)[0]["controller"]["id"] = 70; }, 4},
        {"output to a missing controller",
         [](Json::Value& r) { r["bodies"][1]["childs"][1]["controller"]["controllers"][0]["id"] = 51; }, 4},
        {"repeated controller id",
         [](Json::Value& r) { r["bodies"][1]["childs"][1]["controller"]["id"] = 50; }, 4},
        {"controller drives a missing joint",
         [&](Json::Value& r) { childs0(r)[1]["controller"]["joints"][0]["id"] = 9; }, 4},
        {"joint gets a second controller",
         [&](Json::Value& r) {
             Json::Value engine = childs0(r)[1];
             engine["shapeId"] = EngineText;
             engine["pos"] = cell(0, 0, 8);
             engine["controller"] = Json::Value();
             engine["controller"]["id"] = 51;
             engine["controller"]["joints"][0]["id"] = 7;
             engine["controller"]["joints"][0]["reverse"] = 0;
             childs0(r)[2] = engine;
         },
         4},
        {"switch drives a joint",
         [](Json::Value& r) { r["bodies"][1]["childs"][1]["controller"]["joints"][0]["id"] = 7; }, 4},
        {"track index outside 0..9",
         [&](Json::Value& r) { childs0(r)[1]["controller"]["joints"][0]["index"] = 10; }, 4},
        {"track index below 0",
         [&](Json::Value& r) { childs0(r)[1]["controller"]["joints"][0]["index"] = -1; }, 4},
        {"twelve frames",
         [&](Json::Value& r) { childs0(r)[1]["controller"]["joints"][0]["frames"][11]["targetAngle"] = 1; },
         4},
        {"no bodies", [](Json::Value& r) { r.removeMember("bodies"); }, 4},
        {"a body without parts", [](Json::Value& r) { r["bodies"][2]["childs"] = Json::Value(); }, 4},
        {"position beyond the cell limit", [&](Json::Value& r) { childs0(r)[1]["pos"]["x"] = (1 << 24) + 1; },
         4},
        {"joint beyond the cell limit",
         [](Json::Value& r) {
             r["joints"][0]["posA"]["z"] = -(1 << 24) - 1;
             r["joints"][0]["posB"]["z"] = -(1 << 24) - 1;
         },
         4},
        {"block size refused", [&](Json::Value& r) { childs0(r)[0]["bounds"] = cell(2, 0, 1); }, 4},
        {"block size overflowing", [&](Json::Value& r) { childs0(r)[0]["bounds"] = cell(65536, 65536, 1); },
         4},
        {"axis code 0", [&](Json::Value& r) { childs0(r)[0]["zaxis"] = 0; }, 4},
        {"unknown part",
         [&](Json::Value& r) { childs0(r)[1]["shapeId"] = "00000000-0000-4000-8000-000000000001"; }, 6},
    };
    const WorldCounts before = counts();
    for (const ReaderCase& entry : cases) {
        SCOPED_TRACE(entry.name);
        Json::Value document = baseDocument();
        entry.change(document);
        network.clearLog();
        sendBlueprint(Ada, BlueprintBuildRequest::ofText(lift->getId(), compact(document)));
        frame();
        const auto answers = answersTo(Ada);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].status, entry.status);
        EXPECT_EQ(counts(), before);
        EXPECT_TRUE(network.sentTo(Ada, MSG_OBJECT_BLOCKS).empty());
        EXPECT_TRUE(lift->getBodies().empty());
    }
    // The unknown part is reported by its index among all parts.
    Json::Value unknown = baseDocument();
    unknown["bodies"][1]["childs"][1]["shapeId"] = "00000000-0000-4000-8000-000000000001";
    network.clearLog();
    sendBlueprint(Ada, BlueprintBuildRequest::ofText(lift->getId(), compact(unknown)));
    frame();
    ASSERT_EQ(answersTo(Ada).size(), 1u);
    EXPECT_EQ(answersTo(Ada)[0].bodyId, 3);

    // Text that is not a JSON object, and blocks that under- or overfill their length.
    const std::string good = compact(baseDocument());
    std::vector<BlueprintBuildRequest> broken;
    broken.push_back(BlueprintBuildRequest::ofText(lift->getId(), "{\"bodies\":"));
    broken.push_back(BlueprintBuildRequest::ofText(lift->getId(), "[1,2]"));
    BlueprintBuildRequest longer = BlueprintBuildRequest::ofText(lift->getId(), good);
    longer.textLength += 1;
    broken.push_back(longer);
    BlueprintBuildRequest shorter = BlueprintBuildRequest::ofText(lift->getId(), good);
    shorter.textLength -= 1;
    broken.push_back(shorter);
    BlueprintBuildRequest garbage = BlueprintBuildRequest::ofText(lift->getId(), good);
    garbage.compressed.assign(garbage.compressed.size(), 0xFF);
    broken.push_back(garbage);
    for (const BlueprintBuildRequest& request : broken) {
        network.clearLog();
        sendBlueprint(Ada, request);
        frame();
        const auto answers = answersTo(Ada);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].status, BlueprintBuildResult::UnparsableJson);
        EXPECT_EQ(counts(), before);
    }
}

// A blueprint builds only on the sender's own lift: another player's lift gets nothing and no
// answer. On its own lift with room it stands there as static bodies, every body of it.
TEST_F(BlueprintRequestTest, ABlueprintBuildsOnTheSendersOwnLiftOnlyWithAllItsBodies) {
    const auto adaLift = registry->createLift(Ada, btVector3(20.0f, 0.0f, 0.0f), 2);
    const auto brinLift = registry->createLift(Brin, btVector3(-20.0f, 0.0f, 0.0f), 2);
    frame();
    const WorldCounts before = counts();
    const std::string text = compact(baseDocument());

    network.clearLog();
    sendBlueprint(Brin, BlueprintBuildRequest::ofText(adaLift->getId(), text));
    frame();
    EXPECT_EQ(counts(), before);
    EXPECT_TRUE(answersTo(Brin).empty());
    EXPECT_TRUE(adaLift->getBodies().empty());

    sendBlueprint(Ada, BlueprintBuildRequest::ofText(adaLift->getId(), text));
    frame();
    EXPECT_TRUE(answersTo(Ada).empty());
    ASSERT_EQ(adaLift->getBodies().size(), 2u);
    for (const auto& body : adaLift->getBodies()) {
        EXPECT_TRUE(body->isStatic());
        EXPECT_FALSE(body->isGhost());
    }
    EXPECT_TRUE(ghostBodies().empty());
    EXPECT_EQ(registry->countJoints(Joint::KindBearing), 1);
    EXPECT_EQ(registry->countControllers(ControllerTypeSequence), 1);
    EXPECT_EQ(registry->countControllers(ControllerTypeLever), 1);
    EXPECT_TRUE(brinLift->getBodies().empty());

    // A lift that carries a creation builds nothing and says nothing.
    const WorldCounts loaded = counts();
    network.clearLog();
    sendBlueprint(Ada, BlueprintBuildRequest::ofText(adaLift->getId(), text));
    frame();
    EXPECT_EQ(counts(), loaded);
    EXPECT_TRUE(answersTo(Ada).empty());
}

// Without room on the lift the creation waits as the sender's ghost bodies, whose parts only
// the sender is sent; a second such build replaces the first (whose bodies go), and the creation
// is thrown away once 300 s have passed on the registry's clock, on every client.
TEST_F(BlueprintRequestTest, ACreationWithoutRoomWaitsForItsOwnerOnlyAndGoesAfter300Seconds) {
    const auto lift = coveredLift();
    int64_t now = 5'000'000'000;
    registry->setPendingClock([&] { return now; });
    frame();
    const WorldCounts before = counts();
    const std::string text = compact(baseDocument());

    sendBlueprint(Ada, BlueprintBuildRequest::ofText(lift->getId(), text));
    frame();
    auto answers = answersTo(Ada);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].status, BlueprintBuildResult::NoRoomOnLift);
    const auto firstGhosts = ghostBodies();
    ASSERT_EQ(firstGhosts.size(), 2u);
    EXPECT_EQ(registry->getBody(answers[0].bodyId)->isGhost(), true);
    for (const auto& body : firstGhosts) {
        EXPECT_EQ(static_cast<const GhostBody&>(*body).getOwner(), Ada);
    }
    EXPECT_TRUE(lift->getBodies().empty());

    // The second build discards the first creation before it takes its place.
    sendBlueprint(Ada, BlueprintBuildRequest::ofText(lift->getId(), text));
    frame(2);
    const auto secondGhosts = ghostBodies();
    ASSERT_EQ(secondGhosts.size(), 2u);
    for (const auto& body : firstGhosts) {
        EXPECT_EQ(registry->getBody(body->getId()), nullptr);
    }
    EXPECT_EQ(counts().bodies, before.bodies + 2);

    now += 299'900'000'000;
    frame();
    EXPECT_EQ(ghostBodies().size(), 2u);
    now += 100'000'000;
    frame(2);
    EXPECT_TRUE(ghostBodies().empty());
    EXPECT_EQ(counts(), before);

    // What each player was sent, replayed into a client world of its own.
    std::vector<std::vector<uint8_t>> toAda;
    std::vector<std::vector<uint8_t>> toBrin;
    for (const LoopbackPacket& packet : network.sentTo(Ada, MSG_OBJECT_BLOCKS)) {
        toAda.push_back(packet.bytes);
    }
    for (const LoopbackPacket& packet : network.sentTo(Brin, MSG_OBJECT_BLOCKS)) {
        toBrin.push_back(packet.bytes);
    }
    stone.reset();
    registry.reset();
    manager.reset();
    for (const auto& [messages, owner] : {std::pair{toAda, true}, std::pair{toBrin, false}}) {
        Client client;
        size_t mostGhosts = 0;
        for (size_t i = 0; i < messages.size(); ++i) {
            const auto& message = messages[i];
            EXPECT_TRUE(client.apply(message)) << "message " << i << " of " << messages.size();
            // Every client learns that the ghost bodies exist, but only the owner is sent what
            // stands on them.
            size_t ghosts = 0;
            for (const auto& [id, body] : client.world.registry.getBodies()) {
                ghosts += body->isGhost() && body->getChildShapeCount() > 0 ? 1 : 0;
            }
            mostGhosts = std::max(mostGhosts, ghosts);
        }
        EXPECT_EQ(mostGhosts, owner ? 2u : 0u);
        EXPECT_TRUE(client.world.registry.getBodies().empty());
    }
}

// The sender's next lift placement throws its pending creation away.
TEST_F(BlueprintRequestTest, APlacedLiftDiscardsThePendingCreation) {
    const auto lift = sendCreationWithoutRoom();
    ASSERT_EQ(ghostBodies().size(), 2u);
    ASSERT_NE(registry->getPendingCreation(Ada), nullptr);
    sendRaw(Ada, encode(PlaceLiftMessage{LiftRequest{}}));
    frame();
    EXPECT_TRUE(ghostBodies().empty());
    EXPECT_EQ(registry->getPendingCreation(Ada), nullptr);
}

// The client's end of a pending creation: the body named in the answer and every body joined
// to it go to the lift tool.
TEST_F(BlueprintRequestTest, TheLiftToolTakesTheAnsweredBodyAndThoseJoinedToIt) {
    const auto lift = sendCreationWithoutRoom();
    const auto answers = answersTo(Ada);
    ASSERT_EQ(answers.size(), 1u);
    LiftTool tool;
    ClientGameServices services;
    services.onCreationBuilt(answers[0].bodyId);
    std::set<int32_t> carried;
    for (const auto& body : tool.getCarriedBodies()) {
        carried.insert(body->getId());
    }
    std::set<int32_t> ghosts;
    for (const auto& body : ghostBodies()) {
        ghosts.insert(body->getId());
    }
    EXPECT_EQ(carried, ghosts);
}

// The live bodies of the registry of one kind.
std::vector<std::shared_ptr<RigidBody>> liveBodies(const GOMBase& registry, bool dynamic) {
    std::vector<std::shared_ptr<RigidBody>> out;
    for (const auto& [id, body] : registry.getBodies()) {
        if (body->getRevision() >= 0 && body->isDynamic() == dynamic && !body->isGhost()) {
            out.push_back(body);
        }
    }
    return out;
}

LiftRequest liftAt(const Vec3i& cell, int32_t body, const Vec3i& offset = {}) {
    LiftRequest request;
    request.cell = cell;
    request.height = 2;
    request.body = body;
    request.offset = offset;
    return request;
}

// A second placement lets the first lift's creation fall and removes that lift as a removal
// does, removed callback included; a third one naming one body of the fallen pair (joined by
// a bearing) lifts both onto the new lift.
TEST_F(BlueprintRequestTest, ANewLiftReplacesTheOldOneAndLiftsAWholeLooseCreation) {
    std::vector<int32_t> removedLifts;
    std::vector<int32_t> createdLifts;
    communication().addRemovedCallback(
        NetObjKindLift, [&](const std::shared_ptr<NetObj>& o) { removedLifts.push_back(o->getId()); });
    communication().addCreatedCallback(
        NetObjKindLift, [&](const std::shared_ptr<NetObj>& o) { createdLifts.push_back(o->getId()); });
    sendRaw(Ada, encode(PlaceLiftMessage{liftAt({80, 0, 0}, -1)}));
    frame();
    const auto first = registry->getLiftOfOwner(Ada);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(createdLifts, std::vector<int32_t>{first->getId()});
    EXPECT_EQ(first->getCell(), Vec3i(80, 0, 0));
    EXPECT_EQ(first->getLevel(), 2);
    sendBlueprint(Ada, BlueprintBuildRequest::ofText(first->getId(), compact(baseDocument())));
    frame();
    ASSERT_EQ(first->getBodies().size(), 2u);

    sendRaw(Ada, encode(PlaceLiftMessage{liftAt({-80, 0, 0}, -1)}));
    frame(2);
    EXPECT_EQ(removedLifts, std::vector<int32_t>{first->getId()});
    EXPECT_EQ(registry->getLift(first->getId()), nullptr);
    EXPECT_EQ(registry->getLifts().size(), 1u);
    const auto second = registry->getLiftOfOwner(Ada);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->getBodies().empty());
    const auto fallen = liveBodies(*registry, true);
    ASSERT_GE(fallen.size(), 2u);
    EXPECT_TRUE(liveBodies(*registry, false).empty());
    // The two blocks joined by the bearing.
    std::set<std::shared_ptr<RigidBody>> pair;
    for (const auto& body : fallen) {
        std::set<std::shared_ptr<RigidBody>> joined;
        body->collectConnectedBodies(joined);
        if (joined.size() == 2) {
            pair = joined;
        }
    }
    ASSERT_EQ(pair.size(), 2u);
    std::set<int32_t> pairParts;
    for (const auto& body : pair) {
        for (uint32_t i = 0; i < body->getChildShapeCount(); ++i) {
            pairParts.insert(body->getChildShape(i)->getId());
        }
    }

    sendRaw(Ada, encode(PlaceLiftMessage{liftAt({0, 40, 0}, (*pair.begin())->getId())}));
    frame();
    const auto third = registry->getLiftOfOwner(Ada);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(registry->getLifts().size(), 1u);
    std::set<int32_t> liftedParts;
    for (const auto& body : third->getBodies()) {
        for (uint32_t i = 0; i < body->getChildShapeCount(); ++i) {
            liftedParts.insert(body->getChildShape(i)->getId());
        }
    }
    EXPECT_EQ(liftedParts, pairParts);
    EXPECT_EQ(liveBodies(*registry, true).size(), fallen.size() - 2);
    EXPECT_EQ(registry->countJoints(Joint::KindBearing), 1);
    EXPECT_EQ(removedLifts.size(), 2u);
}

// Requests arrive together: a lift replaced earlier in the frame is removed but still
// registered until the registry's pass. A second placement in that frame replaces the first
// one's new lift, and a player leaving right after a placement takes the new lift with it:
// neither leaves a lift behind that no one owns.
TEST_F(BlueprintRequestTest, LiftsPlacedInTheFrameOfAnotherPlacementOrOfTheLeaveAreReplacedAndGo) {
    sendRaw(Ada, encode(PlaceLiftMessage{liftAt({80, 0, 0}, -1)}));
    sendRaw(Brin, encode(PlaceLiftMessage{liftAt({80, 40, 0}, -1)}));
    frame();
    ASSERT_EQ(registry->getLifts().size(), 2u);

    sendRaw(Ada, encode(PlaceLiftMessage{liftAt({-80, 0, 0}, -1)}));
    sendRaw(Ada, encode(PlaceLiftMessage{liftAt({0, -40, 0}, -1)}));
    sendRaw(Brin, encode(PlaceLiftMessage{liftAt({-80, 40, 0}, -1)}));
    server.onClientLeft(Brin);
    frame(2);
    ASSERT_EQ(registry->getLifts().size(), 1u);
    const auto lift = std::dynamic_pointer_cast<Lift>(registry->getLifts().begin()->second);
    ASSERT_NE(lift, nullptr);
    EXPECT_EQ(lift->getOwner(), Ada);
    EXPECT_EQ(lift->getCell(), Vec3i(0, -40, 0));

    server.onClientLeft(Ada);
    frame(2);
    EXPECT_TRUE(registry->getLifts().empty());
}

// Clearing, moving and lifting act for a lift's owner alone (the owner's move waits for the
// registry's level rule); clearing empties the lift and keeps it, and a creation that stands on another
// player's lift is never taken.
TEST_F(BlueprintRequestTest, OnlyTheOwnerClearsOrMovesALiftAndNoOneTakesAnothersCreation) {
    const auto lift = registry->createLift(Ada, btVector3(20.0f, 0.0f, 0.0f), 2);
    frame();
    sendBlueprint(Ada, BlueprintBuildRequest::ofText(lift->getId(), compact(baseDocument())));
    frame();
    ASSERT_EQ(lift->getBodies().size(), 2u);
    const int32_t carried = (*lift->getBodies().begin())->getId();
    const int32_t level = lift->getLevel();
    ASSERT_LT(level, Lift::MaxLevel);

    sendRaw(Brin, encode(ClearLiftMessage{uint32_t(lift->getId())}));
    sendRaw(Brin, encode(LiftLevelMessage{true, uint32_t(lift->getId()), 1}));
    sendRaw(Brin, encode(PlaceLiftMessage{liftAt({-20, 0, 0}, carried)}));
    frame(4);
    EXPECT_EQ(lift->getBodies().size(), 2u);
    EXPECT_EQ(lift->getLevel(), level);
    EXPECT_EQ(lift->getPendingMove(), 0);
    ASSERT_NE(registry->getLiftOfOwner(Brin), nullptr);
    EXPECT_TRUE(registry->getLiftOfOwner(Brin)->getBodies().empty());
    EXPECT_EQ(registry->getLiftOfOwner(Ada), lift);

    sendRaw(Ada, encode(LiftLevelMessage{true, uint32_t(lift->getId()), 1}));
    EXPECT_EQ(lift->getPendingMove(), 1);

    const size_t loose = liveBodies(*registry, true).size();
    sendRaw(Ada, encode(ClearLiftMessage{uint32_t(lift->getId())}));
    frame(2);
    EXPECT_TRUE(lift->getBodies().empty());
    EXPECT_EQ(registry->getLift(lift->getId()), lift);
    EXPECT_TRUE(liveBodies(*registry, false).empty());
    EXPECT_EQ(liveBodies(*registry, true).size(), loose);
}

// A creation waiting for its owner (ghost bodies) is lifted by its owner's placement and by
// no one else's.
TEST_F(BlueprintRequestTest, APendingCreationIsLiftedByItsOwnerAlone) {
    const auto lift = sendCreationWithoutRoom();
    const auto answers = answersTo(Ada);
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_EQ(answers[0].status, BlueprintBuildResult::NoRoomOnLift);

    sendRaw(Brin, encode(PlaceLiftMessage{liftAt({-20, 0, 0}, answers[0].bodyId)}));
    frame();
    EXPECT_TRUE(registry->getLiftOfOwner(Brin)->getBodies().empty());
    EXPECT_EQ(ghostBodies().size(), 2u);

    sendRaw(Ada, encode(PlaceLiftMessage{liftAt({-40, 20, 0}, answers[0].bodyId)}));
    frame();
    const auto placed = registry->getLiftOfOwner(Ada);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->getBodies().size(), 2u);
    EXPECT_TRUE(ghostBodies().empty());
    EXPECT_EQ(registry->getPendingCreation(Ada), nullptr);
}

// World creations of the terrain: bodies by "type" (static when missing), placed so that the
// centre of the block bounds lies at the position; turned, they turn about their grid origin.
TEST_F(BlueprintRequestTest, SpawnedCreationsTakeTheirTypeAndTurnAboutTheirGridOrigin) {
    Json::Value document;
    document["bodies"][0]["type"] = 0;
    document["bodies"][0]["childs"][0] = block(cell(0, 0, 0), cell(4, 2, 2));
    document["bodies"][1]["childs"][0] = block(cell(0, 0, 6), cell(2, 2, 2));
    const WorldCounts before = counts();
    const BlueprintBuildResult built =
        spawnBlueprint(10.0f, 20.0f, 3.0f, compact(document), 0.0f, 0.0f, std::sqrt(0.5f), std::sqrt(0.5f));
    EXPECT_EQ(built.status, BlueprintBuildResult::NothingDone);
    ASSERT_EQ(counts().bodies, before.bodies + 2);
    int dynamicCount = 0;
    int staticCount = 0;
    for (const auto& [id, body] : registry->getBodies()) {
        dynamicCount += body->isDynamic() ? 1 : 0;
        staticCount += body->isStatic() ? 1 : 0;
        // Block bounds x 0..4, y 0..2, z 0..8: centre (2, 1, 4) cells of 0.25, not turned.
        const btTransform& pose = body->getTransform();
        EXPECT_NEAR(pose.getOrigin().x(), 9.5f, 1e-4f);
        EXPECT_NEAR(pose.getOrigin().y(), 19.75f, 1e-4f);
        EXPECT_NEAR(pose.getOrigin().z(), 2.0f, 1e-4f);
        // A quarter turn about z: the grid's x axis points along y.
        const btVector3 turnedX = pose.getBasis() * btVector3(1.0f, 0.0f, 0.0f);
        EXPECT_NEAR(turnedX.y(), 1.0f, 1e-5f);
    }
    EXPECT_EQ(dynamicCount, 1);
    EXPECT_EQ(staticCount, 1);

    // A body "type" with no meaning, or text that does not parse, leaves nothing.
    const WorldCounts spawned = counts();
    document["bodies"][0]["type"] = 2;
    EXPECT_EQ(spawnBlueprint(0, 0, 0, compact(document), 0, 0, 0, 1).status,
              BlueprintBuildResult::Inconsistent);
    EXPECT_EQ(spawnBlueprint(0, 0, 0, "{\"bodies\"", 0, 0, 0, 1).status, BlueprintBuildResult::NothingDone);
    EXPECT_EQ(counts(), spawned);
}

namespace {

Json::Value interactivePart(const char* uuid, int x, int id) {
    Json::Value part;
    part["pos"] = cell(-x, 0, 1);
    part["shapeId"] = uuid;
    part["color"] = "202020";
    part["zaxis"] = 3;
    part["xaxis"] = 1;
    part["controller"]["id"] = id;
    part["controller"]["controllers"] = Json::Value();
    part["controller"]["joints"] = Json::Value();
    return part;
}

Json::Value openJoint(int id, const char* uuid, const Json::Value& pos, int zAxis, int xAxis) {
    Json::Value joint;
    joint["id"] = id;
    joint["shapeId"] = uuid;
    joint["color"] = "00ff00";
    joint["childA"] = 0;
    joint["childB"] = -1;
    joint["posA"] = pos;
    joint["posB"] = pos;
    joint["zaxisA"] = zAxis;
    joint["xaxisA"] = xAxis;
    joint["zaxisB"] = 0;
    joint["xaxisB"] = 0;
    return joint;
}

// A creation with every kind of interactive part, each set away from its defaults (a lift
// switches the on/off states of what it carries off, so those come back off): bearing 7
// between the two bodies on a sequence controller's reversed track, bearings 8, 9 and 10 on
// the two engines and the steering seat, a spring, and signals switch -> sequence controller,
// button -> gate -> timer -> horn, sensor -> tone, timer -> thruster, gate -> radio.
Json::Value everyPartDocument() {
    Json::Value root = baseDocument();
    Json::Value& first = root["bodies"][0]["childs"];
    first[0]["joints"][1]["id"] = 8;
    first[0]["joints"][2]["id"] = 9;
    first[0]["joints"][3]["id"] = 10;
    first[0]["joints"][4]["id"] = 11;
    root["joints"][1] = openJoint(8, BearingText, cell(0, 0, 1), 3, 1);
    root["joints"][2] = openJoint(9, BearingText, cell(1, 0, 1), 3, 1);
    root["joints"][3] = openJoint(10, BearingText, cell(0, 1, 0), 2, 1);
    root["joints"][4] = openJoint(11, SpringText, cell(0, 0, -1), -3, 1);
    // Everything stands on a plate along -x, so that each body holds together on the lift.
    first.append(block(cell(-60, 0, 0), cell(60, 1, 1)));
    first[1]["pos"] = cell(-60, 0, 1);
    root["bodies"][1]["childs"][1]["pos"] = cell(3, 0, 1);

    Json::Value petrol = interactivePart(EngineText, 8, 61);
    petrol["controller"]["joints"][0]["id"] = 8;
    petrol["controller"]["joints"][0]["reverse"] = 1;
    petrol["controller"]["gear"] = 2;
    first.append(petrol);
    Json::Value electric = interactivePart("0e6df0c1-f983-418d-823e-7315aae8ad20", 12, 62);
    electric["controller"]["joints"][0]["id"] = 9;
    electric["controller"]["joints"][0]["reverse"] = 0;
    electric["controller"]["gear"] = 1;
    first.append(electric);
    Json::Value steering = interactivePart("cf3fdcfc-a7e5-4497-b000-ffda67dd8db7", 16, 63);
    steering["controller"]["joints"][0]["id"] = 10;
    steering["controller"]["joints"][0]["reverse"] = 1;
    first.append(steering);
    Json::Value thruster = interactivePart("3f628eea-63cb-49ff-9dc8-9869a9567bf4", 20, 64);
    thruster["controller"]["level"] = 2;
    first.append(thruster);
    Json::Value button = interactivePart("eb383a38-f4ad-4449-a111-8659a176a741", 24, 65);
    button["controller"]["active"] = true;
    button["controller"]["controllers"][0]["id"] = 66;
    first.append(button);
    Json::Value gate = interactivePart("9f0f56e8-2c31-4d83-996c-d00a9b296c3f", 28, 66);
    gate["controller"]["mode"] = 3;
    gate["controller"]["active"] = true;
    gate["controller"]["controllers"][0]["id"] = 67;
    gate["controller"]["controllers"][1]["id"] = 71;
    first.append(gate);
    Json::Value timer = interactivePart("8f7fd0e7-c46e-4944-a414-7ce2437bb30f", 32, 67);
    timer["controller"]["seconds"] = 2;
    timer["controller"]["ticks"] = 10;
    timer["controller"]["active"] = true;
    timer["controller"]["controllers"][0]["id"] = 68;
    timer["controller"]["controllers"][1]["id"] = 64;
    first.append(timer);
    Json::Value horn = interactivePart("113d57d9-3236-49e9-8347-79a64eec5c4f", 36, 68);
    horn["controller"]["pitch"] = 0.75;
    first.append(horn);
    Json::Value sensor = interactivePart("66b204f8-c77c-42ef-adf5-b2d5e28cec6c", 40, 69);
    sensor["controller"]["range"] = 7;
    sensor["controller"]["audioEnabled"] = false;
    sensor["controller"]["buttonMode"] = true;
    sensor["controller"]["controllers"][0]["id"] = 70;
    first.append(sensor);
    Json::Value tone = interactivePart("0d0bd496-fb17-45e7-9185-a576de917673", 44, 70);
    tone["controller"]["audioIndex"] = 2;
    tone["controller"]["pitch"] = 0.625;
    tone["controller"]["volume"] = 40;
    first.append(tone);
    Json::Value radio = interactivePart("f015b2c9-94d6-4e93-93b3-967609ca7e23", 48, 71);
    radio["controller"]["active"] = true;
    first.append(radio);
    // The block of the second body comes after every part of the first.
    root["joints"][0]["childB"] = static_cast<int>(first.size());
    return root;
}

// Everything a copy of a creation must keep, without ids: per body its parts, per part its
// item, cell, axes, colour, size, interactive part (type, settings, outputs by the part they
// sit on, joints with their reversal) and joints (item, colour, both ends by part and cell).
std::string describeCreation(const GOMBase& registry) {
    const auto partKey = [](const std::shared_ptr<ChildShape>& part) {
        if (!part) {
            return std::string("none");
        }
        const auto shape = part->getShape();
        std::string key = itemUuidToString(*shape->getUuid()).substr(0, 8) + "@" + text(part->getPosition()) +
                          " z" + text(part->getZAxis()) + " x" + text(part->getXAxis()) + " c" +
                          std::to_string(shape->getColour());
        if (const auto* box = dynamic_cast<const BoxShape*>(shape.get())) {
            key += " s" + text(box->getSize());
        }
        return key;
    };
    const auto jointKey = [&](const std::shared_ptr<Joint>& joint) {
        return itemUuidToString(joint->getUuid()).substr(0, 8) + " c" + std::to_string(joint->getColour()) +
               " A[" + partKey(joint->getChildShapeA()) + " " + text(joint->getPositionA()) +
               text(joint->getZAxisA()) + text(joint->getXAxisA()) + "] B[" +
               partKey(joint->getChildShapeB()) + " " + text(joint->getPositionB()) + "] len " +
               std::to_string(joint->getLength());
    };
    std::vector<std::string> lines;
    for (const auto& [id, body] : registry.getBodies()) {
        if (body->getRevision() < 0) {
            continue;
        }
        std::vector<std::string> parts;
        for (const auto& part : body->getChildShapes()) {
            std::string line = "  " + partKey(part);
            for (const auto& [at, joint] : part->getJoints()) {
                line += "\n    joint " + text(at) + " " + jointKey(joint);
            }
            if (const auto controller = part->getController()) {
                Json::Value settings(Json::objectValue);
                std::string links;
                for (const auto& output : controller->getOutputs()) {
                    links += "\n    output " + partKey(output->getShape());
                }
                for (const auto& joint : controller->getJoints()) {
                    links += "\n    drives " + jointKey(joint) +
                             (controller->isJointReversed(joint) ? " reversed" : "");
                }
                line += "\n    type " + std::to_string(controller->getType()) + " active " +
                        std::to_string(controller->isActive()) + links;
                if (const auto* motor = dynamic_cast<const MotorController*>(controller.get())) {
                    line += "\n    gear " + std::to_string(motor->getGear());
                }
                if (const auto* sequence = dynamic_cast<const SequenceController*>(controller.get())) {
                    line += "\n    mode " + std::to_string(sequence->getPlayMode()) + " per frame " +
                            text(sequence->getTimePerFrame());
                    for (const auto& [joint, track] : sequence->getTracks()) {
                        line += "\n    track " + std::to_string(track.index) + " reverse " +
                                std::to_string(track.reverse) + " " + std::to_string(track.startAngle) +
                                ".." + std::to_string(track.endAngle) + " frames";
                        for (const auto& frame : track.frames) {
                            line += " " + std::to_string(frame.targetAngle);
                        }
                    }
                }
                if (const auto* thruster = dynamic_cast<const ThrusterController*>(controller.get())) {
                    line += "\n    level " + std::to_string(thruster->getLevel());
                }
                if (const auto* sensor = dynamic_cast<const SensorController*>(controller.get())) {
                    line += "\n    range " + std::to_string(sensor->getRange()) + " audio " +
                            std::to_string(sensor->isAudioEnabled()) + " button " +
                            std::to_string(sensor->isButtonMode());
                }
                if (const auto* horn = dynamic_cast<const HornController*>(controller.get())) {
                    line += "\n    pitch " + text(horn->getPitch());
                }
                if (const auto* tone = dynamic_cast<const ToneController*>(controller.get())) {
                    line += "\n    sound " + std::to_string(tone->getSoundIndex()) + " volume " +
                            std::to_string(tone->getVolume());
                }
                if (const auto* logic = dynamic_cast<const LogicController*>(controller.get())) {
                    line += "\n    logic mode " + std::to_string(logic->getMode());
                }
                if (const auto* timer = dynamic_cast<const TimerController*>(controller.get())) {
                    line += "\n    delay " + std::to_string(timer->getSeconds()) + "s " +
                            std::to_string(timer->getTicks());
                }
            }
            parts.push_back(line);
        }
        std::sort(parts.begin(), parts.end());
        std::string entry = std::string("body ") + (body->isGhost()    ? "ghost"
                                                    : body->isStatic() ? "static"
                                                                       : "dynamic");
        for (const auto& part : parts) {
            entry += "\n" + part;
        }
        lines.push_back(entry);
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto& line : lines) {
        out += line + "\n";
    }
    return out;
}

} // namespace

// The round trip of a creation: built on Ada's lift, replicated to her client, written there
// from the client's copies, sent back as message 148 for an empty lift and built again; on the
// host and on the client it equals the first build in every part, joint, link and setting.
TEST_F(BlueprintRequestTest, ACreationWrittenFromTheClientsCopiesBuildsBackTheSame) {
    auto lift = registry->createLift(Ada, btVector3(20.0f, 0.0f, 0.0f), 2);
    frame();
    sendBlueprint(Ada, BlueprintBuildRequest::ofText(lift->getId(), compact(everyPartDocument())));
    frame(2);
    ASSERT_TRUE(answersTo(Ada).empty()) << "status " << answersTo(Ada)[0].status;
    ASSERT_EQ(lift->getBodies().size(), 2u);
    const std::string original = describeCreation(*registry);
    EXPECT_EQ(registry->getControllers().size(), 13u);
    EXPECT_NE(original.find("reversed"), std::string::npos);

    // A world of its own for each side in turn: the host goes before a client world is made.
    const auto restartHost = [&] {
        std::vector<std::vector<uint8_t>> sent;
        for (const LoopbackPacket& packet : network.sentTo(Ada, MSG_OBJECT_BLOCKS)) {
            sent.push_back(packet.bytes);
        }
        registry.reset();
        manager.reset();
        physics->removeStaticObject(&slab);
        physics = makeAligned<PhysicsBase>();
        physics->initWithWorkers(1);
        physics->addStaticObject(&slab);
        return sent;
    };
    std::string written;
    {
        const auto sent = restartHost();
        Client client;
        for (const auto& message : sent) {
            ASSERT_TRUE(client.apply(message));
        }
        EXPECT_EQ(describeCreation(client.world.registry), original);
        const auto copy = std::dynamic_pointer_cast<Lift>(client.world.registry.getLiftOfOwner(Ada));
        ASSERT_TRUE(copy);
        written = blueprintJsonText(BlueprintBodySet(copy->getBodies().begin(), copy->getBodies().end()));
    }

    manager = std::make_unique<NetObjManager>();
    manager->init();
    registry = std::make_unique<GOMBase>(physics);
    registry->initialize();
    network.clearLog();
    lift = registry->createLift(Ada, btVector3(20.0f, 0.0f, 0.0f), 2);
    frame();
    sendBlueprint(Ada, BlueprintBuildRequest::ofText(lift->getId(), written));
    frame(2);
    ASSERT_TRUE(answersTo(Ada).empty());
    ASSERT_EQ(lift->getBodies().size(), 2u);
    EXPECT_EQ(describeCreation(*registry), original);
    {
        const auto sent = restartHost();
        Client client;
        for (const auto& message : sent) {
            ASSERT_TRUE(client.apply(message));
        }
        EXPECT_EQ(describeCreation(client.world.registry), original);
    }
    manager = std::make_unique<NetObjManager>();
    manager->init();
    registry = std::make_unique<GOMBase>(physics);
    registry->initialize();
}

// A hostile player's blueprints: for another's lift, blocks that under- or overfill their
// announced length, and a run of texts of the largest length that are not JSON. Each failure
// gets its status (the other's lift nothing), a length beyond the bound is not even read, and
// the honest player's build goes on as usual.
TEST_F(BlueprintRequestTest, AHostilePlayersBlueprintsAreAnsweredAndTheHonestOneBuilds) {
    const auto adaLift = registry->createLift(Ada, btVector3(20.0f, 0.0f, 0.0f), 2);
    const auto brinLift = registry->createLift(Brin, btVector3(-20.0f, 0.0f, 0.0f), 2);
    frame();
    const WorldCounts before = counts();
    const std::string good = compact(baseDocument());

    sendBlueprint(Ada, BlueprintBuildRequest::ofText(brinLift->getId(), good));
    BlueprintBuildRequest under = BlueprintBuildRequest::ofText(adaLift->getId(), good);
    under.textLength += 100;
    sendBlueprint(Ada, under);
    BlueprintBuildRequest over = BlueprintBuildRequest::ofText(adaLift->getId(), good);
    over.textLength -= 10;
    sendBlueprint(Ada, over);
    std::string huge(BlueprintBuildRequest::MaxTextBytes, ' ');
    huge[huge.size() / 2] = '{';
    constexpr int HugeCount = 3;
    for (int i = 0; i < HugeCount; ++i) {
        huge[huge.size() / 2 + 1 + static_cast<size_t>(i)] = ']';
        sendBlueprint(Ada, BlueprintBuildRequest::ofText(adaLift->getId(), huge));
    }
    BlueprintBuildRequest beyond = BlueprintBuildRequest::ofText(adaLift->getId(), good);
    beyond.textLength = BlueprintBuildRequest::MaxTextBytes + 1;
    sendBlueprint(Ada, beyond);
    frame();
    const auto answers = answersTo(Ada);
    ASSERT_EQ(answers.size(), 2u + HugeCount);
    for (const BlueprintBuildResult& answer : answers) {
        EXPECT_EQ(answer.status, BlueprintBuildResult::UnparsableJson);
    }
    EXPECT_EQ(counts(), before);
    EXPECT_NE(communication().getClient(Ada), nullptr);

    sendBlueprint(Brin, BlueprintBuildRequest::ofText(brinLift->getId(), good));
    frame();
    EXPECT_TRUE(answersTo(Brin).empty());
    EXPECT_EQ(brinLift->getBodies().size(), 2u);
    EXPECT_TRUE(adaLift->getBodies().empty());
}

// A creation on the lift whose switch drives a sequence controller of another creation and
// whose sequence controller drives that creation's bearing: the file keeps only the links
// within the lifted creation, names nothing it does not hold, and builds again.
TEST_F(BlueprintRequestTest, ACreationWiredToAnotherOffTheLiftSavesAFileThatBuilds) {
    const auto lift = registry->createLift(Ada, btVector3(20.0f, 0.0f, 0.0f), 2);
    frame();
    // On the lift: a block with a switch and a sequence controller on it, the switch driving
    // the sequence controller.
    const ShapeManager& database = *ShapeManager::getInstance();
    const auto body = registry->createStaticBody(btTransform::getIdentity());
    const auto addPart = [&](const Vec3i& cell, const char* uuid) {
        const ItemUuid item = *parseItemUuid(uuid);
        const bool isBlock = database.isBlock(item);
        const auto part =
            registry->createChildShape(cell, {1, 0, 0}, {0, 0, 1},
                                       isBlock ? database.createBoxShape(item, 0xFF7EDDDEu, {4, 4, 1})
                                               : database.createShape(item, 0xFFFFFFFFu));
        registry->attachReadChildShape(body, part);
        if (isBlock) {
            return std::shared_ptr<ControllerBase>();
        }
        const auto controller = database.createController(item);
        controller->init(controller);
        controller->setChildShapeId(part->getId());
        part->setController(controller);
        registry->addController(controller);
        return controller;
    };
    addPart({0, 0, 0}, WoodText);
    const auto lever = addPart({0, 0, 1}, SwitchText);
    const auto sequence = addPart({2, 2, 1}, SequenceText);
    lift->attachBody(body);
    ASSERT_TRUE(lever && sequence);
    ASSERT_TRUE(lever->connectOutput(sequence));

    // Off the lift, a creation of the world whose sequence controller drives its bearing: the
    // switch on the lift is wired to that controller too, and the lifted sequence controller
    // takes the bearing over.
    std::set<std::shared_ptr<NetObj>> before;
    for (const auto& [id, controller] : registry->getControllers()) {
        before.insert(controller);
    }
    ASSERT_EQ(spawnBlueprint(-20.0f, 0.0f, 1.0f, compact(baseDocument()), 0, 0, 0, 1).status,
              BlueprintBuildResult::NothingDone);
    std::shared_ptr<ControllerBase> farSequence;
    for (const auto& [id, controller] : registry->getControllers()) {
        const auto typed = std::dynamic_pointer_cast<ControllerBase>(controller);
        if (before.count(controller) == 0 && typed && typed->getType() == ControllerTypeSequence) {
            farSequence = typed;
        }
    }
    ASSERT_TRUE(farSequence) << describe(*registry);
    ASSERT_EQ(farSequence->getJoints().size(), 1u);
    const std::shared_ptr<Joint> farBearing = farSequence->getJoints().front();
    // Its own switch lets go of it first: a sequence controller takes one driver.
    while (const std::shared_ptr<ControllerBase> input = farSequence->getFirstInput()) {
        ASSERT_TRUE(input->disconnectOutput(farSequence));
    }
    ASSERT_TRUE(lever->connectOutput(farSequence));
    ASSERT_TRUE(farSequence->disconnectJoint(farBearing));
    ASSERT_TRUE(sequence->connectJoint(farBearing));
    ASSERT_EQ(lever->getOutputs().size(), 2u);
    ASSERT_EQ(sequence->getJoints().size(), 1u);

    const std::string text =
        blueprintJsonText(BlueprintBodySet(lift->getBodies().begin(), lift->getBodies().end()));
    Json::Value root;
    ASSERT_TRUE(Json::Reader().parse(text, root));
    std::set<int64_t> controllerIds;
    std::set<int64_t> jointIds;
    for (const Json::Value& joint : root["joints"]) {
        jointIds.insert(joint["id"].asInt64());
    }
    for (const Json::Value& body : root["bodies"]) {
        for (const Json::Value& child : body["childs"]) {
            if (child.isMember("controller")) {
                controllerIds.insert(child["controller"]["id"].asInt64());
            }
        }
    }
    EXPECT_EQ(controllerIds.size(), 2u);
    EXPECT_TRUE(jointIds.empty()) << text;
    for (const Json::Value& body : root["bodies"]) {
        for (const Json::Value& child : body["childs"]) {
            for (const Json::Value& joint : child["joints"]) {
                EXPECT_EQ(jointIds.count(joint["id"].asInt64()), 1u) << text;
            }
            for (const Json::Value& output : child["controller"]["controllers"]) {
                EXPECT_EQ(controllerIds.count(output["id"].asInt64()), 1u) << text;
            }
            for (const Json::Value& joint : child["controller"]["joints"]) {
                EXPECT_EQ(jointIds.count(joint["id"].asInt64()), 1u) << text;
            }
        }
    }

    // The file builds on the emptied lift, its own link whole.
    sendRaw(Ada, encode(ClearLiftMessage{uint32_t(lift->getId())}));
    frame(2);
    ASSERT_TRUE(lift->getBodies().empty());
    std::set<std::shared_ptr<NetObj>> existing;
    for (const auto& [id, controller] : registry->getControllers()) {
        existing.insert(controller);
    }
    network.clearLog();
    sendBlueprint(Ada, BlueprintBuildRequest::ofText(lift->getId(), text));
    frame();
    EXPECT_TRUE(answersTo(Ada).empty()) << "status " << answersTo(Ada)[0].status;
    EXPECT_FALSE(lift->getBodies().empty());
    std::vector<std::shared_ptr<ControllerBase>> built;
    for (const auto& [id, controller] : registry->getControllers()) {
        if (existing.count(controller) == 0) {
            built.push_back(std::dynamic_pointer_cast<ControllerBase>(controller));
        }
    }
    ASSERT_EQ(built.size(), 2u);
    const auto builtLever = built[0]->getType() == ControllerTypeLever ? built[0] : built[1];
    const auto builtSequence = built[0]->getType() == ControllerTypeSequence ? built[0] : built[1];
    EXPECT_EQ(builtLever->getOutputs(), std::list<std::shared_ptr<ControllerBase>>{builtSequence});
    EXPECT_TRUE(builtSequence->getJoints().empty());
}
