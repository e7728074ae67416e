#include "ReplicationTestSupport.h"

#include "app/console/GlobalHooks.h"
#include "objects/database/JointData.h"
#include "objects/model/DynamicBody.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace repltest;

namespace {

using Bytes = std::vector<uint8_t>;

void put32(Bytes& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

// An object block as it stands in a message; the length is that of the block unless given.
Bytes block(uint8_t kind, uint8_t typeId, uint8_t updateKind, uint32_t id, const Bytes& data,
            int length = -1) {
    const uint32_t whole = length >= 0 ? uint32_t(length) : uint32_t(9 + data.size());
    Bytes out = {uint8_t(whole >> 8), uint8_t(whole), kind, typeId, updateKind};
    put32(out, id);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes stateBlock(uint8_t kind, uint8_t typeId, uint32_t id, const Bytes& data, int length = -1) {
    const uint32_t whole = length >= 0 ? uint32_t(length) : uint32_t(8 + data.size());
    Bytes out = {uint8_t(whole >> 8), uint8_t(whole), kind, typeId};
    put32(out, id);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes u32(uint32_t value) {
    Bytes out;
    put32(out, value);
    return out;
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// The host's first frame of a small creation: a static body with a block and a logic gate
// (whose interactive part drives a bearing) joined to a dynamic body's block. Recorded once;
// `host` is the host's world after the frame.
struct Creation {
    Bytes message;
    std::string host;
    size_t firstBlockEnd = 0; // offset in `message` just after its first block
};

const Creation& creation() {
    static const Creation recorded = [] {
        Creation out;
        Host host;
        GOMBase& registry = host.registry();
        auto fixed = registry.createStaticBody(at(0.0f, 0.0f, 5.0f));
        auto block = host.addBlock(fixed, {0, 0, 0});
        std::shared_ptr<TestLogic> gate;
        host.addLogic(fixed, {0, 1, 0}, gate);
        auto wheelBody = registry.createDynamicBody(at(1.0f, 0.0f, 5.0f));
        auto wheel = host.addBlock(wheelBody, {0, 0, 0});
        auto bearing = registry.createRotationalJoint(JointData{bearingUuid, 0u});
        host.link(bearing, block, {1, 0, 0}, wheel, {0, 0, 0});
        gate->connectJoint(bearing);
        out.message = host.frame();
        out.host = describe(registry);
        out.firstBlockEnd = 1 + ((size_t(out.message[1]) << 8) | out.message[2]);
        return out;
    }();
    return recorded;
}

// The creation's message with `front` put after its first block and `back` at its end.
Bytes creationWith(const Bytes& middle, const Bytes& back = {}) {
    const Creation& c = creation();
    Bytes out(c.message.begin(), c.message.begin() + static_cast<std::ptrdiff_t>(c.firstBlockEnd));
    out.insert(out.end(), middle.begin(), middle.end());
    out.insert(out.end(), c.message.begin() + static_cast<std::ptrdiff_t>(c.firstBlockEnd), c.message.end());
    out.insert(out.end(), back.begin(), back.end());
    return out;
}

int countBlocks(const Bytes& message) {
    int count = 0;
    for (size_t at = 1; at + 2 <= message.size(); ++count) {
        at += (size_t(message[at]) << 8) | message[at + 1];
    }
    return count;
}

class NetObjReceiverTest : public ::testing::Test {
protected:
    NetObjReceiverTest() {
        creation();
        consolePrintHook = [this](const char* line) { lines.emplace_back(line); };
        infoPanelIntHook = [this](const char* name, int value) { values[name] = value; };
    }
    ~NetObjReceiverTest() override { resetGlobalHooks(); }

    PartDatabase parts;
    std::vector<std::string> lines;
    std::map<std::string, int> values;
};

} // namespace

// Blocks that cannot be applied are skipped by their length fields: the blocks around them
// are applied as if they were not there, and each one is counted.
TEST_F(NetObjReceiverTest, BlocksThatCannotBeAppliedAreSkippedByTheirLength) {
    struct Case {
        const char* what;
        Bytes middle;
        Bytes back;
        uint64_t skipped;
    };
    const Bytes someData = {0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02};
    const Case cases[] = {
        {"unknown update kind", block(0, 1, 9, 1, someData), {}, 1},
        {"update kind 0", block(1, 0, 0, 1, someData), {}, 1},
        {"unknown kind", block(9, 1, 2, 1, u32(1)), {}, 1},
        {"unknown body type id", block(0, 7, 2, 50, u32(50)), {}, 1},
        {"unknown interactive part class", block(3, 99, 2, 2, u32(2)), {}, 1},
        {"create data naming another id", block(0, 2, 2, 77, u32(78)), {}, 1},
        {"update of an unknown part", block(1, 0, 4, 999, Bytes(33, 0x7F)), {}, 1},
        {"update of an unknown joint", block(2, 3, 4, 999, Bytes(40, 0x01)), {}, 1},
        {"update of an unknown interactive part", block(3, 20, 4, 999, join({u32(0), u32(0)})), {}, 1},
        {"removal of an unknown body", block(0, 1, 3, 999, {}), {}, 1},
        {"pre-update of a body", block(0, 1, 1, 1, {}), {}, 1},
        {"pre-update of an unknown joint", block(2, 3, 1, 999, {}), {}, 1},
        {"interactive part whose part is unknown", {}, block(3, 20, 2, 999, u32(999)), 1},
        {"second creation of a registered body", {}, block(0, 2, 2, 2, u32(2)), 1},
        {"second interactive part for a part", {}, block(3, 20, 2, 2, u32(2)), 1},
        {"several in a row",
         join({block(0, 1, 200, 1, someData), block(2, 3, 1, 999, {}), block(4, 17, 4, 5, Bytes(3, 0))}),
         {},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Client client;
        lines.clear();
        EXPECT_FALSE(client.apply(creationWith(c.middle, c.back)));
        EXPECT_EQ(describe(client.world.registry), creation().host);
        EXPECT_EQ(client.receiver.getCounts().blocksSkipped, c.skipped);
        EXPECT_EQ(client.receiver.getCounts().blocksApplied, uint64_t(countBlocks(creation().message)));
        EXPECT_EQ(client.receiver.getCounts().messagesCutShort, 0u);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("<- ERROR HERE! "), std::string::npos) << lines[0];
    }
}

// Each object reads only its own block: data cut short leaves that object as it was, data
// left over is not taken for the next block.
TEST_F(NetObjReceiverTest, EachObjectReadsWithinItsOwnBlock) {
    const Creation& c = creation();
    Client client;
    ASSERT_TRUE(client.apply(c.message));
    // Part 1 (the block) moved to a cell that the host never sent, but cut short.
    const Bytes shortPartUpdate = block(1, 0, 4, 1, join({u32(1), u32(7), u32(7)}));
    // Body 2 (dynamic) with its 29 update bytes and 11 more.
    Bytes pose = join({u32(0x3F800000), u32(0), u32(0), u32(0), u32(0x3F800000), u32(0), u32(0x40A00000)});
    pose.push_back(0x80);
    pose.insert(pose.end(), 11, 0xEE);
    const Bytes longBodyUpdate = block(0, 2, 4, 2, pose);
    const Bytes message = join({{153}, shortPartUpdate, longBodyUpdate});
    EXPECT_TRUE(client.apply(message));
    EXPECT_EQ(describe(client.world.registry), c.host);
    EXPECT_EQ(client.receiver.getCounts().blocksSkipped, 0u);
}

// A block whose framing is broken ends the message: the blocks before it stay applied, the
// reading stops at once and never runs backwards or past the message.
TEST_F(NetObjReceiverTest, BrokenFramingEndsTheMessage) {
    const Creation& c = creation();
    struct Case {
        const char* what;
        Bytes message;
        uint64_t applied;
    };
    const int all = countBlocks(c.message);
    Bytes truncated = c.message;
    truncated.resize(truncated.size() - 3);
    const Case cases[] = {
        {"length below the header", join({c.message, block(0, 1, 4, 1, {}, 5)}), uint64_t(all)},
        {"length 0", join({c.message, block(0, 1, 4, 1, {}, 0)}), uint64_t(all)},
        {"length past the end", join({c.message, block(0, 1, 4, 1, u32(1), 200)}), uint64_t(all)},
        {"header cut short", join({c.message, Bytes{0x00, 0x0D, 0x00, 0x01}}), uint64_t(all)},
        {"one stray byte", join({c.message, Bytes{0x00}}), uint64_t(all)},
        {"message cut inside its last block", truncated, uint64_t(all - 1)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Client client;
        EXPECT_FALSE(client.apply(k.message));
        EXPECT_EQ(client.receiver.getCounts().blocksApplied, k.applied);
        EXPECT_EQ(client.receiver.getCounts().messagesCutShort, 1u);
        EXPECT_EQ(client.world.registry.getBodies().size(), 2u);
        EXPECT_EQ(client.world.registry.getJoints().size(), 1u);
    }
}

// An update naming links the replica does not know: the known ones are applied, the unknown
// ones skipped, and the block after it is still read in step.
TEST_F(NetObjReceiverTest, ControllerUpdateWithUnknownLinks) {
    const Creation& c = creation();
    Client client;
    ASSERT_TRUE(client.apply(c.message));
    // Interactive part 2: outputs {999}, joints {998, 1} (each joint with its data byte).
    const Bytes links = join({u32(1), u32(999), u32(2), u32(998), Bytes{0x5A}, u32(1), Bytes{0x5A}});
    const Bytes message = join({{153}, block(3, 20, 4, 2, links), block(0, 1, 3, 1, {})});
    EXPECT_TRUE(client.apply(message));
    auto* gate = dynamic_cast<ControllerBase*>(client.world.registry.getController(2).get());
    ASSERT_NE(gate, nullptr);
    EXPECT_TRUE(gate->getOutputs().empty());
    ASSERT_EQ(gate->getJoints().size(), 1u);
    EXPECT_EQ(gate->getJoints().front()->getId(), 1);
    EXPECT_EQ(client.world.registry.getBody(1), nullptr); // the removal after it applied
}

// An interactive part's creation that names a part removed earlier in the message (marked,
// not yet dropped by the registry's pass) is refused as for a part that is not there: kept, it
// would stay behind without its part on this player alone.
TEST_F(NetObjReceiverTest, AnInteractivePartIsNotKeptOnAPartRemovedBeforeIt) {
    Client client;
    ASSERT_TRUE(client.apply(creation().message));
    int32_t plain = -1;
    for (const auto& [id, part] : client.world.registry.getChildShapes()) {
        if (!part->getController()) {
            plain = id;
        }
    }
    ASSERT_GT(plain, 0);
    const auto id = uint32_t(plain);
    EXPECT_FALSE(client.apply(join({{153}, block(1, 0, 3, id, {}), block(3, 20, 2, id, u32(id))})));
    EXPECT_EQ(client.receiver.getCounts().blocksSkipped, 1u);
    EXPECT_EQ(client.world.registry.getChildShape(plain), nullptr);
    EXPECT_EQ(client.world.registry.getController(plain), nullptr);
}

// The log line of a message: runs of equal update kind and kind, an error mark where a block
// could not be applied, character blocks left out.
TEST_F(NetObjReceiverTest, UpdatesLine) {
    Client client;
    Bytes staticCreate = u32(1);
    for (int i = 0; i < 16; ++i) {
        staticCreate.insert(staticCreate.end(), {0, 0, 0, 0});
    }
    const Bytes message = join({{153},
                                block(0, 1, 2, 1, staticCreate),
                                block(0, 2, 2, 2, u32(2)),
                                block(0, 7, 2, 3, u32(3)),
                                block(4, 17, 2, 4, u32(4)), // a character: applied, not logged
                                block(0, 1, 4, 1, u32(0xFFFFFFFF)),
                                block(0, 1, 3, 2, {})});
    client.apply(message);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Updates: C 2 B:[1 2], <- ERROR HERE! U 1 B:[1], R 1 B:[2].\n");

    lines.clear();
    client.receiver.readObjectBlocks(nullptr, 0);
    EXPECT_TRUE(lines.empty());
}

// Created and removed callbacks per kind: created after the object is registered, removed
// while it still is; a later registration replaces the earlier one.
TEST_F(NetObjReceiverTest, CreatedAndRemovedCallbacks) {
    Client client;
    std::vector<std::string> calls;
    client.receiver.addCreatedCallback(NetObjKindBody,
                                       [&](const std::shared_ptr<NetObj>&) { calls.push_back("x"); });
    client.receiver.addCreatedCallback(NetObjKindBody, [&](const std::shared_ptr<NetObj>& object) {
        EXPECT_EQ(GOMBase::getInstance()->getBody(object->getId()), object);
        calls.push_back("created " + std::to_string(object->getId()));
    });
    client.receiver.addRemovedCallback(NetObjKindBody, [&](const std::shared_ptr<NetObj>& object) {
        EXPECT_EQ(GOMBase::getInstance()->getBody(object->getId()), object);
        calls.push_back("removed " + std::to_string(object->getId()));
    });
    client.apply(join({{153},
                       block(0, 2, 2, 5, u32(5)),
                       block(0, 2, 2, 5, u32(5)), // refused: no second call
                       block(0, 7, 2, 6, u32(6)), // refused
                       block(0, 2, 3, 5, {}),
                       block(0, 2, 3, 5, {}),    // already removed: no second call
                       block(0, 2, 4, 5, {})})); // nor an update
    const std::vector<std::string> expected = {"created 5", "removed 5"};
    EXPECT_EQ(client.receiver.getCounts().blocksSkipped, 4u);
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(client.world.registry.getBody(5), nullptr);
}

// ---- continuous states ----

namespace {

// A dynamic body's state: four four-float units and the flag byte (awake, tag).
Bytes bodyState(uint8_t tag) {
    Bytes out(64, 0);
    out.push_back(static_cast<uint8_t>(0x80 | tag));
    return out;
}

Bytes statesMessage(uint32_t step, std::initializer_list<Bytes> blocks) {
    Bytes out = {154};
    put32(out, step);
    for (const Bytes& b : blocks) {
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

} // namespace

TEST_F(NetObjReceiverTest, StateBlocksAppliedOrSkippedByLength) {
    struct Case {
        const char* what;
        Bytes message;
        uint8_t tag; // the body's tag afterwards
        uint64_t applied;
        uint64_t skipped;
        uint64_t cutShort;
    };
    const Case cases[] = {
        {"one state", statesMessage(10, {stateBlock(0, 2, 2, bodyState(5))}), 5, 1, 0, 0},
        {"unknown body first",
         statesMessage(10, {stateBlock(0, 2, 99, bodyState(6)), stateBlock(0, 2, 2, bodyState(5))}), 5, 1, 1,
         0},
        {"part state",
         statesMessage(10, {stateBlock(1, 0, 1, Bytes(12, 1)), stateBlock(0, 2, 2, bodyState(5))}), 5, 1, 1,
         0},
        {"unknown kind",
         statesMessage(10, {stateBlock(9, 0, 1, Bytes(3, 1)), stateBlock(0, 2, 2, bodyState(5))}), 5, 1, 1,
         0},
        {"state cut short, then another",
         statesMessage(10, {stateBlock(0, 2, 2, Bytes(10, 0)), stateBlock(0, 2, 2, bodyState(5))}), 5, 2, 0,
         0},
        {"length below the header",
         statesMessage(10, {stateBlock(0, 2, 2, bodyState(6), 5), stateBlock(0, 2, 2, bodyState(5))}), 0, 0,
         0, 1},
        {"length 0", statesMessage(10, {stateBlock(0, 2, 2, {}, 0)}), 0, 0, 0, 1},
        {"length past the end", statesMessage(10, {stateBlock(0, 2, 2, bodyState(6), 300)}), 0, 0, 0, 1},
        {"no step count", Bytes{154, 0, 0}, 0, 0, 0, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Client client;
        ASSERT_TRUE(client.apply(creation().message));
        auto body = client.world.registry.getBody(2);
        ASSERT_TRUE(body && body->isDynamic());
        client.receiver.storeObjectStates(k.message.data(), k.message.size());
        client.receiver.update();
        EXPECT_EQ(body->getSentRevision(), k.tag);
        EXPECT_EQ(client.receiver.getCounts().statesApplied, k.applied);
        EXPECT_EQ(client.receiver.getCounts().statesSkipped, k.skipped);
        EXPECT_EQ(client.receiver.getCounts().messagesCutShort, k.cutShort);
        EXPECT_EQ(client.receiver.getPendingStateBytes(), 0u);
    }
}

TEST_F(NetObjReceiverTest, OnlyTheNewestStateMessageIsApplied) {
    Client client;
    ASSERT_TRUE(client.apply(creation().message));
    const Bytes first = statesMessage(10, {stateBlock(0, 2, 2, bodyState(3))});
    const Bytes second = statesMessage(11, {stateBlock(0, 2, 2, bodyState(4))});
    client.receiver.storeObjectStates(first.data(), first.size());
    client.receiver.storeObjectStates(second.data(), second.size());
    const Bytes idOnly = {154};
    client.receiver.storeObjectStates(idOnly.data(), idOnly.size()); // nothing to keep
    client.receiver.update();
    EXPECT_EQ(client.world.registry.getBody(2)->getSentRevision(), 4);
    EXPECT_EQ(client.receiver.getCounts().statesApplied, 1u);
    client.receiver.update(); // used once
    EXPECT_EQ(client.receiver.getCounts().statesApplied, 1u);
}

// The bytes read are counted by object kind, headers included, over the receiver's life: every
// byte of an object message after its id belongs to one block; a state block counts whether
// or not it could be applied.
TEST_F(NetObjReceiverTest, BlockAndStateBytesAreCountedByKind) {
    const Creation& c = creation();
    Client client;
    ASSERT_TRUE(client.apply(c.message));
    const NetObjReceiver::Counts& counts = client.receiver.getCounts();
    uint64_t total = 0;
    for (const uint64_t bytes : counts.blockBytes) {
        total += bytes;
    }
    EXPECT_EQ(total, c.message.size() - 1);
    for (const int32_t kind : {NetObjKindBody, NetObjKindChildShape, NetObjKindJoint, NetObjKindController}) {
        EXPECT_GT(counts.blockBytes[size_t(kind)], 0u) << kind;
    }
    EXPECT_EQ(counts.blockBytes[NetObjKindCharacter], 0u);
    EXPECT_EQ(counts.blockBytes[NetObjKindLift], 0u);

    const Bytes message =
        statesMessage(10, {stateBlock(0, 2, 2, bodyState(1)), stateBlock(1, 0, 1, Bytes(4, 0))});
    for (int round = 0; round < 2; ++round) {
        client.receiver.storeObjectStates(message.data(), message.size());
        client.receiver.update();
    }
    EXPECT_EQ(counts.stateBytes[NetObjKindBody], 2u * 73u);
    EXPECT_EQ(counts.stateBytes[NetObjKindChildShape], 2u * 12u);
    EXPECT_EQ(counts.stateBytes[NetObjKindCharacter], 0u);
}

// A frame's states may come in several messages of one step (the server cuts them to its
// transport's limit): all of them are applied, in order; a newer step replaces what waits.
TEST_F(NetObjReceiverTest, TheMessagesOfOneStepAreAppliedTogether) {
    Client client;
    ASSERT_TRUE(client.apply(creation().message));
    const Bytes first = statesMessage(10, {stateBlock(0, 2, 2, bodyState(3))});
    const Bytes second =
        statesMessage(10, {stateBlock(0, 2, 404, bodyState(5)), stateBlock(0, 2, 2, bodyState(4))});
    client.receiver.storeObjectStates(first.data(), first.size());
    client.receiver.storeObjectStates(second.data(), second.size());
    EXPECT_EQ(client.receiver.getPendingStateBytes(), first.size() - 1 + second.size() - 5);
    client.receiver.update();
    EXPECT_EQ(client.world.registry.getBody(2)->getSentRevision(), 4);
    EXPECT_EQ(client.receiver.getCounts().statesApplied, 2u);
    EXPECT_EQ(client.receiver.getCounts().statesSkipped, 1u);

    // Step 11 after a part of step 12 is older: it replaces, and so does the next step 12.
    const Bytes later = statesMessage(12, {stateBlock(0, 2, 2, bodyState(6))});
    const Bytes older = statesMessage(11, {stateBlock(0, 2, 2, bodyState(7))});
    client.receiver.storeObjectStates(later.data(), later.size());
    client.receiver.storeObjectStates(older.data(), older.size());
    EXPECT_EQ(client.receiver.getPendingStateBytes(), older.size() - 1);
    client.receiver.storeObjectStates(later.data(), later.size());
    client.receiver.update();
    EXPECT_EQ(client.world.registry.getBody(2)->getSentRevision(), 6);
    EXPECT_EQ(client.receiver.getCounts().statesApplied, 3u);
}

TEST_F(NetObjReceiverTest, StatisticsPerSecond) {
    int64_t now = 1000;
    Client client;
    ASSERT_TRUE(client.apply(creation().message));
    client.receiver.setSecondClock([&] { return now; });
    client.receiver.setOwnId(77);
    EXPECT_EQ(client.receiver.getOwnId(), 77u);
    const Bytes message =
        statesMessage(10, {stateBlock(0, 2, 2, bodyState(1)), stateBlock(1, 0, 1, Bytes(4, 0)),
                           stateBlock(0, 2, 404, bodyState(1))});
    client.receiver.storeObjectStates(message.data(), message.size());
    client.receiver.update();
    EXPECT_EQ(values["Continuous updates"], 1);
    EXPECT_EQ(values["Continuous updates skipped"], 2);
    EXPECT_EQ(lines.back(), "Unimplemented continous update received: CS (1)\n");
    EXPECT_EQ(values.count("Continuous B (B/s)"), 0u);

    now = 1001;
    client.receiver.storeObjectStates(message.data(), message.size());
    EXPECT_EQ(values["Continuous (B/s)"], int(message.size()));
    client.receiver.update();
    EXPECT_EQ(values["Continuous B (B/s)"], 2 * 73);
    EXPECT_EQ(values["Continuous CS (B/s)"], 12);
    EXPECT_EQ(values["Continuous Lift (B/s)"], 0);
}
