/*
 * Checks how networked objects decide what has to be sent. An object's sync state follows from its
 * current revision and the one last sent, and it is due when that state calls for it or when its
 * send timer has run out. The tests set revisions and advance timers by hand, so they need neither
 * a network nor a clock. The rest covers the short names used for kinds and states, and what the
 * body kinds, and the parts that belong to them, answer about lift, owner, visibility and
 * persistence.
 */
#include "ObjectModelTestSupport.h"

#include "objects/model/GhostBody.h"

#include <gtest/gtest.h>

#include <limits>

using namespace objtest;

namespace {

// Two revisions and the state expected from them. A sent revision of 0 means never sent and a
// revision of -1 means removed: 3/0 is created, 3/1 is changed, 2/2 has nothing to send, and -1/-1
// is a removal already sent.
struct RevisionCase {
    int32_t revision;
    int32_t sentRevision;
    int32_t bodyState;
    int32_t childState;
};

// The two kinds differ only for an object removed before it was ever sent.
const RevisionCase revisionCases[] = {
    {1, 0, SyncStateCreated, SyncStateCreated},  {3, 0, SyncStateCreated, SyncStateCreated},
    {3, 1, SyncStateChanged, SyncStateChanged},  {3, 2, SyncStateChanged, SyncStateChanged},
    {-1, 2, SyncStateRemoved, SyncStateRemoved}, {-1, 0, SyncStateRemoved, SyncStateNone},
    {-1, -1, SyncStateNone, SyncStateNone},      {2, 2, SyncStateNone, SyncStateNone},
    {0, 0, SyncStateNone, SyncStateNone},
};

} // namespace

// One body and one part go through all rows without a reset, which works because the state depends
// on the two numbers alone.
TEST(NetObjTest, SyncStateFromRevisionsOfBodiesAndChildShapes) {
    auto body = makeBody();
    auto part = makePart({0, 0, 0});
    for (const auto& c : revisionCases) {
        body->setRevision(c.revision);
        body->setSentRevision(c.sentRevision);
        part->setRevision(c.revision);
        part->setSentRevision(c.sentRevision);
        EXPECT_EQ(body->getSyncState(), c.bodyState) << c.revision << "/" << c.sentRevision;
        EXPECT_EQ(part->getSyncState(), c.childState) << c.revision << "/" << c.sentRevision;
    }
}

// Adding a part raises the body's revision. The first one turns an empty body at revision 0 into a
// created one; after markSynced, the same call makes it changed.
TEST(NetObjTest, BodyCreatedThenSyncedThenChanged) {
    auto body = makeBody();
    EXPECT_EQ(body->getRevision(), 0);
    EXPECT_EQ(body->getSyncState(), SyncStateNone);
    body->addChildShape(makePart({0, 0, 0}));
    EXPECT_EQ(body->getRevision(), 1);
    EXPECT_EQ(body->getSyncState(), SyncStateCreated);
    body->markSynced();
    EXPECT_EQ(body->getSyncState(), SyncStateNone);
    body->addChildShape(makePart({1, 0, 0}));
    EXPECT_EQ(body->getSyncState(), SyncStateChanged);
}

TEST(NetObjTest, SendTimerResetAndDue) {
    auto dynamic = makeBody<DynamicBody>();
    // Starts from a synced body, so that the timer and not an unsent revision decides whether it
    // is due.
    dynamic->markSynced();
    EXPECT_FALSE(dynamic->isDue());
    // The argument is the wait that is left, and the timer counts up: with no wait it already
    // stands at 0.5 and the body is due.
    dynamic->resetSendTimer(0.0f);
    EXPECT_FLOAT_EQ(dynamic->getSendTimer(), 0.5f);
    EXPECT_TRUE(dynamic->isDue());
    EXPECT_TRUE(dynamic->hasStateUpdates());

    dynamic->resetSendTimer(0.2f); // due after 0.2 s more
    EXPECT_FALSE(dynamic->isDue());
    dynamic->advanceSendTimer(0.1f);
    EXPECT_FALSE(dynamic->isDue());
    dynamic->advanceSendTimer(0.1f);
    EXPECT_TRUE(dynamic->isDue());
    // Back to 0, so that being due below can't be left over from the 0.2 s that have just passed.
    dynamic->clearSendTimer();
    EXPECT_FLOAT_EQ(dynamic->getSendTimer(), 0.0f);

    // An update that went out makes the next state due at once.
    dynamic->onUpdateSent();
    EXPECT_TRUE(dynamic->isDue());

    // Parts never send states: the endless interval leaves the timer alone.
    auto part = makePart({0, 0, 0});
    // Gives the timer a value first; otherwise a reset that does nothing couldn't be told from one
    // that sets it to 0.
    part->advanceSendTimer(3.0f);
    part->resetSendTimer(0.0f);
    EXPECT_FLOAT_EQ(part->getSendTimer(), 3.0f);
    EXPECT_FLOAT_EQ(part->sendInterval(), std::numeric_limits<float>::max());
    EXPECT_FALSE(part->isDue());
    EXPECT_FALSE(part->hasStateUpdates());
}

