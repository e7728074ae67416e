/*
 * Exercises a ChildShape from its byte layout through joining a body, holding joints and a
 * controller, being moved, and being cut into pieces. The layout tests write a part to a BitStream
 * or feed it a hand-built one and compare bytes or resulting state. The joint tests depend on a
 * link kept in two places: the joint stores its attached parts, and each part keeps a map from
 * cell to joint, so both ends are set up and checked. Revision counters on parts, bodies, joints
 * and controllers serve as evidence of which objects an operation marked as changed.
 */
#include "JointTestSupport.h"
#include "ObjectModelTestSupport.h"
#include "ObjectsTestSupport.h"

#include "BrasswickPaths.h"
#include "objects/database/ShapeManager.h"
#include "objects/model/GOMBase.h"
#include "objects/model/RotationalJoint.h"
#include "objects/model/SpringJoint.h"

#include <LinearMath/btQuaternion.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

using namespace objtest;
using namespace jointtest;

namespace {

// The fixture database yields a block for the first id and a non-block part for the second, which
// decides whether an update ends in a size or an orientation byte. The third id must stay absent
// from the database, because a test relies on its lookup failing.
const ItemUuid woodBlock = makeItemUuid("b0000000-0000-4000-8000-000000000001");
const ItemUuid plainPart = makeItemUuid("c0000000-0000-4000-8000-000000000002");
const ItemUuid unknownItem = makeItemUuid("deadbeef-0000-4000-8000-000000000000");

const Vec3i PosX(1, 0, 0);
const Vec3i PosY(0, 1, 0);
const Vec3i PosZ(0, 0, 1);
const Vec3i NegX(-1, 0, 0);
const Vec3i NegY(0, -1, 0);

// Builds a one-cell box part that is not a block, so its update carries axes instead of a size and
// splitBlock refuses it. The z axis comes before the x axis, as in setAxes and the joint
// attachments.
std::shared_ptr<ChildShape> makeBoxPart(const Vec3i& cell, const Vec3i& zAxis, const Vec3i& xAxis,
                                        uint32_t colour = 0, int32_t id = 0) {
    auto shape = makeAligned<BoxShape>(blockUuid, colour, Vec3i(1, 1, 1), 1000.0f, false);
    auto part = makeAligned<ChildShape>(cell, zAxis, xAxis, shape, id);
    // A constructor cannot hand out a shared_ptr to the object it is building, so the part
    // receives its own pointer once makeAligned has returned. Parts built from a stream below need
    // the same step.
    part->setSelf(part);
    return part;
}

// The joint gets its own shared pointer through init after construction, as a part does through
// setSelf. It starts attached to nothing and entered in no map.
std::shared_ptr<RotationalJoint> makeBearing(int32_t id = 1) {
    auto joint = makeAligned<RotationalJoint>(id, blockUuid, 0u);
    joint->init(joint);
    return joint;
}

// A bearing sitting on `part` at `cell` (side A only), entered in the part's map.
std::shared_ptr<RotationalJoint> bearingOn(const std::shared_ptr<ChildShape>& part, const Vec3i& cell,
                                           int32_t id = 1) {
    auto joint = makeBearing(id);
    // The attachment tells the joint about its part, while addJoint tells the part about its
    // joint. Neither call replaces the other, so a test that adds a side B repeats both steps for
    // the second part.
    joint->setAttachmentA(cell, PosZ, PosX, part);
    part->addJoint(cell, joint);
    return joint;
}

// The registry of a host process: factories work, nothing is simulated.
class HostRegistry : public ::testing::Test {
protected:
    HostRegistry() : registry(nullptr) { registry.initialize(); }

    // Members are built in declaration order, so the host exists before the registry is
    // constructed and initialized, and it is destroyed after it. A registry without this host
    // cannot split blocks, as the last test shows.
    RecordingHost host;
    GOMBase registry;
};

// The fixture part database (a block "b...1", a plain box part "c...2").
class ChildShapeDatabase : public HostRegistry {
protected:
    ChildShapeDatabase()
        : database(ShapeManager::Paths::inFolder(std::filesystem::path(BRASSWICK_TEST_DATA_DIR) / "db")) {
        database.loadShapeSets();
    }

    // Declared before the database so that it already captures when the shape sets load and is
    // still there when the database is destroyed. The base class has set up the registry before
    // either of them.
    LogCapture log;
    ShapeManager database;
};

} // namespace

// ---- data layouts --------------------------------------------------------------------------

