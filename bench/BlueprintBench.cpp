// Figures for building a creation from a blueprint on the host: the time of message 148's
// handling (decompress, parse, build, make physics, place on the lift) and the bytes of the
// message and of the replication it sends one client, side by side with the same creation made
// by one build request (140) per block.
#include "app/console/GlobalHooks.h"
#include "net/ClientCommunication.h"
#include "net/GameMessages.h"
#include "net/LoopbackNetwork.h"
#include "net/NetObjManager.h"
#include "net/ReplicationTestSupport.h"
#include "objects/physics/PhysicsBase.h"
#include "tools/BlueprintBuildRequest.h"
#include "tools/BuildRequest.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <benchmark/benchmark.h>
#include <json/value.h>
#include <json/writer.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

using namespace repltest;

namespace {

// Host joins this player and gives it the lift, handle() sends packets in its name, and
// replicationBytes() counts what was sent to it, so the three must agree on the id.
constexpr uint64_t Player = 100;

// Serializes a message into a stream of its own and copies the used bytes out, since the stream
// dies on return. The size of the result is what the benchmarks report as message bytes.
template <class Message>
std::vector<uint8_t> encoded(const Message& message) {
    BitStream stream;
    message.write(stream);
    return std::vector<uint8_t>(stream.getData(), stream.getData() + stream.getNumberOfBytesUsed());
}

// Alternating colours keep neighbouring blocks apart (equal neighbours would join into one box).
uint32_t colourAt(int x, int y) {
    // A checkerboard: cell (0, 0) gives 0xFF2040C0 and its neighbours (1, 0) and (0, 1) give
    // 0xFFC04020.
    return ((x + y) % 2) == 0 ? 0xFF2040C0u : 0xFFC04020u;
}

// A square plate of side n, one block per cell, as blueprint text.
std::string plateText(int side) {
    Json::Value root;
    root["version"] = 1;
    Json::Value& childs = root["bodies"][0]["childs"];
    Json::ArrayIndex i = 0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // Indexing one past the end of a JSON array appends, so the blocks go in row by row:
            // cell (x, y) becomes child y * side + x.
            Json::Value& part = childs[i++];
            part["pos"]["x"] = x;
            part["pos"]["y"] = y;
            part["pos"]["z"] = 0;
            part["bounds"]["x"] = 1;
            part["bounds"]["y"] = 1;
            part["bounds"]["z"] = 1;
            part["shapeId"] = "a6c6ce30-dd47-4587-b475-085d55c6a3b4";
            // The text names the low byte of the colour first: 0xFFC04020 has the low byte 0x20
            // and becomes "2040c0", while 0xFF2040C0 becomes "c04020". This keeps the plate's
            // checkerboard the same as in the build request benchmark.
            part["color"] = (colourAt(x, y) & 0xFF) == 0x20 ? "2040c0" : "c04020";
            part["zaxis"] = 3;
            part["xaxis"] = 1;
        }
    }
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, root) + "\n";
}

// A creation with parts and joints: two bodies on a bearing driven by a sequence controller,
// a switch driving it, and further bearings on the plate's edge.
std::string jointedText(int bearings) {
    // Body 0 is one long bar, and each bearing joins it to a further body of a single block. With
    // 2 bearings the bar is 3 cells long and there are 3 bodies and 2 joints.
    Json::Value root;
    root["version"] = 1;
    Json::Value& first = root["bodies"][0]["childs"];
    const auto block = [](int x, int y, int z, int sx) {
        Json::Value part;
        part["pos"]["x"] = x;
        part["pos"]["y"] = y;
        part["pos"]["z"] = z;
        part["bounds"]["x"] = sx;
        part["bounds"]["y"] = 1;
        part["bounds"]["z"] = 1;
        part["shapeId"] = "a6c6ce30-dd47-4587-b475-085d55c6a3b4";
        part["color"] = "7eddde";
        part["zaxis"] = 3;
        part["xaxis"] = 1;
        return part;
    };
    first[0] = block(0, 0, 0, bearings + 1);
    // Bearing i uses i + 1 three times: as the joint's id, as the index of the wheel's body and as
    // childB. The last two agree because every body here holds exactly one child, the bar being
    // child 0. Giving a body more children would shift the childB numbers.
    for (int i = 0; i < bearings; ++i) {
        first[0]["joints"][i]["id"] = i + 1;
        Json::Value& joint = root["joints"][i];
        joint["id"] = i + 1;
        joint["shapeId"] = "69e362c3-32aa-4cd1-adc0-dcfc47b92c0d";
        joint["color"] = "ff1000";
        joint["childA"] = 0;
        joint["childB"] = i + 1;
        // Both ends name the same cell (i, 0, 1), between the bar at z 0 and the wheel at z 2.
        for (const char* end : {"posA", "posB"}) {
            joint[end]["x"] = i;
            joint[end]["y"] = 0;
            joint[end]["z"] = 1;
        }
        joint["zaxisA"] = 3;
        joint["xaxisA"] = 1;
        joint["zaxisB"] = 3;
        joint["xaxisB"] = 1;
        Json::Value& wheel = root["bodies"][i + 1]["childs"][0];
        // The assignment replaces the whole value, so the wheel's joint entry has to be added
        // after it. The entry repeats the id that the bar lists for the same joint.
        wheel = block(i, 0, 2, 1);
        wheel["joints"][0]["id"] = i + 1;
    }
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, root) + "\n";
}

