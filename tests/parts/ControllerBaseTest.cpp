/*
 * Checks how controllers link to each other and to joints, how those links travel from host to
 * replica as bytes, and how a group change or a removal ends them. Small factories build
 * controllers, bearings, parts and bodies and hand each its own shared pointer before use. A
 * controller is authoritative unless the test asks for a replica, and that choice decides whether
 * linking raises revisions and whether a conflicting link is refused. Ids in an update are looked
 * up in the registry alive at that moment, so tests that apply updates keep one in scope, save one
 * that requires there to be none.
 */
#include "parts/ControllerBase.h"
#include "objects/database/ItemUuid.h"
#include "objects/model/ChildShape.h"
#include "objects/model/ControllerSeam.h"
#include "objects/model/DynamicBody.h"
#include "objects/model/GOMBase.h"
#include "objects/model/RotationalJoint.h"
#include "objects/model/StaticBody.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "objects/physics/PhysicsBase.h"
#include "objects/shapes/BoxShape.h"
#include "parts/ControllerHooks.h"
#include "platform/peer/BitStream.h"

#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

const ItemUuid partUuid = makeItemUuid("1b2c3d4e-5f60-4718-8293-a4b5c6d7e8f9");
const ItemUuid bearingUuid = makeItemUuid("2c3d4e5f-6071-4829-93a4-b5c6d7e8f90a");

// A controller of the logic kind, with an input capacity to set and one byte of per-joint data
// (a reversed flag), so that the reading of class data for known and unknown joints shows.
class TestController : public ControllerBase {
public:
    // The default of one input is what lets a single earlier source fill a controller, as the
    // refusal tests need. Gates with several sources pass a larger number.
    explicit TestController(int32_t id_, int32_t inputs = 1) {
        type = ControllerTypeLogic;
        id = id_;
        maxInputs = inputs;
    }
    uint8_t getTypeId() const override { return ControllerNetTypeLogic; }

    // The byte carries no length or tag, so readJointData has to take exactly one byte per joint,
    // or the next joint id would be read from the wrong place.
    void writeJointData(const std::shared_ptr<Joint>& joint, BitStream& stream) override {
        stream.write(static_cast<uint8_t>(reversed.count(joint.get()) != 0 ? 1 : 0));
    }
    // The byte is read before the joint is looked at. For an id that names no known joint the
    // pointer is null, yet its byte still has to leave the stream so that the next id starts where
    // it should.
    void readJointData(const std::shared_ptr<Joint>& joint, BitStream& stream) override {
        uint8_t flag = 0;
        stream.read(flag);
        ++jointDataReads;
        if (joint && flag != 0) {
            reversed.insert(joint.get());
        }
    }
    void releaseOccupant() override { ++occupantReleases; }

    // Exposes the capacity pattern: accepts kind 1 (bearings), two of them.
    int32_t jointCapacity(int32_t kind) override {
        const bool bearing = kind == Joint::KindBearing;
        // The room is two minus the joints already linked: 2, then 1, then 0, and at 0 the text is
        // shown as well. For a kind that is not taken, such as a spring, the answer is also 0 but
        // nothing is shown.
        return capacityLeft(bearing, roomLeft(bearing, 2, static_cast<int32_t>(joints.size())),
                            "This Controller is already connected to the max number of Bearings");
    }

    // The pointers serve as keys for lookup. The set does not keep a joint alive, so nothing may
    // be read through them.
    std::set<const Joint*> reversed;
    // Counts calls with a null joint too, which lets a test tell data that was read and dropped
    // from data that was never read.
    int jointDataReads = 0;
    int occupantReleases = 0;
};

// Gives the controller its own shared pointer through init, since linking has to store that
// pointer in the other controller or in the joint. The role is set first, so a replica is one
// before any link is made.
std::shared_ptr<TestController> makeController(int32_t id, int32_t inputs = 1, bool authoritative = true) {
    auto controller = makeAligned<TestController>(id, inputs);
    controller->setAuthoritative(authoritative);
    controller->init(controller);
    return controller;
}

// A bearing made here refuses a second driver until a test calls setAuthoritative(false) on it.
// Tests of replicas that take a joint over depend on that extra call.
std::shared_ptr<RotationalJoint> makeBearing(int32_t id) {
    auto joint = makeAligned<RotationalJoint>(id, bearingUuid, 0u);
    joint->init(joint);
    return joint;
}

std::shared_ptr<ChildShape> makePart(int32_t id, const Vec3i& cell = {0, 0, 0}) {
    auto shape = makeAligned<BoxShape>(partUuid, 0u, Vec3i(1, 1, 1), 1000.0f, false);
    auto part = makeAligned<ChildShape>(cell, Vec3i(0, 0, 1), Vec3i(1, 0, 0), shape, id);
    part->setSelf(part);
    return part;
}

// The group is the number checkBodyChange compares: parts whose bodies share it count as one
// creation. A static body is enough here, as the tests using this helper need no simulation.
std::shared_ptr<RigidBody> makeBody(int32_t id, int32_t group) {
    std::shared_ptr<RigidBody> body = makeAligned<StaticBody>(btTransform::getIdentity(), id);
    body->init(body);
    body->setConnectedGroup(group);
    return body;
}

std::vector<uint8_t> bytesOf(const BitStream& stream) {
    const uint8_t* data = stream.getData();
    return std::vector<uint8_t>(data, data + stream.getNumberOfBytesUsed());
}

// Keeps the order of the list, so comparing the result checks where a link stands as well as
// whether it exists.
std::vector<int32_t> idsOf(const std::list<std::shared_ptr<ControllerBase>>& list) {
    std::vector<int32_t> ids;
    for (const auto& c : list) {
        ids.push_back(c->getId());
    }
    return ids;
}

// Every test unlinks what it linked: links are shared pointers both ways.
void unlinkAll(const std::vector<std::shared_ptr<ControllerBase>>& controllers) {
    for (const auto& c : controllers) {
        c->disconnectAllOutputs();
        c->disconnectAllJoints();
        // The first input is fetched anew in each round because letting go at the source normally
        // removes it here too. The removeInput call covers an input known on this side alone;
        // without it such an entry would come back as the first one forever.
        while (auto input = c->getFirstInput()) {
            input->disconnectOutput(c);
            c->removeInput(input);
        }
    }
}

