#pragma once

#include "BrasswickPaths.h"
#include "character/Character.h"
#include "net/NetObjManager.h"
#include "net/NetObjReceiver.h"
#include "objects/database/ItemUuid.h"
#include "objects/database/JointData.h"
#include "objects/database/ShapeManager.h"
#include "objects/lift/Lift.h"
#include "objects/model/ChildShape.h"
#include "objects/model/GOMBase.h"
#include "objects/model/Joint.h"
#include "objects/model/RigidBody.h"
#include "objects/model/StaticBody.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "objects/shapes/BoxShape.h"
#include "parts/ControllerBase.h"
#include "parts/FunctionalPartData.h"
#include "platform/peer/BitStream.h"

#include <LinearMath/btMatrix3x3.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace repltest {

inline const ItemUuid woodUuid = makeItemUuid("a6c6ce30-dd47-4587-b475-085d55c6a3b4");
inline const ItemUuid bearingUuid = makeItemUuid("69e362c3-32aa-4cd1-adc0-dcfc47b92c0d");
inline const ItemUuid springUuid = makeItemUuid("b0b0ff2b-9cf5-40d4-9a74-b21a1aa037a8");
inline const ItemUuid logicUuid = makeItemUuid("9f0f56e8-2c31-4d83-996c-d00a9b296c3f");

inline constexpr Vec3i PosX{1, 0, 0};
inline constexpr Vec3i PosZ{0, 0, 1};

// The network class of TestLogic: one no part of the game uses, so that the game's own logic
// gates still replicate as themselves beside it.
inline constexpr uint8_t TestLogicNetType = 4;

// An interactive part of the logic gate's type, with one byte of per-joint data so that an
// update's link lists carry class data. Unlike the game's gate it drives bearings: up to
// MaxLinks of them, and up to MaxLinks outputs.
class TestLogic : public ControllerBase {
public:
    static constexpr int32_t MaxLinks = 4;

    TestLogic() {
        type = ControllerTypeLogic;
        maxInputs = MaxLinks;
    }
    uint8_t getTypeId() const override { return TestLogicNetType; }
    int32_t jointRoom(int32_t jointKind) const override {
        return jointKind == Joint::KindBearing ? MaxLinks - int32_t(getJoints().size()) : 0;
    }
    int32_t outputRoom(int32_t) const override { return MaxLinks - int32_t(getOutputs().size()); }
    void writeJointData(const std::shared_ptr<Joint>&, BitStream& stream) override {
        stream.write(uint8_t(0x5A));
    }
    void readJointData(const std::shared_ptr<Joint>&, BitStream& stream) override {
        uint8_t value = 0;
        stream.read(value);
    }
};

// The game's part database, loaded from the data folder; the process-wide one while it lives.
class PartDatabase {
public:
    PartDatabase()
        : database(ShapeManager::Paths::inFolder(std::filesystem::path(BRASSWICK_SOURCE_DIR) / "data" /
                                                 "Objects" / "Database")) {
        database.loadShapeSets();
        FunctionalPartData::install(database);
        NetObjReceiver::registerObjectClass(NetObjKindController, TestLogicNetType,
                                            [] { return makeAligned<TestLogic>(); });
    }
    ~PartDatabase() { NetObjReceiver::registerObjectClass(NetObjKindController, TestLogicNetType, nullptr); }
    PartDatabase(const PartDatabase&) = delete;
    PartDatabase& operator=(const PartDatabase&) = delete;

    ShapeManager database;
};

inline btTransform at(float x, float y, float z) {
    return btTransform(btQuaternion::getIdentity(), btVector3(x, y, z));
}

// A world, without physics unless one is given, the process-wide registry while it lives.
class World {
public:
    explicit World(std::shared_ptr<PhysicsBase> physics = nullptr) : registry(std::move(physics)) {
        registry.initialize();
    }
    GOMBase registry;
};

