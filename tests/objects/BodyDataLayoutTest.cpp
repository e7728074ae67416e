// Create, update and state data of the three body kinds, byte for byte, and what reading them
// does to a body, its lift and its physics.

#include "ObjectModelTestSupport.h"

#include "objects/model/BodyCarrier.h"
#include "objects/model/GOMBase.h"
#include "objects/model/GhostBody.h"
#include "objects/model/ServerTickOffsetSource.h"
#include "objects/physics/BodyPhysicsProxy.h"
#include "objects/physics/PhysicsBase.h"
#include "platform/peer/BitStream.h"

#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <LinearMath/btMotionState.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace objtest;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

Bytes bytesOf(const BitStream& stream) {
    return Bytes(stream.getData(), stream.getData() + stream.getNumberOfBytesUsed());
}

// Big-endian bytes of a float, appended.
void appendFloat(Bytes& out, float value) {
    // Copying the bits and shifting from the top gives the same bytes on a host of either byte
    // order: 1.0f is 0x3F800000 and becomes 3F 80 00 00.
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(bits >> shift));
    }
}

void appendU32(Bytes& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

BitStream streamOf(const Bytes& bytes) {
    return BitStream(bytes.data(), bytes.size(), true); // a copy: the bytes may be a temporary
}

btTransform at(float x, float y, float z) {
    return btTransform(btQuaternion::getIdentity(), btVector3(x, y, z));
}

// The pose a body takes when the one it read cannot be used: no rotation, origin 16 up the z axis.
void expectFallbackPose(const btTransform& transform) {
    EXPECT_TRUE(transform.getBasis() == btMatrix3x3::getIdentity());
    EXPECT_EQ(transform.getOrigin(), btVector3(0.0f, 0.0f, 16.0f));
}

// A client-side body as the receiver makes it: constructor without arguments, create data read
// with the authoritative flag false, init, one part so that updates raise the revision.
template <class Kind>
std::shared_ptr<RigidBody> makeReplica(bool authoritative = false) {
    // No create data is read here, so the body keeps the id -1 that it was constructed with; the
    // lift tests see that id in their call records.
    std::shared_ptr<RigidBody> body = makeAligned<Kind>();
    body->setAuthoritative(authoritative);
    body->init(body);
    body->addChildShape(makePart({0, 0, 0}));
    return body;
}

// The dynamic body's update of the worked example: origin (1, 2, 3), identity rotation, tag of
// sent revision 130.
const Bytes DynamicUpdateExample = {
    0x3F, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // w, z, y, x
    0x3F, 0x80, 0x00, 0x00,                         // x = 1
    0x40, 0x00, 0x00, 0x00,                         // y = 2
    0x40, 0x40, 0x00, 0x00,                         // z = 3
    0x82,                                           // (130 & 127) + 128
};

} // namespace

// ---- dynamic body update ---------------------------------------------------------------------

TEST(BodyDataLayoutTest, DynamicUpdateMatchesTheWorkedExample) {
    auto body = makeBody<DynamicBody>(3, at(1, 2, 3));
    // Only the low 7 bits of the sent revision travel: 130 & 127 is 2, and the top bit is set on
    // top of that, giving 0x82.
    body->setSentRevision(130);
    BitStream stream;
    body->serializeUpdate(0, stream, false);
    EXPECT_EQ(bytesOf(stream), DynamicUpdateExample);
}

TEST(BodyDataLayoutTest, DynamicUpdateIsReadBackWithTheTag) {
    for (const bool authoritative : {false, true}) {
        auto body = makeReplica<DynamicBody>(authoritative);
        // Taken after makeReplica has added its part, so the comparison below measures the update
        // alone.
        const int32_t revision = body->getRevision();
        BitStream stream = streamOf(DynamicUpdateExample);
        body->deserializeUpdate(stream);
        EXPECT_EQ(stream.getNumberOfUnreadBits(), 0u);
        EXPECT_TRUE(body->getTransform().getBasis() == btMatrix3x3::getIdentity());
        EXPECT_EQ(body->getTransform().getOrigin(), btVector3(1.0f, 2.0f, 3.0f));
        // An authoritative body applies the pose but keeps its own sent revision, still 0. A
        // replica takes over the tag without its top bit, so it holds 2 and not the sender's 130.
        EXPECT_EQ(body->getSentRevision(), authoritative ? 0 : 2) << "authoritative " << authoritative;
        EXPECT_EQ(body->getRevision(), revision + 1);
    }
}