// A registry without physics. While it is in scope, updates find controllers and joints through
// it. It has to live inside a test or fixture and not beyond, because a later test asserts that no
// instance is left.
class Registry : public GOMBase {
public:
    Registry() : GOMBase(nullptr) { initialize(); }
};

} // namespace

// ---- link rules --------------------------------------------------------------------------------

TEST(ControllerLinks, ConnectingLinksBothSidesAndRaisesBothRevisions) {
    auto a = makeController(1);
    auto b = makeController(2);
    ASSERT_TRUE(a->connectOutput(b));
    EXPECT_TRUE(a->hasOutput(b));
    EXPECT_TRUE(b->hasInput(a));
    // One link raises both ends from 0 to 1, the receiving controller as well as the one that made
    // the connection.
    EXPECT_EQ(a->getRevision(), 1);
    EXPECT_EQ(b->getRevision(), 1);
    EXPECT_EQ(b->getFirstInput(), a);
    unlinkAll({a, b});
}

TEST(ControllerLinks, RefusalsChangeNothing) {
    struct Case {
        const char* name;
        // Prepares the pair and answers whether the last connect (A -> B) should succeed.
        std::function<void(TestController& a, TestController& b, std::shared_ptr<TestController>& c)> prepare;
    };
    // Each case leaves one obstacle to linking A to B: the link is already there, B already feeds
    // A, or a third controller holds B's single input.
    const std::vector<Case> cases = {
        {"duplicate", [](TestController& a, TestController& b,
                         std::shared_ptr<TestController>&) { ASSERT_TRUE(a.connectOutput(b.getSelf())); }},
        {"two-way", [](TestController& a, TestController& b,
                       std::shared_ptr<TestController>&) { ASSERT_TRUE(b.connectOutput(a.getSelf())); }},
        {"input capacity full",
         [](TestController&, TestController& b, std::shared_ptr<TestController>& c) {
             // The third controller is handed out through the reference so that it outlives the
             // lambda and the test can unlink it at the end.
             c = makeController(3);
             ASSERT_TRUE(c->connectOutput(b.getSelf()));
         }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto a = makeController(1);
        auto b = makeController(2);
        std::shared_ptr<TestController> c;
        testCase.prepare(*a, *b, c);
        // The state is taken after the preparation, which links and raises revisions itself. In
        // the duplicate case both revisions already stand at 1, so comparing with 0 would be
        // wrong; what counts is that the refused call moves nothing further.
        const auto outputsBefore = idsOf(a->getOutputs());
        const auto inputsBefore = idsOf(b->getInputs());
        const int32_t revA = a->getRevision();
        const int32_t revB = b->getRevision();

        EXPECT_FALSE(a->connectOutput(b));
        EXPECT_EQ(idsOf(a->getOutputs()), outputsBefore);
        EXPECT_EQ(idsOf(b->getInputs()), inputsBefore);
        EXPECT_EQ(a->getRevision(), revA);
        EXPECT_EQ(b->getRevision(), revB);
        unlinkAll({a, b});
        if (c) {
            unlinkAll({c});
        }
    }
}

TEST(ControllerLinks, RaisedInputCapacityTakesMoreAndRefusesSelfAndEmpty) {
    auto gate = makeController(1, 255);
    std::vector<std::shared_ptr<ControllerBase>> all{gate};
    // Ids 2 to 5 make four sources. With the default capacity of one, the second of them would be
    // refused.
    for (int32_t i = 2; i < 6; ++i) {
        auto source = makeController(i);
        EXPECT_TRUE(source->connectOutput(gate));
        all.push_back(source);
    }
    EXPECT_EQ(gate->getInputs().size(), 4u);
    // Four of 255 inputs are in use, so none of these refusals can come from a lack of room: an
    // empty pointer and a link to itself are turned down for what they are.
    EXPECT_FALSE(gate->addInput(nullptr));
    EXPECT_FALSE(gate->connectOutput(gate));
    EXPECT_FALSE(gate->connectOutput(nullptr));
    unlinkAll(all);
}

TEST(ControllerLinks, DisconnectingWhatIsNotLinkedIsFalseAndKeepsTheRevision) {
    auto a = makeController(1);
    auto b = makeController(2);
    auto joint = makeBearing(5);
    EXPECT_FALSE(a->disconnectOutput(b));
    EXPECT_FALSE(b->removeInput(a));
    EXPECT_FALSE(a->disconnectJoint(joint));
    // Three calls that found nothing to undo leave both revisions at 0. A rise here would send an
    // update for a change that never happened.
    EXPECT_EQ(a->getRevision(), 0);
    EXPECT_EQ(b->getRevision(), 0);

    ASSERT_TRUE(a->connectOutput(b));
    ASSERT_TRUE(a->disconnectOutput(b));
    EXPECT_FALSE(b->hasInput(a));
    // Linking and unlinking count as one change each on both ends, so the revisions go from 0 to 1
    // to 2. They never fall back to the old value, which would make the change look as if it had
    // been sent already.
    EXPECT_EQ(a->getRevision(), 2);
    EXPECT_EQ(b->getRevision(), 2);
}

TEST(ControllerLinks, ReplicaRevisionsDoNotMoveWithLinks) {
    auto a = makeController(1, 1, false);
    auto b = makeController(2, 1, false);
    ASSERT_TRUE(a->connectOutput(b));
    auto joint = makeBearing(5);
    ASSERT_TRUE(a->connectJoint(joint));
    // The links are made, yet the revisions stay at 0, because linking is not what moves a
    // replica: updates from the host do. markChanged has no effect on it either, so a replica does
    // not report changes of its own.
    EXPECT_EQ(a->getRevision(), 0);
    EXPECT_EQ(b->getRevision(), 0);
    a->markChanged();
    EXPECT_FALSE(a->isChanged());
    unlinkAll({a, b});
}

TEST(ControllerLinks, JointsTakeTheControllerAndLoseItAgain) {
    auto a = makeController(1);
    auto first = makeBearing(5);
    auto second = makeBearing(6);
    ASSERT_TRUE(a->connectJoint(first));
    ASSERT_TRUE(a->connectJoint(second));
    EXPECT_FALSE(a->connectJoint(first));
    EXPECT_FALSE(a->connectJoint(nullptr));
    EXPECT_EQ(first->getController(), a);
    // Two joints were accepted and two calls refused, and the accepted ones alone count. The same
    // bearing twice is refused even though its driver is this very controller.
    EXPECT_EQ(a->getRevision(), 2);

    EXPECT_TRUE(a->disconnectJoint(first));
    EXPECT_EQ(first->getController(), nullptr);
    // The result is the number of joints let go, 1 here because the first bearing had already been
    // disconnected.
    EXPECT_EQ(a->disconnectAllJoints(), 1);
    EXPECT_EQ(second->getController(), nullptr);
    EXPECT_TRUE(a->getJoints().empty());
}

// A joint has one driver, kept by the joint itself: on the host a second controller is refused
// (through the controller or straight on the joint) and the first keeps driving. A replica
// follows the host, whose new driver may arrive before the former one let go: the former one
// lets go then.
TEST(ControllerLinks, AJointHasOneDriverOnTheHostAndTheNewestOnAReplica) {
    auto first = makeController(1);
    auto second = makeController(2);
    auto bearing = makeBearing(5);
    ASSERT_TRUE(first->connectJoint(bearing));
    // Taken before both attempts, since the second controller must come out of a refusal with no
    // joint and no change to send.
    const int32_t revision = second->getRevision();
    EXPECT_FALSE(second->connectJoint(bearing));
    EXPECT_FALSE(bearing->setController(second));
    EXPECT_EQ(bearing->getController(), first);
    EXPECT_TRUE(bearing->isMotorActive());
    EXPECT_TRUE(second->getJoints().empty());
    EXPECT_EQ(second->getRevision(), revision);
    EXPECT_EQ(first->getJoints().size(), 1u);

    auto former = makeController(3, 1, false);
    auto newest = makeController(4, 1, false);
    auto copy = makeBearing(6);
    // The bearing has to be a replica like its two controllers. An authoritative one turns down a
    // second driver even when asked directly, as the setController call above shows.
    copy->setAuthoritative(false);
    ASSERT_TRUE(former->connectJoint(copy));
    EXPECT_TRUE(newest->connectJoint(copy));
    EXPECT_EQ(copy->getController(), newest);
    // Nobody called disconnectJoint on the former controller: the takeover itself removed the
    // bearing from its list. Otherwise two controllers would list one joint while the joint names
    // a single driver.
    EXPECT_TRUE(former->getJoints().empty());
    EXPECT_EQ(newest->getJoints().size(), 1u);
    unlinkAll({first, second, former, newest});
}

TEST(ControllerLinks, DisconnectAllOutputsUnlinksEveryTarget) {
    auto a = makeController(1);
    auto b = makeController(2);
    auto c = makeController(3);
    ASSERT_TRUE(a->connectOutput(b));
    ASSERT_TRUE(a->connectOutput(c));
    EXPECT_EQ(a->disconnectAllOutputs(), 2);
    EXPECT_TRUE(a->getOutputs().empty());
    EXPECT_TRUE(b->getInputs().empty());
    EXPECT_TRUE(c->getInputs().empty());
}

// ---- capacities --------------------------------------------------------------------------------

TEST(ControllerCapacity, RefusalGoesToTheDisplayForFourSeconds) {
    std::vector<std::pair<std::string, float>> shown;
    // The hook outlives this test but refers to its local list, so it has to be reset before that
    // list goes out of scope.
    showMessage = [&shown](const std::string& text, float seconds) { shown.emplace_back(text, seconds); };
    auto a = makeController(1);
    EXPECT_EQ(a->jointCapacity(Joint::KindSpring), 0); // not taken: no message
    EXPECT_EQ(a->jointCapacity(Joint::KindBearing), 2);
    auto first = makeBearing(5);
    auto second = makeBearing(6);
    a->connectJoint(first);
    EXPECT_EQ(a->jointCapacity(Joint::KindBearing), 1);
    a->connectJoint(second);
    // Connecting both bearings shows nothing. The message comes from asking for the capacity once
    // none is left, as the next call does.
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(a->jointCapacity(Joint::KindBearing), 0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, "This Controller is already connected to the max number of Bearings");
    EXPECT_FLOAT_EQ(shown[0].second, 4.0f);

    // Without a heads-up display the refusal is the answer alone.
    resetControllerHooks();
    EXPECT_EQ(a->jointCapacity(Joint::KindBearing), 0);
    EXPECT_EQ(shown.size(), 1u);
    a->disconnectAllJoints();
}

// ---- replication -------------------------------------------------------------------------------

TEST(ControllerReplication, SyncStates) {
    struct Case {
        int32_t revision;
        int32_t sent;
        bool changed;
        int32_t expected;
    };
    // Read as revision/sent: 3/0 was never sent and is created, 3/1 has moved on and is changed. A
    // revision of -1 means removed, which is announced after an earlier send (-1/2) but not
    // without one (-1/0). When both numbers agree, the changed flag decides, even at 0/0.
    const Case cases[] = {
        {3, 0, false, SyncStateCreated}, {3, 1, false, SyncStateChanged}, {-1, 2, false, SyncStateRemoved},
        {-1, 0, false, SyncStateNone},   {2, 2, true, SyncStateChanged},  {2, 2, false, SyncStateNone},
        {0, 0, true, SyncStateChanged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.revision << "/" << c.sent << "/" << c.changed);
        auto controller = makeController(1);
        // sent revision follows markSynced; set revision, sync, then set the final revision
        controller->setRevision(c.sent);
        controller->markSynced();
        controller->setRevision(c.revision);
        // The flag is set last because markSynced clears it. Set any earlier, the cases 2/2 and
        // 0/0 with a change would come out as nothing to send.
        if (c.changed) {
            controller->markChanged();
        }
        EXPECT_EQ(controller->getSyncState(), c.expected);
    }
}

TEST(ControllerReplication, MarkSyncedClearsChanged) {
    auto controller = makeController(1);
    controller->markChanged();
    controller->markSynced();
    EXPECT_FALSE(controller->isChanged());
    EXPECT_EQ(controller->getSyncState(), SyncStateNone);
}

TEST(ControllerReplication, CreateDataIsTheId) {
    // Four different bytes make the order visible: the highest byte goes first.
    auto controller = makeController(0x01020304);
    BitStream out;
    controller->serializeCreate(0, out);
    EXPECT_EQ(bytesOf(out), (std::vector<uint8_t>{0x01, 0x02, 0x03, 0x04}));

    // Starts with the id -1, so the id found below can only have been read from the stream.
    auto replica = makeAligned<TestController>(-1);
    BitStream in(out.getData(), out.getNumberOfBytesUsed(), false);
    replica->deserializeCreate(in, false);
    EXPECT_EQ(replica->getId(), 0x01020304);
    EXPECT_FALSE(replica->isAuthoritative());
}

TEST(ControllerReplication, UpdateGoldenBytes) {
    Registry registry;
    auto a = makeController(2);
    auto b = makeController(7);
    auto c = makeController(9);
    auto joint = makeBearing(3);
    ASSERT_TRUE(a->connectOutput(b));
    ASSERT_TRUE(a->connectOutput(c));
    ASSERT_TRUE(a->connectJoint(joint));
    // Sets the joint's data byte to 1, so that the last byte of the block is told apart from the
    // zeros around it.
    a->reversed.insert(joint.get());

    BitStream changed;
    a->serializeUpdate(0, changed, false);
    // Numbers take four bytes, highest byte first. Two outputs give a count and two ids, 12 bytes;
    // one joint gives a count, an id and its data byte, 9 more, so 21 in all. The ids stand in the
    // order in which the links were made, and class data follows its own joint directly.
    EXPECT_EQ(bytesOf(changed), (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x02, // outputs
                                                      0x00, 0x00, 0x00, 0x07, //
                                                      0x00, 0x00, 0x00, 0x09, //
                                                      0x00, 0x00, 0x00, 0x01, // joints
                                                      0x00, 0x00, 0x00, 0x03, //
                                                      0x01}));                // class data

    a->markSynced();
    BitStream unchanged;
    a->serializeUpdate(0, unchanged, false);
    // After markSynced each list shrinks to the count 0xFFFFFFFF, four bytes for outputs and four
    // for joints, with no ids or class data behind it.
    EXPECT_EQ(bytesOf(unchanged), (std::vector<uint8_t>(8, 0xFF)));

    BitStream full;
    // The last argument asks for the full lists whatever has been sent before. The result has to
    // equal the first block byte for byte, since the links are the same.
    a->serializeUpdate(0, full, true);
    EXPECT_EQ(bytesOf(full), bytesOf(changed));
    unlinkAll({a, b, c});
}