// The host: the part database, physics with a ground slab, the registry, the loopback server
// with one joined player and that player's lift.
struct Host {
    Host() : slabShape(btVector3(200.0f, 200.0f, 0.5f)), slab(slabInfo()) {
        consolePrintHook = [](const char*) {};
        physics = makeAligned<PhysicsBase>();
        physics->initWithWorkers(1);
        // The box takes half extents, so the slab is 1 unit thick and its top lies at -0.48 + 0.5
        // = 0.02.
        slab.setWorldTransform(btTransform(btMatrix3x3::getIdentity(), btVector3(0.0f, 0.0f, -0.48f)));
        physics->addStaticObject(&slab);
        manager = std::make_unique<NetObjManager>();
        manager->init();
        registry = std::make_unique<GOMBase>(physics);
        registry->initialize();
        server.init();
        server.listen(-1, "0");
        // The player joins through the same packet entry that the measured messages use, the ready
        // message before the player info.
        for (const auto& packet :
             {encoded(ClientReadyMessage{}),
              encoded(PlayerInfoMessage{"Bench", PlayerInfoMessage::fallbackCustomization()})}) {
            server.handlePacket(Player, packet.data(), packet.size());
        }
        lift = registry->createLift(Player, btVector3(0.0f, 0.0f, 0.0f), 2);
        // Lets the traffic of the join and of the new lift go out, then drops it from the log, so
        // that replicationBytes() starts from zero for the creation alone.
        frame();
        network.clearLog();
    }
    // Takes things down in the reverse order of the constructor. The slab must leave the physics
    // world here: as a later member it is destroyed before physics, which would otherwise keep a
    // pointer to it.
    ~Host() {
        server.shutdown();
        registry.reset();
        manager.reset();
        physics->removeStaticObject(&slab);
    }
    // Zero mass makes the body static in Bullet, so it needs neither a motion state nor an
    // inertia.
    btRigidBody::btRigidBodyConstructionInfo slabInfo() {
        return btRigidBody::btRigidBodyConstructionInfo(0.0f, nullptr, &slabShape);
    }
    void frame() {
        registry->synchronizedUpdate(PhysicsBase::FixedStep);
        server.getClientCommunication()->update(*server.getSendInterface());
        registry->finishUpdate(PhysicsBase::FixedStep);
    }
    void handle(const std::vector<uint8_t>& packet) {
        server.handlePacket(Player, packet.data(), packet.size());
    }
    // Sums the object block packets sent to the player since the log was last cleared; messages of
    // other kinds are left out.
    size_t replicationBytes() const {
        size_t bytes = 0;
        for (const LoopbackPacket& packet : network.sentTo(Player, MSG_OBJECT_BLOCKS)) {
            bytes += packet.bytes.size();
        }
        return bytes;
    }

    // The order of the members matters: slabShape comes before slab, which points to it, and
    // network before server, which is built on it. Destruction runs the other way round.
    PartDatabase parts;
    std::shared_ptr<PhysicsBase> physics;
    btBoxShape slabShape;
    btRigidBody slab;
    std::unique_ptr<NetObjManager> manager;
    std::unique_ptr<GOMBase> registry;
    LoopbackNetwork network;
    LoopbackServer server{network};
    std::shared_ptr<Lift> lift;
};