TEST(BodyDataLayoutTest, DynamicUpdateWithAQuarterTurnKeepsTheRotation) {
    const btTransform turned(btQuaternion(btVector3(0, 0, 1), SIMD_HALF_PI), btVector3(-4.0f, 0.5f, 7.25f));
    auto host = makeBody<DynamicBody>(3, turned);
    BitStream stream;
    host->serializeUpdate(0, stream, false);
    // 16 bytes of quaternion, 12 of origin and 1 of tag.
    ASSERT_EQ(stream.getNumberOfBytesUsed(), 29u);
    auto replica = makeReplica<DynamicBody>();
    replica->deserializeUpdate(stream);
    const btQuaternion read = replica->getTransform().getRotation();
    // A quaternion and its negation are the same rotation, so the sign of the dot product is
    // dropped. The tolerance covers the conversions between matrix and quaternion; the origin
    // travels as plain floats and is compared exactly.
    EXPECT_NEAR(std::fabs(read.dot(turned.getRotation())), 1.0f, 1e-6f);
    EXPECT_EQ(replica->getTransform().getOrigin(), turned.getOrigin());
}

// Any unusable component of the pose sends the body to the fallback pose; the tag and the
// revision rule still apply.
TEST(BodyDataLayoutTest, DynamicUpdateWithAnUnusablePoseFallsBack) {
    // Each row spoils one part of the pose. The zero quaternion is finite but has no direction, so
    // checking for finite numbers alone would let it through.
    struct Case {
        const char* name;
        float q[4]; // x, y, z, w
        float origin[3];
    };
    const Case cases[] = {
        {"quaternion x NaN", {NaN, 0, 0, 1}, {1, 2, 3}},    {"quaternion y NaN", {0, NaN, 0, 1}, {1, 2, 3}},
        {"quaternion z NaN", {0, 0, NaN, 1}, {1, 2, 3}},    {"quaternion w NaN", {0, 0, 0, NaN}, {1, 2, 3}},
        {"quaternion infinite", {0, 0, Inf, 1}, {1, 2, 3}}, {"quaternion zero", {0, 0, 0, 0}, {1, 2, 3}},
        {"origin x NaN", {0, 0, 0, 1}, {NaN, 2, 3}},        {"origin y NaN", {0, 0, 0, 1}, {1, NaN, 3}},
        {"origin z NaN", {0, 0, 0, 1}, {1, 2, NaN}},        {"origin infinite", {0, 0, 0, 1}, {1, -Inf, 3}},
    };
    for (const Case& c : cases) {
        Bytes bytes;
        // The quaternion goes out as w, z, y, x, hence the loop from 3 down to 0, while the origin
        // that follows is in x, y, z order.
        for (int i = 3; i >= 0; --i) {
            appendFloat(bytes, c.q[i]);
        }
        for (float v : c.origin) {
            appendFloat(bytes, v);
        }
        // The tag byte for sent revision 5: 5 + 128. It stays valid in each row, so the body must
        // record it even though the pose is refused.
        bytes.push_back(0x85);
        auto body = makeReplica<DynamicBody>();
        const int32_t revision = body->getRevision();
        BitStream stream = streamOf(bytes);
        body->deserializeUpdate(stream);
        SCOPED_TRACE(c.name);
        expectFallbackPose(body->getTransform());
        EXPECT_EQ(body->getSentRevision(), 5);
        EXPECT_EQ(body->getRevision(), revision + 1);
    }
}

TEST(BodyDataLayoutTest, ShortDynamicUpdateChangesOnlyTheRevision) {
    auto body = makeReplica<DynamicBody>();
    body->setTransform(at(5, 6, 7));
    // A value that differs from the 2 in the example's tag, so a tag that was applied by mistake
    // would show.
    body->setSentRevision(9);
    // Drops the tag byte alone, leaving 28 of 29 bytes. The pose is complete in them, yet it must
    // not be applied: an update counts as a whole or not at all.
    const Bytes cut(DynamicUpdateExample.begin(), DynamicUpdateExample.end() - 1);
    BitStream stream = streamOf(cut);
    body->deserializeUpdate(stream);
    EXPECT_EQ(body->getTransform().getOrigin(), btVector3(5, 6, 7));
    EXPECT_EQ(body->getSentRevision(), 9);
}

// ---- static body create and update ----------------------------------------------------------

