/*
 * Exercises the GOMBase registry without a physics world: making objects, numbering them, looking
 * them up, removing them and running the per-frame passes over them. A test plays a client until
 * it creates a RecordingHost, which turns on the host's behaviour and records what is handed over
 * for sending. Objects are marked as removed first and leave the registry in the next synchronise
 * pass, after the walk over the bodies. LoggingRegistry records the order of those steps so that
 * it can be compared.
 */
#include "ObjectModelTestSupport.h"

#include "objects/model/DefaultUniqueIdProvider.h"
#include "objects/model/GOMBase.h"
#include "objects/model/GhostBody.h"
#include "objects/model/UniqueIdProvider.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace objtest;

namespace {

// A registry without physics that logs the order of its per-body steps and removals.
class LoggingRegistry : public GOMBase {
public:
    LoggingRegistry() : GOMBase(nullptr) { initialize(); }

    // Logs how many bodies are registered at that moment, so an erase in the middle of the walk
    // would show as a smaller count. The base method is not called.
    void updateBodyGraphics(const std::shared_ptr<RigidBody>& body) override {
        log.push_back("graphics " + std::to_string(body->getId()) + " of " + std::to_string(bodies.size()));
    }
    // Logs before passing the call on, so the real removal still happens and attempts that fail
    // are logged too.
    bool removeBody(const std::shared_ptr<RigidBody>& body) override {
        log.push_back("remove " + std::to_string(body->getId()));
        return GOMBase::removeBody(body);
    }

    std::vector<std::string> log;
};

btTransform at(float x, float y, float z) {
    return btTransform(btQuaternion::getIdentity(), btVector3(x, y, z));
}

class GOMBaseTest : public ::testing::Test {
protected:
    LoggingRegistry registry;
};

} // namespace

// The fixture's registry is found through the static accessor without being passed around, which
// is how code with no pointer to it reaches it.
TEST_F(GOMBaseTest, OneProgramWideRegistry) {
    EXPECT_EQ(GOMBase::getInstance(), &registry);
}

