/*
 * Drives a RigidBody through adding, removing, splitting and moving child shapes, and checks that
 * part indices, body links and neighbour sets still agree afterwards. Neighbour links are stored
 * as indices into the body's part list, so each removal that moves a part into the freed slot must
 * also rewrite the links pointing at it. Connected groups of parts come from labelling that link
 * graph, and a split detaches the groups that do not hold part 0. The remaining tests cover what
 * hangs on membership: revisions, mass, stream data, bounds and the walk from body to body over
 * joints.
 */
#include "ObjectModelTestSupport.h"

#include "platform/peer/BitStream.h"

#include <gtest/gtest.h>

#include <climits>
#include <pthread.h>
#include <set>
#include <vector>

using namespace objtest;

namespace {

// Gives an index list a type, because neither the EXPECT_EQ macro nor its template deduction can
// take a bare braced list.
std::set<int32_t> set(std::initializer_list<int32_t> values) {
    return std::set<int32_t>(values);
}

// Checks the body's invariants: indices, body links and symmetric neighbour links that hold
// exactly the glued pairs.
void expectConsistent(const RigidBody& body) {
    // Recomputes contacts from boxes and positions instead of reading cached state, so a stale
    // link left by a removal shows up as a mismatch.
    const auto& parts = body.getChildShapes();
    for (size_t i = 0; i < parts.size(); ++i) {
        EXPECT_EQ(parts[i]->getIndex(), static_cast<int32_t>(i));
        EXPECT_EQ(parts[i]->getBody().get(), &body);
        for (size_t j = 0; j < parts.size(); ++j) {
            if (i == j) {
                continue;
            }
            // Only a result of 1 counts as glued; for other results a link must be absent. The
            // loops visit both (i, j) and (j, i), so a link that one side has lost fails too.
            const bool glued = testBlockBoxContact(parts[i]->getBlockBox(), parts[i]->getPosition(),
                                                   parts[j]->getBlockBox(), parts[j]->getPosition()) == 1;
            EXPECT_EQ(parts[i]->getNeighbours().count(static_cast<int32_t>(j)) == 1, glued) << i << "-" << j;
        }
    }
}

} // namespace

TEST(RigidBodyTest, TwoTouchingBlocksAreNeighboursAndDoNotSplit) {
    auto body = makeBody();
    auto a = makePart({0, 0, 0});
    auto b = makePart({1, 0, 0});
    body->addChildShape(a);
    body->addChildShape(b);
    EXPECT_EQ(a->getNeighbours(), set({1}));
    EXPECT_EQ(b->getNeighbours(), set({0}));
    // The return value is the number of components, so one group means there is nothing to split.
    EXPECT_EQ(body->computeComponents(), 1);
    std::vector<std::shared_ptr<ChildShape>> out;
    EXPECT_FALSE(body->splitDisconnectedParts(out));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(body->getChildShapeCount(), 2u);
}

TEST(RigidBodyTest, SplitHandsBackTheComponentThatDoesNotHoldPartZero) {
    // P at (0,0,0), Q far away at (5,0,0), R next to P at (1,0,0).
    auto body = makeBody();
    // The order of adding fixes the indices: p is 0, q is 1 and r is 2. The far part sits in the
    // middle on purpose, so that taking it out forces r to move.
    auto p = makePart({0, 0, 0});
    auto q = makePart({5, 0, 0});
    auto r = makePart({1, 0, 0});
    body->addChildShape(p);
    body->addChildShape(q);
    body->addChildShape(r);

    EXPECT_EQ(body->computeComponents(), 2);
    // Labels start at 1. Part 0 and its neighbour 2 form the first group, and part 1, not reached
    // from them, gets label 2.
    EXPECT_EQ(body->getComponents().at(1), set({0, 2}));
    EXPECT_EQ(body->getComponents().at(2), set({1}));
    EXPECT_EQ(p->getComponentLabel(), 1);
    EXPECT_EQ(r->getComponentLabel(), 1);
    EXPECT_EQ(q->getComponentLabel(), 2);

    std::vector<std::shared_ptr<ChildShape>> out;
    ASSERT_TRUE(body->splitDisconnectedParts(out));
    // An assert rather than an expect, since the next lines index into the vector.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], q);
    // A detached part is fully reset: index -1, no body and no neighbours, so no old index can be
    // mistaken for one in a later body.
    EXPECT_EQ(q->getIndex(), -1);
    EXPECT_EQ(q->getBody(), nullptr);
    EXPECT_TRUE(q->getNeighbours().empty());
    ASSERT_EQ(body->getChildShapeCount(), 2u);
    EXPECT_EQ(body->getChildShape(0), p);
    EXPECT_EQ(body->getChildShape(1), r); // R moved into Q's slot
    // Before the split p linked to index 2; r now has index 1, so the link in p had to be
    // rewritten as well.
    EXPECT_EQ(p->getNeighbours(), set({1}));
    EXPECT_EQ(r->getNeighbours(), set({0}));
    expectConsistent(*body);

    // With one group left the call returns false and leaves the vector as it was, still holding q
    // from the first split.
    EXPECT_FALSE(body->splitDisconnectedParts(out));
    EXPECT_EQ(out.size(), 1u);
}

