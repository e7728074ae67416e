// Writes the seed inputs of the replication fuzz target: the messages a host sends in one
// session (a creation of blocks, interactive parts, a bearing and a spring, a player's
// character; the character walking; a merge; a body turned dynamic; removals), each frame's
// object blocks followed by the continuous states, in the target's input format; and a
// character whose create, update and state data hold values no host sends. Built with the ordinary build
// only. Usage: fuzz_seeds_replication <corpus/replication folder>

#include "ReplicationWorld.h"
#include "SeedsCommandLine.h"

#include "character/Character.h"
#include "character/CharacterCustomization.h"
#include "net/NetObjManager.h"
#include "objects/database/ItemUuid.h"
#include "objects/database/JointData.h"
#include "objects/geometry/Float4Record.h"
#include "objects/model/ChildShape.h"
#include "objects/model/DynamicBody.h"
#include "objects/model/GOMBase.h"
#include "objects/model/Joint.h"
#include "objects/model/RigidBody.h"
#include "objects/shapes/BoxShape.h"

#include <LinearMath/btTransform.h>

#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

const ItemUuid woodUuid = makeItemUuid("a6c6ce30-dd47-4587-b475-085d55c6a3b4");
const ItemUuid bearingUuid = makeItemUuid("69e362c3-32aa-4cd1-adc0-dcfc47b92c0d");
const ItemUuid springUuid = makeItemUuid("b0b0ff2b-9cf5-40d4-9a74-b21a1aa037a8");
const ItemUuid logicUuid = makeItemUuid("9f0f56e8-2c31-4d83-996c-d00a9b296c3f");
constexpr Vec3i PosX{1, 0, 0};
constexpr Vec3i PosZ{0, 0, 1};

btTransform at(float x, float y, float z) {
    return btTransform(btQuaternion::getIdentity(), btVector3(x, y, z));
}

Bytes bytesOf(const BitStream& stream) {
    return Bytes(stream.getData(), stream.getData() + stream.getNumberOfBytesUsed());
}

// One message of the target's input: kind (0 blocks, 1 states), u16 length, the bytes after
// the message id.
void appendMessage(Bytes& input, uint8_t kind, const Bytes& message) {
    if (message.size() < 2) {
        return;
    }
    const size_t length = message.size() - 1;
    input.push_back(kind);
    input.push_back(uint8_t(length));
    input.push_back(uint8_t(length >> 8));
    input.insert(input.end(), message.begin() + 1, message.end());
}

class Host {
public:
    NetObjManager manager; // first, so that the registry's factories report to it
    GOMBase registry{nullptr};

    Host() { registry.initialize(); }

    // The frame's object blocks and the states after them, for client 2.
    Bytes frame(uint32_t step) {
        registry.synchronizedUpdate(0.0f);
        BitStream blocks;
        manager.writeObjectBlocksMessage(2, blocks);
        manager.afterCreatesSent();
        BitStream states;
        manager.writeObjectStatesMessage(2, step, states);
        Bytes input;
        appendMessage(input, 0, bytesOf(blocks));
        appendMessage(input, 1, bytesOf(states));
        return input;
    }

    std::shared_ptr<ChildShape> addBlock(const std::shared_ptr<RigidBody>& body, const Vec3i& cell,
                                         const Vec3i& size) {
        auto part = registry.createChildShape(cell, PosX, PosZ,
                                              ShapeManager::getInstance()->createBoxShape(woodUuid, 0, size));
        registry.attachChildShape(body, part);
        return part;
    }
    std::shared_ptr<ChildShape> addLogic(const std::shared_ptr<RigidBody>& body, const Vec3i& cell,
                                         std::shared_ptr<FuzzLogicController>& controller) {
        auto part = registry.createChildShape(cell, PosX, PosZ,
                                              ShapeManager::getInstance()->createShape(logicUuid, 0));
        registry.attachChildShape(body, part);
        controller = makeAligned<FuzzLogicController>();
        controller->setChildShapeId(part->getId());
        controller->init(controller);
        part->setController(controller);
        registry.addController(controller);
        return part;
    }
    void link(const std::shared_ptr<Joint>& joint, const std::shared_ptr<ChildShape>& a, const Vec3i& cellA,
              const std::shared_ptr<ChildShape>& b, const Vec3i& cellB) {
        joint->setAttachmentA(cellA, PosZ, PosX, a);
        a->addJoint(cellA, joint);
        joint->setAttachmentB(cellB, PosZ, PosX, b);
        b->addJoint(cellB, joint);
        joint->markChanged();
    }
};