namespace {

// Writes an update block by hand: outputs (or none for unchanged), then joints with one data
// byte each.
BitStream updateBlock(const std::vector<uint32_t>* outputs,
                      const std::vector<std::pair<uint32_t, uint8_t>>* joints) {
    BitStream stream;
    // A null pointer and an empty list mean different things: null writes 0xFFFFFFFF and the
    // reader keeps its links, while an empty list writes the count 0 and the reader drops them
    // all.
    if (outputs != nullptr) {
        stream.write(static_cast<uint32_t>(outputs->size()));
        for (uint32_t id : *outputs) {
            stream.write(id);
        }
    } else {
        stream.write(uint32_t{0xFFFFFFFF});
    }
    if (joints != nullptr) {
        stream.write(static_cast<uint32_t>(joints->size()));
        for (const auto& [id, flag] : *joints) {
            // The id and its single byte have to match what TestController reads for a joint. If
            // its class data grows, this helper has to grow with it.
            stream.write(id);
            stream.write(flag);
        }
    } else {
        stream.write(uint32_t{0xFFFFFFFF});
    }
    return stream;
}

} // namespace

// Gives each test a replica with id 2, linked to outputs 9 and 12 and to joint 4. Controller 7 and
// joint 3 are registered but not linked, so one update can keep a link, add one and drop one. A
// test writes a block, passes it to apply, then compares the lists.
class ControllerReconcile : public ::testing::Test {
protected:
    void SetUp() override {
        for (int32_t id : {7, 9, 12}) {
            auto c = makeController(id);
            registry.addController(c);
            others[id] = c;
        }
        for (int32_t id : {3, 4}) {
            auto j = makeBearing(id);
            registry.addJoint(j);
            joints[id] = j;
        }
        replica = makeController(2, 1, false);
        // The replica is registered as well, so an update that names id 2 finds the replica itself
        // and has to refuse the link for that reason, not because the id is unknown.
        registry.addController(replica);
        ASSERT_TRUE(replica->connectOutput(others[9]));
        ASSERT_TRUE(replica->connectOutput(others[12]));
        ASSERT_TRUE(replica->connectJoint(joints[4]));
    }
    void TearDown() override {
        // The bearings need no entry here: the one still linked belongs to the replica, which lets
        // go of its joints when it is unlinked.
        std::vector<std::shared_ptr<ControllerBase>> all{replica};
        for (auto& [id, c] : others) {
            all.push_back(c);
        }
        unlinkAll(all);
    }

