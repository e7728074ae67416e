/*
 * Exercises the two sides of an AudioEvent. Setters such as start, stop and setParameter collect
 * requests on the pending side; synchronize hands them over to the applied side and to a ring of
 * parameter values that the audio thread drains. The tests play both roles on one thread, so they
 * decide exactly when a hand-over happens and whether the ring has been emptied.
 */
#include "audio/AudioEvent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The (name, value) pairs that one hand-over passes to the audio thread, in order.
std::vector<std::pair<std::string, float>> handOver(AudioEvent& event) {
    // Stands in for a full round: synchronize fills the ring and the loop empties it. Tests that
    // want values left waiting call synchronize on its own.
    event.synchronize();
    std::vector<std::pair<std::string, float>> out;
    RingBuffer<ParameterValue>& ring = event.getParametersToApply();
    while (!ring.empty()) {
        ParameterValue entry = ring.popFront();
        out.emplace_back(entry.name, entry.value);
    }
    return out;
}

} // namespace

TEST(AudioEventTest, SmoothingWindowAveragesTheLastValues) {
    AudioEvent event("Engine");
    event.addParameter("velocity", 5);
    // The window of five starts out filled with zeros, so a constant 10 ramps up: 10/5 = 2, 20/5 =
    // 4, and so on to 50/5 = 10. The sixth value pushes out an old 10 and the average stays there.
    const std::vector<float> expected = {2.0f, 4.0f, 6.0f, 8.0f, 10.0f, 10.0f};
    for (float want : expected) {
        event.setParameter("velocity", 10.0f);
        const auto passed = handOver(event);
        ASSERT_EQ(passed.size(), 1u);
        EXPECT_FLOAT_EQ(passed[0].second, want);
    }
}

TEST(AudioEventTest, WindowBelowOneCountsAsOneAndAddingAgainRestarts) {
    AudioEvent event("Engine");
    event.addParameter("rpm", 0);
    event.setParameter("rpm", 7.0f);
    EXPECT_FLOAT_EQ(handOver(event).at(0).second, 7.0f);

    // Adding the name again drops its history: (0 + 8) / 2 = 4, whereas a kept 7 would give 7.5.
    event.addParameter("rpm", 2);
    event.setParameter("rpm", 8.0f);
    EXPECT_FLOAT_EQ(handOver(event).at(0).second, 4.0f);
}

// The second "rpm" overwrites the value in the slot of the first, so rpm stays ahead of load.
TEST(AudioEventTest, OnlyTheLastValueOfANameIsHandedOverInFirstRequestOrder) {
    AudioEvent event("Engine");
    event.setParameter("rpm", 1.0f);
    event.setParameter("load", 2.0f);
    event.setParameter("rpm", 3.0f);
    const auto passed = handOver(event);
    const std::vector<std::pair<std::string, float>> expected = {{"rpm", 3.0f}, {"load", 2.0f}};
    EXPECT_EQ(passed, expected);
}

// Values still in the ring are neither lost nor doubled: rpm changes from 1 to 5 in its place,
// load stays, and gear is added at the end.
TEST(AudioEventTest, ParametersNotYetAppliedMergeWithTheNextHandOver) {
    AudioEvent event("Engine");
    event.setParameter("rpm", 1.0f);
    event.setParameter("load", 2.0f);
    event.synchronize();
    // The audio thread did not run: the second hand-over replaces rpm in place.
    event.setParameter("rpm", 5.0f);
    event.setParameter("gear", 3.0f);
    const auto passed = handOver(event);
    const std::vector<std::pair<std::string, float>> expected = {
        {"rpm", 5.0f}, {"load", 2.0f}, {"gear", 3.0f}};
    EXPECT_EQ(passed, expected);
}

TEST(AudioEventTest, ManyParametersGrowTheRing) {
    AudioEvent event("Engine");
    for (int i = 0; i < 40; ++i) {
        event.setParameter("p" + std::to_string(i), static_cast<float>(i));
    }
    const auto passed = handOver(event);
    ASSERT_EQ(passed.size(), 40u);
    EXPECT_EQ(passed[39].first, "p39");
    // Pins how the ring grows; changing its starting size or growth step changes this number.
    // Draining the ring did not shrink it.
    EXPECT_EQ(event.getParametersToApply().capacity(), 45u);
}