// An unsent revision makes a part due without any help from its timer, which matters because a
// part's send interval never ends.
TEST(NetObjTest, CreatedOrChangedObjectIsDueWithTimerZero) {
    auto part = makePart({0, 0, 0});
    part->setRevision(1);
    EXPECT_EQ(part->getSyncState(), SyncStateCreated);
    EXPECT_TRUE(part->isDue());
    part->markSynced();
    part->incrementRevision();
    EXPECT_TRUE(part->isDue());
}

TEST(NetObjTest, KindAndOperationNames) {
    const char* kinds[] = {"B", "CS", "J", "Cont", "Char", "Lift"};
    for (int32_t kind = 0; kind < 6; ++kind) {
        EXPECT_STREQ(netObjKindName(kind), kinds[kind]);
    }
    // A number outside the table gives the text "NULL", not a null pointer, so the result can be
    // printed as it is.
    EXPECT_STREQ(netObjKindName(6), "NULL");
    EXPECT_STREQ(netObjSyncStateName(1), "PU");
    EXPECT_STREQ(netObjSyncStateName(2), "C");
    EXPECT_STREQ(netObjSyncStateName(3), "R");
    EXPECT_STREQ(netObjSyncStateName(4), "U");
    EXPECT_STREQ(netObjSyncStateName(0), "NULL");
    EXPECT_STREQ(netObjSyncStateName(5), "NULL");
}

TEST(NetObjTest, BodyKindsAnswerTheirTable) {
    auto staticBody = makeBody<StaticBody>(1);
    auto dynamicBody = makeBody<DynamicBody>(2);
    auto ghost = std::static_pointer_cast<GhostBody>(makeBody<GhostBody>(3));

    EXPECT_EQ(staticBody->getTypeId(), 1);
    EXPECT_EQ(dynamicBody->getTypeId(), 2);
    EXPECT_EQ(ghost->getTypeId(), 19);
    EXPECT_EQ(staticBody->getKind(), NetObjKindBody);
    EXPECT_TRUE(staticBody->isStatic());
    EXPECT_TRUE(dynamicBody->isDynamic());
    EXPECT_TRUE(ghost->isGhost());

    // -1 stands for no lift; setting any lift id, here 5, is what makes isOnLift true.
    EXPECT_EQ(std::static_pointer_cast<StaticBody>(staticBody)->getLiftId(), -1);
    EXPECT_FALSE(staticBody->isOnLift());
    std::static_pointer_cast<StaticBody>(staticBody)->setLiftId(5);
    EXPECT_TRUE(staticBody->isOnLift());
    EXPECT_FALSE(staticBody->hasStateUpdates());

    // Only the owner sees a ghost: 77 does, 78 doesn't.
    ghost->setOwner(77);
    EXPECT_TRUE(ghost->isVisibleTo(77));
    EXPECT_FALSE(ghost->isVisibleTo(78));
    EXPECT_FALSE(ghost->isPersistent());
    EXPECT_TRUE(dynamicBody->isPersistent());

    // A part asks its body.
    auto part = makePart({0, 0, 0});
    // Checked before the part joins a body, when it counts as persistent by itself. Once it is in
    // the ghost, the answer turns to false.
    EXPECT_TRUE(part->isPersistent());
    ghost->addChildShape(part);
    EXPECT_FALSE(part->isPersistent());
    EXPECT_FALSE(part->isVisibleTo(78));
    EXPECT_TRUE(part->isVisibleTo(77));
}