TEST(BodyDataLayoutTest, StaticCreateIsTheIdAndTheTransformAsOneUnit) {
    auto body = makeBody<StaticBody>(7, at(1, 2, 3));
    BitStream stream;
    body->serializeCreate(0, stream);
    Bytes expected;
    // The id takes 4 bytes and the 16 floats below take 64. The fourth float of the origin and of
    // each row is padding of Bullet's vectors and is written as 0 here.
    appendU32(expected, 7);
    // Sixteen floats in reverse memory order: origin (fourth, z, y, x), then rows 2, 1, 0,
    // each (fourth, z, y, x).
    for (float v : {0.0f, 3.0f, 2.0f, 1.0f})
        appendFloat(expected, v);
    for (float v : {0.0f, 1.0f, 0.0f, 0.0f})
        appendFloat(expected, v);
    for (float v : {0.0f, 0.0f, 1.0f, 0.0f})
        appendFloat(expected, v);
    for (float v : {0.0f, 0.0f, 0.0f, 1.0f})
        appendFloat(expected, v);
    EXPECT_EQ(bytesOf(stream), expected);

    // The replica reads the bytes built by hand and not the stream written above, so a matching
    // mistake in writer and reader cannot cancel out.
    std::shared_ptr<RigidBody> replica = makeAligned<StaticBody>();
    BitStream in = streamOf(expected);
    replica->deserializeCreate(in, false);
    EXPECT_FALSE(replica->isAuthoritative());
    EXPECT_EQ(replica->getId(), 7);
    EXPECT_EQ(replica->getTransform().getOrigin(), btVector3(1, 2, 3));
    EXPECT_TRUE(replica->getTransform().getBasis() == btMatrix3x3::getIdentity());
}

TEST(BodyDataLayoutTest, StaticCreateRoundTripsATurnedTransform) {
    const btTransform turned(btQuaternion(btVector3(1, 2, 3).normalized(), 0.7f),
                             btVector3(-12.5f, 3.25f, 40.0f));
    auto body = makeBody<StaticBody>(11, turned);
    BitStream stream;
    body->serializeCreate(0, stream);
    ASSERT_EQ(stream.getNumberOfBytesUsed(), 68u);
    std::shared_ptr<RigidBody> replica = makeAligned<StaticBody>();
    replica->deserializeCreate(stream, true);
    EXPECT_TRUE(replica->isAuthoritative());
    // Exact equality holds because the matrix itself is sent, float by float. The dynamic update
    // goes through a quaternion and can only be compared with a tolerance.
    EXPECT_TRUE(replica->getTransform() == turned);
}

// Each of the nine rotation elements and three origin components, not finite, sends the body to
// the fallback pose; the fourth floats of the unit carry nothing and are ignored.
TEST(BodyDataLayoutTest, StaticCreateWithAnUnusableTransformFallsBack) {
    // A turned pose differs from the fallback in basis and origin, so the two outcomes below
    // cannot be confused.
    const btTransform turned(btQuaternion(btVector3(0, 0, 1), 0.3f), btVector3(1, 2, 3));
    Bytes good;
    {
        auto body = makeBody<StaticBody>(7, turned);
        BitStream stream;
        body->serializeCreate(0, stream);
        good = bytesOf(stream);
    }
    // Float k of the unit in memory order sits at byte 4 + (15 - k) * 4.
    auto withFloat = [&](int k, float value) {
        Bytes bytes = good;
        Bytes replacement;
        appendFloat(replacement, value);
        // Float 12 is the origin's x: 4 + (15 - 12) * 4 is byte 16, after the id and the origin's
        // fourth, z and y. Float 0 lands on byte 64, the last four of the 68.
        std::copy(replacement.begin(), replacement.end(), bytes.begin() + 4 + (15 - k) * 4);
        return bytes;
    };
    for (int k = 0; k < 16; ++k) {
        for (float bad : {NaN, Inf}) {
            std::shared_ptr<RigidBody> replica = makeAligned<StaticBody>();
            BitStream stream = streamOf(withFloat(k, bad));
            replica->deserializeCreate(stream, false);
            SCOPED_TRACE(k);
            EXPECT_EQ(replica->getId(), 7);
            // Floats 3, 7, 11 and 15 are the padding of the three rows and the origin. A bad value
            // there must leave the pose exactly as sent.
            if (k % 4 == 3) {
                EXPECT_TRUE(replica->getTransform() == turned);
            } else {
                expectFallbackPose(replica->getTransform());
            }
        }
    }
}