TEST(RigidBodyTest, SplitDetachesFromTheHighestIndexDown) {
    // 0-2 touch, 1-3 touch, nothing else.
    auto body = makeBody();
    auto c0 = makePart({0, 0, 0});
    auto c1 = makePart({10, 0, 0});
    auto c2 = makePart({0, 1, 0});
    auto c3 = makePart({10, 1, 0});
    for (const auto& c : {c0, c1, c2, c3}) {
        body->addChildShape(c);
    }
    std::vector<std::shared_ptr<ChildShape>> out;
    // No computeComponents call comes first: callers of the split need not label the parts
    // themselves. Groups are {0, 2}, which stays, and {1, 3}, which leaves.
    ASSERT_TRUE(body->splitDisconnectedParts(out));
    ASSERT_EQ(out.size(), 2u);
    // Going down keeps the pending indices valid. Removing 3 moves nothing, then removing 1 brings
    // c2 from 2 to 1. Going up, removing 1 would move c3 into slot 1, and the pending index 3
    // would lie past the end of the three parts left.
    EXPECT_EQ(out[0], c3);
    EXPECT_EQ(out[1], c1);
    EXPECT_EQ(c0->getIndex(), 0);
    EXPECT_EQ(c2->getIndex(), 1);
    EXPECT_EQ(body->getChildShapeCount(), 2u);
    expectConsistent(*body);
    // The split-off parts keep no links to the old body.
    EXPECT_TRUE(c1->getNeighbours().empty());
    EXPECT_TRUE(c3->getNeighbours().empty());
}

TEST(RigidBodyTest, RemovingPartZeroMovesTheLastPartAndRewritesLinks) {
    auto body = makeBody();
    auto a = makePart({0, 0, 0});
    auto b = makePart({1, 0, 0});
    auto c = makePart({2, 0, 0});
    body->addChildShape(a);
    body->addChildShape(b);
    body->addChildShape(c);
    EXPECT_EQ(b->getNeighbours(), set({0, 2}));

    // The hole is filled by the last part rather than by shifting the list, so c goes from 2 to 0
    // while b keeps index 1. Code that holds an index across a removal must allow for this.
    body->removeChildShape(a);
    EXPECT_EQ(body->getChildShape(0), c);
    EXPECT_EQ(c->getIndex(), 0);
    EXPECT_EQ(b->getNeighbours(), set({0})); // 2 became 0, the removed 0 is gone
    EXPECT_EQ(c->getNeighbours(), set({1}));
    EXPECT_EQ(a->getIndex(), -1);
    expectConsistent(*body);
}

TEST(RigidBodyTest, EdgeCornerAndNonStickyContactsAreNoNeighbours) {
    auto body = makeBody();
    auto base = makePart({0, 0, 0});
    // Shares only an edge with the base, and the next part only a corner; neither gives a common
    // face to glue on.
    auto edge = makePart({1, 1, 0});
    auto corner = makePart({-1, -1, -1});
    // Lies on base's -Y face, but its own +Y face is not sticky.
    auto loose = makePart({0, -1, 0}, {1, 1, 1}, static_cast<uint8_t>(FacesAll & ~FacePosY));
    for (const auto& c : {base, edge, corner, loose}) {
        body->addChildShape(c);
    }
    EXPECT_TRUE(base->getNeighbours().empty());
    // Four groups for four parts means the other three do not link among themselves either. The
    // corner and loose parts, for instance, meet only along an edge.
    EXPECT_EQ(body->computeComponents(), 4);
    expectConsistent(*body);
}