TEST(ChildShapeData, CreationDataIsIdThenReversedUuid) {
    auto part = makePart({0, 0, 0}, {1, 1, 1}, FacesAll, 7);
    BitStream stream;
    part->serializeCreate(0, stream);
    // The id 7 is four bytes, highest first. The sixteen uuid bytes follow from last to first, so
    // the uuid's leading 0a 0b 0c 0d comes out at the very end as 0d 0c 0b 0a.
    EXPECT_EQ(bytesOf(stream),
              (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x07, 0x66, 0x66, 0x55, 0x55, 0x44, 0x44,
                                    0x33, 0x33, 0x22, 0x22, 0x11, 0x11, 0x0d, 0x0c, 0x0b, 0x0a}));
}

TEST(ChildShapeData, UpdateDataOfAPartEndsWithItsOrientationByte) {
    struct Case {
        Vec3i zAxis;
        Vec3i xAxis;
        uint8_t expected;
    };
    // Each axis becomes a signed code, 1 to 3 for +X to +Z and -1 to -3 for the opposite
    // directions, stored as code plus 4. The z axis takes the high nibble and the x axis the low
    // one: +Z and +X give 7 and 5, so 0x75, while -Y and +X give 2 and 5, so 0x25.
    const Case cases[] = {
        {PosZ, PosX, 0x75},
        {NegY, PosX, 0x25},
        {PosX, PosY, 0x56},
        {Vec3i(1, 1, 0), Vec3i(0, 0, -1), 0x41}, // not a unit axis: code 0
    };
    auto body = makeBody<StaticBody>(9);
    for (const Case& c : cases) {
        auto part = makeBoxPart({1, 2, 3}, c.zAxis, c.xAxis, 0x11223344u);
        body->addChildShape(part);
        BitStream stream;
        part->serializeUpdate(0, stream, true);
        EXPECT_EQ(bytesOf(stream),
                  (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x09,                              // body
                                        0x00, 0x00, 0x00, 0x03, 0x00,      0x00, 0x00, 0x02, // z, y
                                        0x00, 0x00, 0x00, 0x01,                              // x
                                        0x11, 0x22, 0x33, 0x44, c.expected}))
            << int(c.expected);
        // Takes the part out again so that each case starts with an empty body and no two parts
        // share the cell.
        body->removeChildShape(part);
    }
}

TEST(ChildShapeData, UpdateDataOfABlockEndsWithItsSize) {
    // Three different extents make a swapped component visible. The size 4, 1, 2 is written z
    // first, like the position, so the stream ends in 2, 1, 4.
    auto part = makePart({1, 2, 3}, {4, 1, 2});
    part->getShape()->setColour(0x01020304u);
    BitStream stream;
    part->serializeUpdate(0, stream, false);
    EXPECT_EQ(bytesOf(stream),
              (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, // in no body
                                    0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00,
                                    0x00, 0x01, 0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x00, 0x02,
                                    0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x04}));
}

// The state comes from comparing the current revision with the one last sent. A sent revision of 0
// means the other side has never seen the part, and a current revision of -1 means it is removed.
// A part removed before it was ever sent, -1 against 0, therefore needs no message at all.
TEST(ChildShapeData, SyncStateFollowsTheRevisions) {
    struct Case {
        int32_t revision;
        int32_t sent;
        int32_t expected;
    };
    const Case cases[] = {{1, 0, SyncStateCreated},
                          {3, 2, SyncStateChanged},
                          {-1, 2, SyncStateRemoved},
                          {-1, 0, SyncStateNone},
                          {2, 2, SyncStateNone}};
    auto part = makePart({0, 0, 0});
    for (const Case& c : cases) {
        part->setRevision(c.revision);
        part->setSentRevision(c.sent);
        EXPECT_EQ(part->getSyncState(), c.expected) << c.revision << " " << c.sent;
    }
}

