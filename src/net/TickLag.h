#pragma once

#include "objects/model/ServerTickOffsetSource.h"

#include <array>
#include <cstddef>
#include <cstdint>

// Tick-latency statistics of one network client, measured from the tick-synchronisation
// exchange: for each reply, the client step count it answered, the server's step count and the
// round trip in steps. From the newest 16 samples it gives the average round trip and the
// offset between the server's step count and the client's, which the state readers of dynamic
// bodies and characters use to place a received state in time.
//
// While it lives it is the process's tick-latency instance (getInstance, and the object model's
// ServerTickOffsetSource). The host's own client keeps one too; it stays empty there.
//
// Main thread only.
class TickLag final : public ServerTickOffsetSource {
public:
    static constexpr int32_t Capacity = 16;

    struct Sample {
        int32_t sent = 0;      // client step count that was sent
        int32_t server = 0;    // server step count of the reply
        int32_t roundTrip = 0; // client step count at the reply minus sent
    };

    // No samples; becomes the process's instance.
    TickLag();
    // Clears the process's instance when it is this one.
    ~TickLag();
    TickLag(const TickLag&) = delete;
    TickLag& operator=(const TickLag&) = delete;

    static TickLag* getInstance();

    // Stores {sent, server, now - sent} as the newest sample; the seventeenth sample overwrites
    // the oldest.
    void addSample(int32_t sent, int32_t server, int32_t now);
    // Average round trip in steps, at least 1 (also without samples).
    int32_t getAverageLatency() const override;
    // Average of (server - round trip - sent) over the samples, rounded as (sum + 1) / count
    // truncated toward zero; 0 without samples.
    int32_t computeServerTickOffset() const override;
    // The largest recent offset, at least 0; 0 without samples. Each new newest sample gets its
    // offset computed once, on the first call after it arrived.
    int32_t getServerTickOffset() override;

    // A tick-sync reply (message 165) as the client handles it: the sample from the step counts
    // of the wire (the echoed client step count, the server's, and the client's own at arrival),
    // then publishInfoValues.
    void addReply(uint32_t echoedClientStep, uint32_t serverStep, uint32_t clientStepNow);
    // The info panel's "Tick Latency" (the newest sample's round trip, 0 without samples) and
    // "Tick Latency (avg)" (getAverageLatency).
    void publishInfoValues() const;
    // The newest sample's round trip in steps; 0 without samples.
    int32_t getNewestRoundTrip() const;

    int32_t getCount() const { return count; }
    int32_t getNewest() const { return newest; }
    const Sample& getSample(int32_t index) const { return samples[static_cast<std::size_t>(index)]; }

private:
    int32_t count = 0;
    int32_t newest = -1;
    int32_t lastComputed = -1;
    std::array<Sample, Capacity> samples{};
    std::array<int32_t, Capacity> offsetHistory{};
};