TEST_F(GOMBaseTest, FactoriesOnAClientMakeNothing) {
    ASSERT_FALSE(GOMBase::isHost());
    EXPECT_EQ(registry.createStaticBody(at(0, 0, 0)), nullptr);
    EXPECT_EQ(registry.createDynamicBody(at(0, 0, 0)), nullptr);
    EXPECT_EQ(registry.createGhostBody(at(0, 0, 0)), nullptr);
    EXPECT_EQ(registry.createBody(at(0, 0, 0), true), nullptr);
    auto shape = makeAligned<BoxShape>(blockUuid, 0u, Vec3i(1, 1, 1), 1000.0f, true);
    // The arguments are the block position, the x axis, the z axis and the shape.
    EXPECT_EQ(registry.createChildShape({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, shape), nullptr);
    EXPECT_TRUE(registry.getBodies().empty());
    EXPECT_TRUE(registry.getChildShapes().empty());

    // No counter moved: the first ids on the host are still 1.
    RecordingHost host;
    EXPECT_EQ(registry.createStaticBody(at(0, 0, 0))->getId(), 1);
    EXPECT_EQ(registry.createChildShape({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, shape)->getId(), 1);
}

// Static, dynamic and ghost bodies share one counter and get 1, 2 and 3, while the part starts its
// own at 1. An id is therefore unique only together with its space.
TEST_F(GOMBaseTest, HostFactoriesDrawIdsPerSpaceAndRegister) {
    RecordingHost host;
    auto first = registry.createStaticBody(at(1, 2, 3));
    auto second = registry.createBody(at(0, 0, 0), true);
    auto ghost = registry.createGhostBody(at(0, 0, 0));
    auto shape = makeAligned<BoxShape>(blockUuid, 0u, Vec3i(2, 1, 1), 1000.0f, true);
    auto part = registry.createChildShape({4, 5, 6}, {0, 1, 0}, {0, 0, 1}, shape);

    ASSERT_TRUE(first && second && ghost && part);
    EXPECT_EQ(first->getId(), 1);
    EXPECT_EQ(second->getId(), 2);
    EXPECT_EQ(ghost->getId(), 3);
    EXPECT_EQ(part->getId(), 1); // parts count in their own space
    EXPECT_TRUE(first->isStatic());
    EXPECT_TRUE(second->isDynamic());
    EXPECT_TRUE(ghost->isGhost());
    EXPECT_FLOAT_EQ(first->getTransform().getOrigin().y(), 2.0f);
    EXPECT_EQ(std::static_pointer_cast<StaticBody>(first)->getLiftId(), -1); // init ran
    // An object can hand out a shared pointer to itself, and it is the one the registry holds.
    EXPECT_EQ(first->getSelf(), first);
    EXPECT_EQ(part->getSelf(), part);
    EXPECT_EQ(part->getXAxis(), Vec3i(0, 1, 0));
    EXPECT_EQ(part->getZAxis(), Vec3i(0, 0, 1));
    EXPECT_EQ(part->getShape(), shape);
    EXPECT_EQ(registry.getBody(2), second);
    EXPECT_EQ(registry.getChildShape(1), part);
    EXPECT_EQ(registry.getBody(99), nullptr);
    EXPECT_EQ(registry.getChildShape(99), nullptr);
}

// A provider answers -1 for a space it does not know, and known spaces count from 1. Setting the
// next id of one space leaves the others alone: parts go on from 41 while the first body still
// gets 1.
TEST_F(GOMBaseTest, IdSpaces) {
    DefaultUniqueIdProvider provider;
    EXPECT_EQ(provider.nextId(6), -1);
    EXPECT_EQ(provider.nextId(-1), -1);
    EXPECT_EQ(provider.nextId(IdSpaceGraphicsKeys), 1);
    EXPECT_EQ(provider.nextId(IdSpaceGraphicsKeys), 2);
    EXPECT_EQ(provider.nextId(6), -1); // still unknown: asking made nothing

    RecordingHost host;
    // The value set is the next id handed out, not the last one used, so the first part gets 41
    // itself.
    registry.setNextObjectId(IdSpaceChildShapes, 41);
    auto shape = makeAligned<BoxShape>(blockUuid, 0u, Vec3i(1, 1, 1), 1000.0f, true);
    EXPECT_EQ(registry.createChildShape({}, {1, 0, 0}, {0, 0, 1}, shape)->getId(), 41);
    EXPECT_EQ(registry.createChildShape({}, {1, 0, 0}, {0, 0, 1}, shape)->getId(), 42);
    EXPECT_EQ(registry.createStaticBody(at(0, 0, 0))->getId(), 1);

    // A space whose ids ran out makes nothing instead of wrapping round.
    registry.setNextObjectId(IdSpaceBodies, INT32_MAX);
    // The largest id is still valid and given out; only the request after it fails, and the
    // factory then returns null.
    EXPECT_EQ(registry.createStaticBody(at(0, 0, 0))->getId(), INT32_MAX);
    EXPECT_EQ(registry.createStaticBody(at(0, 0, 0)), nullptr);
}

// The first object registered under an id stays, and a second one with that id is refused, as is
// null or an object of the wrong kind. Removal returns true only when something was taken out, so
// repeating it is harmless and reports false.
TEST_F(GOMBaseTest, AddKeepsTheRegisteredObjectAndRemoveReports) {
    auto kept = makeBody(7);
    auto intruder = makeBody(7);
    EXPECT_TRUE(registry.addBody(kept));
    EXPECT_FALSE(registry.addBody(intruder));
    EXPECT_EQ(registry.getBody(7), kept);
    EXPECT_FALSE(registry.addBody(nullptr));
    EXPECT_TRUE(registry.removeBody(kept));
    EXPECT_FALSE(registry.removeBody(kept));

    auto joint = std::make_shared<TestObject>(NetObjKindJoint, 3);
    EXPECT_TRUE(registry.addJoint(joint));
    EXPECT_FALSE(registry.addJoint(std::make_shared<TestObject>(NetObjKindJoint, 3)));
    EXPECT_FALSE(registry.addJoint(std::make_shared<TestObject>(NetObjKindLift, 4))); // wrong kind
    EXPECT_EQ(registry.getJoint(3), joint);
    // The registry passes its own entry: it must stay valid through the erase.
    EXPECT_TRUE(registry.removeJoint(registry.getJoints().at(3)));
    EXPECT_EQ(joint->removedCalls, 1);
    EXPECT_FALSE(registry.removeJoint(joint));
    // The failed second removal did not notify the object again.
    EXPECT_EQ(joint->removedCalls, 1);

    auto controller = std::make_shared<TestObject>(NetObjKindController, 1);
    auto character = std::make_shared<TestObject>(NetObjKindCharacter, 1);
    auto lift = std::make_shared<TestObject>(NetObjKindLift, 1);
    // The three objects all have id 1 and do not collide, because each kind is kept in its own
    // container.
    EXPECT_TRUE(registry.addController(controller));
    EXPECT_TRUE(registry.addCharacter(character));
    EXPECT_TRUE(registry.addLift(lift));
    EXPECT_EQ(registry.getController(1), controller);
    EXPECT_EQ(registry.getCharacter(1), character);
    EXPECT_EQ(registry.getLift(1), lift);
    EXPECT_TRUE(registry.removeController(controller));
    EXPECT_TRUE(registry.removeCharacter(character));
    EXPECT_TRUE(registry.removeLift(lift));
    EXPECT_EQ(controller->removedCalls, 1);
    EXPECT_EQ(lift->removedCalls, 1);
    EXPECT_EQ(registry.getLift(1), nullptr);
}

// Erasing from a container while walking it would invalidate the walk, so removed objects are only
// dropped once all bodies had their step. The log proves the order, and the host's record shows
// what was sent for each object.
TEST_F(GOMBaseTest, SynchronisePassErasesRemovedObjectsOnlyAfterTheWalk) {
    RecordingHost host;
    auto b1 = registry.createStaticBody(at(0, 0, 0));
    auto b2 = registry.createStaticBody(at(0, 0, 0));
    auto b3 = registry.createStaticBody(at(0, 0, 0));
    // Two neighbouring bodies are marked, so that skipping one after erasing the other would be
    // noticed.
    b1->setRevision(-1);
    b2->setRevision(-1);

    auto shape = makeAligned<BoxShape>(blockUuid, 0u, Vec3i(1, 1, 1), 1000.0f, true);
    auto p1 = registry.createChildShape({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, shape);
    auto p2 = registry.createChildShape({1, 0, 0}, {1, 0, 0}, {0, 0, 1}, shape);
    registry.attachChildShape(b3, p2);
    // Makes sure a collision shape exists before the pass, so that finding none stored afterwards
    // means it was released.
    ASSERT_NE(shape->getCollisionShape(), nullptr);
    p1->setRevision(-1);

    auto lift = std::make_shared<TestObject>(NetObjKindLift, 1);
    // This object is marked through its sync state, where the bodies and the part use revision -1.
    lift->syncState = SyncStateRemoved;
    registry.addLift(lift);

    registry.synchronizedUpdate(0.016f);

    // The removed bodies still get their graphics step, and the count stays at 3 until the walk is
    // over.
    const std::vector<std::string> expected = {"graphics 1 of 3", "graphics 2 of 3", "graphics 3 of 3",
                                               "remove 1", "remove 2"};
    EXPECT_EQ(registry.log, expected);
    EXPECT_EQ(registry.getBodies().size(), 1u);
    EXPECT_EQ(registry.getBody(3), b3);
    EXPECT_EQ(registry.getChildShape(1), nullptr);
    EXPECT_EQ(registry.getChildShape(2), p2);
    EXPECT_EQ(shape->getStoredCollisionShape(), nullptr); // the removed part gave its shape back
    EXPECT_TRUE(registry.getLifts().empty());
    EXPECT_EQ(lift->removedCalls, 1);

    // Everything went to the host, removed objects with state 3, new ones with 2; a part that
    // was never sent has nothing to send once removed and is not handed over.
    auto stateOf = [&](const std::shared_ptr<NetObj>& object) {
        // Gives the state of the first entry for the object. The -99 below is this test's own mark
        // for an object that was never handed over.
        for (const auto& [handed, state] : host.added) {
            if (handed == object) {
                return state;
            }
        }
        return -99;
    };
    EXPECT_EQ(stateOf(b1), SyncStateRemoved);
    EXPECT_EQ(stateOf(b3), SyncStateCreated);
    EXPECT_EQ(stateOf(p2), SyncStateCreated);
    EXPECT_EQ(stateOf(p1), -99);
    EXPECT_EQ(stateOf(lift), SyncStateRemoved);
}

// Lift id 0 is what makes the host turn a static body into a dynamic one. A client must leave the
// body as it is and wait, so the same body, still static and with its part, is there after the
// pass.
TEST_F(GOMBaseTest, ClientPassHandsNothingAndKeepsStaticBodies) {
    auto body = makeBody<StaticBody>(5);
    std::static_pointer_cast<StaticBody>(body)->setLiftId(0);
    body->addChildShape(makePart({0, 0, 0}));
    registry.addBody(body);
    registry.synchronizedUpdate(0.016f);
    EXPECT_EQ(registry.getBody(5), body);
    EXPECT_TRUE(body->isStatic());
    EXPECT_EQ(body->getChildShapeCount(), 1u);
}

// A body's kind is not changed in place: a new dynamic body takes over the parts and the pose, and
// the old one is marked as removed and erased. All of this happens in one pass, so no frame is
// left with both bodies or with neither.
TEST_F(GOMBaseTest, LiftlessStaticBodyTurnsDynamicOnTheHostInTheSameFrame) {
    RecordingHost host;
    auto old = registry.createStaticBody(at(1, 2, 3));
    // Two colours, so that the blocks do not merge when they are attached.
    auto a = registry.createChildShape({0, 0, 0}, {1, 0, 0}, {0, 0, 1},
                                       makeAligned<BoxShape>(blockUuid, 0u, Vec3i(1, 1, 1), 1000.0f, true));
    auto b = registry.createChildShape({1, 0, 0}, {1, 0, 0}, {0, 0, 1},
                                       makeAligned<BoxShape>(blockUuid, 1u, Vec3i(1, 1, 1), 1000.0f, true));
    registry.attachChildShape(old, a);
    registry.attachChildShape(old, b);
    auto standing = registry.createStaticBody(at(0, 0, 0));  // lift id -1: stays static
    std::static_pointer_cast<StaticBody>(old)->setLiftId(0); // a lift let it go

    registry.synchronizedUpdate(0.016f);

    EXPECT_EQ(registry.getBody(old->getId()), nullptr);
    EXPECT_EQ(old->getRevision(), -1);
    EXPECT_EQ(old->getChildShapeCount(), 0u);
    ASSERT_EQ(registry.getBodies().size(), 2u);
    // Ids 1 and 2 went to old and standing, so the replacement drew 3.
    auto replacement = registry.getBody(3);
    ASSERT_NE(replacement, nullptr);
    EXPECT_TRUE(replacement->isDynamic());
    EXPECT_EQ(replacement->getChildShapeCount(), 2u);
    // The parts themselves moved over and now name the new body as their owner; they are not
    // copies.
    EXPECT_EQ(a->getBody(), replacement);
    EXPECT_FLOAT_EQ(replacement->getTransform().getOrigin().z(), 3.0f);
    EXPECT_TRUE(registry.getBody(standing->getId())->isStatic());
    // Its bounds were computed and it is due for a state at the next physics step.
    EXPECT_EQ(replacement->getBlockBoundsMax(), Vec3i(2, 1, 1));
    EXPECT_NE(replacement->getConnectedGroup(), 0);
    EXPECT_NEAR(replacement->getSendTimer(), 0.5f - 0.025f, 1e-6f);
}

// A body counts as changed when its parts changed it and no physics with the same revision exists.
// Such bodies get fresh bounds and a group number of their own.
TEST_F(GOMBaseTest, ChangedBodiesGetBoundsAndTheirOwnGroupNumbers) {
    auto a = makeBody<DynamicBody>(1);
    auto b = makeBody<DynamicBody>(2);
    auto unchanged = makeBody<DynamicBody>(3);
    a->addChildShape(makePart({0, 0, 0}, {4, 1, 1}));
    b->addChildShape(makePart({0, 0, 0}));
    registry.addBody(a);
    registry.addBody(b);
    registry.addBody(unchanged);

    registry.refreshChangedBodies();

    EXPECT_EQ(a->getBlockBoundsMax(), Vec3i(4, 1, 1));
    // Four blocks reach x = 1.0, so a block is a quarter of a world unit wide.
    EXPECT_NEAR(a->getWorldBoundsMax().x(), 1.0f, 1e-6f);
    EXPECT_NE(a->getConnectedGroup(), 0);
    EXPECT_NE(b->getConnectedGroup(), 0);
    EXPECT_NE(a->getConnectedGroup(), b->getConnectedGroup());
    EXPECT_EQ(unchanged->getConnectedGroup(), 0); // revision 0 and no physics: not changed

    const int32_t before = b->getConnectedGroup();
    registry.refreshChangedBodies(); // still without physics, so changed again: new numbers
    EXPECT_GT(b->getConnectedGroup(), before);
}

TEST_F(GOMBaseTest, StepObjectsMakesAtMostTwoStepsAndDropsTheRest) {
    struct Case {
        float dt;
        float remainder;
    };
    for (const Case& c : {Case{0.1f, 0.0f}, Case{0.03f, 0.005f}, Case{0.01f, 0.01f}, Case{0.5f, 0.0f}}) {
        // A new registry per case, so that no remainder of the previous case is added.
        LoggingRegistry fresh;
        fresh.stepObjects(c.dt);
        EXPECT_NEAR(fresh.getStepAccumulator(), c.remainder, 1e-5f) << c.dt;
        EXPECT_LT(fresh.getStepAccumulator(), GOMBase::FixedStep) << c.dt;
    }
    // Here the time goes through update, and the remainder has to survive between two calls.
    LoggingRegistry carried;
    carried.update(0.02f);
    carried.update(0.02f); // 0.04: one step, 0.015 left
    EXPECT_NEAR(carried.getStepAccumulator(), 0.015f, 1e-5f);
}

TEST_F(GOMBaseTest, FinishPassStepsTimersOnlyOnTheHost) {
    auto controller = std::make_shared<TestObject>(NetObjKindController, 1);
    // Longer than the 0.25 seconds stepped below, so the timer does not reach its interval during
    // the test.
    controller->interval = 1.0f;
    auto joint = std::make_shared<TestObject>(NetObjKindJoint, 1);
    auto character = std::make_shared<TestObject>(NetObjKindCharacter, 1);
    registry.addController(controller);
    registry.addJoint(joint);
    registry.addCharacter(character);

    // On a client the timers must stand still, since only the host sends states.
    registry.finishUpdate(0.25f);
    EXPECT_FLOAT_EQ(controller->getSendTimer(), 0.0f);

    RecordingHost host;
    registry.finishUpdate(0.25f);
    EXPECT_FLOAT_EQ(controller->getSendTimer(), 0.25f);
    EXPECT_FLOAT_EQ(joint->getSendTimer(), 0.25f);
    EXPECT_FLOAT_EQ(character->getSendTimer(), 0.25f);
    EXPECT_EQ(host.stepped.size(), 3u);
}

// Makes objects due whatever their interval, so that a last state can go out before the program
// ends. The timer has to reach the interval of 2.0, though no time passes here.
TEST_F(GOMBaseTest, FlushForShutdownMakesEveryTimedObjectDue) {
    auto controller = std::make_shared<TestObject>(NetObjKindController, 1);
    controller->interval = 2.0f;
    registry.addController(controller);
    auto body = makeBody<DynamicBody>(1);
    registry.addBody(body);

    registry.flushForShutdown(); // a client: nothing
    EXPECT_FLOAT_EQ(controller->getSendTimer(), 0.0f);

    RecordingHost host;
    registry.flushForShutdown();
    EXPECT_GE(controller->getSendTimer(), 2.0f);
    EXPECT_TRUE(controller->isDue());
    EXPECT_TRUE(body->isDue());
}

// The hooks are the way from the physics back to the registry, and they work with ids instead of
// pointers. An id may therefore be stale, and an unknown one must neither fail nor create an
// entry.
TEST_F(GOMBaseTest, PhysicsHooksReachTheRegistryAndIgnoreUnknownIds) {
    BodyRegistryHooks* hooks = BodyRegistryHooks::getInstance();
    ASSERT_EQ(hooks, &registry);

    // A motion state may report a body that is already gone.
    hooks->notifyBodyMoved(12345);
    hooks->notifyBodyMoved(-5);
    EXPECT_TRUE(registry.getBodies().empty());

    // Filled beforehand to show that the hook appends: an unknown id leaves the list as it was,
    // and body 8 is added behind the -1.
    std::vector<int32_t> ids = {-1};
    EXPECT_FALSE(hooks->collectConnectedBodyIds(12345, ids));
    EXPECT_EQ(ids, std::vector<int32_t>{-1});

    registry.addBody(makeBody<DynamicBody>(8));
    EXPECT_TRUE(hooks->collectConnectedBodyIds(8, ids));
    EXPECT_EQ(ids, (std::vector<int32_t>{-1, 8}));
}

// A plain test without the fixture, whose own registry would still be alive after the inner block.
// Once the registry is gone, both accessors must give null and not a dangling pointer.
TEST(GOMBaseLifetimeTest, HooksAreUninstalledWithTheRegistry) {
    {
        LoggingRegistry registry;
        EXPECT_EQ(BodyRegistryHooks::getInstance(), &registry);
    }
    EXPECT_EQ(BodyRegistryHooks::getInstance(), nullptr);
    EXPECT_EQ(GOMBase::getInstance(), nullptr);
}

// The parts sit at x = 0, 1, 5 and 9, so p and r touch while q and s stand alone. The first round
// splits off s, the second q, and the third finds one connected group and returns false. The
// original body keeps p and r.
TEST_F(GOMBaseTest, SplitThroughTheRegistryAndRebuildBodies) {
    // The server's round after removing a part: split until false, one new body per group.
    RecordingHost host;
    auto body = registry.createStaticBody(at(0, 0, 0));
    // r touches p in another colour, so that the two do not merge when attached.
    auto shape = [](uint32_t colour = 0u) {
        return makeAligned<BoxShape>(blockUuid, colour, Vec3i(1, 1, 1), 1000.0f, true);
    };
    auto p = registry.createChildShape({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, shape());
    auto q = registry.createChildShape({5, 0, 0}, {1, 0, 0}, {0, 0, 1}, shape());
    auto r = registry.createChildShape({1, 0, 0}, {1, 0, 0}, {0, 0, 1}, shape(1u));
    auto s = registry.createChildShape({9, 0, 0}, {1, 0, 0}, {0, 0, 1}, shape());
    for (const auto& part : {p, q, r, s}) {
        registry.attachChildShape(body, part);
    }
    std::vector<std::shared_ptr<RigidBody>> pieces;
    std::vector<std::shared_ptr<ChildShape>> group;
    while (body->splitDisconnectedParts(group)) {
        // The piece starts at the old body's transform, so parts that keep their block positions
        // also stay where they were in the world.
        auto piece = registry.createStaticBody(body->getTransform());
        for (const auto& part : group) {
            registry.attachChildShape(piece, part);
        }
        pieces.push_back(piece);
        // Emptied so that the next round attaches only its own parts.
        group.clear();
    }
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0]->getChildShape(0), s);
    EXPECT_EQ(pieces[1]->getChildShape(0), q);
    EXPECT_EQ(body->getChildShapeCount(), 2u);
    EXPECT_EQ(q->getBody(), pieces[1]);
    EXPECT_EQ(registry.getBodies().size(), 3u);
}