TEST_F(ChildShapeDatabase, ReceivedBlockTakesSizeBodyAndResetsItsAxes) {
    auto first = registry.createStaticBody(btTransform::getIdentity());
    auto second = registry.createStaticBody(btTransform::getIdentity());

    // The creation data holds only the id and the item uuid. The uuid is looked up in the database
    // to give the part its shape, while body, cell, colour and size arrive with the first update.
    BitStream create;
    create.write(int32_t(40));
    create.write(woodBlock);
    auto part = makeAligned<ChildShape>();
    part->deserializeCreate(create, false);
    part->setSelf(part);
    ASSERT_TRUE(part->hasShape());
    EXPECT_EQ(part->getId(), 40);
    EXPECT_TRUE(part->getShape()->isBlock());
    ASSERT_TRUE(registry.addChildShape(part));
    // Sets axes that differ from +Z and +X, so the checks after the first update prove that a
    // block's axes are really reset and were not merely left at their starting values.
    part->setAxes(NegY, PosY);

    // Writes the block form of an update: body id, cell, colour, size. The check for unread bits
    // confirms that the part consumes exactly this layout, also when it refuses the size or does
    // not find the body.
    auto update = [&](int32_t bodyId, const Vec3i& cell, const Vec3i& size) {
        BitStream stream;
        stream.write(bodyId);
        stream.write(cell);
        stream.write(0x00FF00FFu);
        stream.write(size);
        part->deserializeUpdate(stream);
        EXPECT_EQ(stream.getNumberOfUnreadBits(), 0u);
    };

    update(first->getId(), {2, 0, 1}, {2, 1, 3});
    EXPECT_EQ(part->getBody(), first);
    EXPECT_EQ(part->getPosition(), Vec3i(2, 0, 1));
    EXPECT_EQ(part->getShape()->getBox().extents(), Vec3i(2, 1, 3));
    EXPECT_EQ(part->getShape()->getColour(), 0x00FF00FFu);
    EXPECT_EQ(part->getZAxis(), PosZ);
    EXPECT_EQ(part->getXAxis(), PosX);
    EXPECT_EQ(part->getRevision(), 2); // the update, and joining a body of the host

    update(second->getId(), {0, 0, 0}, {-5, 1, 1}); // a size no block can have is refused
    // Refusing the size does not reject the whole update. The part still changes body and leaves
    // the first one empty, and only its old extents 2, 1, 3 survive.
    EXPECT_EQ(part->getBody(), second);
    EXPECT_EQ(first->getChildShapeCount(), 0u);
    EXPECT_EQ(part->getShape()->getBox().extents(), Vec3i(2, 1, 3));

    update(999, {0, 0, 0}, {1, 1, 1}); // unknown body: out of the old one, into none
    EXPECT_EQ(part->getBody(), nullptr);
    EXPECT_EQ(second->getChildShapeCount(), 0u);
}

TEST_F(ChildShapeDatabase, OrientationByteDecodesEachNibbleOrKeepsTheAxis) {
    BitStream create;
    create.write(int32_t(41));
    create.write(plainPart);
    auto part = makeAligned<ChildShape>();
    part->deserializeCreate(create, false);
    part->setSelf(part);
    ASSERT_TRUE(part->hasShape());
    ASSERT_FALSE(part->getShape()->isBlock());

    auto update = [&](uint8_t orientation) {
        BitStream stream;
        // Body id -1 stands for no body, so the part stays outside every body and only the axes
        // matter. A non-block part ends its update with one orientation byte where a block has
        // three size values.
        stream.write(int32_t(-1));
        stream.write(Vec3i(0, 0, 0));
        stream.write(0u);
        stream.write(orientation);
        part->deserializeUpdate(stream);
    };
    // The starting x axis is +Y so that keeping it can be told apart from falling back to +X. In
    // 0x54 the high nibble gives 5 - 4 = 1, which is +X, and the low one gives 4 - 4 = 0, which
    // names no axis.
    part->setAxes(PosZ, PosY);
    update(0x54); // z +X, x code 0: kept
    EXPECT_EQ(part->getZAxis(), PosX);
    EXPECT_EQ(part->getXAxis(), PosY);
    // Both nibbles now name an axis: 2 - 4 = -2 is -Y for z, and 5 - 4 = 1 is +X for x. The values
    // kept from the previous update are overwritten.
    update(0x25);
    EXPECT_EQ(part->getZAxis(), NegY);
    EXPECT_EQ(part->getXAxis(), PosX);
}