TEST(RigidBodyTest, AddAndRemoveKeepLinksExactUnderChurn) {
    auto body = makeBody();
    std::vector<std::shared_ptr<ChildShape>> parts;
    for (int i = 0; i < 12; ++i) {
        // Fills a grid four cells wide and three high, so inner parts have links on several sides.
        parts.push_back(makePart({i % 4, i / 4, 0}));
        body->addChildShape(parts.back());
    }
    // These numbers pick parts by creation order, not by current index. Removing part 5 moves part
    // 11 into slot 5, so the third removal already works on a part whose index has changed.
    for (int i : {5, 0, 11, 3}) {
        body->removeChildShape(parts[static_cast<size_t>(i)]);
        expectConsistent(*body);
    }
    body->addChildShape(parts[5]);
    expectConsistent(*body);
    // A part of another body is refused.
    auto stranger = makePart({9, 9, 9});
    // This part was never added, so the count stays at 12 - 4 + 1 = 9.
    body->removeChildShape(stranger);
    EXPECT_EQ(body->getChildShapeCount(), 9u);
}

TEST(RigidBodyTest, LongChainIsLabelledWithoutRecursion) {
    // Labelled on a thread with a 64 KiB stack: a labelling that recursed once per part of
    // this chain would need several times that.
    auto body = makeBody();
    constexpr int count = 5000;
    for (int i = 0; i < count; ++i) {
        body->addChildShape(makePart({i, 0, 0}));
    }
    // Proves the chain is really linked before it is timed against the small stack; unlinked parts
    // would give short groups and test nothing.
    ASSERT_EQ(body->getChildShape(count / 2)->getNeighbours(), set({count / 2 - 1, count / 2 + 1}));

    // A pthread entry point takes a single pointer, so input and result travel together. The
    // struct lives on this test's stack and must outlast the thread.
    struct Job {
        RigidBody* body;
        int result;
    } job{body.get(), 0};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // The call fails for a size the platform does not accept, and the thread would then get the
    // default stack and prove little.
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 64 * 1024), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void* data) -> void* {
                      auto* work = static_cast<Job*>(data);
                      work->result = work->body->computeComponents();
                      return nullptr;
                  },
                  &job),
              0);
    // Joining comes before the result is read: it orders the thread's write ahead of the read and
    // ends its use of the job and the body.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);

    EXPECT_EQ(job.result, 1);
    EXPECT_EQ(body->getComponents().at(1).size(), static_cast<size_t>(count));
    EXPECT_EQ(body->getChildShape(count - 1)->getComponentLabel(), 1);
}

TEST(RigidBodyTest, TakeLastComponentLeavesOutputAloneBelowTwo) {
    auto body = makeBody();
    body->addChildShape(makePart({0, 0, 0}));
    body->computeComponents();
    // The 42 is a marker that would vanish if the call cleared or overwrote the set before
    // noticing that only one component exists.
    std::set<int32_t> out = {42};
    EXPECT_EQ(body->takeLastComponent(out), 0);
    EXPECT_EQ(out, set({42}));
    body->eraseComponent(7); // absent: nothing
    EXPECT_EQ(body->getComponents().size(), 1u);
}

TEST(RigidBodyTest, RevisionsAndMassFollowMembership) {
    auto body = makeBody();
    auto a = makePart({0, 0, 0}, {2, 1, 1});
    auto b = makePart({2, 0, 0});
    body->addChildShape(a);
    body->addChildShape(b);
    // Mass follows the cell count: two cells for a and one for b give 3 * 15.625 = 46.875.
    EXPECT_FLOAT_EQ(body->getMass(), 3 * 15.625f);
    // Each of the two adds raised the body's revision by one, while a part's own revision counts
    // only its own changes. Removal raises both again below.
    EXPECT_EQ(body->getRevision(), 2);
    EXPECT_EQ(a->getRevision(), 1);
    body->removeChildShape(a);
    EXPECT_EQ(body->getRevision(), 3);
    EXPECT_EQ(a->getRevision(), 2);
    EXPECT_FLOAT_EQ(body->getMass(), 15.625f);

    // A replica leaves the revisions to the data it receives.
    auto replica = makeBody();
    // Must come before the part is added, because the add itself would otherwise raise both
    // revisions.
    replica->setAuthoritative(false);
    auto c = makePart({0, 0, 0});
    replica->addChildShape(c);
    EXPECT_EQ(replica->getRevision(), 0);
    EXPECT_EQ(c->getRevision(), 0);
}