// A character whose data says what no host's would: an infinite place, every event id, a huge
// move direction, view angles and a state that are not numbers. Its blocks are written by the
// host's own block writers.
class WildCharacter : public Character {
public:
    WildCharacter() : Character(7, 43) {}

    void serializeCreate(uint64_t, BitStream& stream) override {
        const float inf = std::numeric_limits<float>::infinity();
        stream.write(int32_t(7));
        stream.write(uint64_t(43));
        stream.write(Vec3f(inf, 0.0f, -inf));
        stream.write(true);
        wildInput(0).serialize(stream);
        CharacterCustomization{}.serialize(stream);
    }
    void serializeUpdate(uint64_t, BitStream& stream, bool) override {
        wildInput(1).serialize(stream);
        const float nan = std::numeric_limits<float>::quiet_NaN();
        ViewAngles{nan, std::numeric_limits<float>::infinity()}.serialize(stream);
    }
    void serializeState(uint64_t, BitStream& stream) override {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        ViewAngles{1e30f, -1e30f}.serialize(stream);
        stream.write(Float4Record{nan, 1.0f, 2.0f, 0.0f});
        stream.write(Float4Record{0.0f, std::numeric_limits<float>::infinity(), 0.0f, 0.0f});
    }

private:
    // A huge direction and a full list of events, ids from `first` on.
    static CharacterInput wildInput(int first) {
        CharacterInput input;
        input.moveDirection = Vec3f(1e30f, -1e30f, 0.0f);
        input.jump = true;
        for (int i = 0; i < int(CharacterInput::MaxEvents); ++i) {
            input.events.push_back(ECharacterEvent(first + i));
        }
        return input;
    }
};

bool writeSeed(const std::string& folder, const std::string& name, const Bytes& input) {
    std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(input.data()), std::streamsize(input.size()));
    return bool(out);
}

} // namespace