// A wooden block of `size` cells at `cell` of the body.
inline std::shared_ptr<ChildShape> addBlock(GOMBase& registry, const std::shared_ptr<RigidBody>& body,
                                            const Vec3i& cell, const Vec3i& size = {1, 1, 1}) {
    auto part = registry.createChildShape(cell, PosX, PosZ,
                                          ShapeManager::getInstance()->createBoxShape(woodUuid, 0, size));
    registry.attachChildShape(body, part);
    return part;
}

// A logic gate part at `cell` of the body, with its interactive part.
inline std::shared_ptr<ChildShape> addLogic(GOMBase& registry, const std::shared_ptr<RigidBody>& body,
                                            const Vec3i& cell, std::shared_ptr<TestLogic>& controller) {
    auto part =
        registry.createChildShape(cell, PosX, PosZ, ShapeManager::getInstance()->createShape(logicUuid, 0));
    registry.attachChildShape(body, part);
    controller = makeAligned<TestLogic>();
    controller->setChildShapeId(part->getId());
    controller->init(controller);
    part->setController(controller);
    registry.addController(controller);
    return part;
}

// A part of that kind at `cell` of the body, with the controller the part database makes for it
// (as the server's building makes it).
inline std::shared_ptr<ControllerBase> addGamePart(GOMBase& registry, const std::shared_ptr<RigidBody>& body,
                                                   const ItemUuid& item, const Vec3i& cell) {
    auto part =
        registry.createChildShape(cell, PosX, PosZ, ShapeManager::getInstance()->createShape(item, 0));
    registry.attachChildShape(body, part);
    auto controller = ShapeManager::getInstance()->createController(item);
    controller->init(controller);
    controller->setChildShapeId(part->getId());
    part->setController(controller);
    registry.addController(controller);
    return controller;
}

// A joint from cell `cellA` of part A to cell `cellB` of part B.
inline void link(const std::shared_ptr<Joint>& joint, const std::shared_ptr<ChildShape>& a,
                 const Vec3i& cellA, const std::shared_ptr<ChildShape>& b, const Vec3i& cellB) {
    joint->setAttachmentA(cellA, PosZ, PosX, a);
    a->addJoint(cellA, joint);
    joint->setAttachmentB(cellB, PosZ, PosX, b);
    b->addJoint(cellB, joint);
    joint->markChanged();
}

// A static creation of a two-cell block with a logic gate on it, and a dynamic wheel joined to
// the block's far end by a bearing (not yet connected to the gate).
struct GateDrivenWheel {
    std::shared_ptr<RigidBody> creation;
    std::shared_ptr<ChildShape> block;
    std::shared_ptr<TestLogic> gate;
    std::shared_ptr<ChildShape> gatePart;
    std::shared_ptr<RigidBody> wheelBody;
    std::shared_ptr<ChildShape> wheel;
    std::shared_ptr<Joint> bearing;
};

inline GateDrivenWheel buildGateDrivenWheel(GOMBase& registry) {
    GateDrivenWheel scene;
    scene.creation = registry.createStaticBody(at(0.0f, 0.0f, 5.0f));
    scene.block = addBlock(registry, scene.creation, {0, 0, 0}, {2, 1, 1});
    scene.gatePart = addLogic(registry, scene.creation, {0, 1, 0}, scene.gate);
    scene.wheelBody = registry.createDynamicBody(at(1.5f, 0.25f, 5.0f));
    scene.wheel = addBlock(registry, scene.wheelBody, {0, 0, 0});
    scene.bearing = registry.createRotationalJoint(JointData{bearingUuid, 0xFF00FF00u});
    link(scene.bearing, scene.block, {2, 0, 0}, scene.wheel, {0, 0, 0});
    return scene;
}

// The host: its replication manager (made first, so the registry's factories work) and its
// world. One send round per frame, as the server runs it.
class Host {
public:
    NetObjManager manager;
    World world;

    GOMBase& registry() { return world.registry; }