TEST_F(ChildShapeDatabase, PartOfAnUnknownItemIsRefusedWhereItEnters) {
    BitStream create;
    create.write(int32_t(42));
    create.write(unknownItem);
    auto part = makeAligned<ChildShape>();
    part->deserializeCreate(create, false);
    part->setSelf(part);
    EXPECT_FALSE(part->hasShape());
    EXPECT_TRUE(log.contains("unknown item uuid deadbeef-0000-4000-8000-000000000000"));
    // Creation itself only logs the unknown item and leaves the part without a shape. The registry
    // is what turns it away, so callers must check the result of addChildShape.
    EXPECT_FALSE(registry.addChildShape(part));
    EXPECT_EQ(registry.getChildShape(42), nullptr);

    // Should an update reach it all the same, it reads nothing and stays out of every body.
    auto body = registry.createStaticBody(btTransform::getIdentity());
    // This update is complete and names an existing body, so the missing shape is the one reason
    // for ignoring it. A part without a shape cannot know whether a size or an orientation byte
    // comes last, and the read offset stays at 0.
    BitStream update;
    update.write(body->getId());
    update.write(Vec3i(1, 1, 1));
    update.write(0u);
    update.write(uint8_t(0x75));
    part->deserializeUpdate(update);
    EXPECT_EQ(update.getReadOffset(), 0u);
    EXPECT_EQ(part->getBody(), nullptr);
    // Geometry queries must work without a shape as well: the box is empty and the local origin is
    // zero.
    EXPECT_EQ(part->getBlockBox().extents(), Vec3i(0, 0, 0));
    EXPECT_TRUE(part->getLocalTransform().getOrigin().fuzzyZero());
}

// ---- placement -------------------------------------------------------------------------------

TEST(ChildShapePlacement, LocalTransformIsTheCentreOfTheTurnedBox) {
    auto cube = makeBoxPart({4, 0, 0}, PosZ, PosX);
    btTransform t = cube->getLocalTransform();
    EXPECT_TRUE(t.getBasis() == btMatrix3x3::getIdentity());
    // A cell is 0.25 units wide and the origin is the box centre, not its corner. For cell 4 along
    // x this gives (4 + 0.5) * 0.25 = 1.125, and the other two axes give 0.5 * 0.25 = 0.125.
    EXPECT_EQ(t.getOrigin(), btVector3(1.125f, 0.125f, 0.125f));

    // A 2 x 1 x 1 block lying along +Y: columns (0, 1, 0), (0, 0, 1), (1, 0, 0).
    auto bar = makePart({0, 0, 0}, {2, 1, 1}, FacesAll, 0, PosX, PosY);
    t = bar->getLocalTransform();
    EXPECT_EQ(t.getBasis().getColumn(0), btVector3(0, 1, 0));
    EXPECT_EQ(t.getBasis().getColumn(1), btVector3(0, 0, 1));
    EXPECT_EQ(t.getBasis().getColumn(2), btVector3(1, 0, 0));
    // The turned box covers 1, 2, 1 cells, so its centre lies at 0.5, 1, 0.5 cells, or 0.125,
    // 0.25, 0.125 units. Using the unturned 2, 1, 1 extents would put the longer offset on x.
    EXPECT_EQ(t.getOrigin(), btVector3(0.125f, 0.25f, 0.125f));
    EXPECT_EQ(bar->getBlockBox().extents(), Vec3i(1, 2, 1));
}

// ---- joints ----------------------------------------------------------------------------------

TEST(ChildShapeJoints, AddKeepsTheFirstJointOfACellButRaisesTheBodyRevision) {
    auto body = makeBody<StaticBody>(1);
    auto part = makePart({0, 0, 0});
    body->addChildShape(part);
    const int32_t before = body->getRevision();
    auto first = bearingOn(part, {0, 0, 0}, 1);
    auto second = makeBearing(2);
    part->addJoint({0, 0, 0}, second);
    EXPECT_EQ(part->getJointAt({0, 0, 0}), first);
    // Both addJoint calls count, including the second one that left the map unchanged. A higher
    // body revision is therefore no proof that a joint was entered.
    EXPECT_EQ(body->getRevision(), before + 2);
    EXPECT_EQ(part->getJointAt({1, 0, 0}), nullptr);
}

