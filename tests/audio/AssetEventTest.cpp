/*
 * Checks how a record of asset positions starts, retires and cuts the sounds that play at them. A
 * position waits in freePositions until update() starts an event there, and returns when that
 * event retires because of the listener's distance. The fixture's frame() sorts, updates and then
 * synchronises, and the tests read the result from the record's two containers and from what the
 * events last applied. Sounds retired by distance fade, while removed or cleared ones are cut at
 * once.
 */
#include "audio/AssetEvent.h"
#include "audio/AudioEvent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// A record with max 50, min 10, stop 5, whose events are real events that the test hands over
// itself (as the manager's synchronize would).
struct AssetFixture : ::testing::Test {
    AssetEvent record;
    // Shares ownership of every event the factory makes, so a test can still inspect one after the
    // record has dropped it.
    std::vector<std::shared_ptr<AudioEvent>> made;
    // Keeps the concrete event in made and gives the record the same object through its interface.
    AssetEvent::EventFactory factory = [this](const std::string& name) {
        made.push_back(std::make_shared<AudioEvent>(name));
        return std::static_pointer_cast<AudioEventInterface>(made.back());
    };

    AssetFixture() {
        record.eventName = "Tree wind";
        record.maxDistance = 50.0f;
        record.minDistance = 10.0f;
        record.stopDistance = 5.0f;
        record.maxEvents = 2;
        record.validAssets = {"Pine", "Oak"};
    }

    // The order matters: update() judges the front position, so the nearest must be sorted there
    // first. Synchronising comes last and covers retired events too, because their stop and
    // release must still be handed over.
    void frame(const Vec3f& listener) {
        record.sortNearest(listener);
        record.update(listener, factory);
        for (const auto& event : made) {
            event->synchronize();
        }
    }

    // Copies the ring from front to back, so the comparisons depend on its order but not on where
    // it starts in memory.
    std::vector<Vec3f> freePositions() const {
        std::vector<Vec3f> out;
        for (size_t i = 0; i < record.freePositions.size(); ++i) {
            out.push_back(record.freePositions[static_cast<std::ptrdiff_t>(i)]);
        }
        return out;
    }
};

const AudioEventInterface::Vector& positionOf(const AudioEvent& event) {
    return event.getAppliedAttributes().position;
}

} // namespace

TEST_F(AssetFixture, TooNearFrontMovesBackAndTheNextStarts) {
    record.addPosition({30, 0, 0});
    // At 8 this is nearer than the minimum of 10. Sorting puts it in front, update() moves it to
    // the back, and 30 starts within the same frame.
    record.addPosition({8, 0, 0});
    frame({0, 0, 0});
    ASSERT_EQ(made.size(), 1u);
    const AudioEventInterface::Vector at30{30, 0, 0};
    EXPECT_EQ(positionOf(*made[0]), at30);
    EXPECT_TRUE(made[0]->getApplied().start);
    EXPECT_EQ(freePositions(), (std::vector<Vec3f>{{8, 0, 0}}));
}