TEST(RigidBodyTest, AppliedUpdateRaisesRevisionOrRemovesAnEmptyAuthoritativeBody) {
    BitStream none;
    auto body = makeBody();
    auto part = makePart({0, 0, 0});
    body->addChildShape(part);
    const int32_t before = body->getRevision();
    // The stream is empty, so the rise comes from applying an update at all and not from its
    // content.
    body->deserializeUpdate(none);
    EXPECT_EQ(body->getRevision(), before + 1);

    body->removeChildShape(part);
    body->deserializeUpdate(none);
    // With no parts left the same call sets -1 instead of counting up.
    EXPECT_EQ(body->getRevision(), -1);

    auto replica = makeBody();
    replica->setAuthoritative(false);
    replica->setRevision(4);
    // This body is empty too, yet it keeps 4: without authority it neither counts up nor marks
    // itself with -1.
    replica->deserializeUpdate(none);
    EXPECT_EQ(replica->getRevision(), 4);
}

TEST(RigidBodyTest, CreateDataIsTheBodyId) {
    // Four different bytes make the byte order visible.
    auto body = makeBody<DynamicBody>(0x01020304); // a static body adds its transform
    BitStream stream;
    body->serializeCreate(0, stream);
    ASSERT_EQ(stream.getNumberOfBytesUsed(), 4u);
    // The most significant byte goes first, whatever the byte order of the machine.
    EXPECT_EQ(stream.getData()[0], 0x01);
    EXPECT_EQ(stream.getData()[3], 0x04);

    std::shared_ptr<RigidBody> received = makeAligned<DynamicBody>();
    EXPECT_EQ(received->getId(), -1);
    received->deserializeCreate(stream, false);
    EXPECT_EQ(received->getId(), 0x01020304);
    EXPECT_FALSE(received->isAuthoritative());
}

TEST(RigidBodyTest, BlockBoundsOfEmptyBodyAndTurnedPart) {
    auto body = makeBody();
    body->computeBlockBounds();
    // The empty box is inverted, minimum above maximum, so the first part's cells replace both
    // ends in a plain min and max.
    EXPECT_EQ(body->getBlockBoundsMin(), Vec3i(INT_MAX, INT_MAX, INT_MAX));
    EXPECT_EQ(body->getBlockBoundsMax(), Vec3i(INT_MIN, INT_MIN, INT_MIN));

    // x axis -X turns a (3,1,1) box into extents (-3,-1,1): it reaches back from its anchor.
    auto turned = makePart({10, 0, 0}, {3, 1, 1}, FacesAll, 0, {0, 0, 1}, {-1, 0, 0});
    ASSERT_EQ(turned->getBlockBox().extents(), Vec3i(-3, -1, 1));
    body->addChildShape(turned);
    body->addChildShape(makePart({20, 4, -2}, {1, 2, 1}));
    body->computeBlockBounds();
    // The turned part covers x 7 to 10, y -1 to 0, z 0 to 1; the other covers 20 to 21, 4 to 6, -2
    // to -1. The result is their union, with the maximum as the far cell border.
    EXPECT_EQ(body->getBlockBoundsMin(), Vec3i(7, -1, -2));
    EXPECT_EQ(body->getBlockBoundsMax(), Vec3i(21, 6, 1));

    // Cells at the ends of the integer range do not overflow.
    auto farOut = makePart({INT_MAX, INT_MIN, 0}, {4, 1, 1}, FacesAll, 0, {0, 0, 1}, {0, -1, 0});
    auto lone = makeBody();
    lone->addChildShape(farOut);
    lone->computeBlockBounds();
    // This part has extents (1, -4, 1), so its ends would lie at INT_MAX + 1 and INT_MIN - 4. Both
    // are held at the limit instead of wrapping round.
    EXPECT_EQ(lone->getBlockBoundsMax().x, INT_MAX);
    EXPECT_EQ(lone->getBlockBoundsMin().y, INT_MIN);
}