// Part a holds side A and so owns the joint. Taking the joint from there ends it altogether: the
// controller is disconnected, both maps lose their entry, both attachments are cleared and the
// revision becomes -1.
TEST(ChildShapeJoints, TakingTheOwningSideRemovesTheJointEverywhere) {
    FakeSeam seam;
    auto bodyA = makeBody<StaticBody>(1);
    auto bodyB = makeBody<DynamicBody>(2);
    auto a = makePart({0, 0, 0});
    auto b = makePart({0, 0, 0});
    bodyA->addChildShape(a);
    bodyB->addChildShape(b);
    auto joint = bearingOn(a, {0, 0, 1});
    joint->setAttachmentB({0, 0, 0}, PosZ, PosX, b);
    b->addJoint({0, 0, 0}, joint);
    auto fake = std::make_shared<FakeController>();
    joint->setController(asController(fake));
    ASSERT_TRUE(joint->isMotorActive());

    // Read only now, because entering the joint has already raised the revision. The whole removal
    // must then add exactly one.
    const int32_t bodyRevision = bodyA->getRevision();
    EXPECT_EQ(a->takeJointAt({0, 0, 1}), joint);
    EXPECT_EQ(fake->calls, std::vector<std::string>{"disconnectJoint"});
    EXPECT_EQ(joint->getController(), nullptr);
    EXPECT_FALSE(joint->isMotorActive());
    EXPECT_TRUE(a->getJoints().empty());
    EXPECT_TRUE(b->getJoints().empty());
    EXPECT_EQ(joint->getChildShapeA(), nullptr);
    EXPECT_EQ(joint->getChildShapeB(), nullptr);
    EXPECT_EQ(joint->getRevision(), -1);
    EXPECT_EQ(bodyA->getRevision(), bodyRevision + 1);
    EXPECT_EQ(a->takeJointAt({0, 0, 1}), nullptr); // nothing left there
}

// Side B does not own the joint, so taking it there merely detaches that end. Side A and its map
// entry survive, and the joint is marked changed instead of removed. Cell 3, 0, 0 is used for B so
// that its reset to zero can be seen.
TEST(ChildShapeJoints, TakingTheOtherSideOnlyClearsAttachmentB) {
    auto a = makePart({0, 0, 0});
    auto b = makePart({0, 0, 0});
    auto joint = bearingOn(a, {0, 0, 1});
    joint->setAttachmentB({3, 0, 0}, PosZ, PosX, b);
    b->addJoint({3, 0, 0}, joint);

    EXPECT_EQ(b->takeJointAt({3, 0, 0}), joint);
    EXPECT_EQ(joint->getChildShapeA(), a);
    EXPECT_EQ(joint->getChildShapeB(), nullptr);
    EXPECT_EQ(joint->getPositionB(), Vec3i(0, 0, 0));
    EXPECT_EQ(a->getJointAt({0, 0, 1}), joint);
    EXPECT_EQ(joint->getRevision(), 1); // marked changed
}

TEST(ChildShapeJoints, RemoveAllJointsEmptiesTheMapAlsoOfJointsToOtherParts) {
    auto a = makePart({0, 0, 0});
    auto b = makePart({0, 0, 0});
    auto c = makePart({0, 0, 0});
    auto owned = bearingOn(a, {0, 0, 1}, 1);
    owned->setAttachmentB({0, 0, 0}, PosZ, PosX, b);
    b->addJoint({0, 0, 0}, owned);
    // This joint belongs to part c and only its side B sits on part a. Clearing a must detach that
    // end and leave c's entry alone, while the joint that a owns disappears from b too.
    auto foreign = bearingOn(c, {5, 0, 0}, 2);
    foreign->setAttachmentB({1, 0, 0}, PosZ, PosX, a);
    a->addJoint({1, 0, 0}, foreign);

    a->removeAllJoints();
    EXPECT_TRUE(a->getJoints().empty());
    EXPECT_TRUE(b->getJoints().empty());
    EXPECT_EQ(c->getJointAt({5, 0, 0}), foreign);
    EXPECT_EQ(foreign->getChildShapeB(), nullptr);
    EXPECT_EQ(owned->getRevision(), -1);
}