    void apply(BitStream& stream) {
        BitStream in(stream.getData(), stream.getNumberOfBytesUsed(), false);
        replica->deserializeUpdate(in);
        // Zero means that the update took exactly the bytes the block held. Bits left over would
        // show that class data or ids were skipped without being read.
        unread = in.getNumberOfUnreadBits();
    }

    // Declared first and therefore destroyed last, after the pointers the fixture itself holds.
    Registry registry;
    std::map<int32_t, std::shared_ptr<TestController>> others;
    std::map<int32_t, std::shared_ptr<RotationalJoint>> joints;
    std::shared_ptr<TestController> replica;
    uint32_t unread = 0;
};

TEST_F(ControllerReconcile, ListsBecomeWhatTheHostSent) {
    const std::vector<uint32_t> outputs{7, 9};
    const std::vector<std::pair<uint32_t, uint8_t>> jointList{{3, 1}};
    BitStream block = updateBlock(&outputs, &jointList);
    apply(block);

    // The replica had 9 and 12 and the host sent 7 and 9. 12 is dropped, 9 keeps its place and 7
    // is added behind it, so the order is 9, 7 and not the order sent.
    EXPECT_EQ(idsOf(replica->getOutputs()), (std::vector<int32_t>{9, 7}));
    EXPECT_TRUE(others[7]->hasInput(replica));
    EXPECT_FALSE(others[12]->hasInput(replica));
    ASSERT_EQ(replica->getJoints().size(), 1u);
    EXPECT_EQ(replica->getJoints().front(), joints[3]);
    EXPECT_EQ(joints[4]->getController(), nullptr);
    EXPECT_EQ(joints[3]->getController(), replica);
    EXPECT_EQ(replica->reversed.count(joints[3].get()), 1u);
    EXPECT_EQ(replica->getRevision(), 1); // a replica moves only by the update itself
    EXPECT_EQ(unread, 0u);
}

