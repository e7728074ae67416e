/*
 * Covers joints, the links between two parts: bearings and springs. The first group pins the
 * network layouts byte by byte, and the ClientRegistry tests then feed such data to a joint copy
 * and watch it attach to and detach from its parts. A link has two halves, the joint's attachment
 * to a part and the part's own entry for the joint, and several tests build or break these
 * separately. The rest checks cell geometry and pick shapes, which need no registry, and the
 * registry's factories, which make joints only on the host.
 */
#include "JointTestSupport.h"
#include "ObjectModelTestSupport.h"

#include "objects/model/GOMBase.h"
#include "objects/model/RotationalJoint.h"
#include "objects/model/SpringJoint.h"

#include <BulletCollision/CollisionShapes/btCylinderShape.h>
#include <LinearMath/btQuaternion.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace objtest;
using namespace jointtest;

namespace {

// The bytes count up from 01 to 10 in hex, so a reversed or shifted uuid is plain to see in the
// expected data.
const ItemUuid bearingItem = makeItemUuid("01020304-0506-0708-090a-0b0c0d0e0f10");

const Vec3i PosX(1, 0, 0);
const Vec3i PosY(0, 1, 0);
const Vec3i PosZ(0, 0, 1);
const Vec3i NegX(-1, 0, 0);

// init is given the joint's own shared pointer, which getSelf later returns, so it has to follow
// construction and cannot be part of it.
std::shared_ptr<RotationalJoint> makeBearing(int32_t id = 1) {
    auto joint = makeAligned<RotationalJoint>(id, bearingItem, 0xAABBCCDDu);
    joint->init(joint);
    return joint;
}

// Springs take their length through JointData; the colour stays at the default of that struct.
std::shared_ptr<SpringJoint> makeSpring(int32_t length, int32_t id = 1) {
    JointData data;
    data.uuid = bearingItem;
    data.length = length;
    auto joint = makeAligned<SpringJoint>(id, data);
    joint->init(joint);
    return joint;
}

// bearingItem as it appears in a stream: last byte first.
const std::vector<uint8_t> reversedItem = {0x10, 0x0f, 0x0e, 0x0d, 0x0c, 0x0b, 0x0a, 0x09,
                                           0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// A client's registry with two registered parts, 21 and 22, copies built from network data.
class ClientRegistry : public ::testing::Test {
protected:
    // Neither the registry nor the joint plays the host here: parts and joint are marked as
    // copies. The joint is not added to the registry, only the parts are, since they are what an
    // update looks up by id.
    ClientRegistry() : registry(nullptr) {
        registry.initialize();
        a = makePart({0, 0, 0}, {1, 1, 1}, FacesAll, 21);
        b = makePart({0, 0, 0}, {1, 1, 1}, FacesAll, 22);
        a->setAuthoritative(false);
        b->setAuthoritative(false);
        registry.addChildShape(a);
        registry.addChildShape(b);
        joint = makeAligned<RotationalJoint>();
        joint->init(joint);
        joint->setAuthoritative(false);
    }

    // Writes a complete update in the order the reader expects: the ids of part A and part B, then
    // position, z axis and x axis, each for A and then B. Side A sits at (0, 0, 1) and side B at
    // (2, 0, 0), different cells, so that mixing up the sides would be noticed.
    void applyUpdate(int32_t idA, int32_t idB) {
        BitStream stream;
        stream.write(idA);
        stream.write(idB);
        for (const Vec3i& v : {Vec3i(0, 0, 1), Vec3i(2, 0, 0), PosZ, PosZ, PosX, PosX}) {
            stream.write(v);
        }
        joint->deserializeUpdate(stream);
    }

    GOMBase registry;
    std::shared_ptr<ChildShape> a;
    std::shared_ptr<ChildShape> b;
    std::shared_ptr<RotationalJoint> joint;
};

} // namespace

// ---- data layouts --------------------------------------------------------------------------

TEST(JointData, CreationDataIsIdReversedUuidAndColour) {
    auto bearing = makeBearing(12);
    BitStream stream;
    bearing->serializeCreate(0, stream);
    // Integers are written with the high byte first, so id 12 becomes 00 00 00 0C. The same bytes
    // are then read into an empty joint, which must take its id, uuid and colour from them alone.
    const std::vector<uint8_t> expected =
        concat({{0x00, 0x00, 0x00, 0x0C}, reversedItem, {0xAA, 0xBB, 0xCC, 0xDD}});
    EXPECT_EQ(bytesOf(stream), expected);

    auto copy = makeAligned<RotationalJoint>();
    BitStream in = streamOf(expected);
    copy->deserializeCreate(in, false);
    EXPECT_EQ(copy->getId(), 12);
    EXPECT_EQ(copy->getUuid(), bearingItem);
    EXPECT_EQ(copy->getColour(), 0xAABBCCDDu);
    EXPECT_FALSE(copy->isAuthoritative());
    EXPECT_EQ(copy->getJointKind(), Joint::KindBearing);
    EXPECT_EQ(copy->getTypeId(), NetTypeRotationalJoint);
}

TEST(JointData, SpringCreationDataAppendsLengthAndRestLength) {
    JointData data;
    data.uuid = bearingItem;
    data.colour = 0xAABBCCDDu;
    data.length = 4;
    auto spring = makeAligned<SpringJoint>(3, data);
    EXPECT_EQ(spring->getJointKind(), Joint::KindSpring);
    EXPECT_EQ(spring->getTypeId(), NetTypeSpringJoint);
    BitStream stream;
    spring->serializeCreate(0, stream);
    // The last eight bytes are the length 4 and the rest length as a float. No rest length was
    // given, so it follows from the length: (4 + 1) * 0.25 = 1.25, or 3F A0 00 00.
    const std::vector<uint8_t> expected = concat({{0x00, 0x00, 0x00, 0x03},
                                                  reversedItem,
                                                  {0xAA, 0xBB, 0xCC, 0xDD},
                                                  {0x00, 0x00, 0x00, 0x04, 0x3F, 0xA0, 0x00, 0x00}});
    EXPECT_EQ(bytesOf(stream), expected);

    auto copy = makeAligned<SpringJoint>();
    BitStream in = streamOf(expected);
    copy->deserializeCreate(in, false);
    EXPECT_EQ(copy->getLength(), 4);
    EXPECT_FLOAT_EQ(copy->getRestLength(), 1.25f);
}

TEST(JointData, SpringLengthFromTheNetworkIsKeptUsable) {
    struct Case {
        int32_t length;
        float restLength;
        int32_t expectedLength;
        float expectedRest;
    };
    // The length is brought into the range 1 to MaxLength first. A rest length that is negative,
    // infinite or not a number is then replaced by (length + 1) * 0.25, using the corrected
    // length: -7 with NaN becomes length 1 and rest (1 + 1) * 0.25 = 0.5. A usable rest length is
    // kept even when the length beside it was corrected, as the first case shows.
    const Case cases[] = {
        {0, 0.25f, 1, 0.25f},
        {-7, std::numeric_limits<float>::quiet_NaN(), 1, 0.5f},
        {std::numeric_limits<int32_t>::max(), std::numeric_limits<float>::infinity(), SpringJoint::MaxLength,
         (SpringJoint::MaxLength + 1) * 0.25f},
        {3, -1.0f, 3, 1.0f},
    };
    for (const Case& c : cases) {
        BitStream stream;
        stream.write(int32_t(5));
        stream.write(bearingItem);
        stream.write(0u);
        stream.write(c.length);
        stream.write(c.restLength);
        auto copy = makeAligned<SpringJoint>();
        copy->deserializeCreate(stream, false);
        EXPECT_EQ(copy->getLength(), c.expectedLength) << c.length;
        EXPECT_FLOAT_EQ(copy->getRestLength(), c.expectedRest) << c.length;
    }
    JointData data;
    data.length = 0;
    // The constructor applies the same lower limit, so a spring made locally from a length of 0
    // also ends up with 1.
    EXPECT_EQ(makeAligned<SpringJoint>(1, data)->getLength(), 1);
}

TEST(JointData, UpdateDataWithoutPartBCarriesMinusOne) {
    auto part = makePart({0, 0, 0}, {1, 1, 1}, FacesAll, 21);
    auto joint = makeBearing();
    joint->setAttachmentA({1, 2, 3}, PosZ, PosX, part);
    BitStream stream;
    // The qualified call bypasses virtual dispatch and writes only the part common to all joints.
    // Called normally, a bearing would append its own state.
    static_cast<Joint&>(*joint).Joint::serializeUpdate(0, stream, false);
    const std::vector<uint8_t> zero(12, 0x00);
    // Id 21 is 0x15, and the absent part B is written as -1, all bits set. Vectors go out with z
    // first, so position (1, 2, 3) reads 3, 2, 1 and the axis PosZ starts with its 1. Side B was
    // never attached and is all zeros.
    EXPECT_EQ(bytesOf(stream),
              concat({{0x00, 0x00, 0x00, 0x15, 0xFF, 0xFF, 0xFF, 0xFF},
                      {0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01}, // position A
                      zero,                                                                     // position B
                      {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, // z axis A
                      zero,
                      {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}, // x axis A
                      zero}));
}

TEST(JointData, BearingStateFollowsTheUpdateAndStandsAlone) {
    auto bearing = makeBearing();
    BitStream stream;
    // The state is the number of turns as a 32-bit integer and two doubles, the commanded and the
    // unwrapped angle: 4 + 8 + 8 = 20 bytes.
    stream.write(int32_t(2));
    stream.write(1.5);
    stream.write(-0.5);
    bearing->deserializeState(0, stream);
    EXPECT_EQ(bearing->getTurns(), 2);
    EXPECT_DOUBLE_EQ(bearing->getCommandedAngle(), 1.5);
    EXPECT_DOUBLE_EQ(bearing->getUnwrappedAngle(), -0.5);

    const std::vector<uint8_t> state = {0x00, 0x00, 0x00, 0x02, 0x3F, 0xF8, 0x00, 0x00, 0x00, 0x00,
                                        0x00, 0x00, 0xBF, 0xE0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    BitStream alone;
    bearing->serializeState(0, alone);
    EXPECT_EQ(bytesOf(alone), state);

    BitStream update;
    bearing->serializeUpdate(0, update, true);
    const std::vector<uint8_t> bytes = bytesOf(update);
    // Two ids take 8 bytes, six vectors of 12 bytes take 72, and the bearing's 20 bytes of state
    // come last, identical to what serializeState writes alone.
    ASSERT_EQ(bytes.size(), 8u + 72u + 20u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 20, bytes.end()), state);
}

// ---- linking from update data ---------------------------------------------------------------

TEST_F(ClientRegistry, UpdateLinksBothPartsAndPreUpdateUnlinksThem) {
    applyUpdate(21, 22);
    EXPECT_EQ(joint->getChildShapeA(), a);
    EXPECT_EQ(joint->getChildShapeB(), b);
    // The part files the joint under the attachment cell sent for its side, so both halves of the
    // link exist after a single update.
    EXPECT_EQ(a->getJointAt({0, 0, 1}), joint);
    EXPECT_EQ(b->getJointAt({2, 0, 0}), joint);
    EXPECT_EQ(joint->getRevision(), 1);

    BitStream none;
    // The stream is empty because unlinking needs no data. It clears both halves of both links,
    // which lets the next update attach the joint to other parts or, as below, to one part only.
    joint->deserializePreUpdate(none);
    EXPECT_EQ(joint->getChildShapeA(), nullptr);
    EXPECT_EQ(joint->getChildShapeB(), nullptr);
    EXPECT_TRUE(a->getJoints().empty());
    EXPECT_TRUE(b->getJoints().empty());
    EXPECT_EQ(joint->getRevision(), 1); // a copy is not marked removed by unlinking

    applyUpdate(21, -1);
    EXPECT_EQ(joint->getChildShapeA(), a);
    EXPECT_EQ(joint->getChildShapeB(), nullptr);
    EXPECT_TRUE(joint->isOpenEnded());
}

TEST_F(ClientRegistry, JointWithoutItsOwningPartIsNotLinkedIntoTheOther) {
    // Part A owns the joint. When it cannot be found, part B must not get an entry either, even
    // though it exists, or it would list a joint with no owner.
    applyUpdate(99, 22); // part 99 is unknown here
    EXPECT_EQ(joint->getChildShapeA(), nullptr);
    EXPECT_EQ(joint->getChildShapeB(), nullptr);
    EXPECT_TRUE(b->getJoints().empty());
    joint->prePhysics(0.025f); // no part A to ask about a lift
    EXPECT_EQ(joint->createConstraint(), nullptr);

    applyUpdate(-1, 22);
    EXPECT_TRUE(b->getJoints().empty());
}

TEST_F(ClientRegistry, ShortUpdateChangesNothing) {
    BitStream stream;
    // Two ids and one vector make 20 bytes, where an update needs 80. The ids are valid and could
    // be read, but nothing may be applied until the whole update is there: no link, no position
    // and no new revision.
    stream.write(int32_t(21));
    stream.write(int32_t(22));
    stream.write(Vec3i(1, 1, 1));
    joint->deserializeUpdate(stream);
    EXPECT_EQ(joint->getChildShapeA(), nullptr);
    EXPECT_EQ(joint->getPositionA(), Vec3i(0, 0, 0));
    EXPECT_EQ(joint->getRevision(), 0);
}

TEST(JointLinks, UnlinkOnTheHostMarksTheJointRemoved) {
    auto a = makePart({0, 0, 0});
    auto b = makePart({0, 0, 0});
    auto joint = makeBearing();
    // Both halves of each link are made by hand here, the joint's by setAttachment and the part's
    // by addJoint; setting the attachment alone leaves the part without an entry.
    joint->setAttachmentA({0, 0, 0}, PosZ, PosX, a);
    joint->setAttachmentB({1, 0, 0}, PosZ, PosX, b);
    a->addJoint({0, 0, 0}, joint);
    b->addJoint({1, 0, 0}, joint);
    EXPECT_EQ(joint->otherChild(a), b);
    EXPECT_EQ(joint->otherChild(b), a);
    EXPECT_EQ(joint->otherChild(makePart({0, 0, 0})), nullptr);

    joint->unlink();
    // -1 marks a joint as removed. It is set here because this joint is authoritative, whereas the
    // client copy above kept its revision when it was unlinked.
    EXPECT_EQ(joint->getRevision(), -1);
    EXPECT_TRUE(a->getJoints().empty());
    EXPECT_TRUE(b->getJoints().empty());
}

TEST(JointLinks, UnlinkNeverTakesAnotherJointOffAPart) {
    auto a = makePart({0, 0, 0});
    auto stale = makeBearing(1);
    auto holder = makeBearing(2);
    // stale points at the part, but the part's entry for that cell belongs to holder. unlink must
    // compare the joint and not merely clear the cell, while stale still lets go of the part.
    stale->setAttachmentA({0, 0, 0}, PosZ, PosX, a);
    a->addJoint({0, 0, 0}, holder);
    stale->unlink();
    EXPECT_EQ(a->getJointAt({0, 0, 0}), holder);
    EXPECT_EQ(stale->getChildShapeA(), nullptr);
}

TEST(JointLinks, ReplaceChildShapeReplacesEverySideThatMatches) {
    auto old = makePart({0, 0, 0});
    auto other = makePart({0, 0, 0});
    auto replacement = makePart({0, 0, 0});
    auto both = makeBearing();
    // Both sides name the same part, so the replacement may not stop after the first match.
    both->setAttachmentA({0, 0, 0}, PosZ, PosX, old);
    both->setAttachmentB({1, 0, 0}, PosZ, PosX, old);
    both->replaceChildShape(old, replacement);
    EXPECT_EQ(both->getChildShapeA(), replacement);
    EXPECT_EQ(both->getChildShapeB(), replacement);

    auto one = makeBearing();
    one->setAttachmentA({0, 0, 0}, PosZ, PosX, other);
    one->setAttachmentB({1, 0, 0}, PosZ, PosX, old);
    one->replaceChildShape(old, replacement);
    EXPECT_EQ(one->getChildShapeA(), other);
    EXPECT_EQ(one->getChildShapeB(), replacement);
}

TEST(JointLinks, MarkChangedRaisesTheControllerToo) {
    FakeSeam seam;
    auto joint = makeBearing();
    // Called without a controller first: only the joint's own revision rises. Once a controller is
    // set, its revision goes up along with the joint's.
    joint->markChanged();
    EXPECT_EQ(joint->getRevision(), 1);
    auto fake = std::make_shared<FakeController>();
    joint->setController(asController(fake));
    joint->markChanged();
    EXPECT_EQ(joint->getRevision(), 2);
    EXPECT_EQ(fake->revision, 1);
}

TEST(JointLinks, VisibilityAndPersistenceAskBodyA) {
    auto joint = makeBearing();
    // With no part A there is no body to ask, and the answers default to visible, persistent and
    // body id -1.
    EXPECT_TRUE(joint->isVisibleTo(5));
    EXPECT_TRUE(joint->isPersistent());
    EXPECT_EQ(joint->getBodyAId(), -1);
    auto body = makeBody<StaticBody>(8);
    auto part = makePart({0, 0, 0});
    body->addChildShape(part);
    // The joint finds the body through part A, so the part has to be in the body for its id to
    // appear. Side B stays empty and gives a null body.
    joint->setAttachmentA({0, 0, 0}, PosZ, PosX, part);
    EXPECT_EQ(joint->getBodyA(), body);
    EXPECT_EQ(joint->getBodyAId(), 8);
    EXPECT_EQ(joint->getBodyB(), nullptr);
}

// ---- geometry --------------------------------------------------------------------------------

TEST(JointGeometry, FrameHasTheAxesAsColumnsAndSitsInTheCellCentre) {
    auto joint = makeBearing();
    joint->setAttachmentA({0, 0, 0}, PosZ, PosX, nullptr);
    btTransform frame = joint->getFrameA();
    EXPECT_TRUE(frame.getBasis() == btMatrix3x3::getIdentity());
    // Cells are 0.25 wide, which puts the centre of cell 0 at 0.125.
    EXPECT_EQ(frame.getOrigin(), btVector3(0.125f, 0.125f, 0.125f));

    joint->setAttachmentB({4, -1, 2}, PosX, PosY, nullptr);
    frame = joint->getFrameB();
    // The columns are x, y and z, with y computed as z cross x: (1, 0, 0) x (0, 1, 0) = (0, 0, 1).
    // The origin is cell * 0.25 + 0.125 for each axis, so (4, -1, 2) gives (1.125, -0.125, 0.625).
    EXPECT_EQ(frame.getBasis().getColumn(0), btVector3(0, 1, 0));
    EXPECT_EQ(frame.getBasis().getColumn(1), btVector3(0, 0, 1));
    EXPECT_EQ(frame.getBasis().getColumn(2), btVector3(1, 0, 0));
    EXPECT_EQ(frame.getOrigin(), btVector3(1.125f, -0.125f, 0.625f));
}

TEST(JointGeometry, CellBoxRunsAlongZAxisA) {
    struct Case {
        int32_t length; // 0: a bearing
        Vec3i position;
        Vec3i zAxis;
        Vec3i extents;
        Vec3i anchor;
    };
    // A spring covers length + 1 cells along its z axis, a bearing one, and the extent carries the
    // axis's sign. With a negative axis the anchor moves one cell against it, to the far edge of
    // the first cell: length 3 at x = 5 along -x gives anchor 6 and extent -4, which covers cells
    // 2 to 5.
    const Case cases[] = {
        {3, {5, 0, 0}, NegX, {-4, 1, 1}, {6, 0, 0}},
        {2, {0, 0, 0}, PosZ, {1, 1, 3}, {0, 0, 0}},
        {0, {1, 2, 3}, Vec3i(0, -1, 0), {1, -1, 1}, {1, 3, 3}},
    };
    for (const Case& c : cases) {
        std::shared_ptr<Joint> joint;
        if (c.length > 0) {
            joint = makeSpring(c.length);
        } else {
            joint = makeBearing();
        }
        joint->setAttachmentA(c.position, c.zAxis, PosX, nullptr);
        BlockBox box;
        Vec3i anchor;
        joint->getCellBox(box, anchor);
        EXPECT_EQ(box.extents(), c.extents) << c.length;
        EXPECT_EQ(box.faces, 0);
        EXPECT_EQ(anchor, c.anchor) << c.length;
    }
}

TEST(JointGeometry, QuarterTurnMovesABearingToTheCellItLandsIn) {
    auto joint = makeBearing();
    joint->setAttachmentA({1, 0, 0}, PosX, PosY, nullptr);
    // The corner (1, 0, 0) turns to (0, 1, 0), but the x axis now points to -x, and a negative
    // axis moves the cell one step that way, to (-1, 1, 0). The cell's centre confirms it: (1.5,
    // 0.5) in cells turns to (-0.5, 1.5), which lies in cell (-1, 1).
    joint->transformAttachmentA(btTransform(btQuaternion(btVector3(0, 0, 1), SIMD_HALF_PI)));
    EXPECT_EQ(joint->getPositionA(), Vec3i(-1, 1, 0));
    EXPECT_EQ(joint->getZAxisA(), PosY);
    EXPECT_EQ(joint->getXAxisA(), NegX);
    EXPECT_EQ(joint->getRevision(), 1);

    // Side B with a translation of one cell up: no axis points down, so no step.
    joint->setAttachmentB({2, 3, 4}, PosZ, PosX, nullptr);
    // A shift of 0.25 is one cell, so z goes from 4 to 5. Each transform raises the revision by
    // one.
    joint->transformAttachmentB(btTransform(btQuaternion::getIdentity(), btVector3(0, 0, 0.25f)));
    EXPECT_EQ(joint->getPositionB(), Vec3i(2, 3, 5));
    EXPECT_EQ(joint->getRevision(), 2);
}

TEST(JointGeometry, PickShapeIsAThinDiscForABearingAndARodForASpring) {
    auto bearing = makeBearing();
    bearing->setAttachmentA({0, 0, 0}, PosZ, PosX, nullptr);
    btTransform where;
    auto disc = bearing->createPickShape(where);
    ASSERT_NE(disc, nullptr);
    // The cast is unchecked: it holds only as long as pick shapes are cylinders along z.
    auto* cylinder = static_cast<btCylinderShapeZ*>(disc.get());
    EXPECT_FLOAT_EQ(cylinder->getMargin(), 0.0f);
    EXPECT_NEAR(cylinder->getHalfExtentsWithMargin().x(), 0.121f, 1e-6f);
    EXPECT_NEAR(cylinder->getHalfExtentsWithMargin().z(), 0.011f, 1e-6f);
    // The disc lies on the face where the cell begins, at z = 0, and not in the cell's centre at
    // 0.125.
    EXPECT_EQ(where.getOrigin(), btVector3(0.125f, 0.125f, 0.0f));

    auto spring = makeSpring(4);
    spring->setAttachmentA({0, 0, 0}, PosZ, PosX, nullptr);
    auto rod = spring->createPickShape(where);
    cylinder = static_cast<btCylinderShapeZ*>(rod.get());
    // Four cells are 1.0 long, so the rod is centred at 0.5, and its half length of 0.496 stays
    // slightly short of both ends.
    EXPECT_NEAR(cylinder->getHalfExtentsWithMargin().z(), 0.496f, 1e-6f);
    EXPECT_EQ(where.getOrigin(), btVector3(0.125f, 0.125f, 0.5f));
}

// ---- registry ------------------------------------------------------------------------------

TEST(JointRegistry, FactoriesMakeRegisteredJointsOnlyOnTheHost) {
    JointData data;
    data.uuid = bearingItem;
    data.colour = 0x12345678u;
    data.length = 3;
    {
        // Runs in its own scope, so the client registry is gone before a host is set up. The
        // factories must return null here and leave the joint list empty.
        GOMBase client(nullptr);
        client.initialize();
        EXPECT_EQ(client.createRotationalJoint(data), nullptr);
        EXPECT_EQ(client.createSpringJoint(data), nullptr);
        EXPECT_TRUE(client.getJoints().empty());
    }
    RecordingHost host;
    GOMBase registry(nullptr);
    registry.initialize();
    // Fixes the next id at 40. Bearings and springs draw from the same counter, so the three calls
    // yield 40, 41 and 42 in the order they are made.
    registry.setNextObjectId(1, 40);
    auto bearing = registry.createRotationalJoint(data);
    auto spring = registry.createSpringJoint(data);
    auto other = registry.createRotationalJoint(data);
    ASSERT_NE(bearing, nullptr);
    ASSERT_NE(spring, nullptr);
    EXPECT_EQ(bearing->getId(), 40);
    EXPECT_EQ(spring->getId(), 41);
    EXPECT_EQ(registry.findJoint(41), spring);
    EXPECT_EQ(bearing->getJointKind(), Joint::KindBearing);
    EXPECT_EQ(spring->getJointKind(), Joint::KindSpring);
    EXPECT_EQ(spring->getLength(), 3);
    EXPECT_EQ(bearing->getUuid(), bearingItem);
    EXPECT_EQ(bearing->getColour(), 0x12345678u);
    // The factory has already called init, so the caller need not; a new joint starts at revision
    // 0.
    EXPECT_EQ(bearing->getSelf(), bearing);
    EXPECT_EQ(bearing->getRevision(), 0);
    EXPECT_EQ(registry.countJoints(Joint::KindBearing), 2);
    EXPECT_EQ(registry.countJoints(Joint::KindSpring), 1);
    EXPECT_EQ(other->getId(), 42);
}