TEST(ChildShapeJoints, TransferCountAndOpenJointOverlap) {
    auto a = makePart({0, 0, 0});
    auto target = makePart({0, 0, 0});
    auto bearing = bearingOn(a, {0, 0, 0}, 1);
    JointData data;
    data.length = 3;
    auto spring = makeAligned<SpringJoint>(2, data);
    spring->init(spring);
    spring->setAttachmentA({5, 0, 0}, NegX, PosY, a);
    a->addJoint({5, 0, 0}, spring);
    // The spring is in the same map but is not counted, so the count depends on the joint's type
    // and not on the number of entries.
    EXPECT_EQ(a->countBearings(), 1);

    // The spring reaches x 2 to 6 from cell 5 along -X.
    const BlockBox unit(1, 1, 1);
    const auto candidateAt = [](const Vec3i& cell) { return makePart(cell); };
    // The three calls separate the reasons for the answer: a cell inside the spring's reach
    // overlaps, a cell beyond it does not, and the first cell becomes free once the spring is
    // passed as the joint to ignore.
    EXPECT_TRUE(a->freeJointOverlaps(unit, *candidateAt({3, 0, 0}), nullptr));
    EXPECT_FALSE(a->freeJointOverlaps(unit, *candidateAt({7, 0, 0}), nullptr));
    EXPECT_FALSE(a->freeJointOverlaps(unit, *candidateAt({3, 0, 0}), spring.get()));

    // Occupies the cell that the spring is keyed under, to force a clash during the transfer. The
    // spring loses its map entry, since the target keeps its own joint there, yet its side A still
    // moves to the target.
    auto kept = makeBearing(3);
    target->addJoint({5, 0, 0}, kept);
    a->transferJoints(target);
    EXPECT_TRUE(a->getJoints().empty());
    EXPECT_EQ(target->getJointAt({0, 0, 0}), bearing);
    EXPECT_EQ(target->getJointAt({5, 0, 0}), kept); // the target's own entry stays
    EXPECT_EQ(bearing->getChildShapeA(), target);
    EXPECT_EQ(spring->getChildShapeA(), target);
}

TEST(ChildShapeJoints, ControllerIsAttachedReplacedAndRemovedInOrder) {
    FakeSeam seam;
    auto part = makePart({0, 0, 0});
    auto first = std::make_shared<FakeController>();
    auto second = std::make_shared<FakeController>();
    part->setController(asController(first));
    EXPECT_EQ(first->shape.lock(), part);
    part->setController(asController(second));
    // The old controller is told that it has no part any more when the new one takes over. Without
    // that it would still point to a part it no longer controls.
    EXPECT_EQ(first->calls, (std::vector<std::string>{"setShape(part)", "setShape(empty)"}));
    EXPECT_EQ(second->shape.lock(), part);

    auto inputOne = std::make_shared<FakeController>();
    auto inputTwo = std::make_shared<FakeController>();
    second->inputs = {asController(inputOne), asController(inputTwo)};
    part->removeController();
    // The order matters: the occupant and the connections are released while the controller still
    // knows its part, and the link to the part is cleared last. Each of the two inputs is removed
    // from the controller and also told to disconnect its output.
    EXPECT_EQ(second->calls, (std::vector<std::string>{"setShape(part)", "releaseOccupant",
                                                       "disconnectAllOutputs", "disconnectAllJoints",
                                                       "removeInput", "removeInput", "setShape(empty)"}));
    EXPECT_EQ(inputOne->calls, std::vector<std::string>{"disconnectOutput"});
    EXPECT_EQ(inputTwo->calls, std::vector<std::string>{"disconnectOutput"});
    EXPECT_EQ(second->revision, -1);
    EXPECT_EQ(second->shape.lock(), nullptr);
    EXPECT_EQ(part->getController(), nullptr);
}

TEST(ChildShapeJoints, RemovalBlockLeavesTheBodyAndForgetsTheJoints) {
    auto body = makeBody<StaticBody>(1);
    auto part = makePart({0, 0, 0});
    body->addChildShape(part);
    auto joint = bearingOn(part, {0, 0, 0});
    BitStream empty;
    // The removal carries no data, so an empty stream is enough. The part drops its own map
    // entries but does not touch the joints, which is why the joint still names it as side A
    // afterwards.
    part->deserializeRemove(empty);
    EXPECT_EQ(part->getBody(), nullptr);
    EXPECT_TRUE(part->getJoints().empty());
    EXPECT_EQ(joint->getChildShapeA(), part); // the joint is unlinked by its own removal
}

// ---- moving ----------------------------------------------------------------------------------