TEST_F(ControllerReconcile, UnchangedCountsKeepTheLinksAndStillAdvanceTheRevision) {
    BitStream block = updateBlock(nullptr, nullptr);
    apply(block);
    // Both links survive in their old order, and the revision still goes from 0 to 1, so observers
    // of the replica notice that an update arrived.
    EXPECT_EQ(idsOf(replica->getOutputs()), (std::vector<int32_t>{9, 12}));
    ASSERT_EQ(replica->getJoints().size(), 1u);
    EXPECT_EQ(replica->getRevision(), 1);
    EXPECT_EQ(unread, 0u);
}

TEST_F(ControllerReconcile, UnknownIdsAreSkippedAndTheirDataStillRead) {
    const std::vector<uint32_t> outputs{77, 9, 2}; // unknown, kept, the replica itself
    const std::vector<std::pair<uint32_t, uint8_t>> jointList{{55, 1}, {3, 1}};
    BitStream block = updateBlock(&outputs, &jointList);
    apply(block);

    // 77 names nothing and 2 is the replica, so neither is linked; 12 is missing from the list and
    // is dropped, which leaves 9.
    EXPECT_EQ(idsOf(replica->getOutputs()), (std::vector<int32_t>{9}));
    ASSERT_EQ(replica->getJoints().size(), 1u);
    EXPECT_EQ(replica->getJoints().front(), joints[3]);
    // Both data bytes were read, the one after the unknown id 55 with a null joint, so one joint
    // alone ends up reversed. Had that byte been left in the stream, the id 3 behind it would have
    // been read one byte too early.
    EXPECT_EQ(replica->jointDataReads, 2);
    EXPECT_EQ(replica->reversed.size(), 1u);
    EXPECT_EQ(unread, 0u);
}

TEST_F(ControllerReconcile, ACountBeyondTheBlockAppliesNothing) {
    BitStream block;
    // The count promises 1000 ids, or 4000 bytes, but eight bytes follow. The list is given up as
    // a whole: 7 is not linked although its id is there, 12 is not dropped, and joint 4 stays. The
    // revision still rises to 1.
    block.write(uint32_t{1000});
    block.write(uint32_t{7});
    block.write(uint32_t{9});
    apply(block);
    EXPECT_EQ(idsOf(replica->getOutputs()), (std::vector<int32_t>{9, 12}));
    EXPECT_FALSE(others[7]->hasInput(replica));
    ASSERT_EQ(replica->getJoints().size(), 1u);
    EXPECT_EQ(replica->getRevision(), 1);
}

TEST(ControllerReconcileAlone, WithoutARegistryNoIdIsLookedUp) {
    // No registry (a replica during shutdown): received ids that are not current links name
    // nothing, and only the links the host no longer lists are dropped.
    ASSERT_EQ(GOMBase::getInstance(), nullptr);
    auto replica = makeController(2, 1, false);
    auto kept = makeController(9);
    auto dropped = makeController(12);
    ASSERT_TRUE(replica->connectOutput(kept));
    ASSERT_TRUE(replica->connectOutput(dropped));
    const std::vector<uint32_t> outputs{7, 9};
    BitStream block = updateBlock(&outputs, nullptr);
    BitStream in(block.getData(), block.getNumberOfBytesUsed(), false);
    replica->deserializeUpdate(in);
    // 9 is found among the links the replica already has, so it needs no lookup. 7 would need one
    // and is passed over, and 12 is dropped because the list no longer names it.
    EXPECT_EQ(idsOf(replica->getOutputs()), (std::vector<int32_t>{9}));
    EXPECT_FALSE(dropped->hasInput(replica));
    unlinkAll({replica, kept, dropped});
}

// ---- following the creation --------------------------------------------------------------------