TEST(BodyDataLayoutTest, CreateDataOfDynamicAndGhostBodiesIsTheIdAlone) {
    // Four different bytes make the order visible: the highest comes first.
    auto dynamicBody = makeBody<DynamicBody>(0x01020304, at(1, 2, 3));
    auto ghost = makeBody<GhostBody>(19, at(1, 2, 3));
    BitStream a;
    dynamicBody->serializeCreate(0, a);
    EXPECT_EQ(bytesOf(a), (Bytes{0x01, 0x02, 0x03, 0x04}));
    BitStream b;
    ghost->serializeCreate(0, b);
    EXPECT_EQ(bytesOf(b), (Bytes{0x00, 0x00, 0x00, 0x13}));
    BitStream c;
    ghost->serializeUpdate(0, c, true);
    // Counted in bits, so that not even a single flag bit goes unnoticed: a ghost writes neither
    // update nor state.
    EXPECT_EQ(c.getNumberOfBitsUsed(), 0u);
    BitStream d;
    ghost->serializeState(0, d);
    EXPECT_EQ(d.getNumberOfBitsUsed(), 0u);
}

TEST(BodyDataLayoutTest, KindTable) {
    auto staticBody = makeBody<StaticBody>(1);
    auto dynamicBody = makeBody<DynamicBody>(2);
    // The cast down to the concrete kind is needed for setOwner; the owner then decides
    // visibility, so 77 sees the ghost and 78 does not.
    auto ghost = std::static_pointer_cast<GhostBody>(makeBody<GhostBody>(3));
    ghost->setOwner(77);

    EXPECT_EQ(staticBody->getTypeId(), 1);
    EXPECT_EQ(dynamicBody->getTypeId(), 2);
    EXPECT_EQ(ghost->getTypeId(), 19);
    // -1 is the lift id of a body on no lift, which isOnLift agrees with.
    EXPECT_EQ(std::static_pointer_cast<StaticBody>(staticBody)->getLiftId(), -1);
    EXPECT_FALSE(staticBody->isOnLift());
    EXPECT_TRUE(ghost->isVisibleTo(77));
    EXPECT_FALSE(ghost->isVisibleTo(78));
    EXPECT_FALSE(ghost->isPersistent());
    EXPECT_TRUE(staticBody->isPersistent() && dynamicBody->isPersistent());
    EXPECT_EQ(staticBody->sendInterval(), NeverSendInterval);
    EXPECT_EQ(ghost->sendInterval(), NeverSendInterval);
    EXPECT_EQ(dynamicBody->sendInterval(), 0.5f);
    EXPECT_FALSE(staticBody->hasStateUpdates());
    // A dynamic body's state falls due at once after an update went out.
    dynamicBody->markSynced();
    // The state is not due after markSynced, so the true result below can only come from
    // onUpdateSent.
    EXPECT_FALSE(dynamicBody->hasStateUpdates());
    dynamicBody->onUpdateSent();
    EXPECT_TRUE(dynamicBody->hasStateUpdates());
}

namespace {

// A lift as a static body sees it: a registered object of kind 5 that records what it was
// asked to do and, when authoritative, writes the body's lift id.
class RecordingLift : public NetObj, public BodyCarrier {
public:
    explicit RecordingLift(int32_t id_) : id(id_) {}
    int32_t getId() const override { return id; }
    int32_t getKind() const override { return NetObjKindLift; }
    uint8_t getTypeId() const override { return NetTypeLift; }
    int32_t getSyncState() const override { return SyncStateNone; }
    void markSynced() override {}

    void attachBody(const std::shared_ptr<RigidBody>& body) override {
        calls.push_back("attach " + std::to_string(body->getId()) + " to " + std::to_string(id));
        // A lift without authority only records the call and leaves the lift id to the body's own
        // reading code. An authoritative one also raises the body's revision, which the revision
        // checks of the tests have to count.
        if (isAuthoritative()) {
            body->incrementRevision();
            std::static_pointer_cast<StaticBody>(body)->setLiftId(id);
        }
    }
    float travelToLevel() const override { return 0.0f; }
    void detachBody(const std::shared_ptr<RigidBody>& body) override {
        calls.push_back("detach " + std::to_string(body->getId()) + " from " + std::to_string(id));
        if (isAuthoritative()) {
            body->incrementRevision();
            std::static_pointer_cast<StaticBody>(body)->setLiftId(-1);
        }
    }

    int32_t id;
    // One entry per attach or detach in call order, so a test can compare the whole history,
    // including calls that must not happen.
    std::vector<std::string> calls;
};

// The cast turns -1, no lift, into FF FF FF FF, the same four bytes that a body without a lift
// writes.
Bytes liftUpdate(int32_t liftId) {
    Bytes bytes;
    appendU32(bytes, static_cast<uint32_t>(liftId));
    return bytes;
}

} // namespace