// Each iteration builds into a fresh Host, so the lift starts out empty every time. Only handle()
// is timed; making the host, encoding the message and running the frame fall into the pauses. The
// counters keep the values of the last iteration.
void reportBlueprint(benchmark::State& state, const std::string& text, size_t parts) {
    double messageBytes = 0.0;
    double replicated = 0.0;
    double bodies = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        auto host = std::make_unique<Host>();
        const std::vector<uint8_t> packet =
            encoded(BlueprintOnLiftMessage{BlueprintBuildRequest::ofText(host->lift->getId(), text)});
        state.ResumeTiming();
        host->handle(packet);
        state.PauseTiming();
        host->frame();
        messageBytes = static_cast<double>(packet.size());
        replicated = static_cast<double>(host->replicationBytes());
        bodies = static_cast<double>(host->lift->getBodies().size());
        // Destroyed explicitly while the clock is stopped; left to the end of the scope, the
        // teardown would run after ResumeTiming() and be counted.
        host.reset();
        state.ResumeTiming();
    }
    state.counters["text_bytes"] = static_cast<double>(text.size());
    state.counters["msg148_bytes"] = messageBytes;
    state.counters["replication_bytes"] = replicated;
    state.counters["bodies_on_lift"] = bodies;
    state.counters["parts"] = static_cast<double>(parts);
}

void BM_BlueprintPlate(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    reportBlueprint(state, plateText(side), static_cast<size_t>(side * side));
}
BENCHMARK(BM_BlueprintPlate)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BlueprintJointed(benchmark::State& state) {
    const int bearings = static_cast<int>(state.range(0));
    // The parts are the blocks, the bar and one wheel per bearing, 101 for 100 bearings; the
    // joints are not included.
    reportBlueprint(state, jointedText(bearings), static_cast<size_t>(bearings + 1));
}
BENCHMARK(BM_BlueprintJointed)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same plate made by one build request per block: the first on the lift, every other one
// on the plate's body next to a block already there. Each request is followed by the host's
// frame, as a player's requests arrive over many frames.
void BM_BuildRequestsPlate(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    double requestBytes = 0.0;
    double replicated = 0.0;
    double built = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        auto host = std::make_unique<Host>();
        // From here the time covers encoding, handling and one host frame for every request,
        // whereas reportBlueprint() times the handling of its message alone. Keep this in mind
        // when comparing the two times.
        state.ResumeTiming();
        BuildRequest first;
        first.target = BuildRequest::TargetLift;
        first.targetSub = host->lift->getId();
        first.item = woodUuid;
        first.colour = colourAt(0, 0);
        first.position = Vec3i(0, 0, 4);
        first.attachCell = first.position;
        first.xAxis = PosX;
        first.zAxis = PosZ;
        first.blockSize = Vec3i(1, 1, 1);
        std::vector<uint8_t> packet = encoded(BuildMessage{first});
        size_t bytes = packet.size();
        host->handle(packet);
        host->frame();
        // The later requests need the id of the body that the first one made. An empty set is
        // checked first, because its begin() must not be dereferenced.
        const std::shared_ptr<RigidBody> body =
            host->lift->getBodies().empty() ? nullptr : *host->lift->getBodies().begin();
        if (!body) {
            state.SkipWithError("the first block was not built");
            break;
        }
        // Starts at 1 because the first request already made block 0. With side 100, i = 205 gives
        // x = 5 and y = 2.
        for (int i = 1; i < side * side; ++i) {
            const int x = i % side;
            const int y = i / side;
            // Copies the item, axes and block size from the first request; the target, colour and
            // cell are then set anew. The shape aimed at is the last in the body's list, looked up
            // again each time because the list changes as blocks are added.
            BuildRequest next = first;
            next.target = body->getId();
            const std::shared_ptr<ChildShape> aimed = body->getChildShapes().back();
            next.targetSub = aimed->getId();
            next.colour = colourAt(x, y);
            next.position = Vec3i(x, y, 0);
            next.attachCell = next.position;
            packet = encoded(BuildMessage{next});
            bytes += packet.size();
            host->handle(packet);
            host->frame();
        }
        state.PauseTiming();
        requestBytes = static_cast<double>(bytes);
        replicated = static_cast<double>(host->replicationBytes());
        // Read back from the body rather than computed, so a request that built nothing shows as a
        // count below side * side.
        built = static_cast<double>(body->getChildShapeCount());
        host.reset();
        state.ResumeTiming();
    }
    state.counters["msg140_bytes"] = requestBytes;
    state.counters["replication_bytes"] = replicated;
    state.counters["parts"] = built;
}
// One iteration is already 10,000 requests, each with its own frame.
BENCHMARK(BM_BuildRequestsPlate)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