// The host lets one link go and makes another in one frame; its updates reach a replica in id
// order, so the new link may come first. The replica takes it: beyond a full input capacity,
// and in place of the reverse link, which the host no longer holds.
TEST(ControllerLinks, AReplicaTakesTheHostsNewLinkBeforeTheUpdateThatLetGoOfTheOldOne) {
    Registry registry;
    auto newer = makeController(3, 1, false);
    auto target = makeController(5, 1, false);
    auto former = makeController(8, 1, false);
    for (const auto& c : {newer, target, former}) {
        registry.addController(c);
    }
    ASSERT_TRUE(former->connectOutput(target));
    ASSERT_TRUE(target->connectOutput(newer));

    // Before the updates, 8 feeds 5 and 5 feeds 3. Afterwards 3 feeds 5 and the two old links are
    // gone. The first update meets both obstacles at once: the single input of 5 is taken by 8,
    // and 5 still feeds 3.
    const std::vector<uint32_t> toTarget{5};
    const std::vector<uint32_t> none;
    BitStream newerUpdate = updateBlock(&toTarget, nullptr);
    BitStream formerUpdate = updateBlock(&none, nullptr);
    BitStream targetUpdate = updateBlock(&none, nullptr);
    // Applied in the order of the ids 3, 5 and 8, so the update in which 8 lets go of its link
    // comes last.
    for (auto [controller, update] : {std::pair{newer, &newerUpdate}, std::pair{target, &targetUpdate},
                                      std::pair{former, &formerUpdate}}) {
        BitStream in(update->getData(), update->getNumberOfBytesUsed(), false);
        controller->deserializeUpdate(in);
    }

    EXPECT_EQ(idsOf(newer->getOutputs()), (std::vector<int32_t>{5}));
    // 3 alone is left as an input. The late update from 8 must remove its own link and leave the
    // new one, which was made before it, untouched.
    EXPECT_EQ(idsOf(target->getInputs()), (std::vector<int32_t>{3}));
    EXPECT_TRUE(target->getOutputs().empty());
    EXPECT_TRUE(newer->getInputs().empty());
    EXPECT_TRUE(former->getOutputs().empty());

    // The host refuses both: an input beyond the capacity, and a link both ways.
    auto hostNewer = makeController(13);
    auto hostTarget = makeController(15);
    auto hostFormer = makeController(18);
    ASSERT_TRUE(hostFormer->connectOutput(hostTarget));
    EXPECT_FALSE(hostNewer->connectOutput(hostTarget));
    // The former controller has no input yet, so its capacity cannot be the reason for this
    // refusal: it already feeds the target, and a link back would run both ways.
    EXPECT_FALSE(hostTarget->connectOutput(hostFormer));
    EXPECT_EQ(idsOf(hostTarget->getInputs()), (std::vector<int32_t>{18}));
    EXPECT_TRUE(hostTarget->getOutputs().empty());
    unlinkAll({newer, target, former, hostNewer, hostTarget, hostFormer});
}