    // The registry's pass, then message 153 for `client` (empty when there was nothing), then
    // the end of the round.
    std::vector<uint8_t> frame(uint64_t client = 1) {
        registry().synchronizedUpdate(0.0f);
        BitStream stream;
        manager.writeObjectBlocksMessage(client, stream);
        manager.afterCreatesSent();
        return std::vector<uint8_t>(stream.getData(), stream.getData() + stream.getNumberOfBytesUsed());
    }
    std::vector<uint8_t> join(uint64_t client) {
        BitStream stream;
        manager.writeAllObjectsMessage(client, stream);
        return std::vector<uint8_t>(stream.getData(), stream.getData() + stream.getNumberOfBytesUsed());
    }

    std::shared_ptr<ChildShape> addBlock(const std::shared_ptr<RigidBody>& body, const Vec3i& cell,
                                         const Vec3i& size = {1, 1, 1}) {
        return repltest::addBlock(registry(), body, cell, size);
    }
    std::shared_ptr<ChildShape> addLogic(const std::shared_ptr<RigidBody>& body, const Vec3i& cell,
                                         std::shared_ptr<TestLogic>& controller) {
        return repltest::addLogic(registry(), body, cell, controller);
    }
    void link(const std::shared_ptr<Joint>& joint, const std::shared_ptr<ChildShape>& a, const Vec3i& cellA,
              const std::shared_ptr<ChildShape>& b, const Vec3i& cellB) {
        repltest::link(joint, a, cellA, b, cellB);
    }
};

// A client: its world and the replication receiver.
class Client {
public:
    World world;
    NetObjReceiver receiver;

    // Message 153 (with its id byte), then the registry's pass that drops removed objects.
    bool apply(const std::vector<uint8_t>& message) {
        bool applied = true;
        if (!message.empty()) {
            BitStream stream(message.data(), message.size(), false);
            stream.ignoreBytes(1);
            applied = receiver.readObjectBlocks(stream);
        }
        world.registry.synchronizedUpdate(0.0f);
        return applied;
    }
};

// Where a live part's anchor lies in the world, in cells (a quarter unit each); nothing when the
// part or its body is removed or it sits on no body.
inline std::optional<btVector3> liveAnchorCell(const ChildShape& part) {
    const std::shared_ptr<RigidBody> body = part.getBody();
    if (part.getRevision() < 0 || !body || body->getRevision() < 0) {
        return std::nullopt;
    }
    const Vec3i& cell = part.getPosition();
    return body->getTransform() * (btVector3(float(cell.x), float(cell.y), float(cell.z)) * 0.25f) * 4.0f;
}

inline std::string text(const Vec3i& v) {
    return "(" + std::to_string(v.x) + "," + std::to_string(v.y) + "," + std::to_string(v.z) + ")";
}

// A value in thousandths; one that is not finite is written as such, never as a number that
// would compare equal on every side.
constexpr const char* NotFiniteText = "not-finite";

inline std::string text(float value) {
    if (!std::isfinite(value) || !(std::fabs(value) < 1.0e15f)) {
        return std::isfinite(value) ? std::string("out-of-range") : std::string(NotFiniteText);
    }
    const long rounded = std::lround(value * 1000.0f);
    return std::to_string(rounded);
}

inline std::string text(const btTransform& t) {
    std::string out = "[";
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            out += text(t.getBasis()[row][column]) + " ";
        }
    }
    return out + text(t.getOrigin().x()) + " " + text(t.getOrigin().y()) + " " + text(t.getOrigin().z()) +
           "]";
}

template <class Object>
int32_t idOf(const std::shared_ptr<Object>& object) {
    return object ? object->getId() : -1;
}