TEST(RigidBodyTest, WorldBoundsWithoutProxyTurnTheIntegerBox) {
    // Cells (0,0,0) to (8,4,4) are 2 x 1 x 1 world units; turned a quarter about Z and moved.
    btTransform pose(btQuaternion(btVector3(0, 0, 1), SIMD_HALF_PI), btVector3(10, 20, 30));
    auto body = makeBody<StaticBody>(1, pose);
    body->addChildShape(makePart({0, 0, 0}, {8, 4, 4}));
    // The integer box has to be current first, because without a proxy the world box is derived
    // from it.
    body->computeBlockBounds();
    body->updateBounds(nullptr);
    const btVector3& low = body->getWorldBoundsMin();
    const btVector3& high = body->getWorldBoundsMax();
    // Local centre (1, 0.5, 0.5) turns to (-0.5, 1, 0.5); half extents (1, 0.5, 0.5) to (0.5, 1, 0.5).
    EXPECT_NEAR(low.x(), 9.0f, 1e-5f);
    // Adding the position puts the centre at (9.5, 21, 30.5); plus and minus the half extents that
    // gives x 9 to 10, y 20 to 22 and z 30 to 31.
    EXPECT_NEAR(high.x(), 10.0f, 1e-5f);
    EXPECT_NEAR(low.y(), 20.0f, 1e-5f);
    EXPECT_NEAR(high.y(), 22.0f, 1e-5f);
    EXPECT_NEAR(low.z(), 30.0f, 1e-5f);
    EXPECT_NEAR(high.z(), 31.0f, 1e-5f);
}

TEST(RigidBodyTest, MoveAllChildShapesEmptiesTheSource) {
    auto from = makeBody(1);
    auto to = makeBody(2);
    auto a = makePart({0, 0, 0});
    auto b = makePart({1, 0, 0});
    from->addChildShape(a);
    from->addChildShape(b);
    // Parts are taken from the end, so b arrives first and gets index 0. The links are rebuilt in
    // the target under the new indices.
    moveAllChildShapes(from, to);
    EXPECT_EQ(from->getChildShapeCount(), 0u);
    ASSERT_EQ(to->getChildShapeCount(), 2u);
    EXPECT_EQ(to->getChildShape(0), b); // last part first
    EXPECT_EQ(a->getBody(), to);
    expectConsistent(*to);
    moveAllChildShapes(to, to); // same body: nothing, and no endless loop
    EXPECT_EQ(to->getChildShapeCount(), 2u);
}

TEST(RigidBodyTest, WalkWithoutJointsReportsOnlyTheStartBody) {
    auto body = makeBody(3);
    body->addChildShape(makePart({0, 0, 0}));
    int calls = 0;
    int marker = 0;
    // The start body is reported with a null joint, since no joint led to it, and the context
    // pointer is handed through unchanged.
    walkConnectedBodies(
        [&](const std::shared_ptr<RigidBody>& reached, const std::shared_ptr<Joint>& joint, void* context) {
            ++calls;
            EXPECT_EQ(reached, body);
            EXPECT_EQ(joint, nullptr);
            EXPECT_EQ(context, &marker);
        },
        &marker, body);
    EXPECT_EQ(calls, 1);
    std::set<std::shared_ptr<RigidBody>> connected;
    body->collectConnectedBodies(connected);
    EXPECT_EQ(connected.size(), 1u);
    // A null start body produces no calls, so the count stays at 1.
    walkConnectedBodies([&](const auto&, const auto&, void*) { ++calls; }, nullptr, nullptr);
    EXPECT_EQ(calls, 1);
}

TEST(RigidBodyTest, OutOfRangeIndexGivesEmpty) {
    auto body = makeBody();
    EXPECT_EQ(body->getChildShape(0), nullptr);
    body->addChildShape(makePart({0, 0, 0}));
    EXPECT_NE(body->getChildShape(0), nullptr);
    EXPECT_EQ(body->getChildShape(1), nullptr);
    // UINT32_MAX is what the index -1 of a detached part becomes when passed as unsigned; it must
    // give null as well.
    EXPECT_EQ(body->getChildShape(UINT32_MAX), nullptr);
}
