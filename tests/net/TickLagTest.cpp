#include "net/TickLag.h"

#include <gtest/gtest.h>

TEST(TickLagTest, AverageLatencyIsAtLeastOne) {
    TickLag lag;
    EXPECT_EQ(lag.getAverageLatency(), 1);
    lag.addSample(10, 50, 12);
    lag.addSample(20, 60, 23);
    lag.addSample(30, 70, 34);
    EXPECT_EQ(lag.getAverageLatency(), 3); // (2 + 3 + 4 + 1) / 3
    TickLag instant;
    instant.addSample(5, 5, 5);
    EXPECT_EQ(instant.getAverageLatency(), 1); // (0 + 1) / 1
}

TEST(TickLagTest, NegativeOffsetsCountAsNone) {
    TickLag lag;
    EXPECT_EQ(lag.getServerTickOffset(), 0);
    lag.addSample(100, 90, 102);
    lag.addSample(104, 93, 106);
    EXPECT_EQ(lag.computeServerTickOffset(), -12); // (-12 - 13 + 1) / 2
    EXPECT_EQ(lag.getServerTickOffset(), 0);
}

// The offset of each newest sample is kept; the largest kept one wins, so a later, smaller
// average does not pull the offset down.
TEST(TickLagTest, LargestRecentOffsetWins) {
    TickLag lag;
    lag.addSample(100, 140, 104);             // 140 - 4 - 100 = 36
    EXPECT_EQ(lag.getServerTickOffset(), 37); // (36 + 1) / 1
    lag.addSample(200, 220, 204);             // 16: average (36 + 16 + 1) / 2 = 26
    EXPECT_EQ(lag.computeServerTickOffset(), 26);
    EXPECT_EQ(lag.getServerTickOffset(), 37);
}

TEST(TickLagTest, SeventeenthSampleOverwritesTheFirst) {
    TickLag lag;
    for (int32_t i = 0; i < 17; ++i) {
        lag.addSample(i * 10, i * 10 + 5, i * 10 + 1);
    }
    EXPECT_EQ(lag.getCount(), 16);
    EXPECT_EQ(lag.getNewest(), 0);
    EXPECT_EQ(lag.getSample(0).sent, 160);
    EXPECT_EQ(lag.getSample(1).sent, 10);
}

TEST(TickLagTest, IsTheProcessInstanceWhileItLives) {
    EXPECT_EQ(ServerTickOffsetSource::getInstance(), nullptr);
    {
        TickLag lag;
        EXPECT_EQ(TickLag::getInstance(), &lag);
        EXPECT_EQ(ServerTickOffsetSource::getInstance(), &lag);
        lag.addSample(0, 20, 2);
        EXPECT_EQ(ServerTickOffsetSource::currentServerTickOffset(), 19); // (20 - 2 - 0 + 1) / 1
    }
    EXPECT_EQ(TickLag::getInstance(), nullptr);
    EXPECT_EQ(ServerTickOffsetSource::currentServerTickOffset(), 0);
}

TEST(TickLagTest, HostileStepCountsDoNotOverflow) {
    TickLag lag;
    lag.addSample(INT32_MIN, INT32_MAX, INT32_MAX);
    lag.addSample(INT32_MIN, INT32_MAX, INT32_MAX);
    EXPECT_EQ(lag.getSample(0).roundTrip, INT32_MAX);
    EXPECT_GE(lag.getServerTickOffset(), 0);
    EXPECT_GE(lag.getAverageLatency(), 1);
}