// Everything the clients must agree on, one line per object, in kind and id order; revisions
// are left out (they count differently on each side).
inline std::string describe(const GOMBase& registry) {
    std::ostringstream out;
    for (const auto& [id, body] : registry.getBodies()) {
        // A moving body stands where its physics has it, which a player simulates between the
        // host's states and draws from; its record keeps the pose of the last update.
        const std::shared_ptr<BodyPhysicsProxy> proxy =
            body->isDynamic() ? registry.getBodyPhysics(id) : nullptr;
        const btTransform pose = proxy ? proxy->getWorldTransform(false) : body->getTransform();
        out << "B " << id << " type " << int(body->getTypeId()) << " at " << text(pose);
        if (const auto* fixed = dynamic_cast<const StaticBody*>(body.get())) {
            out << " lift " << fixed->getLiftId();
        }
        std::vector<int32_t> parts;
        for (const auto& child : body->getChildShapes()) {
            parts.push_back(child->getId());
        }
        std::sort(parts.begin(), parts.end());
        out << " parts";
        for (int32_t part : parts) {
            out << " " << part;
        }
        out << "\n";
    }
    for (const auto& [id, part] : registry.getChildShapes()) {
        const auto shape = part->getShape();
        out << "CS " << id << " " << itemUuidToString(*shape->getUuid()) << " body " << idOf(part->getBody())
            << " at " << text(part->getPosition()) << " z " << text(part->getZAxis()) << " x "
            << text(part->getXAxis()) << " colour " << shape->getColour();
        if (const auto* box = dynamic_cast<const BoxShape*>(shape.get())) {
            out << " size " << text(box->getSize());
        }
        out << " controller " << idOf(part->getController()) << " joints";
        for (const auto& [cell, joint] : part->getJoints()) {
            out << " " << text(cell) << ":" << idOf(joint);
        }
        out << "\n";
    }
    for (const auto& [id, object] : registry.getJoints()) {
        const auto* joint = dynamic_cast<const Joint*>(object.get());
        out << "J " << id << " type " << int(object->getTypeId()) << " kind " << joint->getJointKind() << " "
            << itemUuidToString(joint->getUuid()) << " colour " << joint->getColour() << " A "
            << idOf(joint->getChildShapeA()) << " " << text(joint->getPositionA()) << text(joint->getZAxisA())
            << text(joint->getXAxisA()) << " B " << idOf(joint->getChildShapeB()) << " "
            << text(joint->getPositionB()) << text(joint->getZAxisB()) << text(joint->getXAxisB())
            << " length " << joint->getLength() << " controller " << idOf(joint->getController()) << "\n";
    }
    for (const auto& [id, object] : registry.getControllers()) {
        const auto* controller = dynamic_cast<const ControllerBase*>(object.get());
        out << "Cont " << id << " type " << int(object->getTypeId()) << " part "
            << idOf(controller->getShape()) << " outputs";
        for (const auto& output : controller->getOutputs()) {
            out << " " << output->getId();
        }
        // A controller's inputs mirror the other controllers' outputs and cross the wire only as
        // those: their order is the order the links were made in, which a player who joined later
        // saw in id order. They are compared as a set.
        std::vector<int32_t> inputs;
        for (const auto& input : controller->getInputs()) {
            inputs.push_back(input->getId());
        }
        std::sort(inputs.begin(), inputs.end());
        out << " inputs";
        for (int32_t input : inputs) {
            out << " " << input;
        }
        // A player keeps the joints it holds where they stand in its list and appends the new
        // ones; updates sent once a frame may carry a host's unlink and link again (a parked car
        // linked anew) as one list, so its order is the player's own. They are compared as a set.
        std::vector<int32_t> joints;
        for (const auto& joint : controller->getJoints()) {
            joints.push_back(joint->getId());
        }
        std::sort(joints.begin(), joints.end());
        out << " joints";
        for (int32_t joint : joints) {
            out << " " << joint;
        }
        out << "\n";
    }
    for (const auto& [id, object] : registry.getCharacters()) {
        const auto* character = dynamic_cast<const Character*>(object.get());
        const Vec3f& p = character->getPosition();
        out << "Char " << id << " owner " << character->getOwner() << " at " << text(p.x) << " " << text(p.y)
            << " " << text(p.z) << " crouching " << character->isCrouching() << "\n";
    }
    for (const auto& [id, object] : registry.getLifts()) {
        out << "Lift " << id;
        if (const auto* lift = dynamic_cast<const Lift*>(object.get())) {
            out << " owner " << lift->getOwner() << " cell " << text(lift->getCell()) << " level "
                << lift->getLevel() << " bodies";
            std::vector<int32_t> carried;
            for (const auto& body : lift->getBodies()) {
                carried.push_back(body->getId());
            }
            std::sort(carried.begin(), carried.end());
            for (int32_t body : carried) {
                out << " " << body;
            }
        }
        out << "\n";
    }
    return out.str();
}