TEST(ChildShapeMoving, ShiftMovesEveryJointEndOnThePartOnce) {
    FakeSeam seam;
    auto body = makeBody<StaticBody>(1);
    auto part = makePart({0, 0, 0}, {4, 1, 1});
    auto other = makePart({0, 0, 0});
    body->addChildShape(part);
    auto fake = std::make_shared<FakeController>();
    part->setController(asController(fake));

    // Three arrangements are covered: side A on the part, side B on the part, and both sides on
    // it. The last joint appears in the map under two cells, so code that moved both ends for
    // every entry would shift it twice.
    auto owned = bearingOn(part, {1, 0, 0}, 1);
    auto foreign = bearingOn(other, {9, 9, 9}, 2);
    foreign->setAttachmentB({0, 0, 0}, PosZ, PosX, part);
    part->addJoint({0, 0, 0}, foreign);
    auto both = bearingOn(part, {2, 0, 0}, 3);
    both->setAttachmentB({3, 0, 0}, PosZ, PosX, part);
    part->addJoint({3, 0, 0}, both);

    // Taken after the setup, because adding joints raises revisions too. The shift must add one to
    // the part, the body and the controller, however many joints are moved.
    const int32_t partRevision = part->getRevision();
    const int32_t bodyRevision = body->getRevision();
    const int32_t controllerRevision = fake->revision;
    part->shiftBy({0, 0, 5});

    EXPECT_EQ(part->getPosition(), Vec3i(0, 0, 5));
    EXPECT_EQ(owned->getPositionA(), Vec3i(1, 0, 5));
    EXPECT_EQ(foreign->getPositionA(), Vec3i(9, 9, 9));
    EXPECT_EQ(foreign->getPositionB(), Vec3i(0, 0, 5));
    // Side A goes from z 0 to 5, not to 10, although the map lists this joint twice.
    EXPECT_EQ(both->getPositionA(), Vec3i(2, 0, 5));
    EXPECT_EQ(both->getPositionB(), Vec3i(3, 0, 5));
    std::vector<Vec3i> keys;
    for (const auto& [cell, joint] : part->getJoints()) {
        keys.push_back(cell);
    }
    // The map keys must follow the joint ends, otherwise getJointAt would still find the joints
    // under their old cells.
    EXPECT_EQ(keys, (std::vector<Vec3i>{{0, 0, 5}, {1, 0, 5}, {2, 0, 5}, {3, 0, 5}}));
    EXPECT_EQ(part->getRevision(), partRevision + 1);
    EXPECT_EQ(body->getRevision(), bodyRevision + 1);
    EXPECT_EQ(fake->revision, controllerRevision + 1);
    EXPECT_EQ(owned->getRevision(), 0); // the caller notifies the joints
}

TEST(ChildShapeMoving, TranslateTurnsTheJointEndsAndRekeysThem) {
    auto part = makePart({0, 0, 0});
    auto joint = makeBearing();
    joint->setAttachmentA({1, 0, 0}, PosX, PosY, part);
    part->addJoint({1, 0, 0}, joint);

    const btTransform quarterTurn(btQuaternion(btVector3(0, 0, 1), SIMD_HALF_PI));
    part->translate({2, 0, 0}, quarterTurn);
    EXPECT_EQ(part->getPosition(), Vec3i(2, 0, 0));
    // The cell is turned as a volume, not as a corner point. Cell 1, 0 has its centre at 1.5, 0.5,
    // which a quarter turn about z takes to -0.5, 1.5, and that lies in cell -1, 1. Turning the
    // corner alone would give 0, 1. The part's new position 2, 0, 0 is not added to it.
    EXPECT_EQ(joint->getPositionA(), Vec3i(-1, 1, 0));
    EXPECT_EQ(joint->getZAxisA(), PosY);
    EXPECT_EQ(joint->getXAxisA(), NegX);
    EXPECT_EQ(part->getJointAt({-1, 1, 0}), joint);
    EXPECT_EQ(part->getJoints().size(), 1u);
    // Unlike shiftBy, which leaves joint revisions alone, translate marks the joint as changed
    // itself.
    EXPECT_EQ(joint->getRevision(), 1);
}

// ---- cutting ---------------------------------------------------------------------------------