TEST(ControllerBodies, LinksToOtherCreationsBreakWhenTheGroupChanges) {
    // Two bodies in group 5 stand for one creation, and the body in group 6 stands for another.
    auto seatBody = makeBody(1, 5);
    auto sameCreation = makeBody(2, 5);
    auto otherCreation = makeBody(3, 6);

    auto seatPart = makePart(10);
    seatBody->addChildShape(seatPart);
    auto seat = makeController(10);
    seatPart->setController(seat);

    auto nearPart = makePart(11);
    sameCreation->addChildShape(nearPart);
    auto farPart = makePart(12);
    otherCreation->addChildShape(farPart);
    auto loosePart = makePart(13); // in no body

    auto nearBearing = makeBearing(20);
    // A bearing belongs to a creation through the part it is attached to: this one to group 5, the
    // far one below to group 6.
    nearBearing->setAttachmentA({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, nearPart);
    auto farBearing = makeBearing(21);
    farBearing->setAttachmentA({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, farPart);

    auto nearOutput = makeController(11);
    nearPart->setController(nearOutput);
    auto looseOutput = makeController(13);
    loosePart->setController(looseOutput);

    ASSERT_TRUE(seat->connectJoint(nearBearing));
    ASSERT_TRUE(seat->connectJoint(farBearing));
    ASSERT_TRUE(seat->connectOutput(nearOutput));
    ASSERT_TRUE(seat->connectOutput(looseOutput));

    // The last group known is 0, so 5 counts as a change and the other ends are examined. The near
    // part is in group 5 and keeps its joint and output. The far part is in group 6 and loses its
    // joint. The loose part has no body, hence no matching group, and its output goes too.
    seat->checkBodyChange(); // group 0 -> 5
    EXPECT_EQ(seat->getLastBodyGroup(), 5);
    EXPECT_TRUE(seat->hasJoint(nearBearing));
    EXPECT_FALSE(seat->hasJoint(farBearing));
    EXPECT_EQ(farBearing->getController(), nullptr);
    EXPECT_TRUE(seat->hasOutput(nearOutput));
    EXPECT_FALSE(seat->hasOutput(looseOutput));
    EXPECT_FALSE(looseOutput->hasInput(seat));

    // The whole creation renumbered together: nothing more breaks.
    seatBody->setConnectedGroup(8);
    // Both bodies take the new number before the check. Checked between the two calls, the seat
    // would be in group 8 with its near links still in 5, and they would break.
    sameCreation->setConnectedGroup(8);
    seat->checkBodyChange();
    EXPECT_TRUE(seat->hasJoint(nearBearing));
    EXPECT_TRUE(seat->hasOutput(nearOutput));

    // A replica never breaks links by itself.
    auto replicaPart = makePart(14);
    seatBody->addChildShape(replicaPart);
    auto replica = makeController(14, 1, false);
    replicaPart->setController(replica);
    // The far bearing is free again because the seat let go of it. Its part is in group 6 while
    // the replica's body is in 8, a mismatch that would break the link on the host.
    ASSERT_TRUE(replica->connectJoint(farBearing));
    replica->checkBodyChange();
    EXPECT_TRUE(replica->hasJoint(farBearing));

    // Removing each controller through its part also unlinks it on both sides, so unlinkAll is not
    // needed here.
    for (const auto& part : {seatPart, nearPart, farPart, loosePart, replicaPart}) {
        part->removeController();
    }
}

// ---- removal -----------------------------------------------------------------------------------

TEST(ControllerRemoval, TheHostsRemovalThroughThePartUnlinksEverything) {
    auto part = makePart(1);
    auto controller = makeController(1);
    part->setController(controller);
    EXPECT_EQ(controller->getShape(), part);

    auto input = makeController(2);
    auto output = makeController(3);
    auto joint = makeBearing(4);
    ASSERT_TRUE(input->connectOutput(controller));
    ASSERT_TRUE(controller->connectOutput(output));
    ASSERT_TRUE(controller->connectJoint(joint));

    part->removeController();
    EXPECT_EQ(part->getController(), nullptr);
    EXPECT_EQ(controller->getShape(), nullptr);
    // -1 marks the controller as removed. Letting go of the input, the output and the joint
    // belongs to the same removal and must not raise it again.
    EXPECT_EQ(controller->getRevision(), -1);
    EXPECT_EQ(controller->occupantReleases, 1);
    EXPECT_TRUE(controller->getInputs().empty());
    EXPECT_TRUE(controller->getOutputs().empty());
    EXPECT_TRUE(controller->getJoints().empty());
    EXPECT_FALSE(input->hasOutput(controller));
    EXPECT_FALSE(output->hasInput(controller));
    EXPECT_EQ(joint->getController(), nullptr);
}

// A gate fed by several others: every source lets go of it, not only the first (a source left
// holding a removed gate keeps naming it to the players, who have dropped the link).
TEST(ControllerRemoval, EveryInputLetsGoWhenThePartsControllerIsRemoved) {
    auto part = makePart(1);
    // Room for three inputs, so that all the sources below can be linked at the same time.
    auto controller = makeController(1, 3);
    part->setController(controller);
    const std::vector<std::shared_ptr<ControllerBase>> sources = {makeController(2), makeController(3),
                                                                  makeController(4)};
    for (const auto& source : sources) {
        ASSERT_TRUE(source->connectOutput(controller));
    }
    ASSERT_EQ(controller->getInputs().size(), 3u);

    part->removeController();
    EXPECT_TRUE(controller->getInputs().empty());
    for (const auto& source : sources) {
        EXPECT_FALSE(source->hasOutput(controller)) << source->getId();
        EXPECT_TRUE(source->getOutputs().empty()) << source->getId();
    }
    EXPECT_EQ(controller->getRevision(), -1) << "unlinking the sources leaves it removed";
}

// Interactive parts linked to each other and to the joints they drive are freed with the
// registry that held them (a world that is left must not stay in memory).
TEST(ControllerRemoval, LinkedPartsAndJointsAreFreedWithTheRegistry) {
    // Weak pointers watch the objects without owning them. Nothing calls unlinkAll in this test:
    // the two controllers hold each other, so they can be freed only if the end of the registry
    // breaks their links.
    std::weak_ptr<ControllerBase> first;
    std::weak_ptr<ControllerBase> second;
    std::weak_ptr<Joint> bearing;
    {
        // Declared first in the block, the registry is destroyed after the local pointers. By then
        // nothing but the registry and the links themselves keeps the three objects alive.
        Registry registry;
        auto a = makeController(1);
        auto b = makeController(2);
        auto joint = makeBearing(3);
        ASSERT_TRUE(a->connectOutput(b));
        ASSERT_TRUE(b->connectJoint(joint));
        ASSERT_TRUE(registry.addController(a));
        ASSERT_TRUE(registry.addController(b));
        ASSERT_TRUE(registry.addJoint(joint));
        first = a;
        second = b;
        bearing = joint;
    }
    EXPECT_TRUE(first.expired());
    EXPECT_TRUE(second.expired());
    EXPECT_TRUE(bearing.expired());
}

// Whatever touches a removed interactive part before the registry drops it (a link let go of
// late, a move of what it sat on), it stays removed and its removal is still sent: a revision
// turned live again would let the registry drop it while no player hears of it.
TEST(ControllerRemoval, ARemovedControllerStaysRemovedWhateverTouchesItAfterwards) {
    auto part = makePart(1);
    auto controller = makeController(1, 2);
    part->setController(controller);
    // Attaching to the part raised the revision to 1, and this records it as sent. Without that
    // step the removal would have nothing to announce, and the state checked below would be none
    // instead of removed.
    controller->markSynced();
    auto late = makeController(2);
    part->removeController();
    ASSERT_EQ(controller->getSyncState(), SyncStateRemoved);

    // A removed controller still accepts a link; what must not move is its revision. The link has
    // to be undone again as well, since both ends hold each other.
    ASSERT_TRUE(late->connectOutput(controller));
    EXPECT_EQ(controller->getRevision(), -1);
    ASSERT_TRUE(late->disconnectOutput(controller));
    EXPECT_EQ(controller->getRevision(), -1);
    ControllerSeam::get().incrementRevision(*controller);
    EXPECT_EQ(controller->getRevision(), -1);
    EXPECT_EQ(controller->getSyncState(), SyncStateRemoved);
    EXPECT_NE(late->getRevision(), -1) << "the live side still moves";
}

TEST(ControllerRemoval, AControllerRemovedBeforeItWasSentIsNeverAnnounced) {
    auto part = makePart(1);
    auto controller = makeController(1);
    part->setController(controller);
    EXPECT_EQ(controller->getSyncState(), SyncStateCreated);
    part->removeController();
    // The revision went from 1 to -1 while the sent one stayed 0. Players were never told of the
    // controller, so a removal would name something they do not know.
    EXPECT_EQ(controller->getSyncState(), SyncStateNone);
}

TEST(ControllerRemoval, AReplicaUnlinksWhenTheRemovalArrives) {
    auto part = makePart(1);
    auto replica = makeController(1, 1, false);
    part->setController(replica);
    auto input = makeController(2, 1, false);
    auto output = makeController(3, 1, false);
    auto joint = makeBearing(4);
    ASSERT_TRUE(input->connectOutput(replica));
    ASSERT_TRUE(replica->connectOutput(output));
    ASSERT_TRUE(replica->connectJoint(joint));

    BitStream empty;
    // The removal carries no data of its own, so an empty stream is enough. On a replica this call
    // does the unlinking and also detaches the controller from its part.
    replica->deserializeRemove(empty);
    EXPECT_EQ(replica->occupantReleases, 1);
    EXPECT_TRUE(replica->getInputs().empty());
    EXPECT_TRUE(replica->getOutputs().empty());
    EXPECT_TRUE(replica->getJoints().empty());
    EXPECT_FALSE(input->hasOutput(replica));
    EXPECT_FALSE(output->hasInput(replica));
    EXPECT_EQ(joint->getController(), nullptr);
    EXPECT_EQ(part->getController(), nullptr);
    EXPECT_EQ(replica->getShape(), nullptr);
}

// A replica's revision moves when the object model touches it (the seam) and with each update
// it applies, so that its observers see the change; once the host's removal has arrived,
// neither a late touch nor a late update turns it live again before the registry drops it.
TEST(ControllerRemoval, ARemovedReplicaStaysRemovedWhateverTouchesItAfterwards) {
    auto part = makePart(1);
    auto replica = makeController(1, 1, false);
    part->setController(replica);
    const std::vector<uint32_t> none;
    // Sends an empty output list and leaves the joints unchanged. The replica has no links to
    // lose, so the revision is the one thing such an update can move.
    const auto applyUpdate = [&] {
        BitStream block = updateBlock(&none, nullptr);
        BitStream in(block.getData(), block.getNumberOfBytesUsed(), false);
        replica->deserializeUpdate(in);
    };
    // Taken after attaching, so the steps of one below do not depend on what attaching did to the
    // revision.
    const int32_t before = replica->getRevision();
    ControllerSeam::get().incrementRevision(*replica);
    EXPECT_EQ(replica->getRevision(), before + 1) << "the seam raises a live replica";
    applyUpdate();
    EXPECT_EQ(replica->getRevision(), before + 2) << "an applied update raises it";

    BitStream empty;
    replica->deserializeRemove(empty);
    ControllerSeam::get().markRemoved(*replica);
    ControllerSeam::get().incrementRevision(*replica);
    EXPECT_EQ(replica->getRevision(), -1);
    // An update that arrives after the removal is still read, but the one it would normally add
    // must not turn -1 into 0, which would count as live.
    applyUpdate();
    EXPECT_EQ(replica->getRevision(), -1);
    EXPECT_TRUE(ControllerSeam::get().isRemoved(*replica));
}

// ---- owner and visibility ----------------------------------------------------------------------

TEST(ControllerOwner, AttachingRaisesTheRevisionAndTheBodyAnswersVisibility) {
    auto part = makePart(1);
    auto controller = makeController(1);
    part->setController(controller);
    EXPECT_EQ(controller->getRevision(), 1);
    EXPECT_EQ(controller->getBody(), nullptr);
    // The part is in no body yet, so there is no body to ask and the answer is visible.
    EXPECT_TRUE(controller->isVisibleTo(42));
    EXPECT_TRUE(controller->isPersistent());

    auto body = makeBody(1, 0);
    // The part joins the body after the controller was attached to it. The controller still finds
    // the body, because the answer comes through its part and is not fixed when it is attached.
    body->addChildShape(part);
    EXPECT_EQ(controller->getBody(), body);

    // Without body or physics the world transform leaves the arguments alone.
    btVector3 position(1, 2, 3);
    btVector3 velocity(4, 5, 6);
    btVector3 d1(0, 0, 1);
    btVector3 d2(0, 0, 0);
    controller->getWorldTransform(position, velocity, d1, d2);
    EXPECT_EQ(position, btVector3(1, 2, 3));
    EXPECT_EQ(velocity, btVector3(4, 5, 6));
    EXPECT_EQ(d1, btVector3(0, 0, 1));
    part->removeController();
}

TEST(ControllerOwner, WorldTransformFollowsTheSimulatedBody) {
    auto physics = makeAligned<PhysicsBase>();
    // Built directly from the base class because Registry passes no physics, and this test needs a
    // simulated body.
    GOMBase registry(physics);
    registry.initialize();
    // Turned a quarter about +Z and moved; two equal unit boxes at cells (0,0,0) and (4,0,0),
    // the controller on the second.
    const btTransform pose(btQuaternion(btVector3(0, 0, 1), SIMD_HALF_PI), btVector3(10, 20, 30));
    std::shared_ptr<RigidBody> body = makeAligned<DynamicBody>(pose, 3);
    body->init(body);
    // The first box carries no controller. It moves the centre of mass away from the second, so
    // that the spin of the body adds to the controller's velocity.
    body->addChildShape(makePart(1, {0, 0, 0}));
    auto part = makePart(2, {4, 0, 0});
    body->addChildShape(part);
    registry.addBody(body);
    auto proxy = body->createPhysics();
    ASSERT_TRUE(proxy && proxy->getRigidBody());
    physics->addBody(proxy);
    proxy->getRigidBody()->setLinearVelocity(btVector3(1, 0, 0));
    proxy->getRigidBody()->setAngularVelocity(btVector3(0, 0, 2));

    auto controller = makeController(2);
    part->setController(controller);
    btVector3 position;
    btVector3 velocity;
    btVector3 forward(1, 0, 0);
    btVector3 none(0, 0, 0);
    controller->getWorldTransform(position, velocity, forward, none);

    // A cell is 0.25 wide, so cell 4 starts at 1.0 and its middle is at 1.125. The centre of mass
    // lies halfway between the two middles, (0.125 + 1.125) / 2 = 0.625.
    const btVector3 expectedPosition = pose * btVector3(1.125f, 0.125f, 0.125f);
    const btVector3 centreOfMass = pose * btVector3(0.625f, 0.125f, 0.125f);
    // The quarter turn puts the controller 0.5 along +Y from the centre of mass. A spin of 2 about
    // Z adds (-1, 0, 0) there, which cancels the body's own (1, 0, 0). Leaving out the spin would
    // give (1, 0, 0) instead of zero.
    const btVector3 expectedVelocity =
        btVector3(1, 0, 0) + btVector3(0, 0, 2).cross(expectedPosition - centreOfMass);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(position[i], expectedPosition[i], 1e-4f);
        EXPECT_NEAR(velocity[i], expectedVelocity[i], 1e-4f);
        // A direction is turned but not moved: +X becomes +Y, with no trace of the offset (10, 20,
        // 30). The zero vector passed beside it stays zero.
        EXPECT_NEAR(forward[i], btVector3(0, 1, 0)[i], 1e-5f);
    }
    EXPECT_EQ(none, btVector3(0, 0, 0));
    part->removeController();
    physics->removeBody(proxy);
}