// describe() without the players' characters (they move by their states, which a world file
// or a client that only follows the host's messages does not hold the same way).
inline std::string withoutCharacters(const std::string& world) {
    std::istringstream in(world);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Char ", 0) != 0) {
            out += line + "\n";
        }
    }
    return out;
}

// A body's transform on a player is the one the host sent: the origin crosses the wire as whole
// floats and equals the host's, while the rotation crosses as a quaternion, so a matrix entry
// rebuilt from it may differ from the host's in its last bits and round to the neighbouring
// thousandth. A body a lift carries is moved by each side's own physics, step by step, and may
// differ likewise. Each number of the transform ("at [...]", in thousandths) may differ by this
// much and no more.
inline constexpr long TransformTolerance = 1;

// Whether two lines of world descriptions agree: equal, or body lines whose transforms differ
// within the tolerance.
inline bool linesAgree(const std::string& expected, const std::string& seen) {
    if (expected == seen) {
        return true;
    }
    const size_t open = expected.find(" at [");
    if (expected.rfind("B ", 0) != 0 || open == std::string::npos ||
        seen.compare(0, open + 5, expected, 0, open + 5) != 0) {
        return false;
    }
    const size_t closeA = expected.find(']', open);
    const size_t closeB = seen.find(']', open);
    if (closeA == std::string::npos || closeB == std::string::npos ||
        expected.substr(closeA) != seen.substr(closeB)) {
        return false;
    }
    std::istringstream a(expected.substr(open + 5, closeA - open - 5));
    std::istringstream b(seen.substr(open + 5, closeB - open - 5));
    long x = 0;
    long y = 0;
    int numbers = 0;
    while (a >> x) {
        if (!(b >> y) || std::labs(x - y) > TransformTolerance) {
            return false;
        }
        ++numbers;
    }
    return numbers == 12 && !(b >> y);
}

// The first line in which two world descriptions differ beyond the tolerance; empty when they
// agree.
inline std::string firstDifference(const std::string& expected, const std::string& seen) {
    std::istringstream a(expected);
    std::istringstream b(seen);
    std::string lineA;
    std::string lineB;
    for (;;) {
        const bool moreA = bool(std::getline(a, lineA));
        const bool moreB = bool(std::getline(b, lineB));
        if (!moreA && !moreB) {
            return "";
        }
        if (!moreA || !moreB || !linesAgree(lineA, lineB)) {
            return "host: " + (moreA ? lineA : "(end)") + " | player: " + (moreB ? lineB : "(end)");
        }
    }
}

// The ids of the objects of one kind ("B" bodies, "Char" characters, ...) whose lines differ
// beyond the tolerance between two world descriptions (those one of them lacks included), in
// id order.
inline std::vector<int32_t> differingObjects(const std::string& expected, const std::string& seen,
                                             const std::string& kind) {
    const std::string prefix = kind + " ";
    const auto linesOfKind = [&](const std::string& world) {
        std::map<int32_t, std::string> lines;
        std::istringstream in(world);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind(prefix, 0) == 0) {
                lines[int32_t(std::strtol(line.c_str() + prefix.size(), nullptr, 10))] = line;
            }
        }
        return lines;
    };
    const std::map<int32_t, std::string> a = linesOfKind(expected);
    const std::map<int32_t, std::string> b = linesOfKind(seen);
    std::vector<int32_t> ids;
    for (const auto& [id, line] : a) {
        const auto other = b.find(id);
        if (other == b.end() || !linesAgree(line, other->second)) {
            ids.push_back(id);
        }
    }
    for (const auto& [id, line] : b) {
        if (a.count(id) == 0) {
            ids.push_back(id);
        }
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

} // namespace repltest