TEST_F(AssetFixture, FrontDecidesWhatStarts) {
    struct Case {
        const char* what;
        std::vector<Vec3f> positions;
        size_t started;
    };
    // A start needs a distance of at least 10 and below 50: exactly 10 plays, exactly 50 does not.
    // With 9 and 70, the first is passed over and the second is out of range, so nothing starts.
    const std::vector<Case> cases = {
        {"beyond max distance", {{60, 0, 0}}, 0},
        {"exactly at max distance", {{50, 0, 0}}, 0},
        {"at min distance", {{10, 0, 0}}, 1},
        {"too near, next too far", {{9, 0, 0}, {70, 0, 0}}, 0},
        {"too near, nothing else", {{9, 0, 0}}, 0},
        {"two in range: one per frame", {{20, 0, 0}, {25, 0, 0}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both must be emptied: the record still holds the last case's positions and sounds, and
        // made.size() has to count this case's starts alone.
        record.clear();
        made.clear();
        for (const Vec3f& p : c.positions) {
            record.addPosition(p);
        }
        frame({0, 0, 0});
        EXPECT_EQ(made.size(), c.started);
    }
}

TEST_F(AssetFixture, InstanceWithinStopDistanceFadesAndStartsAgainOnlyFromMinDistance) {
    // The gap between stop distance 5 and min distance 10 keeps a sound from flickering at one
    // border. With the asset at 20, a listener at 16 is 4 away and stops it, at 12 the distance of
    // 8 is still too near to start, and at 9 the distance of 11 starts a new event.
    record.addPosition({20, 0, 0});
    frame({0, 0, 0});
    ASSERT_EQ(record.playingEvents.size(), 1u);
    std::shared_ptr<AudioEvent> first = made[0];

    frame({16, 0, 0}); // 4 m away: within the stop distance
    EXPECT_TRUE(record.playingEvents.empty());
    EXPECT_TRUE(first->getApplied().stop);
    EXPECT_FALSE(first->getApplied().stopImmediate) << "a retiring sound fades";
    EXPECT_TRUE(first->getApplied().release);
    EXPECT_EQ(freePositions(), (std::vector<Vec3f>{{20, 0, 0}}));

    frame({12, 0, 0}); // 8 m: nearer than the min distance
    EXPECT_EQ(made.size(), 1u);
    frame({9, 0, 0}); // 11 m
    EXPECT_EQ(made.size(), 2u);
}

TEST_F(AssetFixture, InstanceRetiredBeforeItsFirstHandOverGivesBackItsAssetPosition) {
    record.addPosition({20, 0, 0});
    record.sortNearest({0, 0, 0});
    // Calls update() without frame(), so that the event is not synchronised.
    record.update({0, 0, 0}, factory);
    ASSERT_EQ(record.playingEvents.size(), 1u);
    // No hand-over yet (the instance itself still reads the origin); the listener moved away.
    record.update({100, 0, 0}, factory);
    EXPECT_TRUE(record.playingEvents.empty());
    EXPECT_EQ(freePositions(), (std::vector<Vec3f>{{20, 0, 0}}));
}

TEST_F(AssetFixture, NoMoreThanMaxEventsPlay) {
    for (float x : {20.0f, 25.0f, 30.0f, 35.0f}) {
        record.addPosition({x, 0, 0});
    }
    // One start per frame would allow six in six frames, so the limit of two is what holds the
    // other positions back. Two playing and two free also show that no position was lost, and two
    // events made show that none was restarted.
    for (int i = 0; i < 6; ++i) {
        frame({0, 0, 0});
    }
    EXPECT_EQ(record.playingEvents.size(), 2u);
    EXPECT_EQ(made.size(), 2u);
    EXPECT_EQ(record.freePositions.size(), 2u);
}

TEST_F(AssetFixture, SortBringsTheNearestToTheFront) {
    for (float x : {40.0f, 12.0f, 30.0f, 45.0f, 20.0f}) {
        record.addPosition({x, 0, 0});
    }
    record.sortNearest({0, 0, 0});
    // Only the front is fixed here; the order behind it is left open.
    EXPECT_EQ(record.freePositions.front(), (Vec3f{12, 0, 0}));
    EXPECT_EQ(record.freePositions.size(), 5u);
}

TEST_F(AssetFixture, AddKeepsOneCopyAndRemoveTakesExactlyThatPosition) {
    record.addPosition({1, 2, 3});
    record.addPosition({1, 2, 3});
    record.addPosition({4, 5, 6});
    record.addPosition({7, 8, 9});
    EXPECT_EQ(freePositions().size(), 3u);
    // The ring is 1, 4, 7 by x. The front value 1 is copied over the 4 and the start moves on by
    // one, which leaves 1, 7.
    record.removePosition({4, 5, 6});
    EXPECT_EQ(freePositions(), (std::vector<Vec3f>{{1, 2, 3}, {7, 8, 9}})) << "the front fills the hole";
    record.removePosition({100, 0, 0});
    EXPECT_EQ(freePositions().size(), 2u);
    record.removePosition({7, 8, 9});
    record.removePosition({1, 2, 3});
    EXPECT_TRUE(record.freePositions.empty());
}

TEST_F(AssetFixture, RemovingThePositionOfAPlayingInstanceCutsIt) {
    record.addPosition({20, 0, 0});
    // Out of range at 60, so it stays free and shows that the removal touches nothing else.
    record.addPosition({60, 0, 0});
    frame({0, 0, 0});
    ASSERT_EQ(record.playingEvents.size(), 1u);
    record.removePosition({20, 0, 0});
    EXPECT_TRUE(record.playingEvents.empty());
    // No frame() follows, so the event is synchronised by hand.
    made[0]->synchronize();
    EXPECT_TRUE(made[0]->getApplied().stopImmediate);
    EXPECT_TRUE(made[0]->getApplied().release);
    EXPECT_EQ(freePositions(), (std::vector<Vec3f>{{60, 0, 0}}));
}

TEST_F(AssetFixture, ClearCutsEveryInstanceAndForgetsPositions) {
    record.addPosition({20, 0, 0});
    record.addPosition({30, 0, 0});
    record.addPosition({40, 0, 0});
    // Two frames because each starts one sound. The third position stays free at the limit of two,
    // so clear() meets both playing and free positions.
    frame({0, 0, 0});
    frame({0, 0, 0});
    ASSERT_EQ(record.playingEvents.size(), 2u);
    record.clear();
    EXPECT_TRUE(record.playingEvents.empty());
    EXPECT_TRUE(record.freePositions.empty());
    for (const auto& event : made) {
        event->synchronize();
        EXPECT_TRUE(event->getApplied().stopImmediate && event->getApplied().release);
    }
}

// Positions beyond the ring's first room, added after removals moved its start: every one is
// kept once, none is lost or doubled as the ring grows.
TEST_F(AssetFixture, ManyPositionsAreAllKeptAsTheRingGrows) {
    std::vector<Vec3f> expected;
    for (int i = 0; i < 9; ++i) {
        record.addPosition({float(i), 0, 0});
        expected.push_back({float(i), 0, 0});
    }
    // Each removal moves the start of the ring on by one, so the later growth has to copy from a
    // start that is not zero.
    for (float x : {3.0f, 5.0f}) {
        record.removePosition({x, 0, 0});
        std::erase(expected, Vec3f{x, 0, 0});
    }
    for (int i = 100; i < 130; ++i) {
        record.addPosition({float(i), 0, 0});
        // The second add must change nothing, also right after the ring has grown. In the end 9 -
        // 2 + 30 = 37 positions remain.
        record.addPosition({float(i), 0, 0});
        expected.push_back({float(i), 0, 0});
    }
    std::vector<Vec3f> kept = freePositions();
    const auto byX = [](const Vec3f& a, const Vec3f& b) { return a.x < b.x; };
    // Removals change the order, so both lists are sorted; x alone suffices because each expected
    // x is distinct.
    std::sort(kept.begin(), kept.end(), byX);
    std::sort(expected.begin(), expected.end(), byX);
    EXPECT_EQ(kept, expected);
}
