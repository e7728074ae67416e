#include "character/Character.h"
#include "character/ViewAngles.h"
#include "objects/geometry/Float4Record.h"
#include "objects/model/ServerTickOffsetSource.h"
#include "objects/physics/CharacterController.h"
#include "platform/peer/BitStream.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// The network client's statistics as the drawing reads them: no offset for placing received
// states (so each lands where it says), the averaged offset and round trip as given.
class TickStatistics : public ServerTickOffsetSource {
public:
    TickStatistics(int32_t computedOffset, int32_t averageLatency)
        : computedOffset(computedOffset), averageLatency(averageLatency) {
        setInstance(this);
    }
    ~TickStatistics() { setInstance(nullptr); }
    TickStatistics(const TickStatistics&) = delete;
    TickStatistics& operator=(const TickStatistics&) = delete;
    int32_t getServerTickOffset() override { return 0; }
    int32_t getAverageLatency() const override { return averageLatency; }
    int32_t computeServerTickOffset() const override { return computedOffset; }

private:
    int32_t computedOffset;
    int32_t averageLatency;
};

struct State {
    uint32_t tick;
    float x;
    float vx;
};

void receive(Character& character, const State& state) {
    BitStream stream;
    ViewAngles{}.serialize(stream);
    stream.write(Float4Record{state.x, 0.0f, 0.0f, 0.0f});
    stream.write(Float4Record{state.vx, 0.0f, 0.0f, 0.0f});
    character.deserializeState(state.tick, stream);
}

struct Case {
    const char* name;
    int32_t offset;  // the server's present is this (no physics world: 0 local steps)
    int32_t latency; // average round trip; the render tick is offset - (latency + 1) / 2 - 1
    float seconds;   // since the last physics step
    float expectedX;
};

class CharacterInterpolation : public testing::TestWithParam<Case> {};

// States at 90 (x 0, v 1), 95 (x 10, v 3) and 100 (x 20, v 5); the present (the controller's
// step start) is x 30 at rest.
TEST_P(CharacterInterpolation, SamplesTheStatesAtTheRenderTickThenMovesOnByTheVelocity) {
    const Case& c = GetParam();
    auto character = makeAligned<Character>(3, 0x42u);
    character->init(character);
    TickStatistics statistics(c.offset, c.latency);
    for (const State& state : {State{90, 0.0f, 1.0f}, State{95, 10.0f, 3.0f}, State{100, 20.0f, 5.0f}}) {
        receive(*character, state);
    }
    ASSERT_EQ(character->getStates().size(), 3u);
    character->getController()->warp(btVector3(30.0f, 0.0f, 0.0f));
    const Vec3f drawn = character->getInterpolatedPosition(c.seconds);
    EXPECT_NEAR(drawn.x, c.expectedX, 1e-4f);
    EXPECT_FLOAT_EQ(drawn.y, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Ticks, CharacterInterpolation,
                         testing::Values(
                             // Render tick 97: 0.4 of the way from 95 to 100 (x 14, v 3.8).
                             Case{"BetweenTwoStates", 100, 4, 0.5f, 14.0f + 3.8f * 0.5f},
                             // Render tick 98 with the shortest round trip: 0.6 of the way (x 16, v 4.2).
                             Case{"ShortRoundTrip", 100, 1, 0.0f, 16.0f},
                             // Render tick 102 is past the newest state: 0.4 of the way from it to the
                             // present (x 24, v 3).
                             Case{"TowardThePresent", 105, 4, 0.5f, 24.0f + 3.0f * 0.5f},
                             // Render tick 84 is older than every state: the oldest one.
                             Case{"OlderThanAll", 100, 30, 0.5f, 0.0f + 1.0f * 0.5f},
                             // Exactly on a state.
                             Case{"OnAState", 98, 4, 0.0f, 10.0f}),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(CharacterInterpolationEdges, WithoutStatesTheControllerIsDrawnAndSeatedTheSeatPosition) {
    auto character = makeAligned<Character>(3, 0x42u);
    character->init(character);
    TickStatistics statistics(100, 4);
    character->getController()->warp(btVector3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(character->getInterpolatedPosition(0.25f), Vec3f(1.0f, 2.0f, 3.0f));

    receive(*character, State{95, 10.0f, 3.0f});
    // A disabled controller (the character rides its seat) draws at the seat render position,
    // whatever the states say.
    character->getController()->setEnabled(false);
    EXPECT_EQ(character->getInterpolatedPosition(0.25f), character->getSeatRenderPosition());
}

TEST(CharacterInterpolationEdges, WithoutTickStatisticsTheRoundTripCountsAsOneStep) {
    ASSERT_EQ(ServerTickOffsetSource::getInstance(), nullptr);
    EXPECT_EQ(ServerTickOffsetSource::currentAverageLatency(), 1);
    EXPECT_EQ(ServerTickOffsetSource::currentComputedServerTickOffset(), 0);
    auto character = makeAligned<Character>(3, 0x42u);
    character->init(character);
    // Present 0, render tick 0 - 1 - 1 (wrapped, far above every state): toward the present
    // from the newest state at 0.
    receive(*character, State{0, 8.0f, 0.0f});
    character->getController()->warp(btVector3(2.0f, 0.0f, 0.0f));
    EXPECT_NEAR(character->getInterpolatedPosition(0.0f).x, 2.0f, 1e-5f);
}

} // namespace