TEST(AudioEventTest, PlayingStateFollowsStartCueAndPoll) {
    AudioEvent event("Horn");
    EXPECT_FALSE(event.isPlaying());
    event.start();
    EXPECT_TRUE(event.isPlaying()) << "a pending start counts as playing";
    event.triggerCue(0, true);
    EXPECT_FALSE(event.isPlaying()) << "a cue that ends playback is pending";
    event.start();
    EXPECT_TRUE(event.isPlaying()) << "a new start clears the cue";

    event.synchronize();
    EXPECT_TRUE(event.isPlaying()) << "the start was handed over";
    EXPECT_TRUE(event.getApplied().active);

    // The audio thread found it stopped.
    event.setActive(false);
    event.synchronize();
    EXPECT_FALSE(event.isPlaying());
}

TEST(AudioEventTest, HandOverCopiesRequestsAndClearsThemKeepingVolumeAndCueFlag) {
    AudioEvent event("Horn");
    event.start();
    event.syncToClock();
    event.setVolume(0.25f);
    event.triggerCue(0, true);
    event.stop(true);
    event.set3DAttributes({1, 2, 3}, {4, 5, 6}, {0, 0, 1}, {0, 1, 0});
    // Requests are waiting, yet hasChanges stays false because it reports on the handed-over side.
    EXPECT_FALSE(event.hasChanges());
    const AudioEventInterface::Vector origin{0, 0, 0};
    EXPECT_EQ(event.getPosition(), origin) << "the position is the handed-over one";

    event.synchronize();
    const EventRequest& applied = event.getApplied();
    EXPECT_TRUE(applied.start && applied.syncToClock && applied.stop && applied.stopImmediate &&
                applied.changed);
    EXPECT_EQ(applied.cueIndex, 0);
    EXPECT_TRUE(event.hasChanges());
    const AudioEventInterface::Vector moved{1, 2, 3};
    EXPECT_EQ(event.getPosition(), moved);

    const EventRequest& pending = event.getPending();
    EXPECT_FALSE(pending.start || pending.stop || pending.stopImmediate || pending.syncToClock ||
                 pending.changed || pending.release);
    // An index of -1 means that no cue is waiting. The flag beside it keeps its last value, so it
    // says nothing without an index.
    EXPECT_EQ(pending.cueIndex, -1);
    EXPECT_TRUE(pending.cueEndsPlayback);
    EXPECT_FLOAT_EQ(pending.volume, 0.25f);

    // A second hand-over with no new requests must not reset the volume, which is why it stays on
    // the pending side while the one-time requests are cleared.
    event.synchronize();
    EXPECT_FALSE(event.hasChanges()) << "nothing new arrived";
    EXPECT_FLOAT_EQ(event.getApplied().volume, 0.25f);
}

// release adds a stop but leaves stopImmediate alone: true after stop(true), false when no stop
// came before.
TEST(AudioEventTest, ReleaseRequestsAStopKeepingItsMode) {
    AudioEvent event("Horn");
    event.stop(true);
    event.release();
    EXPECT_TRUE(event.getPending().release);
    EXPECT_TRUE(event.getPending().stop);
    EXPECT_TRUE(event.getPending().stopImmediate);

    AudioEvent other("Horn");
    other.release();
    EXPECT_TRUE(other.getPending().stop);
    EXPECT_FALSE(other.getPending().stopImmediate);
}

// The base class can be used directly as an event that does nothing: start has no effect and the
// getters return neutral values.
TEST(AudioEventTest, SilentBaseAnswersDefaults) {
    AudioEventInterface silent;
    silent.start();
    EXPECT_FALSE(silent.isPlaying());
    EXPECT_TRUE(silent.getName().empty());
    EXPECT_FALSE(silent.hasChanges());
    const AudioEventInterface::Vector origin{0, 0, 0};
    EXPECT_EQ(silent.getPosition(), origin);
}