TEST(BodyDataLayoutTest, StaticUpdateIsTheLiftId) {
    auto body = makeBody<StaticBody>(1);
    std::static_pointer_cast<StaticBody>(body)->setLiftId(5);
    BitStream stream;
    body->serializeUpdate(0, stream, false);
    EXPECT_EQ(bytesOf(stream), liftUpdate(5));
    auto none = makeBody<StaticBody>(2);
    BitStream other;
    none->serializeUpdate(0, other, true);
    EXPECT_EQ(bytesOf(other), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
}

// A static body learns and loses its lift through its update and leaves it when removed.
TEST(BodyDataLayoutTest, StaticUpdateMovesTheBodyOnAndOffLifts) {
    // The body is never handed this registry, yet it finds lifts 5 and 6 through it by id, so the
    // registry has to be set up and filled before the first update is read.
    GOMBase registry(nullptr);
    registry.initialize();
    std::vector<std::shared_ptr<RecordingLift>> lifts;
    for (int32_t id : {5, 6}) {
        auto lift = makeAligned<RecordingLift>(id);
        // These lifts do not write the lift id, so the values checked below must come from the
        // body itself.
        lift->setAuthoritative(false);
        ASSERT_TRUE(registry.addLift(lift));
        lifts.push_back(lift);
    }
    auto body = makeReplica<StaticBody>();
    auto* kind = static_cast<StaticBody*>(body.get());
    // Reads one update and checks that the revision rises by exactly one, whether or not the lift
    // changes.
    auto apply = [&](int32_t liftId) {
        BitStream stream = streamOf(liftUpdate(liftId));
        const int32_t revision = body->getRevision();
        body->deserializeUpdate(stream);
        EXPECT_EQ(body->getRevision(), revision + 1);
    };

    apply(5); // onto lift 5
    EXPECT_EQ(kind->getLiftId(), 5);
    EXPECT_TRUE(body->isOnLift());
    // Lift 5 gets no detach call on a direct move; its record at the end shows two attaches in a
    // row.
    apply(6); // straight to lift 6: only attached there
    EXPECT_EQ(kind->getLiftId(), 6);
    apply(-1); // off the lift
    EXPECT_EQ(kind->getLiftId(), -1);
    // The unknown id is neither kept nor turned into -1: the body stores 0.
    apply(9); // a lift that is not registered: on no lift
    EXPECT_EQ(kind->getLiftId(), 0);
    apply(0); // the same id again: nothing but the revision
    EXPECT_EQ(kind->getLiftId(), 0);
    apply(5);
    // Removal carries no data of its own here. The body has to leave lift 5 by itself, which adds
    // the final detach.
    BitStream removal;
    body->deserializeRemove(removal);

    // The -1 in these entries is the body's id, not a lift id. Lift 5 was attached by the first
    // and the last apply and detached by the removal; the refused id 9 and the repeated 0 left no
    // call on either lift.
    EXPECT_EQ(lifts[0]->calls,
              (std::vector<std::string>{"attach -1 to 5", "attach -1 to 5", "detach -1 from 5"}));
    EXPECT_EQ(lifts[1]->calls, (std::vector<std::string>{"attach -1 to 6", "detach -1 from 6"}));
}

TEST(BodyDataLayoutTest, AuthoritativeLiftWritesTheLiftIdItself) {
    GOMBase registry(nullptr);
    registry.initialize();
    // Unlike the lifts of the previous test this one keeps its authority, so its attachBody writes
    // the lift id and raises the revision.
    auto lift = makeAligned<RecordingLift>(5);
    ASSERT_TRUE(registry.addLift(lift));
    auto body = makeReplica<StaticBody>(true);
    BitStream stream = streamOf(liftUpdate(5));
    const int32_t revision = body->getRevision();
    body->deserializeUpdate(stream);
    EXPECT_EQ(static_cast<StaticBody*>(body.get())->getLiftId(), 5);
    EXPECT_EQ(body->getRevision(), revision + 2); // the lift marked it changed, then the update rule
}

TEST(BodyDataLayoutTest, MergeShiftsPartsByTheRoundedOriginDifference) {
    auto target = std::static_pointer_cast<StaticBody>(makeBody<StaticBody>(1, at(0, 0, 0)));
    // A cell is 0.25 units wide, so the origin difference (1, 0.26, -0.3) is (4, 1.04, -1.2) cells
    // and rounds to (4, 1, -1). The merge adds that to each part's position.
    auto source = makeBody<StaticBody>(2, at(1.0f, 0.26f, -0.3f));
    source->addChildShape(makePart({0, 0, 0}, {1, 1, 1}, FacesAll, 10));
    source->addChildShape(makePart({2, 0, 0}, {1, 1, 1}, FacesAll, 11, {1, 0, 0}, {0, 1, 0}));
    target->addChildShape(makePart({-5, 0, 0}, {1, 1, 1}, FacesAll, 12));

    target->mergeFrom(std::static_pointer_cast<StaticBody>(source));

    EXPECT_EQ(source->getChildShapeCount(), 0u);
    ASSERT_EQ(target->getChildShapeCount(), 3u);
    // Last part first.
    EXPECT_EQ(target->getChildShape(1)->getId(), 11);
    // (2, 0, 0) + (4, 1, -1). The part's axes stay as they were, since the merge only shifts.
    EXPECT_EQ(target->getChildShape(1)->getPosition(), Vec3i(6, 1, -1));
    EXPECT_EQ(target->getChildShape(1)->getZAxis(), Vec3i(1, 0, 0));
    EXPECT_EQ(target->getChildShape(2)->getId(), 10);
    EXPECT_EQ(target->getChildShape(2)->getPosition(), Vec3i(4, 1, -1));
    // The part's link to its body must follow the move, or it would still point to the emptied
    // source.
    EXPECT_EQ(target->getChildShape(2)->getBody(), target);

    // Negative halves round away from zero: -0.125 is -0.5 cells, which becomes -1.
    auto low = makeBody<StaticBody>(3, at(0.0f, -0.125f, 0.124f));
    low->addChildShape(makePart({0, 0, 0}));
    target->mergeFrom(std::static_pointer_cast<StaticBody>(low));
    // z is 0.124 / 0.25 = 0.496 cells, just under the half, and becomes 0.
    EXPECT_EQ(target->getChildShape(3)->getPosition(), Vec3i(0, -1, 0));
}

// ---- dynamic body state ----------------------------------------------------------------------

namespace {

// A physics world that only registers proxies, with a step count the test sets.
class SteppedPhysics : public PhysicsBase {
public:
    int32_t getStepCount() const override { return steps; }
    int32_t steps = 0;
};

// Makes itself the global tick offset source for its lifetime, so code that asks the instance gets
// the number a test has set. An offset of 0 stands for none measured yet.
class FixedTickOffset : public ServerTickOffsetSource {
public:
    FixedTickOffset() { setInstance(this); }
    ~FixedTickOffset() {
        // Clears the global pointer only while it still names this object, so a source installed
        // later is not thrown out.
        if (getInstance() == this) {
            setInstance(nullptr);
        }
    }
    // The instance pointer holds the address of one object, so a copy would exist without being
    // the registered source.
    FixedTickOffset(const FixedTickOffset&) = delete;
    FixedTickOffset& operator=(const FixedTickOffset&) = delete;
    int32_t getServerTickOffset() override { return offset; }
    int32_t offset = 0;
};

// Sets up a replica of a dynamic body, id 4, registered and with live physics, ready to read
// states. Its sent revision is 4, so a state whose tag is 4 is applied and a state with another
// tag is not.
class DynamicStateTest : public ::testing::Test {
protected:
    DynamicStateTest() : physics(makeAligned<SteppedPhysics>()), registry(physics) {
        registry.initialize();
        body = makeReplica<DynamicBody>();
        // Create data of a dynamic body is its id alone, here 4 as four big-endian bytes.
        BitStream create = streamOf({0, 0, 0, 4});
        body->deserializeCreate(create, false);
        body->setTransform(at(0, 0, 2));
        registry.addBody(body);
        proxy = body->createPhysics();
        physics->addBody(proxy);
        body->setSentRevision(4);
    }

    // A state with the given tag byte: rotation about z, position, velocities.
    static Bytes state(uint8_t flags, const btVector3& position, const btVector3& linear,
                       const btVector3& angular, const btQuaternion& rotation = btQuaternion::getIdentity()) {
        Bytes bytes;
        for (float v : {rotation.w(), rotation.z(), rotation.y(), rotation.x()})
            appendFloat(bytes, v);
        // Each vector is written as four floats, a zero first and then z, y, x. With the
        // quaternion that makes 64 bytes, and the flag byte is the 65th.
        for (const btVector3* vector : {&position, &linear, &angular}) {
            for (float v : {0.0f, vector->z(), vector->y(), vector->x()})
                appendFloat(bytes, v);
        }
        // The top bit says that the body is awake and the low 7 bits are the tag: 0x80 + 4 is
        // awake under tag 4.
        bytes.push_back(flags);
        return bytes;
    }

    void read(uint32_t tick, const Bytes& bytes) {
        BitStream stream = streamOf(bytes);
        body->deserializeState(tick, stream);
        // The whole state must be consumed even when it is not applied, or whatever follows it in
        // a stream would be read from the wrong place.
        EXPECT_EQ(stream.getNumberOfUnreadBits(), 0u);
    }

    btRigidBody& simulated() { return *proxy->getRigidBody(); }

    // Members are built in the order of declaration, and the registry takes the physics in its
    // constructor, so physics has to stay in front of it.
    std::shared_ptr<SteppedPhysics> physics;
    GOMBase registry;
    FixedTickOffset tickOffset;
    std::shared_ptr<RigidBody> body;
    std::shared_ptr<BodyPhysicsProxy> proxy;
};

} // namespace

TEST_F(DynamicStateTest, StateWithoutPhysicsIsIdentityZerosAndAwake) {
    auto loose = makeBody<DynamicBody>(99);
    loose->setSentRevision(131);
    BitStream stream;
    loose->serializeState(0, stream);
    // A w of 1 makes the identity rotation; the resize fills the rest of the rotation, the
    // position and both velocities with zeros.
    Bytes expected = {0x3F, 0x80, 0x00, 0x00};
    expected.resize(64, 0x00);
    // The tag of 131 is 131 & 127 = 3, and the awake bit is set although there is no physics to
    // ask.
    expected.push_back(0x80 + 3);
    EXPECT_EQ(bytesOf(stream), expected);
}

TEST_F(DynamicStateTest, StateCarriesTheCentreOfMassPoseAndVelocities) {
    const btTransform pose(btQuaternion(btVector3(0, 0, 1), 0.5f), btVector3(1.5f, -2.0f, 3.25f));
    simulated().setCenterOfMassTransform(pose);
    simulated().setLinearVelocity(btVector3(1, 2, 3));
    simulated().setAngularVelocity(btVector3(-1, 0.5f, 0));
    body->setSentRevision(260); // tag 4
    BitStream stream;
    body->serializeState(0, stream);
    // Taken from the pose's matrix, as the body has to do it too. The quaternion the pose was
    // built from could differ in the last bit and break the byte comparison.
    const btQuaternion q = pose.getRotation();
    EXPECT_EQ(bytesOf(stream),
              state(0x80 + 4, pose.getOrigin(), btVector3(1, 2, 3), btVector3(-1, 0.5f, 0), q));

    simulated().setActivationState(ISLAND_SLEEPING);
    BitStream sleeping;
    body->serializeState(0, sleeping);
    // The tag stays 4 and only the top bit is gone: 0x04 and not 0x84.
    EXPECT_EQ(bytesOf(sleeping).back(), 4);
}

TEST_F(DynamicStateTest, StateUnderAnotherTagOnlyRecordsTheTag) {
    // Tag 5 against the body's sent revision 4: this state belongs to an update the body has not
    // seen.
    const Bytes moved = state(0x80 + 5, btVector3(7, 8, 9), btVector3(1, 0, 0), btVector3(0, 0, 0));
    const btTransform before = simulated().getWorldTransform();
    read(0, moved);
    EXPECT_TRUE(simulated().getWorldTransform() == before);
    EXPECT_EQ(proxy->getCorrectionWeight(), 0.0f);
    EXPECT_EQ(body->getSentRevision(), 5);

    // The same bytes once more. The first read has recorded tag 5, so now the tags agree and the
    // pose, the velocity and a full correction weight are set.
    read(0, moved);
    EXPECT_EQ(simulated().getWorldTransform().getOrigin(), btVector3(7, 8, 9));
    EXPECT_EQ(simulated().getLinearVelocity(), btVector3(1, 0, 0));
    EXPECT_EQ(proxy->getCorrectionWeight(), 1.0f);
    // The smoothing starts from where the body was shown before the correction.
    EXPECT_TRUE(proxy->getCorrectionTransform() == before);
}

// A step lasts 0.025. For offset 7 and tick 110 the difference is 110 - 100 - 7 = 3, clamped to 1,
// so the pose goes one step back: x = 1 - 4 * 0.025 = 0.9 and z = 3 + 2 * 0.025 = 3.05. Tick 50
// gives -57, clamped to -1, and x becomes 1.1.
TEST_F(DynamicStateTest, StateIsPlacedInTimeByAtMostOneStep) {
    physics->steps = 100;
    const btVector3 position(1, 2, 3);
    const btVector3 velocity(4, 0, -2);
    struct Case {
        int32_t offset;
        uint32_t tick;
        float expectedShift; // in steps, along the velocity
    };
    // d = tick - 100 - offset, clamped to -1 ... 1, the pose carried over -d steps; d = 0
    // without a measured offset.
    const Case cases[] = {
        {7, 107, 0.0f}, {7, 110, -1.0f}, {7, 108, -1.0f}, {7, 106, 1.0f}, {7, 50, 1.0f}, {0, 150, 0.0f},
    };
    for (const Case& c : cases) {
        tickOffset.offset = c.offset;
        read(c.tick, state(0x80 + 4, position, velocity, btVector3(0, 0, 0)));
        const btVector3 expected = position + velocity * (c.expectedShift * 0.025f);
        const btVector3 actual = simulated().getWorldTransform().getOrigin();
        EXPECT_NEAR(actual.x(), expected.x(), 1e-5f) << "offset " << c.offset << " tick " << c.tick;
        EXPECT_NEAR(actual.z(), expected.z(), 1e-5f) << "offset " << c.offset << " tick " << c.tick;
    }
}

TEST_F(DynamicStateTest, StepDifferenceWrapsAndClamps) {
    // The signed local count has wrapped to its lowest value while the server's is 2^31: the
    // same moment, so the offset alone decides.
    EXPECT_EQ(DynamicBody::stepDifference(0x80000000u, std::numeric_limits<int32_t>::min(), 1), -1);
    EXPECT_EQ(DynamicBody::stepDifference(0x80000000u, std::numeric_limits<int32_t>::min(), -1), 1);
    EXPECT_EQ(DynamicBody::stepDifference(0u, 0, -1), 1);
    // 0xFFFFFFFF counts as one step before 0, so the difference is -1 - 1 = -2, clamped to -1, and
    // not a huge step forward.
    EXPECT_EQ(DynamicBody::stepDifference(0xFFFFFFFFu, 0, 1), -1);
    EXPECT_EQ(DynamicBody::stepDifference(12, 10, 2), 0);
    // With offset 0 the answer is 0 however far apart the counts are, here 990 steps.
    EXPECT_EQ(DynamicBody::stepDifference(1000, 10, 0), 0);
}

TEST_F(DynamicStateTest, AwakeFlagHoldsOrReleasesTheBody) {
    // A flag byte of 4 has the awake bit clear. The body is put to sleep and its linear factor
    // goes to zero, which keeps Bullet's forces from moving it.
    read(0, state(4, btVector3(0, 0, 1), btVector3(0, 0, 0), btVector3(0, 0, 0)));
    EXPECT_TRUE(proxy->isSleeping());
    EXPECT_EQ(simulated().getLinearFactor(), btVector3(0, 0, 0));
    // The same pose with the awake bit set has to undo both, or the body would stay frozen.
    read(0, state(0x80 + 4, btVector3(0, 0, 1), btVector3(0, 0, 0), btVector3(0, 0, 0)));
    EXPECT_FALSE(proxy->isSleeping());
    EXPECT_EQ(simulated().getLinearFactor(), btVector3(1, 1, 1));
}

TEST_F(DynamicStateTest, StateWithAComponentNotFiniteIsNotApplied) {
    const btVector3 good(1, 2, 3);
    const btVector3 zero(0, 0, 0);
    const Bytes cases[] = {
        state(0x80 + 5, btVector3(NaN, 2, 3), zero, zero),
        state(0x80 + 5, btVector3(1, 2, Inf), zero, zero),
        state(0x80 + 5, good, btVector3(0, NaN, 0), zero),
        state(0x80 + 5, good, zero, btVector3(0, 0, NaN)),
        state(0x80 + 5, good, zero, zero, btQuaternion(NaN, 0, 0, 1)),
        state(0x80 + 5, good, zero, zero, btQuaternion(0, 0, 0, 0)),
    };
    // Matches the tag of the states below. Under another tag they would be skipped anyway, and the
    // test would not show that the bad component is the reason.
    body->setSentRevision(5);
    const btTransform before = simulated().getWorldTransform();
    for (const Bytes& bytes : cases) {
        read(0, bytes);
        // Nothing of a refused state may get through, so a row with a good position and a bad
        // velocity must leave the position alone as well.
        EXPECT_TRUE(simulated().getWorldTransform() == before);
        EXPECT_EQ(simulated().getLinearVelocity(), zero);
        EXPECT_EQ(body->getSentRevision(), 5);
    }
}

TEST_F(DynamicStateTest, StateForABodyWithoutPhysicsOnlyRecordsTheTag) {
    // Must come before the read: with the proxy out of the physics world there is nothing to
    // correct, yet the tag 9 of the byte 0x89 is still recorded.
    physics->removeBody(proxy);
    read(0, state(0x80 + 9, btVector3(1, 2, 3), btVector3(0, 0, 0), btVector3(0, 0, 0)));
    EXPECT_EQ(body->getSentRevision(), 9);
}