TEST_F(HostRegistry, SplitBlockCutsALongBlockAroundOneCell) {
    auto block = makePart({0, 0, 0}, {4, 1, 1});
    auto far = bearingOn(block, {3, 0, 0}, 1);
    auto inside = bearingOn(block, {1, 0, 0}, 2);

    std::vector<std::shared_ptr<ChildShape>> pieces;
    // The upper corner is exclusive, so 1, 0, 0 to 2, 1, 1 is a single cell. Cutting it out of the
    // length of 4 leaves x 0 to 1 and x 2 to 4, which gives pieces of length 1 and 2.
    ASSERT_EQ(block->splitBlock({1, 0, 0}, {2, 1, 1}, pieces), 2);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0]->getPosition(), Vec3i(0, 0, 0));
    EXPECT_EQ(pieces[0]->getShape()->getBox().extents(), Vec3i(1, 1, 1));
    EXPECT_EQ(pieces[1]->getPosition(), Vec3i(2, 0, 0));
    EXPECT_EQ(pieces[1]->getShape()->getBox().extents(), Vec3i(2, 1, 1));
    for (const auto& piece : pieces) {
        EXPECT_TRUE(piece->getShape()->isBlock());
        EXPECT_EQ(piece->getZAxis(), PosZ);
        EXPECT_EQ(piece->getXAxis(), PosX);
        EXPECT_EQ(registry.getChildShape(piece->getId()), piece);
    }
    // A joint follows the piece that covers its cell, so the one at x 3 moves to the second piece.
    // The joint in the cut cell belongs to no piece and stays with the original block.
    EXPECT_EQ(pieces[1]->getJointAt({3, 0, 0}), far);
    EXPECT_EQ(far->getChildShapeA(), pieces[1]);
    EXPECT_EQ(block->getJointAt({1, 0, 0}), inside);
    EXPECT_EQ(block->getJoints().size(), 1u);
    EXPECT_EQ(block->getShape()->getBox().extents(), Vec3i(4, 1, 1)); // the caller resizes it
}

TEST_F(HostRegistry, SplitBlockAroundTheCentreOfACubeMakesSixPieces) {
    auto block = makePart({0, 0, 0}, {3, 3, 3});
    std::vector<std::shared_ptr<ChildShape>> pieces;
    ASSERT_EQ(block->splitBlock({1, 1, 1}, {2, 2, 2}, pieces), 6);
    // The cuts go axis by axis. Two full 3 x 3 slabs come off along x, then two 1 x 3 strips along
    // y from the remaining middle slab, and finally the single cells below and above the centre
    // along z. That makes 9 + 9 + 3 + 3 + 1 + 1 = 26 cells.
    const std::vector<Vec3i> sizes = {{1, 3, 3}, {1, 3, 3}, {1, 1, 3}, {1, 1, 3}, {1, 1, 1}, {1, 1, 1}};
    int32_t cells = 0;
    const BlockBox centre(1, 1, 1);
    for (size_t i = 0; i < pieces.size(); ++i) {
        const BlockBox box = pieces[i]->getShape()->getBox();
        EXPECT_EQ(box.extents(), sizes[i]) << i;
        cells += box.x * box.y * box.z;
        EXPECT_NE(testBlockBoxContact(box, pieces[i]->getPosition(), centre, {1, 1, 1}), 2) << i;
        // Each pair of pieces is compared once. The cell count alone could not prove a correct
        // cut, because an overlap in one place might hide a gap in another.
        for (size_t k = 0; k < i; ++k) {
            EXPECT_NE(testBlockBoxContact(box, pieces[i]->getPosition(), pieces[k]->getShape()->getBox(),
                                          pieces[k]->getPosition()),
                      2)
                << i << " " << k;
        }
    }
    EXPECT_EQ(cells, 26);
}

TEST_F(HostRegistry, SplitBlockCutsNothingOutsideTheBlockOrForAPart) {
    auto block = makePart({0, 0, 0}, {2, 1, 1});
    std::vector<std::shared_ptr<ChildShape>> pieces;
    // Cutting out everything leaves no remainder, so the result is 0 even though the range is
    // valid. Callers have to handle that case themselves.
    EXPECT_EQ(block->splitBlock({0, 0, 0}, {2, 1, 1}, pieces), 0); // the whole block
    auto part = makeBoxPart({0, 0, 0}, PosZ, PosX);
    // The shape is not a block, so it is refused before size matters. Both calls share one vector,
    // and the final check covers the two of them.
    EXPECT_EQ(part->splitBlock({0, 0, 0}, {1, 1, 1}, pieces), 0);
    EXPECT_TRUE(pieces.empty());
}

TEST(ChildShapeCutting, SplitBlockNeedsTheHost) {
    // There is a working registry here but no RecordingHost. The cut is then refused as a whole:
    // no pieces are made and the joint at x 3, which would otherwise move to a piece, stays on the
    // block.
    GOMBase registry(nullptr);
    registry.initialize();
    auto block = makePart({0, 0, 0}, {4, 1, 1});
    auto joint = bearingOn(block, {3, 0, 0});
    std::vector<std::shared_ptr<ChildShape>> pieces;
    EXPECT_EQ(block->splitBlock({1, 0, 0}, {2, 1, 1}, pieces), 0);
    EXPECT_TRUE(pieces.empty());
    EXPECT_EQ(block->getJointAt({3, 0, 0}), joint);
}
