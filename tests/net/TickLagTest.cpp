#include "net/TickLag.h"

#include "app/console/GlobalHooks.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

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
    EXPECT_EQ(lag.getSample(0).roundTrip, INT32_MAX); // MAX - MIN, kept within 32 bits
    // Each sample's offset is MAX - MAX - MIN = 2^31; the average (2^32 + 1) / 2 and the
    // latency (2 MAX + 1) / 2 are kept at the largest 32-bit value instead of wrapping.
    EXPECT_EQ(lag.computeServerTickOffset(), INT32_MAX);
    EXPECT_EQ(lag.getServerTickOffset(), INT32_MAX);
    EXPECT_EQ(lag.getAverageLatency(), INT32_MAX);
}

// A tick-sync reply as the client handles it: the sample, then the two info panel values.
TEST(TickLagTest, ReplyPublishesTheLatencyValues) {
    std::map<std::string, int> values;
    infoPanelIntHook = [&](const char* name, int value) { values[name] = value; };
    TickLag lag;
    lag.publishInfoValues();
    EXPECT_EQ(values["Tick Latency"], 0);
    EXPECT_EQ(values["Tick Latency (avg)"], 1);
    lag.addReply(100, 140, 104);
    EXPECT_EQ(values["Tick Latency"], 4);
    EXPECT_EQ(values["Tick Latency (avg)"], 5); // (4 + 1) / 1
    lag.addReply(200, 230, 202);
    EXPECT_EQ(values["Tick Latency"], 2);
    EXPECT_EQ(values["Tick Latency (avg)"], 3); // (4 + 2 + 1) / 2
    EXPECT_EQ(lag.getServerTickOffset(), 32);   // (36 + 28 + 1) / 2
    resetGlobalHooks();
}