int main(int argc, char** argv) {
    std::string folder;
    if (!seedFolderArgument(argc, argv, folder)) {
        return 2;
    }
    ReplicationClasses classes;
    Host host;
    GOMBase& registry = host.registry;

    auto creation = registry.createStaticBody(at(0.0f, 0.0f, 5.0f));
    auto block = host.addBlock(creation, {0, 0, 0}, {2, 1, 1});
    std::shared_ptr<FuzzLogicController> driver;
    std::shared_ptr<FuzzLogicController> driven;
    host.addLogic(creation, {0, 1, 0}, driver);
    auto drivenPart = host.addLogic(creation, {1, 1, 0}, driven);
    auto wheelBody = registry.createDynamicBody(at(1.5f, 0.25f, 5.0f));
    auto wheel = host.addBlock(wheelBody, {0, 0, 0}, {1, 1, 1});
    auto bearing = registry.createRotationalJoint(JointData{bearingUuid, 0xFF00FF00u});
    host.link(bearing, block, {2, 0, 0}, wheel, {0, 0, 0});
    auto spring = registry.createSpringJoint(JointData{springUuid, 0u, 3, 20000.0f});
    host.link(spring, block, {1, 0, 1}, wheel, {0, 0, 1});
    driver->connectJoint(bearing);
    driver->connectOutput(driven);
    auto player =
        registry.createCharacter(42, CharacterCustomization{}, btVector3(3.0f, 4.0f, 5.5f), 0.5f, 0.1f);
    Bytes created = host.frame(100);
    // The continuous states of the moving objects (the host sends them when they move).
    BitStream states;
    states.write(uint8_t(154));
    states.write(uint32_t(100));
    NetObjManager::writeStateBlock(states, *wheelBody, 2);
    if (player) {
        NetObjManager::writeStateBlock(states, *player, 2);
    }
    appendMessage(created, 1, bytesOf(states));

    // The player walks: its input (forward, sprinting, a few events) and view angles reach the
    // host, which sends the update and, every step while it moves, the state.
    Bytes walkingFrame;
    if (player) {
        auto& walker = static_cast<Character&>(*player);
        CharacterInput walking;
        walking.moveDirection = Vec3f(0.0f, 1.0f, 0.0f);
        walking.sprint = true;
        walking.events = {ECharacterEvent(1), ECharacterEvent(9), CE_JUMP_STARTED};
        walker.applyInput(walking);
        walker.setViewAngles(ViewAngles{1.25f, -0.5f});
        walkingFrame = host.frame(101);
        BitStream walkingStates;
        walkingStates.write(uint8_t(154));
        walkingStates.write(uint32_t(101));
        NetObjManager::writeStateBlock(walkingStates, walker, 2);
        appendMessage(walkingFrame, 1, bytesOf(walkingStates));
    }

    // The new block absorbs the old one.
    auto merged = host.addBlock(creation, {0, 0, 1}, {2, 1, 1});
    const Bytes mergedFrame = host.frame(101);

    // Every part moves to a new dynamic body.
    auto moving = convertToDynamicBody(creation, btVector3(0.0f, 0.0f, 0.0f));
    creation->setRevision(-1);
    const Bytes movedFrame = host.frame(102);

    // Removals: the bearing, a gate, the wheel and its body, the player's character.
    merged->takeJointAt({2, 0, 0});
    drivenPart->removeController();
    registry.detachChildShape(moving, drivenPart);
    drivenPart->setRevision(-1);
    wheel->removeAllJoints();
    registry.detachChildShape(wheelBody, wheel);
    wheel->setRevision(-1);
    wheelBody->setRevision(-1);
    if (player) {
        std::static_pointer_cast<Character>(player)->markRemoved();
        host.manager.addNetObj(player);
        registry.removeCharacter(player);
    }
    const Bytes removedFrame = host.frame(103);

    // A character with data no host sends: created at infinity with every event id, updated
    // with a huge direction and angles that are not numbers, and a state that is not a number.
    Bytes wild;
    {
        WildCharacter character;
        BitStream blocks;
        blocks.write(uint8_t(153));
        NetObjManager::writeObjectBlock(blocks, character, SyncStateCreated, 2, false);
        NetObjManager::writeObjectBlock(blocks, character, SyncStateChanged, 2, false);
        appendMessage(wild, 0, bytesOf(blocks));
        BitStream wildStates;
        wildStates.write(uint8_t(154));
        wildStates.write(uint32_t(100));
        NetObjManager::writeStateBlock(wildStates, character, 2);
        appendMessage(wild, 1, bytesOf(wildStates));
    }

    Bytes session = created;
    session.insert(session.end(), walkingFrame.begin(), walkingFrame.end());
    session.insert(session.end(), mergedFrame.begin(), mergedFrame.end());
    session.insert(session.end(), movedFrame.begin(), movedFrame.end());
    session.insert(session.end(), removedFrame.begin(), removedFrame.end());
    Bytes walking = created;
    walking.insert(walking.end(), walkingFrame.begin(), walkingFrame.end());
    Bytes cut = created;
    cut.resize(cut.size() * 2 / 3);

    const bool ok = writeSeed(folder, "creation", created) && writeSeed(folder, "session", session) &&
                    writeSeed(folder, "creation_cut_short", cut) &&
                    writeSeed(folder, "removals_without_creation", removedFrame) &&
                    writeSeed(folder, "character_walking", walking) &&
                    writeSeed(folder, "character_out_of_range", wild);
    std::printf("creation %zu bytes, session %zu bytes\n", created.size(), session.size());
    return ok ? 0 : 1;
}
